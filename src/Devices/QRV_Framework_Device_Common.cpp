/*
 * Picks the kernel drivers a modem model needs and asks the privileged service to unload or load
 * them. The constructor settles the driver set once; the static functions then work on a device
 * record and reach the set through the watcher stored in it. Starting the driver timer without a
 * delay first runs LoadDrivers as a check to choose one, and the firing runs it again to send the
 * requests. A timer acts only while the record still holds it, so taking it out of the record is
 * enough to stop it.
 */
#include "Devices/QRV_Framework_Device_Common.h"

#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_SystemVersion.h"
#include "Devices/QRV_Framework_Device_AppInfo.h"
#include "Devices/QRV_Framework_Device_Base.h"
#include "Devices/QRV_Framework_Device_USB.h"
#include "Devices/QRV_Framework_Thread_Devices.h"
#include "Platform/Foundation/QRV_ClockTimer.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Privileged/QRV_Framework_Thread_Privileged.h"
#include "System/QRV_Framework_KernelModules.h"

#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>

#include <algorithm>

namespace {

// "10.5" as {10, 5}; anything else is not a version.
bool readSystemVersion(const QString& text, quint32* major, quint32* minor) {
    // Nine digits at most keep each part within quint32, so toUInt cannot overflow. "10" and
    // "10.5.1" do not fit the form, and ChooseDrivers passes over such a child.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,9})\\.([0-9]{1,9})$"));
    const auto match = form.match(text);
    if (!match.hasMatch()) return false;
    *major = match.captured(1).toUInt();
    *minor = match.captured(2).toUInt();
    return true;
}

const QString kLoadDriverTimer = QStringLiteral("Load Driver Timer");

// A timer as the record keeps it (the driver timer, the NDIS delay timer). The Qt timer lives on the thread
// that started it and is deleted there (also when the record lets go of it on another thread); a firing
// checks that the record still holds this very timer, so a timer stopped from elsewhere never loads anything.
class DriverTimer : public QRV_Object {
public:
    // The Qt timer belongs to the thread that constructs this object, so that thread must run an
    // event loop for it to fire.
    explicit DriverTimer(std::function<void()> fire) : m_timer(new QRV_ClockTimer(std::move(fire))) {}
    ~DriverTimer() override {
        // Inside its own firing, or on another thread, the Qt timer goes at the next turn of its loop.
        if (m_timer->thread() == QThread::currentThread() && !m_fired)
            delete m_timer;
        else
            m_timer->deleteLater();
    }
    void startIn(qint64 ms) { m_timer->startIn(ms); }
    void markFired() { m_fired = true; }
    QString description() const override { return QStringLiteral("<Record Timer>"); }

private:
    QRV_ClockTimer* m_timer;
    bool m_fired = false;
};

// Finds the model data through the watcher under "Instance". Without a watcher or its common data
// the result is nullptr, which LoadDrivers treats like a model with no driver set.
std::shared_ptr<QRV_Framework_Device_Common> commonOf(const DeviceRecordRef& record) {
    const auto watcher = QRV::objectAs<QRV_Framework_Device_Base>(record->value(QStringLiteral("Instance")));
    return watcher ? watcher->QRV_Framework_Device_GetCommon() : nullptr;
}

// A "Driver" is for this device when its "NDIS" is absent, "no" for a device without an NDIS binding, or
// the type of the device's binding.
bool eligible(const QRV_Framework_XML_ElementRef& driver, const DeviceRecordRef& record) {
    const QString ndis = driver->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("NDIS"));
    if (ndis.isNull()) return true;
    const QVariant binding = record->value(QStringLiteral("NDIS"));
    if (ndis == QLatin1String("no")) return !binding.isValid();
    // Without a binding the map is empty and yields no type, so a driver that names a type is not
    // eligible for that device.
    return binding.toMap().value(QStringLiteral("Type")).toString() == ndis;
}

} // namespace

