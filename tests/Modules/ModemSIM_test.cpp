// The SIM area over the modem simulator, as a user's modem goes through it: the PIN thread reads the PIN
// state when the modem is initialised, the combined modules turn it into "QRV SIM" and read the SIM's
// facts, the user's PIN or PUK travels to the modem, and the PIN lock is switched and the PIN changed.
// What is asserted is what the node shows and the bytes the modem received.
#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/QRV_Framework_Module_ModemCLCK.h"
#include "Modules/QRV_Framework_Module_ModemPIN.h"
#include "Modules/QRV_Framework_PIN_Save.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Modules/QRV_Framework_WaitDevice.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Security/QRV_Security.h"
#include "support/FrameworkTestThread.h"
#include "support/ModemModulesTestRig.h"
#include "support/TestLogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace sim_test {

// The counter record as the node holds it. pinCount(1, 3, true) is one wrong try that the system
// counted itself, and false as the last value means that the modem reported the numbers.
QVariantMap pinCount(int used, int max, bool fake) {
    return QVariantMap{{QStringLiteral("Used"), qint64(used)},
                       {QStringLiteral("Max"), qint64(max)},
                       {QStringLiteral("Fake"), fake}};
}

std::string describe(const QVariant& value) {
    return QRV::description(value).toStdString();
}

// Records the notifications of some keys of the node, in the order a subscriber gets them.
class KeyObserver {
public:
    // The observer has a thread of its own, since notifications go to the thread that subscribed.
    // run waits, so the references captured here stay valid. It has to be built before the change
    // under test, or the first notifications are missed.
    KeyObserver(const QRV_Framework_StorageRef& node, const QStringList& keys)
        : m_thread(FrameworkTestThread::start()) {
        m_thread->run([&] {
            for (const QString& key : keys)
                m_subscriptions.push_back(node->Subscribe(key));
        });
    }
    // The subscriptions are dropped on the thread that made them, while it still runs. Only then
    // is the thread stopped.
    ~KeyObserver() {
        m_thread->run([&] { m_subscriptions.clear(); });
        m_thread->stop();
    }
    // "element=value" of every notification so far, absent values left out.
    QStringList events() {
        // Notifications still queued are taken in first, so the list is complete up to this call.
        m_thread->drain();
        QStringList out;
        for (const auto& n : m_thread->notifications())
            if (n.value.isValid()) out << n.element + QLatin1Char('=') + QRV::description(n.value);
        return out;
    }
    // The values one key was given, in order.
    QList<qint64> values(const QString& key) {
        m_thread->drain();
        QList<qint64> out;
        for (const auto& n : m_thread->notifications())
            if (n.element == key && n.value.isValid()) out << QRV::toInt64(n.value, -1);
        return out;
    }

private:
    std::shared_ptr<FrameworkTestThread> m_thread;
    QRV_Framework_Storage_SubscriptionSet m_subscriptions;
};

// The members are public because the table of lock commands calls them through a ModemSIM
// reference. C++ does not let a test class derived from the fixture reach protected members that
// way.
class ModemSIM : public ::testing::Test {
public:
    // An ASSERT leaves just this helper and not the test that called it. If the start fails,
    // client stays null, which TearDown allows for. With withCombined false the combined modules
    // are left out and "QRV SIM" is not to be waited for.
    void startModem(const ModemScenario& scenario, bool withCombined = true) {
        rig = std::make_unique<ModemModulesTestRig>(scenario);
        QString error;
        ASSERT_TRUE(rig->start(&error, withCombined)) << error.toStdString();
        client = rig->modem().makeClient();
    }
    // Setting this key is what sets the PIN thread going. Observers and log captures that must see
    // the whole course are made before it.
    void initialise() { rig->node()->setBool(true, QRV_Framework_Modem_Initialized_Key); }
    // The client stops before the modem that it talks to. Tests that run through several modems
    // call this themselves and then reset both pointers, so that the call at the end of the test
    // finds nothing left to stop.
    void TearDown() override {
        if (client) client->stop();
        if (rig) rig->stop();
    }
    // Runs a command of the PIN thread from the client and waits for its answer.
    QVariant runOnPINThread(const QVariantMap& command) {
        // The PIN thread is looked up in the node at the time of the call, so the modem must have
        // been started with its modules.
        const auto thread =
            QRV::objectAs<QRV_Framework_Thread>(rig->node()->objectForKey(QRV_Framework_SIM_PINThread_Key));
        // A refused command also gives an invalid reply. This check keeps a missing thread from
        // passing as a refusal.
        EXPECT_NE(thread, nullptr);
        QVariant reply;
        // The client waits here for the PIN thread's answer, so wrong PINs sent one after another
        // are counted one after another.
        if (thread) client->run([&] { reply = thread->QRV_Framework_Thread_RunCommand(command); });
        return reply;
    }
    // Sends a PIN-lock command from the client and waits for the completion's result.
    QVariant runLockCommand(const std::function<void(QRV_Framework_Completion)>& send) {
        // The completion may still come after this function has given up waiting, so it shares
        // ownership of the promise. std::function also needs something it can copy, which a bare
        // promise is not.
        auto promise = std::make_shared<std::promise<QVariant>>();
        std::future<QVariant> result = promise->get_future();
        client->run([&] { send([promise](const QVariant& reply) { promise->set_value(reply); }); });
        // A text never equals the numeric results the tests expect, so a command without an answer
        // fails its comparison after two minutes instead of hanging the test run.
        if (result.wait_for(std::chrono::seconds(120)) != std::future_status::ready)
            return QStringLiteral("no answer");
        return result.get();
    }
    // The result is 0 when the change was made, 1 when the modem found the current PIN wrong, and
    // 2 when the change failed otherwise or was not sent at all.
    QVariant changePIN(const QString& current, const QString& replacement) {
        const QRV_Framework_StorageRef node = rig->node();
        return runLockCommand([&](QRV_Framework_Completion done) {
            QRV_Framework_Modem_ChangePIN(node, current, replacement, std::move(done));
        });
    }
    // Answers with the same numbers as changePIN. The PIN is needed for switching the lock on as
    // well as off.
    QVariant switchLock(bool enable, const QString& pin) {
        const QRV_Framework_StorageRef node = rig->node();
        return runLockCommand([&](QRV_Framework_Completion done) {
            QRV_Framework_Modem_ChangePINState(node, enable, pin, std::move(done));
        });
    }
    // Gives -1 when the key is absent, which is none of the states or counts used here.
    qint64 nodeInt(const QString& key) { return QRV::toInt64(rig->node()->objectForKey(key), -1); }

