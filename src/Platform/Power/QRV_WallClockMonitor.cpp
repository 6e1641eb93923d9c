/*
 * Calls a callback when the wall clock is set, either from a timerfd that the kernel cancels or
 * from a simulated announcement. start picks the backend; the real one arms the timer and attaches
 * a notifier, whose activation leads to readTimer, which arms the timer again and then reports.
 * Simulated monitors sit in a mutex-guarded set from start until their destructor. When the timer
 * cannot be set up, start still returns a monitor, with m_watching false.
 */
#include "Platform/Power/QRV_WallClockMonitor.h"

#include "Platform/Foundation/QRV_PlatformLog.h"
#include "Platform/Foundation/QRV_SystemPaths.h"

#include <QtCore/QMetaObject>
#include <QtCore/QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include <sys/timerfd.h>
#include <unistd.h>

namespace {

std::mutex& simMutex() {
    static std::mutex m;
    return m;
}

std::set<QRV_WallClockMonitor*>& simMonitors() {
    // Allocated once and never deleted, so the set outlives static destruction.
    static auto* const monitors = new std::set<QRV_WallClockMonitor*>;
    return *monitors;
}

} // namespace

QRV_WallClockMonitor::QRV_WallClockMonitor(std::function<void()> callback) : m_callback(std::move(callback)) {}

std::unique_ptr<QRV_WallClockMonitor> QRV_WallClockMonitor::start(std::function<void()> callback) {
    std::unique_ptr<QRV_WallClockMonitor> monitor(new QRV_WallClockMonitor(std::move(callback)));
    if (QRV_PlatformIsSim()) {
        monitor->m_sim = true;
        monitor->m_watching = true;
        std::lock_guard<std::mutex> lock(simMutex());
        simMonitors().insert(monitor.get());
        return monitor;
    }
    // Non-blocking, so a read with nothing to report gives EAGAIN instead of stalling the event
    // loop.
    monitor->m_fd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (monitor->m_fd < 0) {
        QRV_PlatformLog(QRV_Log_Error, "Unable to watch the system clock: %s", std::strerror(errno));
        return monitor;
    }
    if (!monitor->armTimer()) return monitor;
    monitor->m_notifier = new QSocketNotifier(monitor->m_fd, QSocketNotifier::Read, monitor.get());
    QObject::connect(monitor->m_notifier, &QSocketNotifier::activated, monitor.get(),
                     [m = monitor.get()] { m->readTimer(); });
    monitor->m_watching = true;
    return monitor;
}

QRV_WallClockMonitor::~QRV_WallClockMonitor() {
    if (m_sim) {
        std::lock_guard<std::mutex> lock(simMutex());
        simMonitors().erase(this);
    }
    // The notifier goes before the descriptor is closed: the event loop must not watch a closed
    // number, which the system may hand out again.
    delete m_notifier;
    m_notifier = nullptr;
    if (m_fd >= 0) ::close(m_fd);
}

// An absolute expiry far in the future: the timer never runs out, it is only ever cancelled by a
// setting of the clock.
bool QRV_WallClockMonitor::armTimer() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct itimerspec expiry {};
    // Cancelling on a clock change needs an absolute expiry, hence the current time as the base.
    // The offset is 3153600000 seconds, more than a 32-bit int holds, which is why the product
    // starts with a long long.
    expiry.it_value.tv_sec = now.tv_sec + 100LL * 365 * 24 * 3600;
    if (::timerfd_settime(m_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &expiry, nullptr) != 0) {
        QRV_PlatformLog(QRV_Log_Error, "Unable to watch the system clock: %s", std::strerror(errno));
        return false;
    }
    return true;
}

void QRV_WallClockMonitor::readTimer() {
    quint64 expirations = 0;
    const ssize_t n = ::read(m_fd, &expirations, sizeof expirations);
    // ECANCELED is the normal report of a set clock here, not a failure.
    if (n < 0 && errno == ECANCELED) {
        // The cancellation also disarms the timer; arm it again before telling anyone.
        armTimer();
        if (m_callback) m_callback();
        return;
    }
    if (n < 0 && errno == EAGAIN) return;
    // The far expiry passed (a clock set a century ahead counts as a change as well).
    armTimer();
    if (m_callback) m_callback();
}

void QRV_WallClockMonitor::simulateClockChange() {
    std::lock_guard<std::mutex> lock(simMutex());
    // The lock covers only the posting. Each callback runs later on its monitor's thread, and Qt
    // drops the call if the monitor is destroyed first.
    for (QRV_WallClockMonitor* monitor : simMonitors())
        QMetaObject::invokeMethod(monitor, [monitor] {
            if (monitor->m_callback) monitor->m_callback();
        }, Qt::QueuedConnection);
}
