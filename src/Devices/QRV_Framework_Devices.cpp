/*
 * Turns the bundle's device descriptions into a table of USB watchers and answers look-ups against
 * it. The constructor does the whole reading: for each document it takes the package entry and the
 * NDIS table, then for each device one common part that the watchers of its USB identities share.
 * The set-up function publishes a registry process-wide before it starts the devices thread with
 * it. Finding a record starts at a platform entry, climbs to its USB device and leaves the record
 * itself to the USB watcher class. DescribedHardware walks the same files on its own and needs no
 * registry.
 */
#include "Devices/QRV_Framework_Devices.h"

#include "Core/QRV_Framework_SystemVersion.h"
#include "Debugging/QRV_Framework_Log.h"
#include "Devices/QRV_Framework_Device_USB.h"
#include "Devices/QRV_Framework_KernelModules.h"
#include "Devices/QRV_Framework_Thread_Devices.h"
#include "Misc/QRV_Framework_StringToNumber.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_Format.h"
#include "TinyXML/QRV_Framework_XML_Document.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <mutex>

namespace {

// Guards the pointer below, not the registry it points to. Readers take their own reference under
// the lock and use the registry after releasing it.
std::mutex g_sharedMutex;
std::shared_ptr<QRV_Framework_Devices> g_shared;

const QString kDevicesXML = QStringLiteral("Devices.xml");

// Descriptions that exist but cannot be used are errors: the modems they describe will never be found.
// A missing file is an error only where one must be (the bundle's own); a driver folder may hold none.
QRV_Framework_XML_ElementRef loadDocument(const QString& path, bool required) {
    // A folder with this name is not a file either, so it counts as missing.
    if (!QFileInfo(path).isFile()) {
        if (required)
            QRV_Log(QRV_Log_Error, "No device descriptions at %@: no modem will be recognised", path);
        else
            QRV_Log(QRV_Log_Trace, "No device descriptions at %@", path);
        return nullptr;
    }
    auto root = QRV_Framework_XML_Document_LoadFromFile(path);
    if (!root) {
        QRV_Log(QRV_Log_Error,
                "Unable to read device descriptions %@: the modems they describe will not be recognised",
                path);
        return nullptr;
    }
    if (root->QRV_Framework_XML_Element_Name().compare(QLatin1String("Devices"), Qt::CaseInsensitive) != 0) {
        QRV_Log(QRV_Log_Error, "Device descriptions %@ skipped: root element %@ is not Devices", path,
                root->QRV_Framework_XML_Element_Name());
        return nullptr;
    }
    return root;
}

// A "Vendor" or "Product" literal as a 16-bit ID, or none.
std::optional<quint32> readID(const QRV_Framework_XML_ElementRef& usb, const QString& name) {
    const QString text = usb->QRV_Framework_XML_Element_GetAttributeValue(name);
    // A null text means there is nothing to convert; number conversion is tried only on text that
    // is there.
    if (text.isNull()) return std::nullopt;
    const QVariant number = QRV_Framework_StringToNumber(text);
    if (!QRV::isNumber(number)) return std::nullopt;
    const qint64 value = QRV::toInt64(number);
    // Sixteen bits are the limit because the callers pack two IDs into one 32-bit number and print
    // each as four hexadecimal digits. 0xffff passes, 0x10000 gives none.
    if (value < 0 || value > 0xffff) return std::nullopt;
    return quint32(value);
}

} // namespace

std::vector<QRV_Framework_XML_ElementRef>
QRV_Framework_Devices::QRV_Framework_ReadDevicesXML(const QString& resourcesPath,
                                                    const std::function<bool(const QString& file)>& accept) {
    std::vector<QRV_Framework_XML_ElementRef> documents;
    // A file that accept turns down was judged (and logged) there.
    auto add = [&](const QString& path, bool required) {
        // Only an existing file is put to accept. A missing one goes on to loadDocument, which
        // logs it as an error or a trace depending on required.
        if (accept && QFileInfo(path).isFile() && !accept(path)) return;
        if (auto root = loadDocument(path, required)) documents.push_back(root);
    };
    // The bundle's own file must come first: when two descriptions give the same watcher key, the
    // constructor keeps the earlier one, so a driver folder cannot replace a bundled identity.
    add(QDir(resourcesPath).filePath(kDevicesXML), true);
    const QDir drivers(QDir(resourcesPath).filePath(QStringLiteral("Drivers")));
    // Sorting by name fixes the order of the driver folders, and with it which of two folders wins
    // a repeated key. Only direct subfolders are looked at; a missing "Drivers" folder gives an
    // empty list.
    const QStringList entries = drivers.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries)
        add(QDir(drivers.filePath(entry)).filePath(kDevicesXML), false);
    return documents;
}

