// The threshold thread as its callers reach it, through the class operation the connections use: what
// samples add to their class, which limit is reached and what that does, preferences of the wrong kind,
// the debounced saving of the totals and their survival of a restart, and the reset timers on a manual
// clock (first rule, due date, re-arming, a removed rule, missed periods, a reset during a connection).
#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Storage.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/QRV_Framework_Timer.h"
#include "Modules/Threshold/QRV_Framework_Module_Threshold.h"
#include "Modules/Threshold/QRV_Framework_Module_Threshold_Old.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_UserDefaults.h"
#include "Platform/Power/QRV_PlatformPower.h"
#include "Platform/Power/QRV_WallClockMonitor.h"

#include "support/FrameworkTestThread.h"
#include "support/QtTestSupport.h"
#include "support/TemporaryBundle.h"
#include "support/TestLogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace threshold_thread {

using Old = QRV_Framework_Module_Threshold_Old;

// The tests configure the first class; the second one stands for a class that has no settings.
const QString kLocal = QStringLiteral("QRV Local");
const QString kRoaming = QStringLiteral("QRV Roaming");

class ThresholdTest : public ::testing::Test {
protected:
    // The manual clock goes in before anything of the framework starts, so that stamps and timers
    // count from the fixed start time. The classes must be registered before check() can find the
    // threshold class by its name.
    void SetUp() override {
        ensureCoreApplication();
        clock = std::make_shared<QRV_ManualClock>(start);
        QRV_Clock::install(clock);
        QRV_PlatformPower::simReset();
        QRV_Framework_Thread::QRV_Framework_Init();
        QRV_Framework_Storage::QRV_Framework_Init();
        QRV_Framework_Module_Threshold::RegisterClasses();
        caller = FrameworkTestThread::start();
    }
    // Takes things down in reverse: first the threshold thread, then the helper thread, then the
    // main loop runs until timer monitoring has ended. Only after that do the class names go and
    // the manual clock is taken out, so nothing of this test is still running on it when the next
    // one starts.
    void TearDown() override {
        QRV_Framework_Module_Threshold::_Reset();
        caller->stop();
        pumpUntil([] { return !QRV_Framework_Timer::IsMonitoring(); });
        QRV_Framework_ClassRegistry::Unregister(QRV_Framework_Threshold_ClassName);
        QRV_Framework_ClassRegistry::Unregister(QStringLiteral("QRV_Framework_Module_Threshold_Old"));
        QRV_Clock::install(nullptr);
    }

    // Tests that need settings or stored totals from the start write them before this call. A
    // failed ASSERT leaves only this helper, not the test that called it.
    void launch() {
        ASSERT_TRUE(QRV_Framework_Module_Threshold::QRV_Framework_Init());
        ASSERT_TRUE(QRV_Framework_Module_Threshold::QRV_Framework_Init()) << "a second set-up answers YES";
        settle();
    }
    // Null while no threshold thread exists. settle() allows for that, but the readers below use
    // the pointer directly and so need a launch() first.
    std::shared_ptr<Old> thread() const { return Old::Instance(); }
    // Lets the threshold thread handle everything queued so far, and the main thread the timer
    // monitoring it asked for.
    void settle() {
        // The condition is never true, so the main loop runs for the full 20 ms. The empty
        // invocation sent afterwards lines up behind the work the thread already has.
        pumpUntil([] { return false; }, std::chrono::milliseconds(20));
        if (const auto t = thread())
            t->QRV_Framework_Thread_RunCommand(
                {{"Command", QRV_Framework_Command_RunInvocation},
                 {"Invocation", QRV::wrap(QRV_Framework_MakeInvocation([] {}))}});
    }

    // Replaces the whole settings entry. It takes any variant so that tests can store values of
    // the wrong kind. A running thread picks the change up by itself; settle() gives it the time
    // to do so.
    static void setSettings(const QVariant& settings) {
        QRV_Framework_Preferences->setObject(settings, QStringLiteral("QRV Threshold"));
    }
    // The use is a set of bits: 1 tests the duration, 2 the traffic, 3 both. An invalid variant,
    // written {} by the callers, leaves its key out altogether, which is different from storing a
    // value of the wrong kind.
    static QVariantMap limit(int use, const QVariant& traffic, const QVariant& duration, bool disconnect) {
        QVariantMap l{{"QRV Use", use}, {"QRV Disconnect", disconnect}};
        if (traffic.isValid()) l.insert("QRV Traffic", traffic);
        if (duration.isValid()) l.insert("QRV Duration", duration);
        return l;
    }
    // Has no reset rule, so a class set up this way gets no reset timer. With an empty list it is
    // counted but has no limit to reach.
    static QVariantMap classWith(const QVariantList& limits) { return {{"QRV Limits", limits}}; }

