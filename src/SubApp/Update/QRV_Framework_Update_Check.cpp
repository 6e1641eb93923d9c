/*
 * Asks the update servers in turn which updates exist and merges the first usable answer into the
 * "/Updater" node. The class set-up creates that node and fills it from the saved list before it
 * launches the thread, so a check can already look at the date of the last one. A check begins
 * with the command or with a change of the internet key to true, which must first pass the
 * preference and the daily test; both ways end in CheckUpdates. The outcome stays in the node as a
 * date or a failure, where the update window reads it. The pointer to the thread object is shared
 * and is touched only under the global mutex.
 */
#include "SubApp/Update/QRV_Framework_Update_Check.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_FirstPaint.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage_Load.h"
#include "Core/QRV_Framework_Storage_SaveInfo.h"
#include "Debugging/QRV_Framework_Debugger.h"
#include "HTTP/QRV_Framework_SendURL.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Privileged/QRV_Framework_Update_GetPath.h"
#include "SubApp/Update/QRV_Framework_Update_Keys.h"
#include "SubApp/Update/QRV_Framework_Update_Store.h"

#include <QtCore/QThread>
#include <QtWidgets/QLineEdit>

namespace {

// Hands out a reference to the one shared pointer without locking, so the caller must hold the
// global mutex for as long as it reads or changes it.
std::shared_ptr<QRV_Framework_Update_Check>& checkThread() {
    static std::shared_ptr<QRV_Framework_Update_Check> thread;
    return thread;
}

// Either debugger may be absent. The authorized one is asked on its own, so its checkbox appears
// even when the plain debugger is missing and the function returns early.
void addDebugOptions() {
    if (const auto authorized = QRV_Framework_Debugger::AuthorizedDebugger())
        authorized->AddCheckbox(QStringLiteral("Enable test update"),
                                QRV_Framework_Update_TestUpdate_DebugKey);
    const auto debugger = QRV_Framework_Debugger::Debugger();
    if (!debugger) return;
    debugger->AddCheckbox(QStringLiteral("Expire update ultimatums"),
                          QRV_Framework_Update_ExpireUltimatums_DebugKey);
    // The server override works only in a debug build; the entries are shown there only.
    if (!QRV_Framework_IsDebugBuild()) return;
    QLineEdit* updater =
        debugger->AddTextentry(QStringLiteral("Updater"), QRV_Framework_Update_UpdaterURL_DebugKey, 200);
    debugger->AddTextentry(QStringLiteral("Mon"), QRV_Framework_Update_UpdaterMonURL_DebugKey, 200, {},
                           updater);
}

} // namespace

// The order matters: the node must exist before the list is loaded into it, and the list must be
// loaded before the thread starts, because the thread's first internet notification may already
// read the last check date.
bool QRV_Framework_Update_Check::QRV_Framework_Init() {
    QRV_Log(QRV_Log_Calls, "QRV_Framework_Init");
    QRV_Assert(!QRV_Framework_Storage::Class_GetNode(QRV_Framework_Update_StoragePath));
    addDebugOptions();
    const QRV_Framework_StorageRef updater =
        QRV_Framework_Storage::Class_CreateNode(QRV_Framework_Update_StoragePath);
    if (!updater) return false;
    auto thread = std::make_shared<QRV_Framework_Update_Check>();
    // A missing or unreadable file leaves the list empty; the next answer writes a new one.
    if (!QRV_Framework_Storage_Load::QRV_Framework_Storage_LoadXMLfromFile(
            QRV_Framework_Update_GetPath(QRV_Framework_Update_FileName), updater))
        QRV_Log(QRV_Log_Error, "Unable to load all of %@", QRV_Framework_Update_FileName);
    {
        // The pointer is published before the launch so that Instance() already answers while the
        // thread is setting itself up. A failed launch takes it back, and the node then never gets
        // a checker.
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        checkThread() = thread;
    }
    if (!thread->QRV_Framework_Thread_Launch()) {
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        checkThread().reset();
        return false;
    }
    updater->setObject(QRV::fromObject(thread), QRV_Framework_Update_Checker_Key);
    return true;
}

void QRV_Framework_Update_Check::RegisterClass() {
    QRV_Framework_Class cls;
    cls.name = QStringLiteral("QRV_Framework_Update_Check");
    cls.init = [](const QRV_Framework_Class&) { return QRV_Framework_Update_Check::QRV_Framework_Init(); };
    QRV_Framework_ClassRegistry::Register(std::move(cls));
}

