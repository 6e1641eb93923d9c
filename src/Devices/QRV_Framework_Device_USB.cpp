/*
 * Keeps the table of plugged USB devices that belong to described models and starts a device's
 * modem once the interfaces it needs have appeared. RegisterDevice builds a record under a key
 * made of ids, bus and address; the port and Ethernet watchers then add what they find to that
 * record. LaunchModem is the shared decision: serial ports call it directly, an NDIS interface by
 * way of a timer, while a web-interface modem starts without it. Unregistering stops the driver
 * timer and tells the modem side before the record leaves the table. One mutex guards the table
 * and is released before calls to other classes. Re-enumeration is separate and goes through the
 * privileged service.
 */
#include "Devices/QRV_Framework_Device_USB.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Log.h"
#include "Devices/QRV_Framework_Device_AppInfo.h"
#include "Devices/QRV_Framework_Device_Common.h"
#include "Devices/QRV_Framework_Device_Ports.h"
#include "Devices/QRV_Framework_Devices.h"
#include "Devices/QRV_Framework_ModemStart.h"
#include "NDIS/QRV_Framework_NDIS.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Privileged/QRV_Framework_Thread_Privileged.h"

#include <map>
#include <mutex>
#include <thread>

namespace {

const QString kUSBDeviceKey = QStringLiteral("Key");
const QString kNDIS = QStringLiteral("NDIS");
// While this value is in the record the delay is running, and LaunchModem does not count the
// Ethernet interface.
const QString kNDISDelayTimer = QStringLiteral("NDIS Delay Timer");

// A static inside a function is made on first use, so the mutex and the table do not depend on the
// order in which source files are initialised.
std::mutex& tableMutex() {
    static std::mutex mutex;
    return mutex;
}

// USBDevices: instance key to the record of a plugged device.
std::map<QString, DeviceRecordRef>& usbDevices() {
    static std::map<QString, DeviceRecordRef> table;
    return table;
}

// Gives nothing for a text that is empty, not wholly a number in the base, or above the maximum.
// In base 16 "1a2b" gives 6699, while "10000" is 65536 and is refused with the maximum 0xffff.
std::optional<quint32> readNumber(const QRV_PlatformDeviceEntry& entry, const char* name, int base,
                                  quint32 max) {
    const QString text = entry.property(QString::fromLatin1(name)).trimmed();
    if (text.isEmpty()) return std::nullopt;
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, base);
    if (!ok || value > max) return std::nullopt;
    return quint32(value);
}

// An NDIS binding named by the "USB" element: a copy of the table entry with a new driver object as
// "Instance", or nothing when the type is not in the table or its class cannot make an object.
QVariantMap ndisBinding(const QRV_Framework_XML_ElementRef& usb,
                        const QRV_Framework_Device_CommonRef& common) {
    if (!usb || !common) return {};
    const QString type = usb->QRV_Framework_XML_Element_GetAttributeValue(kNDIS);
    if (type.isNull() || type == QLatin1String("no")) return {};
    // Working on a copy keeps the driver out of the shared table: it stores one device's interface
    // name, so each record needs a driver of its own.
    QVariantMap binding = common->NDIS().value(type).toMap();
    if (binding.isEmpty()) return {};
    // The description names the class: only an NDIS driver (a class that takes its Ethernet interface) is
    // made, never any other class of the program.
    const QString className = binding.value(QStringLiteral("Class")).toString();
    const QRV_Framework_ClassRef cls = QRV_Framework_ClassRegistry::Find(className);
    if (!cls || !cls->create || !cls->answers(QStringLiteral("SetEthernet:"))) {
        if (!className.isEmpty())
            QRV_Log(QRV_Log_Trace, "NDIS class \"%@\" is not an NDIS driver of this program", className);
        return {};
    }
    // A class may answer the selector and still be of another type; the cast then gives null and
    // the device goes without NDIS.
    const auto driver = std::dynamic_pointer_cast<QRV_Framework_NDIS>(cls->create());
    if (!driver) return {};
    // "allow": the modem's serial ports are preferred when it has both.
    if (usb->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("NDISMode")) ==
        QLatin1String("allow"))
        driver->SetOnlyIfRequired();
    binding.insert(QStringLiteral("Instance"), QRV::fromObject(driver));
    return binding;
}