QRV_Framework_Device_Common::QRV_Framework_Device_Common(QRV_Framework_XML_ElementRef device,
                                                         QVariantMap ndis, quint32 major, quint32 minor)
    : m_device(std::move(device)), m_ndis(std::move(ndis)) {
    if (m_device) {
        m_storage = m_device->QRV_Framework_XML_Element_GetChild(QStringLiteral("Storage"));
        m_drivers = ChooseDrivers(m_device, major, minor);
    }
}

QRV_Framework_XML_ElementRef
QRV_Framework_Device_Common::ChooseDrivers(const QRV_Framework_XML_ElementRef& device, quint32 major,
                                           quint32 minor) {
    // Example for system 10.6: children 10.4, 10.5 and 10.7 give 10.5. With 10.4, one without a
    // version and then 10.5, the unversioned child replaces 10.4 and keeps 10.5 out. A 10.6 child
    // ends the search wherever it stands.
    QRV_Framework_XML_ElementRef choice;
    bool sawUnversioned = false;
    bool sawOlder = false;
    quint32 bestOlderMinor = 0;
    for (const auto& child : device->QRV_Framework_XML_Element_GetChildren(QStringLiteral("Drivers"))) {
        const QString text =
            child->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("SystemVersion"));
        if (text.isNull()) {
            choice = child;
            sawUnversioned = true;
            continue;
        }
        quint32 childMajor = 0, childMinor = 0;
        if (!readSystemVersion(text, &childMajor, &childMinor)) continue;
        if (childMajor != major) continue;
        if (childMinor == minor) return child;
        // The strict comparison keeps the first of two children with the same older minor. Once an
        // unversioned child was seen, older versions no longer count.
        if (childMinor < minor && !sawUnversioned && (!sawOlder || childMinor > bestOlderMinor)) {
            choice = child;
            sawOlder = true;
            bestOlderMinor = childMinor;
        }
    }
    return choice;
}

QString QRV_Framework_Device_Common::QRV_Framework_Device_Common_DriverDir() const {
    for (const auto& element : {m_drivers, m_device}) {
        if (!element) continue;
        const QString dir = element->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("Directory"));
        if (!dir.isNull()) return dir;
    }
    if (m_device) {
        const QString name = m_device->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("Name"));
        if (!name.isNull()) return name;
    }
    return QStringLiteral(".");
}

QString QRV_Framework_Device_Common::description() const {
    const QString name =
        m_device ? m_device->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("Name")) : QString();
    return QStringLiteral("<QRV_Framework_Device_Common %1>").arg(name);
}

// --- Kernel drivers ----------------------------------------------------------------------------------------

void QRV_Framework_Device_Common::QRV_Framework_Device_Common_StartDriverTimer(
    const DeviceRecordRef& record) {
    // The check runs on the calling thread and sends no request; it only looks up what is
    // installed. The record must not be null, as LoadDrivers reads it right away.
    const bool installed = LoadDrivers(record, true);
    QRV_Framework_Device_Common_StartDriverTimer(record, installed ? 5.0 : 1.0);
}

void QRV_Framework_Device_Common::QRV_Framework_Device_Common_StartDriverTimer(const DeviceRecordRef& record,
                                                                               double seconds) {
    if (!record) return;
    // The timer needs the devices thread's event loop.
    const auto devices = QRV_Framework_Thread_Devices::Instance();
    // The queued call holds its own reference to the record, so the record lives until it runs;
    // there IsCurrent is true and the code below is reached. If no devices thread exists, the
    // timer starts on the calling thread.
    if (devices && !QRV_Framework_Thread_Devices::IsCurrent()) {
        devices->PerformSelector(
            [record, seconds] { QRV_Framework_Device_Common_StartDriverTimer(record, seconds); }, false);
        return;
    }
    QRV_Framework_Device_Common_StopDriverTimer(record);
    // Keeps the delay between 0 and one day: 5.0 becomes 5000 ms and a negative value 0.
    const double ms = std::clamp(seconds * 1000.0, 0.0, 86400000.0);
    StartRecordTimer(record, kLoadDriverTimer, qint64(ms),
                     [](const DeviceRecordRef& target) { LoadDrivers(target, false); });
    QRV_Log(QRV_Log_Calls, "%@ Delay:%g", record->value(QStringLiteral("Key")), seconds);
}

