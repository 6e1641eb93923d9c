/*
 * Turns a plugged device's record into a running modem thread and asks that thread to quit when
 * the device goes away. Class set-up makes the shared "/Modems" node, and factories are registered
 * by class name. A start then finds its factory, makes a fresh child node, ties node and record
 * together and launches the thread last. The factory map has its own mutex, while the "/Modems"
 * reference is set under the framework's global mutex. A start that fails after making its node
 * removes that node again.
 */
#include "Devices/QRV_Framework_ModemStart.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "Devices/QRV_Framework_Device_Base.h"
#include "Devices/QRV_Framework_PerDeviceClasses.h"
#include "NDIS/QRV_Framework_NDIS.h"
#include "Platform/Foundation/QRV_Format.h"

#include <atomic>
#include <map>
#include <mutex>

namespace {

// "/Modems" lives until the process ends: module threads may still reach it while it does.
union NodeHolder {
    // A union does not destroy its members by itself, and the empty destructor leaves the
    // reference alone too. The constexpr constructor gives a null reference before any dynamic
    // initialisation runs.
    QRV_Framework_StorageRef ref;
    constexpr NodeHolder() : ref() {}
    ~NodeHolder() {}
};
NodeHolder g_modems;

const QString kModemStartModems = QStringLiteral("/Modems");

// The number of the next modem node. Values are never reused, so a node name always means one modem.
std::atomic<unsigned> ModemID{0};

// A function-local static is built on the first call, so registering works however early in
// start-up it happens.
std::mutex& factoriesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<QString, QRV_Framework_DeviceThreadFactory>& factories() {
    static std::map<QString, QRV_Framework_DeviceThreadFactory> map;
    return map;
}

// Copies the factory out under the lock, so the caller can run it unlocked and a later
// registration does not change it in mid-use. An unknown name gives an empty function, which tests
// false.
QRV_Framework_DeviceThreadFactory factoryOf(const QString& className) {
    std::lock_guard lock(factoriesMutex());
    const auto it = factories().find(className);
    return it == factories().end() ? QRV_Framework_DeviceThreadFactory() : it->second;
}

// Check and assignment share one lock, so the set-ups of several modem classes end up with one
// node. Without a root storage nothing is made, the answer is false, and a later call tries again.
bool ensureModemsNode() {
    std::lock_guard lock(QRV_Framework_GlobalMutex());
    if (!QRV_Framework_Modem_Storage && QRV_Framework_Root_Storage) {
        QRV_Framework_Modem_Storage = QRV_Framework_Storage::Class_CreateNode(kModemStartModems);
    }
    return QRV_Framework_Modem_Storage != nullptr;
}

// The web-interface table for a record with a "HuaweiHTTP Thread", else the AT table.
bool launchModuleThreads(const DeviceRecordRef& record) {
    const bool web = record->value(QStringLiteral("HuaweiHTTP Thread")).isValid();
    return QRV_Framework_LaunchPerDeviceThreads(record, web ? PerDeviceClasses_HuaweiHTTP()
                                                            : _QRV_Framework_PerDeviceClasses_AT());
}

} // namespace

// The public name refers into the holder, so it stays usable during static destruction.
QRV_Framework_StorageRef& QRV_Framework_Modem_Storage = g_modems.ref;

void QRV_Framework_ModemStart::QRV_Framework_Modem_RegisterPerDeviceModule_AT(
    const QRV_Framework_ClassRef& cls) {
    QRV_Framework_RegisterPerDeviceModule(cls, _QRV_Framework_PerDeviceClasses_AT());
}

const QRV_Framework_PerDeviceClasses& QRV_Framework_ModemStart::PerDeviceClasses_AT() {
    return _QRV_Framework_PerDeviceClasses_AT();
}

// --- Modem start and unplug
// ----------------------------------------------------------------------------------

bool QRV_Framework_ModemStart::QRV_Framework_Init(const QRV_Framework_Class& cls) {
    QRV_Log(QRV_Log_Calls, "Set-up of %@", cls.name);
    return ensureModemsNode();
}

void QRV_Framework_ModemStart::RegisterModemThreadClass(const QString& className,
                                                        QRV_Framework_DeviceThreadFactory make) {
    // An empty factory is refused because factoryOf uses one to say that a name is unknown.
    QRV_Assert(!className.isEmpty() && make);
    std::lock_guard lock(factoriesMutex());
    factories()[className] = std::move(make);
}

