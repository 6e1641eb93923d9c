// A one-shot timer counted on the monotonic time of QRV_Clock, on the Qt event loop of the thread that
// made it. With the system clock it is a Qt timer; with a QRV_ManualClock installed it fires when a test
// moves that clock past the deadline, so code that waits can be driven by hand.
//
// Also the blocking form (sleepFor) for code that must hold its thread for a while on the same clock.
#pragma once

#include <QtCore/QObject>

#include <functional>
#include <memory>

class QTimer;
class QRV_ManualClock;

class QRV_ClockTimer : public QObject {
    Q_OBJECT
public:
    explicit QRV_ClockTimer(std::function<void()> fire, QObject* parent = nullptr);
    ~QRV_ClockTimer() override;

    // Arms the timer for the monotonic time (milliseconds of QRV_Clock::current()); a time that has passed
    // fires at the next turn of the event loop. Re-arming replaces the earlier deadline. Call on the
    // timer's thread.
    void startAt(qint64 monotonicMs);
    void startIn(qint64 intervalMs);
    void stop();
    bool isActive() const { return m_active; }
    qint64 deadline() const { return m_deadline; }

    // Blocks the calling thread for the time, counted on QRV_Clock::current() from the monotonic time
    // `from` (milliseconds; -1: now): a real sleep with the system clock, a wait for the clock to be moved
    // on with a manual clock (whole milliseconds, rounded up).
    static void sleepFor(qint64 microseconds, qint64 from = -1);

private:
    struct Link;
    void check();
    void armSystemTimer(qint64 now);
    void detachManualClock();

    std::function<void()> m_fire;
    QTimer* m_timer = nullptr;
    bool m_active = false;
    qint64 m_deadline = 0;
    // Shared with the manual clock's listener, which runs on whatever thread moves the clock.
    std::shared_ptr<Link> m_link;
    QRV_ManualClock* m_manual = nullptr;
    int m_listener = 0;
};
