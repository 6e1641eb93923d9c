// The power platform layer and the clock timer: messages reach the registering thread, the sim records
// what was allowed, the linux backend stays inert without a system bus, and timers and waits follow the
// installed clock.
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_ClockTimer.h"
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
#include <future>

namespace {

using namespace std::chrono_literals;

// Puts a hand-driven clock in place of the installed one for as long as the scope lives; the tests
// move it through clock. Declare it before timers and futures in a test: locals are destroyed in
// reverse order, so those are finished before the destructor takes the clock away.
class ManualClockScope {
public:
    ManualClockScope() : clock(std::make_shared<QRV_ManualClock>()) { QRV_Clock::install(clock); }
    ~ManualClockScope() { QRV_Clock::install(nullptr); }
    std::shared_ptr<QRV_ManualClock> clock;
};

// Sets an environment variable and puts back what was there before, including its absence. Two
// scopes in one test unwind in reverse order.
class EnvironmentScope {
public:
    EnvironmentScope(const char* name, const char* value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        qputenv(name, value);
    }
    ~EnvironmentScope() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Kept as a pointer and used again in the destructor, so the name must outlive the scope; the
    // tests pass string literals.
    const char* m_name;
    // qgetenv() gives an empty array both for an unset variable and for one set to nothing; this
    // flag tells them apart, so that an unset one is removed again.
    bool m_had;
    QByteArray m_old;
};

class PlatformPowerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureCoreApplication();
        // The tests count registrations from zero, so nothing a previous test left in the
        // simulation may remain.
        QRV_PlatformPower::simReset();
    }
};

TEST_F(PlatformPowerTest, MessagesArriveOnTheRegisteringThreadAndEachHolderAllows) {
    auto worker = FrameworkTestThread::start();
    struct Received {
        quint32 message;
        quint64 argument;
        QThread* thread;
    };
    // The handler fills received on the worker while this thread polls it, so both take the mutex.
    std::mutex mutex;
    std::vector<Received> received;
    std::unique_ptr<QRV_PlatformPower::Registration> registration;
    QThread* workerThread = nullptr;
    // Registering inside run() makes the worker the registering thread, which is where the message
    // is expected later.
    worker->run([&] {
        workerThread = QThread::currentThread();
        registration = QRV_PlatformPower::registerForSystemPower([&](quint32 message, quint64 argument) {
            std::lock_guard<std::mutex> lock(mutex);
            received.push_back({message, argument, QThread::currentThread()});
        });
    });
    ASSERT_TRUE(registration);
    std::atomic<int> wakes{0};
    auto observer = QRV_PlatformPower::observeWake([&] { ++wakes; });
    EXPECT_EQ(QRV_PlatformPower::simRegistrationCount(), 1) << "an observer holds nothing";

    // The returned number identifies this change: the handler gets it as its argument, and
    // allowPowerChange() and the sim queries take it.
    const quint64 sleep = QRV_PlatformPower::simPost(QRV_PlatformPower::SystemWillSleep);
    EXPECT_EQ(QRV_PlatformPower::simHolders(sleep), 1);
    // The message is a posted call on the worker; a package queued after it may still run first, in a
    // pass that an earlier wake-up had started, so wait for the message itself.
    for (int waited = 0; waited < 5000; waited += 5) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!received.empty()) break;
        }
        // Sleeps outside the inner block, with the mutex released, or the handler could not record
        // the message. After 1000 rounds of 5 ms the loop gives up and the size check below fails.
        QThread::msleep(5);
    }
    // Lets a second delivery, if there were one, land before the count is taken.
    worker->drain();
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].message, quint32(QRV_PlatformPower::SystemWillSleep));
        EXPECT_EQ(received[0].argument, sleep);
        EXPECT_EQ(received[0].thread, workerThread);
    }
    // Delivery alone allows nothing; the change counts as acknowledged once its one holder has
    // called allowPowerChange().
    EXPECT_FALSE(QRV_PlatformPower::simIsAcknowledged(sleep));
    EXPECT_FALSE(registration->allowPowerChange(sleep + 100)) << "not a change it holds";
    EXPECT_TRUE(registration->allowPowerChange(sleep));
    EXPECT_FALSE(registration->allowPowerChange(sleep)) << "allowed once";
    EXPECT_TRUE(QRV_PlatformPower::simIsAcknowledged(sleep));

    QRV_PlatformPower::simPost(QRV_PlatformPower::SystemHasPoweredOn);
    ASSERT_TRUE(pumpUntil([&] { return wakes.load() == 1; }));
    // The registration ends on the thread that made it, and before the locals its handler captured
    // by reference go away.
    worker->run([&] { registration.reset(); });
    EXPECT_EQ(QRV_PlatformPower::simRegistrationCount(), 0);
    // Nobody holds a later sleep, so nobody has allowed it either.
    const quint64 unheld = QRV_PlatformPower::simPost(QRV_PlatformPower::SystemWillSleep);
    EXPECT_FALSE(QRV_PlatformPower::simIsAcknowledged(unheld));
    EXPECT_FALSE(QRV_PlatformPower::simWaitForAcknowledgement(unheld, 50));
    worker->stop();
}

