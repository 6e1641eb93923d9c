// The Ethernet watcher: a network interface (platform entry of subsystem "net", its name in "INTERFACE")
// below a described USB device is entered in the record's "Ethernet Interfaces" and handed to the device's
// USB watcher, which starts a web-interface modem on it.
#pragma once

#include "AT/DeviceRecord.h"
#include "Platform/Devices/QRV_PlatformDevices.h"

class QRV_Framework_Device_Ethernet {
public:
    static void QRV_Framework_Device_Publish(const QRV_PlatformDeviceEntry& interface, const DeviceRecordRef& record);
    // Logged only: the record keeps its interfaces until the USB device leaves.
    static void QRV_Framework_Device_Terminate(const QRV_PlatformDeviceEntry& interface, const DeviceRecordRef& record);
};