QRV_Framework_Devices::Described
QRV_Framework_Devices::DescribedHardware(const QString& resourcesPath,
                                         const std::function<bool(const QString& file)>& accept) {
    Described described;
    for (const auto& document : QRV_Framework_ReadDevicesXML(resourcesPath, accept)) {
        for (const auto& device : document->QRV_Framework_XML_Element_GetChildren(QStringLiteral("Device"))) {
            for (const auto& usb : device->QRV_Framework_XML_Element_GetChildren(QStringLiteral("USB"))) {
                const auto vendor = readID(usb, QStringLiteral("Vendor"));
                const auto product = readID(usb, QStringLiteral("Product"));
                // Vendor 0x12d1 and product 0x1001 become 0x12d11001. Identities that differ only
                // in their release fall together in the set.
                if (vendor && product) described.usbModels.insert(*vendor << 16 | *product);
            }
            for (const auto& drivers :
                 device->QRV_Framework_XML_Element_GetChildren(QStringLiteral("Drivers"))) {
                for (const auto& driver : drivers->QRV_Framework_XML_Element_GetChildren()) {
                    const QString kext =
                        driver->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("KEXT"));
                    // The name is checked before it is made canonical, so a driver without a valid
                    // "KEXT" adds nothing and the walk goes on.
                    if (QRV_Framework_KernelModules::IsValidName(kext))
                        described.modules.insert(QRV_Framework_KernelModules::CanonicalName(kext));
                }
            }
        }
    }
    return described;
}

QVariantMap QRV_Framework_Devices::NDISTable(const QRV_Framework_XML_ElementRef& document) {
    QVariantMap table;
    for (const auto& ndis : document->QRV_Framework_XML_Element_GetChildren(QStringLiteral("NDIS"))) {
        const QString type = ndis->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("Type"));
        if (type.isNull()) continue;
        // The comparison is case-sensitive, and the first binding of a name stays.
        if (type == QLatin1String("no") || table.contains(type)) {
            QRV_Log(1, "NDIS binding %@ skipped: the name is reserved or repeated", type);
            continue;
        }
        QVariantMap binding{{QStringLiteral("Type"), type}};
        // The class is optional: without it the binding is still entered, holding its "Type"
        // alone.
        if (auto cls = ndis->QRV_Framework_XML_Element_GetChild(QStringLiteral("Class"))) {
            const QString name = cls->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("Name"));
            if (!name.isNull()) binding.insert(QStringLiteral("Class"), name);
        }
        table.insert(type, binding);
    }
    return table;
}

std::optional<quint32> QRV_Framework_Devices::ReleaseNumber(const QString& text) {
    // Empty text is a release number of 0, not the absence of one, so the key still gets ":0000".
    if (text.isEmpty()) return 0u;
    // At most four digits per part keep toUInt and the sum below within 32 bits: the largest
    // result is 9999 * 256 + 9999 * 16 + 9999 = 2729727.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,4})(?:\\.([0-9]{1,4})(?:\\.([0-9]{1,4}))?)?$"));
    const auto match = form.match(text);
    if (!match.hasMatch()) return std::nullopt;
    const quint32 a = match.captured(1).toUInt();
    // A part left out captures an empty string, which toUInt reads as 0.
    const quint32 b = match.captured(2).toUInt();
    const quint32 c = match.captured(3).toUInt();
    // "1.2.3" gives 256 + 32 + 3 = 291, or 0x0123; "1.2" gives 288, or 0x0120.
    return a * 256 + b * 16 + c;
}

QString QRV_Framework_Devices::WatcherKey(quint32 vendor, quint32 product, std::optional<quint32> release) {
    // Both the constructor and FindWatcher build their keys here, so a change of format stays
    // consistent between storing and finding. With release 0x0120 the key reads "USB
    // 12d1:1001:0120".
    QString key = QRV_Format("USB %04x:%04x", vendor, product);
    if (release) key += QRV_Format(":%04x", *release);
    return key;
}

QString QRV_Framework_Devices::InstanceKey(quint32 vendor, quint32 product, int bus, int address) {
    return QRV_Format("USB %04x:%04x (%d:%d)", vendor, product, bus, address);
}

