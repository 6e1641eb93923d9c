// The shared description data of one modem model (one "Device" element of a "Devices.xml"): the element,
// its first "Storage" child, the "Drivers" set chosen for the running system version and the NDIS binding
// table of its file. Every USB watcher of the model holds the same object; nothing in it changes after
// start-up, so module threads may read it without a lock.
#pragma once

#include <functional>

#include "AT/DeviceRecord.h"
#include "Platform/Foundation/QRV_Value.h"
#include "TinyXML/QRV_Framework_XML_Element.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <memory>

class QRV_Framework_Device_Common;
using QRV_Framework_Device_CommonRef = std::shared_ptr<QRV_Framework_Device_Common>;

class QRV_Framework_Device_Common : public QRV_Object {
public:
    // Keeps the element and the binding table (type name to {"Type", "Class"}), takes the first "Storage"
    // child and chooses the "Drivers" set for the system version given.
    QRV_Framework_Device_Common(QRV_Framework_XML_ElementRef device, QVariantMap ndis, quint32 major,
                                quint32 minor);

    // The "Drivers" child for a system major.minor: the first exact match; else the last child without
    // "SystemVersion"; else the newest older minor of the same major (the first of equals); else none.
    // A "SystemVersion" that is not two numbers with a point between them is ignored.
    static QRV_Framework_XML_ElementRef ChooseDrivers(const QRV_Framework_XML_ElementRef& device,
                                                      quint32 major, quint32 minor);

    // The driver folder name: the chosen set's "Directory", else the device's "Directory", else its
    // "Name", else ".".
    QString QRV_Framework_Device_Common_DriverDir() const;

    // --- Kernel drivers (kernel modules on Linux; see QRV_Framework_KernelModules) ------------------
    //
    // The driver timer of a plugged device: started when its record is made, it loads the drivers its
    // model needs once it fires, unless a serial port of the device arrived first (or the device left).
    // It runs on the devices thread (a call from another thread is passed there).

    // 5 seconds when every needed driver is installed (LoadDrivers with the check flag), else 1 second.
    static void QRV_Framework_Device_Common_StartDriverTimer(const DeviceRecordRef& record);
    // Replaces a running timer of the record by one of that many seconds ("Load Driver Timer").
    static void QRV_Framework_Device_Common_StartDriverTimer(const DeviceRecordRef& record, double seconds);
    static void QRV_Framework_Device_Common_StopDriverTimer(const DeviceRecordRef& record);

    // A one-shot timer the record holds under the key, on the calling thread's event loop (the devices
    // thread's), replacing the one it held there. It fires only while the record still holds that very
    // timer, removes itself first and then calls fire; removing the key stops it.
    static void StartRecordTimer(const DeviceRecordRef& record, const QString& key, qint64 ms,
                                 std::function<void(const DeviceRecordRef&)> fire);

    // The chosen driver set of the record's model. With the check flag: YES when every eligible
    // "Driver" is installed in the system (and none is "When" "Load"). Without it: offers every "Unload"
    // for unloading and every eligible "Driver" that is loaded at run time for loading, re-enumerates the
    // device after a request when the set allows it, and answers YES. YES at once without a driver set.
    static bool LoadDrivers(const DeviceRecordRef& record, bool checkInstallOnly);
    // Sends "Load Driver" (or "Unload Driver") for the element's module when its "Bits" fit the kernel
    // and the module's state asks for it; YES when a request was sent.
    static bool LoadDriver(const QRV_Framework_XML_ElementRef& element, const DeviceRecordRef& record,
                           const QString& driverDir, bool unload);
    // The state of the module named by the last component of the driver path: 1 loaded, 2 not loaded,
    // 0 unknown (a name that is not a module name).
    static int GetKextStatus(const QString& driverPath);
    // YES when the running kernel's module index lists the module.
    static bool CheckKextInstalled(const QString& kext);
    // YES when the element's "Bits" (absent, "32" or "64") fit the running kernel; any other value is
    // logged and never fits.
    static bool CheckDriverBits(const QRV_Framework_XML_ElementRef& element);

    const QRV_Framework_XML_ElementRef& Device() const { return m_device; }
    const QRV_Framework_XML_ElementRef& Storage() const { return m_storage; }
    const QRV_Framework_XML_ElementRef& Drivers() const { return m_drivers; }
    const QVariantMap& NDIS() const { return m_ndis; }

    QString description() const override;

private:
    QRV_Framework_XML_ElementRef m_device;
    QRV_Framework_XML_ElementRef m_storage;
    QRV_Framework_XML_ElementRef m_drivers;
    QVariantMap m_ndis;
};