// Removing "NDIS" from the record is how LaunchModem withdraws a driver: afterwards none is found
// here and AddEthernet ignores further interfaces.
QRV_Framework_NDISRef ndisDriver(const DeviceRecordRef& record) {
    return QRV::objectAs<QRV_Framework_NDIS>(record->value(kNDIS).toMap().value(QStringLiteral("Instance")));
}

} // namespace

QRV_Framework_Device_USB::QRV_Framework_Device_USB(QString watcherKey, quint32 vendor, quint32 product,
                                                   std::optional<quint32> release)
    : m_key(std::move(watcherKey)), m_vendor(vendor), m_product(product), m_release(release) {}

bool QRV_Framework_Device_USB::Matches(const QRV_PlatformDeviceEntry& usbDevice) const {
    if (usbDevice.subsystem != QLatin1String("usb") || usbDevice.devType != QLatin1String("usb_device"))
        return false;
    // An unreadable id compares unequal to every number, so such an entry does not match.
    if (readNumber(usbDevice, "idVendor", 16, 0xffff) != m_vendor) return false;
    if (readNumber(usbDevice, "idProduct", 16, 0xffff) != m_product) return false;
    // Without a release in the watcher any release matches. With one, the property is read as
    // hexadecimal, so "0102" has to meet 258, and an unreadable release fails.
    return !m_release || readNumber(usbDevice, "bcdDevice", 16, 0xffff) == m_release;
}

// The key of the model, the same for all sticks of one vendor and product. The info may be null
// and is filled after both ids were read, so a null key leaves it untouched.
QString QRV_Framework_Device_USB::MakeDeviceKey(const QRV_PlatformDeviceEntry& usbDevice, QVariantMap* info) {
    const auto vendor = readNumber(usbDevice, "idVendor", 16, 0xffff);
    const auto product = readNumber(usbDevice, "idProduct", 16, 0xffff);
    if (!vendor || !product) return QString();
    if (info) {
        info->insert(QStringLiteral("Vendor"), QRV::number(qint64(*vendor)));
        info->insert(QStringLiteral("Product"), QRV::number(qint64(*product)));
    }
    return QRV_Framework_Devices::WatcherKey(*vendor, *product);
}

// The key of one plugged device: bus and address tell two equal sticks apart, for instance
// addresses 5 and 6 on bus 1. The ids are read as hexadecimal, bus and address as decimal. One
// missing part gives a null key and leaves the info as it was.
QString QRV_Framework_Device_USB::MakeInstanceKey(const QRV_PlatformDeviceEntry& usbDevice,
                                                  QVariantMap* info) {
    const auto vendor = readNumber(usbDevice, "idVendor", 16, 0xffff);
    const auto product = readNumber(usbDevice, "idProduct", 16, 0xffff);
    const auto bus = readNumber(usbDevice, "busnum", 10, 0xffff);
    const auto address = readNumber(usbDevice, "devnum", 10, 0xffff);
    if (!vendor || !product || !bus || !address) return QString();
    if (info) {
        MakeDeviceKey(usbDevice, info);
        info->insert(QStringLiteral("Bus"), QRV::number(qint64(*bus)));
        info->insert(QStringLiteral("Address"), QRV::number(qint64(*address)));
    }
    return QRV_Framework_Devices::InstanceKey(*vendor, *product, int(*bus), int(*address));
}

// The returned reference keeps the record alive even if the device is unregistered right
// afterwards.
DeviceRecordRef QRV_Framework_Device_USB::FindRecord(const QString& instanceKey) {
    std::lock_guard lock(tableMutex());
    const auto it = usbDevices().find(instanceKey);
    return it == usbDevices().end() ? nullptr : it->second;
}

// A snapshot in key order: the caller can walk it without the lock while devices come and go, so
// it may include a record that has just left the table.
std::vector<DeviceRecordRef> QRV_Framework_Device_USB::Records() {
    std::lock_guard lock(tableMutex());
    std::vector<DeviceRecordRef> records;
    for (const auto& [key, record] : usbDevices())
        records.push_back(record);
    return records;
}

