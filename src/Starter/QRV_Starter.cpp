#include "Starter/QRV_Starter.h"

#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Security/QRV_Security.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <grp.h>
#include <sys/stat.h>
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
    static const char* const always[] = {"_QRV_FRAMEWORK_PRIVILEGED_HANDLE", "QRV_LAUNCH_COMMAND",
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

int QRV_Starter_Main(int argc, char** argv) {
    if (argc < 1 || !argv || argv[argc] != nullptr) return 1;

    // The bundle comes from where this file really is, never from the environment: a set-uid program
    // must not let its caller choose what it executes as root.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString bundle = QRV_Starter_BundleOf(self);
    if (bundle.isEmpty()) {
        std::fprintf(stderr, "%s: not inside an application bundle\n", self.toLocal8Bit().constData());
        return 1;
    }
    QRV_Bundle::setMainBundlePath(bundle);
    const QString executable = QRV_Bundle::infoValue(QStringLiteral("CFBundleExecutable")).toString();
    if (executable.isEmpty() || executable.contains(QLatin1Char('/')) || executable == QLatin1String(".") ||
        executable == QLatin1String("..")) {
        std::fprintf(stderr, "%s: no usable CFBundleExecutable\n", bundle.toLocal8Bit().constData());
        return 1;
    }
    const QString application = bundle + QStringLiteral("/Contents/MacOS/") + executable;

    if (geteuid() == 0) {
        const bool callerIsRoot = getuid() == 0;
        if (setgroups(0, nullptr) != 0 || setresgid(0, 0, 0) != 0 || setresuid(0, 0, 0) != 0) return 1;
        std::vector<QByteArray> entries;
        for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
        std::vector<QByteArray> allowed = QRV_Starter_AllowedEnvironment(entries, callerIsRoot);
        std::vector<char*> env;
        for (QByteArray& entry : allowed) env.push_back(entry.data());
        env.push_back(nullptr);
        const QByteArray path = application.toLocal8Bit();
        execve(path.constData(), argv, env.data());
        std::fprintf(stderr, "exec %s: %s\n", path.constData(), std::strerror(errno));
        return 1;
    }

    FixSetuid(argc, argv, self);
    return 1;
}