QRV_Framework_Devices::QRV_Framework_Devices(const QString& resourcesPath, quint32 major, quint32 minor)
    : m_documents(QRV_Framework_ReadDevicesXML(resourcesPath)) {
    for (const auto& document : m_documents) {
        const QString packageName = document->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("PackageName"));
        const QString packageVersion =
            document->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("PackageVersion"));
        if (!packageName.isNull() && !packageVersion.isNull())
            m_packages.append(QVariantMap{{QStringLiteral("Name"), packageName}, {QStringLiteral("Version"), packageVersion}});

        const QVariantMap ndis = NDISTable(document);
        for (const auto& device : document->QRV_Framework_XML_Element_GetChildren(QStringLiteral("Device"))) {
            // Made once per device element and shared by its USB identities; it sees only the NDIS
            // bindings of its own document.
            auto common = std::make_shared<QRV_Framework_Device_Common>(device, ndis, major, minor);
            for (const auto& usb : device->QRV_Framework_XML_Element_GetChildren(QStringLiteral("USB"))) {
                const auto vendor = readID(usb, QStringLiteral("Vendor"));
                const auto product = readID(usb, QStringLiteral("Product"));
                if (!vendor || !product) {
                    QRV_Log(1, "USB identity of %@ skipped: no readable Vendor and Product",
                            device->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("Name")));
                    continue;
                }
                Watcher watcher;
                watcher.vendor = *vendor;
                watcher.product = *product;
                const QString bcd = usb->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("bcdDevice"));
                // No attribute, or text ReleaseNumber cannot read, leaves the release unset, and
                // the key then carries vendor and product alone.
                if (!bcd.isNull()) watcher.release = ReleaseNumber(bcd);
                watcher.key = WatcherKey(watcher.vendor, watcher.product, watcher.release);
                // Tested before the watcher object is made, so a repeated identity leaves no trace
                // but the log line.
                if (m_instances.count(watcher.key)) {
                    QRV_Log(QRV_Log_Error, "USB watcher %@ described twice; the first description is used", watcher.key);
                    continue;
                }
                watcher.device = std::make_shared<QRV_Framework_Device_USB>(watcher.key, watcher.vendor,
                                                                            watcher.product, watcher.release);
                // Initialised before it enters the table, so look-ups only meet watchers that have
                // their description.
                watcher.device->QRV_Framework_Device_Init(usb, common);
                QRV_Log(1, "USB watcher %@", watcher.key);
                // std::move is only a cast here: the subscript copies the key into the map before
                // the assignment empties the local watcher.
                m_instances[watcher.key] = std::move(watcher);
            }
        }
    }
}

// The pointer leads into this registry's map, so the caller must keep the registry alive while
// using it.
const QRV_Framework_Devices::Watcher* QRV_Framework_Devices::FindWatcher(quint32 vendor, quint32 product,
                                                                         std::optional<quint32> release) const {
    // With keys "USB 12d1:1001:0120" and "USB 12d1:1001", release 0x0120 finds the first and
    // 0x0200 falls back to the second. Without a release, only the plain key is tried.
    if (release) {
        const auto it = m_instances.find(WatcherKey(vendor, product, release));
        if (it != m_instances.end()) return &it->second;
    }
    const auto it = m_instances.find(WatcherKey(vendor, product));
    return it != m_instances.end() ? &it->second : nullptr;
}

std::shared_ptr<QRV_Framework_Devices> QRV_Framework_Devices::Shared() {
    std::lock_guard lock(g_sharedMutex);
    return g_shared;
}

void QRV_Framework_Devices::_SetShared(std::shared_ptr<QRV_Framework_Devices> registry) {
    std::lock_guard lock(g_sharedMutex);
    // If this drops the last reference to the old registry, its destructor runs under the lock, so
    // nothing in that destruction may call Shared().
    g_shared = std::move(registry);
}

QVariantList QRV_Framework_BundledDriverInfo() {
    // The local reference keeps the registry alive until its package list has been copied.
    const std::shared_ptr<QRV_Framework_Devices> registry = QRV_Framework_Devices::Shared();
    return registry ? registry->DriverPackages() : QVariantList();
}

bool QRV_Framework_Devices::QRV_Framework_Init(const QRV_Framework_Class&) {
    std::shared_ptr<QRV_Framework_Devices> registry = Shared();
    if (!registry) {
        // The program takes the road of the newest system version it knows, also before start-up read it.
        const quint32 major = QRV_Framework_SystemVersion.Major ? QRV_Framework_SystemVersion.Major
                                                                 : QRV_Framework_SystemVersion_RoadMajor;
        // Major is tested here too, not Minor: a system version with minor 0 is valid and must
        // keep its 0.
        const quint32 minor = QRV_Framework_SystemVersion.Major ? QRV_Framework_SystemVersion.Minor
                                                                 : QRV_Framework_SystemVersion_RoadMinor;
        registry = std::make_shared<QRV_Framework_Devices>(QRV_Bundle::resourcesPath(), major, minor);
        // Published before the thread starts, so that code running there already finds it through
        // Shared().
        _SetShared(registry);
    }
    // Reached on every call, also when the registry was already there; its result alone decides
    // the return value.
    return QRV_Framework_Thread_Devices::Start(registry);
}

void QRV_Framework_Devices::RegisterClasses() {
    QRV_Framework_Class cls;
    cls.name = QStringLiteral("QRV_Framework_Devices");
    cls.init = &QRV_Framework_Devices::QRV_Framework_Init;
    // Only enters the class in the table; no description is read until init is called.
    QRV_Framework_ClassRegistry::Register(std::move(cls));
}

DeviceRecordRef QRV_Framework_Devices::QRV_Framework_Devices_FindMain(const QRV_PlatformDeviceEntry& entry, bool create) {
    const auto usb = QRV_PlatformDevices::instance().findAncestor(entry, QStringLiteral("usb"), QStringLiteral("usb_device"));
    if (!usb) {
        QRV_Log(QRV_Log_Trace, "FindMain: %@ is not on a USB device", entry.path);
        return nullptr;
    }
    DeviceRecordRef record = QRV_Framework_Device_USB::QRV_Framework_Devices_FindDevice(*usb, create);
    QRV_Log(QRV_Log_Trace, "FindMain: %@ -> %@", entry.path, record ? record->value(QStringLiteral("Key")) : QVariant());
    return record;
}