void QRV_Framework_Device_Common::QRV_Framework_Device_Common_StopDriverTimer(const DeviceRecordRef& record) {
    if (!record || !record->value(kLoadDriverTimer).isValid()) return;
    QRV_Log(QRV_Log_Calls, "Stopping the driver timer of %@", record->value(QStringLiteral("Key")));
    record->removeValue(kLoadDriverTimer);
}

void QRV_Framework_Device_Common::StartRecordTimer(const DeviceRecordRef& record, const QString& key,
                                                   qint64 ms,
                                                   std::function<void(const DeviceRecordRef&)> fire) {
    std::weak_ptr<DeviceRecord> weakRecord = record;
    // The callback must recognise its own timer, which does not exist yet when the lambda is
    // built, so the holder is filled in afterwards. Holder and record are both weak: strong
    // references would form cycles, from the timer to itself and from the record through its timer
    // back to the record.
    auto holder = std::make_shared<std::weak_ptr<DriverTimer>>();
    auto timer = std::make_shared<DriverTimer>([weakRecord, holder, key, fire = std::move(fire)] {
        const DeviceRecordRef target = weakRecord.lock();
        // This strong reference keeps the timer alive after removeValue drops the record's one, so
        // the running callback is not destroyed under itself.
        const std::shared_ptr<DriverTimer> self = holder->lock();
        if (!self) return;
        // Must come before the last reference goes, because the destructor chooses deferred
        // deletion by this flag.
        self->markFired();
        if (!target) return;
        {
            // Comparing and removing are one step under the record's mutex, so a newer timer under
            // the key is left alone. The lock ends before fire is called, which may take long or
            // use the record itself.
            std::lock_guard lock(target->Mutex());
            if (QRV::toObject(target->value(key)) != self) return;
            target->removeValue(key);
        }
        fire(target);
    });
    *holder = timer;
    // The callback arrives through this thread's event loop, so even with 0 ms it runs only after
    // the record holds the timer.
    timer->startIn(ms);
    record->setValue(key, QRV::wrap(timer));
}

bool QRV_Framework_Device_Common::LoadDrivers(const DeviceRecordRef& record, bool checkInstallOnly) {
    QRV_Log(QRV_Log_Calls, "LoadDrivers %@%s", record->value(QStringLiteral("Key")),
            checkInstallOnly ? " (check)" : "");
    const auto common = commonOf(record);
    const QRV_Framework_XML_ElementRef drivers = common ? common->Drivers() : nullptr;
    // No driver set counts as everything installed, so the check leads to the longer delay.
    if (!drivers) return true;
    const auto children = drivers->QRV_Framework_XML_Element_GetChildren(QStringLiteral("Driver"));

    if (checkInstallOnly) {
        for (const auto& driver : children) {
            if (!eligible(driver, record)) continue;
            const QString when = driver->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("When"));
            // A driver with another "When", such as "Load", ends the check at once with false,
            // whether or not it is installed.
            if (!when.isNull() && when != QLatin1String("Install")) return false;
            const QString kext = driver->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("KEXT"));
            // Without a module name there is nothing to look up, so the entry does not affect the
            // answer.
            if (kext.isNull()) continue;
            const bool installed = CheckKextInstalled(kext);
            QRV_Log(QRV_Log_Calls, "%@ -> %sinstalled", kext, installed ? "" : "not ");
            if (!installed) return false;
        }
        return true;
    }

    // The common data cannot be null here, since the driver set came from it.
    const QString dir = common->QRV_Framework_Device_Common_DriverDir();
    bool sent = false;
    // All unload requests go out before the first load request, and "NDIS" and "When" are not
    // consulted for them. LoadDriver stands left of || so that it is called for every element; the
    // other way round, the first success would skip the rest.
    for (const auto& unload : drivers->QRV_Framework_XML_Element_GetChildren(QStringLiteral("Unload")))
        sent = LoadDriver(unload, record, dir, true) || sent;
    for (const auto& driver : children) {
        if (!eligible(driver, record)) continue;
        const QString when = driver->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("When"));
        // Entries marked "Install" matter only to the check above; those without "When" take part
        // in both passes.
        if (!when.isNull() && when != QLatin1String("Load")) continue;
        sent = LoadDriver(driver, record, dir, false) || sent;
    }
    const QString reenumerate =
        drivers->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("Reenumerate"));
    // A missing "Reenumerate" means yes. When every module is already in the wanted state nothing
    // was sent, and the device is left alone.
    if (sent && (reenumerate.isNull() || reenumerate.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0))
        QRV_Framework_Device_USB::QRV_Framework_Device_Reenumerate(record);
    return true;
}

