/*
 * Watches a modem's CPMS value, works out which message stores are full and runs a popup that
 * offers to receive into the other store. A notification is judged on the thread that delivers it,
 * compared with the program-wide popup state and, when something changed, queued to the main
 * thread, where UpdatePopup stores the new state and redraws the window. A button press comes back
 * through GUIAction; a switch then runs on the modem's combined thread and reports a failure to
 * the main thread again. The state's mutex is not recursive, so it is held for short blocks and
 * released before calling anything that locks it.
 */
#include "Modules/SMS/QRV_Framework_SMS_MessageStoreMonitor.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "Debugging/QRV_Framework_Debugger.h"
#include "Devices/QRV_Framework_Thread_Device_Combined_AT.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Windows/QRV_Framework_PositionSavingWindow.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/SMS/QRV_Framework_Module_CPMS.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Parse.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Project/QRV_Framework_Project.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtWidgets/QWidget>

#include <mutex>

namespace {

const QString PopupModeKey = QStringLiteral("Popup Mode");
const QString PopupStorageKey = QStringLiteral("Storage");
const QString WindowName = QStringLiteral("Alert Window");
const QString OKName = QStringLiteral("OK Button");
const QString SwitchName = QStringLiteral("Switch Button");
const QString NoswitchName = QStringLiteral("Noswitch Button");

const char* modeName(int mode) {
    switch (mode) {
    case QRV_Framework_SMS_Popup_RequestSwitch:
        return "RequestSwitch";
    case QRV_Framework_SMS_Popup_DidSwitch:
        return "DidSwitch";
    case QRV_Framework_SMS_Popup_DidNotSwitch:
        return "DidNotSwitch";
    default:
        return "None";
    }
}

// The full stores are a set of bits: 1 for SM plus 2 for ME gives 3 when both are full.
const char* storageName(int storage) {
    switch (storage) {
    case 1:
        return "SM";
    case 2:
        return "ME";
    case 3:
        return "SM+ME";
    default:
        return "None";
    }
}

// The popup's owner on the main thread: it receives the buttons' actions.
class StoreMonitorOwner : public QRV_Framework_GUIOwner {
public:
    void GUIAction(QObject* sender) override { QRV_Framework_SMS_MessageStoreMonitor::GUIAction(sender); }
};

// The program-wide popup state. Mode and storage are read by the combined threads too (under the mutex);
// the rest belongs to the main thread.
struct PopupState {
    std::mutex mutex;
    int mode = 0;
    int storage = 0;
    // Tested and set under the mutex, because the monitors' constructors use it.
    bool installed = false;
    QRV_Framework_GUIObjectsRef windowSet;
    bool windowSetTried = false;
    StoreMonitorOwner* owner = nullptr;
    // Weak, so the popup does not keep a modem's node alive; popupModem() gives null once the node
    // is gone.
    std::weak_ptr<QRV_Framework_Storage> modem;
};
PopupState& popupState() {
    // Allocated once and not destroyed at program exit, so a thread or queued function that still
    // runs then finds the state intact.
    static PopupState* state = new PopupState;
    return *state;
}

void onMainThread(std::function<void()> function) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;
    // Queued even when the caller is already on the main thread: the function runs later from the
    // event loop, so the popup state may have changed by then. Without an application object the
    // function is dropped.
    QMetaObject::invokeMethod(application, std::move(function), Qt::QueuedConnection);
}

void assertMainThread() {
    QRV_Assert(QCoreApplication::instance() &&
               QThread::currentThread() == QCoreApplication::instance()->thread());
}

QRV_Framework_StorageRef popupModem() {
    std::lock_guard<std::mutex> guard(popupState().mutex);
    return popupState().modem.lock();
}

// Runs the function on the modem's combined thread, without waiting.
void onCombinedThread(const QRV_Framework_StorageRef& modem, std::function<void()> function) {
    const auto thread =
        modem
            ? QRV::objectAs<QRV_Framework_Thread>(modem->objectForKey(QRV_Framework_Modem_CombinedThread_Key))
            : nullptr;
    if (!thread) {
        QRV_Log(QRV_Log_Error, "No modem to switch the message store of");
        return;
    }
    thread->QRV_Framework_Thread_Invoke(std::move(function));
}

