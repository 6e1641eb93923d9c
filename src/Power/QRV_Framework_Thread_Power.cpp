/*
 * Takes one sleep notice at a time through a chain of steps: WillSleep records it,
 * DisconnectModems starts the disconnect, and the reply, the deadline or the lack of anything to
 * wait for leads to ModemPowerOff, which ends in Allow. The notice's argument is handed from step
 * to step and compared with m_pendingSleep, so that work left over from a replaced notice can be
 * told apart. PowerOn reverses the switch-off from two records that ModemPowerOff leaves: the list
 * PoweredDownModems and the level kept in each modem node. The shared pointer to the thread object
 * has its own mutex, while the sleep state has none and belongs to the power thread.
 */
#include "Power/QRV_Framework_Thread_Power.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_CompletionInvocation.h"
#include "Core/QRV_Framework_Log.h"
#include "Devices/QRV_Framework_Device_Base.h"
#include "AT/QRV_Framework_Modem.h"
#include "Modules/QRV_Framework_Module_ModemCFUN.h"
#include "Modules/QRV_Framework_Module_ModemPIN.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_ClockTimer.h"
#include "TinyXML/QRV_Framework_XML_Element.h"

#include <QtCore/QMetaObject>
#include <QtCore/QThread>

#include <algorithm>
#include <cmath>
#include <mutex>

// Assertions of the power thread name their source as the power manager.
#define QRV_PowerAssert(condition, object)                                                          \
    do {                                                                                            \
        if (!(condition))                                                                           \
            QRV_Framework_Assert_Failed(_QRV_Framework_Text_AssertionFailed, "Power/PowerManager", __LINE__, (object)); \
    } while (0)

namespace {

const QString kSleepKey = QStringLiteral("QRV Sleep");
// The presence of this key marks a modem as switched off, and its value is the level to restore. A
// stored 0 therefore still counts as marked.
const QString kPoweredOffKey = QStringLiteral("QRV Modem was powered off");
// The class and its operation are looked up by these texts at run time, so they must match the
// connect module's names exactly; a mismatch looks the same as having no connect module.
const QString kConnectClass = QStringLiteral("QRV_Framework_Module_ModemConnect");
const QString kDisconnectAll = QStringLiteral("QRV_Framework_Module_ModemConnect_DisconnectAll:");

// Each command of the power-down gets this long: the system's answer waits for all of them.
constexpr double kPowerDownCommandTimeout = 5.0;

std::mutex& instanceMutex() {
    static std::mutex m;
    return m;
}

// The reference gives access to the shared pointer itself, so callers hold instanceMutex() for as
// long as they use it.
std::shared_ptr<QRV_Framework_Thread_Power>& instance() {
    static std::shared_ptr<QRV_Framework_Thread_Power> thread;
    return thread;
}

const char* messageName(quint32 message) {
    switch (message) {
    case QRV_PlatformPower::CanSystemSleep: return "kIOMessageCanSystemSleep";
    case QRV_PlatformPower::SystemWillSleep: return "kIOMessageSystemWillSleep";
    case QRV_PlatformPower::SystemHasPoweredOn: return "kIOMessageSystemHasPoweredOn";
    case QRV_PlatformPower::CanSystemPowerOff: return "kIOMessageCanSystemPowerOff";
    case QRV_PlatformPower::SystemWillPowerOff: return "kIOMessageSystemWillPowerOff";
    default: return nullptr;
    }
}

// Without a root node nothing is written, and the sleep handling goes on.
void setSleep(bool sleeping) {
    if (const QRV_Framework_StorageRef root = QRV_Framework_Root_Storage) root->setBool(sleeping, kSleepKey);
}

} // namespace

QRV_Framework_Thread_Power::QRV_Framework_Thread_Power() = default;

QRV_Framework_Thread_Power::~QRV_Framework_Thread_Power() = default;

bool QRV_Framework_Thread_Power::QRV_Framework_Init() {
    // The lock is held through the launch, so that two callers at once cannot start two threads. A
    // thread object that no longer runs is replaced by a new one, and after a failed launch the
    // pointer is cleared, so a later call can try again.
    std::lock_guard<std::mutex> lock(instanceMutex());
    std::shared_ptr<QRV_Framework_Thread_Power>& thread = instance();
    if (thread && thread->QRV_Framework_Thread_IsRunning()) return true;
    thread = std::make_shared<QRV_Framework_Thread_Power>();
    if (!thread->QRV_Framework_Thread_Launch()) {
        QRV_Log(QRV_Log_Error, "Unable to start the power thread");
        thread.reset();
        return false;
    }
    return true;
}

