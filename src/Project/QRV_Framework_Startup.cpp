#include "Project/QRV_Framework_Startup.h"
#include "Project/QRV_Framework_Restart.h"

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_SystemVersion.h"
#include "Core/QRV_Framework_Thread.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_SessionBus.h"
#include "Privileged/QRV_Framework_Privileged_Frame.h"
#include "Privileged/QRV_Framework_Privileged_Launch.h"
#include "Privileged/QRV_Framework_Thread_Privileged.h"
#include "Project/QRV_Framework_Application.h"
#include "Project/QRV_Framework_Project.h"
#include "Project/QRV_Framework_SingleInstance.h"

#include <QtGui/QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
// The end of the application: no thread starts any more, and every framework thread quits and is waited
// for while the application object still exists (their event loops need it). The privileged client goes
// last, since the others' clean-up may still send it requests. A second call finds nothing left.
void endFrameworkThreads() {
    QRV_Framework_Thread::QuitAllAndWait({QString::fromLatin1(QRV_Framework_Thread_Name_Privileged)});
    // A program that ends before its window was drawn and asked nothing of the service never starts it.
    QRV_Framework_Privileged_ForgoStart();
    QRV_Framework_Thread::QuitAllAndWait();
}

struct EndFrameworkThreads {
    ~EndFrameworkThreads() { endFrameworkThreads(); }
};

// Qt ends the program when no display can be opened with the advice to reinstall it; what is missing is
// the display. While the application object is made, that end says so and what to do.
QtMessageHandler g_previousMessageHandler = nullptr;

void explainMissingDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg && message.contains(QLatin1String("no Qt platform plugin could be initialized"))) {
        const QByteArray display = qgetenv("DISPLAY");
        const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
        QRV_Log(
            QRV_Log_Error,
            "%@ cannot open a display (DISPLAY \"%s\", WAYLAND_DISPLAY \"%s\", QT_QPA_PLATFORM \"%s\"): "
            "start it from a desktop session, or with QT_QPA_PLATFORM=offscreen to run it without windows",
            QRV_Framework_ApplicationInfo.DisplayName, display.constData(), wayland.constData(),
            qgetenv("QT_QPA_PLATFORM").constData());
        QRV_Framework_Privileged_Exit(1);
    }
    if (g_previousMessageHandler) g_previousMessageHandler(type, context, message);
}

// A platform without windows on a screen (offscreen, minimal) has no stacking order, opacity or keyboard
// grab: Qt's notice that such a request did nothing says nothing about the program.
QtMessageHandler g_beforeWindowlessFilter = nullptr;

void dropWindowlessNotices(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support "))) return;
    if (g_beforeWindowlessFilter) g_beforeWindowlessFilter(type, context, message);
}
} // namespace

bool CheckCommand(const char* command) {
    const char* launchCommand = std::getenv("QRV_LAUNCH_COMMAND");
    if (!launchCommand && !command) return true;
    if (!launchCommand || !command) return false;
    return std::strcmp(launchCommand, command) == 0;
}

int QRV_Framework_DetermineRunMode() {
    if (CheckCommand("Trashed") &&
        QRV_Framework_ClassRegistry::Find(QStringLiteral("QRV_Framework_Uninstaller")))
        return QRV_Framework_RunMode_UninstallOnly;
    return QRV_Framework_RunMode_Normal;
}

bool _QRV_Framework_Init() {
    // The constants above are made with the program's static data; the lock exists from its first use.
    QRV_Framework_GlobalMutex();
    _QRV_Framework_MarkMainThread();
    return InitClasses();
}

