#include "Starter/QRV_Starter.h"

#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_RootControlledPath.h"
#include "Platform/Security/QRV_Security.h"
#include "Privileged/QRV_Framework_Privileged_Frame.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <grp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

extern char** environ;

const char* const QRV_Starter_Path = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";

namespace {

const QRV_Starter_Strings kStrings[] = {
    {"en", "This application requires administrative privileges to complete installation", "Quit"},
    {"de", "Diese Anwendung ben\xc3\xb6tigt Administratorrechte um die Installation abzuschliessen", "Beenden"},
};

QString languageCode(const QString& locale) {
    QString code = locale.trimmed();
    for (const QChar stop : {QLatin1Char('_'), QLatin1Char('-'), QLatin1Char('.'), QLatin1Char('@')}) {
        const qsizetype at = code.indexOf(stop);
        if (at >= 0) code.truncate(at);
    }
    return code.toLower();
}

bool startsWithName(const QByteArray& entry, const char* name) {
    const qsizetype n = qsizetype(std::strlen(name));
    return entry.size() > n && entry.startsWith(name) && entry.at(n) == '=';
}

QString displayName() {
    const QString display = QRV_Bundle::infoValue(QStringLiteral("CFBundleDisplayName")).toString();
    if (!display.isEmpty()) return display;
    const QString name = QRV_Bundle::infoValue(QStringLiteral("CFBundleName")).toString();
    return name.isEmpty() ? QStringLiteral("Unknown QRV App") : name;
}

void alert(int argc, char** argv) {
    QRV_Starter_ShowAlert(displayName(), GetStrings(QRV_Starter_PreferredLanguages()), argc, argv);
}

// Makes the starter set-uid root and executes it again; returns only after a failure, having shown the
// alert.
void FixSetuid(int argc, char** argv, const QString& self) {
    QString error;
    const QList<QStringList> commands = {
        {QStringLiteral("/usr/bin/chown"), QStringLiteral("0:0"), self},
        {QStringLiteral("/usr/bin/chmod"), QStringLiteral("4755"), self},
    };
    bool ok = QRV_Security::runAsAdministrator(QString::fromLatin1(QRV_Security::RightAdministrator), commands, &error);
    if (ok) {
        // Executing itself again is only worth it when the mode really changed: otherwise the next run
        // would ask again, and again, without end.
        struct stat st {};
        const QByteArray path = self.toLocal8Bit();
        ok = stat(path.constData(), &st) == 0 && st.st_uid == 0 && (st.st_mode & S_ISUID);
        if (!ok)
            error = QStringLiteral("%1 is not set-uid root").arg(self);
        else {
            execv(path.constData(), argv);
            error = QStringLiteral("exec %1: %2").arg(self, QString::fromLocal8Bit(std::strerror(errno)));
        }
    }
    std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    alert(argc, argv);
}

} // namespace

const QRV_Starter_Strings& GetStrings(const QStringList& preferredLanguages) {
    for (const QString& preferred : preferredLanguages) {
        const QString code = languageCode(preferred);
        for (const QRV_Starter_Strings& row : kStrings)
            if (code == QLatin1String(row.language)) return row;
    }
    return kStrings[0];
}

QStringList QRV_Starter_PreferredLanguages() {
    QStringList languages;
    auto add = [&](const QString& locale) {
        const QString code = languageCode(locale);
        if (code.isEmpty() || code == QLatin1String("c") || code == QLatin1String("posix")) return;
        if (!languages.contains(code)) languages.append(code);
    };
    if (const char* list = std::getenv("LANGUAGE"))
        for (const QString& l : QString::fromLocal8Bit(list).split(QLatin1Char(':'), Qt::SkipEmptyParts)) add(l);
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(name)) add(QString::fromLocal8Bit(value));
    return languages;
}

std::vector<QByteArray> QRV_Starter_AllowedEnvironment(const std::vector<QByteArray>& entries, bool callerIsRoot) {
    static const char* const always[] = {"_QRV_FRAMEWORK_PRIVILEGED_HANDLE",
                                         "_QRV_FRAMEWORK_PRIVILEGED_LOG_MASK", "QRV_LAUNCH_COMMAND",
                                         "QRV Was Launched", "LANG"};
    static const char* const rootOnly[] = {"QRV_PLATFORM", "QRV_PLATFORM_ROOT", "QRV_SIM_SCENARIO"};
    std::vector<QByteArray> out;
    for (const QByteArray& entry : entries) {
        bool keep = entry.startsWith("LC_") && entry.indexOf('=') > 3;
        for (const char* name : always) keep = keep || startsWithName(entry, name);
        if (callerIsRoot)
            for (const char* name : rootOnly) keep = keep || startsWithName(entry, name);
        // Only the first of duplicate names would be honoured by getenv; later ones are dropped too.
        if (keep) {
            const QByteArray name = entry.left(entry.indexOf('=') + 1);
            for (const QByteArray& kept : out)
                if (kept.startsWith(name)) keep = false;
        }
        if (keep) out.push_back(entry);
    }
    out.push_back(QByteArray(QRV_Starter_Path));
    return out;
}

QString QRV_Starter_BundleOf(const QString& executablePath) {
    const QFileInfo exe(executablePath);
    const QString macos = exe.absolutePath();
    if (!macos.endsWith(QLatin1String("/Contents/MacOS"))) return QString();
    return macos.left(macos.size() - int(std::strlen("/Contents/MacOS")));
}

bool QRV_Starter_HasDisplay() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal")) return false;
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

