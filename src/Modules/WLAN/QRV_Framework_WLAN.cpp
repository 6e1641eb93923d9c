/*
 * Mirrors the platform's WLAN service into the storage tree and carries out disconnects, with one
 * thread object as the centre. Device information and disconnect requests arrive as commands for
 * that thread, while the service's own reports lead straight to a refresh. A refresh reads the
 * associated network and the state from the backend, writes what changed and tells an optional
 * application class through named hooks. Periodic scanning is switched by a storage key and keeps
 * one child node per reported network. The common class must be initialised before the thread,
 * because the thread's start relies on the WLAN node already existing.
 */
#include "Modules/WLAN/QRV_Framework_WLAN.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/WLAN/QRV_Framework_WLAN_Device.h"
#include "Modules/WLAN/QRV_Framework_WLAN_Keys.h"
#include "Modules/WLAN/QRV_Framework_WLAN_SSID.h"
#include "NDIS/QRV_Framework_Netstat.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_ClockTimer.h"

#include <QtCore/QHash>
#include <QtCore/QThread>

#include <mutex>

// CommonInit fills this reference and QRV_Framework_Init the two after it; _Reset empties all
// three. The thread's methods use them without a null check, so they must be set before the launch
// and stay set while the thread runs.
QRV_Framework_StorageRef QRV_Framework_WLAN_Storage;
QRV_Framework_StorageRef QRV_Framework_WLAN_ScannedNetworks_Storage;
QRV_Framework_StorageRef QRV_Framework_WLAN_Passwords_Storage;
// In seconds, counted from the end of one scan to the start of the next: at 30, a scan that takes
// 4 seconds puts the starts 34 seconds apart.
int QRV_Framework_WLAN_ScanInterval = 30;

namespace QRV_Framework_WLAN_Thread {
namespace {

// A function-local static is built on first use, so it does not depend on the order in which
// globals are initialised. Callers hold the global mutex while they touch the reference.
std::shared_ptr<QRV_Framework_WLAN>& singleton() {
    static std::shared_ptr<QRV_Framework_WLAN> thread;
    return thread;
}

constexpr qint64 kScanTimerPeriodMs = 86400 * 1000LL;

// Filtered out of scan reports: networks that need more than a password.
bool isReported(const QVariantMap& network) {
    const QVariant security = network.value(QRV_Framework_WLAN_Security_Key);
    // A record that says nothing about security is reported; only the four kinds named below are
    // dropped.
    if (!security.isValid()) return true;
    const qint64 s = QRV::toInt64(security);
    return s != QRV_PlatformWLAN::DynamicWEP && s != QRV_PlatformWLAN::WPAEnterprise &&
           s != QRV_PlatformWLAN::WPA2Enterprise && s != QRV_PlatformWLAN::WPS;
}

} // namespace
} // namespace QRV_Framework_WLAN_Thread

using namespace QRV_Framework_WLAN_Thread;

// The raw SSID bytes win over the text form when a record has both, since an SSID need not be
// valid text. An absent record gives no SSID, while a record that is present must be a dictionary.
std::optional<QByteArray> QRV_Framework_WLAN::SSIDOfRecord(const QVariant& record) {
    if (!record.isValid()) return std::nullopt;
    QRV_AssertObject(QRV::isDictionary(record), record);
    const QVariantMap map = record.toMap();
    const QVariant data = map.value(QRV_Framework_WLAN_SSIDData_Key);
    const QVariant ssid = map.value(QRV_Framework_WLAN_SSID_Key);
    // The text is checked only when the raw bytes are missing, because only then is it the value
    // used.
    QRV_AssertObject(data.isValid() || !ssid.isValid() || QRV::isString(ssid), ssid);
    return QRV_Framework_WLAN_SSIDOfValue(data.isValid() ? data : ssid);
}

std::optional<QByteArray> QRV_Framework_WLAN::CurrentSSID() {
    return SSIDOfRecord(QRV_Framework_WLAN_Storage->objectForKey(QRV_Framework_WLAN_CurrentNetwork_Key));
}

// --- Class operations ---------------------------------------------------------------------------------

