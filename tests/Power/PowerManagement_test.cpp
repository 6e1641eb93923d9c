// System sleep and wake as the modems and the application see them: power messages from the sim power
// backend, modem threads over the modem simulator's ptys, the connect module as a class found by name,
// the post-CFUN wait on a manual clock.
#include "Power/QRV_Framework_Thread_Power.h"

#include "Core/QRV_Framework_ClassTable.h"
#include "Sources/QRV_Framework_RegisterClasses.h"
#include "Core/QRV_Framework_CompletionInvocation.h"
#include "AT/QRV_Framework_Modem.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Power/QRV_PlatformPower.h"
#include "TinyXML/QRV_Framework_XML_Element.h"
#include "support/FrameworkTestThread.h"
#include "support/ModemThreadTestRig.h"
#include "support/TestLogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Lines = QList<QByteArray>;

// Key in a modem's node under which the power thread keeps the functionality level it read before
// switching the modem off. It is gone again after the wake.
const QString kPoweredOff = QStringLiteral("QRV Modem was powered off");

// Puts a manual clock in place for one test, so that waits on QRV_Clock end when the test advances
// it. The tests declare it before their modems and connect module, which are therefore destroyed
// while the manual clock is still installed.
class ManualClockScope {
public:
    ManualClockScope() : clock(std::make_shared<QRV_ManualClock>()) { QRV_Clock::install(clock); }
    ~ManualClockScope() { QRV_Clock::install(nullptr); }
    std::shared_ptr<QRV_ManualClock> clock;
};

// The connect module as the power thread finds it: a class with the disconnect-all operation. It keeps
// every completion and answers a new collection per call (or none, as without "/Modems").
class FakeConnectModule {
public:
    // Registers the operation under the name the power thread looks up. The lambda holds this, so
    // the object must stay at its address until the destructor unregisters the class.
    explicit FakeConnectModule(bool hasModems = true) : m_hasModems(hasModems) {
        QRV_Framework_Class cls;
        cls.name = QStringLiteral("QRV_Framework_Module_ModemConnect");
        cls.operations[QStringLiteral("QRV_Framework_Module_ModemConnect_DisconnectAll:")] =
            [this](const QVariantList& arguments) -> QVariant {
            // Held for the whole operation, including the m_onCall callback. A callback must not
            // use calls(), collection() or onCall(), which lock the same non-recursive mutex.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_completions.push_back(QRV::objectAs<QRV_Framework_CompletionInvocation>(arguments.value(0)));
            if (m_onCall) m_onCall();
            // The completion is already stored at this point, so calls() counts this call too. No
            // collection is stored, so collection(n) throws for it.
            if (!m_hasModems) return QVariant();
            // The number comes from the size after the push, so the first call answers 1 and the
            // second 2. That makes each collection distinct, and a test can hand back one that
            // belongs to no call.
            const QVariant collection = QVariantMap{{QStringLiteral("Call"), qint64(m_completions.size())},
                                                    {QStringLiteral("Modems"), QVariantMap()}};
            m_collections.push_back(collection);
            return collection;
        };
        QRV_Framework_ClassRegistry::Register(std::move(cls));
    }
    ~FakeConnectModule() { QRV_Framework_ClassRegistry::Unregister(QStringLiteral("QRV_Framework_Module_ModemConnect")); }

    void onCall(std::function<void()> call) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_onCall = std::move(call);
    }
    int calls() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_completions.size());
    }
    // Polls up to 500 times with 10 ms between, about five seconds of real time, so a manual clock
    // that stands still does not block it.
    bool waitForCall(int n = 1) const {
        for (int i = 0; i < 500; ++i) {
            if (calls() >= n) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // Makes the completion of call n (1-based) with a collection, as the connect module does once every
    // connection is down.
    void complete(int n, const QVariant& collection) {
        // The pointer is copied under the lock and invoked after it is released. Code run by
        // Invoke can then come back into this class without a deadlock.
        std::shared_ptr<QRV_Framework_CompletionInvocation> completion;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            completion = m_completions.at(n - 1);
        }
        // Null when the first argument of the call did not hold a completion of this type; the
        // helper then fails the test and returns before using it.
        ASSERT_TRUE(completion);
        completion->Invoke(collection);
    }
    QVariant collection(int n) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_collections.at(n - 1);
    }

