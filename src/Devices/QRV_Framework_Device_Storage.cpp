/*
 * Decides which storage media of described USB devices matter and sets off the switching method
 * their model names. Setup takes two steps: Init notes the kinds of media each element asks for
 * and Start arms them; until a kind is armed its arrivals are ignored. An arriving disk leads
 * straight to a switch or, for linked devices, is kept in the record while a timer waits for its
 * partner. MyEject reports the switch, runs the method between its delays and ends the wait. The
 * one instance holds the armed kinds; the state of a wait lives in the device's record.
 */
#include "Devices/QRV_Framework_Device_Storage.h"

#include "Core/QRV_Framework_Log.h"
#include "Devices/QRV_Framework_Device_AppInfo.h"
#include "Devices/QRV_Framework_Device_USB.h"
#include "Devices/QRV_Framework_Switching.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_ClockTimer.h"

#include <mutex>

namespace {

const QString kStorageDeviceKey = QStringLiteral("Key");
// The three values of a linked wait. clearLinkedState removes them together, so a value added for
// the wait belongs there too.
const QString kCDObject = QStringLiteral("QRV CD Object");
const QString kOtherObject = QStringLiteral("QRV Other Object");
const QString kEjectTimer = QStringLiteral("QRV Eject Timer");

// Guards the pointer, not the object behind it. Callers copy the reference under the lock and work
// after releasing it, so _Reset cannot destroy an instance that is in use.
std::mutex g_lock;
QRV_Framework_Device_StorageRef g_instance;

bool isCD(const QRV_PlatformDeviceEntry& medium) {
    return medium.property(QStringLiteral("ID_CDROM")) == QLatin1String("1");
}

QString bsdName(const QRV_PlatformDeviceEntry& medium) {
    return medium.property(QStringLiteral("DEVNAME"));
}

QRV_Framework_Device_BaseRef watcherOf(const DeviceRecordRef& record) {
    return record ? QRV::objectAs<QRV_Framework_Device_Base>(record->value(QStringLiteral("Instance")))
                  : nullptr;
}

// Null when the record, its watcher or the watcher's common part is missing; attribute() accepts
// that null, so callers need no check of their own.
QRV_Framework_XML_ElementRef storageOf(const DeviceRecordRef& record) {
    const auto watcher = watcherOf(record);
    if (!watcher || !watcher->QRV_Framework_Device_GetCommon()) return nullptr;
    return watcher->QRV_Framework_Device_GetCommon()->Storage();
}

// A null element gives a null text, which then fails the comparisons of the callers like a missing
// attribute.
QString attribute(const QRV_Framework_XML_ElementRef& element, const QString& name) {
    return element ? element->QRV_Framework_XML_Element_GetAttributeValue(name) : QString();
}

// A switch delay of the description, cut to the bound, on the clock the tests drive.
void switchDelay(const QRV_Framework_XML_ElementRef& storage, const QString& name,
                 const DeviceRecordRef& record) {
    const QString text = attribute(storage, name);
    if (text.isNull()) return;
    // Counted from before the log line that tells a watcher of the log the delay has begun.
    const qint64 from = QRV_Clock::current().monotonicMs();
    qint64 micro = QRV_Framework_Device_Base::DelayMicroseconds(text);
    // 30.0 seconds make 30,000,000 microseconds: a delay of 2,500,000 is slept in full, one of
    // 90,000,000 is logged and cut.
    const auto limit = qint64(QRV_Framework_Device_Storage::kMaxSwitchDelaySeconds * 1000000.0);
    if (micro > limit) {
        QRV_Log(QRV_Log_Error, "%@ %@ of device \"%@\" is cut to %g seconds", name, text,
                record->value(kStorageDeviceKey), QRV_Framework_Device_Storage::kMaxSwitchDelaySeconds);
        micro = limit;
    }
    QRV_ClockTimer::sleepFor(micro, from);
}

// A medium kept in the record.
class KeptMediumObject : public QRV_Object {
public:
    // Holds its own copy of the entry, so the medium's name and properties stay readable after the
    // medium has left the device tree.
    explicit KeptMediumObject(QRV_PlatformDeviceEntry medium) : entry(std::move(medium)) {}
    QString description() const override { return bsdName(entry); }
    const QRV_PlatformDeviceEntry entry;
};

// The timer of a linked device's wait, kept in the record as "QRV Eject Timer". It refers to its record
// weakly: the record holds the timer, and a record that was dropped (its device left) ends the wait.
class EjectTimer : public QRV_Object {
public:
    // The time limit counts from here on the monotonic clock; moving the next firing does not
    // extend it.
    explicit EjectTimer(const DeviceRecordRef& record)
        : m_record(record), m_startedMs(QRV_Clock::current().monotonicMs()) {}
    ~EjectTimer() override {
        // The Qt timer belongs to the devices thread; the last reference may go elsewhere.
        if (m_timer) m_timer->deleteLater();
    }