    // A statistics sample of a connection that began at connectionStart.
    QVariantMap sample(const QVariant& in, const QVariant& out, double seconds) const {
        // Counts and seconds are running totals of the connection, not increments. The time is
        // carried only by the distance between start and end, so a sample does not depend on the
        // manual clock.
        QVariantMap s{{"Start Time", connectionStart},
                      {"End Time", connectionStart.addMSecs(qint64(seconds * 1000))},
                      {"Data Class", kLocal}};
        // An invalid count leaves the key out, as in a sample without counts.
        if (in.isValid()) s.insert("BytesIn", in);
        if (out.isValid()) s.insert("BytesOut", out);
        return s;
    }
    // Asks for a check the way a connection does; the disconnect call counts its runs.
    void check(const QVariantMap& statistics, const QString& key, const QString& dataClass = kLocal) {
        // The invocation holds its own share of the counter, so it stays valid even if it runs
        // after the fixture is gone.
        const auto counter = disconnects;
        const QRV_Framework_InvocationRef call = QRV_Framework_MakeInvocation([counter] { ++*counter; });
        const QRV_Framework_ClassRef cls =
            QRV_Framework_ClassRegistry::Find(QRV_Framework_Threshold_ClassName);
        ASSERT_TRUE(cls);
        // The operation is reached by its name and its arguments go by position: statistics,
        // connection key, data class, disconnect call. The key tells connections of one class
        // apart. The class passed here decides where the sample counts, even when the sample
        // itself names another one.
        cls->perform(QRV_Framework_Threshold_CheckOperation, {statistics, key, dataClass, QRV::wrap(call)});
    }
    // A class without data gives an empty map, so traffic() and duration() read 0 for it.
    QVariantMap classData(const QString& dataClass = kLocal) const {
        return thread()->Data().value(dataClass).toMap();
    }
    quint64 traffic(const QString& dataClass = kLocal) const {
        return classData(dataClass).value("QRV Traffic").toULongLong();
    }
    double duration(const QString& dataClass = kLocal) const {
        return classData(dataClass).value("QRV Duration").toDouble();
    }
    // Opens a second defaults object on the same file, so it shows what has been written there and
    // not what the running thread holds in memory.
    QVariantMap storedData() const {
        return QRV_UserDefaults(QRV_UserDefaults::standard().filePath())
            .objectForKey("QRV Threshold Data")
            .toMap();
    }
    // Reads the timer's date on the threshold thread itself. The call must wait for its end,
    // because the lambda writes to a local variable by reference. The date stays invalid when no
    // timer is armed for the class.
    QDateTime armed(const QString& dataClass) const {
        QDateTime date;
        thread()->PerformSelector([&] { date = thread()->ArmedResetDate(dataClass); }, true);
        return date;
    }

    // Declared first, so it exists before SetUp() and is destroyed after the members below.
    TemporaryBundle bundle;
    const QDateTime start = QDateTime(QDate(2025, 1, 14), QTime(10, 0), Qt::UTC);
    // Takes its value from the member above and therefore has to follow it. It stays fixed while
    // the manual clock advances.
    const QDateTime connectionStart = start;
    std::shared_ptr<QRV_ManualClock> clock;
    std::shared_ptr<FrameworkTestThread> caller;
    // Atomic and shared, because the disconnect calls may count on another thread than the one
    // that reads it.
    std::shared_ptr<std::atomic<int>> disconnects = std::make_shared<std::atomic<int>>(0);
};

// --- Counting

struct Step {
    // Running totals as a connection reports them; the growth between two steps is what should be
    // added.
    QVariant in, out;
    double seconds;
    // Names the connection within its row. The test puts the row's text in front of it.
    const char* key;
};
// The expected traffic and duration are what the row adds to the class, not the totals after it.
struct CountRow {
    const char* what;
    std::vector<Step> steps;
    quint64 traffic;
    double duration;
};

