// The USB device watcher: one per described USB identity ("USB" element of a device description). It
// makes the device record of a plugged device of its identity, keeps the records of all plugged devices
// under their instance keys (process-wide), and removes a record when its device leaves, after telling the
// modem side. It also receives the serial ports and Ethernet interfaces the port and Ethernet watchers
// find on its devices, and decides when the modem can start.
//
// A plugged device is a platform entry of subsystem "usb", device type "usb_device", with the attributes
// "idVendor", "idProduct" (hexadecimal), "bcdDevice" (hexadecimal), "busnum" and "devnum" (decimal),
// "manufacturer" and "product". The record's "IOObject" is that entry's path.
//
// Everything here runs on the devices thread (QRV_Framework_Thread_Devices), as the tables and timers
// expect; the tables are locked anyway, so that a look-up from another thread is harmless.
#pragma once

#include "AT/DeviceRecord.h"
#include "Devices/QRV_Framework_Device_Base.h"
#include "Platform/Devices/QRV_PlatformDevices.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>
#include <vector>

class QRV_Framework_Device_USB;
using QRV_Framework_Device_USBRef = std::shared_ptr<QRV_Framework_Device_USB>;

class QRV_Framework_Device_USB : public QRV_Framework_Device_Base {
public:
    QRV_Framework_Device_USB(QString watcherKey, quint32 vendor, quint32 product, std::optional<quint32> release);

    const QString& WatcherKey() const { return m_key; }
    // Whether a plugged device is one of this identity: vendor and product, and the release number when
    // the description gives one.
    bool Matches(const QRV_PlatformDeviceEntry& usbDevice) const;

    // Arrival and removal of a device of this identity.
    void QRV_Framework_Device_Publish(const QRV_PlatformDeviceEntry& usbDevice) { RegisterDevice(usbDevice); }
    void QRV_Framework_Device_Terminate(const QRV_PlatformDeviceEntry& usbDevice) { UnregisterDevice(usbDevice); }

    // The device's record: the existing one under its instance key, or a new one (progress 0 and 1, NDIS
    // binding, driver timer). nullptr for a device without vendor, product, bus or address.
    DeviceRecordRef RegisterDevice(const QRV_PlatformDeviceEntry& usbDevice);
    // Stops the driver timer, tells the modem side, drops the record (progress 2). Nothing without one.
    void UnregisterDevice(const QRV_PlatformDeviceEntry& usbDevice);
    // The same by the instance key and the information MakeInstanceKey gave when the device arrived: a
    // device that has left may no longer show its numbers (udev's removal events carry no attributes).
    void UnregisterDevice(const QString& instanceKey, QVariantMap info);

    // A serial port of a record of this watcher matched a role (1 application, 2 modem): stores its path
    // under the role's key, stops the driver timer and applies the start rule.
    void QRV_Framework_Device_AddSerialPort(const QString& calloutPath, int portType, const DeviceRecordRef& record);
    // An Ethernet interface of a record of this watcher: a web-interface modem starts its modem thread.
    void QRV_Framework_Device_AddEthernet(const QString& bsdName, const DeviceRecordRef& record);
    // The start rule: the modem starts once the application port and the modem port are there.
    void LaunchModem(const DeviceRecordRef& record);

    // --- Class side ---------------------------------------------------------------------------------

    // "USB %04x:%04x" of the entry's vendor and product, stored as "Vendor" and "Product" in info; null
    // when either is missing or unreadable.
    static QString MakeDeviceKey(const QRV_PlatformDeviceEntry& usbDevice, QVariantMap* info);
    // The device key with the bus and address ("USB 12d1:1001 (3:5)"); also "Bus" and "Address" in info.
    static QString MakeInstanceKey(const QRV_PlatformDeviceEntry& usbDevice, QVariantMap* info);
    // The record of a plugged device; when it has none and creation is allowed, the watcher of its vendor
    // and product (a watcher whose key carries a release number is found only by its own arrival) makes it.
    static DeviceRecordRef QRV_Framework_Devices_FindDevice(const QRV_PlatformDeviceEntry& usbDevice, bool create);
    // The record under an instance key, or nullptr.
    static DeviceRecordRef FindRecord(const QString& instanceKey);
    // Every record of a plugged device.
    static std::vector<DeviceRecordRef> Records();

    // Has the USB device at the platform path leave the bus and come back; a device that is still there
    // but refuses is asked again, at most 10 times, 100 ms apart. YES on success.
    static bool QRV_Framework_Device_Reenumerate(const QString& path);
    // The same for the record's "IOObject".
    static bool QRV_Framework_Device_Reenumerate(const DeviceRecordRef& record);

    // Forgets every record, stopping their timers (the devices thread's end, and tests).
    static void _ForgetRecords();

    QString description() const override;

private:
    QString m_key;
    quint32 m_vendor;
    quint32 m_product;
    std::optional<quint32> m_release;
};
