#include "Privileged/QRV_Framework_Privileged_HuaweiHTTP_Switching.h"

#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_RootControlledPath.h"
#include "Platform/Foundation/QRV_SystemPaths.h"

#include <QtCore/QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const kLinkName = "mbbservice";

std::mutex g_lock;
QStringList g_startedFolders; // private folders of programs started earlier

void removeFolder(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    ::unlink((path + '/' + kLinkName).constData());
    ::rmdir(path.constData());
}

// Marks every descriptor from 3 up to be closed by the exec (the service's socket among them), so the
// vendor program holds none of the service's files. Async-signal-safe.
void closeOnExecFrom3(int openMax) {
#ifdef CLOSE_RANGE_CLOEXEC
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
    for (int fd = 3; fd < openMax; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

// The grandchild's report: nothing before the descriptor closes means its exec succeeded.
bool execSucceeded(int readEnd) {
    pollfd p{readEnd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&p, 1, 10000);
        if (ready < 0 && errno == EINTR) continue;
        // No word within the time: the program is taken to have started (its folder is kept).
        if (ready <= 0) return true;
        int error = 0;
        const ssize_t n = ::read(readEnd, &error, sizeof error);
        if (n < 0 && errno == EINTR) continue;
        return n == 0;
    }
}

} // namespace

// The handler keeps its short name, which the log shows; the outer namespace keeps it apart from the
// other commands' handlers when the sources are compiled together.
namespace QRV_Privileged_HuaweiHTTP_Switching {
namespace {

QVariant process(const QVariantMap& request) {
    if (request.value(QStringLiteral("Command")).toString() != QLatin1String("Switch HuaweiHTTP"))
        return QVariant();
    QRV_Framework_Privileged_HuaweiHTTP_StartProgram();
    return QVariantMap();
}

} // namespace
} // namespace QRV_Privileged_HuaweiHTTP_Switching

QRV_Framework_Privileged_HuaweiHTTP_Run QRV_Framework_Privileged_HuaweiHTTP_StartProgram() {
    QRV_Log(QRV_Log_Calls, "Switch HuaweiHTTP");
    QRV_Framework_Privileged_HuaweiHTTP_Run run;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        for (const QString& folder : g_startedFolders)
            removeFolder(folder);
        g_startedFolders.clear();
    }

    // Root runs this program: only when no one but root can have put it, or a folder on its way, there.
    const QString program =
        QRV_Bundle::mainBundlePath() + QStringLiteral("/Contents/Resources/Drivers/Huawei HTTP/mbbservice");
    QString why;
    QString resolved;
    if (!QRV_IsRootControlled(program, &why, &resolved)) {
        QRV_Log(QRV_Log_Error, "Switch HuaweiHTTP: \"%@\" is not run: %@", program, why);
        return run;
    }

    const QString tmp = QRV_SystemPath(QStringLiteral("/tmp"));
    QByteArray folder = QFile::encodeName(tmp + QStringLiteral("/QRV-Switch.XXXXXX"));
    // mkdtemp makes the folder with mode 0700: only root reaches the link.
    if (!::mkdtemp(folder.data())) {
        QRV_Log(QRV_Log_Error, "Switch HuaweiHTTP: no private folder in \"%@\": %s", tmp,
                std::strerror(errno));
        return run;
    }
    run.folder = QFile::decodeName(folder);
    // The link names the file that was checked, not the way to it.
    const QByteArray target = QFile::encodeName(resolved);
    QByteArray link = folder + '/' + kLinkName;
    if (::symlink(target.constData(), link.constData()) != 0) {
        QRV_Log(QRV_Log_Error, "Switch HuaweiHTTP: no link to \"%s\": %s", target.constData(),
                std::strerror(errno));
        removeFolder(run.folder);
        return run;
    }

    // Everything the children use is made before the fork: after it only async-signal-safe calls.
    const QByteArray workingDirectory = QFile::encodeName(tmp);
    char* argv[] = {link.data(), nullptr};
    char* envp[] = {nullptr};
    const long openMaxValue = ::sysconf(_SC_OPEN_MAX);
    const int openMax = openMaxValue > 0 && openMaxValue < 65536 ? int(openMaxValue) : 65536;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        QRV_Log(QRV_Log_Error, "Switch HuaweiHTTP: %s", std::strerror(errno));
        removeFolder(run.folder);
        return run;
    }

    const pid_t child = ::fork();
    if (child == 0) {
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            if (::chdir(workingDirectory.constData()) == 0) {
                closeOnExecFrom3(openMax);
                ::execve(argv[0], argv, envp);
            }
            const int error = errno;
            (void)!::write(report[1], &error, sizeof error);
            ::_exit(0);
        }
        if (grandchild < 0) {
            const int error = errno;
            (void)!::write(report[1], &error, sizeof error);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    if (child < 0) {
        QRV_Log(QRV_Log_Error, "Switch HuaweiHTTP: fork: %s", std::strerror(errno));
        ::close(report[0]);
        removeFolder(run.folder);
        return run;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run.started = execSucceeded(report[0]);
    ::close(report[0]);

    if (run.started) {
        QRV_Log(QRV_Log_Trace, "Switch HuaweiHTTP: started \"%s\"", target.constData());
        std::lock_guard<std::mutex> lock(g_lock);
        g_startedFolders.append(run.folder);
    } else {
        QRV_Log(QRV_Log_Error, "Switch HuaweiHTTP: \"%s\" could not be started", target.constData());
        removeFolder(run.folder);
    }
    return run;
}

QRV_Framework_Privileged_CommandClass QRV_Framework_Privileged_HuaweiHTTP_Switching() {
    QRV_Framework_Privileged_CommandClass c;
    c.name = QStringLiteral("QRV_Framework_Privileged_HuaweiHTTP_Switching");
    c.commands = {QStringLiteral("Switch HuaweiHTTP")};
    c.init = [] { return true; };
    c.process = QRV_Privileged_HuaweiHTTP_Switching::process;
    return c;
}