// On the modem's combined thread: the receiving store becomes the store, keeping the read and write stores
// the modem has now. Answers whether the modem took it.
bool switchReceivingStore(const QString& store) {
    QRV_Framework_Modem_ScopedLock lock;
    const auto line = QRV_Framework_Modem_Send("AT+CPMS?").singleLine();
    const QList<QRV_Framework_SMS_StoreCounts> counts =
        line ? QRV_Framework_SMS_ParseCPMSQuery(*line) : QList<QRV_Framework_SMS_StoreCounts>();
    // The command below must name the read and write stores in front of the receiving one, so both
    // have to be known from the modem's answer.
    if (counts.size() < 2) {
        QRV_Log(QRV_Log_Error, "The modem does not say which message stores it uses");
        return false;
    }
    // The three places are read, write and receive. With SM in the first two and ME as the new
    // store, this sends AT+CPMS="SM","SM","ME".
    const QRV_Framework_ATReply reply = QRV_Framework_Modem_Send(
        QRV_Format("AT+CPMS=\"%@\",\"%@\",\"%@\"", counts[0].store, counts[1].store, store).toLatin1());
    if (!reply.isOK()) {
        QRV_Log(QRV_Log_Error, "The modem refused to receive messages into %@: %@", store,
                QString::fromLatin1(reply.finalLine()));
        return false;
    }
    return true;
}

} // namespace

std::optional<QRV_Framework_SMS_StoreFullness> QRV_Framework_SMS_JudgeCPMS(const QVariantMap& cpms,
                                                                           bool twoSlots) {
    const QVariant current = cpms.value(QRV_Framework_CPMS_CurrentReceive_Key);
    // Without the name of the receiving store there is nothing to judge, and the empty result
    // makes ProcessCPMS leave the popup as it is.
    if (!QRV::isString(current)) return std::nullopt;
    QRV_Framework_SMS_StoreFullness result;
    const QString receiving = current.toString();
    if (receiving == QRV_Framework_SMS_Store_SM) result.receiving = QRV_Framework_SMS_Popup_SIMFull;
    if (receiving == QRV_Framework_SMS_Store_ME) result.receiving = QRV_Framework_SMS_Popup_DeviceFull;
    const auto isFull = [&](const QString& store) {
        const QVariant entry = cpms.value(store);
        if (!QRV::isDictionary(entry)) return false;
        // The defaults make an entry that lacks both numbers count as not full (-1 >= 0 is false),
        // while a reported 0 of 0 counts as full.
        const qint64 used = QRV::toInt64(entry.toMap().value(QRV_Framework_CPMS_Storage_Used_Key), -1);
        qint64 max = QRV::toInt64(entry.toMap().value(QRV_Framework_CPMS_Storage_Max_Key), 0);
        // The debugging limit fills a store early: with 2 of 20 places used, max becomes 2 and the
        // store is full. Sizes below 3 stay as they are.
        if (twoSlots && max >= 3) max = 2;
        // A store without locations (some modems report 0 for one they lack) takes no message either: it
        // counts as full, so the popup never offers it as the store to switch to.
        return used >= max;
    };
    if (isFull(QRV_Framework_SMS_Store_SM)) result.full |= QRV_Framework_SMS_Popup_SIMFull;
    if (isFull(QRV_Framework_SMS_Store_ME)) result.full |= QRV_Framework_SMS_Popup_DeviceFull;
    return result;
}

QRV_Framework_SMS_MessageStoreMonitor::QRV_Framework_SMS_MessageStoreMonitor() {
    if (ModemStorage())
        Subscriptions().push_back(ModemStorage()->Subscribe(QRV_Framework_ModemStorage_CPMS_Key));
    bool first = false;
    {
        std::lock_guard<std::mutex> guard(popupState().mutex);
        // exchange returns the old value, so of all monitors, whichever modem they serve, just the
        // first one queues the debugging checkbox.
        first = !std::exchange(popupState().installed, true);
    }
    if (first) onMainThread([] { InstallDebugging(); });
}