TEST_F(ThresholdTest, EachSampleAddsTheGrowthOfItsConnectionOnly) {
    const QVariant none;
    // Growth is taken per connection against its last valid counts. First row: 150, then 210, then
    // 0, together 360. After a restart from 1000 to 10 the lower count is the new base, so 110
    // adds 100. A sample with one missing or wrong count adds no traffic and leaves the base
    // alone: the 7 is ignored, and 150 after 100 adds 50. Time set back from 10 to 4 adds 0, and 6
    // then adds 2, which makes 12.
    const CountRow rows[] = {
        {"first sample adds all, later ones their growth",
         {{100, 50, 1, "A"}, {300, 60, 2, "A"}, {300, 60, 3, "A"}},
         360,
         3},
        {"two connections of the class add up",
         {{100, 0, 5, "A"}, {40, 2, 2, "B"}, {150, 0, 6, "A"}, {50, 2, 4, "B"}},
         202,
         10},
        {"counters that start again add nothing, then their growth",
         {{1000, 1000, 1, "A"}, {10, 5, 2, "A"}, {110, 5, 3, "A"}},
         2100,
         3},
        {"a sample without counts adds no traffic but its time",
         {{100, 100, 1, "A"}, {none, none, 2, "A"}, {none, 7, 3, "A"}, {150, 100, 4, "A"}},
         250,
         4},
        {"a clock set back adds no negative time", {{1, 1, 10, "A"}, {2, 2, 4, "A"}, {3, 3, 6, "A"}}, 6, 12},
        {"counts of another kind add nothing", {{"100", 5, 1, "A"}, {-4, 5, 2, "A"}, {1.5, 5, 3, "A"}}, 0, 3},
        {"64-bit counts", {{qint64(5'000'000'000), qint64(4'000'000'000), 1, "A"}}, 9'000'000'000ull, 1},
    };
    setSettings(QVariantMap{{kLocal, classWith({})}});
    launch();
    for (const CountRow& row : rows) {
        SCOPED_TRACE(row.what);
        // The rows share one thread and one class, so each is measured as a difference from the
        // totals before it.
        const quint64 trafficBefore = traffic();
        const double durationBefore = duration();
        // With this prefix the "A" of each row is a connection of its own; otherwise a row would
        // go on from the counts of the one before.
        const QString prefix = QString::fromLatin1(row.what);
        for (const Step& step : row.steps)
            check(sample(step.in, step.out, step.seconds), prefix + step.key);
        settle();
        EXPECT_EQ(traffic() - trafficBefore, row.traffic);
        EXPECT_DOUBLE_EQ(duration() - durationBefore, row.duration);
    }
}

TEST_F(ThresholdTest, OnlyConfiguredClassesAreCountedAndAnInactiveOneCountsWithoutWarning) {
    // The limit of 10 is far exceeded by the 200 bytes counted, so only the inactive mark of the
    // class keeps the warning and the disconnect away.
    setSettings(QVariantMap{
        {kLocal, QVariantMap{{"QRV Inactive", true}, {"QRV Limits", QVariantList{limit(2, 10, {}, true)}}}}});
    launch();
    TestLogCapture log;
    check(sample(100, 100, 1), "A");
    // The sample still names the local class, but is checked under the roaming one. Traffic of 200
    // instead of 400 shows that it was not counted for the class it names.
    check(sample(100, 100, 1), "B", kRoaming);
    settle();
    EXPECT_EQ(traffic(), 200u);
    EXPECT_FALSE(thread()->Data().contains(kRoaming)) << "a class without settings counts nothing";
    EXPECT_EQ(log.count("Warning threshold"), 0);
    EXPECT_EQ(*disconnects, 0);
    // The check answers NO both for an inactive class and for one without settings.
    QRV_Framework_Threadhold_CheckResult result;
    EXPECT_FALSE(QRV_Framework_Threshold_Check(kLocal, &result));
    EXPECT_FALSE(QRV_Framework_Threshold_Check(kRoaming, &result));
}

// --- Limits

TEST_F(ThresholdTest, BuiltInLimitTestNeedsBothValuesAndCountsEqualAsReached) {
    launch();
    // The expected value uses the same bits as the limit's use: 1 for duration, 2 for traffic, 3
    // when both are reached. Only parts named in the use are tested, and a part without a total,
    // without a limit or with a limit of the wrong kind counts as not reached.
    struct Row {
        const char* what;
        QVariantMap data;
        QVariantMap limit;
        int reached;
    } rows[] = {
        {"traffic equal", {{"QRV Traffic", 1000}}, limit(2, 1000, {}, false), 2},
        {"traffic below", {{"QRV Traffic", 999}}, limit(2, 1000, {}, false), 0},
        {"duration over", {{"QRV Duration", 60.5}}, limit(1, {}, 60, false), 1},
        {"both", {{"QRV Traffic", 5}, {"QRV Duration", 5.0}}, limit(3, 5, 5, false), 3},
        {"traffic part not used", {{"QRV Traffic", 5000}}, limit(1, 10, 10, false), 0},
        {"no use", {{"QRV Traffic", 5000}}, QVariantMap{{"QRV Traffic", 10}}, 0},
        {"no accumulated value", {}, limit(3, 10, 10, false), 0},
        {"no limit value", {{"QRV Traffic", 5000}}, limit(2, {}, {}, false), 0},
        {"limit as text", {{"QRV Traffic", 5000}}, limit(2, "10", {}, false), 0},
        {"inactive limit",
         {{"QRV Traffic", 5000}},
         QVariantMap{{"QRV Use", 2}, {"QRV Traffic", 10}, {"QRV Inactive", true}},
         0},
        {"huge unsigned total",
         {{"QRV Traffic", QVariant(quint64(1) << 63)}},
         limit(2, qint64(1) << 62, {}, false),
         2},
    };
    // The test is called directly on each pair of maps, with no samples involved. The last row has
    // a total of 2^63 against a limit of 2^62: read as a signed number the total would be negative
    // and seem to be below the limit.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(QRV_Framework_Module_Threshold::CheckThrsholdData_againstLimit(row.data, row.limit),
                  row.reached);
    }
}