void QRV_Framework_WLAN::RegisterClasses() {
    // This class's init creates the WLAN node that the thread's init, registered last, asserts to
    // exist.
    QRV_Framework_Class common;
    common.name = QStringLiteral("_QRV_Framework_WLAN_Common");
    common.init = [](const QRV_Framework_Class&) { return QRV_Framework_WLAN::CommonInit(); };
    QRV_Framework_ClassRegistry::Register(std::move(common));

    QRV_Framework_Class device;
    device.name = QStringLiteral("QRV_Framework_WLAN_Device");
    device.init = [](const QRV_Framework_Class&) { return QRV_Framework_WLAN_Device::QRV_Framework_Init(); };
    QRV_Framework_ClassRegistry::Register(std::move(device));

    QRV_Framework_Class thread;
    thread.name = QStringLiteral("QRV_Framework_WLAN");
    thread.init = [](const QRV_Framework_Class&) { return QRV_Framework_WLAN::QRV_Framework_Init(); };
    QRV_Framework_ClassRegistry::Register(std::move(thread));
}

bool QRV_Framework_WLAN::CommonInit() {
    QRV_Log(QRV_Log_Calls, "");
    // The node must not exist yet, so a second initialisation needs a _Reset in between.
    QRV_Assert(!QRV_Framework_Storage::Class_GetNode(QRV_Framework_WLAN_Node));
    QRV_Framework_WLAN_Storage = QRV_Framework_Storage::Class_CreateNode(QRV_Framework_WLAN_Node);
    return QRV_Framework_WLAN_Storage != nullptr;
}

bool QRV_Framework_WLAN::QRV_Framework_Init() {
    QRV_Assert(!Instance());
    QRV_Assert(QRV_Framework_WLAN_Storage && QRV_Framework_Storage::Class_GetNode(QRV_Framework_WLAN_Node));
    QRV_Framework_WLAN_ScannedNetworks_Storage =
        QRV_Framework_Storage::Class_CreateNode(QRV_Framework_WLAN_ScannedNetworks_Node);
    QRV_Framework_WLAN_Passwords_Storage =
        QRV_Framework_Storage::Class_CreateNode(QRV_Framework_WLAN_Passwords_Node);
    auto thread = std::make_shared<QRV_Framework_WLAN>();
    {
        // The instance is published before the launch, so the starting thread can already be found
        // through Instance(). The mutex is released again first, because code on the new thread
        // takes it too, for example when it looks up the application class.
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        singleton() = thread;
    }
    if (thread->QRV_Framework_Thread_Launch()) return true;
    // A computer without a usable WLAN service runs on without one.
    QRV_Log(QRV_Log_Milestone, "No WLAN");
    // A failed launch withdraws the instance, so Instance() answers null and
    // QRV_Framework_WLAN_Disconnect does nothing. The answer is still true, so the missing WLAN
    // does not count as a failed initialisation.
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    singleton().reset();
    return true;
}

// The caller gets its own shared reference, so the object outlives a _Reset that runs while it is
// in use.
std::shared_ptr<QRV_Framework_WLAN> QRV_Framework_WLAN::Instance() {
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    return singleton();
}

void QRV_Framework_WLAN::_Reset() {
    std::shared_ptr<QRV_Framework_WLAN> thread;
    {
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        // The move leaves the singleton empty, so new callers of Instance() get null while the old
        // thread is still ending. Quitting and waiting happen outside the mutex, because the
        // thread may need it to finish.
        thread = std::move(singleton());
    }
    if (thread) {
        thread->QRV_Framework_Thread_Quit();
        // A thread cannot wait for its own end, so the wait is left out when the WLAN thread
        // itself calls this. Otherwise the storage references below are dropped only after the
        // thread has ended.
        if (QThread* system = thread->GetSystemThread(); system && system != QThread::currentThread())
            system->wait();
    }
    if (QRV_Framework_WLAN_Storage) QRV_Framework_Storage::Class_RemoveNode(QRV_Framework_WLAN_Node);
    QRV_Framework_WLAN_Storage.reset();
    QRV_Framework_WLAN_ScannedNetworks_Storage.reset();
    QRV_Framework_WLAN_Passwords_Storage.reset();
}

// --- Functions -----------------------------------------------------------------------------------------

void QRV_Framework_WLAN_Disconnect(int reason) {
    const auto thread = QRV_Framework_WLAN::Instance();
    if (!thread) return;
    // Only posts the command and returns, so the association may still exist afterwards.
    // DisconnectCommand unpacks the reason and does the work.
    thread->QRV_Framework_Thread_RunCommandWithoutReply(
        QVariantMap{{QStringLiteral("Command"), QRV_Framework_WLAN_Command_Disconnect},
                    {QRV_Framework_WLAN_Argument_DisconnectReason, QRV::number(reason)}});
}