QRV_Framework_SMS_MessageStoreMonitor::~QRV_Framework_SMS_MessageStoreMonitor() {
    const QRV_Framework_StorageRef shownFor = popupModem();
    // Only the monitor of the modem the popup was last raised for takes it down. The queued
    // function captures nothing of this object, which is gone by the time it runs.
    if (shownFor && shownFor == ModemStorage()) onMainThread([] { UpdatePopup(std::nullopt, nullptr); });
}

void QRV_Framework_SMS_MessageStoreMonitor::RegisterModule() {
    static std::once_flag once;
    // Repeated calls, from whatever thread, register the module a single time.
    std::call_once(once, [] {
        QRV_Framework_Thread_Device_Combined_AT::RegisterModule<QRV_Framework_SMS_MessageStoreMonitor>(
            QStringLiteral("QRV_Framework_SMS_MessageStoreMonitor"));
    });
}

void QRV_Framework_SMS_MessageStoreMonitor::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant& value) {
    if (node == ModemStorage() && element == QRV_Framework_ModemStorage_CPMS_Key) ProcessCPMS(value);
}

void QRV_Framework_SMS_MessageStoreMonitor::ProcessCPMS(const QVariant& cpms) {
    QRV_Log(QRV_Log_Trace, "%@", cpms);
    const auto fullness = QRV_Framework_SMS_JudgeCPMS(
        cpms.toMap(), QRV_Framework_Debugger_GetBool(QRV_Framework_SMS_StoreMonitor_DebugKey));
    if (!fullness) return;
    std::optional<QVariantMap> request;
    {
        std::lock_guard<std::mutex> guard(popupState().mutex);
        const PopupState& state = popupState();
        // The same set of full stores is not acted on twice, so a user who closed the window or
        // declined is not asked again until the set changes. After a switch from a full SM to ME,
        // full is still 1 and equals the stored 1, so the popup stays in its state.
        if (fullness->full == state.storage) return;
        // The question is raised only when the store that receives is itself full. Otherwise an
        // open question, or the notice that both stores are full, is withdrawn: with ME receiving,
        // going from 3 to 1 frees ME and ends that notice. In other modes the request stays empty
        // and nothing changes.
        if (fullness->receiving & fullness->full)
            request = QVariantMap{{PopupModeKey, qint64(QRV_Framework_SMS_Popup_RequestSwitch)},
                                  {PopupStorageKey, qint64(fullness->full)}};
        else if (state.mode == QRV_Framework_SMS_Popup_RequestSwitch ||
                 (state.mode == QRV_Framework_SMS_Popup_DidNotSwitch && state.storage == 3))
            request = QVariantMap{{PopupModeKey, qint64(QRV_Framework_SMS_Popup_None)}};
    }
    if (!request) return;
    const QRV_Framework_StorageRef modem = ModemStorage();
    // The lambda holds its own copies of the request and the modem reference instead of this
    // object, since the monitor may be destroyed before the main thread gets to it.
    onMainThread([request, modem] { UpdatePopup(request, modem); });
}

