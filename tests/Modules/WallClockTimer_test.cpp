// The wall-clock timer on a manual clock: clock changes and wake-ups come from the sim platform, the
// timer lives on a framework thread, and monitoring is switched on the main thread (this test's thread,
// whose events the test processes while it waits).
#include "Modules/QRV_Framework_Timer.h"

#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Power/QRV_PlatformPower.h"
#include "Platform/Power/QRV_WallClockMonitor.h"
#include "support/FrameworkTestThread.h"
#include "support/TestLogCapture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include "support/QtTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>

namespace {

using namespace std::chrono_literals;

void pumpFor(std::chrono::milliseconds time) {
    // The condition is never true, so events are processed for the whole time.
    pumpUntil([] { return false; }, time);
}

struct Firing {
    QDateTime wallClock;
    QDateTime fireDate;
    QVariant userInfo;
    QThread* thread = nullptr;
};

class WallClockTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureCoreApplication();
        // The manual clock has to be in place before the worker and its timers exist, so that they
        // run on it from the start.
        clock = std::make_shared<QRV_ManualClock>();
        QRV_Clock::install(clock);
        QRV_PlatformPower::simReset();
        worker = FrameworkTestThread::start();
        worker->run([this] { workerThread = QThread::currentThread(); });
        start = clock->now();
    }
    void TearDown() override {
        // Timers are cancelled and released on the thread they live on. A timer that has fired or
        // was cancelled has no valid date any more and is skipped.
        worker->run([this] {
            for (auto& timer : timers)
                if (timer->fireDate().isValid()) timer->invalidate();
            timers.clear();
        });
        // Monitoring is switched off through this thread's events, so they are processed here
        // before the worker stops and the clock is taken away.
        pumpUntil([] { return !QRV_Framework_Timer::IsMonitoring(); });
        worker->stop();
        QRV_Clock::install(nullptr);
    }

    // A timer for the date, made on the worker thread, that records its firing.
    QRV_Framework_Timer::Ref arm(const QDateTime& date, const QVariant& userInfo = QVariant()) {
        QRV_Framework_Timer::Ref timer;
        // The call returns when the block has run on the worker, so the local variable can be
        // captured by reference and returned filled.
        worker->run([&] {
            timer = QRV_Framework_Timer::InitWithDate(date, [this](const QRV_Framework_Timer::Ref& fired) {
                // The action runs on the worker while the test counts from the main thread, hence
                // the lock. The fire date is copied during the call because the timer forgets it
                // afterwards.
                std::lock_guard<std::mutex> lock(mutex);
                firings.push_back({clock->now(), fired->fireDate(), fired->userInfo(), QThread::currentThread()});
            }, userInfo);
            timers.push_back(timer);
        });
        return timer;
    }
    int fired() {
        std::lock_guard<std::mutex> lock(mutex);
        return int(firings.size());
    }
    // Lets every re-arm that a notice posted reach the timers.
    void settle() {
        // The order matters: the main thread's events come first, as they post the re-arms to the
        // worker, and then the worker's queue is emptied. The other way round, a re-arm could
        // still be waiting.
        pumpFor(50ms);
        worker->drain();
    }

    std::shared_ptr<QRV_ManualClock> clock;
    std::shared_ptr<FrameworkTestThread> worker;
    QThread* workerThread = nullptr;
    QDateTime start;
    std::vector<QRV_Framework_Timer::Ref> timers;
    std::mutex mutex;
    std::vector<Firing> firings;
};

TEST_F(WallClockTimerTest, FiresAtItsDateOnItsThreadAndForgetsTheDate) {
    const QDateTime date = start.addSecs(60);
    const auto timer = arm(date, QStringLiteral("midnight"));
    ASSERT_TRUE(pumpUntil([] { return QRV_Framework_Timer::IsMonitoring(); }));
    // One millisecond short of the 60 seconds, so the next step of 1 ms lands exactly on the date.
    clock->advance(59999);
    settle();
    EXPECT_EQ(fired(), 0);
    clock->advance(1);
    ASSERT_TRUE(pumpUntil([&] { return fired() == 1; }));
    EXPECT_EQ(firings[0].wallClock, date);
    EXPECT_EQ(firings[0].fireDate, date);   // still there during the call
    EXPECT_EQ(firings[0].userInfo, QVariant(QStringLiteral("midnight")));
    EXPECT_EQ(firings[0].thread, workerThread);
    // The count rises inside the action, before the timer has cleared its date. Emptying the
    // worker's queue lets that call finish first.
    worker->drain();
    EXPECT_FALSE(timer->fireDate().isValid());
    EXPECT_EQ(timer->userInfo(), QVariant(QStringLiteral("midnight")));
    EXPECT_EQ(QRV_Framework_Timer::ArmedCount(), 0);
    EXPECT_TRUE(pumpUntil([] { return !QRV_Framework_Timer::IsMonitoring(); }));
}