const char* QRV_Framework_WLAN_AppState_String(int state) {
    static const char* const names[] = {"Unknown", "NotConnected", "Failed", "LogonFailed",
                                        "Logon",   "Connected",    "Logoff"};
    return state >= 0 && state < int(std::size(names)) ? names[state] : "???";
}

QRV_Framework_ClassRef QRV_Framework_WLAN_GetAppClass() {
    // The lookup is done once and a miss is remembered too, so an application class registered
    // after the first call is not found. The mutex below guards both statics.
    static bool looked = false;
    static QRV_Framework_ClassRef cls;
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    if (!looked) {
        cls = QRV_Framework_ClassRegistry::Find(QStringLiteral("QRV_Framework_Project_WLAN"));
        looked = true;
    }
    return cls;
}

// --- Thread ----------------------------------------------------------------------------------------------

bool QRV_Framework_WLAN::QRV_Framework_Thread_Setup() {
    if (!QRV_Framework_Thread::QRV_Framework_Thread_Setup()) return false;
    QRV_Framework_Thread_SetName(QStringLiteral("WLAN"));
    QRV_Framework_SetThreadName(QStringLiteral("WLAN"));
    // The second factory is tried only when the first gives no backend. Without either, setup
    // fails and no command is registered.
    m_interface = QRV_Framework_WLAN_Interface_Create_10_5();
    if (!m_interface) m_interface = QRV_Framework_WLAN_Interface_Create_10_6();
    if (!m_interface) {
        QRV_Log(QRV_Log_Error, "No WLAN interface backend");
        return false;
    }
    registerCommand(QRV_Framework_WLAN_Command_DevicePublish, &QRV_Framework_WLAN::DevicePublishCommand);
    registerCommand(QRV_Framework_WLAN_Command_Disconnect, &QRV_Framework_WLAN::DisconnectCommand);
    registerCommand(QRV_Framework_WLAN_Command_KnownNetworks, &QRV_Framework_WLAN::KnownNetworksCommand);
    // Done after the commands are registered, so device information published from here on finds
    // its handler. shared_from_this() needs the object to be owned by a shared_ptr, as
    // QRV_Framework_Init makes it.
    QRV_Framework_WLAN_Device::RegisterWLAN(std::static_pointer_cast<QRV_Framework_WLAN>(shared_from_this()));
    return true;
}

void QRV_Framework_WLAN::QRV_Framework_Thread_PrepareRun() {
    QRV_Framework_Thread::QRV_Framework_Thread_PrepareRun();
    // The scan switch drives ChangeScanningMode; changes of the other keys matter to the connect
    // and netstat handlers, which are passed every notification.
    for (const QString& key : {QRV_Framework_WLAN_EnableScan_Key, QRV_Framework_WLAN_State_Key,
                               QRV_Framework_WLAN_AppState_Key, QRV_Framework_WLAN_CurrentNetwork_Key})
        Subscriptions.push_back(QRV_Framework_WLAN_Storage->Subscribe(key));
    WLAN_Connect_Init();
    const QRV_Framework_ClassRef threshold =
        QRV_Framework_ClassRegistry::Find(QRV_Framework_Threshold_ClassName);
    // The class is kept only if it answers the check operation, so a set m_thresholdClass means
    // the check can be called.
    if (threshold && threshold->answers(QRV_Framework_Threshold_CheckOperation)) m_thresholdClass = threshold;
    // The service's own reports keep the state and the associated network current between scans.
    std::weak_ptr<QRV_Framework_WLAN> weak = std::static_pointer_cast<QRV_Framework_WLAN>(shared_from_this());
    // The callback holds a weak reference: a strong one would keep the thread object alive through
    // its own watch. A report that comes after the object is gone does nothing.
    m_serviceWatch = m_interface->Service()->watch([weak] {
        if (const auto self = weak.lock()) self->Refresh();
    });
    // Fills in the device information and the first state without waiting for a report. It follows
    // the watch, so a change between the two steps is not missed.
    SetInfo(QRV_Framework_WLAN_Device::GetInfo());
}

void QRV_Framework_WLAN::QRV_Framework_Thread_Cleanup() {
    // The sources of new work, the device and the service watch, are cut off first; then the
    // subscriptions and the timer go, and the base class cleans up last.
    QRV_Framework_WLAN_Device::UnregisterWLAN(
        std::static_pointer_cast<QRV_Framework_WLAN>(shared_from_this()));
    m_serviceWatch.reset();
    if (Netstat.Handle) Netstat.Handle->invalidate();
    Netstat.Handle.reset();
    Netstat.Subscription.reset();
    Subscriptions.clear();
    delete ScanTimer;
    ScanTimer = nullptr;
    QRV_Framework_Thread::QRV_Framework_Thread_Cleanup();
}