// Looks the device up by its instance key and, if asked to create, finds the watcher of its model
// by the device key and lets it register the device. The answer is null when the key cannot be
// made, the registry or the model is missing, or the model's watcher is of another class.
DeviceRecordRef
QRV_Framework_Device_USB::QRV_Framework_Devices_FindDevice(const QRV_PlatformDeviceEntry& usbDevice,
                                                           bool create) {
    const QString key = MakeInstanceKey(usbDevice, nullptr);
    if (key.isNull()) return nullptr;
    if (DeviceRecordRef record = FindRecord(key)) return record;
    if (!create) return nullptr;
    const auto registry = QRV_Framework_Devices::Shared();
    if (!registry) return nullptr;
    const auto it = registry->Instances().find(MakeDeviceKey(usbDevice, nullptr));
    if (it == registry->Instances().end()) return nullptr;
    const auto watcher = std::dynamic_pointer_cast<QRV_Framework_Device_USB>(it->second.device);
    return watcher ? watcher->RegisterDevice(usbDevice) : nullptr;
}

// Registers a device or returns the record it already has, unchanged. The watcher must be owned by
// a shared pointer, since the record refers to it through shared_from_this().
DeviceRecordRef QRV_Framework_Device_USB::RegisterDevice(const QRV_PlatformDeviceEntry& usbDevice) {
    QVariantMap info;
    const QString key = MakeInstanceKey(usbDevice, &info);
    if (key.isNull()) {
        QRV_Log(QRV_Log_Trace, "USB device %@ without vendor, product, bus or address", usbDevice.path);
        return nullptr;
    }
    info.insert(kUSBDeviceKey, key);
    // Report 0 goes out for a device already known as well; report 1 follows for a new one.
    QRV_Framework_Device_AppInfo::ReportProgress(0, info);
    if (DeviceRecordRef existing = FindRecord(key)) return existing;

    QRV_Framework_Device_AppInfo::ReportProgress(1, info);
    auto record = std::make_shared<DeviceRecord>();
    record->setValue(QStringLiteral("Instance"),
                     QRV::wrap(std::static_pointer_cast<QRV_Framework_Device_USB>(shared_from_this())));
    record->setValue(kUSBDeviceKey, key);
    // The path is used later to see whether the device is still in the tree and to re-enumerate
    // it.
    record->setValue(QStringLiteral("IOObject"), usbDevice.path);
    const QString vendorName = usbDevice.property(QStringLiteral("manufacturer"));
    const QString productName = usbDevice.property(QStringLiteral("product"));
    if (!vendorName.isEmpty()) record->setValue(QStringLiteral("USB Vendor String"), vendorName);
    if (!productName.isEmpty()) record->setValue(QStringLiteral("USB Product String"), productName);

    QString ndisText = QStringLiteral("no NDIS");
    const QVariantMap binding = ndisBinding(USB(), QRV_Framework_Device_GetCommon());
    if (!binding.isEmpty()) {
        record->setValue(kNDIS, binding);
        ndisText = QRV_Format("'%@' NDIS", binding.value(QStringLiteral("Type")));
    }
    QRV_Log(QRV_Log_Milestone, "New device: %@ (%@)", key, ndisText);
    {
        // The record enters the table when it is filled, so FindRecord cannot hand out a half-made
        // one. The lock ends before the timer is started.
        std::lock_guard lock(tableMutex());
        usbDevices()[key] = record;
    }
    QRV_Framework_Device_Common::QRV_Framework_Device_Common_StartDriverTimer(record);
    return record;
}

void QRV_Framework_Device_USB::UnregisterDevice(const QRV_PlatformDeviceEntry& usbDevice) {
    QVariantMap info;
    // The key is made again from the entry of the leaving device, so that entry must still carry
    // ids, bus and address; otherwise nothing is removed.
    const QString key = MakeInstanceKey(usbDevice, &info);
    if (!key.isNull()) UnregisterDevice(key, info);
}

void QRV_Framework_Device_USB::UnregisterDevice(const QString& key, QVariantMap info) {
    // Report 2 therefore carries no "Key", unlike reports 0 and 1.
    info.remove(kUSBDeviceKey);
    // This reference keeps the record alive through the steps below. They run before the erase, so
    // the record can still be found while the modem side is told; a key that is not in the table
    // ends here without a report.
    const DeviceRecordRef record = FindRecord(key);
    if (!record) return;
    QRV_Log(QRV_Log_Milestone, "Removing device: %@", key);
    QRV_Framework_Device_Common::QRV_Framework_Device_Common_StopDriverTimer(record);
    record->removeValue(kNDISDelayTimer);
    QRV_Framework_ModemStart::QRV_Framework_Thread_Modem_Unplugged(record);
    {
        std::lock_guard lock(tableMutex());
        usbDevices().erase(key);
    }
    QRV_Framework_Device_AppInfo::ReportProgress(2, info);
}