TEST_F(ThresholdTest, TheFirstReachedLimitDecidesAndADisconnectingOneAsksOncePerConnectionWhileItGoesDown) {
    // Limit 0 disconnects at 1000 bytes, limit 1 only warns at 500, limit 2 warns at 100.
    setSettings(QVariantMap{
        {kLocal, classWith({limit(2, 1000, {}, true), limit(2, 500, {}, false), limit(2, 100, {}, false)})}});
    launch();
    TestLogCapture log;
    // Only the last limit is reached at 100 bytes. The two values of 2 checked below differ in
    // meaning: Reached is the traffic bit, LimitIndex the place in the list.
    check(sample(100, 0, 1), "A");
    settle();
    EXPECT_EQ(log.count("Warning threshold 2 for QRV Local is reached"), 1);
    QRV_Framework_Threadhold_CheckResult result;
    ASSERT_TRUE(QRV_Framework_Threshold_Check(kLocal, &result));
    EXPECT_EQ(result.Reached, 2);
    EXPECT_EQ(result.LimitIndex, 2u);

    // At 300 the same limit is still the first one reached and does not warn again. At 600 the
    // search stops earlier, at index 1, which is a new warning; 700 changes nothing.
    check(sample(300, 0, 2), "A");
    check(sample(600, 0, 3), "A"); // limit 1: a more important one warns again
    check(sample(700, 0, 4), "A");
    settle();
    EXPECT_EQ(log.count("Warning threshold 2 for QRV Local is reached"), 1);
    EXPECT_EQ(log.count("Warning threshold 1 for QRV Local is reached"), 1);
    EXPECT_EQ(*disconnects, 0) << "a limit that only warns never disconnects";

    // Exactly 1000 already reaches limit 0. The manual clock stands still during these samples, so
    // the ten seconds after which a disconnect is asked for again never pass.
    check(sample(1000, 0, 5), "A");
    check(sample(1200, 0, 6), "A");
    check(sample(1300, 0, 7), "A");
    settle();
    EXPECT_EQ(log.count("Warning threshold 0 for QRV Local is reached"), 1) << "warned once";
    EXPECT_EQ(*disconnects, 1) << "asked once, not again by the samples that follow";
    ASSERT_TRUE(QRV_Framework_Threshold_Check(kLocal, &result));
    EXPECT_EQ(result.LimitIndex, 0u);
    EXPECT_EQ(result.ReachedLimit.value("QRV Disconnect").toBool(), true);

    // A new connection of the class is warned at once while the total is still over the limit.
    check(sample(1, 0, 1), "B");
    // The total is now 1301. Warnings and asks are remembered per connection, so B gets its own of
    // each although A had them already.
    settle();
    EXPECT_EQ(log.count("Warning threshold 0 for QRV Local is reached"), 2);
    EXPECT_EQ(*disconnects, 2);
}