    // Separate from the constructor because the callback needs a weak reference to the finished
    // shared object. A strong one would let the timer keep its own owner alive for good. While
    // fire() runs, the locked reference keeps the object alive even if clearLinkedState drops the
    // record's.
    void arm(const std::shared_ptr<EjectTimer>& self) {
        std::weak_ptr<EjectTimer> weak = self;
        m_timer = new QRV_ClockTimer([weak] {
            if (const auto timer = weak.lock()) timer->fire();
        });
        m_timer->startIn(QRV_Framework_Device_Storage::FirstFiringMs);
    }
    // Does nothing after invalidate(), so a late request cannot revive a wait that has ended.
    void moveNextFiring(qint64 ms) {
        if (m_timer && m_valid) m_timer->startIn(ms);
    }
    void invalidate() {
        m_valid = false;
        if (m_timer) m_timer->stop();
    }
    bool isValid() const { return m_valid; }
    QString description() const override { return QStringLiteral("<QRV Eject Timer>"); }

private:
    void fire();

    std::weak_ptr<DeviceRecord> m_record;
    QRV_ClockTimer* m_timer = nullptr;
    qint64 m_startedMs;
    bool m_valid = true;
};

std::shared_ptr<EjectTimer> ejectTimerOf(const DeviceRecordRef& record) {
    return QRV::objectAs<EjectTimer>(record->value(kEjectTimer));
}

// The end of a linked wait: the timer stops and the kept media are forgotten.
void clearLinkedState(const DeviceRecordRef& record) {
    // Locked over all the steps, so that other code taking this mutex sees the whole wait or none
    // of it.
    std::lock_guard lock(record->Mutex());
    if (const auto timer = ejectTimerOf(record)) timer->invalidate();
    record->removeValue(kCDObject);
    record->removeValue(kOtherObject);
    record->removeValue(kEjectTimer);
}

// One poll of the wait. The checks run from cheapest end to decision: record gone, timer replaced,
// device gone, time used up; TryLinkedEject is asked when none of them applies.
void EjectTimer::fire() {
    const DeviceRecordRef record = m_record.lock();
    if (!record || !m_valid) {
        invalidate();
        return;
    }
    const auto self = std::static_pointer_cast<EjectTimer>(shared_from_this());
    // When the record holds another timer or none, this one stops itself and leaves the record's
    // values alone, since they may belong to a newer wait.
    if (ejectTimerOf(record) != self) {
        invalidate();
        return;
    }
    const QString key = record->value(kStorageDeviceKey).toString();
    const QString usbDevice = record->value(QStringLiteral("IOObject")).toString();
    // A record without a path skips this lookup; its wait is then bounded by the time limit and
    // the life of the record.
    if (!usbDevice.isEmpty() && !QRV_PlatformDevices::instance().entry(usbDevice)) {
        QRV_Log(QRV_Log_Trace, "Device \"%@\" left while its storage switch waited", key);
        clearLinkedState(record);
        return;
    }
    // At 29,990 ms the wait still goes on; at 30,000 ms it is given up without a switch.
    if (QRV_Clock::current().monotonicMs() - m_startedMs >= QRV_Framework_Device_Storage::LinkedWaitLimitMs) {
        QRV_Log(QRV_Log_Error, "No CD storage appeared on device \"%@\" within %d seconds; no switch", key,
                int(QRV_Framework_Device_Storage::LinkedWaitLimitMs / 1000));
        clearLinkedState(record);
        return;
    }
    // A repeating timer: the next firing is the interval away unless the decision below moves it.
    moveNextFiring(QRV_Framework_Device_Storage::RepeatMs);
    QRV_Framework_Device_Storage::TryLinkedEject(record, false);
}

} // namespace

QRV_Framework_Device_Storage::QRV_Framework_Device_Storage() = default;

void QRV_Framework_Device_Storage::QRV_Framework_Device_Storage_Init(
    const QRV_Framework_XML_ElementRef& storage) {
    QRV_Framework_Device_StorageRef instance;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // The constructor is private, so std::make_shared could not reach it.
        if (!g_instance) g_instance.reset(new QRV_Framework_Device_Storage());
        instance = g_instance;
    }
    instance->RegisterNotification(storage);
}