std::shared_ptr<QRV_Framework_Update_Check> QRV_Framework_Update_Check::Instance() {
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    return checkThread();
}

// The pointer is moved out under the mutex, but the wait happens after the mutex is released: a
// thread that needs the mutex to finish would otherwise block for good. The node goes last because
// the thread's cleanup still looks it up to remove its own key.
void QRV_Framework_Update_Check::_Reset() {
    std::shared_ptr<QRV_Framework_Update_Check> thread;
    {
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        thread = std::move(checkThread());
    }
    if (thread) {
        thread->QRV_Framework_Thread_Quit();
        if (QThread* system = thread->GetSystemThread()) system->wait();
    }
    QRV_Framework_Storage::Class_RemoveNode(QRV_Framework_Update_StoragePath);
}

// Names the keys of the node that belong in the saved list. The paths are given without their
// leading slash, hence mid(1), which turns "/Updater" into "Updater".
QRV_Framework_Update_Check::QRV_Framework_Update_Check() {
    QRV_Framework_Storage_SaveInfo_SaveElements({QRV_Framework_Update_LastChecked_Key},
                                                {QRV_Framework_Update_StoragePath.mid(1)});
    QRV_Framework_Storage_SaveInfo_SaveElements(QRV_Framework_Update_SavedKeys,
                                                {QRV_Framework_Update_StoragePath.mid(1), QString()});
}

// The subscription comes last because it can deliver the current value at once, and by then the
// base set-up, the name and the command have to be in place. A failed base set-up ends here with
// nothing registered.
bool QRV_Framework_Update_Check::QRV_Framework_Thread_Setup() {
    if (!QRV_Framework_Thread::QRV_Framework_Thread_Setup()) return false;
    QRV_Framework_Thread_SetName(QStringLiteral("Update Check"));
    registerCommand(QRV_Framework_Update_CheckNow_Command, &QRV_Framework_Update_Check::CheckNowCommand);
    // A computer that already has non-roaming internet is told so at once and gets its daily check.
    Subscriptions.push_back(QRV_Framework_Root_Storage->Subscribe(QRV_Framework_Update_InternetDetectKey));
    return true;
}

// The checker key is withdrawn first, so the window's button no longer finds a thread that is
// about to end. The subscriptions are dropped before the base class tears down what notifications
// rely on.
void QRV_Framework_Update_Check::QRV_Framework_Thread_Cleanup() {
    if (const auto updater = QRV_Framework_Storage::Class_GetNode(QRV_Framework_Update_StoragePath))
        updater->removeObjectForKey(QRV_Framework_Update_Checker_Key);
    Subscriptions.clear();
    QRV_Framework_Thread::QRV_Framework_Thread_Cleanup();
}

// The reply is an empty map whether the check succeeded or not; the result is found in the node,
// under the last check date or the last failure.
QVariant QRV_Framework_Update_Check::CheckNowCommand(const QVariantMap&) {
    CheckUpdates();
    return QVariantMap();
}

// Acts on changes only: the values true, true, false, true lead to two attempts, at the first and
// the last. The new value is remembered before the preference is read, so switching automatic
// updates on while already online starts nothing until the connection has gone and come back.
void QRV_Framework_Update_Check::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant& value) {
    if (node != QRV_Framework_Root_Storage || element != QRV_Framework_Update_InternetDetectKey) return;
    const bool reachable = value.toBool();
    if (reachable == PrevInternetReachable) return;
    PrevInternetReachable = reachable;
    if (!reachable) return;
    if (!QRV_Framework_Preferences ||
        !QRV_Framework_Preferences->boolForKey(QRV_Framework_Update_EnableAutoUpdate_Key))
        return;
    // The start's check waits for the main window's first paint: nobody sees it before, and it would
    // load the HTTP client's libraries in the paint's way.
    QRV_Framework_FirstPaint_Wait();
    if (TestLastCheck()) CheckUpdates();
}

