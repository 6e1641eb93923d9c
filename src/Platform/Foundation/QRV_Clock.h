// The clock every "now" and every framework timer goes through, so that a test can drive time by hand.
#pragma once

#include <QtCore/QDateTime>

#include <functional>
#include <memory>

class QRV_Clock {
public:
    virtual ~QRV_Clock();

    // Wall-clock time (UTC) and a monotonic time in milliseconds.
    virtual QDateTime now() const = 0;
    virtual qint64 monotonicMs() const = 0;
    // Seconds since 1970 as a double (the log's time stamps).
    double secondsSince1970() const;

    // The process-wide clock; the system clock unless a test installed another.
    static QRV_Clock& current();
    static void install(std::shared_ptr<QRV_Clock> clock);   // nullptr restores the system clock
};

// A clock that only moves when told to. Wall-clock jumps (forward or back) and the passing of time are
// separate, as they are on a real machine; listeners hear about every change.
class QRV_ManualClock : public QRV_Clock {
public:
    explicit QRV_ManualClock(QDateTime start = QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC));

    QDateTime now() const override;
    qint64 monotonicMs() const override;

    // Moves both clocks forward.
    void advance(qint64 ms);
    // Sets the wall clock only (a user or NTP changing the time); the monotonic clock is unchanged.
    void setWallClock(const QDateTime& when);

    // Called after every advance or wall-clock change (from the thread that changed the clock).
    using Listener = std::function<void()>;
    int addListener(Listener listener);
    void removeListener(int id);

private:
    struct Private;
    std::shared_ptr<Private> d;
};