    std::unique_ptr<ModemModulesTestRig> rig;
    std::shared_ptr<FrameworkTestThread> client;
};

TEST_F(ModemSIM, AVendorStatusWithCountersIsPublishedCountersFirstAndWithoutTheStandardQuery) {
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    // The counters give the tries left: 3 of 3 and 10 of 10, so both Used values are 0.
    scenario.vendor = {ModemReplyRule::answer("AT^CPIN?", {QStringLiteral("^CPIN: READY,,10,3,10,3")})};
    startModem(scenario);
    // The observer comes before initialise, so it sees the counters and the state in the order
    // they are set.
    KeyObserver observer(rig->node(), {QRV_Framework_SIM_PINCount_Key, QRV_Framework_SIM_PUKCount_Key,
                                       QRV_Framework_SIM_CPIN_Key});
    initialise();
    // "QRV SIM" has its own numbering: a ready SIM is 3 here and 2 in "QRV CPIN".
    ASSERT_TRUE(rig->waitFor(QRV_Framework_SIM_State_Key, qint64(3)));

    const QStringList events = observer.events();
    ASSERT_FALSE(events.isEmpty());
    // The state has to come last. Whoever reacts to it can then read counters that belong to it.
    EXPECT_TRUE(events.last().startsWith(QStringLiteral("QRV CPIN=2"))) << events.join(" | ").toStdString();
    EXPECT_EQ(events.filter(QStringLiteral("QRV CPIN")).size(), 1) << events.join(" | ").toStdString();
    EXPECT_TRUE(QRV::equal(rig->node()->objectForKey(QRV_Framework_SIM_PINCount_Key), pinCount(0, 3, false)));
    EXPECT_TRUE(
        QRV::equal(rig->node()->objectForKey(QRV_Framework_SIM_PUKCount_Key), pinCount(0, 10, false)));
    // The vendor's answer already held the status, so the standard query would be a wasted round
    // trip.
    EXPECT_TRUE(rig->commandsStartingWith("AT+CPIN").isEmpty());
    // Nothing is waited for here: the IMSI must be in the node before "QRV SIM" turns to 3.
    EXPECT_EQ(rig->node()->objectForKey(QRV_Framework_SIM_CIMI_Key).toString(), scenario.imsi);
}

TEST_F(ModemSIM, WithoutCountersTheSystemCountsTheTriesItself) {
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    scenario.simStatus = QStringLiteral("pin");
    startModem(scenario);
    initialise();
    // 5 is the state in which the user has to enter the PIN.
    ASSERT_TRUE(rig->waitFor(QRV_Framework_SIM_State_Key, qint64(5)));
    EXPECT_TRUE(QRV::equal(rig->node()->objectForKey(QRV_Framework_SIM_PINCount_Key), pinCount(0, 3, true)));
    EXPECT_TRUE(QRV::equal(rig->node()->objectForKey(QRV_Framework_SIM_PUKCount_Key), pinCount(0, 10, true)));

    // SendPIN does not hand back a result, so the test watches the node for it.
    QRV_Framework_Modem_SendPIN(rig->node(), QStringLiteral("0000"));
    ASSERT_TRUE(rig->waitFor(QRV_Framework_SIM_PINCount_Key, pinCount(1, 3, true)))
        << describe(rig->node()->objectForKey(QRV_Framework_SIM_PINCount_Key));
    // One wrong PIN leaves the SIM asking for the PIN, so the state stays 3 while the count moves
    // from 0 to 1.
    EXPECT_EQ(nodeInt(QRV_Framework_SIM_CPIN_Key), 3);

    QRV_Framework_Modem_SendPIN(rig->node(), QStringLiteral("1234"));
    ASSERT_TRUE(rig->waitFor(QRV_Framework_SIM_State_Key, qint64(3)));
    // The right PIN ends the system's own counting. Both tries and the counts made from them are
    // removed, so the next request for a PIN starts from zero.
    for (const QString& key : {QRV_Framework_SIM_PINCount_Key, QRV_Framework_SIM_PUKCount_Key,
                               QRV_Framework_SIM_PINCountTries_Key, QRV_Framework_SIM_PUKCountTries_Key})
        EXPECT_FALSE(rig->node()->objectForKey(key).isValid()) << key.toStdString();
}

