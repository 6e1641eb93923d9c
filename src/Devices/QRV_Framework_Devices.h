// The device registry: reads every "Devices.xml" of the bundle (the resources folder and each driver
// folder under "Drivers"), checks it, and makes one watcher description per described USB identity under
// its watcher key. Description files can arrive with a driver package, so malformed content is logged and
// the entry (or the document) skipped; it never ends the program.
#pragma once

#include "Core/QRV_Framework_ClassTable.h"
#include "AT/DeviceRecord.h"
#include "Devices/QRV_Framework_Device_Base.h"
#include "Platform/Devices/QRV_PlatformDevices.h"
#include "TinyXML/QRV_Framework_XML_Element.h"

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariantList>

#include <functional>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QRV_Framework_Devices {
public:
    // The documents found and parsed: "<resources>/Devices.xml" and "<resources>/Drivers/*/Devices.xml".
    // Missing or unparsable files are skipped; so is a document whose root is not "Devices", and a file
    // that accept (when given) turns down.
    static std::vector<QRV_Framework_XML_ElementRef>
    QRV_Framework_ReadDevicesXML(const QString& resourcesPath,
                                 const std::function<bool(const QString& file)>& accept = {});

    // What the description files name, for the privileged service's own checks: every "KEXT" of a
    // device's "Drivers" (as the kernel writes module names) and every USB model (vendor << 16 | product,
    // whatever the release), from the files accept passes.
    struct Described {
        QSet<QString> modules;
        QSet<quint32> usbModels;
    };
    static Described DescribedHardware(const QString& resourcesPath,
                                       const std::function<bool(const QString& file)>& accept = {});

    // The NDIS binding table of a document (type name to {"Type", "Class"}); a binding named "no" or
    // repeated in the file is logged and skipped.
    static QVariantMap NDISTable(const QRV_Framework_XML_ElementRef& document);

    // The release number of a "bcdDevice" text: "a[.b[.c]]" gives a*256 + b*16 + c, empty text 0; any
    // other text gives none (no release number in the key or the matching).
    static std::optional<quint32> ReleaseNumber(const QString& text);
    // "USB %04x:%04x", followed by ":%04x" with the release number when there is one.
    static QString WatcherKey(quint32 vendor, quint32 product, std::optional<quint32> release = std::nullopt);
    // The device key of a plugged device ("USB %04x:%04x") with its bus and address: addresses repeat
    // across buses, so both are part of the instance key: "USB 12d1:1001 (3:5)".
    static QString InstanceKey(quint32 vendor, quint32 product, int bus, int address);

    // The class-table set-up (normal run mode): makes the process-wide registry from the bundle's
    // resources once and starts the devices thread "Devices", which arms every watcher. YES when the
    // registry exists and the thread runs; a later call does nothing more.
    static bool QRV_Framework_Init(const QRV_Framework_Class& cls);
    // The process-wide registry, or nullptr before its set-up.
    static std::shared_ptr<QRV_Framework_Devices> Shared();
    // Tests: installs a registry (nullptr forgets it).
    static void _SetShared(std::shared_ptr<QRV_Framework_Devices> registry);
    // Registers the class "QRV_Framework_Devices" of the class table.
    static void RegisterClasses();

    // The record of the USB device an entry belongs to (the entry itself or its nearest "usb_device"
    // ancestor); made through the device's USB watcher when creation is allowed and the device is
    // described. nullptr for an entry outside any described USB device.
    static DeviceRecordRef QRV_Framework_Devices_FindMain(const QRV_PlatformDeviceEntry& entry, bool create);

    // One described USB identity: its watcher key, the numbers, and the watcher (a QRV_Framework_Device_USB).
    struct Watcher {
        QString key;
        quint32 vendor = 0;
        quint32 product = 0;
        std::optional<quint32> release;
        QRV_Framework_Device_BaseRef device;
    };

    // Reads the documents and makes a watcher for every "USB" identity with a readable "Vendor" and
    // "Product", the driver sets chosen for the system major.minor given. The registry is rebuilt each
    // call; the process-wide one is made by QRV_Framework_Init.
    QRV_Framework_Devices(const QString& resourcesPath, quint32 major, quint32 minor);

    const std::vector<QRV_Framework_XML_ElementRef>& GetDevicesXML() const { return m_documents; }
    // Watcher key to watcher; a later identity with the same key is logged and left out.
    const std::map<QString, Watcher>& Instances() const { return m_instances; }
    // {"Name", "Version"} of every document with "PackageName" and "PackageVersion".
    const QVariantList& DriverPackages() const { return m_packages; }

    // The watcher for a plugged device: by vendor, product and release first, then by vendor and product.
    const Watcher* FindWatcher(quint32 vendor, quint32 product, std::optional<quint32> release) const;

private:
    std::vector<QRV_Framework_XML_ElementRef> m_documents;
    std::map<QString, Watcher> m_instances;
    QVariantList m_packages;
};

// The driver packages of the process-wide registry ({"Name", "Version"} each), read once with its
// description files and kept while the process runs; empty while there is no registry yet.
QVariantList QRV_Framework_BundledDriverInfo();