void QRV_Framework_WLAN::QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                                     const QString& element,
                                                                     const QVariant& value) {
    WLAN_Connect_Storage_NotificationFor_Value(node, element, value);
    WLAN_Netstat_Storage_NotificationFor_Value(node, element, value);
    // The value passed in is not used: ChangeScanningMode reads the switch again, so a late
    // notification acts on the current setting.
    if (node == QRV_Framework_WLAN_Storage && element == QRV_Framework_WLAN_EnableScan_Key)
        ChangeScanningMode();
}

void QRV_Framework_WLAN::DevicePublish(const QVariantMap& info) {
    // Hands the information over as a command, so SetInfo runs when the WLAN thread handles it and
    // not in the caller.
    QRV_Framework_Thread_RunCommandWithoutReply(
        QVariantMap{{QStringLiteral("Command"), QRV_Framework_WLAN_Command_DevicePublish},
                    {QRV_Framework_WLAN_Argument_Info, info}});
}

QVariant QRV_Framework_WLAN::DevicePublishCommand(const QVariantMap& command) {
    const QVariant info = command.value(QRV_Framework_WLAN_Argument_Info);
    // Anything but a dictionary is taken as no device information.
    SetInfo(QRV::isDictionary(info) ? std::optional<QVariantMap>(info.toMap()) : std::nullopt);
    return QVariant();
}

QVariant QRV_Framework_WLAN::DisconnectCommand(const QVariantMap& command) {
    PerformDisconnect(int(QRV::toInt64(command.value(QRV_Framework_WLAN_Argument_DisconnectReason))));
    return QVariant();
}

void QRV_Framework_WLAN::SetInfo(const std::optional<QVariantMap>& info) {
    QRV_Log(QRV_Log_Calls, "%@", info ? QVariant(*info) : QVariant());
    DeviceInfo = info;
    Refresh();
}

void QRV_Framework_WLAN::Refresh() {
    // The service is asked before the lock is taken: it may take seconds to answer, and every reader of
    // "/WLAN" (the GUI thread among them) waits for this lock.
    const std::optional<QVariantMap> current = m_interface->GetCurrentNetwork();
    const int state = m_interface->GetState();
    bool scanNow = false;
    {
        // One lock spans both updates, so a reader that holds it sees network and state from the
        // same refresh. The network comes first, so the connect hook already finds the new one.
        // The hooks run with this lock held.
        std::lock_guard<std::recursive_mutex> lock(QRV_Framework_WLAN_Storage->ElementLock());
        UpdateCurrentNetwork(current);
        scanNow = UpdateState(state);
    }
    // Scanning asks the service again, so it too waits until the lock is released.
    if (scanNow) ScanTimerFire();
}

void QRV_Framework_WLAN::CallAppHook(const QString& name) {
    if (const QRV_Framework_ClassRef app = QRV_Framework_WLAN_GetAppClass(); app && app->answers(name))
        app->perform(name);
}

void QRV_Framework_WLAN::UpdateCurrentNetwork(const std::optional<QVariantMap>& current) {
    const QVariant stored = QRV_Framework_WLAN_Storage->objectForKey(QRV_Framework_WLAN_CurrentNetwork_Key);
    // Taken before the record is replaced, since the comparison at the end needs the old SSID.
    const std::optional<QByteArray> oldSSID = SSIDOfRecord(stored);
    std::optional<QByteArray> newSSID;
    if (current) {
        QVariantMap record;
        // Only these four entries are copied; whatever else the backend reports stays out of the
        // stored record and so cannot cause a write.
        for (const QString& key : {QRV_Framework_WLAN_SSID_Key, QRV_Framework_WLAN_SSIDData_Key,
                                   QRV_Framework_WLAN_BSSID_Key, QRV_Framework_WLAN_RSSI_Key})
            if (current->contains(key)) record.insert(key, current->value(key));
        // An unchanged network is not written again: every write notifies the readers.
        if (!stored.isValid() || !QRV::equal(stored, record))
            QRV_Framework_WLAN_Storage->setObject(record, QRV_Framework_WLAN_CurrentNetwork_Key);
        newSSID = SSIDOfRecord(record);
    } else if (stored.isValid()) {
        QRV_Framework_WLAN_Storage->removeObjectForKey(QRV_Framework_WLAN_CurrentNetwork_Key);
    }
    // Joining and leaving count as changes, because an absent SSID differs from a present one. A
    // new signal strength or access point under the same SSID rewrites the record but does not
    // call the hook.
    if (oldSSID != newSSID) CallAppHook(QStringLiteral("WLAN_HasChangedNetwork"));
}

