/*
 * Turns a wall-clock date into a countdown and corrects it when the clock jumps or the computer
 * wakes. An armed timer sits in a mutex-guarded set that keeps it alive; firing and cancelling
 * both end in invalidate, which takes it out. Each change of the set queues UpdateActivation to
 * the main thread, which starts or stops the clock and wake observers. Their notifications reach
 * UpdateTimers, which queues a re-arm to each timer's own thread.
 */
#include "Modules/QRV_Framework_Timer.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_ClockTimer.h"
#include "Platform/Power/QRV_PlatformPower.h"
#include "Platform/Power/QRV_WallClockMonitor.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QThread>

#include <atomic>
#include <mutex>
#include <vector>

#define QRV_TimerAssert(condition)                                                                  \
    do {                                                                                            \
        if (!(condition)) QRV_Framework_Assert_Failed(_QRV_Framework_Text_AssertionFailed, "Modules/Timer", __LINE__); \
    } while (0)

namespace {

const QString kClockChanged = QStringLiteral("NSSystemClockDidChangeNotification");
const QString kDidWake = QStringLiteral("NSWorkspaceDidWakeNotification");

// The timer lock: a leaf lock, nothing else is taken while it is held.
std::mutex& timerLock() {
    static std::mutex m;
    return m;
}

std::vector<QRV_Framework_Timer::Ref>& timerSet() {
    // Allocated once and never freed, so timers still armed at exit are not destroyed among the
    // static objects.
    static auto* const timers = new std::vector<QRV_Framework_Timer::Ref>;
    return *timers;
}

// Monitoring state; touched on the main thread only (the flag is also read by tests).
struct Monitoring {
    std::atomic<bool> on{false};
    std::unique_ptr<QRV_WallClockMonitor> clock;
    std::unique_ptr<QRV_PlatformPower::Registration> wake;
};

Monitoring& monitoring() {
    static auto* const m = new Monitoring;
    return *m;
}

void onMainThread(std::function<void()> work) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        QRV_Log(QRV_Log_Error, "No main thread to switch timer monitoring on");
        return;
    }
    // Queued even if the caller is on the main thread already: the change of the set returns first
    // and the work runs later from the event loop.
    QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

} // namespace

QRV_Framework_Timer::Ref QRV_Framework_Timer::InitWithDate(const QDateTime& date, Action action, const QVariant& userInfo) {
    QRV_Log(QRV_Log_Calls, "%@", date);
    Ref timer(new QRV_Framework_Timer);
    timer->m_thread = QThread::currentThread();
    timer->m_fireDate = date;
    timer->m_action = std::move(action);
    timer->m_userInfo = userInfo;
    // Weak, because the timer holds the QRV_ClockTimer whose callback this is; a strong reference
    // would keep the timer alive through its own callback.
    std::weak_ptr<QRV_Framework_Timer> weak = timer;
    timer->m_timer = new QRV_ClockTimer([weak] {
        if (const Ref self = weak.lock()) self->TimerFire();
    });
    timer->arm();
    // Entered last: from here on UpdateTimers may read m_timer from another thread, so it must be
    // set by then.
    AddTimer(timer);
    return timer;
}

QRV_Framework_Timer::~QRV_Framework_Timer() {
    // Later, on its own thread: a Qt timer may only be stopped there, and the last reference may go while
    // the underlying timer is still calling its fire step.
    if (m_timer) m_timer->deleteLater();
}

void QRV_Framework_Timer::arm() {
    // Worked out afresh at each call. With a date of 00:00:00 and a clock at 23:59:30 this gives
    // 30000 ms; if the clock is then put forward to 23:59:50, re-arming gives 10000. A date
    // already past gives a negative number.
    const qint64 remainingMs = QRV_Clock::current().now().msecsTo(m_fireDate);
    m_timer->startIn(remainingMs);
}

void QRV_Framework_Timer::invalidate() {
    QRV_TimerAssert(QThread::currentThread() == m_thread);
    m_fireDate = QDateTime();
    if (m_timer) m_timer->stop();
    // May drop the last reference and destroy this object, so no member is touched after it.
    RemoveTimer(this);
}

