/*
 * Counts the bytes that pass through a network interface by subtracting a baseline from the latest
 * reading of its counters. A monitor is sent as a command to one sampling thread, which keeps it
 * in a set per interface. Each timer tick reads the counters once per interface, offers the sample
 * to that interface's monitors and then stores it in the node. GetTraffic runs on the caller's
 * thread and joins the two: the baseline comes from the monitor, under its mutex, and the latest
 * sample from the node. The thread has to be set up before a monitor is made, since a registration
 * without it is logged and dropped.
 */
#include "NDIS/QRV_Framework_Netstat.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_ClockTimer.h"
#include "Platform/Network/QRV_PlatformNetState.h"

#include <QtCore/QDateTime>
#include <QtCore/QThread>

#include <chrono>
#include <thread>

// Null until QRV_Framework_Init makes the node and again after _Reset, which is why GetTraffic
// tests it.
QRV_Framework_StorageRef QRV_Framework_Netstat_Storage;

namespace {

const QString kNetstatNode = QStringLiteral("/Netstat");
const QString kHandle = QStringLiteral("Handle");
const QString kAddInterface = QStringLiteral("AddInterface");
const QString kRemInterface = QStringLiteral("RemInterface");
constexpr qint64 kSampleIntervalMs = 1000;

// A static inside a function is built at first use, so it does not depend on the order of static
// set-up. The callers hold the global mutex while they touch the reference.
std::shared_ptr<QRV_Framework_Netstat_Thread>& netstatThread() {
    static std::shared_ptr<QRV_Framework_Netstat_Thread> thread;
    return thread;
}

// A missing key counts as 0, because an invalid QVariant converts to 0.
quint64 counterOf(const QVariantMap& sample, const QString& key) {
    return sample.value(key).toULongLong();
}

// One smaller counter is enough: with a baseline of 5000 in and 300 out, a sample of 6000 in and
// 20 out is below it. Equal counters are not.
bool belowBaseline(const QVariantMap& sample, const QVariantMap& baseline) {
    return counterOf(sample, QRV_Framework_Netstat_BytesIn) <
               counterOf(baseline, QRV_Framework_Netstat_BytesIn) ||
           counterOf(sample, QRV_Framework_Netstat_BytesOut) <
               counterOf(baseline, QRV_Framework_Netstat_BytesOut);
}

// A sample without a valid time is never held to be older, so GetTraffic then uses what the node
// stores.
bool takenBefore(const QVariantMap& sample, const QVariantMap& other) {
    const QDateTime time = sample.value(QRV_Framework_Netstat_Timestamp).toDateTime();
    const QDateTime otherTime = other.value(QRV_Framework_Netstat_Timestamp).toDateTime();
    return time.isValid() && otherTime.isValid() && time < otherTime;
}

std::shared_ptr<QRV_Framework_Netstat> handleOf(const QVariantMap& command) {
    const QVariant handle = command.value(kHandle);
    QRV_AssertObject(handle.isValid(), command);
    auto monitor = QRV::objectAs<QRV_Framework_Netstat>(handle);
    QRV_AssertObject(monitor != nullptr, command);
    return monitor;
}

// Does not wait for the thread. If there is none, the monitor gets no baseline and its GetTraffic
// answers nothing after the full wait.
void sendToThread(const QString& name, const std::shared_ptr<QRV_Framework_Netstat>& monitor) {
    const auto thread = QRV_Framework_Netstat_Thread::Instance();
    if (!thread) {
        QRV_Log(QRV_Log_Error, "No netstat thread for %@", monitor->interface());
        return;
    }
    thread->QRV_Framework_Thread_RunCommandWithoutReply(
        QVariantMap{{QStringLiteral("Command"), name}, {kHandle, QRV::wrap(monitor)}});
}

} // namespace

// --- Monitor -------------------------------------------------------------------------------------------

std::shared_ptr<QRV_Framework_Netstat> QRV_Framework_Netstat::InitWithInterface(const QString& interface) {
    auto monitor = std::make_shared<QRV_Framework_Netstat>();
    // The name has to be in place before the monitor is sent: the netstat thread reads it without
    // the mutex and uses it as the map key, so it must not change later.
    monitor->_Interface = interface;
    sendToThread(kAddInterface, monitor);
    return monitor;
}

void QRV_Framework_Netstat::invalidate() {
    QRV_Log(QRV_Log_Calls, "%@", _Interface);
    // shared_from_this needs a monitor owned by a shared_ptr, as InitWithInterface makes it. The
    // thread's set holds a reference of its own, so a monitor let go without this call stays
    // registered and keeps the timer running.
    sendToThread(kRemInterface, std::static_pointer_cast<QRV_Framework_Netstat>(shared_from_this()));
}