// Brings state and window in line with a request; an empty request means mode None and no full
// stores. The state is stored first, then the window is loaded if needed, and the mode may still
// change on the way before the buttons are set.
void QRV_Framework_SMS_MessageStoreMonitor::UpdatePopup(const std::optional<QVariantMap>& request,
                                                        const QRV_Framework_StorageRef& modem) {
    assertMainThread();
    PopupState& state = popupState();
    int mode = 0;
    int storage = 0;
    if (request) {
        mode = int(QRV::toInt64(request->value(PopupModeKey)));
        storage = int(QRV::toInt64(request->value(PopupStorageKey)));
    }
    {
        std::lock_guard<std::mutex> guard(state.mutex);
        state.mode = mode;
        state.storage = storage;
        // The button actions and the failure report pass a null modem, which keeps the one the
        // popup was raised for.
        if (modem) state.modem = modem;
    }
    QRV_Log(QRV_Log_Calls, "Mode: %s Storage: %s", modeName(mode), storageName(storage));
    QWidget* window = state.windowSet ? state.windowSet->object<QWidget>(WindowName) : nullptr;
    if (mode == QRV_Framework_SMS_Popup_None) {
        if (window) window->hide();
        return;
    }
    // The window is loaded at the first request that needs it, and a failed load is not tried
    // again on later requests.
    if (!state.windowSet && !state.windowSetTried) {
        state.windowSetTried = true;
        state.windowSet = QRV_Framework_SkinnedGUI_Create(QStringLiteral("SMSStorageFull.plist"));
        if (state.windowSet) {
            state.owner = new StoreMonitorOwner;
            QRV_Framework_GrabGUIObjects(state.windowSet->toVariantMap(),
                                         {WindowName, OKName, SwitchName, NoswitchName}, state.owner);
        }
        window = state.windowSet ? state.windowSet->object<QWidget>(WindowName) : nullptr;
    }
    // Without a window nobody can answer, so the question counts as declined; a window without a
    // switch button means switching without asking. Both calls lock the mutex themselves and
    // change state.mode, which is why the mode is read again below.
    if (mode == QRV_Framework_SMS_Popup_RequestSwitch) {
        if (!state.windowSet)
            PerformNoswitch();
        else if (!state.windowSet->contains(SwitchName))
            PerformSwitch();
    }
    {
        std::lock_guard<std::mutex> guard(state.mutex);
        // With both stores full there is no store to switch to, so the question becomes a plain
        // notice and the two choice buttons are hidden.
        if (state.mode == QRV_Framework_SMS_Popup_RequestSwitch && state.storage == 3)
            state.mode = QRV_Framework_SMS_Popup_DidNotSwitch;
        mode = state.mode;
    }
    if (!window) return;
    // The choice is offered only while it is one.
    for (const QString& name : {SwitchName, NoswitchName})
        if (auto* button = state.windowSet->object<QWidget>(name))
            button->setVisible(mode == QRV_Framework_SMS_Popup_RequestSwitch);
    // The application words the window for the mode and the full stores.
    const QRV_Framework_ProjectRef project = QRV_Framework_Project::CurrentProject();
    // The hook is called before the window opens, so it appears already worded, and it gets the
    // mode as settled above, not the one requested.
    if (project &&
        project->RespondsTo(QRV_Framework_ProjectHook::SMS_MessageStoreMonitor_UpdateGUI_PopupMode_Storage))
        project->QRV_Framework_SMS_MessageStoreMonitor_UpdateGUI_PopupMode_Storage(state.windowSet, mode,
                                                                                   PopupStorage());
    if (auto* saving = qobject_cast<QRV_Framework_PositionSavingWindow*>(window))
        saving->Open();
    else
        window->show();
}

void QRV_Framework_SMS_MessageStoreMonitor::PerformSwitch() {
    assertMainThread();
    PopupState& state = popupState();
    int storage = 0;
    {
        std::lock_guard<std::mutex> guard(state.mutex);
        // Only an open question can be answered, so a second press does not send the command
        // again.
        if (state.mode != QRV_Framework_SMS_Popup_RequestSwitch) return;
        storage = state.storage;
        // Set before the modem has answered, so the window can show the outcome at once; a refusal
        // turns it into DidNotSwitch below.
        state.mode = QRV_Framework_SMS_Popup_DidSwitch;
    }
    QString target;
    // The target is the store that is not full: a full SM leads to ME and a full ME to SM.
    if (storage == QRV_Framework_SMS_Popup_SIMFull) target = QRV_Framework_SMS_Store_ME;
    if (storage == QRV_Framework_SMS_Popup_DeviceFull) target = QRV_Framework_SMS_Store_SM;
    if (target.isNull()) return;
    const QRV_Framework_StorageRef modem = popupModem();
    QRV_Log(QRV_Log_Milestone, "New messages go to %@", target);
    onCombinedThread(modem, [target, modem] {
        const bool switched = switchReceivingStore(target);
        // Called after a refusal as well as after a successful switch.
        QRV_Framework_Module_CPMS::UpdateCPMS(modem);
        if (switched) return;
        onMainThread([] {
            PopupState& state = popupState();
            {
                std::lock_guard<std::mutex> guard(state.mutex);
                // The switch ran on another thread, so the popup may have moved on meanwhile; a
                // late failure must not overwrite a newer question or a closed popup.
                if (state.mode != QRV_Framework_SMS_Popup_DidSwitch) return;
                state.mode = QRV_Framework_SMS_Popup_DidNotSwitch;
            }
            // The guard's block has ended by here because PopupStorage() and UpdatePopup() lock
            // the same mutex, and holding it would deadlock.
            UpdatePopup(QVariantMap{{PopupModeKey, qint64(QRV_Framework_SMS_Popup_DidNotSwitch)},
                                    {PopupStorageKey, qint64(PopupStorage())}},
                        nullptr);
        });
    });
}

