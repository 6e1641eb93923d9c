/*
 * Turns arrivals and removals in the platform's device tree into calls on the device watchers.
 * Arming opens the watch, then feeds the entries already present through the same DeviceEvent that
 * the watch calls, which drops repeats by path. USB devices go to the matching watchers of the
 * registry; ports, network interfaces and block devices go to their own class together with the
 * record of their USB device. Two maps remember, by path, which record an entry belonged to, so
 * that a removal can be handled when the tree no longer tells.
 */
#include "Devices/QRV_Framework_Thread_Devices.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Devices/QRV_Framework_Device_Ethernet.h"
#include "Devices/QRV_Framework_Device_Ports.h"
#include "Devices/QRV_Framework_Device_Storage.h"
#include "Devices/QRV_Framework_Device_USB.h"
#include "Devices/QRV_Framework_Devices.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <mutex>

namespace {

const QString kDevicesKey = QStringLiteral("Key");
const QString kUSB = QStringLiteral("usb");
const QString kTTY = QStringLiteral("tty");
const QString kNet = QStringLiteral("net");
const QString kBlock = QStringLiteral("block");

// Guards the g_instance pointer only, not the state of the thread behind it.
std::mutex g_instanceMutex;
std::shared_ptr<QRV_Framework_Thread_Devices> g_instance;

// The usb subsystem also lists the interfaces of a device; only the entry of the whole device
// counts here.
bool isUSBDevice(const QRV_PlatformDeviceEntry& entry) {
    return entry.subsystem == kUSB && entry.devType == QLatin1String("usb_device");
}

} // namespace

QRV_Framework_Thread_Devices::QRV_Framework_Thread_Devices(std::shared_ptr<QRV_Framework_Devices> registry)
    : m_registry(std::move(registry)) {}

QRV_Framework_Thread_Devices::~QRV_Framework_Thread_Devices() = default;

bool QRV_Framework_Thread_Devices::Start(const std::shared_ptr<QRV_Framework_Devices>& registry) {
    QRV_Assert(registry);
    std::lock_guard lock(g_instanceMutex);
    // An instance that has stopped still occupies the slot, so this answers false until _Shutdown
    // empties it.
    if (g_instance) return g_instance->QRV_Framework_Thread_IsRunning();
    auto thread = std::make_shared<QRV_Framework_Thread_Devices>(registry);
    if (!thread->QRV_Framework_Thread_Launch()) {
        QRV_Log(QRV_Log_Error, "Unable to start the devices thread");
        return false;
    }
    // Stored only after a successful launch: a failed start leaves the slot empty and a later call
    // can try again.
    g_instance = thread;
    // The thread holds the watch and the timers of its own event loop: it ends before the application.
    if (QCoreApplication* application = QCoreApplication::instance())
        QObject::connect(application, &QCoreApplication::aboutToQuit, application, [] { _Shutdown(); });
    return true;
}

std::shared_ptr<QRV_Framework_Thread_Devices> QRV_Framework_Thread_Devices::Instance() {
    std::lock_guard lock(g_instanceMutex);
    return g_instance;
}

bool QRV_Framework_Thread_Devices::IsCurrent() {
    const auto thread = Instance();
    // False on every thread before Start and after _Shutdown, since there is no instance to
    // compare with.
    return thread && thread->GetSystemThread() == QThread::currentThread();
}

void QRV_Framework_Thread_Devices::_Shutdown() {
    std::shared_ptr<QRV_Framework_Thread_Devices> thread;
    {
        std::lock_guard lock(g_instanceMutex);
        // Taken out under the lock but waited for outside it. The ending thread may still call
        // Instance or IsCurrent, which need this mutex, and waiting with it held would block both
        // threads for good. A second call finds nullptr and has no thread to end.
        thread.swap(g_instance);
    }
    if (thread) {
        thread->QRV_Framework_Thread_Quit();
        // A thread cannot wait for its own end, so a call from the devices thread only asks it to
        // quit.
        if (QThread* system = thread->GetSystemThread(); system && system != QThread::currentThread())
            system->wait();
    }
    // Also reached when no thread was ever started, so records made without one are forgotten too.
    QRV_Framework_Device_USB::_ForgetRecords();
}