void QRV_Framework_Device_USB::_ForgetRecords() {
    std::map<QString, DeviceRecordRef> records;
    {
        std::lock_guard lock(tableMutex());
        // Swapping empties the table in one step under the lock; the timers are stopped and the
        // records released after it.
        records.swap(usbDevices());
    }
    for (const auto& [key, record] : records)
        QRV_Framework_Device_Common::QRV_Framework_Device_Common_StopDriverTimer(record);
}

void QRV_Framework_Device_USB::QRV_Framework_Device_AddSerialPort(const QString& calloutPath, int portType,
                                                                  const DeviceRecordRef& record) {
    const QString key = QRV_Framework_Device_Ports::QRV_Framework_Device_Port_Key(portType);
    // Port types other than 1 and 2 have no key and fail this assertion.
    QRV_AssertObject(!key.isNull(), QRV::number(portType));
    QRV_Log(QRV_Log_Trace, "Serial port %@", calloutPath);
    record->setValue(key, calloutPath);
    // The first port is enough to stop the driver timer, even if LaunchModem finds that more is
    // needed. A second port of the same role replaces the path stored above.
    QRV_Framework_Device_Common::QRV_Framework_Device_Common_StopDriverTimer(record);
    LaunchModem(record);
}

// Called again for each new port and at the end of an NDIS delay, so it must bear repetition. An
// application port is required, together with a modem port or an Ethernet interface whose delay is
// over: the application port alone waits, and the modem port arriving next starts the modem.
void QRV_Framework_Device_USB::LaunchModem(const DeviceRecordRef& record) {
    const bool application = record->value(QStringLiteral("Application Port")).isValid();
    const bool modem = record->value(QStringLiteral("Modem Port")).isValid();
    const QRV_Framework_NDISRef driver = ndisDriver(record);
    // The interface counts once its delay is over.
    const bool ndisInterface =
        driver && !driver->GetEthernet().isEmpty() && !record->value(kNDISDelayTimer).isValid();
    // With both serial ports present an optional driver is dropped before the start, so the modem
    // is started on a record without "NDIS". The check below still passes because of the modem
    // port.
    if (application && modem && driver && driver->OnlyIfRequired()) {
        QRV_Log(QRV_Log_Trace, "Removing NDIS");
        record->removeValue(kNDIS);
    }
    if (!(application && (modem || ndisInterface))) {
        QRV_Log(QRV_Log_Trace, "Required ports not yet detected");
        return;
    }
    QRV_Log(QRV_Log_Trace, "Detected required ports");
    record->removeValue(kNDISDelayTimer);
    // A start that failed left "Modem ID" behind: the same record is not started again.
    if (record->value(QStringLiteral("Modem Storage")).isValid() ||
        record->value(QStringLiteral("Modem ID")).isValid()) {
        // An ordinary outcome, for example when a port appears again after the start.
        QRV_Log(QRV_Log_Trace, "Modem is already launched");
        return;
    }
    if (!QRV_Framework_ModemStart::QRV_Framework_Thread_Modem_Start(
            QStringLiteral("QRV_Framework_Thread_Modem"), record))
        QRV_Log(QRV_Log_Error, "Unable to start the modem of device \"%@\"", record->value(kUSBDeviceKey));
}

