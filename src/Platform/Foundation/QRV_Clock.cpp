#include "Platform/Foundation/QRV_Clock.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimeZone>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace {

class SystemClock : public QRV_Clock {
public:
    SystemClock() { m_timer.start(); }
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    qint64 monotonicMs() const override { return m_timer.elapsed(); }

private:
    QElapsedTimer m_timer; // monotonic on Linux
};

std::mutex g_installMutex;
std::atomic<QRV_Clock*> g_current{nullptr};

// The clocks are never destroyed: code that runs while the process exits (logging, say) still reads them.
QRV_Clock& systemClock() {
    static SystemClock* const clock = new SystemClock;
    return *clock;
}

// Installed clocks are kept for the life of the process: a caller may still hold the reference that
// current() gave it when a test installs the next clock.
std::vector<std::shared_ptr<QRV_Clock>>& installedClocks() {
    static auto* const clocks = new std::vector<std::shared_ptr<QRV_Clock>>;
    return *clocks;
}

} // namespace

QRV_Clock::~QRV_Clock() = default;

double QRV_Clock::secondsSince1970() const { return double(now().toMSecsSinceEpoch()) / 1000.0; }

QRV_Clock& QRV_Clock::current() {
    QRV_Clock* clock = g_current.load(std::memory_order_acquire);
    return clock ? *clock : systemClock();
}

void QRV_Clock::install(std::shared_ptr<QRV_Clock> clock) {
    std::lock_guard<std::mutex> lock(g_installMutex);
    if (clock) installedClocks().push_back(clock);
    g_current.store(clock.get(), std::memory_order_release);
}

struct QRV_ManualClock::Private {
    std::mutex mutex;
    QDateTime wall;
    qint64 monotonic = 0;
    int nextListener = 1;
    std::map<int, Listener> listeners;

    void notify() {
        std::vector<Listener> toCall;
        {
            std::lock_guard<std::mutex> lock(mutex);
            toCall.reserve(listeners.size());
            for (const auto& entry : listeners) toCall.push_back(entry.second);
        }
        // Called without the lock, so a listener may read the clock or change its listeners.
        for (const Listener& listener : toCall) listener();
    }
};

QRV_ManualClock::QRV_ManualClock(QDateTime start) : d(std::make_shared<Private>()) {
    d->wall = start.toUTC();
}

QDateTime QRV_ManualClock::now() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->wall;
}

qint64 QRV_ManualClock::monotonicMs() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->monotonic;
}

void QRV_ManualClock::advance(qint64 ms) {
    if (ms < 0) ms = 0; // monotonic time never runs backwards
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->monotonic += ms;
        d->wall = d->wall.addMSecs(ms);
    }
    d->notify();
}

void QRV_ManualClock::setWallClock(const QDateTime& when) {
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->wall = when.toUTC();
    }
    d->notify();
}

int QRV_ManualClock::addListener(Listener listener) {
    std::lock_guard<std::mutex> lock(d->mutex);
    const int id = d->nextListener++;
    d->listeners.emplace(id, std::move(listener));
    return id;
}

void QRV_ManualClock::removeListener(int id) {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->listeners.erase(id);
}