// A disconnect the system refused (the network service, an authorization, a busy modem) leaves the
// connection up and its samples coming: it is asked for again at the first check ten seconds after the
// last ask, with an error in the log, and the connection then ends.
TEST_F(ThresholdTest, ADisconnectThatWasRefusedIsAskedAgainAfterTenSecondsAndEndsTheConnection) {
    setSettings(QVariantMap{{kLocal, classWith({limit(2, 1000, {}, true)})}});
    launch();
    TestLogCapture log;
    // The connection: its first disconnect is refused, the next one ends it.
    const auto asks = std::make_shared<std::atomic<int>>(0);
    // Shared with the disconnect call, which clears it at the second ask and so ends the loop
    // below.
    const auto up = std::make_shared<std::atomic<bool>>(true);
    const QRV_Framework_ClassRef cls = QRV_Framework_ClassRegistry::Find(QRV_Framework_Threshold_ClassName);
    ASSERT_TRUE(cls);
    std::vector<int> asksAt; // the asks so far, at each second of the connection
    // The limit of 30 rounds ends the loop even if no second ask ever comes. Traffic starts at
    // 1000, so the limit is reached from the first sample on.
    for (int second = 0; *up && second < 30; ++second) {
        // Replaces the counting call of check(), since this one must also play the connection: the
        // first ask is only counted, the second takes it down.
        const QRV_Framework_InvocationRef call = QRV_Framework_MakeInvocation([asks, up] {
            if (++*asks > 1) *up = false;
        });
        cls->perform(QRV_Framework_Threshold_CheckOperation,
                     {sample(1000 + second, 0, second), QStringLiteral("A"), kLocal, QRV::wrap(call)});
        // The check has to be finished before the asks are read and before the clock moves on, so
        // that each round is judged at its own second.
        settle();
        asksAt.push_back(*asks);
        clock->advance(1000);
    }
    EXPECT_FALSE(*up) << "the second ask ended the connection";
    // One entry for each of the seconds 0 to 10: the first ask comes at 0, the second at 10, and
    // the loop then ends.
    ASSERT_EQ(asksAt.size(), 11u) << "samples for ten seconds after the refused ask";
    EXPECT_EQ(asksAt.front(), 1) << "asked at once";
    for (size_t second = 1; second < 10; ++second)
        EXPECT_EQ(asksAt[second], 1) << "not again within ten seconds, second " << second;
    EXPECT_EQ(asksAt.back(), 2) << "asked again at the tenth second";
    EXPECT_EQ(log.count("Disconnect of A at its limit was refused: still connected after 10 seconds, asking "
                        "again"),
              1);
    // The count above takes the message at any level; this one requires it among the errors.
    EXPECT_EQ(log.messages(QRV_Log_Error).filter("was refused").size(), 1) << "logged as an error";
    EXPECT_EQ(log.count("Warning threshold 0 for QRV Local is reached"), 1) << "warned once all the same";
}

TEST_F(ThresholdTest, AnEmptyListReachesNothing) {
    setSettings(QVariantMap{{kLocal, classWith({})}});
    launch();
    check(sample(1'000'000, 0, 1), "A");
    settle();
    QRV_Framework_Threadhold_CheckResult result;
    // Set to a value the check must overwrite. A configured class answers YES even when nothing is
    // reached, with Reached at 0, whereas an inactive or unknown class answers NO.
    result.Reached = 7;
    ASSERT_TRUE(QRV_Framework_Threshold_Check(kLocal, &result));
    EXPECT_EQ(result.Reached, 0);
    EXPECT_EQ(*disconnects, 0);
}