private:
    mutable std::mutex m_mutex;
    bool m_hasModems;
    std::function<void()> m_onCall;
    std::vector<std::shared_ptr<QRV_Framework_CompletionInvocation>> m_completions;
    std::vector<QVariant> m_collections;
};

// A simulated modem with its modem thread and node, at a functionality level and with a post-CFUN delay.
struct SimModem {
    ModemThreadTestRig rig;

    // The rig is built from the finished scenario, so adjust can change anything before the
    // simulator exists. A null postCFUNDelay leaves the modem without a quirk, which is not the
    // same as a delay of "0".
    SimModem(int cfun, const QString& postCFUNDelay, const std::function<void(ModemScenario&)>& adjust = {})
        : rig(scenario(cfun, adjust)) {
        QString error;
        // A fatal ASSERT returns from its function and cannot be used in a constructor, so the
        // failure is recorded this way.
        if (!rig.start(&error)) ADD_FAILURE() << error.toStdString();
        if (!postCFUNDelay.isNull()) {
            auto quirk = std::make_shared<QRV_Framework_XML_Element>(QStringLiteral("PowerDown"));
            quirk->QRV_Framework_XML_Element_AddAttribute(QStringLiteral("Post-CFUN-Delay"), postCFUNDelay);
            rig.node()->setObject(QVariantMap{{QStringLiteral("PowerDown"), QRV::wrap(quirk)}}, QStringLiteral("Modem Quirks"));
        }
        // Set after the quirk, so that a node marked as initialized already carries its delay.
        rig.node()->setBool(true, QStringLiteral("Initialized"));
    }
    // Static because it runs in the constructor's initializer list, before rig exists. adjust
    // comes last and can override the level as well.
    static ModemScenario scenario(int cfun, const std::function<void(ModemScenario&)>& adjust) {
        ModemScenario s = ModemThreadTestRig::twoPortScenario();
        s.cfun = cfun;
        if (adjust) adjust(s);
        return s;
    }
    Lines commands() { return rig.sim().receivedCommands(); }
    QVariant mark() { return rig.node()->objectForKey(kPoweredOff); }
};

// Measures real time with steady_clock and not with QRV_Clock, so it also runs out while a manual
// clock stands still. The condition is tested before the deadline, so one that already holds
// returns at once.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds within = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Has three states in these tests: absent before the first sleep, true once a sleep has begun, and
// false after the wake.
QVariant sleepFlag() { return QRV_Framework_Root_Storage->objectForKey(QStringLiteral("QRV Sleep")); }

std::string show(const Lines& lines) {
    std::string out;
    for (const QByteArray& line : lines) out += line.toStdString() + " | ";
    return out;
}

// Finds the first line that matches as a whole, so "AT+CFUN=1" is not found in "AT+CFUN?"; -1 when
// there is none.
qsizetype indexOf(const Lines& lines, const char* line) { return lines.indexOf(QByteArray(line)); }

class PowerManagementTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureCoreApplication();
        QRV_Framework_Thread::QRV_Framework_Init();
        ASSERT_TRUE(QRV_Framework_Storage::QRV_Framework_Init());
        // Comes before a test registers its power thread, so that startPowerThread() can expect
        // exactly one registration.
        QRV_PlatformPower::simReset();
    }
    // Runs after the test's own locals are destroyed. The power thread is shut down first, before
    // the client threads and the nodes under "/Modems" go. Removing the sleep flag matters for the
    // next test, which may expect it to be absent.
    void TearDown() override {
        QRV_Framework_Thread_Power::_Shutdown();
        for (auto& client : clients) client->stop();
        QRV_Framework_Storage::Class_RemoveNode(QStringLiteral("/Modems"));
        QRV_Framework_Root_Storage->removeObjectForKey(QStringLiteral("QRV Sleep"));
    }
    void startPowerThread() {
        ASSERT_TRUE(QRV_Framework_Thread_Power::QRV_Framework_Init());
        ASSERT_EQ(QRV_PlatformPower::simRegistrationCount(), 1);
    }
    // A command sent from another thread without waiting for it.
    std::future<std::optional<QVariantMap>> sendFrom(SimModem& modem, const char* command) {
        // The fixture keeps the client as well, so its thread is there until TearDown stops it,
        // even if the test ends early.
        clients.push_back(modem.rig.makeClient());
        auto client = clients.back();
        const QByteArray bytes(command);
        // The async policy starts the command right away; a deferred one would not begin before
        // get(), and wait_for() would never report ready. The bytes are copied into the task, so
        // it does not depend on the caller's pointer.
        return std::async(std::launch::async, [client, bytes] {
            std::optional<QVariantMap> reply;
            // The call writes to a local variable by reference, so run() must not return before
            // the call is done.
            client->run([&] { reply = QRV_Framework_Modem_RunCommand(bytes); });
            return reply;
        });
    }

    std::vector<std::shared_ptr<FrameworkTestThread>> clients;
};