// Answers whether a scan should follow, which Refresh starts after it has released the lock.
bool QRV_Framework_WLAN::UpdateState(int state) {
    const QVariant stored = QRV_Framework_WLAN_Storage->objectForKey(QRV_Framework_WLAN_State_Key);
    const int old = stored.isValid() ? int(QRV::toInt64(stored)) : 0;
    // With nothing stored yet the old state counts as 0 but not as unchanged, so even a first
    // state of 0 is written.
    if (stored.isValid() && old == state) return false;
    QRV_Log(QRV_Log_Trace, "State %d -> %d", old, state);
    // The disconnect hook runs before the new state is written and before the application state is
    // removed, so it can still read both old values.
    if (old == QRV_PlatformWLAN::Connected) {
        CallAppHook(QStringLiteral("WLAN_HasDisconnected"));
        QRV_Framework_WLAN_Storage->removeObjectForKey(QRV_Framework_WLAN_AppState_Key);
    }
    QRV_Framework_WLAN_Storage->setInteger(state, QRV_Framework_WLAN_State_Key);
    if (state == QRV_PlatformWLAN::Connected) {
        // A class that answers the connect hook is left to set the application state itself; only
        // without one is it set to connected here.
        const QRV_Framework_ClassRef app = QRV_Framework_WLAN_GetAppClass();
        if (app && app->answers(QStringLiteral("WLAN_HasConnected")))
            app->perform(QStringLiteral("WLAN_HasConnected"));
        else
            QRV_Framework_WLAN_Storage->setInteger(QRV_Framework_WLAN_AppState_Connected,
                                                   QRV_Framework_WLAN_AppState_Key);
    }
    const auto offOrUnknown = [](int s) {
        return s == QRV_PlatformWLAN::Unknown || s == QRV_PlatformWLAN::Off;
    };
    // True only when the state crosses between off or unknown and the rest, in either direction,
    // and periodic scanning is on. Going from one usable state to another, such as to connected,
    // asks for no extra scan.
    return offOrUnknown(old) != offOrUnknown(state) && ScanTimer != nullptr;
}

// --- Scanning ----------------------------------------------------------------------------------------------

void QRV_Framework_WLAN::ChangeScanningMode() {
    const bool on = QRV_Framework_WLAN_Storage->boolForKey(QRV_Framework_WLAN_EnableScan_Key);
    if (!on) {
        delete ScanTimer;
        ScanTimer = nullptr;
        return;
    }
    // Switching on again while scanning leaves the running interval alone.
    if (ScanTimer) return;
    // The callback holds a bare pointer to this object, so the timer must not outlive it;
    // QRV_Framework_Thread_Cleanup deletes it.
    ScanTimer = new QRV_ClockTimer([this] { ScanTimerFire(); });
    // Due at once, so the first scan comes from the timer and not from inside the storage
    // notification.
    ScanTimer->startAt(QRV_Clock::current().monotonicMs());
}

void QRV_Framework_WLAN::ScanTimerFire() {
    const std::optional<QVariantList> networks = m_interface->PerformNetworkScan();
    ReportScannedNetworks(networks);
    // The next scan comes an interval after the end of this one; without periodic scanning (a scan for a
    // connect request) the timer does not exist.
    if (ScanTimer)
        ScanTimer->startAt(QRV_Clock::current().monotonicMs() + QRV_Framework_WLAN_ScanInterval * 1000LL);
    (void)kScanTimerPeriodMs;
}

