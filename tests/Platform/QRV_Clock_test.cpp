/*
 * Checks the system clock against Qt's own time, and the manual clock that moves only by hand. In
 * the manual clock, advance moves wall time and monotonic time together while setWallClock moves
 * wall time alone, and both notify the listeners. install replaces the clock that current()
 * returns, so the test using it installs null at the end to bring the system clock back.
 */
#include "Platform/Foundation/QRV_Clock.h"

#include <gtest/gtest.h>

#include <QtCore/QTimeZone>

#include <thread>
#include <vector>

namespace {

TEST(QRV_Clock, SystemClockIsUTCAndMonotonic) {
    QRV_Clock& clock = QRV_Clock::current();
    const QDateTime now = clock.now();
    EXPECT_EQ(now.timeSpec(), Qt::UTC);
    EXPECT_LE(qAbs(now.msecsTo(QDateTime::currentDateTimeUtc())), 2000);
    EXPECT_NEAR(clock.secondsSince1970(), double(QDateTime::currentMSecsSinceEpoch()) / 1000.0, 2.0);
    const qint64 first = clock.monotonicMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const qint64 second = clock.monotonicMs();
    // The bound lies below the 20 ms slept to allow for coarse ticks, and there is no upper bound
    // because a busy machine may sleep longer.
    EXPECT_GE(second - first, 15);
}

TEST(QRV_Clock, ManualClockMovesOnlyWhenTold) {
    const QDateTime start(QDate(2024, 1, 1), QTime(12, 0), QTimeZone::utc());
    QRV_ManualClock clock(start);
    EXPECT_EQ(clock.now(), start);
    EXPECT_EQ(clock.monotonicMs(), 0);

    clock.advance(1500);
    EXPECT_EQ(clock.now(), start.addMSecs(1500));
    EXPECT_EQ(clock.monotonicMs(), 1500);
    EXPECT_DOUBLE_EQ(clock.secondsSince1970(), double(start.toSecsSinceEpoch()) + 1.5);

    // A wall-clock jump backwards leaves the monotonic clock alone; later advances move both again.
    const QDateTime earlier = start.addDays(-3);
    clock.setWallClock(earlier);
    EXPECT_EQ(clock.now(), earlier);
    EXPECT_EQ(clock.monotonicMs(), 1500);
    clock.advance(500);
    EXPECT_EQ(clock.now(), earlier.addMSecs(500));
    EXPECT_EQ(clock.monotonicMs(), 2000);

    // A wall clock given in another zone reads back as the same instant in UTC.
    clock.setWallClock(QDateTime(QDate(2024, 6, 1), QTime(14, 0), QTimeZone(7200)));
    EXPECT_EQ(clock.now().timeSpec(), Qt::UTC);
    // 14:00 at an offset of 7200 seconds, two hours ahead of UTC, is 12:00 UTC.
    EXPECT_EQ(clock.now().time(), QTime(12, 0));
}

TEST(QRV_Clock, ListenersHearEveryChangeUntilRemoved) {
    QRV_ManualClock clock;
    std::vector<qint64> heard;
    int other = 0;
    const int id = clock.addListener([&] { heard.push_back(clock.monotonicMs()); });
    // A listener may change the listeners (here: remove itself) without deadlocking.
    int selfId = 0;
    // selfId is captured by reference because its value is known only after addListener returns.
    selfId = clock.addListener([&] {
        ++other;
        clock.removeListener(selfId);
    });
    clock.advance(10);
    clock.setWallClock(clock.now().addSecs(60));
    clock.advance(5);
    // advance(10) is heard at 10, the wall-clock jump still at 10 since it leaves monotonic time
    // alone, and advance(5) at 15.
    EXPECT_EQ(heard, (std::vector<qint64>{10, 10, 15}));
    EXPECT_EQ(other, 1);
    clock.removeListener(id);
    clock.advance(1);
    EXPECT_EQ(heard.size(), 3u);
}

TEST(QRV_Clock, InstalledClockIsTheCurrentOneUntilRestored) {
    auto manual = std::make_shared<QRV_ManualClock>(QDateTime(QDate(2030, 5, 5), QTime(5, 5), QTimeZone::utc()));
    QRV_Clock::install(manual);
    EXPECT_EQ(&QRV_Clock::current(), manual.get());
    EXPECT_EQ(QRV_Clock::current().now().date(), QDate(2030, 5, 5));
    manual->advance(60000);
    EXPECT_EQ(QRV_Clock::current().monotonicMs(), 60000);

    // A reference taken before a new install stays usable.
    QRV_Clock& held = QRV_Clock::current();
    QRV_Clock::install(nullptr);
    manual.reset();
    // The test's own pointer is gone and another clock is installed, so this read works only if
    // the replaced clock is kept alive elsewhere.
    EXPECT_EQ(held.monotonicMs(), 60000);
    EXPECT_NE(&QRV_Clock::current(), &held);
    EXPECT_LE(qAbs(QRV_Clock::current().now().msecsTo(QDateTime::currentDateTimeUtc())), 2000);
}

TEST(QRV_Clock, ManualClockIsSafeAcrossThreads) {
    QRV_ManualClock clock;
    std::atomic<int> calls{0};
    clock.addListener([&] { ++calls; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                clock.advance(1);
                (void)clock.now();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(clock.monotonicMs(), 4000);
    // Four threads of 1000 advances must add up exactly; a lost update or a dropped notification
    // would show as less than 4000.
    EXPECT_EQ(calls.load(), 4000);
}

} // namespace