std::shared_ptr<QRV_Framework_Thread_Power> QRV_Framework_Thread_Power::Instance() {
    std::lock_guard<std::mutex> lock(instanceMutex());
    return instance();
}

void QRV_Framework_Thread_Power::_Shutdown() {
    std::shared_ptr<QRV_Framework_Thread_Power> thread;
    {
        std::lock_guard<std::mutex> lock(instanceMutex());
        // The pointer is taken out under the lock, but the wait below happens without it, so a
        // call of Instance() on the ending thread cannot block against this one. The local copy
        // keeps the object alive until the wait is over.
        thread.swap(instance());
    }
    if (!thread) return;
    thread->QRV_Framework_Thread_Quit();
    if (QThread* system = thread->GetSystemThread()) system->wait();
}

bool QRV_Framework_Thread_Power::QRV_Framework_Thread_Setup() {
    if (!QRV_Framework_Thread::QRV_Framework_Thread_Setup()) return false;
    // The timer is made before the registration, because a notice needs it: WillSleep and PowerOn
    // stop it without checking for null.
    m_disconnectDeadline = new QRV_ClockTimer([this] { DisconnectTimedOut(); });
    // The callback holds only a weak reference, so the registration, which this object owns, does
    // not keep the object alive in a circle.
    std::weak_ptr<QRV_Framework_Thread_Power> weak =
        std::static_pointer_cast<QRV_Framework_Thread_Power>(shared_from_this());
    QString error;
    RootPort = QRV_PlatformPower::registerForSystemPower(
        [weak](quint32 message, quint64 argument) {
            if (const auto self = weak.lock()) self->SystemPowerCallback(message, argument);
        },
        &error);
    if (!RootPort) {
        QRV_Log(QRV_Log_Error, "Unable to register for system power notifications: %@", error);
        delete m_disconnectDeadline;
        m_disconnectDeadline = nullptr;
        return false;
    }
    return true;
}

void QRV_Framework_Thread_Power::QRV_Framework_Thread_Cleanup() {
    // The registration goes before the timer, since the handling of a notice uses the timer.
    RootPort.reset();
    DisconnectedModems = QVariant();
    PoweredDownModems.clear();
    delete m_disconnectDeadline;
    m_disconnectDeadline = nullptr;
    QRV_Framework_Thread::QRV_Framework_Thread_Cleanup();
}

void QRV_Framework_Thread_Power::SystemPowerCallback(quint32 messageType, quint64 argument) {
    // The sleep state is changed without a lock, which holds only while every message arrives on
    // this thread.
    QRV_PowerAssert(currentThread().get() == this, QRV::wrap(currentThread()));
    if (const char* name = messageName(messageType)) QRV_Log(QRV_Log_Milestone, "%s", name);
    else QRV_Log(QRV_Log_Milestone, "%08lx", quint64(messageType));
    switch (messageType) {
    case QRV_PlatformPower::CanSystemSleep:
        // The system is never kept awake.
        if (RootPort) RootPort->allowPowerChange(argument);
        break;
    case QRV_PlatformPower::SystemWillSleep:
        WillSleep(argument);
        break;
    case QRV_PlatformPower::SystemHasPoweredOn:
        PowerOn();
        break;
    // The power-off messages end here too: they are logged and nothing else is done.
    default:
        break;
    }
}

void QRV_Framework_Thread_Power::WillSleep(quint64 argument) {
    // A will-sleep that replaces one still being prepared: the earlier one is answered now, so that no
    // notice is left unanswered.
    if (m_pendingSleep) {
        m_disconnectDeadline->stop();
        DisconnectedModems = QVariant();
        Allow(m_pendingSleep);
    }
    m_pendingSleep = argument;
    // Both limits count from this moment. With an arrival at 1,000 ms and a hold limit of 10,000
    // ms, the disconnect may take until 6,000 ms, and the wait after the switch-off is cut to end
    // by 11,000 ms.
    m_sleepArrivedMs = QRV_Clock::current().monotonicMs();
    m_holdLimitMs = QRV_PlatformPower::sleepHoldLimitMs();
    setSleep(true);
    DisconnectModems(argument);
}