QString QRV_Framework_Netstat::description() const {
    return QStringLiteral("<QRV_Framework_Netstat %1>").arg(_Interface);
}

void QRV_Framework_Netstat::TakeSample(const QVariantMap& sample) {
    // The netstat thread writes the baseline here while GetTraffic may be reading it on another
    // thread.
    std::lock_guard<std::mutex> guard(_Mutex);
    if (!_StartValues || belowBaseline(sample, *_StartValues)) _StartValues = sample;
}

std::optional<QVariantMap> QRV_Framework_Netstat::GetTraffic() {
    std::optional<QVariantMap> start;
    for (int attempt = 0; attempt < 10; ++attempt) {
        {
            // The baseline is copied, so the rest of the method works with one baseline even if a
            // tick replaces it meanwhile. The lock ends before the sleep, or TakeSample could not
            // deliver.
            std::lock_guard<std::mutex> guard(_Mutex);
            start = _StartValues;
        }
        if (start) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!start || !QRV_Framework_Netstat_Storage) return std::nullopt;
    // The thread hands a sample to the monitors before it writes it into "/Netstat": a node without a
    // sample of the interface, or with one older than the baseline, has not caught up yet, and the
    // baseline is the latest sample there is.
    QVariantMap now = *start;
    const QVariant current = QRV_Framework_Netstat_Storage->objectForKey(_Interface);
    if (current.isValid()) {
        QRV_AssertObject(QRV::isDictionary(current), current);
        const QVariantMap stored = current.toMap();
        // With a baseline taken at 10:00:05 and a stored sample of 10:00:04, the baseline also
        // serves as the latest sample and the traffic is 0.
        if (!takenBefore(stored, *start)) now = stored;
    }
    // The counters went below the baseline: the interface was made anew. The next sample is the new
    // baseline (TakeSample); until then there is nothing to tell, and never a wrapped difference.
    if (belowBaseline(now, *start)) {
        std::lock_guard<std::mutex> guard(_Mutex);
        // Compared again under the lock, because a tick may have set a new baseline since the copy
        // was made. If the copy says 5000, the node 40 and the thread has already taken 40, then
        // 40 is not below 40 and the new baseline stays.
        if (_StartValues && belowBaseline(now, *_StartValues)) _StartValues.reset();
        return std::nullopt;
    }
    // The check above keeps these unsigned differences from wrapping: 5000 in and 900 out against
    // a baseline of 1000 and 200 gives 4000 and 700.
    QVariantMap traffic{
        {QRV_Framework_Netstat_BytesIn,
         QRV::number(quint64(counterOf(now, QRV_Framework_Netstat_BytesIn) -
                             counterOf(*start, QRV_Framework_Netstat_BytesIn)))},
        {QRV_Framework_Netstat_BytesOut,
         QRV::number(quint64(counterOf(now, QRV_Framework_Netstat_BytesOut) -
                             counterOf(*start, QRV_Framework_Netstat_BytesOut)))},
    };
    if (start->contains(QRV_Framework_Netstat_Timestamp))
        traffic.insert(QStringLiteral("Start Time"), start->value(QRV_Framework_Netstat_Timestamp));
    if (now.contains(QRV_Framework_Netstat_Timestamp))
        traffic.insert(QStringLiteral("End Time"), now.value(QRV_Framework_Netstat_Timestamp));
    return traffic;
}

// --- Thread --------------------------------------------------------------------------------------------

bool QRV_Framework_Netstat_Thread::QRV_Framework_Init() {
    QRV_Assert(!Instance() && !QRV_Framework_Storage::Class_GetNode(kNetstatNode));
    // The node comes before the launch, since TimerFire writes to it without a test.
    QRV_Framework_Netstat_Storage = QRV_Framework_Storage::Class_CreateNode(kNetstatNode);
    auto thread = std::make_shared<QRV_Framework_Netstat_Thread>();
    {
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        netstatThread() = thread;
    }
    // Launched without the global mutex: the new thread's set-up may need it.
    if (thread->QRV_Framework_Thread_Launch()) return true;
    // A failed launch takes the thread back, so Instance() answers null and later registrations
    // are logged instead of sent.
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    netstatThread().reset();
    return false;
}

void QRV_Framework_Netstat_Thread::RegisterClass() {
    QRV_Framework_Class cls;
    cls.name = QStringLiteral("QRV_Framework_Netstat_Thread");
    cls.init = [](const QRV_Framework_Class&) { return QRV_Framework_Netstat_Thread::QRV_Framework_Init(); };
    QRV_Framework_ClassRegistry::Register(std::move(cls));
}

// Answers a reference of the caller's own, so the thread object outlives a _Reset that happens
// while it is in use.
std::shared_ptr<QRV_Framework_Netstat_Thread> QRV_Framework_Netstat_Thread::Instance() {
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    return netstatThread();
}

