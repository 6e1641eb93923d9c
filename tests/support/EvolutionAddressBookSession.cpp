// Only this source of the test support sees GLib's and libebook's headers.
#include "support/EvolutionAddressBookSession.h"

#include "support/FrameworkTestThread.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#undef signals
#undef slots
#include <libebook/libebook.h>

namespace {

// Both paths serve twice: available() checks them and the constructor's shell command starts them.
const char* const kRegistry = "/usr/libexec/evolution-source-registry";
const char* const kFactory = "/usr/libexec/evolution-addressbook-factory";

// One attempt, null when any step fails. The caller owns the client and must unref it.
EBookClient* connectDefaultBookOnce() {
    // GLib's shared session connection ends the whole process when the bus goes away; the address book
    // is not worth that.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        g_object_unref(bus);
    }
    GError* error = nullptr;
    ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
    if (!registry) {
        g_clear_error(&error);
        return nullptr;
    }
    // The source comes with a reference of its own, so the registry can be let go before the
    // source is used.
    ESource* source = e_source_registry_ref_default_address_book(registry);
    g_object_unref(registry);
    if (!source) return nullptr;
    // The -1 means not waiting for the backend to report itself connected.
    EClient* client = e_book_client_connect_sync(source, -1, nullptr, &error);
    g_object_unref(source);
    g_clear_error(&error);
    return client ? E_BOOK_CLIENT(client) : nullptr;
}

// The daemons take a moment to come up on a new bus.
EBookClient* connectDefaultBook() {
    // Forty attempts with a quarter of a second after each: about ten seconds of pauses, plus the
    // time the attempts take.
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (EBookClient* book = connectDefaultBookOnce()) return book;
        g_usleep(250000);
    }
    return nullptr;
}

} // namespace

// Stops at the first program that is missing and names it in why, which must not be null; why
// stays untouched when all three are there.
bool EvolutionAddressBookSession::available(QString* why) {
    for (const char* program : {kRegistry, kFactory, "/usr/bin/dbus-run-session"})
        if (!QFileInfo(QString::fromLatin1(program)).isExecutable()) {
            *why = QStringLiteral("%1 is not installed (evolution-data-server, dbus-daemon)").arg(program);
            return false;
        }
    return true;
}

// The shell puts both daemons in the background, prints the bus address as its one line of output
// and then sits in cat until its standard input closes. That open input is what keeps the session
// alive.
EvolutionAddressBookSession::EvolutionAddressBookSession() {
    ensureCoreApplication();
    QDir(m_dir.path()).mkpath(QStringLiteral("run"));
    // A runtime directory has to be accessible to its owner alone.
    QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
    // The desktop's own bus must not be inherited; dbus-run-session sets the address of the new
    // one for its children.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_session.setProcessEnvironment(env);
    // A process group of its own, so that no signal the daemons send to their group reaches the test.
    m_session.start(
        QStringLiteral("setsid"),
        {QStringLiteral("dbus-run-session"), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("%1 & R=$!; %2 & F=$!; echo \"$DBUS_SESSION_BUS_ADDRESS\"; cat; kill $R $F; wait")
             .arg(QString::fromLatin1(kRegistry), QString::fromLatin1(kFactory))});
    if (!m_session.waitForStarted(30000)) return;
    // Ends with a complete line or with the end of the process. In the latter case the address can
    // stay empty, and isRunning() then answers false.
    while (!m_session.canReadLine() && m_session.state() == QProcess::Running)
        m_session.waitForReadyRead(1000);
    m_address = QString::fromUtf8(m_session.readLine()).trimmed();
    // Set in the test process itself, because the static contact functions connect from here. It
    // has to happen before GLib first connects to a session bus, as that connection is shared
    // afterwards.
    if (!m_address.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
}

EvolutionAddressBookSession::~EvolutionAddressBookSession() {
    // End of input ends cat, so the shell kills the daemons and waits for them. The kill below is
    // only for a session that has not ended within five seconds.
    m_session.closeWriteChannel();
    if (!m_session.waitForFinished(5000)) m_session.kill();
    m_session.waitForFinished(5000);
}

QString EvolutionAddressBookSession::addContact(const QString& first, const QString& last,
                                                const QList<std::pair<QString, QString>>& phones) {
    EContact* contact = e_contact_new();
    e_contact_set(contact, E_CONTACT_GIVEN_NAME, first.toUtf8().constData());
    e_contact_set(contact, E_CONTACT_FAMILY_NAME, last.toUtf8().constData());
    for (const auto& [type, number] : phones) {
        // One TEL attribute per phone: ("CELL", "123") becomes TEL;TYPE=CELL:123. The contact
        // takes over the attribute, so it is not freed here.
        EVCardAttribute* attribute = e_vcard_attribute_new(nullptr, EVC_TEL);
        e_vcard_attribute_add_param_with_value(attribute, e_vcard_attribute_param_new(EVC_TYPE),
                                               type.toUtf8().constData());
        e_vcard_add_attribute_with_value(E_VCARD(contact), attribute, number.toUtf8().constData());
    }
    gchar* uid = nullptr;
    bool added = false;
    // On a busy machine the book's backend, just started on the new bus, can end and be started again
    // while the client connects: a client of the ended one answers nothing, so each attempt connects anew.
    for (int attempt = 0; attempt < 20 && !added; ++attempt) {
        if (attempt > 0) g_usleep(250000);
        EBookClient* book = connectDefaultBook();
        // connectDefaultBook() has already made its forty attempts by now, so a null book ends the
        // loop instead of starting another round.
        if (!book) break;
        GError* error = nullptr;
        added =
            e_book_client_add_contact_sync(book, contact, E_BOOK_OPERATION_FLAG_NONE, &uid, nullptr, &error);
        if (!added && error) qWarning("The address book refused a contact: %s", error->message);
        g_clear_error(&error);
        g_object_unref(book);
    }
    g_object_unref(contact);
    // The text is copied before the UID is freed. A contact that was not added gives a null
    // string.
    const QString result = added && uid ? QString::fromUtf8(uid) : QString();
    g_free(uid);
    return result;
}

// Fetches the stored contact, changes the one field and writes the whole contact back, so its
// other fields survive. An unknown UID or a refused change gives false; unlike addContact(),
// nothing is tried again after a refusal.
bool EvolutionAddressBookSession::renameContact(const QString& uid, const QString& first) {
    EBookClient* book = connectDefaultBook();
    if (!book) return false;
    EContact* contact = nullptr;
    GError* error = nullptr;
    bool done = false;
    if (e_book_client_get_contact_sync(book, uid.toUtf8().constData(), &contact, nullptr, &error)) {
        e_contact_set(contact, E_CONTACT_GIVEN_NAME, first.toUtf8().constData());
        done = e_book_client_modify_contact_sync(book, contact, E_BOOK_OPERATION_FLAG_NONE, nullptr, &error);
        g_object_unref(contact);
    }
    // Clears the error of whichever call failed; a successful fetch leaves it null for the second
    // call.
    g_clear_error(&error);
    g_object_unref(book);
    return done;
}