bool QRV_Framework_Thread_Devices::QRV_Framework_Thread_Setup() {
    if (!QRV_Framework_Thread::QRV_Framework_Thread_Setup()) return false;
    QRV_Framework_Thread_SetName(QStringLiteral("Devices"));
    QRV_Framework_SetThreadName(QStringLiteral("Devices"));
    return true;
}

void QRV_Framework_Thread_Devices::QRV_Framework_Thread_PrepareRun() {
    QRV_Framework_Thread::QRV_Framework_Thread_PrepareRun();
    QRV_PlatformDevices& devices = QRV_PlatformDevices::instance();
    // The watch first, so nothing that arrives while the present entries are published is missed; an
    // entry both present and reported is published once.
    std::weak_ptr<QRV_Framework_Thread_Devices> weak =
        std::static_pointer_cast<QRV_Framework_Thread_Devices>(shared_from_this());
    // The callback holds a weak pointer because the thread owns the watch: a shared one would form
    // a cycle and keep the thread object alive. An event that comes after the object is gone is
    // dropped.
    m_watch = devices.watch({kUSB, kTTY, kNet, kBlock},
                            [weak](QRV_PlatformDevices::Action action, const QRV_PlatformDeviceEntry& entry) {
                                if (const auto self = weak.lock()) self->DeviceEvent(action, entry);
                            });

    // USB watchers, each publishing the devices of its identity present now.
    QRV_Log(QRV_Log_Milestone, "Arming %d USB watchers", int(m_registry->Instances().size()));
    // USB devices come before their ports, interfaces and media, so that the records are normally
    // there when the children look for them.
    for (const QRV_PlatformDeviceEntry& entry : devices.enumerate({kUSB}))
        DeviceEvent(QRV_PlatformDevices::Added, entry);
    // Every USB watcher registers its model's "Storage" element with the storage-media watcher.
    for (const auto& [key, watcher] : m_registry->Instances()) {
        // A watcher without a device or common part still makes the call, with nullptr as its
        // storage element.
        const auto common = watcher.device ? watcher.device->QRV_Framework_Device_GetCommon() : nullptr;
        QRV_Framework_Device_Storage::QRV_Framework_Device_Storage_Init(common ? common->Storage() : nullptr);
    }

    QRV_Log(QRV_Log_Milestone, "Adding BSD serial port notification");
    for (const QRV_PlatformDeviceEntry& entry : devices.enumerate({kTTY}))
        DeviceEvent(QRV_PlatformDevices::Added, entry);
    QRV_Log(QRV_Log_Milestone, "Adding Ethernet notification");
    for (const QRV_PlatformDeviceEntry& entry : devices.enumerate({kNet}))
        DeviceEvent(QRV_PlatformDevices::Added, entry);
    // Started after every watcher has registered its storage element and before the first block
    // device is published.
    QRV_Framework_Device_Storage::QRV_Framework_Device_Storage_Start();
    for (const QRV_PlatformDeviceEntry& entry : devices.enumerate({kBlock}))
        DeviceEvent(QRV_PlatformDevices::Added, entry);
}

void QRV_Framework_Thread_Devices::QRV_Framework_Thread_Cleanup() {
    // The watch goes first, so that no new event fills the maps while they are being emptied.
    m_watch.reset();
    m_published.clear();
    m_childRecords.clear();
    m_usbRecords.clear();
    QRV_Framework_Device_USB::_ForgetRecords();
    QRV_Framework_Thread::QRV_Framework_Thread_Cleanup();
}

void QRV_Framework_Thread_Devices::DeviceEvent(QRV_PlatformDevices::Action action,
                                               const QRV_PlatformDeviceEntry& entry) {
    // Once the thread is told to quit (the application ends) nothing more is found, switched or started;
    // the arming loops below pass their remaining entries here too.
    if (QRV_Framework_Thread_IsQuitting()) {
        QRV_Log(QRV_Log_Trace, "Quitting: device event of %@ not handled", entry.path);
        return;
    }
    if (action == QRV_PlatformDevices::Added) {
        // A port plugged in after the watch opens but before the tty entries are listed arrives
        // twice: the first call inserts its path, the second ends here.
        if (m_published.contains(entry.path)) return;
        m_published.insert(entry.path);
        if (isUSBDevice(entry))
            publishUSB(entry);
        else if (entry.subsystem == kTTY || entry.subsystem == kNet || entry.subsystem == kBlock)
            publishChild(entry);
    } else {
        // Removing the path lets the same path be published again when the device is plugged back
        // in.
        const bool published = m_published.remove(entry.path);
        // Tested before the published flag on purpose: publishChild can note a USB device that was
        // never published itself, and its record must still end with it.
        if (isUSBDevice(entry))
            terminateUSB(entry);
        else if (!published)
            return;
        else
            terminateChild(entry);
    }
}

