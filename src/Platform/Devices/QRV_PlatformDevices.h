// The host's device tree as the device layer needs it: USB devices and their interfaces, serial ports,
// network interfaces and storage media, each an entry with its properties and its parent, plus arrival
// and removal events. Two backends, chosen by QRV_PLATFORM: "linux" enumerates and monitors udev; "sim"
// holds the entries a test or the scenario announces (its serial ports are the modem simulator's ptys).
//
// Entry properties are texts as the system writes them: udev properties ("DEVNAME", "ID_VENDOR_ID",
// "ID_USB_INTERFACE_NUM", "INTERFACE", ...) and the USB attributes "idVendor", "idProduct", "bcdDevice"
// (hexadecimal digits), "busnum", "devnum" (decimal), "manufacturer", "product", "serial",
// "bInterfaceNumber" when the entry has them.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>
#include <optional>

struct QRV_PlatformDeviceEntry {
    QString path;       // unique in the tree (the sysfs path on Linux)
    QString subsystem;  // "usb", "tty", "net", "block", ...
    QString devType;    // "usb_device", "usb_interface", "disk", "partition", ... or empty
    QString parentPath; // empty at the top
    QVariantMap properties;

    QString property(const QString& name) const { return properties.value(name).toString(); }
};

class QRV_PlatformDevices {
public:
    enum Action { Added, Removed };
    using Callback = std::function<void(Action action, const QRV_PlatformDeviceEntry& entry)>;

    // Events flow while it lives; destroy it on the thread that made it.
    class Watch {
    public:
        virtual ~Watch();
    };

    virtual ~QRV_PlatformDevices();

    // The entries of those subsystems that exist now (all of them for an empty list), parents first.
    virtual QList<QRV_PlatformDeviceEntry> enumerate(const QStringList& subsystems) = 0;
    virtual std::optional<QRV_PlatformDeviceEntry> entry(const QString& path) = 0;
    // Arrivals and removals of entries of those subsystems, delivered through the calling thread's Qt
    // event loop (which must run). Entries present before the call are not reported: enumerate them.
    virtual std::unique_ptr<Watch> watch(const QStringList& subsystems, Callback callback) = 0;
    // Has the USB device at the path leave and come back. NO when the host refused. On Linux only root
    // may: the application asks its privileged service, which calls this.
    virtual bool reenumerate(const QString& path) = 0;
    // The privileged service re-enumerated the USB device at the path. The host reports the device's
    // leaving and coming back by itself; the simulated tree plays it out.
    virtual void reenumeratedByService(const QString& usbDevice);
    // Ejects a storage medium (an entry with a "DEVNAME" device node). NO when the host refused.
    virtual bool eject(const QRV_PlatformDeviceEntry& medium) = 0;
    // Sets a registry-like property on an entry (a vendor driver that switches its device when told so).
    // NO when the entry has no such driver or the host refused.
    virtual bool setProperty(const QString& path, const QString& name, const QVariant& value) = 0;
    // The privileged service started the vendor's switch program for the USB device at the path. The host
    // learns of the switch only when the device leaves; the simulated tree plays it out.
    virtual void vendorSwitchProgramStarted(const QString& usbDevice);

    // The entry that many levels above the given one (0: the entry itself); none past the top.
    std::optional<QRV_PlatformDeviceEntry> ancestor(const QRV_PlatformDeviceEntry& from, int levels);
    // The nearest entry at or above the given one of that subsystem and device type.
    std::optional<QRV_PlatformDeviceEntry> findAncestor(const QRV_PlatformDeviceEntry& from, const QString& subsystem,
                                                        const QString& devType);

    // The process-wide backend, chosen on first use from QRV_PLATFORM unless one was installed.
    static QRV_PlatformDevices& instance();
    // Tests: install a backend (nullptr returns to the choice by QRV_PLATFORM).
    static void install(std::shared_ptr<QRV_PlatformDevices> backend);
};