TEST_F(ModemSIM, TheLargestMaximumAModemReportedIsKept) {
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    scenario.simStatus = QStringLiteral("pin");
    scenario.pinRetries = 5;
    // The simulator fills in its current counters for the names in braces, so the answer follows
    // the wrong PINs sent below.
    scenario.vendor = {
        ModemReplyRule::answer("AT_OERCN?", {QStringLiteral("_OERCN: ${pinRetries}, ${pukRetries}")})};
    startModem(scenario);
    initialise();
    // Five tries left do not fit the usual maximum of 3, so 5 becomes the maximum and Used is 0.
    ASSERT_TRUE(rig->waitFor(QRV_Framework_SIM_PINCount_Key, pinCount(0, 5, false)))
        << describe(rig->node()->objectForKey(QRV_Framework_SIM_PINCount_Key));
    for (int i = 0; i < 3; ++i)
        runOnPINThread(QRV_Framework_MakeCommand(QRV_Framework_Command_SetPIN, QRV_Framework_Command_PIN_Key,
                                                 QStringLiteral("9999")));
    // After three wrong PINs the modem reports 2 left, and 5 - 2 gives Used 3. Measured against a
    // maximum of 3 it would come out as 1.
    EXPECT_TRUE(QRV::equal(rig->node()->objectForKey(QRV_Framework_SIM_PINCount_Key), pinCount(3, 5, false)))
        << describe(rig->node()->objectForKey(QRV_Framework_SIM_PINCount_Key));
    EXPECT_EQ(nodeInt(QRV_Framework_SIM_MaxPINCount_Key), 5);
}

TEST_F(ModemSIM, ThePINTakesTheSIMFromPINNeededToReady) {
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    scenario.simStatus = QStringLiteral("pin");
    scenario.ownNumber = QStringLiteral("+491711234567");
    scenario.vendor = {ModemReplyRule::answer("AT^SN", {QStringLiteral("^SN: SN0123456789")})};
    startModem(scenario);
    // Both keys are watched from before the start, because a wait for the final value would miss
    // the states passed on the way.
    KeyObserver observer(rig->node(), {QRV_Framework_SIM_CPIN_Key, QRV_Framework_SIM_State_Key});
    initialise();
    ASSERT_TRUE(rig->waitFor(QRV_Framework_SIM_State_Key, qint64(5)));
    QRV_Framework_Modem_SendPIN(rig->node(), QStringLiteral("1234"));
    ASSERT_TRUE(rig->waitFor(QRV_Framework_SIM_State_Key, qint64(3)));
    // Type 145 marks an international number, the one with a leading plus. The number is waited
    // for separately, as it may arrive after the SIM has become ready.
    ASSERT_TRUE(rig->waitFor(QRV_Framework_SIM_CNUM_Key,
                             QVariantMap{{QStringLiteral("Number"), QStringLiteral("+491711234567")},
                                         {QStringLiteral("Type-of-number"), qint64(145)}}))
        << describe(rig->node()->objectForKey(QRV_Framework_SIM_CNUM_Key));

    // The state goes straight from PIN needed to ready, with no repeated value and no other state
    // between.
    EXPECT_EQ(observer.values(QRV_Framework_SIM_CPIN_Key), (QList<qint64>{3, 2}));
    // After the PIN, "QRV SIM" first goes to 2 and reaches 3 later, so 2 must not be taken for a
    // SIM that is ready to use.
    EXPECT_EQ(observer.values(QRV_Framework_SIM_State_Key), (QList<qint64>{5, 2, 3}));
    // The PIN, then the character set, then the IMSI.
    const QList<QByteArray> commands = rig->sim().receivedCommands();
    const qsizetype pin = commands.indexOf("AT+CPIN=\"1234\"");
    const qsizetype cscs = commands.indexOf("AT+CSCS=\"GSM\"");
    const qsizetype cimi = commands.indexOf("AT+CIMI");
    // indexOf gives -1 for a command that was not sent. Checking pin against 0 is enough, since
    // the two comparisons then force the other positions above 0 as well.
    EXPECT_TRUE(pin >= 0 && pin < cscs && cscs < cimi) << pin << ' ' << cscs << ' ' << cimi;
    EXPECT_EQ(rig->node()->objectForKey(QRV_Framework_SIM_CIMI_Key).toString(), scenario.imsi);
    EXPECT_EQ(rig->node()->objectForKey(QRV_Framework_SIM_OriginalCIMI_Key).toString(), scenario.imsi);
    EXPECT_EQ(rig->node()->objectForKey(QRV_Framework_Modem_SerialNumber_Key).toString(),
              QStringLiteral("SN0123456789"));
    // The names come in alphabetical order.
    EXPECT_EQ(rig->node()->objectForKey(QRV_Framework_SIM_CSCS_Key).toStringList(),
              (QStringList{QStringLiteral("GSM"), QStringLiteral("HEX"), QStringLiteral("IRA"),
                           QStringLiteral("UCS2")}));
}

