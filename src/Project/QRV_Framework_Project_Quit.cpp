// Quit handling of the project object: the participants are asked when the application is asked to
// terminate; one "No" cancels, "Later" makes the application wait (its windows dimmed) until every such
// participant has reported its clean-up complete; then every participant hears "will quit".
#include "Project/QRV_Framework_Project.h"
#include "Project/QuitHandler.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"

#include <QtWidgets/QWidget>

#include <vector>

namespace {
// The registered participants; guarded by QRV_Framework_GlobalMutex. Walks work on copies, so that hooks
// run without the lock.
std::vector<QuitHandlerRef>& handlerSet() {
    // The vector is allocated once and never deleted, so it stays usable even while other statics
    // are destroyed at exit.
    static std::vector<QuitHandlerRef>* set = new std::vector<QuitHandlerRef>();
    return *set;
}

// The copy holds references, so a handler that a hook removes during a walk stays alive and is
// still visited in that walk.
std::vector<QuitHandlerRef> copyOfHandlers() {
    std::lock_guard<std::recursive_mutex> lock(QRV_Framework_GlobalMutex());
    return handlerSet();
}

const char* replyName(int reply) {
    switch (reply) {
    case QRV_Framework_TerminateNow:
        return "Now";
    case QRV_Framework_TerminateCancel:
        return "Cancel";
    case QRV_Framework_TerminateLater:
        return "Later";
    default:
        return "???";
    }
}

void setWindowOpacity(qreal opacity) {
    for (QWidget* window : QApplication::topLevelWidgets()) window->setWindowOpacity(opacity);
}

// True while the windows stand at half opacity for a pending quit, so that a cancel restores them
// only if they were dimmed.
bool dimmed = false;
} // namespace

QuitHandlerRef QRV_Framework_Project::AddQuitHandler_UserData(const std::shared_ptr<QRV_Framework_QuitParticipant>& target,
                                                              const QVariant& userData) {
    QRV_Assert(target != nullptr);
    QRV_Log(QRV_Log_Calls, "%@", target->QuitParticipantDescription());
    std::lock_guard<std::recursive_mutex> lock(QRV_Framework_GlobalMutex());
    // The same target with equal user data yields the existing handler, so adding it twice and
    // removing it once leaves nothing registered. The same target with different data gets a
    // handler of its own. Search and insertion share one lock, which keeps two threads from adding
    // the same pair.
    for (const QuitHandlerRef& handler : handlerSet())
        if (handler->Target() == target && QRV::equal(handler->UserData(), userData)) return handler;
    auto handler = std::make_shared<QuitHandler>(target, userData);
    handlerSet().push_back(handler);
    return handler;
}

void QRV_Framework_Project::RemoveQuitHandler(const QuitHandlerRef& handler) {
    QRV_Log(QRV_Log_Calls, "%@", handler ? handler->description() : QString());
    if (!handler) return;
    std::lock_guard<std::recursive_mutex> lock(QRV_Framework_GlobalMutex());
    std::vector<QuitHandlerRef>& set = handlerSet();
    // Handlers are matched by identity, not by target and data; one that is not registered changes
    // nothing.
    std::erase(set, handler);
}

void QRV_Framework_Project::QuitCleanupComplete_withStatus(const QuitHandlerRef& handler, int status) {
    QRV_Log(QRV_Log_Calls, "%@ %d", handler ? handler->description() : QString(), status);
    if (!handler) return;
    const QRV_Framework_ProjectRef project = CurrentProject();
    QRV_Assert(project != nullptr);
    // A report from another thread is passed on to the project's thread and starts again there,
    // because CurrentQuitStatus asserts the main thread.
    if (QRV_Framework_Thread::currentThread() != project) {
        project->QRV_Framework_Thread_Invoke([handler, status] { QuitCleanupComplete_withStatus(handler, status); });
        return;
    }
    // The status must be stored before the evaluation below, which would otherwise still count
    // this participant as cleaning up.
    handler->SetStatus(status);
    const int reply = project->CurrentQuitStatus();
    QRV_Framework_Application* application = QRV_Framework_Application::shared();
    // No answer is sent while somebody is still at Later. With A and B both cleaning up, A's
    // report ends here; B's report then gives Now and sends true, provided nobody has turned to
    // No.
    if (reply == QRV_Framework_TerminateLater || !application) return;
    if (reply == QRV_Framework_TerminateCancel && dimmed) {
        // The quit will not happen after all: the windows come back to full strength.
        setWindowOpacity(1.0);
        dimmed = false;
    }
    application->replyToApplicationShouldTerminate(reply == QRV_Framework_TerminateNow);
}

// Starts a new round of questions by clearing the answers left from an earlier, cancelled attempt.
// Now and Cancel take effect through the return value; after Later, the answer follows from
// QuitCleanupComplete_withStatus.
int QRV_Framework_Project::applicationShouldTerminate(QRV_Framework_Application*) {
    QRV_Assert(QRV_Framework_IsMainThread());
    QRV_Log(QRV_Log_Calls, nullptr);
    {
        std::lock_guard<std::recursive_mutex> lock(QRV_Framework_GlobalMutex());
        // Participants still cleaning up are not asked again.
        for (const QuitHandlerRef& handler : handlerSet())
            if (handler->Status() != QRV_Framework_Quit_Later) handler->SetStatus(QRV_Framework_Quit_NotAsked);
    }
    return CurrentQuitStatus();
}

int QRV_Framework_Project::CurrentQuitStatus() {
    QRV_Assert(QRV_Framework_IsMainThread());
    QRV_Log(QRV_Log_Calls, nullptr);

    bool anyNo = false;
    // The loop does not stop at the first No, so every participant in the copy is queried.
    for (const QuitHandlerRef& handler : copyOfHandlers())
        if (handler->QueryShouldQuit() == QRV_Framework_Quit_No) anyNo = true;

    int reply = QRV_Framework_TerminateCancel;
    // A single No skips the clean-up hooks altogether, so nobody starts winding down for a quit
    // that is cancelled.
    if (!anyNo) {
        bool cleaning = false;
        for (const QuitHandlerRef& handler : copyOfHandlers()) {
            if (handler->Status() != QRV_Framework_Quit_Later) continue;
            cleaning = true;
            // This runs at every evaluation, so a hook can be called more than once: when A
            // reports while B is still at Later, B's hook is called again.
            handler->Target()->QRV_Frmaework_Project_CleanupForQuit_Key(handler->UserData(), handler);
        }
        reply = cleaning ? QRV_Framework_TerminateLater : QRV_Framework_TerminateNow;
    }
    if (reply == QRV_Framework_TerminateLater) {
        // The user sees the application winding down.
        setWindowOpacity(0.5);
        dimmed = true;
    }
    QRV_Log(QRV_Log_Trace, "%s", replyName(reply));
    return reply;
}

void QRV_Framework_Project::applicationWillTerminate() {
    QRV_Log(QRV_Log_Milestone, "Application termination");
    // The hook is optional, hence the check before the call; the participants' statuses play no
    // part here.
    for (const QuitHandlerRef& handler : copyOfHandlers()) {
        if (handler->Target()->RespondsToQuitHook(QRV_Framework_QuitHook::WillQuit))
            handler->Target()->QRV_Frmaework_Project_WillQuit(handler->UserData());
    }
}