TEST_F(PlatformPowerTest, LinuxWithoutASystemBusStaysInert) {
    // QRV_PLATFORM selects the linux backend, and the bus address names a socket that does not
    // exist, so connecting fails even on a machine that has a system bus.
    EnvironmentScope platform("QRV_PLATFORM", "linux");
    EnvironmentScope bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/qrv-test-bus");
    TestLogCapture log;
    std::atomic<int> calls{0};
    auto registration = QRV_PlatformPower::registerForSystemPower([&](quint32, quint64) { ++calls; });
    ASSERT_TRUE(registration) << "a machine without the service still starts";
    EXPECT_EQ(log.count(QStringLiteral("No system bus")), 1);
    EXPECT_FALSE(registration->allowPowerChange(1));
    EXPECT_EQ(QRV_PlatformPower::sleepHoldLimitMs(), 5000);
    auto second = QRV_PlatformPower::observeWake([] {});
    EXPECT_EQ(log.count(QStringLiteral("No system bus")), 1) << "said once";
}

TEST_F(PlatformPowerTest, WallClockMonitorReportsOnItsThread) {
    {
        // Limited to this block, so that the simulated changes below run on the platform the test
        // started with.
        EnvironmentScope platform("QRV_PLATFORM", "linux");
        auto monitor = QRV_WallClockMonitor::start([] {});
        EXPECT_TRUE(monitor->isWatching());
    }
    std::atomic<int> changes{0};
    QThread* seenOn = nullptr;
    auto monitor = QRV_WallClockMonitor::start([&] {
        seenOn = QThread::currentThread();
        ++changes;
    });
    QRV_WallClockMonitor::simulateClockChange();
    ASSERT_TRUE(pumpUntil([&] { return changes.load() == 1; }));
    EXPECT_EQ(seenOn, QThread::currentThread());
    monitor.reset();
    QRV_WallClockMonitor::simulateClockChange();
    // The condition is never true, so this just runs the event loop for 50 ms and gives a stray
    // report its chance to arrive.
    pumpUntil([] { return false; }, 50ms);
    EXPECT_EQ(changes.load(), 1);
}

TEST_F(PlatformPowerTest, ClockTimerFollowsTheManualClock) {
    ManualClockScope time;
    int fired = 0;
    QRV_ClockTimer timer([&] { ++fired; });
    timer.startIn(1000);
    time.clock->advance(999);
    pumpUntil([] { return false; }, 50ms);
    EXPECT_EQ(fired, 0);
    // Moving the wall clock is not elapsed time.
    time.clock->setWallClock(time.clock->now().addSecs(3600));
    pumpUntil([] { return false; }, 50ms);
    EXPECT_EQ(fired, 0);
    time.clock->advance(1);
    ASSERT_TRUE(pumpUntil([&] { return fired == 1; }));
    EXPECT_FALSE(timer.isActive());

    // Re-arming replaces the deadline; a stopped timer never fires; a passed deadline fires at once.
    timer.startIn(100);
    // The deadline of 100 ms is dropped for one at 500 ms: after the advance by 100 the first
    // would be due, yet fired stays at 1.
    timer.startIn(500);
    time.clock->advance(100);
    pumpUntil([] { return false; }, 50ms);
    EXPECT_EQ(fired, 1);
    timer.stop();
    time.clock->advance(1000);
    pumpUntil([] { return false; }, 50ms);
    EXPECT_EQ(fired, 1);
    // startAt() takes a point on the monotonic clock. This one is 10 ms in the past, so the timer
    // fires without the clock moving.
    timer.startAt(time.clock->monotonicMs() - 10);
    ASSERT_TRUE(pumpUntil([&] { return fired == 2; }));
}

TEST_F(PlatformPowerTest, ClockTimerOnTheSystemClock) {
    int fired = 0;
    QRV_ClockTimer timer([&] { ++fired; });
    const auto started = std::chrono::steady_clock::now();
    timer.startIn(30);
    ASSERT_TRUE(pumpUntil([&] { return fired == 1; }));
    // 5 ms less than the 30 asked for, as slack for a timer that fires slightly early.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 25ms);
}

TEST_F(PlatformPowerTest, SleepForWaitsForTheManualClockFromItsStart) {
    ManualClockScope time;
    const qint64 from = time.clock->monotonicMs();
    time.clock->advance(400); // time that passed before the wait began counts
    // The duration is in microseconds and the start in milliseconds: 1500000 is 1500 ms, reached
    // by 400 + 1099 + 1. The wait blocks, so it runs on a thread of its own.
    auto done = std::async(std::launch::async, [from] { QRV_ClockTimer::sleepFor(1500000, from); });
    EXPECT_EQ(done.wait_for(100ms), std::future_status::timeout);
    time.clock->advance(1099);
    EXPECT_EQ(done.wait_for(100ms), std::future_status::timeout);
    time.clock->advance(1);
    EXPECT_EQ(done.wait_for(2s), std::future_status::ready);
    // A part of a millisecond still waits for the whole millisecond.
    auto partial = std::async(std::launch::async, [] { QRV_ClockTimer::sleepFor(1); });
    // Besides showing that 1 µs does not end at once, this gives the thread time to take its start
    // from the clock; were the clock advanced before that, the wait would still lack its
    // millisecond.
    EXPECT_EQ(partial.wait_for(100ms), std::future_status::timeout);
    time.clock->advance(1);
    EXPECT_EQ(partial.wait_for(2s), std::future_status::ready);
}

} // namespace