void QRV_Framework_Thread_Power::DisconnectModems(quint64 argument) {
    const QRV_Framework_ClassRef connect = QRV_Framework_ClassRegistry::Find(kConnectClass);
    if (!connect || !connect->answers(kDisconnectAll)) {
        // Nothing can be connected without a connect module; the modems are switched off all the same.
        QRV_Log(QRV_Log_Trace, "No connect module: no connection to take down before sleep");
        ModemPowerOff(argument);
        return;
    }
    // The completion is handled after the current work even when the connect module makes it at once, so
    // that the collection it carries can be compared with the answer kept below.
    QObject* context = m_disconnectDeadline;
    std::weak_ptr<QRV_Framework_Thread_Power> weak =
        std::static_pointer_cast<QRV_Framework_Thread_Power>(shared_from_this());
    auto completion = std::make_shared<QRV_Framework_CompletionInvocation>([weak, context, argument](const QVariant& collection) {
        QMetaObject::invokeMethod(
            context,
            [weak, collection, argument] {
                if (const auto self = weak.lock()) self->HandleDisconnectReply(collection, argument);
            },
            Qt::QueuedConnection);
    });
    const QVariant pending = connect->perform(kDisconnectAll, {QRV::wrap(completion)});
    if (QRV::isAbsent(pending)) {
        // No "/Modems": the connect module never makes the completion, and there is nothing to wait for.
        QRV_Log(QRV_Log_Trace, "No modems to disconnect before sleep");
        ModemPowerOff(argument);
        return;
    }
    // A value here means that a disconnect is outstanding. The reply and the deadline both check
    // it, and whichever comes first clears it, so the other one does not switch the modems off a
    // second time.
    DisconnectedModems = pending;
    QRV_Log(QRV_Log_Calls, "%@", DisconnectedModems);
    // Half of the system's patience goes to the disconnect; the rest is for switching the modems off.
    m_disconnectDeadline->startAt(m_sleepArrivedMs + m_holdLimitMs / 2);
}

void QRV_Framework_Thread_Power::HandleDisconnectReply(const QVariant& collection, quint64 argument) {
    QRV_Log(QRV_Log_Calls, "%@", collection);
    // Each test catches a different late reply: the first one that comes after the deadline or a
    // wake, the second one for a replaced notice (argument 7 while 8 is pending), the third one
    // that carries another collection than the one awaited.
    if (QRV::isAbsent(DisconnectedModems) || argument != m_pendingSleep || !QRV::equal(collection, DisconnectedModems)) {
        QRV_Log(QRV_Log_Trace, "Ignoring the completion of an earlier disconnect");
        return;
    }
    DisconnectedModems = QVariant();
    m_disconnectDeadline->stop();
    ModemPowerOff(argument);
}

void QRV_Framework_Thread_Power::DisconnectTimedOut() {
    if (!m_pendingSleep || QRV::isAbsent(DisconnectedModems)) return;
    QRV_Log(QRV_Log_Error, "The connections were not down in time for sleep; switching the modems off anyway");
    // A completion that arrives later belongs to no sleep any more.
    DisconnectedModems = QVariant();
    ModemPowerOff(m_pendingSleep);
}

double QRV_Framework_Thread_Power::PowerDownDelay(const QRV_Framework_StorageRef& modem) {
    const QRV_Framework_XML_ElementRef quirk =
        QRV_Framework_Device_Base::QRV_Framework_CheckQuirk_Device(modem, QStringLiteral("PowerDown"));
    if (!quirk) return 0.0;
    const QString text = quirk->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("Post-CFUN-Delay"));
    // Text that is no number, is negative or is not finite counts as no delay: " 2.5 " gives 2.5,
    // while "abc", "-1" and "inf" give 0.
    bool ok = false;
    const double seconds = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
}

qint64 QRV_Framework_Thread_Power::PostCFUNMicroseconds(double seconds) {
    if (!(seconds > 0)) return 0;   // also NaN
    const double microseconds = std::floor(0.5 + seconds * 1000000.0);
    // The limit is applied while the value is still a double, because converting one too large for
    // qint64 is undefined. 2.5 s gives 2,500,000, and 5,000 s would be 5,000,000,000 and gives
    // 4,294,967,295.
    return microseconds >= 4294967295.0 ? qint64(4294967295LL) : qint64(microseconds);
}