void QRV_Framework_WLAN::ReportScannedNetworks(const std::optional<QVariantList>& networks) {
    // Taken when reporting begins, after the scan has returned its result.
    const QDateTime started = QRV_Clock::current().now();
    const QRV_Framework_StorageRef& scanned = QRV_Framework_WLAN_ScannedNetworks_Storage;
    {
        // Held over both the merge and the removals, so a reader that takes the same lock does not
        // meet a half-updated list.
        std::lock_guard<std::recursive_mutex> nodeLock(scanned->NodeLock());
        // One record per SSID, the last one reported winning; several access points of one network would
        // otherwise overwrite each other at every scan.
        QStringList order;
        QHash<QString, QVariantMap> byName;
        // An absent result is handled like an empty one, and then the loop at the end removes all
        // children.
        for (const QVariant& entry : networks.value_or(QVariantList())) {
            const QVariantMap network = entry.toMap();
            if (!isReported(network)) continue;
            const auto ssid = SSIDOfRecord(network);
            if (!ssid) continue;
            const QString name = QRV_Framework_WLAN_SSIDName(*ssid);
            // Order follows the first sighting, content the last: reports A, B, A give the
            // children A and B, with A holding the values of the third report.
            if (!byName.contains(name)) order.append(name);
            byName.insert(name, network);
        }
        for (const QString& name : order) {
            const QVariantMap& network = byName[name];
            const QRV_Framework_StorageRef child = scanned->GetNode(name, true, std::nullopt, false, nullptr);
            // Keeps one network's values together for readers that lock the child, so they do not
            // see a new access point beside an old signal strength.
            std::lock_guard<std::recursive_mutex> elementLock(child->ElementLock());
            // A key found on only one side counts as changed, so a value missing from the new
            // report does not linger in the child.
            for (const QString& key : {QRV_Framework_WLAN_SSID_Key, QRV_Framework_WLAN_SSIDData_Key,
                                       QRV_Framework_WLAN_BSSID_Key, QRV_Framework_WLAN_RSSI_Key,
                                       QRV_Framework_WLAN_Handle_Key, QRV_Framework_WLAN_Security_Key}) {
                const QVariant value = network.value(key);
                const QVariant old = child->objectForKey(key);
                // Only what changed is written, so that an identical scan tells the readers nothing.
                if (value.isValid() != old.isValid() || (value.isValid() && !QRV::equal(value, old)))
                    child->setObject(value, key);
            }
        }
        // Networks that this scan did not report lose their node.
        for (const QString& name : scanned->GetChildrenKeys())
            if (!byName.contains(name)) scanned->RemoveChild(name);
    }
    // Written last, so a reader notified of the new scan time finds the list complete. It is also
    // written when no network changed.
    scanned->setObject(started, QRV_Framework_WLAN_LastScan_Key);
}

// --- Disconnect
// ------------------------------------------------------------------------------------------------

void QRV_Framework_WLAN::PerformDisconnect(int reason) {
    QRV_Log(QRV_Log_Calls, "%d", reason);
    // The connect request is withdrawn before the association ends, so it does not stay behind as
    // a standing wish to connect.
    QRV_Framework_WLAN_Storage->removeObjectForKey(QRV_Framework_WLAN_ConnectToSSID_Key);
    {
        // The map of reasons is read, extended and written back as one step; without the lock an
        // entry added in between would be lost.
        std::lock_guard<std::recursive_mutex> lock(QRV_Framework_WLAN_Storage->ElementLock());
        const QString id = QRV_Framework_WLAN_Storage->stringForKey(QRV_Framework_WLAN_ConnectionID_Key);
        if (!id.isNull()) {
            QVariantMap reasons =
                QRV_Framework_WLAN_Storage->objectForKey(QRV_Framework_WLAN_DisconnectReason_Key).toMap();
            // The first reason for a connection stays: if 2 is recorded and a second disconnect of
            // the same connection gives 5, the entry remains 2. Without a connection ID nothing is
            // recorded.
            if (!reasons.contains(id)) {
                reasons.insert(id, QRV::number(reason));
                QRV_Framework_WLAN_Storage->setObject(reasons, QRV_Framework_WLAN_DisconnectReason_Key);
            }
        }
    }
    const QRV_Framework_ClassRef app = QRV_Framework_WLAN_GetAppClass();
    if (app && app->answers(QStringLiteral("WLAN_PerformDisconnect:"))) {
        // The application class receives the disconnect as an invocation to run itself. It
        // captures a bare pointer to the backend, so it must run while this object still holds
        // that backend.
        QRV_Framework_WLAN_Interface* backend = m_interface.get();
        app->perform(QStringLiteral("WLAN_PerformDisconnect:"),
                     {QRV::wrap(QRV_Framework_MakeInvocation([backend] { backend->Disconnect(); }))});
    } else {
        m_interface->Disconnect();
    }
    // The end of the association is read now, not only when the service reports it.
    Refresh();
}
