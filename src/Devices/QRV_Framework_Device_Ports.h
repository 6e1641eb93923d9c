// The serial-port watcher: a serial port (platform entry of subsystem "tty" with a "DEVNAME" device node)
// below a described USB device is matched against the model's "Port" elements and handed to the device's
// USB watcher with its role. Before the first port of a device is matched, the driver set's "WaitPorts"
// pause is made once (bounded, and given up when the device leaves meanwhile).
#pragma once

#include "AT/DeviceRecord.h"
#include "Platform/Devices/QRV_PlatformDevices.h"
#include "TinyXML/QRV_Framework_XML_Element.h"

#include <QtCore/QString>

class QRV_Framework_Device_Ports {
public:
    // The longest "WaitPorts" pause made, in seconds: the devices thread serves every device, so one
    // description cannot hold it for long.
    static constexpr double kMaxWaitPortsSeconds = 30.0;

    // 1 for a "Port" of "Type" "Application", 2 for "Modem" (case ignored), 0 otherwise.
    static int QRV_Framework_Device_Port_Type(const QRV_Framework_XML_ElementRef& port);
    // "Application Port" for 1, "Modem Port" for 2, null otherwise.
    static QString QRV_Framework_Device_Port_Key(int type);

    // A serial port of the device of the record arrived / went away.
    static void QRV_Framework_Device_Publish(const QRV_PlatformDeviceEntry& port, const DeviceRecordRef& record);
    static void QRV_Framework_Device_Terminate(const QRV_PlatformDeviceEntry& port, const DeviceRecordRef& record);
};