void QRV_Starter_ShowAlert(const QString& title, const QRV_Starter_Strings& strings, int argc, char** argv) {
    const QString message = QString::fromUtf8(strings.message);
    const QString button = QString::fromUtf8(strings.button);
    if (!QRV_Starter_HasDisplay()) {
        std::fprintf(stderr, "%s: %s [%s]\n", title.toUtf8().constData(), message.toUtf8().constData(),
                     button.toUtf8().constData());
        return;
    }
    QApplication application(argc, argv);
    QMessageBox box;
    box.setIcon(QMessageBox::Critical);
    box.setWindowTitle(title);
    box.setText(message);
    box.addButton(button, QMessageBox::AcceptRole);
    box.exec();
}

bool QRV_Starter_CheckHandle(int fd, uid_t caller, QString* why) {
    QString reason;
    const std::optional<QRV_Security::Subject> peer = QRV_Security::connectedLocalPeer(fd, &reason);
    if (!peer) {
        if (why) *why = QStringLiteral("_QRV_FRAMEWORK_PRIVILEGED_HANDLE: %1").arg(reason);
        return false;
    }
    // The other end must be the caller's own application, not a socket of someone else's passed along.
    if (peer->uid != caller) {
        if (why)
            *why = QStringLiteral(
                       "_QRV_FRAMEWORK_PRIVILEGED_HANDLE: the peer is user %1, not the caller (user %2)")
                       .arg(peer->uid)
                       .arg(caller);
        return false;
    }
    return true;
}

QString QRV_Starter_SetuidIneffective(const QString& self) {
    const QByteArray path = QFile::encodeName(self);
    struct statvfs fs {};
    if (statvfs(path.constData(), &fs) == 0 && (fs.f_flag & ST_NOSUID))
        return QStringLiteral(
                   "%1 lies on a file system mounted nosuid: it cannot run the privileged service "
                   "from there; install the application on a file system that allows set-uid programs")
            .arg(self);
    struct stat st {};
    if (stat(path.constData(), &st) == 0 && st.st_uid == 0 && (st.st_mode & S_ISUID))
        return QStringLiteral(
                   "%1 is set-uid root but did not gain root (the process may not gain privileges)")
            .arg(self);
    return QString();
}

int QRV_Starter_Main(int argc, char** argv) {
    if (argc < 1 || !argv || !argv[0] || argv[argc] != nullptr) return 1;
    auto fail = [](const QString& why) {
        std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
        return 1;
    };

    // The bundle comes from where this file really is, never from the environment: a set-uid program
    // must not let its caller choose what it executes as root.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString bundle = QRV_Starter_BundleOf(self);
    if (bundle.isEmpty()) return fail(QStringLiteral("%1: not inside an application bundle").arg(self));

    // Nothing happens without the application's end of a socket pair: run by hand (or with a file, a
    // pipe or someone else's socket) the starter neither asks for authorization nor executes anything.
    QString why;
    if (!QRV_Starter_CheckHandle(_QRV_Framework_Privileged_GetFd(), getuid(), &why)) return fail(why);

    // Root reads the bundle's information only once no one else can have written it.
    const QString infoPlist = bundle + QStringLiteral("/Contents/Info.plist");
    const bool infoSafe = QRV_IsRootControlled(infoPlist, &why);
    if (!infoSafe && geteuid() == 0) return fail(why);
    QRV_Bundle::setMainBundlePath(bundle);
    const QString executable = QRV_Bundle::infoValue(QStringLiteral("CFBundleExecutable")).toString();
    if (executable.isEmpty() || executable.contains(QLatin1Char('/')) || executable == QLatin1String(".") ||
        executable == QLatin1String(".."))
        return fail(QStringLiteral("%1: no usable CFBundleExecutable").arg(bundle));
    QString application;
    const bool applicationSafe =
        infoSafe &&
        QRV_IsRootControlled(bundle + QStringLiteral("/Contents/MacOS/") + executable, &why, &application);

    if (geteuid() == 0) {
        // Whoever can replace the application, or a folder on the way to it, would run his own program
        // as root.
        if (!applicationSafe) return fail(why);
        const bool callerIsRoot = getuid() == 0;
        if (setgroups(0, nullptr) != 0 || setresgid(0, 0, 0) != 0 || setresuid(0, 0, 0) != 0) return 1;
        std::vector<QByteArray> entries;
        for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
        std::vector<QByteArray> allowed = QRV_Starter_AllowedEnvironment(entries, callerIsRoot);
        std::vector<char*> env;
        for (QByteArray& entry : allowed) env.push_back(entry.data());
        env.push_back(nullptr);
        // The caller's arguments stay behind: the service takes none, and toolkit options (a plugin
        // folder, say) must never reach a root process.
        char* const arguments[] = {argv[0], nullptr};
        const QByteArray path = QFile::encodeName(application);
        execve(path.constData(), arguments, env.data());
        return fail(
            QStringLiteral("exec %1: %2").arg(application, QString::fromLocal8Bit(std::strerror(errno))));
    }

    // Becoming set-uid root is worth an administrator's password only where it can work: not on a
    // nosuid mount (or where set-uid is ignored), where every run would ask again; not in a bundle that
    // someone other than root could change, where the root branch would refuse anyway.
    QString blocked = QRV_Starter_SetuidIneffective(self);
    if (blocked.isEmpty() && !applicationSafe) blocked = why;
    if (!blocked.isEmpty()) {
        std::fprintf(stderr, "%s\n", blocked.toLocal8Bit().constData());
        alert(argc, argv);
        return 1;
    }
    FixSetuid(argc, argv, self);
    return 1;
}