TEST_F(WallClockTimerTest, ClockSetForwardPastTheDateFiresRightAfterTheChange) {
    arm(start.addSecs(3600));
    ASSERT_TRUE(pumpUntil([] { return QRV_Framework_Timer::IsMonitoring(); }));
    TestLogCapture log;
    // Only the wall clock jumps; the elapsed time that the wait is measured by stays put. The date
    // is an hour past, but the timer learns of it only from the notice below.
    clock->setWallClock(start.addSecs(7200));
    settle();
    EXPECT_EQ(fired(), 0) << "elapsed time alone has not reached the date";
    QRV_WallClockMonitor::simulateClockChange();
    ASSERT_TRUE(pumpUntil([&] { return fired() == 1; }));
    EXPECT_EQ(log.count(QStringLiteral("System time did change")), 1);
    EXPECT_EQ(firings[0].wallClock, start.addSecs(7200));
}

TEST_F(WallClockTimerTest, ClockSetBackFiresWhenTheWallClockReachesTheDate) {
    const QDateTime date = start.addSecs(3600);
    arm(date);
    ASSERT_TRUE(pumpUntil([] { return QRV_Framework_Timer::IsMonitoring(); }));
    // The wall clock is now one hour before the start and the date one hour after it, so two hours
    // remain. A timer that kept its old interval would fire after the first hour, when the wall
    // clock is only back at the start.
    clock->setWallClock(start.addSecs(-3600));
    QRV_WallClockMonitor::simulateClockChange();
    settle();
    clock->advance(3600 * 1000);   // the interval that remained before the change
    settle();
    EXPECT_EQ(fired(), 0);
    clock->advance(3600 * 1000);
    ASSERT_TRUE(pumpUntil([&] { return fired() == 1; }));
    EXPECT_EQ(firings[0].wallClock, date);
}

TEST_F(WallClockTimerTest, ADateSleptThroughFiresRightAfterWake) {
    arm(start.addSecs(3600));
    ASSERT_TRUE(pumpUntil([] { return QRV_Framework_Timer::IsMonitoring(); }));
    TestLogCapture log;
    // Asleep, the wall clock runs on and the elapsed-time clock does not.
    clock->setWallClock(start.addSecs(3 * 3600));
    settle();
    EXPECT_EQ(fired(), 0);
    QRV_PlatformPower::simPost(QRV_PlatformPower::SystemHasPoweredOn);
    ASSERT_TRUE(pumpUntil([&] { return fired() == 1; }));
    EXPECT_EQ(log.count(QStringLiteral("System woke up")), 1);
}

TEST_F(WallClockTimerTest, ADateInThePastFiresAtOnce) {
    // There is no wait for monitoring here, as the timer may already have fired before the test
    // could see it switched on.
    arm(start.addSecs(-10));
    ASSERT_TRUE(pumpUntil([&] { return fired() == 1; }));
}

TEST_F(WallClockTimerTest, CancellingTheLastTimerStopsMonitoringAndTheNextStartsItOnce) {
    const auto first = arm(start.addSecs(60));
    const auto second = arm(start.addSecs(120));
    ASSERT_TRUE(pumpUntil([] { return QRV_Framework_Timer::IsMonitoring(); }));
    // One armed timer is enough to keep monitoring on, so it has to survive the first cancellation
    // and end with the second.
    worker->run([&] { first->invalidate(); });
    settle();
    EXPECT_TRUE(QRV_Framework_Timer::IsMonitoring());
    worker->run([&] { second->invalidate(); });
    ASSERT_TRUE(pumpUntil([] { return !QRV_Framework_Timer::IsMonitoring(); }));
    EXPECT_FALSE(first->fireDate().isValid());

    // Cancelled timers never fire, and nobody listens for wake-ups any more.
    TestLogCapture log;
    // Ten minutes pass both dates, 60 and 120 seconds, so a timer that was still armed would show
    // itself.
    clock->advance(600 * 1000);
    QRV_PlatformPower::simPost(QRV_PlatformPower::SystemHasPoweredOn);
    settle();
    EXPECT_EQ(fired(), 0);
    EXPECT_EQ(log.count(QStringLiteral("System woke up")), 0);

    // A new timer switches monitoring on again, with one observation: a wake re-arms it once.
    arm(clock->now().addSecs(60));
    ASSERT_TRUE(pumpUntil([] { return QRV_Framework_Timer::IsMonitoring(); }));
    QRV_PlatformPower::simPost(QRV_PlatformPower::SystemHasPoweredOn);
    ASSERT_TRUE(pumpUntil([&] { return log.count(QStringLiteral("System woke up")) == 1; }));
    // Gives a second observation time to log its own line before the count is checked again.
    settle();
    EXPECT_EQ(log.count(QStringLiteral("System woke up")), 1);
    // The capture began after the first two timers were armed, so the single line belongs to this
    // restart.
    EXPECT_EQ(log.count(QStringLiteral("Activating timer monitoring")), 1);
    EXPECT_EQ(fired(), 0);
}

TEST_F(WallClockTimerTest, ATargetsMemberFunctionIsTheAction) {
    struct Target {
        // Raised on the worker thread and read on the main thread, hence atomic.
        std::atomic<int> calls{0};
        void TimerFire(const QRV_Framework_Timer::Ref&) { ++calls; }
    } target;
    QRV_Framework_Timer::Ref timer;
    worker->run([&] { timer = QRV_Framework_Timer::InitWithDate(start.addSecs(1), &target, &Target::TimerFire); });
    clock->advance(1000);
    ASSERT_TRUE(pumpUntil([&] { return target.calls.load() == 1; }));
}

} // namespace