void QRV_Framework_Timer::TimerFire() {
    QRV_TimerAssert(QThread::currentThread() == m_thread);
    // The timer set holds the armed timer, and the caller may let go of it inside the action.
    const Ref self = std::static_pointer_cast<QRV_Framework_Timer>(shared_from_this());
    if (m_action) m_action(self);
    // Comes after the action, which therefore still sees the date and a timer counted as armed. If
    // the action has cancelled the timer itself, this second call finds no entry in the set and
    // queues nothing.
    invalidate();
}

void QRV_Framework_Timer::UpdateTimer() {
    QRV_TimerAssert(QThread::currentThread() == m_thread);
    // A re-arm queued before the timer fired or was cancelled may arrive afterwards; the stopped
    // timer and the cleared date keep it from starting again.
    if (m_timer && m_timer->isActive() && m_fireDate.isValid()) arm();
}

QString QRV_Framework_Timer::description() const {
    return QStringLiteral("<QRV_Framework_Timer %1>").arg(m_fireDate.toString(Qt::ISODate));
}

void QRV_Framework_Timer::AddTimer(const Ref& timer) {
    {
        std::lock_guard<std::mutex> lock(timerLock());
        timerSet().push_back(timer);
    }
    onMainThread(&QRV_Framework_Timer::UpdateActivation);
}

void QRV_Framework_Timer::RemoveTimer(QRV_Framework_Timer* timer) {
    Ref removed;   // let go of it after the lock
    {
        std::lock_guard<std::mutex> lock(timerLock());
        auto& timers = timerSet();
        for (auto it = timers.begin(); it != timers.end(); ++it) {
            if (it->get() == timer) {
                // Moved out so that erasing the entry does not run the timer's destructor, and
                // those of the objects its action captured, under the lock.
                removed = std::move(*it);
                timers.erase(it);
                break;
            }
        }
    }
    if (removed) onMainThread(&QRV_Framework_Timer::UpdateActivation);
}

int QRV_Framework_Timer::ArmedCount() {
    std::lock_guard<std::mutex> lock(timerLock());
    return int(timerSet().size());
}

// May lag behind ArmedCount until the queued UpdateActivation has run.
bool QRV_Framework_Timer::IsMonitoring() { return monitoring().on.load(); }

void QRV_Framework_Timer::UpdateActivation() {
    // The count is read now, not when the call was queued, so several queued calls settle on the
    // latest state. A timer added and removed before the event loop runs leaves 0 with monitoring
    // off, and both calls do nothing.
    const int count = ArmedCount();
    Monitoring& m = monitoring();
    if (count == 0 && m.on.load()) {
        QRV_Log(QRV_Log_Trace, "Deactivating timer monitoring");
        m.clock.reset();
        m.wake.reset();
        m.on.store(false);
    } else if (count > 0 && !m.on.load()) {
        QRV_Log(QRV_Log_Trace, "Activating timer monitoring");
        m.clock = QRV_WallClockMonitor::start([] { Notification(kClockChanged); });
        m.wake = QRV_PlatformPower::observeWake([] { Notification(kDidWake); });
        m.on.store(true);
    }
}

void QRV_Framework_Timer::UpdateTimers() {
    std::lock_guard<std::mutex> lock(timerLock());
    for (const Ref& timer : timerSet()) {
        std::weak_ptr<QRV_Framework_Timer> weak = timer;
        // The ClockTimer as context makes the call run on its thread. Queuing also keeps
        // UpdateTimer from running here under the timer lock, and the set's references keep
        // m_timer valid while it is read.
        QMetaObject::invokeMethod(timer->m_timer, [weak] {
            if (const Ref self = weak.lock()) self->UpdateTimer();
        }, Qt::QueuedConnection);
    }
}

void QRV_Framework_Timer::Notification(const QString& name) {
    if (name == kClockChanged) {
        QRV_Log(QRV_Log_Milestone, "System time did change");
        UpdateTimers();
    } else if (name == kDidWake) {
        QRV_Log(QRV_Log_Milestone, "System woke up");
        UpdateTimers();
    }
}