TEST_F(ModemSIM, CharacterSetsAreReadWithOrWithoutParenthesesAndAnUnreadableListIsLogged) {
    struct Row {
        const char* what;
        const char* answer;
        QStringList expected; // empty: no "CSCS"
    };
    // The first answer lists IRA before GSM, yet GSM comes first in the result, so the node's list
    // does not depend on the order of the modem. Names without quotes are not guessed at: the key
    // stays absent and the answer goes to the log.
    const Row rows[] = {
        {"in parentheses", "+CSCS: (\"IRA\",\"GSM\",\"UCS2\")", {"GSM", "IRA", "UCS2"}},
        {"without parentheses", "+CSCS: \"GSM\",\"IRA\",\"UCS2\"", {"GSM", "IRA", "UCS2"}},
        {"names without quotes", "+CSCS: GSM,IRA,UCS2", {}},
    };
    for (const Row& row : rows) {
        // Made anew in each round, so that the single message expected for the unreadable row is
        // not mixed with others.
        TestLogCapture log;
        ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
        scenario.overrides = {ModemReplyRule::answer("AT+CSCS=?", {QString::fromLatin1(row.answer)})};
        startModem(scenario);
        initialise();
        // The own number is read right after the character sets.
        ASSERT_TRUE(rig->sim().waitForCommand("AT+CNUM", 30000)) << row.what;
        const QVariant cscs = rig->node()->objectForKey(QRV_Framework_SIM_CSCS_Key);
        const QStringList unreadable =
            log.messages(QRV_Log_Error).filter(QStringLiteral("character set list"));
        if (row.expected.isEmpty()) {
            EXPECT_FALSE(cscs.isValid()) << row.what;
            ASSERT_EQ(unreadable.size(), 1) << row.what;
            // The logged message has to carry the modem's answer, since the node keeps no trace of
            // it.
            EXPECT_TRUE(unreadable.first().contains(QString::fromLatin1(row.answer))) << row.what;
        } else {
            EXPECT_EQ(cscs.toStringList(), row.expected) << row.what;
            EXPECT_TRUE(unreadable.isEmpty()) << row.what;
        }
        // The round ends its own modem. With both pointers reset, the TearDown that follows the
        // test does nothing.
        TearDown();
        client.reset();
        rig.reset();
    }
}

TEST_F(ModemSIM, AMissingSIMIsNoSIMAndABusyOneIsWaitedFor) {
    {
        ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
        scenario.simStatus = QStringLiteral("absent");
        startModem(scenario);
        initialise();
        // State 1 means no SIM. Counters and IMSI make no sense without one, so the node must not
        // show the first and the modem must not be asked for the second.
        ASSERT_TRUE(rig->waitFor(QRV_Framework_SIM_State_Key, qint64(1)));
        EXPECT_EQ(nodeInt(QRV_Framework_SIM_CPIN_Key), 1);
        EXPECT_FALSE(rig->node()->objectForKey(QRV_Framework_SIM_PINCount_Key).isValid());
        EXPECT_FALSE(rig->sim().receivedCommands().contains("AT+CIMI"));
        TearDown();
        client.reset();
        rig.reset();
    }

    // A SIM still starting up refuses with "SIM busy": the status query is sent again each second and
    // nothing is published meanwhile; once the SIM is up, the road goes on to ready.
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    scenario.simStatus = QStringLiteral("busy");
    startModem(scenario);
    initialise();
    // The busy SIM is asked again in real time here, so the test polls until two status queries
    // have arrived, for 60 seconds at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (rig->sim().receivedCommands().count("AT+CPIN?") < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The loop can also end by its deadline. This check tells the two endings apart.
    ASSERT_GE(rig->sim().receivedCommands().count("AT+CPIN?"), 2);
    // An absent key means that nothing is known yet. Publishing 1 here would show a SIM that is
    // still starting as a missing one.
    EXPECT_FALSE(rig->node()->objectForKey(QRV_Framework_SIM_CPIN_Key).isValid());
    EXPECT_FALSE(rig->node()->objectForKey(QRV_Framework_SIM_State_Key).isValid());

    // The SIM comes up while the queries go on, and nothing else is done to the node: the next
    // repeat has to notice it.
    rig->sim().modifyState([](ModemSimulatorState& s) { s.sim = ModemSimulatorState::Sim::Ready; });
    ASSERT_TRUE(rig->waitFor(QRV_Framework_SIM_State_Key, qint64(3)));
    EXPECT_EQ(nodeInt(QRV_Framework_SIM_CPIN_Key), 2);
    EXPECT_EQ(rig->node()->objectForKey(QRV_Framework_SIM_CIMI_Key).toString(), scenario.imsi);
}

TEST_F(ModemSIM, ASecondPINIsNoObstacleAndAPersonalisationLockIsASIMStateOfItsOwn) {
    struct Row {
        const char* what;
        const char* status;
        // cpin is the expected "QRV CPIN" and sim the expected "QRV SIM", which number their
        // states differently.
        qint64 cpin, sim;
    };
    // A request for the second PIN or PUK leaves the SIM usable, so it counts as ready, 2 and 3. A
    // lock to a network or device is 5 in "QRV CPIN" and has its own "QRV SIM" state, so that it
    // is not taken for a request for the user's PIN. Quotes around the status make no difference.
    const Row rows[] = {
        {"the second PIN asked", "+CPIN: SIM PIN2", 2, 3},
        {"the second PUK asked", "+CPIN: \"SIM PUK2\"", 2, 3},
        {"locked to another network", "+CPIN: PH-NET PIN", 5, QRV_Framework_SIM_State_PhoneLocked},
        {"locked to the device", "+CPIN: \"PH-SIM PIN\"", 5, QRV_Framework_SIM_State_PhoneLocked},
    };
    for (const Row& row : rows) {
        // Names the row in failures that come from the helpers too, such as an ASSERT in
        // startModem.
        SCOPED_TRACE(row.what);
        ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
        scenario.vendor = {ModemReplyRule::answer("AT+CPIN?", {QString::fromLatin1(row.status)})};
        startModem(scenario);
        initialise();
        ASSERT_TRUE(rig->waitFor(QRV_Framework_SIM_State_Key, row.sim));
        EXPECT_EQ(nodeInt(QRV_Framework_SIM_CPIN_Key), row.cpin);
        // Only a ready SIM is read; neither asks the user for a PIN or PUK.
        EXPECT_EQ(rig->sim().receivedCommands().contains("AT+CIMI"), row.sim == 3);
        TearDown();
        client.reset();
        rig.reset();
    }
}