void QRV_Framework_Thread_Power::ModemPowerOff(quint64 argument) {
    double delay = 0.0;
    if (const QRV_Framework_StorageRef modems = QRV_Framework_Storage::Class_GetNode(QStringLiteral("/Modems"))) {
        QRV_Framework_Modem_ScopedTimeout timeout(kPowerDownCommandTimeout);
        for (const QString& name : modems->GetChildrenKeys()) {
            const QRV_Framework_StorageRef node = modems->GetNode(name);
            // A modem that already carries the mark is passed over: its radio was set to 0, and
            // reading the level again would put that 0 in place of the level to restore.
            if (!node || !QRV::isAbsent(node->objectForKey(kPoweredOffKey))) continue;
            // The lock and the CFUN calls take no modem argument and work on the one selected
            // here, so the selection must come first.
            QRV_Framework_SetModem(node);
            _QRV_Framework_Modem_Lock("Power/PowerManager", __LINE__);
            const int level = QRV_Framework_Module_ModemCFUN::QueryCFUNPlain();
            if (level >= 0) {
                // The level is stored before the radio goes off, since it could not be read
                // afterwards. A modem found at level 1 keeps 1 in its node, and PowerOn sends 1
                // back.
                node->setInteger(level, kPoweredOffKey);
                QRV_Framework_Module_ModemCFUN::SetCFUN(0);
                // The lock stays with this thread until wake.
                PoweredDownModems.push_back(node);
            } else {
                QRV_Log(QRV_Log_Error, "Unable to read the functionality level of %@; leaving it on", node->GetPath());
                // This modem does not enter PoweredDownModems, so PowerOn would never release its
                // lock.
                _QRV_Framework_Modem_Unlock("Power/PowerManager", __LINE__);
            }
            // The modems share one wait after the loop, so the longest delay is enough: 2 s and 3
            // s give 3 s, not 5 s.
            delay = std::max(delay, PowerDownDelay(node));
            QRV_Framework_SetModem(nullptr);
        }
    }
    qint64 microseconds = PostCFUNMicroseconds(delay);
    const qint64 now = QRV_Clock::current().monotonicMs();
    // Waiting past the system's patience would only keep this thread from the wake that follows.
    const qint64 leftMs = std::max<qint64>(0, m_sleepArrivedMs + m_holdLimitMs - now);
    // With the hold ending at 11,000 ms and the time now 9,000 ms, 2,000 ms are left, and a delay
    // of 3,000,000 µs is cut to 2,000,000 µs. Once the limit has passed, nothing is left and the
    // delay becomes 0.
    if (microseconds > leftMs * 1000) {
        QRV_Log(QRV_Log_Error, "Post-CFUN delay of %ld µs cut to the %ld µs left before sleep", microseconds, leftMs * 1000);
        microseconds = leftMs * 1000;
    }
    QRV_Log(QRV_Log_Trace, "Post-CFUN sleep: %ld µs", microseconds);
    QRV_ClockTimer::sleepFor(microseconds, now);
    Allow(argument);
}

void QRV_Framework_Thread_Power::Allow(quint64 argument) {
    // The notice stops being pending before it is answered, so a wake that follows does not take
    // it for an unfinished preparation.
    if (argument == m_pendingSleep) m_pendingSleep = 0;
    if (RootPort && !RootPort->allowPowerChange(argument))
        QRV_Log(QRV_Log_Error, "The system did not take the answer to its sleep notice");
}

void QRV_Framework_Thread_Power::PowerOn() {
    // A wake before the sleep was allowed (the system gave up on sleeping): the preparation ends here, and
    // whatever was switched off already is restored below.
    if (m_pendingSleep) {
        m_disconnectDeadline->stop();
        DisconnectedModems = QVariant();
        m_pendingSleep = 0;
    }
    // Only the modems this thread switched off and locked are visited; one whose level could not
    // be read was left on and needs nothing.
    for (const QRV_Framework_StorageRef& node : PoweredDownModems) {
        const QVariant mark = node->objectForKey(kPoweredOffKey);
        if (QRV::isAbsent(mark)) continue;
        // A mark that does not convert becomes -1 and is caught by the assertion, before the cast
        // to unsigned could turn it into a huge level.
        const qint64 level = QRV::toInt64(mark, -1);
        QRV_PowerAssert(level >= 0, mark);
        QRV_Framework_SetModem(node);
        QRV_Framework_Module_ModemCFUN::SetCFUN(unsigned(level));
        QRV_Framework_Modem_QueryCPIN(false);
        // The lock is released only after the level is restored and the PIN state queried, so
        // other threads' commands wait until then.
        _QRV_Framework_Modem_Unlock("Power/PowerManager", __LINE__);
        QRV_Framework_SetModem(nullptr);
        // If the mark stayed, ModemPowerOff would pass over this modem at the next sleep and leave
        // its radio on.
        node->removeObjectForKey(kPoweredOffKey);
    }
    PoweredDownModems.clear();
    // The flag is taken back last, so it still reads as sleeping while modems are being restored.
    setSleep(false);
}

void QRV_Framework_Power_RegisterClasses() {
    QRV_Framework_Class power;
    power.name = QStringLiteral("QRV_Framework_Thread_Power");
    power.init = [](const QRV_Framework_Class&) { return QRV_Framework_Thread_Power::QRV_Framework_Init(); };
    QRV_Framework_ClassRegistry::Register(std::move(power));
}