bool QRV_Framework_Device_Common::LoadDriver(const QRV_Framework_XML_ElementRef& element,
                                             const DeviceRecordRef& record, const QString& driverDir,
                                             bool unload) {
    Q_UNUSED(record);
    if (!CheckDriverBits(element)) return false;
    const QString kext = element->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("KEXT"));
    if (kext.isNull()) return false;
    // The folder serves only the log and the progress report: GetKextStatus looks at the last
    // component, and the service gets the bare module name.
    const QString path = driverDir + QLatin1Char('/') + kext;
    const int state = GetKextStatus(path);
    // Loading goes on only from state 2, unloading from anything but 2. An unknown state 0 passes
    // here when unloading and is then stopped by the name test below.
    if (unload ? state == 2 : state != 2) return false;
    // The name goes to modprobe: only a module name is sent (the service checks it again).
    if (!QRV_Framework_KernelModules::IsValidName(kext)) return false;
    // Answering false here also keeps LoadDrivers from re-enumerating the device for a request
    // nobody would take.
    if (!QRV_Framework_Thread_Find(QString::fromLatin1(QRV_Framework_Thread_Name_Privileged))) {
        QRV_Log(QRV_Log_Error, "No privileged service to %s driver \"%@\"", unload ? "unload" : "load", kext);
        return false;
    }
    QRV_Framework_Privileged_Execute({{QStringLiteral("Command"), unload ? QStringLiteral("Unload Driver")
                                                                         : QStringLiteral("Load Driver")},
                                      {QStringLiteral("Kext"), kext}});
    if (!unload) QRV_Framework_Device_AppInfo::ReportProgress(8, {{QStringLiteral("Driver Path"), path}});
    // True means the request was handed over, not that the module has changed state.
    return true;
}

int QRV_Framework_Device_Common::GetKextStatus(const QString& driverPath) {
    // For example "modem/option" is looked up as "option".
    const QString name = QFileInfo(driverPath).fileName();
    int state = 0;
    if (QRV_Framework_KernelModules::IsValidName(name)) {
        QRV_Log(QRV_Log_Trace, "%@", QRV_Framework_KernelModules::LoadedPath(name));
        state = QRV_Framework_KernelModules::IsLoaded(name) ? 1 : 2;
    }
    QRV_Log(QRV_Log_Trace, "%@ -> %s", driverPath,
            state == 1   ? "Looaded"
            : state == 2 ? "Not loaded"
                         : "Unknown");
    return state;
}

bool QRV_Framework_Device_Common::CheckKextInstalled(const QString& kext) {
    return QRV_Framework_KernelModules::IsInstalled(kext);
}

bool QRV_Framework_Device_Common::CheckDriverBits(const QRV_Framework_XML_ElementRef& element) {
    const QString bits = element->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("Bits"));
    // An element without "Bits" fits either kernel. A plain mismatch, such as "32" on a 64-bit
    // kernel, is skipped without a log line.
    if (bits.isNull()) return true;
    if (bits == QLatin1String("32")) return !QRV_Framework_SystemVersion.Is64Bit;
    if (bits == QLatin1String("64")) return QRV_Framework_SystemVersion.Is64Bit;
    QRV_Log(QRV_Log_Error, "Driver %@ skipped: Bits \"%@\" is neither 32 nor 64",
            element->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("KEXT")), bits);
    return false;
}