// The stored set of full stores is kept, so ProcessCPMS ignores further reports of the same set
// and the user's refusal holds.
void QRV_Framework_SMS_MessageStoreMonitor::PerformNoswitch() {
    assertMainThread();
    std::lock_guard<std::mutex> guard(popupState().mutex);
    popupState().mode = QRV_Framework_SMS_Popup_DidNotSwitch;
}

void QRV_Framework_SMS_MessageStoreMonitor::GUIAction(QObject* control) {
    assertMainThread();
    PopupState& state = popupState();
    if (!state.windowSet || !control) return;
    if (control == state.windowSet->object(OKName)) {
        // OK only hides the window. Mode and storage stay, so the same full stores do not open it
        // again.
        if (QWidget* window = state.windowSet->object<QWidget>(WindowName)) window->hide();
        return;
    }
    if (control == state.windowSet->object(SwitchName))
        PerformSwitch();
    else if (control == state.windowSet->object(NoswitchName))
        PerformNoswitch();
    else
        return;
    // Feeds the mode just set and the unchanged storage back through UpdatePopup, so that the
    // buttons and the application's wording follow the answer.
    UpdatePopup(QVariantMap{{PopupModeKey, qint64(PopupMode())}, {PopupStorageKey, qint64(PopupStorage())}},
                nullptr);
}

void QRV_Framework_SMS_MessageStoreMonitor::InstallDebugging() {
    assertMainThread();
    if (const auto debugger = QRV_Framework_Debugger::Debugger())
        debugger->AddCheckbox(QStringLiteral("SMS Store Monitor: max is 2 slots"),
                              QRV_Framework_SMS_StoreMonitor_DebugKey, [](QObject*) { DebuggingChanged(); });
}

void QRV_Framework_SMS_MessageStoreMonitor::DebuggingChanged() {
    assertMainThread();
    // Clears the stored set of full stores, so the next CPMS value is judged afresh under the new
    // limit instead of being dropped as unchanged.
    UpdatePopup(std::nullopt, nullptr);
    const auto modems = QRV_Framework_Storage::Class_GetNode(QStringLiteral("/Modems"));
    if (!modems) return;
    for (const QString& name : modems->GetChildrenKeys())
        if (const auto modem = modems->GetNode(name)) QRV_Framework_Module_CPMS::UpdateCPMS(modem);
}

// Takes the mutex, so a caller must not hold it already; the same goes for PopupStorage().
int QRV_Framework_SMS_MessageStoreMonitor::PopupMode() {
    std::lock_guard<std::mutex> guard(popupState().mutex);
    return popupState().mode;
}

int QRV_Framework_SMS_MessageStoreMonitor::PopupStorage() {
    std::lock_guard<std::mutex> guard(popupState().mutex);
    return popupState().storage;
}

// Reads without the mutex, as the window set belongs to the main thread.
QRV_Framework_GUIObjectsRef QRV_Framework_SMS_MessageStoreMonitor::WindowSet() {
    return popupState().windowSet;
}

// Returns the popup to its state before the first request. Clearing windowSetTried lets the next
// request load the window again, while installed stays set, so the debugging checkbox is not added
// a second time.
void QRV_Framework_SMS_MessageStoreMonitor::_Reset() {
    PopupState& state = popupState();
    if (state.windowSet)
        if (QWidget* window = state.windowSet->object<QWidget>(WindowName)) window->hide();
    delete state.owner;
    state.owner = nullptr;
    state.windowSet.reset();
    state.windowSetTried = false;
    std::lock_guard<std::mutex> guard(state.mutex);
    state.mode = 0;
    state.storage = 0;
    state.modem.reset();
}
