// The ways a modem that arrives as a storage device (a virtual CD with the vendor's software, sometimes
// with a memory card beside it) is made to become a modem. The storage-media watcher chooses one by the
// "Method" of the model's "Storage" element and calls its QRV_Framework_Switching_Do with the medium and
// the device record, on the devices thread; each blocks that thread while it works.
//
// The medium is the platform entry of the whole medium (subsystem "block", device type "disk"); its
// device node is the "DEVNAME" property. The record's "IOObject" is the platform path of the USB device.
#pragma once

#include "AT/DeviceRecord.h"
#include "Platform/Devices/QRV_PlatformDevices.h"

// "Eject": ejects the medium (waiting for its device node up to 20 times, 100 ms apart).
struct QRV_Framework_Switching_EjectCD {
    static void QRV_Framework_Switching_Do(const QRV_PlatformDeviceEntry& medium, const DeviceRecordRef& record);
};

// "Load Drivers": starts the device's driver timer again; the device switches once its drivers are loaded.
struct QRV_Framework_Switching_LoadDrivers {
    static void QRV_Framework_Switching_Do(const QRV_PlatformDeviceEntry& medium, const DeviceRecordRef& record);
};

// "Run Program": runs the "Program" of the "Storage" element from the model's driver folder and waits
// until it has ended.
struct QRV_Framework_Switching_RunProgram {
    static void QRV_Framework_Switching_Do(const QRV_PlatformDeviceEntry& medium, const DeviceRecordRef& record);
};

// "Longcheer": sets "USBModemMode" 1 on the vendor CD driver's entry between the medium and the USB device.
struct QRV_Framework_Switching_Longcheer {
    static void QRV_Framework_Switching_Do(const QRV_PlatformDeviceEntry& medium, const DeviceRecordRef& record);
};

// "Huawei HTTP": has the privileged service start the vendor's switch program ("Switch HuaweiHTTP").
struct QRV_Framework_Switching_HuaweiHTTP {
    static void QRV_Framework_Switching_Do(const QRV_PlatformDeviceEntry& medium, const DeviceRecordRef& record);
};
