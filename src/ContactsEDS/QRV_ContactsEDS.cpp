// The Evolution Data Server backend of the desktop's address book, a module of its own
// ("Contents/PlugIns/QRV_Contacts.so") that the platform layer loads when the book is first asked for:
// libebook and the many libraries below it stay out of every start of the program and of its privileged
// service. The module needs nothing of the program: its errors go to the function it was made with.
#include "ContactsEDS/QRV_ContactsEDS.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QThread>

#undef signals
#undef slots
#include <libebook/libebook.h>

namespace {

// The factory sets it again at each call, so the newest function serves all books of the module;
// while it is null, fail drops its text.
QRV_ContactsEDS_LogError g_logError = nullptr;

// Takes over a string that GLib allocated: copies it and frees it, so the caller must not use the
// pointer afterwards. A null pointer gives an empty string, as for a contact without a family
// name.
QString takeText(char* text) {
    const QString result = QString::fromUtf8(text ? text : "");
    g_free(text);
    return result;
}

class LinuxContacts : public QRV_Contacts {
public:
    // The signal handlers carry a bare pointer to this object, and the view may live on through
    // references held elsewhere, so they are disconnected before the view is given up. Deleting
    // the receiver discards a notification that is still queued for it.
    ~LinuxContacts() override {
        if (m_view) {
            e_book_client_view_stop(m_view, nullptr);
            g_signal_handlers_disconnect_by_data(m_view, this);
            g_object_unref(m_view);
        }
        if (m_client) g_object_unref(m_client);
        delete m_receiver;
    }

    // Blocks until the service has answered. No value means that the book could not be reached or
    // read; an empty list means that it was read and has no contacts.
    std::optional<QList<QRV_ContactPerson>> people() override {
        if (!connect()) return std::nullopt;
        GError* error = nullptr;
        GSList* contacts = nullptr;
        if (!e_book_client_get_contacts_sync(m_client, kQuery, &contacts, nullptr, &error)) {
            fail("read the address book", error);
            return std::nullopt;
        }
        QList<QRV_ContactPerson> result;
        for (GSList* item = contacts; item; item = item->next) {
            EContact* contact = E_CONTACT(item->data);
            QRV_ContactPerson person{
                takeText(static_cast<char*>(e_contact_get(contact, E_CONTACT_GIVEN_NAME))),
                takeText(static_cast<char*>(e_contact_get(contact, E_CONTACT_FAMILY_NAME))),
                {}};
            // Reads the telephone attributes themselves instead of fixed phone fields, so a
            // contact can have any number of phones and each keeps its types: one marked CELL and
            // VOICE gets "CELL,VOICE". The attribute list is a copy that is freed below, whereas
            // the parameter list belongs to its attribute and must not be freed.
            GList* attributes = e_contact_get_attributes(contact, E_CONTACT_TEL);
            for (GList* a = attributes; a; a = a->next) {
                EVCardAttribute* attribute = static_cast<EVCardAttribute*>(a->data);
                QStringList types;
                for (GList* t = e_vcard_attribute_get_param(attribute, EVC_TYPE); t; t = t->next)
                    types << QString::fromUtf8(static_cast<const char*>(t->data));
                person.phones.append(
                    {types.join(QLatin1Char(',')), takeText(e_vcard_attribute_get_value(attribute))});
            }
            g_list_free_full(attributes, reinterpret_cast<GDestroyNotify>(e_vcard_attribute_free));
            result.append(person);
        }
        g_slist_free_full(contacts, g_object_unref);
        return result;
    }

    // The callback does not run inside the signal: it is queued for the thread that called watch,
    // which therefore needs a running event loop.
    bool watch(std::function<void()> changed) override {
        if (!connect()) return false;
        GError* error = nullptr;
        if (!e_book_client_get_view_sync(m_client, kQuery, &m_view, nullptr, &error)) {
            fail("follow the address book", error);
            return false;
        }
        m_changed = std::move(changed);
        delete m_receiver;
        // Belongs to the calling thread, and so decides where the queued callback runs.
        m_receiver = new QObject();
        // Connected before the view starts, so that its first report is not missed. The data
        // pointer given here is also what the destructor disconnects by.
        for (const char* signal : {"objects-added", "objects-modified", "objects-removed"})
            g_signal_connect(m_view, signal, G_CALLBACK(&LinuxContacts::onViewChange), this);
        // Answers nothing itself, so the error is the only sign of failure. The view then stays in
        // m_view, and the destructor releases it.
        e_book_client_view_start(m_view, &error);
        if (error) {
            fail("follow the address book", error);
            return false;
        }
        return true;
    }

private:
    // Shared by people and watch, so that the changes followed concern the same contacts that are
    // read.
    static constexpr const char* kQuery = "(contains \"x-evolution-any-field\" \"\")";

    // Passes on only the fact that something changed, not the contacts. Three signals before the
    // event loop gets its turn lead to a single call of the callback.
    static void onViewChange(EBookClientView*, const GSList*, gpointer data) {
        auto* self = static_cast<LinuxContacts*>(data);
        // A burst of changes (a view's first report, an import) costs one reading.
        if (self->m_pending) return;
        self->m_pending = true;
        QPointer<QObject> receiver(self->m_receiver);
        QMetaObject::invokeMethod(
            self->m_receiver,
            [self, receiver] {
                if (!receiver) return;
                // Cleared before the callback runs, so that a change reported during the callback
                // queues another one instead of being lost.
                self->m_pending = false;
                if (self->m_changed) self->m_changed();
            },
            Qt::QueuedConnection);
    }

    // Connects at the first use and keeps the client. A failure leaves m_client null, so the next
    // call tries again from the start.
    bool connect() {
        if (m_client) return true;
        // GLib's shared session connection ends the whole process when the bus goes away; the address book
        // is not worth that.
        if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(bus, FALSE);
            g_object_unref(bus);
        }
        GError* error = nullptr;
        ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
        if (!registry) return fail("reach the address book service", error);
        // Answers a reference of its own, which is why the registry can be released before the
        // source is used.
        ESource* source = e_source_registry_ref_default_address_book(registry);
        g_object_unref(registry);
        if (!source) return fail("find the default address book", nullptr);
        EClient* client = e_book_client_connect_sync(source, -1, nullptr, &error);
        g_object_unref(source);
        if (!client) return fail("open the address book", error);
        // The cast adds no reference: m_client takes over the one from the connect call, and the
        // destructor gives it up.
        m_client = E_BOOK_CLIENT(client);
        return true;
    }

    // Logs the failure and frees the error, which the caller must not touch again. It answers NO
    // in each case, so that connect can return its result directly.
    bool fail(const char* what, GError* error) {
        const QByteArray text =
            QByteArray("Unable to ") + what + ": " + (error ? error->message : "no such book");
        if (g_logError) g_logError(text.constData());
        if (error) g_error_free(error);
        return false;
    }

    EBookClient* m_client = nullptr;
    EBookClientView* m_view = nullptr;
    QObject* m_receiver = nullptr;
    std::function<void()> m_changed;
    // YES from the queueing of a notification until its callback is about to run.
    bool m_pending = false;
};

} // namespace

// Does not contact the service; the first people or watch call does.
QRV_Contacts* QRV_ContactsEDS_Create(QRV_ContactsEDS_LogError logError) {
    g_logError = logError;
    return new LinuxContacts();
}
