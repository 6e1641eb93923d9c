#include "Platform/Foundation/QRV_ClockTimer.h"

#include "Platform/Foundation/QRV_Clock.h"

#include <QtCore/QMetaObject>
#include <QtCore/QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// The manual clock's listener reaches the timer through this link; the timer clears it before it goes, so
// a listener running on another thread never posts to a destroyed object.
struct QRV_ClockTimer::Link {
    std::mutex mutex;
    QRV_ClockTimer* timer = nullptr;
};

namespace {
// Qt timers take an int of milliseconds; longer intervals are covered in steps and checked again.
constexpr qint64 kLongestStepMs = 24LL * 24 * 3600 * 1000;
} // namespace

QRV_ClockTimer::QRV_ClockTimer(std::function<void()> fire, QObject* parent)
    : QObject(parent), m_fire(std::move(fire)), m_link(std::make_shared<Link>()) {
    m_link->timer = this;
}

QRV_ClockTimer::~QRV_ClockTimer() {
    detachManualClock();
    std::lock_guard<std::mutex> lock(m_link->mutex);
    m_link->timer = nullptr;
}

void QRV_ClockTimer::startIn(qint64 intervalMs) {
    startAt(QRV_Clock::current().monotonicMs() + std::max<qint64>(0, intervalMs));
}

void QRV_ClockTimer::startAt(qint64 monotonicMs) {
    stop();
    m_active = true;
    m_deadline = monotonicMs;
    QRV_Clock& clock = QRV_Clock::current();
    if (auto* manual = dynamic_cast<QRV_ManualClock*>(&clock)) {
        m_manual = manual;
        std::weak_ptr<Link> weak = m_link;
        m_listener = manual->addListener([weak] {
            const std::shared_ptr<Link> link = weak.lock();
            if (!link) return;
            std::lock_guard<std::mutex> lock(link->mutex);
            if (QRV_ClockTimer* timer = link->timer)
                QMetaObject::invokeMethod(
                    timer, [timer] { timer->check(); }, Qt::QueuedConnection);
        });
        // A deadline that has passed already fires at the next turn, as with a Qt timer.
        QMetaObject::invokeMethod(
            this, [this] { check(); }, Qt::QueuedConnection);
        return;
    }
    armSystemTimer(clock.monotonicMs());
}

void QRV_ClockTimer::armSystemTimer(qint64 now) {
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        connect(m_timer, &QTimer::timeout, this, [this] { check(); });
    }
    m_timer->start(int(std::clamp<qint64>(m_deadline - now, 0, kLongestStepMs)));
}

void QRV_ClockTimer::stop() {
    m_active = false;
    if (m_timer) m_timer->stop();
    detachManualClock();
}

void QRV_ClockTimer::detachManualClock() {
    if (m_manual) {
        m_manual->removeListener(m_listener);
        m_manual = nullptr;
        m_listener = 0;
    }
}

void QRV_ClockTimer::check() {
    if (!m_active) return;
    const qint64 now = QRV_Clock::current().monotonicMs();
    if (now < m_deadline) {
        if (!m_manual) armSystemTimer(now);
        return;
    }
    stop();
    if (m_fire) m_fire();
}

void QRV_ClockTimer::sleepFor(qint64 microseconds, qint64 from) {
    if (microseconds <= 0) return;
    QRV_Clock& clock = QRV_Clock::current();
    if (from < 0) from = clock.monotonicMs();
    auto* manual = dynamic_cast<QRV_ManualClock*>(&clock);
    if (!manual) {
        // Whole milliseconds on both ends: the least that can have passed is one less than their difference,
        // so the sleep is never cut short.
        const qint64 spent = std::max<qint64>(0, clock.monotonicMs() - from - 1) * 1000;
        if (microseconds > spent)
            std::this_thread::sleep_for(std::chrono::microseconds(microseconds - spent));
        return;
    }
    struct Wait {
        std::mutex mutex;
        std::condition_variable moved;
    };
    auto wait = std::make_shared<Wait>();
    const qint64 until = from + (microseconds + 999) / 1000;
    const int listener = manual->addListener([wait] {
        std::lock_guard<std::mutex> lock(wait->mutex);
        wait->moved.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(wait->mutex);
        // The clock is read without the wait's lock held by the listener, so a short slice also covers a
        // move that happened between the read and the wait.
        while (manual->monotonicMs() < until)
            wait->moved.wait_for(lock, std::chrono::milliseconds(50));
    }
    manual->removeListener(listener);
}
