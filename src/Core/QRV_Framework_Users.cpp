/*
 * Lists the accounts of the machine and obtains the administrator's right for the process. Listing
 * first takes the range of real user IDs from login.defs, then walks one passwd source, either a
 * simulated file or the system database, and turns its entries into string maps. Authorizing asks
 * the security layer about the current process and wraps that same subject in an object only when
 * the answer is Granted.
 */
#include "Core/QRV_Framework_Users.h"

#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_SystemPaths.h"

#include <QtCore/QFile>

#include <pwd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

struct UidRange {
    qint64 min = 1000;
    qint64 max = 60000;
};

// "UID_MIN <n>" and "UID_MAX <n>" lines of login.defs; anything unreadable keeps the defaults.
UidRange realUserRange() {
    UidRange range;
    QFile file(QRV_SystemPath(QStringLiteral("/etc/login.defs")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return range;
    while (!file.atEnd()) {
        // simplified() turns tabs and runs of blanks into single spaces, so "UID_MIN", two tabs
        // and "500" split into exactly two fields. A blank line leaves one field and is skipped
        // below.
        const QByteArray line = file.readLine(4096).simplified();
        if (line.startsWith('#')) continue;
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 2) continue;
        bool ok = false;
        const qint64 value = fields[1].toLongLong(&ok);
        if (!ok || value < 0) continue;
        if (fields[0] == "UID_MIN") range.min = value;
        if (fields[0] == "UID_MAX") range.max = value;
    }
    return range;
}

QString text(const char* s) { return s ? QString::fromLocal8Bit(s) : QStringLiteral(""); }

} // namespace

std::optional<QList<QVariantMap>> QRV_Framework_ListUsers(bool all) {
    const UidRange range = realUserRange();
    // The simulated machine may have accounts of its own: a passwd file under QRV_PLATFORM_ROOT.
    FILE* simulated = nullptr;
    // When the file cannot be opened the pointer stays null, and the walk below uses the system
    // database.
    if (QRV_PlatformIsSim() && !qEnvironmentVariableIsEmpty("QRV_PLATFORM_ROOT"))
        simulated =
            std::fopen(QFile::encodeName(QRV_SystemPath(QStringLiteral("/etc/passwd"))).constData(), "re");
    // getpwent walks one process-wide cursor.
    static std::mutex cursorLock;
    std::lock_guard<std::mutex> guard(cursorLock);
    QList<QVariantMap> users;
    if (!simulated) setpwent();
    bool failed = false;
    for (;;) {
        // A null entry means either the end or an error, and only errno tells which; a value left
        // by an earlier call would pass for a failure.
        errno = 0;
        const passwd* entry = simulated ? fgetpwent(simulated) : getpwent();
        if (!entry) {
            // ENOENT only says that the database has no (more) entries.
            if (errno != 0 && errno != ENOENT) {
                QRV_Log(QRV_Log_Error, "getpwent: %s", std::strerror(errno));
                failed = true;
            }
            break;
        }
        // Both limits belong to the range: with the defaults 999 is left out, while 1000 and 60000
        // are kept.
        if (!all && (qint64(entry->pw_uid) < range.min || qint64(entry->pw_uid) > range.max)) continue;
        users.append(QVariantMap{
            {QStringLiteral("name"), text(entry->pw_name)},
            {QStringLiteral("uid"), QString::number(entry->pw_uid)},
            {QStringLiteral("gid"), QString::number(entry->pw_gid)},
            {QStringLiteral("dir"), text(entry->pw_dir)},
            {QStringLiteral("shell"), text(entry->pw_shell)},
            {QStringLiteral("gecos"), text(entry->pw_gecos)},
        });
    }
    if (simulated)
        std::fclose(simulated);
    else
        endpwent();
    // Entries read before the error are dropped, so the caller never takes a partial list for the
    // whole.
    if (failed) return std::nullopt;
    return users;
}

QString QRV_Framework_Authorization::description() const {
    return QString::asprintf("<QRV_Framework_Authorization: %p> pid %d uid %u", static_cast<const void*>(this),
                             int(m_subject.pid), unsigned(m_subject.uid));
}

std::shared_ptr<QRV_Framework_Authorization> QRV_Framework_Authorize() {
    const QRV_Security::Subject subject = QRV_Security::currentProcess();
    const QRV_Security::Answer answer =
        QRV_Security::authorize(QString::fromLatin1(QRV_Security::RightAdministrator), subject, true);
    QRV_Log(QRV_Log_Trace, "%s: %s", QRV_Security::RightAdministrator, QRV_Security::answerName(answer));
    if (answer != QRV_Security::Answer::Granted) return nullptr;
    return std::make_shared<QRV_Framework_Authorization>(subject);
}