void QRV_Framework_Thread_Devices::publishUSB(const QRV_PlatformDeviceEntry& entry) {
    // The loop does not stop at the first match; each watcher that matches the entry publishes it.
    for (const auto& [key, watcher] : m_registry->Instances()) {
        const auto usb = std::dynamic_pointer_cast<QRV_Framework_Device_USB>(watcher.device);
        if (usb && usb->Matches(entry)) usb->QRV_Framework_Device_Publish(entry);
    }
    QVariantMap info;
    // Remembered only if a watcher left a record under this key. For a device that none of them
    // took, the later removal finds nothing to end.
    const QString key = QRV_Framework_Device_USB::MakeInstanceKey(entry, &info);
    if (!key.isNull() && QRV_Framework_Device_USB::FindRecord(key))
        m_usbRecords.insert(entry.path, {key, info});
}

void QRV_Framework_Thread_Devices::terminateUSB(const QRV_PlatformDeviceEntry& entry) {
    // The device's numbers as they were when it arrived: a removal event may not carry them.
    const auto known = m_usbRecords.take(entry.path);
    const DeviceRecordRef record =
        known.first.isEmpty() ? nullptr : QRV_Framework_Device_USB::FindRecord(known.first);
    // The record carries the watcher that serves the device, so the removal goes straight to it
    // without matching again.
    const auto watcher =
        record ? QRV::objectAs<QRV_Framework_Device_USB>(record->value(QStringLiteral("Instance"))) : nullptr;
    if (watcher) watcher->UnregisterDevice(known.first, known.second);
}

void QRV_Framework_Thread_Devices::publishChild(const QRV_PlatformDeviceEntry& entry) {
    // Entries without a record, such as ports that belong to no known device, stop here. Their
    // path stays in m_published, and their removal later finds no key.
    const DeviceRecordRef record = QRV_Framework_Devices::QRV_Framework_Devices_FindMain(entry, true);
    if (!record) return;
    // The key is kept instead of the record, so this map does not prolong the record's life.
    m_childRecords.insert(entry.path, record->value(kDevicesKey).toString());
    // A record made for a child before its USB device was published still goes with that device.
    const QString device = record->value(QStringLiteral("IOObject")).toString();
    // "IOObject" is used as the path of the USB device. If a tty arrives before its device, that
    // path is not in the map yet, so the key and numbers are read from the tree now, while the
    // device is still there. When publishUSB runs later, its insert replaces this entry under the
    // same path.
    if (!m_usbRecords.contains(device)) {
        if (const auto usb = QRV_PlatformDevices::instance().entry(device)) {
            QVariantMap info;
            const QString key = QRV_Framework_Device_USB::MakeInstanceKey(*usb, &info);
            if (!key.isNull()) m_usbRecords.insert(device, {key, info});
        }
    }
    if (entry.subsystem == kTTY)
        QRV_Framework_Device_Ports::QRV_Framework_Device_Publish(entry, record);
    else if (entry.subsystem == kNet)
        QRV_Framework_Device_Ethernet::QRV_Framework_Device_Publish(entry, record);
    else if (entry.subsystem == kBlock)
        QRV_Framework_Device_Storage::QRV_Framework_Device_Publish(entry, record);
}

void QRV_Framework_Thread_Devices::terminateChild(const QRV_PlatformDeviceEntry& entry) {
    // An entry that never got a record gives an empty key here.
    const QString key = m_childRecords.take(entry.path);
    const DeviceRecordRef record = key.isEmpty() ? nullptr : QRV_Framework_Device_USB::FindRecord(key);
    // If the USB device was removed first and its record is already gone, the child has nothing
    // left to end.
    if (!record) return;
    if (entry.subsystem == kTTY)
        QRV_Framework_Device_Ports::QRV_Framework_Device_Terminate(entry, record);
    else if (entry.subsystem == kNet)
        QRV_Framework_Device_Ethernet::QRV_Framework_Device_Terminate(entry, record);
    else if (entry.subsystem == kBlock)
        QRV_Framework_Device_Storage::QRV_Framework_Device_Terminate(entry, record);
}