void QRV_Framework_Netstat_Thread::_Reset() {
    std::shared_ptr<QRV_Framework_Netstat_Thread> thread;
    {
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        // Moving empties the shared pointer, so Instance() finds nothing from here on. Quitting
        // and waiting happen after the lock is released, so an ending thread that needs the global
        // mutex can still get it.
        thread = std::move(netstatThread());
    }
    if (thread) {
        thread->QRV_Framework_Thread_Quit();
        // The node may go only once the thread has ended, because a tick under way still writes to
        // it.
        if (QThread* system = thread->GetSystemThread()) system->wait();
    }
    if (QRV_Framework_Netstat_Storage) QRV_Framework_Storage::Class_RemoveNode(kNetstatNode);
    QRV_Framework_Netstat_Storage.reset();
}

bool QRV_Framework_Netstat_Thread::QRV_Framework_Thread_Setup() {
    if (!QRV_Framework_Thread::QRV_Framework_Thread_Setup()) return false;
    registerCommand(kAddInterface, &QRV_Framework_Netstat_Thread::AddInterface);
    registerCommand(kRemInterface, &QRV_Framework_Netstat_Thread::RemInterface);
    return true;
}

void QRV_Framework_Netstat_Thread::QRV_Framework_Thread_Cleanup() {
    Interfaces.clear();
    StopTimer();
    QRV_Framework_Thread::QRV_Framework_Thread_Cleanup();
}

QVariant QRV_Framework_Netstat_Thread::AddInterface(const QVariantMap& command) {
    const auto monitor = handleOf(command);
    StartTimer();
    // The set compares pointers: the same monitor added twice is one entry, while two monitors of
    // one interface each keep their own baseline.
    Interfaces[monitor->interface()].insert(monitor);
    return QVariant();
}

QVariant QRV_Framework_Netstat_Thread::RemInterface(const QVariantMap& command) {
    const auto monitor = handleOf(command);
    const auto it = Interfaces.find(monitor->interface());
    // Removing a monitor that is not registered changes nothing. An interface without monitors
    // leaves the map, so that ticks stop reading it.
    if (it != Interfaces.end()) {
        it->second.erase(monitor);
        if (it->second.empty()) Interfaces.erase(it);
    }
    if (Interfaces.empty()) StopTimer();
    return QVariant();
}

void QRV_Framework_Netstat_Thread::StartTimer() {
    if (!Timer) Timer = new QRV_ClockTimer([this] { TimerFire(); });
    // A new interface is sampled at once; the ticks go on a second apart from then.
    m_nextFire = QRV_Clock::current().monotonicMs();
    Timer->startAt(m_nextFire);
}

void QRV_Framework_Netstat_Thread::StopTimer() {
    // Deleting null does nothing, so this may be called with no timer. The pointer must be null
    // afterwards, because StartTimer makes a new timer only then.
    delete Timer;
    Timer = nullptr;
}

void QRV_Framework_Netstat_Thread::TimerFire() {
    QRV_Assert(Timer != nullptr);
    for (const auto& [name, monitors] : Interfaces) {
        const std::optional<QVariantMap> sample = QueryInterface(name);
        // Without counters the monitors keep their baselines and the node keeps its last sample;
        // the other interfaces are still read.
        if (!sample) continue;
        for (const auto& monitor : monitors) {
            QRV_AssertObject(monitor->interface() == name, name);
            monitor->TakeSample(*sample);
        }
        QRV_Framework_Netstat_Storage->setObject(*sample, name);
    }
    // Re-armed from the planned time, so the ticks keep their second however long a tick took; a tick
    // that fell behind by more than a second is not made up.
    const qint64 now = QRV_Clock::current().monotonicMs();
    m_nextFire += kSampleIntervalMs;
    // A tick planned for 5000 that ends at 5200 is followed by one at 6000. If it ends at 7300,
    // 6000 has passed and the next is at 8300.
    if (m_nextFire <= now) m_nextFire = now + kSampleIntervalMs;
    if (Timer) Timer->startAt(m_nextFire);
}

std::optional<QVariantMap> QRV_Framework_Netstat_Thread::QueryInterface(const QString& interface) {
    const QDateTime timestamp = QRV_Clock::current().now();
    const auto counters = QRV_PlatformNetState::interfaceCounters(interface);
    if (!counters) {
        QRV_Log(QRV_Log_Trace, "%@: no counters", interface);
        return std::nullopt;
    }
    QVariantMap sample{{QRV_Framework_Netstat_BytesIn, QRV::number(counters->bytesIn)},
                       {QRV_Framework_Netstat_BytesOut, QRV::number(counters->bytesOut)},
                       {QRV_Framework_Netstat_Timestamp, timestamp}};
    QRV_Log(QRV_Log_Trace, "%@", sample);
    return sample;
}
