// Entries of the simulated device tree as udev would show them, for tests and tools/modemsim: a USB
// device with its attributes, its interfaces, serial ports whose device node is a modem simulator's pty,
// and storage media (a CD and a memory card); plus the JSON form that the sim backend loads
// (QRV_PlatformDevicesSim::loadJson, docs/modemsim.md).
#pragma once

#include "Platform/Devices/QRV_PlatformDevices.h"
#include "Platform/Devices/QRV_PlatformDevicesSim.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

class SimDeviceTree {
public:
    using Entries = QList<QRV_PlatformDeviceEntry>;

    // "usb"/"usb_device" with idVendor, idProduct, bcdDevice (hexadecimal digits), busnum, devnum.
    static QRV_PlatformDeviceEntry usbDevice(const QString& path, quint16 vendor, quint16 product, int bus, int devnum,
                                             quint16 bcdDevice = 0x0100);
    // "usb"/"usb_interface" below a device: path "<device>/if<NN>", ID_USB_INTERFACE_NUM "NN" (hex, two digits).
    static QRV_PlatformDeviceEntry usbInterface(const QString& device, int number);
    // "tty" below an interface with its device node.
    static QRV_PlatformDeviceEntry tty(const QString& parent, const QString& name, const QString& devName);
    // "net" below a parent (at the top, for the machine's own interfaces, with an empty parent) with its
    // INTERFACE name and, for a WLAN interface, DEVTYPE "wlan".
    static QRV_PlatformDeviceEntry netInterface(const QString& parent, const QString& name,
                                                const QString& devType = QString());
    // "block"/"disk" (a CD when cd, ID_CDROM "1") and "block"/"partition".
    static QRV_PlatformDeviceEntry disk(const QString& parent, const QString& name, const QString& devName, bool cd);
    static QRV_PlatformDeviceEntry partition(const QString& disk, const QString& name, const QString& devName);

    // A modem-mode device: the USB device, and for each (interface number, pty path) an interface with a
    // tty whose DEVNAME is the path and which carries the interface's ID_USB_INTERFACE_NUM, as udev gives
    // it to ttys. Parents first.
    static Entries modem(const QString& path, quint16 vendor, quint16 product, int bus, int devnum,
                         const QList<QPair<int, QString>>& ports);
    // A storage-mode device: the USB device, interface 0 and its CD medium "sr<devnum>" (the last entry).
    static Entries storageStick(const QString& path, quint16 vendor, quint16 product, int bus, int devnum);

    // Adds the entries to the tree in order; answers whether all were taken.
    static bool add(QRV_PlatformDevicesSim& sim, const Entries& entries);

    // The JSON document the sim backend loads.
    static QByteArray toJson(const Entries& devices, const QList<QRV_PlatformDevicesSim::SwitchRule>& rules = {});
};