TEST_F(PowerManagementTest, MicrosecondsOfThePostCFUNDelay) {
    // Rounds to the nearest microsecond: 0.0000004 s is 0.4 µs and gives 0, 0.0000006 s gives 1,
    // and 0.0000015 s gives 2. Negative values and NaN give 0, and values too large, infinity
    // included, stop at 4294967295, the largest 32-bit unsigned number.
    const struct {
        double seconds;
        qint64 microseconds;
    } cases[] = {
        {0.0, 0},          {0.0000004, 0},       {0.0000006, 1},           {0.0000015, 2},
        {0.25, 250000},    {1.5, 1500000},       {-1.0, 0},                {std::nan(""), 0},
        {1e300, 4294967295LL}, {std::numeric_limits<double>::infinity(), 4294967295LL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QRV_Framework_Thread_Power::PostCFUNMicroseconds(c.seconds), c.microseconds) << c.seconds;
}

TEST_F(PowerManagementTest, PowerDownQuirkAndItsConditions) {
    // A bare node is enough here: the delay is computed from the node's contents, without a
    // simulated modem or a power thread.
    auto node = QRV_Framework_Storage::Class_GetNode(QStringLiteral("/Modems/quirks"), true, std::nullopt, false);
    node->setString(QStringLiteral("huawei"), QStringLiteral("QRV CGMI"));
    // Replaces the node's whole quirk object, so nothing of one case reaches the next. A null
    // string leaves the attribute out altogether, which is how the cases without a delay or a
    // value are made.
    auto quirk = [&](const QString& delay, const QList<std::pair<QString, QString>>& conditions) {
        auto element = std::make_shared<QRV_Framework_XML_Element>(QStringLiteral("PowerDown"));
        if (!delay.isNull()) element->QRV_Framework_XML_Element_AddAttribute(QStringLiteral("Post-CFUN-Delay"), delay);
        for (const auto& [key, value] : conditions) {
            auto device = std::make_shared<QRV_Framework_XML_Element>(QStringLiteral("Device"));
            if (!key.isNull()) device->QRV_Framework_XML_Element_AddAttribute(QStringLiteral("Key"), key);
            if (!value.isNull()) device->QRV_Framework_XML_Element_AddAttribute(QStringLiteral("Value"), value);
            element->QRV_Framework_XML_Element_AddChild(device);
        }
        node->setObject(QVariantMap{{QStringLiteral("PowerDown"), QRV::wrap(element)}}, QStringLiteral("Modem Quirks"));
    };
    const QString cgmi = QStringLiteral("QRV CGMI");
    // The conditions are alternatives: with "ZTE" and then "huawei" against a node holding
    // "huawei", the second matches and the delay of 2 counts. With conditions given and none
    // matching, the delay is 0.
    const struct {
        QString delay;
        QList<std::pair<QString, QString>> conditions;
        double expected;
        const char* what;
    } cases[] = {
        {QStringLiteral("1.5"), {}, 1.5, "no conditions"},
        {QStringLiteral(" 0.25 "), {}, 0.25, "blanks around the number"},
        {QString(), {}, 0.0, "no attribute"},
        {QStringLiteral("abc"), {}, 0.0, "not a number"},
        {QStringLiteral("-2"), {}, 0.0, "negative"},
        {QStringLiteral("2"), {{cgmi, QStringLiteral("huawei")}}, 2.0, "condition holds"},
        {QStringLiteral("2"), {{cgmi, QStringLiteral("ZTE")}}, 0.0, "condition misses"},
        {QStringLiteral("2"), {{cgmi, QStringLiteral("ZTE")}, {cgmi, QStringLiteral("huawei")}}, 2.0, "second condition holds"},
        {QStringLiteral("2"), {{cgmi, QString()}}, 0.0, "condition without value"},
    };
    for (const auto& c : cases) {
        quirk(c.delay, c.conditions);
        EXPECT_EQ(QRV_Framework_Thread_Power::PowerDownDelay(node), c.expected) << c.what;
    }
    // Without any quirks on the node the delay is 0 as well.
    node->removeObjectForKey(QStringLiteral("Modem Quirks"));
    EXPECT_EQ(QRV_Framework_Thread_Power::PowerDownDelay(node), 0.0);
}

TEST_F(PowerManagementTest, SleepWithoutModemsOrConnectModuleIsAllowedAndWakeEndsIt) {
    startPowerThread();
    TestLogCapture log;
    const quint64 sleep = QRV_PlatformPower::simPost(QRV_PlatformPower::SystemWillSleep);
    // The acknowledgement is what lets the system sleep. With no modems and no connect module
    // registered it comes without any help from the test.
    ASSERT_TRUE(QRV_PlatformPower::simWaitForAcknowledgement(sleep));
    EXPECT_TRUE(QRV::equal(sleepFlag(), true));
    EXPECT_EQ(log.count(QStringLiteral("kIOMessageSystemWillSleep")), 1);
    // The wait is logged even when it is zero.
    EXPECT_EQ(log.count(QStringLiteral("Post-CFUN sleep: 0 µs")), 1);

    QRV_PlatformPower::simPost(QRV_PlatformPower::SystemHasPoweredOn);
    // A wake has no acknowledgement to wait for, so the test polls the flag. The log count below
    // relies on the message being logged before the flag changes.
    ASSERT_TRUE(waitUntil([] { return QRV::equal(sleepFlag(), false); }));
    EXPECT_EQ(log.count(QStringLiteral("kIOMessageSystemHasPoweredOn")), 1);
}

TEST_F(PowerManagementTest, CanSleepIsAllowedAtOnceAndOtherMessagesAreLogged) {
    startPowerThread();
    TestLogCapture log;
    const quint64 question = QRV_PlatformPower::simPost(QRV_PlatformPower::CanSystemSleep);
    EXPECT_TRUE(QRV_PlatformPower::simWaitForAcknowledgement(question));
    QRV_PlatformPower::simPost(QRV_PlatformPower::CanSystemPowerOff);
    // A message without a name in the log appears as its number in hex digits.
    QRV_PlatformPower::simPost(0xE0000320);
    EXPECT_TRUE(log.waitFor(QStringLiteral("kIOMessageCanSystemPowerOff")));
    EXPECT_TRUE(log.waitFor(QStringLiteral("e0000320")));
    // None of these three messages is a sleep, so the flag has not even been created.
    EXPECT_TRUE(QRV::isAbsent(sleepFlag()));
}

// The module answers without a collection, so there is no disconnect to wait for: sleep is
// acknowledged although the completion is never invoked. The call count shows that the module was
// asked all the same.
TEST_F(PowerManagementTest, ConnectModuleWithoutModemsDoesNotHoldSleep) {
    FakeConnectModule connect(/*hasModems=*/false);
    startPowerThread();
    const quint64 sleep = QRV_PlatformPower::simPost(QRV_PlatformPower::SystemWillSleep);
    EXPECT_TRUE(QRV_PlatformPower::simWaitForAcknowledgement(sleep));
    EXPECT_EQ(connect.calls(), 1);
}

TEST_F(PowerManagementTest, ConnectionsGoDownBeforeAnyModemIsSwitchedOff) {
    ManualClockScope time;
    SimModem modem(1, QString());
    FakeConnectModule connect;
    Lines seenAtDisconnect;
    // Runs inside the disconnect operation, so it records what the modem had received at the
    // moment the power thread asked for the disconnect.
    connect.onCall([&] { seenAtDisconnect = modem.commands(); });
    startPowerThread();
    modem.rig.sim().clearReceivedCommands();

    const quint64 sleep = QRV_PlatformPower::simPost(QRV_PlatformPower::SystemWillSleep);
    ASSERT_TRUE(connect.waitForCall());
    // Can be read without a lock of its own: the callback runs under the same mutex as the count
    // that waitForCall() has just seen, so the list is complete by then.
    EXPECT_TRUE(seenAtDisconnect.isEmpty()) << show(seenAtDisconnect);
    // Something that should not happen cannot be waited for, so the test gives a premature
    // power-down 200 ms of real time to show itself.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(indexOf(modem.commands(), "AT+CFUN?"), -1) << "the power-down waits for the disconnect";
    EXPECT_FALSE(QRV_PlatformPower::simIsAcknowledged(sleep));

    // An earlier sleep's collection is not this disconnect's.
    TestLogCapture log;
    // The first call was answered with the number 1, so a collection numbered 99 does not match
    // and the sleep stays on hold.
    connect.complete(1, QVariantMap{{QStringLiteral("Call"), qint64(99)}});
    ASSERT_TRUE(log.waitFor(QStringLiteral("Ignoring the completion of an earlier disconnect")));
    EXPECT_FALSE(QRV_PlatformPower::simIsAcknowledged(sleep));

    // The same completion with the collection the call returned is accepted, and the modem is now
    // asked for its level and switched off.
    connect.complete(1, connect.collection(1));
    ASSERT_TRUE(QRV_PlatformPower::simWaitForAcknowledgement(sleep));
    const Lines commands = modem.commands();
    EXPECT_NE(indexOf(commands, "AT+CFUN?"), -1) << show(commands);
    EXPECT_NE(indexOf(commands, "AT+CFUN=0"), -1) << show(commands);
}

TEST_F(PowerManagementTest, ADisconnectThatNeverEndsHoldsSleepOnlyHalfTheSystemsPatience) {
    ManualClockScope time;
    // Half of 4000 ms is 2000 ms, so the disconnect may hold the sleep until the clock has moved
    // by 1999 + 1. The step at 1999 shows that the hold does not end early.
    QRV_PlatformPower::simSetSleepHoldLimitMs(4000);
    FakeConnectModule connect;
    startPowerThread();
    TestLogCapture log;
    const quint64 sleep = QRV_PlatformPower::simPost(QRV_PlatformPower::SystemWillSleep);
    ASSERT_TRUE(connect.waitForCall());
    time.clock->advance(1999);
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(QRV_PlatformPower::simIsAcknowledged(sleep));
    time.clock->advance(1);
    ASSERT_TRUE(QRV_PlatformPower::simWaitForAcknowledgement(sleep));
    EXPECT_EQ(log.count(QStringLiteral("The connections were not down in time for sleep")), 1);
    const auto acknowledgements = QRV_PlatformPower::simAcknowledgements();
    ASSERT_EQ(acknowledgements.size(), 1);
    // The acknowledgement carries the manual clock's time, not real time; the 200 ms slept above
    // do not count in it.
    EXPECT_EQ(acknowledgements.constFirst().monotonicMs, 2000);

    // The completion that comes after all is ignored.
    connect.complete(1, connect.collection(1));
    ASSERT_TRUE(log.waitFor(QStringLiteral("Ignoring the completion of an earlier disconnect")));
    // The late completion must not acknowledge the sleep a second time.
    EXPECT_EQ(QRV_PlatformPower::simAcknowledgements().size(), 1);
}

TEST_F(PowerManagementTest, TwoModemsAreSwitchedOffWithOneWaitForTheLongestDelayAndRestoredOnWake) {
    ManualClockScope time;
    // The two modems differ in level and delay: 1 with 1.5 s and 4 with 0.25 s. The wait must be
    // the longer delay, 1500000 µs, and not the sum of 1750000.
    SimModem on(1, QStringLiteral("1.5"));
    SimModem flight(4, QStringLiteral("0.25"));
    startPowerThread();
    on.rig.sim().clearReceivedCommands();
    flight.rig.sim().clearReceivedCommands();
    TestLogCapture log;

    const quint64 sleep = QRV_PlatformPower::simPost(QRV_PlatformPower::SystemWillSleep);
    ASSERT_TRUE(log.waitFor(QStringLiteral("Post-CFUN sleep: 1500000 µs")));
    EXPECT_EQ(log.count(QStringLiteral("Post-CFUN sleep")), 1);
    for (SimModem* modem : {&on, &flight}) {
        const Lines commands = modem->commands();
        // The whole list is compared: the level is read before the modem is switched off, since
        // afterwards it would read 0, and nothing else is sent.
        EXPECT_EQ(commands, (Lines{"AT+CFUN?", "AT+CFUN=0"})) << show(commands);
    }
    // The marks hold the levels just read, and the wake restores from them: 1 leads to "AT+CFUN=1"
    // and 4 to "AT+CFUN=4".
    EXPECT_TRUE(QRV::equal(on.mark(), qint64(1)));
    EXPECT_TRUE(QRV::equal(flight.mark(), qint64(4)));
    EXPECT_TRUE(QRV::equal(sleepFlag(), true));

    // The acknowledgement waits for the clock: 1,500,000 µs after the modems went off.
    EXPECT_FALSE(QRV_PlatformPower::simIsAcknowledged(sleep));
    time.clock->advance(1499);
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(QRV_PlatformPower::simIsAcknowledged(sleep));
    time.clock->advance(1);
    ASSERT_TRUE(QRV_PlatformPower::simWaitForAcknowledgement(sleep));
    ASSERT_EQ(QRV_PlatformPower::simAcknowledgements().size(), 1);
    EXPECT_EQ(QRV_PlatformPower::simAcknowledgements().constFirst().monotonicMs, 1500);

    // While asleep the power thread holds the modem's lock: another thread's command waits for the wake.
    auto csq = sendFrom(on, "AT+CSQ");
    std::this_thread::sleep_for(300ms);
    // The command is still waiting for the lock, so the simulator has not seen it.
    EXPECT_EQ(indexOf(on.commands(), "AT+CSQ"), -1);

    QRV_PlatformPower::simPost(QRV_PlatformPower::SystemHasPoweredOn);
    ASSERT_TRUE(waitUntil([] { return QRV::equal(sleepFlag(), false); }));
    ASSERT_EQ(csq.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(csq.get().has_value());

    const Lines onCommands = on.commands();
    // Together the three comparisons fix the order on wake: the level is restored, then the PIN
    // state is read, and only then does the waiting command get through.
    EXPECT_LT(indexOf(onCommands, "AT+CFUN=0"), indexOf(onCommands, "AT+CFUN=1")) << show(onCommands);
    EXPECT_LT(indexOf(onCommands, "AT+CFUN=1"), indexOf(onCommands, "AT+CPIN?")) << show(onCommands);
    EXPECT_LT(indexOf(onCommands, "AT+CPIN?"), indexOf(onCommands, "AT+CSQ")) << show(onCommands);
    const Lines flightCommands = flight.commands();
    EXPECT_LT(indexOf(flightCommands, "AT+CFUN=4"), indexOf(flightCommands, "AT+CPIN?")) << show(flightCommands);
    EXPECT_EQ(indexOf(flightCommands, "AT+CFUN=1"), -1) << "a modem in flight mode stays in flight mode";
    EXPECT_EQ(on.rig.sim().state().cfun, 1);
    EXPECT_EQ(flight.rig.sim().state().cfun, 4);
    // The PIN state was read again and published.
    EXPECT_TRUE(QRV::equal(on.rig.node()->objectForKey(QStringLiteral("QRV CPIN")), qint64(2)));
    EXPECT_TRUE(QRV::isAbsent(on.mark()));
    EXPECT_TRUE(QRV::isAbsent(flight.mark()));
}

TEST_F(PowerManagementTest, AModemWhoseLevelCannotBeReadIsLeftAloneButItsDelayCounts) {
    ManualClockScope time;
    // The simulator answers the level query with an error, so the power thread learns no level
    // that it could restore later.
    SimModem silent(1, QStringLiteral("0.5"), [](ModemScenario& s) {
        s.overrides.append(ModemReplyRule::answer("AT+CFUN?", {}, QStringLiteral("ERROR")));
    });
    startPowerThread();
    silent.rig.sim().clearReceivedCommands();
    TestLogCapture log;

    const quint64 sleep = QRV_PlatformPower::simPost(QRV_PlatformPower::SystemWillSleep);
    ASSERT_TRUE(log.waitFor(QStringLiteral("Post-CFUN sleep: 500000 µs")));
    time.clock->advance(500);
    ASSERT_TRUE(QRV_PlatformPower::simWaitForAcknowledgement(sleep));
    // No "AT+CFUN=0" follows the failed query, and no mark is left, but the quirk's 0.5 s still
    // went into the wait above.
    EXPECT_EQ(silent.commands(), (Lines{"AT+CFUN?"}));
    EXPECT_TRUE(QRV::isAbsent(silent.mark()));

    // Its lock was given back at once: others' commands still reach it during the sleep.
    auto csq = sendFrom(silent, "AT+CSQ");
    ASSERT_EQ(csq.wait_for(5s), std::future_status::ready);

    QRV_PlatformPower::simPost(QRV_PlatformPower::SystemHasPoweredOn);
    ASSERT_TRUE(waitUntil([] { return QRV::equal(sleepFlag(), false); }));
    const Lines commands = silent.commands();
    // The wake sends this modem nothing, neither a level nor a PIN query, since it was not
    // switched off.
    EXPECT_EQ(commands, (Lines{"AT+CFUN?", "AT+CSQ"})) << show(commands);
}

TEST_F(PowerManagementTest, AModemUnpluggedDuringSleepIsDroppedOnWake) {
    ManualClockScope time;
    SimModem stays(1, QString());
    // Held by pointer so that the test can destroy this modem in the middle of the sleep while the
    // other one stays.
    auto leaves = std::make_unique<SimModem>(1, QString());
    startPowerThread();
    const quint64 sleep = QRV_PlatformPower::simPost(QRV_PlatformPower::SystemWillSleep);
    ASSERT_TRUE(QRV_PlatformPower::simWaitForAcknowledgement(sleep));
    // This reference keeps the node readable after the modem is gone, so the test can see that its
    // mark was removed.
    const QRV_Framework_StorageRef leftNode = leaves->rig.node();
    leaves.reset();

    // Drops the commands of the sleep, so that what is found next was sent by the wake.
    stays.rig.sim().clearReceivedCommands();
    QRV_PlatformPower::simPost(QRV_PlatformPower::SystemHasPoweredOn);
    ASSERT_TRUE(waitUntil([] { return QRV::equal(sleepFlag(), false); }));
    EXPECT_NE(indexOf(stays.commands(), "AT+CFUN=1"), -1);
    EXPECT_TRUE(QRV::isAbsent(leftNode->objectForKey(kPoweredOff)));

    // The next sleep starts from a clean set: only the modem that is still there is switched off.
    stays.rig.sim().clearReceivedCommands();
    const quint64 again = QRV_PlatformPower::simPost(QRV_PlatformPower::SystemWillSleep);
    ASSERT_TRUE(QRV_PlatformPower::simWaitForAcknowledgement(again));
    EXPECT_EQ(stays.commands(), (Lines{"AT+CFUN?", "AT+CFUN=0"}));
}

TEST_F(PowerManagementTest, AWakeBeforeTheSleepWasAllowedEndsThePreparation) {
    ManualClockScope time;
    SimModem modem(1, QString());
    FakeConnectModule connect;
    startPowerThread();
    modem.rig.sim().clearReceivedCommands();
    TestLogCapture log;
    QRV_PlatformPower::simPost(QRV_PlatformPower::SystemWillSleep);
    ASSERT_TRUE(connect.waitForCall());
    // Posted while the disconnect is still open: the completion has not been invoked, so the sleep
    // has not been acknowledged yet.
    QRV_PlatformPower::simPost(QRV_PlatformPower::SystemHasPoweredOn);
    ASSERT_TRUE(waitUntil([] { return QRV::equal(sleepFlag(), false); }));

    // The disconnect ends later; the system is awake, so no modem is switched off.
    connect.complete(1, connect.collection(1));
    ASSERT_TRUE(log.waitFor(QStringLiteral("Ignoring the completion of an earlier disconnect")));
    // Leaves time for a wrong power-down to reach the simulator before the empty command list is
    // checked.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(modem.commands().isEmpty()) << show(modem.commands());
    EXPECT_TRUE(QRV::isAbsent(modem.mark()));
}

TEST_F(PowerManagementTest, ThePostCFUNWaitNeverOutlastsTheSystemsPatience) {
    ManualClockScope time;
    // The delay of 40 s is cut to this limit of 3000 ms: the log names the original 40000000 µs,
    // and the wait becomes 3000000 µs. Advancing the clock by 3000 ms is then enough for the
    // acknowledgement.
    QRV_PlatformPower::simSetSleepHoldLimitMs(3000);
    SimModem slow(1, QStringLiteral("40"));
    startPowerThread();
    TestLogCapture log;
    const quint64 sleep = QRV_PlatformPower::simPost(QRV_PlatformPower::SystemWillSleep);
    ASSERT_TRUE(log.waitFor(QStringLiteral("Post-CFUN sleep: 3000000 µs")));
    EXPECT_EQ(log.count(QStringLiteral("Post-CFUN delay of 40000000 µs cut")), 1);
    time.clock->advance(3000);
    EXPECT_TRUE(QRV_PlatformPower::simWaitForAcknowledgement(sleep));
}

TEST_F(PowerManagementTest, TheClassTableStartsOnePowerThread) {
    // Makes the classes known by name first, since the table rows refer to the power thread only
    // by its name.
    QRV_Framework_RegisterClasses();
    const QRV_Framework_ClassTableRow rows[] = {{"QRV_Framework_Thread_Power", 0x2}};
    EXPECT_TRUE(QRV_Framework_WalkClassTable(rows, QRV_Framework_RunMode_Normal).ok);
    const auto first = QRV_Framework_Thread_Power::Instance();
    ASSERT_TRUE(first);
    // A second walk over the same row must keep the running instance. The registration count below
    // shows that no second listener for power messages was added.
    EXPECT_TRUE(QRV_Framework_WalkClassTable(rows, QRV_Framework_RunMode_Normal).ok);
    EXPECT_EQ(QRV_Framework_Thread_Power::Instance(), first);
    EXPECT_EQ(QRV_PlatformPower::simRegistrationCount(), 1);
    // Not part of the uninstall-only mode.
    EXPECT_EQ(QRV_Framework_WalkClassTable(rows, QRV_Framework_RunMode_UninstallOnly).setUp, QStringList());
}

} // namespace