TEST_F(ModemSIM, ThreeWrongPINsAskForThePUKWhichSetsANewPIN) {
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    scenario.simStatus = QStringLiteral("pin");
    startModem(scenario);
    initialise();
    ASSERT_TRUE(rig->waitFor(QRV_Framework_SIM_State_Key, qint64(5)));
    // Each command is answered before the next is sent, so the simulator sees three separate wrong
    // tries and uses up the three it allows.
    for (const char* wrong : {"1111", "2222", "3333"})
        runOnPINThread(QRV_Framework_MakeCommand(QRV_Framework_Command_SetPIN, QRV_Framework_Command_PIN_Key,
                                                 QString::fromLatin1(wrong)));
    // 6 is the state that asks for the PUK. It matches 4 in "QRV CPIN".
    ASSERT_TRUE(rig->waitFor(QRV_Framework_SIM_State_Key, qint64(6)));
    EXPECT_EQ(nodeInt(QRV_Framework_SIM_CPIN_Key), 4);

    // The PUK window waits for the answer.
    client->run([&] {
        QRV_Framework_Modem_SendPUK(rig->node(), QStringLiteral("12345678"), QStringLiteral("4321"));
    });
    // No wait is needed: SendPUK returned on the client after the state had been read again.
    EXPECT_EQ(nodeInt(QRV_Framework_SIM_CPIN_Key), 2);
    ASSERT_TRUE(rig->waitFor(QRV_Framework_SIM_State_Key, qint64(3)));
    // The PUK and the new PIN travel in one command, the PUK first.
    EXPECT_TRUE(rig->sim().receivedCommands().contains("AT+CPIN=\"12345678\",\"4321\""));
    EXPECT_EQ(rig->sim().state().pin, QStringLiteral("4321"));
    // With the PUK accepted, the system's count of wrong PUKs has to be gone.
    EXPECT_FALSE(rig->node()->objectForKey(QRV_Framework_SIM_PUKCountTries_Key).isValid());
}