// Mode 0 is due at every call, mode 1 once per local calendar day, and another mode never. Days
// are compared, not hours: after a check at 23:50 the next is due at 00:10, while one made at
// 00:10 blocks the rest of that day. A stored date in the future also differs from today and so
// counts as due.
bool QRV_Framework_Update_Check::TestLastCheck() {
    bool due = false;
    if (QRV_Framework_Update_AutoCheckMode == 0) {
        due = true;
    } else if (QRV_Framework_Update_AutoCheckMode == 1) {
        const QVariant last = QRV_Framework_Storage::Class_GetNode(QRV_Framework_Update_StoragePath)
                                  ->objectForKey(QRV_Framework_Update_LastChecked_Key);
        // A value of another kind (the file was edited) counts as no check.
        due = !QRV::isDate(last) ||
              last.toDateTime().toLocalTime().date() != QRV_Clock::current().now().toLocalTime().date();
    }
    QRV_Log(QRV_Log_Trace, "%s", due ? "YES" : "NO");
    return due;
}

// Goes through the servers in order and stops at the first readable answer. The date of the last
// check is written on success only, so a failed round leaves the automatic check still due. With
// no servers configured the loop never runs and the reason stays NoServer.
bool QRV_Framework_Update_Check::CheckUpdates() {
    const QRV_Framework_StorageRef updater =
        QRV_Framework_Storage::Class_GetNode(QRV_Framework_Update_StoragePath);
    if (!updater) return false;
    const QString query = QRV_Framework_Update_CheckQuery();
    // The last server's failure is the one the user is told of.
    int reason = QRV_Framework_Update_Failure_NoServer;
    QVariant detail;
    for (const QString& base : QRV_Framework_GetUpdateURLs()) {
        // Tested again before each server, since the connection can drop while an earlier one is
        // being tried. It ends the loop and replaces that server's failure, because the remaining
        // servers could not be reached either.
        if (!QRV_Framework_Root_Storage->boolForKey(QRV_Framework_Update_InternetKey)) {
            reason = QRV_Framework_Update_Failure_NoInternet;
            detail = QVariant();
            break;
        }
        const QString url = base + query;
        QRV_Log(QRV_Log_Trace, "Checking %@", QRV_Framework_URL_LoggableText(url));
        int status = 0;
        QString error;
        // The status starts at 0 and is still 0 when no HTTP answer came; that is how an
        // unreachable server, reported with its error text, is told from one that answered with
        // the wrong status.
        const auto body = QRV_Framework_SendURL(url, nullptr, true, QRV_Framework_HTTP_Accept::SuccessOnly,
                                                &status, &error);
        // Only a whole answer of the update server counts: a redirect's or portal's page must not
        // remove the offered updates.
        if (status == 0) {
            reason = QRV_Framework_Update_Failure_Unreachable;
            detail = error;
            continue;
        }
        if (!body || status != 200) {
            reason = QRV_Framework_Update_Failure_Status;
            detail = QRV::number(status);
            continue;
        }
        // One time is used for parsing, for the last check date and for the merge, so that all
        // traces of this answer carry the same moment.
        const QDateTime stamp = QRV_Clock::current().now();
        const auto entries = QRV_Framework_Update_ParseAnswer(*body, stamp);
        if (!entries) {
            reason = QRV_Framework_Update_Failure_Unreadable;
            detail = QVariant();
            continue;
        }
        // The old failure is removed before the date is set, so whoever is notified of the new
        // date no longer finds a failure beside it.
        updater->removeObjectForKey(QRV_Framework_Update_LastCheckFailure_Key);
        updater->setObject(stamp, QRV_Framework_Update_LastChecked_Key);
        ProcessUpdateCheck(*entries, stamp);
        return true;
    }
    // The detail is added only when there is one: a server answering 503 leaves the reason Status
    // with the detail 503, whereas a lost connection leaves a reason and a date alone.
    QVariantMap failure{{QRV_Framework_Update_FailureReason_Key, QRV::number(reason)},
                        {QRV_Framework_Update_FailureDate_Key, QRV_Clock::current().now()}};
    if (detail.isValid()) failure.insert(QRV_Framework_Update_FailureDetail_Key, detail);
    QRV_Log(QRV_Log_Milestone, "The check for updates failed: %@", QRV::description(failure));
    updater->setObject(failure, QRV_Framework_Update_LastCheckFailure_Key);
    return false;
}

void QRV_Framework_Update_Check::ProcessUpdateCheck(const QVariantList& entries, const QDateTime& stamp) {
    const QRV_Framework_StorageRef updater =
        QRV_Framework_Storage::Class_GetNode(QRV_Framework_Update_StoragePath);
    if (QRV_Framework_Update_Merge(updater, entries, stamp)) QRV_Framework_Update_SaveXML();
}
