/*
 * Keeps a process-wide flag that a restart is wanted and, at the end of the run, turns it into a
 * forked child that waits for this process to end. QRV_Framework_Restart_AfterQuit sets the flag
 * and requests termination; QRV_Framework_Restart_ExecuteIfPending consumes it, prepares path and
 * pipe, and forks.
 */
#include "Project/QRV_Framework_Restart.h"

#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Project/QRV_Framework_Application.h"

#include <QtCore/QFile>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

extern char** environ;

namespace {
std::atomic<bool> g_pending{false};
} // namespace

void QRV_Framework_Restart_AfterQuit() {
    QRV_Log(QRV_Log_Milestone, "Restarting after the update");
    // Set before terminate(), so the flag is in place however soon the quit proceeds.
    g_pending = true;
    if (QRV_Framework_Application* application = QRV_Framework_Application::shared())
        application->terminate();
}

bool QRV_Framework_Restart_IsPending() {
    return g_pending.load();
}

void _QRV_Framework_Restart_Clear() {
    g_pending = false;
}

bool QRV_Framework_Restart_ExecuteIfPending() {
    // Reads and clears the flag in one step, so a second call returns false, and a failure further
    // down is not retried.
    if (!g_pending.exchange(false)) return false;
    const QString name = QRV_Bundle::infoValue(QStringLiteral("CFBundleExecutable")).toString();
    if (name.isEmpty() || name.contains(u'/')) {
        QRV_Log(QRV_Log_Error, "No restart: the bundle names no executable");
        return false;
    }
    const QByteArray path = QFile::encodeName(QRV_Bundle::executablePath(name));
    // Everything the child needs is made before the fork: after it only async-signal-safe calls.
    char* const argv[] = {const_cast<char*>(path.constData()), nullptr};
    int pipeFds[2];
    // Close-on-exec keeps the writing end out of programs executed meanwhile, which would
    // otherwise delay the child's end of file.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        QRV_Log(QRV_Log_Error, "No restart: %s", std::strerror(errno));
        return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        QRV_Log(QRV_Log_Error, "No restart: %s", std::strerror(errno));
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    // The child drops its own writing end first, or its read would never end.
    if (child == 0) {
        ::close(pipeFds[1]);
        char byte;
        // Returns (0 bytes) once the parent and every copy of the writing end are gone.
        while (::read(pipeFds[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::execve(argv[0], argv, environ);
        ::_exit(127);
    }
    ::close(pipeFds[0]);
    // The writing end stays open until this process ends.
    QRV_Log(QRV_Log_Trace, "Restart process %d waits for the end of this one", int(child));
    // True means only that the fork succeeded; a failing execve ends the child with 127, unseen
    // here.
    return true;
}
