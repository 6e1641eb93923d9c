#include "Privileged/QRV_Framework_Privileged_Launch.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Privileged/QRV_Framework_Privileged.h"
#include "Privileged/QRV_Framework_Privileged_Frame.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

extern char** environ;

namespace {

// Written by whichever thread starts the service, read by any.
std::atomic<pid_t> g_servicePid{-1};
// The application's end of the socket until the service's "Running" was read from it.
std::mutex g_runningMutex;
int g_runningFd = -1;

// The service's start, prepared by LaunchPrivileged and made by QRV_Framework_Privileged_StartService:
// everything the child needs is made beforehand, so that after fork it only executes the starter.
struct PendingStart {
    bool prepared = false;
    bool started = false;
    std::string starter;
    char** argv = nullptr;
    std::vector<std::string> environment;
    int childFd = -1;
};
std::mutex g_startMutex;
std::condition_variable g_startAsked;
bool g_startWanted = false;
// The program ended before anything needed the service: it is never started.
bool g_startForgone = false;
PendingStart g_start;
const char kHandle[] = "_QRV_FRAMEWORK_PRIVILEGED_HANDLE";
const char kLogMask[] = "_QRV_FRAMEWORK_PRIVILEGED_LOG_MASK";

bool hasName(const char* entry, const char* name, std::size_t length) {
    return std::strncmp(entry, name, length) == 0 && entry[length] == '=';
}

// "NAME=value", built by appending: GCC 12 takes the temporaries of string(literal) + "=" + value for
// an overflow (-Warray-bounds) it is not.
std::string environmentEntry(const char* name, const std::string& value) {
    std::string entry(name);
    entry += '=';
    entry += value;
    return entry;
}

} // namespace

pid_t QRV_Framework_Privileged_ServicePid() {
    return g_servicePid;
}

void LaunchPrivileged(int argc, char** argv, int runMode) {
    QRV_Assert(argv && argv[argc] == nullptr);
    if (QRV_Framework_Privileged_IsServiceProcess())
        QRV_Framework_Privileged_Exit(QRV_Framework_Privileged_RunService(argc, argv));
    if (QRV_Framework_Privileged_MustNotRunAsApplication())
        QRV_Framework_Privileged_Exit(QRV_Framework_Privileged_RefuseApplicationAsRoot());

    // Both ends close on exec; the child clears the flag on its own end only, so no other program
    // this application starts ever holds a socket to the root service.
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        QRV_Log(QRV_Log_Error, "socketpair: %s", std::strerror(errno));
        QRV_Framework_Privileged_Exit(1);
    }
    if (runMode == 2) setsid();

    const QByteArray starter =
        QRV_Format("%@/Contents/MacOS/%@ Starter", QRV_Bundle::mainBundlePath(),
                   QRV_Bundle::infoValue(QStringLiteral("CFBundleExecutable")).toString())
            .toLocal8Bit();

    // The environment is copied now: the process may change its own later, from other threads too.
    std::vector<std::string> environment;
    for (char** e = environ; e && *e; ++e)
        if (!hasName(*e, kHandle, sizeof kHandle - 1) && !hasName(*e, kLogMask, sizeof kLogMask - 1))
            environment.emplace_back(*e);
    environment.push_back(environmentEntry(kHandle, std::to_string(sv[1])));
    // The service logs only what this process would write (its entries can be costly to make).
    environment.push_back(environmentEntry(kLogMask, std::to_string(QRV_Framework_Log_Mask())));

    setenv(kHandle, std::to_string(sv[0]).c_str(), 1);
    {
        std::lock_guard<std::mutex> lock(g_runningMutex);
        g_runningFd = sv[0];
    }
    std::lock_guard<std::mutex> lock(g_startMutex);
    g_start.prepared = true;
    g_start.started = false;
    g_start.starter = starter.toStdString();
    g_start.argv = argv;
    g_start.environment = std::move(environment);
    g_start.childFd = sv[1];
    g_startWanted = false;
    g_startForgone = false;
}

bool QRV_Framework_Privileged_StartService() {
    std::lock_guard<std::mutex> lock(g_startMutex);
    g_startWanted = true;
    g_startAsked.notify_all();
    if (g_startForgone) return false;
    if (!g_start.prepared || g_start.started) return true;
    g_start.started = true;

    // The child's vectors are made here: after fork only async-signal-safe calls are made.
    std::vector<char*> env;
    for (std::string& entry : g_start.environment)
        env.push_back(entry.data());
    env.push_back(nullptr);
    const int childFd = g_start.childFd;

    QRV_Log(QRV_Log_Trace, "Starting the privileged service through \"%s\"", g_start.starter.c_str());
    const pid_t pid = fork();
    if (pid < 0) {
        QRV_Log(QRV_Log_Error, "fork: %s", std::strerror(errno));
        QRV_Framework_Privileged_Exit(1);
    }
    if (pid == 0) {
        const int flags = fcntl(childFd, F_GETFD);
        if (flags < 0 || fcntl(childFd, F_SETFD, flags & ~FD_CLOEXEC) < 0) _exit(1);
        execve(g_start.starter.c_str(), g_start.argv, env.data());
        _exit(1);
    }
    g_servicePid = pid;
    close(childFd);
    g_start.childFd = -1;
    return true;
}

void QRV_Framework_Privileged_ForgoStart() {
    std::lock_guard<std::mutex> lock(g_startMutex);
    if (g_start.prepared && !g_start.started) {
        g_startForgone = true;
        close(g_start.childFd);
        g_start.childFd = -1;
    }
    g_startWanted = true;
    g_startAsked.notify_all();
}

void QRV_Framework_Privileged_StartServiceWhenAsked(int deadlineMs) {
    {
        std::unique_lock<std::mutex> lock(g_startMutex);
        g_startAsked.wait_for(lock, std::chrono::milliseconds(deadlineMs), [] { return g_startWanted; });
    }
    QRV_Framework_Privileged_StartService();
}

void QRV_Framework_Privileged_WaitRunning() {
    // A service not started yet would never answer: the wait itself is reason enough to start it.
    if (!QRV_Framework_Privileged_StartService()) return;
    std::lock_guard<std::mutex> lock(g_runningMutex);
    if (g_runningFd < 0) return;
    QVariant first;
    const auto status = QRV_Framework_Privileged_ReadFrame(g_runningFd, &first);
    if (status == QRV_Framework_Privileged_FrameStatus::EndOfFile ||
        status == QRV_Framework_Privileged_FrameStatus::IOError) {
        QRV_Log(QRV_Log_Error, "The privileged service did not start");
        QRV_Framework_Privileged_Exit(1);
    }
    QRV_AssertObject(status == QRV_Framework_Privileged_FrameStatus::Ok && QRV::isString(first) &&
                         first.toString() == QLatin1String("Running"),
                     first);
    g_runningFd = -1;
    QRV_Log(QRV_Log_Milestone, "Privileged service running (process %d)", int(g_servicePid.load()));
}
