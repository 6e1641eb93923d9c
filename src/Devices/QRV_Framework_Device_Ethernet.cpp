/*
 * Notes a network interface that appeared on a plugged device in that device's record and then
 * tells the device's USB watcher about it. The record is updated first, so the watcher already
 * finds the interface there. The loss of an interface is only logged.
 */
#include "Devices/QRV_Framework_Device_Ethernet.h"

#include "Core/QRV_Framework_Log.h"
#include "Devices/QRV_Framework_Device_USB.h"

#include <QtCore/QFileInfo>

namespace {

const QString kEthernetDeviceKey = QStringLiteral("Key");

// The interface's name: udev's "INTERFACE", else the last component of its path.
QString interfaceName(const QRV_PlatformDeviceEntry& interface) {
    const QString name = interface.property(QStringLiteral("INTERFACE"));
    return name.isEmpty() ? QFileInfo(interface.path).fileName() : name;
}

} // namespace

void QRV_Framework_Device_Ethernet::QRV_Framework_Device_Publish(const QRV_PlatformDeviceEntry& interface,
                                                                 const DeviceRecordRef& record) {
    const QString name = interfaceName(interface);
    QRV_Log(QRV_Log_Milestone, "Found Ethernet \"%@\" on device: \"%@\"", name,
            record->value(kEthernetDeviceKey));
    // An interface without a name cannot serve as a key, so it is logged and then ignored.
    if (name.isEmpty()) return;
    {
        // The map is a copy that is changed and written back; the lock spans all three steps so
        // that two interfaces arriving together do not overwrite each other. A known name gets the
        // new path.
        std::lock_guard lock(record->Mutex());
        QVariantMap interfaces = record->value(QStringLiteral("Ethernet Interfaces")).toMap();
        interfaces.insert(name, interface.path);
        record->setValue(QStringLiteral("Ethernet Interfaces"), interfaces);
    }
    // Runs after the lock is released, and only when the record's watcher is a USB one.
    if (const auto watcher =
            QRV::objectAs<QRV_Framework_Device_USB>(record->value(QStringLiteral("Instance"))))
        watcher->QRV_Framework_Device_AddEthernet(name, record);
}

void QRV_Framework_Device_Ethernet::QRV_Framework_Device_Terminate(const QRV_PlatformDeviceEntry&,
                                                                   const DeviceRecordRef& record) {
    QRV_Log(QRV_Log_Milestone, "Lost Ethernet on device: \"%@\"", record->value(kEthernetDeviceKey));
}
