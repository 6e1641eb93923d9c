/*
 * Removes the application's files from the homes of the listed users other than the requester,
 * then the bundle itself. The handler first checks that the requester is known and that the bundle
 * identifier can serve as a file name, then passes each file as a home and a list of path parts to
 * the removal function. That function goes down from the home one open folder at a time. A failure
 * does not stop the run: the remaining files and the bundle are still tried, and the reply reports
 * that something failed.
 */
#include "Privileged/QRV_Framework_Privileged_Uninstall.h"

#include "Core/QRV_Framework_Files.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Users.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Privileged/QRV_Framework_Privileged_Log.h"

#include <QtCore/QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kUninstallApplication = QStringLiteral("Uninstall Application");

// Owns one descriptor and closes it on every return path. Copying is ruled out because two owners
// would close the same number twice, and by then it might belong to another file.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // Closes the old descriptor first, so it must not be given the one it already holds.
    void reset(int fd) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

QString reason(const QString& path, int error) {
    // Both texts are filled in by one arg call, so a "%2" inside the path is not replaced by the
    // error text.
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

// One of the user's files: removed, counted as a failure (logged) when that did not work.
bool removeUserFile(const QString& home, const QStringList& parts) {
    QString error;
    if (QRV_Framework_Privileged_Uninstall_RemoveInHome(home, parts, &error)) return true;
    QRV_Log(QRV_Log_Error, "%@", error);
    return false;
}

} // namespace

// The handler keeps its short name, which the log shows; the outer namespace keeps it apart from the
// other commands' handlers when the sources are compiled together.
namespace QRV_Privileged_Uninstall {
namespace {

QVariant process(const QVariantMap& request) {
    QRV_Log(QRV_Log_Calls, "%@", QRV_Framework_Privileged_LogValue(request));
    const QVariant command = request.value(QStringLiteral("Command"));
    // An invalid value says that the command is not this one; success is an empty dictionary
    // instead.
    if (!QRV::isString(command) || command.toString() != kUninstallApplication) return QVariant();
    const QVariantMap failed{{QStringLiteral("Failed"), QRV::boolean(true)}};

    const QRV_Security::Subject& peer = QRV_Framework_Privileged_CurrentPeer();
    // Without a known uid the loop below would match nobody as the requester and would also remove
    // the requester's files.
    if (peer.uid == uid_t(-1)) {
        QRV_Log(QRV_Log_Error, "Uninstall refused: the requesting user is not known");
        return failed;
    }
    const QString identifier = QRV_Bundle::bundleIdentifier();
    // The identifier becomes part of file names below. If it were ".", for example, the data
    // folder's name would be "..", the parent of the home.
    if (identifier.isEmpty() || identifier.contains(QLatin1Char('/')) ||
        identifier.startsWith(QLatin1Char('.'))) {
        QRV_Log(QRV_Log_Error, "Uninstall refused: no usable bundle identifier");
        return failed;
    }
    const auto users = QRV_Framework_ListUsers(false);
    if (!users) return failed;
    const bool removeData = QRV::toBool(request.value(QStringLiteral("Remove user data")));

    bool ok = true;
    for (const QVariantMap& user : *users) {
        const QString home = user.value(QStringLiteral("dir")).toString();
        // The account's uid is compared as decimal text. Entries without an absolute home are
        // skipped too, as a relative one would be looked up from the service's working directory.
        if (user.value(QStringLiteral("uid")).toString() == QString::number(peer.uid) || home.isEmpty() ||
            !home.startsWith(QLatin1Char('/')))
            continue;
        QRV_Log(QRV_Log_Trace, "Processing user %@ at %@", user.value(QStringLiteral("name")), home);
        // The &= operator evaluates the call even when ok is already false; with && one failure
        // would skip all later removals.
        ok &= removeUserFile(home, {QStringLiteral(".config"), QStringLiteral("autostart"),
                                    identifier + QStringLiteral(".desktop")});
        if (removeData) {
            ok &= removeUserFile(home, {QLatin1Char('.') + identifier});
            ok &= removeUserFile(home, {QStringLiteral(".config"), identifier + QStringLiteral(".plist")});
        }
    }
    const QString bundle = QRV_Bundle::mainBundlePath();
    if (bundle.isEmpty() || !QRV_Framework_RemoveDirectory(bundle)) {
        QRV_Log(QRV_Log_Error, "Unable to remove the bundle %@", bundle);
        ok = false;
    }
    return ok ? QVariantMap() : failed;
}

} // namespace
} // namespace QRV_Privileged_Uninstall

// Opens each part but the last relative to the folder before it, then removes the last by name.
// For {".config", "autostart", "x.desktop"} the loop opens .config and autostart, and x.desktop is
// unlinked there. Whatever is already absent counts as removed, so the command can be repeated.
bool QRV_Framework_Privileged_Uninstall_RemoveInHome(const QString& home, const QStringList& parts,
                                                     QString* error) {
    if (parts.isEmpty()) return false;
    // The home itself comes from the account database; everything below it is the user's.
    Descriptor folder(::open(QFile::encodeName(home).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        if (errno == ENOENT) return true;
        if (error) *error = reason(home, errno);
        return false;
    }
    QString path = home;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        path += QLatin1Char('/') + parts[i];
        // O_NOFOLLOW makes the open fail on a link, so a .config that points elsewhere ends the
        // removal instead of leading root into another folder.
        const int next = ::openat(folder.get(), QFile::encodeName(parts[i]).constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            if (errno == ENOENT) return true;
            if (error)
                *error =
                    errno == ELOOP ? QStringLiteral("%1: a link, left alone").arg(path) : reason(path, errno);
            return false;
        }
        folder.reset(next);
    }
    const QByteArray last = QFile::encodeName(parts.constLast());
    path += QLatin1Char('/') + parts.constLast();
    struct stat st {};
    // Looks at the entry itself: a link to a folder is not taken for a folder, so the link is
    // unlinked and its target stays.
    if (::fstatat(folder.get(), last.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return true;
        if (error) *error = reason(path, errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        // A folder right in the home: its tree is walked without following links.
        if (parts.size() == 1 && QRV_Framework_RemoveDirectory(path)) return true;
        // With more than one part a folder is refused without a try, such as a folder standing
        // where the .plist file is expected.
        if (error) *error = QStringLiteral("%1: the folder could not be removed").arg(path);
        return false;
    }
    // The entry may vanish after the check above, which still leaves the wanted result.
    if (::unlinkat(folder.get(), last.constData(), 0) != 0 && errno != ENOENT) {
        if (error) *error = reason(path, errno);
        return false;
    }
    return true;
}

QRV_Framework_Privileged_CommandClass QRV_Framework_Privileged_Uninstall() {
    QRV_Framework_Privileged_CommandClass c;
    c.name = QStringLiteral("QRV_Framework_Privileged_Uninstall");
    c.commands = {kUninstallApplication};
    c.process = QRV_Privileged_Uninstall::process;
    return c;
}
