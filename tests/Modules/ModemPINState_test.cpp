// The PIN state query over the modem simulator: what the modem says about its SIM becomes "QRV CPIN"
// and the retry counters in the modem node.
#include "Modules/QRV_Framework_Module_ModemPIN.h"

#include "AT/QRV_Framework_Modem.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "support/FrameworkTestThread.h"
#include "support/ModemThreadTestRig.h"
#include "support/TestLogCapture.h"

#include <gtest/gtest.h>

#include <future>

namespace {

// Builds the counter record that the node should hold. count(1, 3, false) reads as one of three
// tries used, with the numbers taken from the modem. Fake is true in the rows where the modem gave
// no counters and the query had to make them up.
QVariantMap count(int used, int max, bool fake) {
    return QVariantMap{{QStringLiteral("Used"), qint64(used)},
                       {QStringLiteral("Max"), qint64(max)},
                       {QStringLiteral("Fake"), fake}};
}

// One modem and what the query must make of it. simStatus sets up the simulator's SIM, and a
// vendor rule wins over it for the command it names: the "quoted status" row has a ready SIM, yet
// it expects 3 because its rule answers AT+CPIN? with SIM PIN.
struct PINStateRow {
    const char* what;
    QString simStatus;
    QList<ModemReplyRule> vendor;
    // The value of "QRV CPIN": 0 for a status that is not known, 1 for no usable SIM, 2 ready, 3
    // PIN needed, 4 PUK needed, 5 locked to another network.
    int expected;
    // An empty map also marks the SIM error rows, for which the test checks that the vendors'
    // counter queries were left out.
    QVariantMap pinCount; // empty: none published
    QVariantMap pukCount;
};

class ModemPINStateTest : public ::testing::Test {
protected:
    // Runs the query on a client of a fresh modem and answers the node.
    QRV_Framework_StorageRef query(const ModemScenario& scenario, bool initialized, bool clear,
                                   const std::function<void(const QRV_Framework_StorageRef&)>& prepare = {}) {
        // This replaces the rig of an earlier call, so a test that calls query in a loop stops the
        // old rig first.
        rig = std::make_unique<ModemThreadTestRig>(scenario);
        QString error;
        EXPECT_TRUE(rig->start(&error)) << error.toStdString();
        // When initialized is false the key is left unset rather than set to false, as on a node
        // that nobody has initialised yet.
        if (initialized) rig->node()->setBool(true, QStringLiteral("Initialized"));
        // Values planted by prepare have to be in the node before the client runs the query, or
        // the query would not see them.
        if (prepare) prepare(rig->node());
        auto client = rig->makeClient();
        // run returns after the query has finished, so the caller can read the node at once,
        // without waiting for a key.
        client->run([clear] { QRV_Framework_Modem_QueryCPIN(clear); });
        client->stop();
        // The rig keeps running, because the tests still read the received commands from its
        // simulator.
        return rig->node();
    }
    void TearDown() override {
        // The test of the largest maximum never makes a rig, hence the null check. The table test
        // has already stopped its last rig, so stop is called a second time there.
        if (rig) rig->stop();
    }
    std::unique_ptr<ModemThreadTestRig> rig;
};

TEST_F(ModemPINStateTest, TheModemsAnswersBecomeTheStateAndTheCounters) {
    // Modems report tries left while the node holds tries used. "^CPIN: SIM PIN,,10,2,10,3" has 2
    // PIN tries left of 3, so Used is 3 - 2 = 1, and 10 PUK tries left of 10, so Used is 0.
    // "+EPINC: 1, 3, 9, 10" gives 3 - 1 = 2 and 10 - 9 = 1. In the +CPINR answer the SIM PIN2 line
    // changes neither counter.
    const PINStateRow rows[] = {
        {"ready, no counters: fake ones",
         QStringLiteral("ready"),
         {},
         2,
         count(0, 3, true),
         count(0, 10, true)},
        {"PIN needed", QStringLiteral("pin"), {}, 3, count(0, 3, true), count(0, 10, true)},
        {"PUK needed", QStringLiteral("puk"), {}, 4, count(0, 3, true), count(0, 10, true)},
        {"no SIM (+CME ERROR: 10)", QStringLiteral("absent"), {}, 1, {}, {}},
        {"SIM failure (+CME ERROR: 13)", QStringLiteral("blocked"), {}, 1, {}, {}},
        {"vendor status with counters",
         QStringLiteral("pin"),
         {ModemReplyRule::answer("AT^CPIN?", {QStringLiteral("^CPIN: SIM PIN,,10,2,10,3")})},
         3,
         count(1, 3, false),
         count(0, 10, false)},
        {"counters from another vendor's query",
         QStringLiteral("ready"),
         {ModemReplyRule::answer("AT+EPINC", {QStringLiteral("+EPINC: 1, 3, 9, 10")})},
         2,
         count(2, 3, false),
         count(1, 10, false)},
        {"counters of the standard query",
         QStringLiteral("pin"),
         {ModemReplyRule::answer("AT+CPINR", {QStringLiteral("+CPINR: \"SIM PIN\",2,3"),
                                              QStringLiteral("+CPINR: \"SIM PUK\",9,10"),
                                              QStringLiteral("+CPINR: \"SIM PIN2\",3,3")})},
         3,
         count(1, 3, false),
         count(1, 10, false)},
        {"quoted status",
         QStringLiteral("ready"),
         {ModemReplyRule::answer("AT+CPIN?", {QStringLiteral("+CPIN: \"SIM PIN\"")})},
         3,
         count(0, 3, true),
         count(0, 10, true)},
        {"the second PIN asked: the SIM is ready",
         QStringLiteral("ready"),
         {ModemReplyRule::answer("AT+CPIN?", {QStringLiteral("+CPIN: SIM PUK2")})},
         2,
         count(0, 3, true),
         count(0, 10, true)},
        {"locked to another network",
         QStringLiteral("ready"),
         {ModemReplyRule::answer("AT+CPIN?", {QStringLiteral("+CPIN: PH-NET PIN")})},
         5,
         count(0, 3, true),
         count(0, 10, true)},
        {"a status no one knows",
         QStringLiteral("ready"),
         {ModemReplyRule::answer("AT+CPIN?", {QStringLiteral("+CPIN: SIM BUSY")})},
         0,
         count(0, 3, true),
         count(0, 10, true)},
    };
    for (const PINStateRow& row : rows) {
        ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
        scenario.simStatus = row.simStatus;
        scenario.vendor = row.vendor;
        // A new capture for each row keeps the log counts below from including messages of earlier
        // rows.
        TestLogCapture log;
        const QRV_Framework_StorageRef node = query(scenario, true, false);
        // The row's text goes into the failure message, since the line number is the same for the
        // whole table.
        EXPECT_TRUE(QRV::equal(node->objectForKey(QStringLiteral("QRV CPIN")), qint64(row.expected)))
            << row.what << ": "
            << QRV::description(node->objectForKey(QStringLiteral("QRV CPIN"))).toStdString();
        // An empty expected map is compared as an invalid QVariant, so the key has to be absent. A
        // record with zero tries would not pass.
        EXPECT_TRUE(QRV::equal(node->objectForKey(QStringLiteral("QRV PIN Count")),
                               row.pinCount.isEmpty() ? QVariant() : QVariant(row.pinCount)))
            << row.what << ": "
            << QRV::description(node->objectForKey(QStringLiteral("QRV PIN Count"))).toStdString();
        EXPECT_TRUE(QRV::equal(node->objectForKey(QStringLiteral("QRV PUK Count")),
                               row.pukCount.isEmpty() ? QVariant() : QVariant(row.pukCount)))
            << row.what;
        if (row.expected == 0) {
            // The status text itself must be in the log, and exactly once, because the node shows
            // no more than 0 for it.
            EXPECT_EQ(log.count(QStringLiteral("Unknown CPIN response: SIM BUSY")), 1) << row.what;
        }
        if (row.expected == 5) {
            EXPECT_EQ(log.count(QStringLiteral("The SIM is locked to another network or device: PH-NET PIN")),
                      1)
                << row.what;
        }
        // Ready is only published once the modem took the GSM character set.
        const QList<QByteArray> commands = rig->sim().receivedCommands();
        // The comparison works both ways: the command must have been sent in the rows that expect
        // 2, and must be missing in the others.
        EXPECT_EQ(commands.contains("AT+CSCS=\"GSM\""), row.expected == 2) << row.what;
        // A SIM error on the status query leaves the vendors' counter queries out.
        if (row.pinCount.isEmpty()) {
            for (const QByteArray counterQuery : {"AT+ZPINPUK=?", "AT%PINNUM?", "AT+EPINC"})
                EXPECT_FALSE(commands.contains(counterQuery)) << row.what << ": " << counterQuery.constData();
        }
        // The next call of query replaces the rig, so this one ends here.
        rig->stop();
    }
}

// A state left over from earlier must not outlive the initialisation. The planted 2 would
// otherwise tell readers that the SIM is ready, although the modem has not been asked.
TEST_F(ModemPINStateTest, AModemNotYetInitialisedLosesItsStateAndIsNotAsked) {
    const QRV_Framework_StorageRef node =
        query(ModemThreadTestRig::twoPortScenario(), false, false,
              [](const QRV_Framework_StorageRef& n) { n->setInteger(2, QStringLiteral("QRV CPIN")); });
    EXPECT_TRUE(QRV::isAbsent(node->objectForKey(QStringLiteral("QRV CPIN"))));
    // Not one command may go out, not even the status query.
    EXPECT_TRUE(rig->sim().receivedCommands().isEmpty());
}

// With the clear flag, a ready SIM loses the published counts as well as the tries. The first row
// of the table has the same modem without the flag, and there the counts 0 of 3 and 0 of 10 are
// published.
TEST_F(ModemPINStateTest, ReadyWithTheClearFlagDropsTheSystemsOwnCount) {
    // Two wrong tries counted by the system while the modem gives no counters of its own.
    const QRV_Framework_StorageRef node =
        query(ModemThreadTestRig::twoPortScenario(), true, true, [](const QRV_Framework_StorageRef& n) {
            n->setInteger(2, QStringLiteral("QRV PIN Count Tries"));
            n->setInteger(9, QStringLiteral("QRV PUK Count Tries"));
        });
    EXPECT_TRUE(QRV::equal(node->objectForKey(QStringLiteral("QRV CPIN")), qint64(2)));
    EXPECT_TRUE(QRV::isAbsent(node->objectForKey(QStringLiteral("QRV PIN Count Tries"))));
    EXPECT_TRUE(QRV::isAbsent(node->objectForKey(QStringLiteral("QRV PIN Count"))));
    EXPECT_TRUE(QRV::isAbsent(node->objectForKey(QStringLiteral("QRV PUK Count"))));
}

// The system's own count can run past the assumed maximum. Five tries against a maximum of 3 are
// cut to Used 3, so that the tries left, Max minus Used, cannot fall below zero.
TEST_F(ModemPINStateTest, MoreTriesThanTheMaximumCountAsNoneLeft) {
    const QRV_Framework_StorageRef node =
        query(ModemThreadTestRig::twoPortScenario(), true, false, [](const QRV_Framework_StorageRef& n) {
            n->setInteger(5, QStringLiteral("QRV PIN Count Tries"));
        });
    EXPECT_TRUE(QRV::equal(node->objectForKey(QStringLiteral("QRV PIN Count")), count(3, 3, true)))
        << QRV::description(node->objectForKey(QStringLiteral("QRV PIN Count"))).toStdString();
}

// The function is called directly here, with the tries left and the assumed maximum, so no modem
// is needed.
TEST_F(ModemPINStateTest, TheLargestMaximumSeenIsKept) {
    auto node = std::make_shared<QRV_Framework_Storage>(QStringLiteral("modem"));
    // Five tries left cannot fit a maximum of 3, so the maximum becomes 5 and Used is 5 - 5 = 0.
    // The node remembers the 5.
    EXPECT_TRUE(QRV::equal(QRV_Framework_Modem_MakePINCount(node, 5, 3, false, true), count(0, 5, false)));
    EXPECT_TRUE(QRV::equal(node->objectForKey(QStringLiteral("QRV Max PIN count")), qint64(5)));
    // The remembered 5 wins over the 3 passed in, which gives Used 5 - 2 = 3.
    EXPECT_TRUE(QRV::equal(QRV_Framework_Modem_MakePINCount(node, 2, 3, false, true), count(3, 5, false)));
    // Without a node there is nothing to remember the maximum, so the 3 passed in holds and Used
    // is 3 - 2 = 1.
    EXPECT_TRUE(QRV::equal(QRV_Framework_Modem_MakePINCount(nullptr, 2, 3, false, true), count(1, 3, false)));
}

TEST_F(ModemPINStateTest, TheNodeStaysOpenWhileTheModemIsAskedForItsCharacterSet) {
    // The first "AT+CSCS" gets no answer until its time-out, which runs on the manual clock.
    auto clock = std::make_shared<QRV_ManualClock>();
    // The manual clock goes in before the rig starts, so that the time-outs of the modem thread
    // run on it from the beginning.
    QRV_Clock::install(clock);
    // The destructor puts the normal clock back even when an ASSERT leaves the test early.
    // Otherwise later tests would wait on a clock that nobody advances.
    struct ClockReset {
        ~ClockReset() { QRV_Clock::install(nullptr); }
    } clockReset;
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    scenario.simStatus = QStringLiteral("ready");
    // The rule holds for one command. The second "AT+CSCS" falls through to the simulator's usual
    // answer, which lets the query finish.
    scenario.vendor = {ModemReplyRule::never("AT+CSCS=\"GSM\"", 1)};
    rig = std::make_unique<ModemThreadTestRig>(scenario);
    QString error;
    ASSERT_TRUE(rig->start(&error)) << error.toStdString();
    const QRV_Framework_StorageRef node = rig->node();
    node->setBool(true, QRV_Framework_Modem_Initialized_Key);
    auto client = rig->makeClient();
    // run blocks until the query ends, and the query cannot end before this test moves the clock,
    // so it needs a thread of its own.
    auto done = std::async(std::launch::async,
                           [client] { client->run([] { QRV_Framework_Modem_QueryCPIN(false); }); });

    // Once the command has arrived the query is waiting for the answer, and it stays there while
    // the manual clock stands still. The 10000 ms are real time.
    ASSERT_TRUE(rig->sim().waitForCommand("AT+CSCS=\"GSM\"", 10000));
    // Another thread takes the node's element lock while the query waits for the modem.
    const bool open = std::async(std::launch::async, [node] {
                          // try_lock gives false at once if the query holds the lock, where lock
                          // would hang the test. The same thread must unlock again.
                          if (!node->ElementLock().try_lock()) return false;
                          node->ElementLock().unlock();
                          return true;
                      }).get();
    EXPECT_TRUE(open);
    EXPECT_TRUE(QRV::isAbsent(node->objectForKey(QRV_Framework_SIM_CPIN_Key)))
        << "ready waits for the character set";

    // One second past the default time-out makes the first command fail. The loop after it moves
    // on in steps of a second, with up to 100 ms of real time between them, because the test
    // cannot see when the query starts its pause.
    clock->advance(qint64(QRV_Framework_Thread_Modem::kDefaultTimeoutSeconds * 1000) + 1000);
    // The query pauses a second of the same clock before it asks again.
    for (int i = 0; i < 300 && done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready;
         ++i)
        clock->advance(1000);
    // The future of std::async blocks in its destructor. A query that still hangs is broken off by
    // stopping the rig, so that the ASSERT below can report it and leave the test.
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) rig->stop();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_TRUE(QRV::equal(node->objectForKey(QRV_Framework_SIM_CPIN_Key), qint64(2)));
    // One command that got no answer and one repeat.
    EXPECT_EQ(rig->sim().receivedCommands().count("AT+CSCS=\"GSM\""), 2);
    client->stop();
    rig->stop();
}

} // namespace
