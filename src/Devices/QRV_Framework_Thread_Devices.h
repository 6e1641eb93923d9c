// The devices thread "Devices": the framework thread that stands in for the main thread of the device
// layer. It carries the platform device watch, every device watcher, the driver timers, the port waits and
// the start rule, so that their blocking waits (port waits, driver requests to the privileged service,
// modem starts, storage switches) never hold the GUI. Everything of the device layer happens on it, one
// event at a time, in the order the platform reports them.
//
// Arming (after set-up, on the thread): the registry's USB watchers first (USB devices present now get
// their records at once), then the serial-port watcher, the Ethernet watcher and the storage-media
// watcher, each publishing the entries present now; later arrivals and removals come through the watch.
#pragma once

#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Thread.h"
#include "Platform/Devices/QRV_PlatformDevices.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <memory>

class QRV_Framework_Devices;

class QRV_Framework_Thread_Devices : public QRV_Framework_Thread {
public:
    QRV_Framework_Thread_Devices(std::shared_ptr<QRV_Framework_Devices> registry);
    ~QRV_Framework_Thread_Devices() override;

    // Makes and launches the one devices thread over the registry (once; a later call answers whether it
    // runs). It quits when the application is about to quit.
    static bool Start(const std::shared_ptr<QRV_Framework_Devices>& registry);
    // The running devices thread, or nullptr.
    static std::shared_ptr<QRV_Framework_Thread_Devices> Instance();
    // Whether the calling thread is the devices thread.
    static bool IsCurrent();
    // Quits the devices thread, waits for its end and forgets the device records (application exit, tests).
    static void _Shutdown();

    bool QRV_Framework_Thread_Setup() override;
    void QRV_Framework_Thread_PrepareRun() override;
    void QRV_Framework_Thread_Cleanup() override;

    // One arrival or removal of the platform's device tree (on this thread).
    void DeviceEvent(QRV_PlatformDevices::Action action, const QRV_PlatformDeviceEntry& entry);

private:
    void publishUSB(const QRV_PlatformDeviceEntry& entry);
    void terminateUSB(const QRV_PlatformDeviceEntry& entry);
    void publishChild(const QRV_PlatformDeviceEntry& entry);
    void terminateChild(const QRV_PlatformDeviceEntry& entry);

    std::shared_ptr<QRV_Framework_Devices> m_registry;
    std::unique_ptr<QRV_PlatformDevices::Watch> m_watch;
    // Entries published and not yet removed: an entry both enumerated at arming and reported by the watch
    // is published once. Ports, interfaces and media map to their record's instance key, because their
    // USB device may be gone from the tree by the time their removal arrives.
    QSet<QString> m_published;
    QHash<QString, QString> m_childRecords;
    // USB devices with a record: path to the instance key and its information, for their removal.
    QHash<QString, std::pair<QString, QVariantMap>> m_usbRecords;
};