TEST_F(ModemSIM, PINsAndPUKsThatAreNotDigitsNeverReachTheModem) {
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    scenario.simStatus = QStringLiteral("pin");
    startModem(scenario);
    initialise();
    ASSERT_TRUE(rig->waitFor(QRV_Framework_SIM_State_Key, qint64(5)));
    // The capture starts once the SIM waits for its PIN, so the refusals counted at the end come
    // from the commands below.
    TestLogCapture log;
    struct Case {
        const char* what;
        QVariantMap command;
    } cases[] = {
        {"a quote ends the argument",
         QRV_Framework_MakeCommand(QRV_Framework_Command_SetPIN, QRV_Framework_Command_PIN_Key,
                                   QStringLiteral("1234\""))},
        {"a second command",
         QRV_Framework_MakeCommand(QRV_Framework_Command_SetPIN, QRV_Framework_Command_PIN_Key,
                                   QStringLiteral("12;AT+CFUN=0"))},
        {"too short", QRV_Framework_MakeCommand(QRV_Framework_Command_SetPIN, QRV_Framework_Command_PIN_Key,
                                                QStringLiteral("123"))},
        {"too long", QRV_Framework_MakeCommand(QRV_Framework_Command_SetPIN, QRV_Framework_Command_PIN_Key,
                                               QStringLiteral("123456789"))},
        {"missing", QRV_Framework_MakeCommand(QRV_Framework_Command_SetPIN)},
        {"a PUK of seven digits",
         QRV_Framework_MakeCommand(QRV_Framework_Command_SetPUK, QRV_Framework_Command_PUK_Key,
                                   QStringLiteral("1234567"), QRV_Framework_Command_PIN_Key,
                                   QStringLiteral("1234"))},
        {"a PUK with a line end",
         QRV_Framework_MakeCommand(QRV_Framework_Command_SetPUK, QRV_Framework_Command_PUK_Key,
                                   QStringLiteral("1234567\r8"), QRV_Framework_Command_PIN_Key,
                                   QStringLiteral("1234"))},
        {"a new PIN with a quote",
         QRV_Framework_MakeCommand(QRV_Framework_Command_SetPUK, QRV_Framework_Command_PUK_Key,
                                   QStringLiteral("12345678"), QRV_Framework_Command_PIN_Key,
                                   QStringLiteral("12\"4"))},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(runOnPINThread(c.command).isValid()) << c.what;

    // The prefix ends in an equals sign, so the status query "AT+CPIN?", which was sent, does not
    // match.
    EXPECT_TRUE(rig->commandsStartingWith("AT+CPIN=").isEmpty())
        << rig->commandsStartingWith("AT+CPIN=").join(' ').toStdString();
    EXPECT_TRUE(rig->commandsStartingWith("AT+CFUN").isEmpty());
    // The functionality level is still 1, so the "AT+CFUN=0" hidden in one of the PINs had no
    // effect.
    EXPECT_EQ(rig->sim().state().cfun, 1);
    // A refusal must not cost the user a try, neither in the SIM nor, as checked next, in the
    // system's own count.
    EXPECT_EQ(rig->sim().state().pinRetries, 3);
    EXPECT_FALSE(rig->node()->objectForKey(QRV_Framework_SIM_PINCountTries_Key).isValid())
        << "nothing was submitted";
    // One error for each case, so no refusal stays silent and none is logged twice.
    EXPECT_EQ(log.messages(QRV_Log_Error).filter(QStringLiteral("refused")).size(), int(std::size(cases)));
}

TEST_F(ModemSIM, ChangingThePINOfAnUnlockedSIMLocksItForTheChangeOnly) {
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    scenario.pinLockEnabled = false;
    startModem(scenario);
    initialise();
    // The change depends on whether the lock is on, so the test waits until the node shows that it
    // is off.
    ASSERT_TRUE(rig->waitFor(QRV_Framework_SIM_PINEnabled_Key, false));
    // A saved PIN is put in place to see what the change does to it.
    ASSERT_TRUE(QRV_Security::storeSecret(QRV_Framework_PIN_Save::ServiceName(),
                                          QRV_Framework_PIN_Save::Account(), "1234"));

    EXPECT_TRUE(QRV::equal(changePIN(QStringLiteral("1234"), QStringLiteral("4321")), qint64(0)));
    EXPECT_EQ(rig->sim().state().pin, QStringLiteral("4321"));
    EXPECT_FALSE(rig->sim().state().pinLockEnabled);
    // The list is put together by kind of command and not by time, so it shows what was sent. The
    // order is checked further down against the full list.
    const QList<QByteArray> sent = rig->commandsStartingWith("AT+CLCK=\"SC\",1") +
                                   rig->commandsStartingWith("AT+CPWD") +
                                   rig->commandsStartingWith("AT+CLCK=\"SC\",0");
    // The lock goes on with the old PIN, then the PIN is changed, then the lock goes off with the
    // new one. The last step needs 4321, because 1234 is no longer valid by then.
    EXPECT_EQ(sent, (QList<QByteArray>{"AT+CLCK=\"SC\",1,\"1234\"", "AT+CPWD=\"SC\",\"1234\",\"4321\"",
                                       "AT+CLCK=\"SC\",0,\"4321\""}));
    const QList<QByteArray> all = rig->sim().receivedCommands();
    EXPECT_LT(all.indexOf(sent[0]), all.indexOf(sent[1]));
    EXPECT_LT(all.indexOf(sent[1]), all.indexOf(sent[2]));
    // The user had the lock switched off, and it has to look that way after the change too.
    EXPECT_TRUE(QRV::equal(rig->node()->objectForKey(QRV_Framework_SIM_PINEnabled_Key), false));
    EXPECT_FALSE(
        QRV_Security::findSecret(QRV_Framework_PIN_Save::ServiceName(), QRV_Framework_PIN_Save::Account()))
        << "a new PIN makes the saved one wrong";

    // Changing the PIN to itself checks it and leaves the saved PIN alone.
    ASSERT_TRUE(QRV_Security::storeSecret(QRV_Framework_PIN_Save::ServiceName(),
                                          QRV_Framework_PIN_Save::Account(), "4321"));
    // The result is again 0, but the PIN has not changed, so the saved one is still right and has
    // to stay.
    EXPECT_TRUE(QRV::equal(changePIN(QStringLiteral("4321"), QStringLiteral("4321")), qint64(0)));
    EXPECT_EQ(
        QRV_Security::findSecret(QRV_Framework_PIN_Save::ServiceName(), QRV_Framework_PIN_Save::Account())
            .value_or("-"),
        QByteArray("4321"));
    EXPECT_EQ(rig->sim().state().pin, QStringLiteral("4321"));
}

TEST_F(ModemSIM, AChangeThatFailsSwitchesTheLockBackOff) {
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    scenario.pinLockEnabled = false;
    // Only this exact change is refused, with an error and no lines before it. Switching the lock
    // still works as usual.
    ModemReplyRule refuse =
        ModemReplyRule::answer("AT+CPWD=\"SC\",\"1234\",\"4321\"", {}, QStringLiteral("+CME ERROR: 3"));
    scenario.overrides = {refuse};
    startModem(scenario);
    initialise();
    ASSERT_TRUE(rig->waitFor(QRV_Framework_SIM_PINEnabled_Key, false));
    // Error 3 is not a wrong PIN, so the result is 2 and not 1.
    EXPECT_TRUE(QRV::equal(changePIN(QStringLiteral("1234"), QStringLiteral("4321")), qint64(2)));
    EXPECT_FALSE(rig->sim().state().pinLockEnabled);
    EXPECT_EQ(rig->sim().state().pin, QStringLiteral("1234"));
    // The lock is switched off with 1234, as the PIN did not change. Without this step the user
    // would be left with a lock that he had not switched on.
    EXPECT_EQ(rig->commandsStartingWith("AT+CLCK=\"SC\",0"),
              (QList<QByteArray>{"AT+CLCK=\"SC\",0,\"1234\""}));
}

TEST_F(ModemSIM, LockCommandsAnswerWhatHappened) {
    struct Case {
        const char* what;
        QString simStatus;
        bool combined;
        // The call to make. It takes the fixture as an argument, because the table is built before
        // the modem of its row exists.
        std::function<QVariant(ModemSIM&)> run;
        qint64 expected;
        // Whether a command that changes the lock or the PIN may have been sent.
        bool reachesModem;
    } cases[] = {
        {"lock off with the right PIN", QStringLiteral("ready"), true,
         [](ModemSIM& t) { return t.switchLock(false, QStringLiteral("1234")); }, 0, true},
        {"lock off with a wrong PIN", QStringLiteral("ready"), true,
         [](ModemSIM& t) { return t.switchLock(false, QStringLiteral("0000")); }, 1, true},
        {"a change with a wrong current PIN", QStringLiteral("ready"), true,
         [](ModemSIM& t) { return t.changePIN(QStringLiteral("0000"), QStringLiteral("4321")); }, 1, true},
        {"a PIN with a second command", QStringLiteral("ready"), true,
         [](ModemSIM& t) { return t.switchLock(false, QStringLiteral("12;AT+CFUN=0")); }, 2, false},
        {"a new PIN with a quote", QStringLiteral("ready"), true,
         [](ModemSIM& t) { return t.changePIN(QStringLiteral("1234"), QStringLiteral("12\"4")); }, 2, false},
        {"the SIM waits for its PIN: switch", QStringLiteral("pin"), true,
         [](ModemSIM& t) { return t.switchLock(false, QStringLiteral("1234")); }, 2, false},
        {"the SIM waits for its PIN: change", QStringLiteral("pin"), true,
         [](ModemSIM& t) { return t.changePIN(QStringLiteral("1234"), QStringLiteral("4321")); }, 2, false},
        {"no combined thread", QStringLiteral("ready"), false,
         [](ModemSIM& t) { return t.changePIN(QStringLiteral("1234"), QStringLiteral("4321")); }, 2, false},
    };
    for (const Case& c : cases) {
        ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
        scenario.simStatus = c.simStatus;
        startModem(scenario, c.combined);
        initialise();
        // Without the combined modules nothing sets "QRV SIM", so waiting for it would just run
        // into the time-out.
        if (c.combined) {
            ASSERT_TRUE(rig->waitFor(QRV_Framework_SIM_State_Key,
                                     qint64(c.simStatus == QLatin1String("pin") ? 5 : 3)))
                << c.what;
            if (c.simStatus == QLatin1String("ready")) {
                // The lock state is read from a ready SIM. A command sent before it is known would
                // test another case.
                ASSERT_TRUE(rig->waitFor(QRV_Framework_SIM_PINEnabled_Key, true)) << c.what;
            }
        }
        const QVariant result = c.run(*this);
        EXPECT_TRUE(QRV::equal(result, c.expected)) << c.what << ": " << describe(result);
        // Modes 0 and 1 of "AT+CLCK" switch the lock. Mode 2, the standard's query of the lock
        // state, is left out, since reading it is no sign that the command under test went
        // through.
        const bool reached = !(rig->commandsStartingWith("AT+CLCK=\"SC\",0").isEmpty() &&
                               rig->commandsStartingWith("AT+CLCK=\"SC\",1").isEmpty() &&
                               rig->commandsStartingWith("AT+CPWD").isEmpty());
        EXPECT_EQ(reached, c.reachesModem) << c.what;
        EXPECT_FALSE(rig->commandsStartingWith("AT+CFUN").size()) << c.what;
        if (c.expected == 1) {
            // A wrong PIN in a lock command uses up a try of the SIM like one entered at the
            // start, so the system counts it too. This modem gives no counters, so the count is
            // published as 1 of 3 and Fake.
            EXPECT_EQ(nodeInt(QRV_Framework_SIM_PINCountTries_Key), 1) << c.what;
            EXPECT_TRUE(
                QRV::equal(rig->node()->objectForKey(QRV_Framework_SIM_PINCount_Key), pinCount(1, 3, true)))
                << c.what << ": " << describe(rig->node()->objectForKey(QRV_Framework_SIM_PINCount_Key));
        }
        // The rig is stopped but kept, and TearDown stops the last one once more. The client is
        // reset, so it is not stopped twice.
        client->stop();
        client.reset();
        rig->stop();
    }
}

TEST_F(ModemSIM, ReadinessWaitsLearnWhichReportTheModemGives) {
    struct Case {
        const char* what;
        QList<ModemReplyRule> vendor;
        // The kind of report that the wait has to recognise and remember for this modem.
        QRV_Framework_WaitDevice::ModemType type;
        bool smsReady;
    } cases[] = {
        {"_OBLS, store ready",
         {ModemReplyRule::answer("AT_OBLS", {QStringLiteral("_OBLS: 1,1,1")})},
         QRV_Framework_WaitDevice::ModemType::OBLS,
         true},
        {"_OBLS, store not ready",
         {ModemReplyRule::answer("AT_OBLS", {QStringLiteral("_OBLS: 1,1,0")})},
         QRV_Framework_WaitDevice::ModemType::OBLS,
         false},
        {"%ISIMINIT",
         {ModemReplyRule::answer("AT%ISIMINIT", {QStringLiteral("%ISIMINIT: 1,0,1")})},
         QRV_Framework_WaitDevice::ModemType::ISIMINIT,
         true},
        {"+EQUERY refusing the store",
         {ModemReplyRule::answer("AT+EQUERY=?", {}),
          ModemReplyRule::answer("AT+EQUERY=3", {}, QStringLiteral("ERROR"))},
         QRV_Framework_WaitDevice::ModemType::EQUERY,
         false},
        {"+EQUERY with the store",
         {ModemReplyRule::answer("AT+EQUERY=?", {}), ModemReplyRule::answer("AT+EQUERY=3", {})},
         QRV_Framework_WaitDevice::ModemType::EQUERY,
         true},
        {"no report at all", {}, QRV_Framework_WaitDevice::ModemType::None, true},
    };
    for (const Case& c : cases) {
        ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
        scenario.vendor = c.vendor;
        rig = std::make_unique<ModemModulesTestRig>(scenario);
        QString error;
        // Just the modem is started here, without the modules, so that their commands do not mix
        // with those counted below.
        ASSERT_TRUE(rig->modem().start(&error)) << error.toStdString();
        client = rig->modem().makeClient();
        // The variable starts with the opposite of what is expected, so the check passes only if
        // the call really set it.
        bool ready = !c.smsReady;
        // With false the call reports a store that is not ready instead of waiting for it.
        client->run([&] { ready = QRV_Framework_WaitDevice_SMS(false); });
        EXPECT_EQ(ready, c.smsReady) << c.what;
        EXPECT_EQ(QRV_Framework_WaitDevice::Get(rig->node())->Type(), c.type) << c.what;
        // Once known, only the modem's own report is asked again.
        rig->sim().clearReceivedCommands();
        client->run([&] { QRV_Framework_WaitDevice_SMS(false); });
        const QList<QByteArray> again = rig->sim().receivedCommands();
        // For a modem without a report, that too is remembered: the second call sends nothing,
        // where the others send one command.
        if (c.type == QRV_Framework_WaitDevice::ModemType::None)
            EXPECT_TRUE(again.isEmpty()) << c.what;
        else
            EXPECT_EQ(again.size(), 1) << c.what;
        client->stop();
        client.reset();
        rig->stop();
    }
}

TEST_F(ModemSIM, TheSIMWaitPollsEachSecondAndEndsWhenTheModemGoes) {
    auto clock = std::make_shared<QRV_ManualClock>();
    // Installed before the rig starts, so the pause between two polls runs on this clock and takes
    // no real time.
    QRV_Clock::install(clock);
    struct ClockReset {
        ~ClockReset() { QRV_Clock::install(nullptr); }
    } clockReset;
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    ModemReplyRule notYet = ModemReplyRule::answer("AT_OBLS", {QStringLiteral("_OBLS: 0,0,0")});
    // The rule is used up after one answer, and the next rule for the same command takes over. The
    // order in the list below matters for this: first 0,0,0 and then 1,0,0, where the SIM is
    // ready.
    notYet.times = 1;
    scenario.vendor = {notYet, ModemReplyRule::answer("AT_OBLS", {QStringLiteral("_OBLS: 1,0,0")})};
    rig = std::make_unique<ModemModulesTestRig>(scenario);
    QString error;
    ASSERT_TRUE(rig->modem().start(&error)) << error.toStdString();
    client = rig->modem().makeClient();
    // The wait blocks its client until the clock moves, and the clock is moved by this thread, so
    // the wait runs on another one.
    auto waited = std::async(std::launch::async, [this] {
        bool ready = false;
        client->run([&] { ready = QRV_Framework_WaitDevice_SIM(); });
        return ready;
    });
    ASSERT_TRUE(rig->sim().waitForCommand("AT_OBLS", 20000));
    // 200 ms of real time pass while the manual clock stands still. A wait that ignored the "not
    // yet" or slept on the real clock in shorter steps would be over by now.
    EXPECT_NE(waited.wait_for(std::chrono::milliseconds(200)), std::future_status::ready)
        << "waits for the second";
    // Exactly one second is enough for the next poll.
    clock->advance(1000);
    ASSERT_EQ(waited.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(waited.get());
    // One query before the pause and one after it. The first also showed which report the modem
    // gives, so no others had to be tried.
    EXPECT_EQ(rig->commandsStartingWith("AT_OBLS").size(), 2);

    // A phonebook that never gets ready: the wait ends when the modem node leaves the tree.
    rig->sim().clearReceivedCommands();
    auto phonebook = std::async(std::launch::async, [this] {
        // Starts as true, so the false expected at the end has to come from the wait itself.
        bool ready = true;
        client->run([&] { ready = QRV_Framework_WaitDevice_Phonebook(true); });
        return ready;
    });
    // The modem still answers 1,0,0, by which the phonebook is not ready, so the wait is in its
    // pause after this command.
    ASSERT_TRUE(rig->sim().waitForCommand("AT_OBLS", 20000));
    // The clock is not advanced any more, so no further poll can end the wait. It has to notice by
    // itself that the node has gone, and it must answer false then, as the phonebook never became
    // ready.
    QRV_Framework_Storage::Class_RemoveNode(rig->node()->GetPath());
    ASSERT_EQ(phonebook.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(phonebook.get());
}

} // namespace sim_test
