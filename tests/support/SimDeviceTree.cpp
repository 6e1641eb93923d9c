/*
 * Builds device entries as plain values, then either feeds them to the simulated device tree or
 * writes them as JSON. The single-entry builders link a child to its parent by path alone: the
 * parent's path is both the start of the child's path and its parent field. modem and storageStick
 * combine them into whole devices, listing each parent before its children, and add keeps that
 * order. No state is kept between calls.
 */
#include "support/SimDeviceTree.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace {

// Pads with zeros to four lower-case digits without a "0x" prefix: 0x1a becomes "001a".
QString hex4(quint16 value) { return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')); }

// Turns one entry into the object used both for the device list and for the entries a switch rule
// announces.
QJsonObject toJsonEntry(const QRV_PlatformDeviceEntry& e) {
    QJsonObject properties;
    // Each property is written as a JSON string, whatever type its variant holds.
    for (auto it = e.properties.cbegin(); it != e.properties.cend(); ++it) properties.insert(it.key(), it.value().toString());
    QJsonObject o{{QStringLiteral("Path"), e.path},
                  {QStringLiteral("Subsystem"), e.subsystem},
                  {QStringLiteral("Properties"), properties}};
    // An empty type or parent leaves its key out rather than writing an empty string. A tty entry,
    // for example, has no "DevType".
    if (!e.devType.isEmpty()) o.insert(QStringLiteral("DevType"), e.devType);
    if (!e.parentPath.isEmpty()) o.insert(QStringLiteral("Parent"), e.parentPath);
    return o;
}

QJsonArray toJsonEntries(const SimDeviceTree::Entries& entries) {
    QJsonArray array;
    for (const auto& e : entries) array.append(toJsonEntry(e));
    return array;
}

} // namespace

// The IDs and bcdDevice become hexadecimal text, but the bus and device numbers are decimal:
// devnum 12 is "12", not "000c". The product name repeats the product ID, so 0x1001 gives
// "Simulated modem 1001".
QRV_PlatformDeviceEntry SimDeviceTree::usbDevice(const QString& path, quint16 vendor, quint16 product, int bus,
                                                 int devnum, quint16 bcdDevice) {
    QRV_PlatformDeviceEntry e;
    e.path = path;
    e.subsystem = QStringLiteral("usb");
    e.devType = QStringLiteral("usb_device");
    e.properties = {{QStringLiteral("idVendor"), hex4(vendor)},
                    {QStringLiteral("idProduct"), hex4(product)},
                    {QStringLiteral("bcdDevice"), hex4(bcdDevice)},
                    {QStringLiteral("busnum"), QString::number(bus)},
                    {QStringLiteral("devnum"), QString::number(devnum)},
                    {QStringLiteral("manufacturer"), QStringLiteral("Simulated")},
                    {QStringLiteral("product"), QStringLiteral("Simulated modem %1").arg(hex4(product))}};
    return e;
}

QRV_PlatformDeviceEntry SimDeviceTree::usbInterface(const QString& device, int number) {
    // The same two digits serve the path and both number properties, so they can't disagree.
    // Interface 10 gives "0a" and a path ending in "/if0a".
    const QString nn = QStringLiteral("%1").arg(number, 2, 16, QLatin1Char('0'));
    QRV_PlatformDeviceEntry e;
    e.path = device + QStringLiteral("/if") + nn;
    e.subsystem = QStringLiteral("usb");
    e.devType = QStringLiteral("usb_interface");
    e.parentPath = device;
    e.properties = {{QStringLiteral("ID_USB_INTERFACE_NUM"), nn}, {QStringLiteral("bInterfaceNumber"), nn}};
    return e;
}

// The name only shapes the path in the tree. The node a program opens comes from DEVNAME, which
// may lie anywhere, such as a pty under /dev/pts.
QRV_PlatformDeviceEntry SimDeviceTree::tty(const QString& parent, const QString& name, const QString& devName) {
    QRV_PlatformDeviceEntry e;
    e.path = parent + QLatin1Char('/') + name;
    e.subsystem = QStringLiteral("tty");
    e.parentPath = parent;
    e.properties = {{QStringLiteral("DEVNAME"), devName}};
    return e;
}

QRV_PlatformDeviceEntry SimDeviceTree::netInterface(const QString& parent, const QString& name,
                                                    const QString& devType) {
    QRV_PlatformDeviceEntry e;
    // With an empty parent, "lo" gets the path "/sys/devices/virtual/net/lo", while the entry's
    // parent field stays empty and so names no entry that would have to exist.
    e.path =
        (parent.isEmpty() ? QStringLiteral("/sys/devices/virtual") : parent) + QStringLiteral("/net/") + name;
    e.subsystem = QStringLiteral("net");
    e.parentPath = parent;
    e.properties = {{QStringLiteral("INTERFACE"), name}};
    if (!devType.isEmpty()) e.properties.insert(QStringLiteral("DEVTYPE"), devType);
    return e;
}