QRV_Framework_Device_StorageRef QRV_Framework_Device_Storage::GlobalInstance() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_instance;
}

void QRV_Framework_Device_Storage::_Reset() {
    std::lock_guard<std::mutex> lock(g_lock);
    g_instance.reset();
}

void QRV_Framework_Device_Storage::RegisterNotification(const QRV_Framework_XML_ElementRef& storage) {
    // "Type" is compared without case, "Other" exactly. A null element or another type registers
    // nothing, and its "Other" is not looked at.
    if (attribute(storage, QStringLiteral("Type")).compare(QLatin1String("CD"), Qt::CaseInsensitive) != 0)
        return;
    m_cdMade = true;
    if (!m_otherMade && attribute(storage, QStringLiteral("Other")) == QLatin1String("Linked"))
        m_otherMade = true;
}

// An element registered after this call takes effect with the next call; kinds already armed stay
// armed.
void QRV_Framework_Device_Storage::QRV_Framework_Device_Storage_Start() {
    const auto instance = GlobalInstance();
    if (!instance) return;
    // Each kind is armed once; what was made is used up by arming it.
    if (instance->m_otherMade) {
        QRV_Log(QRV_Log_Milestone, "Adding storage notification");
        instance->m_otherArmed = true;
        instance->m_otherMade = false;
    }
    if (instance->m_cdMade) {
        QRV_Log(QRV_Log_Milestone, "Adding CD storage notification");
        instance->m_cdArmed = true;
        instance->m_cdMade = false;
    }
}

void QRV_Framework_Device_Storage::QRV_Framework_Device_Publish(const QRV_PlatformDeviceEntry& medium,
                                                                const DeviceRecordRef& record) {
    const auto instance = GlobalInstance();
    if (instance && record) instance->Publish(medium, record);
}

void QRV_Framework_Device_Storage::Publish(const QRV_PlatformDeviceEntry& medium,
                                           const DeviceRecordRef& record) {
    if (medium.subsystem != QLatin1String("block") || medium.devType != QLatin1String("disk")) return;
    const bool cd = isCD(medium);
    // The kinds are armed for all models together. Once one model is linked, a non-CD disk of an
    // unlinked device also passes here, but it is then just logged.
    if (cd ? !m_cdArmed : !m_otherArmed) return;
    const QString key = record->value(kStorageDeviceKey).toString();
    const auto watcher = watcherOf(record);
    const bool linked = attribute(storageOf(record), QStringLiteral("Other")) == QLatin1String("Linked");
    QRV_Log(QRV_Log_Milestone, "Detected %s storage %@ on device %@%s", cd ? "CD" : "non-CD", bsdName(medium),
            key, linked ? " (linked storages)" : "");
    if (linked) {
        // A later medium of the same kind replaces the one kept before.
        record->setValue(cd ? kCDObject : kOtherObject,
                         QRV::wrap(std::make_shared<KeptMediumObject>(medium)));
        TryLinkedEject(record, true);
    } else if (cd) {
        // With the flag set the CD is ejected directly: no progress reports, no delays, and the
        // "Method" of the model is not consulted.
        if (watcher && watcher->EjectFlag())
            QRV_Framework_Switching_EjectCD::QRV_Framework_Switching_Do(medium, record);
        else
            MyEject(medium, record);
    }
}

std::optional<QRV_PlatformDeviceEntry> QRV_Framework_Device_Storage::KeptMedium(const DeviceRecordRef& record,
                                                                                const QString& key) {
    if (!record) return std::nullopt;
    const auto kept = QRV::objectAs<KeptMediumObject>(record->value(key));
    if (!kept) return std::nullopt;
    return kept->entry;
}