bool QRV_Framework_ModemStart::QRV_Framework_Thread_Modem_Start(const QString& threadClass,
                                                                const DeviceRecordRef& record) {
    QRV_Assert(record);
    // Looked up before anything is made, so an unknown class leaves both the record and the
    // storage tree untouched.
    const QRV_Framework_DeviceThreadFactory make = factoryOf(threadClass);
    if (!make) {
        QRV_Log(QRV_Log_Error, "No modem thread class \"%@\" for device \"%@\"", threadClass,
                record->value(QStringLiteral("Key")));
        return false;
    }
    if (QRV_Framework_Thread::IsShuttingDown()) {
        QRV_Log(QRV_Log_Milestone, "Not launching a modem on device \"%@\": the application is quitting",
                record->value(QStringLiteral("Key")));
        return false;
    }
    // The storage tree comes before the modem classes in start-up.
    QRV_Assert(ensureModemsNode());

    QString path;
    QRV_Framework_StorageRef node;
    // A path that already exists is skipped and the next number tried, so two modems do not share
    // a node. The counter starts at 0: the first try is "/Modems/00000000", and if that node was
    // there already, the next is "/Modems/00000001".
    for (;;) {
        path = QRV_Format("%@/%08x", kModemStartModems, ModemID.fetch_add(1));
        bool created = false;
        node = QRV_Framework_Storage::Class_GetNode(path, true, std::nullopt, false, &created);
        QRV_AssertObject(node, path);
        if (created) break;
    }
    QRV_Log(QRV_Log_Milestone, "Launching modem \"%@\" on device \"%@\"", path,
            record->value(QStringLiteral("Key")));
    // Set before the factory and the launch: module threads read "Modem Storage" in their
    // constructor, and the unplug takes its presence as the sign of a started modem.
    record->setValue(QStringLiteral("Modem ID"), path);
    record->setValue(QStringLiteral("Modem Storage"), QRV::wrap(node));
    if (const QVariant instance =
            record->value(QStringLiteral("NDIS")).toMap().value(QStringLiteral("Instance"));
        instance.isValid()) {
        const auto driver = QRV::objectAs<QRV_Framework_NDIS>(instance);
        QRV_AssertObject(driver != nullptr, instance);
        driver->SetStorage(node);
    }
    QRV_Log(QRV_Log_Trace, "%@", record);

    bool started = false;
    // A factory may answer nullptr; started then stays false and the clean-up below handles it
    // like a failed launch.
    if (const std::shared_ptr<QRV_Framework_DeviceThread_Base> thread = make(record)) {
        QVariantMap quirks;
        if (const auto watcher =
                QRV::objectAs<QRV_Framework_Device_Base>(record->value(QStringLiteral("Instance")))) {
            quirks = watcher->QRV_Framework_Device_GetQuirks();
        }
        // Everything the new thread may look for is in place before the launch, since it can run
        // at once. Without a watcher object the quirks are an empty map, but the key is still set.
        thread->SetModuleThreads({launchModuleThreads, QRV_Framework_KillPerDeviceThreads});
        node->setObject(QRV::wrap(record), QStringLiteral("Modem Device"));
        node->setObject(quirks, QStringLiteral("Modem Quirks"));
        QRV_Log(QRV_Log_Trace, "Quirks: %@", quirks);
        started = thread->QRV_Framework_Thread_Launch();
    }
    if (!started) {
        if (QRV_Framework_Thread::IsShuttingDown())
            QRV_Log(QRV_Log_Milestone, "Modem \"%@\" not started: the application is quitting", path);
        else
            QRV_Log(QRV_Log_Error, "Modem \"%@\" did not start", path);
        // The node and the record would otherwise keep each other alive.
        node->removeObjectForKey(QStringLiteral("Modem Device"));
        QRV_Framework_Storage::Class_RemoveNode(path);
    }
    return started;
}

void QRV_Framework_ModemStart::QRV_Framework_Thread_Modem_Unplugged(const DeviceRecordRef& record) {
    QRV_Assert(record);
    QRV_Log(QRV_Log_Calls, "Unplugged: %@", record->value(QStringLiteral("Key")));
    if (!record->value(QStringLiteral("Modem Storage")).isValid()) return;
    // The web-interface thread has precedence: when a record has both, only that one is told to
    // quit here.
    auto thread = QRV::objectAs<QRV_Framework_Thread>(record->value(QStringLiteral("HuaweiHTTP Thread")));
    if (!thread) thread = QRV::objectAs<QRV_Framework_Thread>(record->value(QStringLiteral("Modem Thread")));
    if (thread) thread->QRV_Framework_Thread_Quit();
}