// --- Preferences of the wrong kind

TEST_F(ThresholdTest, PreferencesOfTheWrongKindAreLoggedAndReadAsAbsent) {
    struct Row {
        const char* what;
        QVariant settings;
        QVariant data;
        // Whether the 20 bytes of the sample are still counted. Only a wrong settings entry or a
        // wrong class entry stops the counting; a wrong limit, reset rule or stored total is
        // passed over on its own.
        bool counts;
    } rows[] = {
        {"settings as text", QStringLiteral("lots"), {}, false},
        {"class settings as a number", QVariantMap{{kLocal, 5}}, {}, false},
        {"limits as text", QVariantMap{{kLocal, QVariantMap{{"QRV Limits", "none"}}}}, {}, true},
        {"a limit as text", QVariantMap{{kLocal, classWith({"x", limit(2, 1, {}, true)})}}, {}, true},
        {"reset rule as text", QVariantMap{{kLocal, QVariantMap{{"QRV Reset", "monthly"}}}}, {}, true},
        {"data as an array", QVariantMap{{kLocal, classWith({})}}, QVariantList{1, 2}, true},
        {"class data as text", QVariantMap{{kLocal, classWith({})}}, QVariantMap{{kLocal, "full"}}, true},
        {"last reset as text",
         QVariantMap{{kLocal, QVariantMap{{"QRV Reset", QVariantMap{{"QRV Mode", 3}}}}}},
         QVariantMap{{kLocal, QVariantMap{{"QRV LastReset", "yesterday"}, {"QRV Traffic", 5}}}}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Ends the thread of the row before first. An ending thread saves its totals, which would
        // overwrite the data of this row if it were written earlier.
        QRV_Framework_Module_Threshold::_Reset();
        QRV_Framework_Preferences->setObject(row.data, QStringLiteral("QRV Threshold Data"));
        setSettings(row.settings);
        // Must be in place before the launch, since preferences are already read there.
        TestLogCapture log;
        launch();
        check(sample(10, 10, 1), QString::fromLatin1(row.what));
        settle();
        EXPECT_GE(log.count("of the wrong kind"), 1);
        // A lower bound and not an exact total, because a row may bring stored traffic of its own,
        // as the last one does with 5.
        EXPECT_EQ(traffic() >= 20, row.counts);
        QRV_Framework_Threadhold_CheckResult result;
        QRV_Framework_Threshold_Check(kLocal, &result);
        // Settings read as empty only if the whole entry is no dictionary. A class entry of the
        // wrong kind still leaves the dictionary itself readable.
        EXPECT_EQ(QRV_Framework_Threshold_GetSettings().isEmpty(), !QRV::isDictionary(row.settings));
    }
}

// --- Saving

TEST_F(ThresholdTest, TotalsAreSavedTenSecondsAfterAChangeAndWhenTheThreadEndsAndSurviveARestart) {
    setSettings(QVariantMap{{kLocal, classWith({})}});
    launch();
    for (int second = 1; second <= 5; ++second)
        check(sample(second * 100, 0, second), "A");
    settle();
    EXPECT_EQ(traffic(), 500u);
    // The total is 500 in memory, but the manual clock has not moved and the save is not due yet.
    EXPECT_FALSE(storedData().contains(kLocal)) << "not every sample is written";
    clock->advance(10000);
    // The save runs on its own once the time has come, so the file is polled until the total shows
    // up in it.
    ASSERT_TRUE(pumpUntil(
        [&] { return storedData().value(kLocal).toMap().value("QRV Traffic").toULongLong() == 500; }));

    // Adds 400 to the 500 already counted. The clock does not advance afterwards, so only the end
    // of the thread can write this total.
    check(sample(900, 0, 6), "A");
    settle();
    QRV_Framework_Module_Threshold::_Reset(); // the program ends before the next save was due
    // Read without waiting: the save must be complete when _Reset() returns.
    const QVariantMap saved = storedData().value(kLocal).toMap();
    EXPECT_EQ(saved.value("QRV Traffic").toULongLong(), 900u);
    EXPECT_DOUBLE_EQ(saved.value("QRV Duration").toDouble(), 6.0);

    // A new start counts on from the saved totals; the same connection is new to it.
    launch();
    EXPECT_EQ(traffic(), 900u);
    // A key the new thread has not met, so its whole count of 50 is added to the stored 900.
    check(sample(50, 0, 1), "C");
    settle();
    EXPECT_EQ(traffic(), 950u);
}

// --- Resets

TEST_F(ThresholdTest, AFirstRuleStampsTheTimeAndTheResetComesAtItsDateOnce) {
    setSettings(QVariantMap{{kLocal, classWith({})}});
    launch();
    check(sample(700, 0, 60), "A");
    settle();
    TestLogCapture log;
    // Day 15 from 14 January 10:00 UTC: the reset is 15 January 00:00 local time.
    QVariantMap settings{{kLocal, QVariantMap{{"QRV Limits", QVariantList{}},
                                              {"QRV Reset", QVariantMap{{"QRV Mode", 1}, {"QRV Day", 15}}}}}};
    setSettings(settings);
    settle();
    // Worked out without a zone, in the machine's local time, as the thread does it. The expected
    // date therefore fits wherever the test runs.
    const QDateTime due = Old::GetNextReset_Monthly(start, 15);
    EXPECT_EQ(armed(kLocal), due);
    EXPECT_EQ(classData().value("QRV LastReset").toDateTime(), start) << "stamped with now";
    EXPECT_EQ(traffic(), 700u) << "the totals stay";
    // The clock has not moved since the stamp, so it is written at once and does not wait the ten
    // seconds that counted totals do.
    EXPECT_EQ(storedData().value(kLocal).toMap().value("QRV LastReset").toDateTime(), start);

    // The same rule again keeps the timer; another day re-arms one timer only.
    setSettings(settings);
    settle();
    // The message is logged for each arming, so its count shows whether the unchanged rule left
    // the timer alone.
    EXPECT_EQ(log.count("Next reset for threshold class QRV Local"), 1);
    settings[kLocal] = QVariantMap{{"QRV Reset", QVariantMap{{"QRV Mode", 1}, {"QRV Day", 16}}}};
    setSettings(settings);
    settle();
    EXPECT_EQ(log.count("Next reset for threshold class QRV Local"), 2);
    EXPECT_EQ(armed(kLocal), Old::GetNextReset_Monthly(start, 16));
    // The timer for day 15 must be gone and not merely joined by the one for day 16.
    EXPECT_EQ(QRV_Framework_Timer::ArmedCount(), 1);

    // The earlier date passes without a reset; the new one resets once and arms 16 February.
    clock->advance(start.msecsTo(due) + 1000);
    settle();
    EXPECT_EQ(log.count("Resetting threshold values"), 0);
    const QDateTime due16 = Old::GetNextReset_Monthly(start, 16);
    // Measured from the clock's present time, since it has already moved past the 15th.
    clock->advance(clock->now().msecsTo(due16));
    ASSERT_TRUE(pumpUntil([&] { return log.count("Resetting threshold values for class QRV Local") >= 1; }));
    settle();
    EXPECT_EQ(log.count("Resetting threshold values"), 1);
    EXPECT_FALSE(classData().contains("QRV Traffic"));
    // The clock was moved exactly to the due date, so the stamp equals it. Counting from there
    // gives 16 February, because a date never repeats its own start.
    EXPECT_EQ(classData().value("QRV LastReset").toDateTime(), due16);
    EXPECT_EQ(armed(kLocal), Old::GetNextReset_Monthly(due16, 16));
    EXPECT_EQ(storedData().value(kLocal).toMap().value("QRV LastReset").toDateTime(), due16);
}

TEST_F(ThresholdTest, ARemovedRuleStopsItsTimer) {
    setSettings(QVariantMap{{kLocal, QVariantMap{{"QRV Reset", QVariantMap{{"QRV Mode", 3}}}}}});
    launch();
    ASSERT_TRUE(armed(kLocal).isValid());
    // Queued before the rule is removed. Its 10 bytes are what must still be there after two days
    // without a reset.
    check(sample(5, 5, 1), "A");
    setSettings(QVariantMap{{kLocal, classWith({})}});
    settle();
    EXPECT_FALSE(armed(kLocal).isValid());
    TestLogCapture log;
    // Two days pass at least one local midnight, where the daily rule would have reset the class.
    clock->advance(2 * 24 * 3600 * 1000LL);
    settle();
    EXPECT_EQ(log.count("Resetting threshold values"), 0);
    EXPECT_EQ(traffic(), 10u);
    EXPECT_EQ(QRV_Framework_Timer::ArmedCount(), 0);
}

TEST_F(ThresholdTest, MissedPeriodsGiveOneResetAtStartAndTheNextDateCountsFromIt) {
    // The program was not running for three months of daily resets.
    const QDateTime longAgo = start.addDays(-90);
    // Written before the launch, so the thread starts with totals whose last reset is 90 days
    // back.
    QRV_Framework_Preferences->setObject(
        QVariantMap{{kLocal, QVariantMap{{"QRV LastReset", longAgo}, {"QRV Traffic", 12345}}}},
        QStringLiteral("QRV Threshold Data"));
    setSettings(QVariantMap{{kLocal, QVariantMap{{"QRV Reset", QVariantMap{{"QRV Mode", 3}}}}}});
    TestLogCapture log;
    launch();
    ASSERT_TRUE(pumpUntil([&] { return log.count("Resetting threshold values for class QRV Local") >= 1; }));
    settle();
    // About 90 daily dates have passed, yet the class is reset once and not once for each of them.
    EXPECT_EQ(log.count("Resetting threshold values"), 1);
    // The stamp is the time of the late reset, not the date that was missed, and the next date is
    // counted from it.
    EXPECT_EQ(classData().value("QRV LastReset").toDateTime(), start);
    EXPECT_FALSE(classData().contains("QRV Traffic"));
    EXPECT_EQ(armed(kLocal), Old::GetNextReset_Settings(start, QVariantMap{{"QRV Mode", 3}}));
}

TEST_F(ThresholdTest, AResetDuringAConnectionDropsTheTotalsAndTheNextSampleAddsOnlyItsGrowth) {
    setSettings(QVariantMap{{kLocal, QVariantMap{{"QRV Reset", QVariantMap{{"QRV Mode", 3}}}}}});
    launch();
    check(sample(1000, 0, 10), "A");
    settle();
    EXPECT_EQ(traffic(), 1000u);
    TestLogCapture log;
    // The clock still stands at the start time here, so the distance from there is the whole way
    // to the reset.
    clock->advance(start.msecsTo(armed(kLocal)));
    ASSERT_TRUE(pumpUntil([&] { return log.count("Resetting threshold values") >= 1; }));
    settle();
    EXPECT_FALSE(classData().contains("QRV Traffic"));
    check(sample(1300, 0, 15), "A");
    settle();
    // The reset clears the totals of the class but not the last counts of the connection. The
    // sample of 1300 after 1000 thus adds 300, and 15 seconds after 10 add 5.
    EXPECT_EQ(traffic(), 300u);
    EXPECT_DOUBLE_EQ(duration(), 5.0);
}

TEST_F(ThresholdTest, AClockSetForwardPastTheDateResetsRightAfterTheChange) {
    setSettings(
        QVariantMap{{kLocal, QVariantMap{{"QRV Reset", QVariantMap{{"QRV Mode", 2}, {"QRV Weekday", 1}}}}}});
    launch();
    const QDateTime due = armed(kLocal);
    ASSERT_TRUE(due.isValid());
    // Someone must be listening for clock changes before one is simulated, and the monitoring is
    // only switched on through the main loop.
    ASSERT_TRUE(pumpUntil([] { return QRV_Framework_Timer::IsMonitoring(); }));
    TestLogCapture log;
    // Moves the wall time in one jump instead of letting time pass. The next line then announces
    // the change, as the system would.
    clock->setWallClock(due.addSecs(3 * 86400));
    QRV_WallClockMonitor::simulateClockChange();
    ASSERT_TRUE(pumpUntil([&] { return log.count("Resetting threshold values") >= 1; }));
    settle();
    // The rule is for Mondays, so the reset was due on 20 January and the clock now shows the
    // 23rd. The stamp takes the new time, and the next date is the first Monday after it, the
    // 27th, seven days after the missed one.
    EXPECT_EQ(classData().value("QRV LastReset").toDateTime(), due.addSecs(3 * 86400));
    EXPECT_EQ(armed(kLocal), due.addDays(7));
}

} // namespace threshold_thread