// An arrival calls this as a trial, the timer does not. Card first: at 0 ms the timer is made, it
// polls every 10 ms without a CD, and a CD arriving at 25 ms switches at once through the card. CD
// first: the trial at 0 ms just starts the timer, and the firing at 10 ms uses the CD if no card
// has come.
void QRV_Framework_Device_Storage::TryLinkedEject(const DeviceRecordRef& record, bool trial) {
    // Copies, so the medium given to MyEject stays valid when clearLinkedState removes the kept
    // objects.
    const auto cd = KeptMedium(record, kCDObject);
    const auto other = KeptMedium(record, kOtherObject);
    QRV_Log(QRV_Log_Trace, "CD: %@, Other: %@", cd ? bsdName(*cd) : QStringLiteral("(null)"),
            other ? bsdName(*other) : QStringLiteral("(null)"));
    if (cd && other) {
        MyEject(*other, record);
    } else if (cd && !trial) {
        MyEject(*cd, record);
    } else if (const auto timer = ejectTimerOf(record)) {
        timer->moveNextFiring(FirstFiringMs);
    } else {
        const auto made = std::make_shared<EjectTimer>(record);
        made->arm(made);
        // The record's reference is what keeps the timer: the callback holds a weak one, so
        // without this line the timer would go at the end of the block.
        record->setValue(kEjectTimer, QRV::wrap(made));
    }
}

void QRV_Framework_Device_Storage::MyEject(const QRV_PlatformDeviceEntry& medium,
                                           const DeviceRecordRef& record) {
    const QString key = record->value(kStorageDeviceKey).toString();
    QRV_Log(QRV_Log_Trace, "%@ triggered device switch for \"%@\"", bsdName(medium), key);
    const QVariantMap info{{kStorageDeviceKey, key}};
    QRV_Framework_Device_AppInfo::ReportProgress(3, info);
    EjectStorage(medium, record, info);
    // Reached also when EjectStorage returned without switching, so the timer does not try the
    // same device again.
    clearLinkedState(record);
}

// Takes the info by value, so the method added here does not show in the caller's map. Without a
// "Storage" element of type CD and a method it returns before report 4 and both delays.
void QRV_Framework_Device_Storage::EjectStorage(const QRV_PlatformDeviceEntry& medium,
                                                const DeviceRecordRef& record, QVariantMap info) {
    const QRV_Framework_XML_ElementRef storage = storageOf(record);
    if (!storage) return;
    const QString method = attribute(storage, QStringLiteral("Method"));
    if (attribute(storage, QStringLiteral("Type")).compare(QLatin1String("CD"), Qt::CaseInsensitive) != 0 ||
        method.isNull())
        return;
    info.insert(QStringLiteral("Switching Method"), method);
    QRV_Framework_Device_AppInfo::ReportProgress(4, info);
    switchDelay(storage, QStringLiteral("PreSwitchDelay"), record);
    const auto is = [&](const char* name) {
        return method.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    // Method names ignore case; a name outside this chain runs no switch, though the report and
    // the delays are still made.
    if (is("Eject")) {
        QRV_Framework_Switching_EjectCD::QRV_Framework_Switching_Do(medium, record);
        // Belongs to the "Eject" method alone, and "yes" has to match exactly. The call blocks
        // while the service is asked, and the result is not used.
        if (attribute(storage, QStringLiteral("Reenumerate")) == QLatin1String("yes"))
            QRV_Framework_Device_USB::QRV_Framework_Device_Reenumerate(record);
    } else if (is("Load Drivers")) {
        QRV_Framework_Switching_LoadDrivers::QRV_Framework_Switching_Do(medium, record);
    } else if (is("Run Program")) {
        QRV_Framework_Switching_RunProgram::QRV_Framework_Switching_Do(medium, record);
    } else if (is("Longcheer")) {
        QRV_Framework_Switching_Longcheer::QRV_Framework_Switching_Do(medium, record);
    } else if (is("Huawei HTTP")) {
        QRV_Framework_Switching_HuaweiHTTP::QRV_Framework_Switching_Do(medium, record);
    }
    // Holds the thread after the method has run, and so also puts off the end of a linked wait in
    // MyEject.
    switchDelay(storage, QStringLiteral("PostSwitchDelay"), record);
}

void QRV_Framework_Device_Storage::QRV_Framework_Device_Terminate(const QRV_PlatformDeviceEntry&,
                                                                  const DeviceRecordRef& record) {
    // Asks for the watcher's existence, not for an armed kind, so a lost medium may be reported
    // whose arrival was ignored.
    if (!GlobalInstance() || !record) return;
    const QString key = record->value(kStorageDeviceKey).toString();
    QRV_Log(QRV_Log_Milestone, "Lost storage on device: \"%@\"", key);
    QRV_Framework_Device_AppInfo::ReportProgress(5, QVariantMap{{kStorageDeviceKey, key}});
}

QString QRV_Framework_Device_Storage::description() const {
    return QStringLiteral("<QRV_Framework_Device_Storage CD:%1 Other:%2>").arg(m_cdArmed).arg(m_otherArmed);
}