void QRV_Framework_Device_USB::QRV_Framework_Device_AddEthernet(const QString& bsdName,
                                                                const DeviceRecordRef& record) {
    // A model with this child element needs neither serial ports nor an NDIS driver: its modem
    // starts as soon as the interface is there.
    const auto common = QRV_Framework_Device_GetCommon();
    if (common && common->Device() &&
        common->Device()->QRV_Framework_XML_Element_GetChild(QStringLiteral("HuaweiHTTP"))) {
        QRV_Log(QRV_Log_Trace, "Found a Huawei HTTP device at %@", bsdName);
        // Stored before the check for a running modem, so an interface that comes back under
        // another name updates the record though no second start is made.
        record->setValue(QStringLiteral("HuaweiHTTP BSDName"), bsdName);
        if (record->value(QStringLiteral("Modem Storage")).isValid() ||
            record->value(QStringLiteral("Modem ID")).isValid()) {
            QRV_Log(QRV_Log_Trace, "Modem is already launched");
            return;
        }
        if (!QRV_Framework_ModemStart::QRV_Framework_Thread_Modem_Start(
                QStringLiteral("QRV_Framework_Thread_HuaweiHTTP"), record))
            QRV_Log(QRV_Log_Error, "Unable to start the web-interface modem of device \"%@\"",
                    record->value(kUSBDeviceKey));
        return;
    }
    const QRV_Framework_NDISRef driver = ndisDriver(record);
    if (!driver) return;
    QRV_Log(QRV_Log_Trace, "Found an NDIS interface %@ for %@", bsdName, record->value(kUSBDeviceKey));
    // Set before the timer starts, because LaunchModem counts the interface by this name.
    driver->SetEthernet(bsdName);
    // A driver that is only used when required gives the serial ports a second to appear first.
    const std::weak_ptr<QRV_Framework_Device_USB> weakSelf =
        std::static_pointer_cast<QRV_Framework_Device_USB>(shared_from_this());
    // Suppose the driver is optional, the application port is there and the interface comes at 200
    // ms. A modem port at 700 ms starts the modem on the ports and drops the driver; with no modem
    // port, the interface counts from 1200 ms. A required driver gets a delay of 0 but still goes
    // through the timer. The weak reference lets the watcher go while a delay is running.
    QRV_Framework_Device_Common::StartRecordTimer(record, kNDISDelayTimer,
                                                  driver->OnlyIfRequired() ? 1000 : 0,
                                                  [weakSelf](const DeviceRecordRef& target) {
                                                      if (const auto self = weakSelf.lock())
                                                          self->LaunchModem(target);
                                                  });
}

// Blocks the caller: up to 11 requests with 100 ms before each repeat, so a device that keeps
// refusing costs a second plus the time of the requests. Without the service it fails at once.
bool QRV_Framework_Device_USB::QRV_Framework_Device_Reenumerate(const QString& path) {
    QRV_PlatformDevices& devices = QRV_PlatformDevices::instance();
    // Writing the device's "authorized" attribute needs root: the privileged service does it.
    if (!QRV_Framework_Thread_Find(QString::fromLatin1(QRV_Framework_Thread_Name_Privileged))) {
        QRV_Log(QRV_Log_Error, "No privileged service to reenumerate %@", path);
        return false;
    }
    // A device that is busy may refuse for a moment; one that has gone is not asked again.
    for (int attempt = 0; attempt <= 10; ++attempt) {
        if (attempt > 0) {
            // Looked up before each repeat, not before the first request; a device that has left
            // ends the loop and counts as a failure.
            if (!devices.entry(path)) break;
            QRV_Log(QRV_Log_Error, "USBDeviceOpen failed: %@", path);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const QVariant reply = QRV_Framework_Privileged_Execute(
            {{QStringLiteral("Command"), QStringLiteral("Reenumerate Device")},
             {QStringLiteral("Path"), path}});
        // A reply that is not a dictionary, such as none at all, counts as a refusal and is tried
        // again.
        if (QRV::isDictionary(reply) && !QRV::toBool(reply.toMap().value(QStringLiteral("Failed")))) {
            devices.reenumeratedByService(path);
            QRV_Log(QRV_Log_Milestone, "Reenumerated Device");
            return true;
        }
    }
    QRV_Log(QRV_Log_Error, "Reenumeration failed: %@", path);
    return false;
}

// Uses the path stored at registration; a null record or an empty path answers false without
// asking the service.
bool QRV_Framework_Device_USB::QRV_Framework_Device_Reenumerate(const DeviceRecordRef& record) {
    const QString path = record ? record->value(QStringLiteral("IOObject")).toString() : QString();
    if (path.isEmpty()) return false;
    return QRV_Framework_Device_Reenumerate(path);
}

QString QRV_Framework_Device_USB::description() const {
    return QStringLiteral("<QRV_Framework_Device_USB %1>").arg(m_key);
}