int QRV_Framework_Main(int argc, char** argv) {
    QRV_Assert(argc >= 0 && argv && argv[argc] == nullptr);
    QRV_Framework_ArgumentCount = argc;
    QRV_Framework_ArgumentVector = argv;
    // Before anything could ask for the session bus (the display's platform plugin does).
    QRV_SessionBus_PreventAutolaunch();

    if (!_QRV_Framework_SystemVersion_Init()) return 1;
    if (!_QRV_Framework_ApplicationInfo_Init()) {
        // Before the log exists: without this line a broken or misplaced bundle ends the program unexplained.
        std::fprintf(
            stderr,
            "Cannot start: the bundle \"%s\" has no readable Info.plist with the keys the program needs\n",
            QRV_Bundle::mainBundlePath().toLocal8Bit().constData());
        return 1;
    }

    QRV_Framework_Application_RunMode = QRV_Framework_DetermineRunMode();
    QRV_Log(QRV_Log_Milestone, "Starting %@ %@ on %@, run mode %d", QRV_Framework_ApplicationInfo.DisplayName,
            QRV_Framework_ApplicationInfo.BuildID, QRV_Framework_SystemVersion.VersionString,
            QRV_Framework_Application_RunMode);

    // The launcher agent starts the application at every login and modem arrival: a copy that runs
    // already is asked to come forward instead. The short-lived "Moved" start and the uninstall-only one
    // do their one job beside a running copy, as before.
    std::unique_ptr<QRV_Framework_SingleInstance> guard;
    if (QRV_Framework_Application_RunMode == QRV_Framework_RunMode_Normal && !CheckCommand("Moved")) {
        guard = std::make_unique<QRV_Framework_SingleInstance>();
        if (guard->claim() == QRV_Framework_SingleInstance::Claim::Running) {
            const bool asked = guard->askRunningToComeForward();
            const QByteArray name = QRV_Framework_ApplicationInfo.DisplayName.toLocal8Bit();
            if (asked)
                std::fprintf(stderr, "%s is already running: it was asked to come forward.\n",
                             name.constData());
            else
                std::fprintf(stderr, "%s is already running but does not answer.\n", name.constData());
            return asked ? 0 : 1;
        }
    }

    // Returns only in the application, at once: the service starts beside it, and the client thread
    // waits for its "Running". In the service's own process it never returns.
    LaunchPrivileged(argc, argv, QRV_Framework_Application_RunMode);

    // QApplication keeps a reference to the count for its whole life.
    static int applicationArgc = argc;
    g_previousMessageHandler = qInstallMessageHandler(explainMissingDisplay);
    QRV_Framework_Application application(applicationArgc, argv);
    qInstallMessageHandler(g_previousMessageHandler);
    if (const QString platform = QGuiApplication::platformName();
        platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        g_beforeWindowlessFilter = qInstallMessageHandler(dropWindowlessNotices);
    // Also on the early returns below, before the application object goes.
    const EndFrameworkThreads endThreads;
    application.installTerminationSignalHandlers();

    if (QRV_Framework_Project::WasLaunched()) application.unhide();
    if (guard) guard->startServing([&application] { application.bringForward(); });

    if (CheckCommand("Moved")) {
        if (const QRV_Framework_ClassRef launcher =
                QRV_Framework_ClassRegistry::Find(QStringLiteral("QRV_Framework_Launcher"))) {
            launcher->perform(QStringLiteral("Move"));
            return 0;
        }
    }

    if (!_QRV_Framework_Init()) {
        // A row that cannot set up leaves the program unable to run: its error line, which always reaches
        // the standard error stream, says which; the status says it failed.
        return 1;
    }

    if (const QRV_Framework_ClassRef debugger =
            QRV_Framework_ClassRegistry::Find(QStringLiteral("QRV_Framework_Debugger"));
        debugger && debugger->answers(QStringLiteral("OpenWindow"))) {
        debugger->perform(QStringLiteral("OpenWindow"));
    }

    const QRV_Framework_ClassRef project = QRV_Framework_ClassRegistry::Find(QStringLiteral("QRV_Project"));
    if (!project || !project->answers(QStringLiteral("run"))) {
        QRV_Log(QRV_Log_Error, "Start-up failed: no project class");
        return 1;
    }
    if (!project->perform(QStringLiteral("run")).toBool()) {
        // The project thread could not set up, so nothing ran: that is no success either.
        QRV_Log(QRV_Log_Error, "Start-up failed: the project thread did not set up");
        return 1;
    }
    endFrameworkThreads();
    QRV_Log(QRV_Log_Milestone, "Quit");
    // An installed update takes effect in a new process, which waits for the end of this one.
    QRV_Framework_Restart_ExecuteIfPending();
    return 0;
}