// ID_CDROM is present only for a CD. For other media the property is missing altogether, not set
// to "0".
QRV_PlatformDeviceEntry SimDeviceTree::disk(const QString& parent, const QString& name, const QString& devName, bool cd) {
    QRV_PlatformDeviceEntry e;
    e.path = parent + QLatin1Char('/') + name;
    e.subsystem = QStringLiteral("block");
    e.devType = QStringLiteral("disk");
    e.parentPath = parent;
    e.properties = {{QStringLiteral("DEVNAME"), devName}};
    if (cd) e.properties.insert(QStringLiteral("ID_CDROM"), QStringLiteral("1"));
    return e;
}

// Takes the path of the disk entry, not its device node, since that path becomes the parent link.
QRV_PlatformDeviceEntry SimDeviceTree::partition(const QString& disk, const QString& name, const QString& devName) {
    QRV_PlatformDeviceEntry e;
    e.path = disk + QLatin1Char('/') + name;
    e.subsystem = QStringLiteral("block");
    e.devType = QStringLiteral("partition");
    e.parentPath = disk;
    e.properties = {{QStringLiteral("DEVNAME"), devName}};
    return e;
}

// Answers one entry for the device and two more per port, so two ports give five entries. With no
// ports the device stands alone.
SimDeviceTree::Entries SimDeviceTree::modem(const QString& path, quint16 vendor, quint16 product, int bus, int devnum,
                                            const QList<QPair<int, QString>>& ports) {
    Entries entries{usbDevice(path, vendor, product, bus, devnum)};
    int n = 0;
    for (const auto& [number, pty] : ports) {
        // Interface numbers come from the caller and may have gaps, while tty names count up from
        // 0 in list order. Ports on interfaces 0 and 2 become "if00/ttyUSB0" and "if02/ttyUSB1".
        // The count restarts with each call, so two modems both have a ttyUSB0, told apart by
        // their paths.
        const QRV_PlatformDeviceEntry interface = usbInterface(path, number);
        QRV_PlatformDeviceEntry port = tty(interface.path, QStringLiteral("ttyUSB%1").arg(n++), pty);
        // udev's usb_id puts the interface number on the tty itself as well.
        port.properties.insert(QStringLiteral("ID_USB_INTERFACE_NUM"), interface.property(QStringLiteral("ID_USB_INTERFACE_NUM")));
        entries << interface << port;
    }
    return entries;
}

SimDeviceTree::Entries SimDeviceTree::storageStick(const QString& path, quint16 vendor, quint16 product, int bus,
                                                   int devnum) {
    const QRV_PlatformDeviceEntry interface = usbInterface(path, 0);
    // The medium is named after the device number, so sticks with different numbers get different
    // nodes: devnum 5 gives "sr5" at "/dev/sr5".
    return {usbDevice(path, vendor, product, bus, devnum), interface,
            disk(interface.path, QStringLiteral("sr%1").arg(devnum), QStringLiteral("/dev/sr%1").arg(devnum), true)};
}

bool SimDeviceTree::add(QRV_PlatformDevicesSim& sim, const Entries& entries) {
    bool all = true;
    // sim.add stands before "&& all" so that it runs for each entry even after one was refused.
    // Swapped, the first refusal would skip all the rest.
    for (const auto& e : entries) all = sim.add(e) && all;
    return all;
}

// Each rule carries its trigger's name, the device it applies to and, as "Announce", the entries
// that come back after the switch.
QByteArray SimDeviceTree::toJson(const Entries& devices, const QList<QRV_PlatformDevicesSim::SwitchRule>& rules) {
    QJsonArray ruleArray;
    for (const auto& rule : rules) {
        // "Eject" is the fallback: a trigger other than the two tested below is written under this
        // name.
        QString trigger = QStringLiteral("Eject");
        if (rule.trigger == QRV_PlatformDevicesSim::Trigger::ModemModeProperty) trigger = QStringLiteral("USBModemMode");
        else if (rule.trigger == QRV_PlatformDevicesSim::Trigger::VendorProgram) trigger = QStringLiteral("Switch HuaweiHTTP");
        ruleArray.append(QJsonObject{{QStringLiteral("Trigger"), trigger},
                                     {QStringLiteral("Device"), rule.device},
                                     {QStringLiteral("Announce"), toJsonEntries(rule.comeBack)}});
    }
    QJsonObject root{{QStringLiteral("Devices"), toJsonEntries(devices)}};
    // Without rules the key is left out, so the document holds only "Devices".
    if (!ruleArray.isEmpty()) root.insert(QStringLiteral("Switch Rules"), ruleArray);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}
