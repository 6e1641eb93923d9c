// Reports changes of the wall clock: a user or a time service setting the date and time, as opposed to
// its steady passing. Two backends, chosen by QRV_PLATFORM: "linux" keeps a timerfd on CLOCK_REALTIME
// armed with TFD_TIMER_CANCEL_ON_SET, which the kernel cancels whenever the clock is set; "sim" reports
// the changes a test announces with simulateClockChange (a test moving a QRV_ManualClock's wall clock
// says so itself, so that a clock change and a wake-up can be told apart).
//
// The callback runs on the thread that started the monitor, through its Qt event loop.
#pragma once

#include <QtCore/QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

class QRV_WallClockMonitor : public QObject {
    Q_OBJECT
public:
    // Starts watching on the calling thread. Destroy the monitor on the same thread to stop.
    static std::unique_ptr<QRV_WallClockMonitor> start(std::function<void()> callback);
    ~QRV_WallClockMonitor() override;

    // NO when the linux backend could not set up its timer (logged; then no change is reported).
    bool isWatching() const { return m_watching; }

    // sim: every sim monitor of the process reports a change.
    static void simulateClockChange();

private:
    explicit QRV_WallClockMonitor(std::function<void()> callback);
    bool armTimer();
    void readTimer();

    std::function<void()> m_callback;
    bool m_watching = false;
    bool m_sim = false;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};
