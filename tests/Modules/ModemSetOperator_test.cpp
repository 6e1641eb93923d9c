// Operator selection over the modem simulator: the selection command, requests held until the SIM is
// ready, refusals, and the guessing timeline on a manual clock, as "Guessed operator change status" shows
// it to a subscriber. The operator module is not running here: the test publishes "QRV COPS" itself,
// as that module would after the modem registered.
#include "Modules/QRV_Framework_ModemSetOperator.h"

#include "Modules/QRV_Framework_Operator_Keys.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "support/FrameworkTestThread.h"
#include "support/ModemThreadTestRig.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <gtest/gtest.h>

namespace setoperator_test {

// The values the tests below see: 0 no guess, 1 request accepted, 2 command taken by the modem, 3
// requested operator seen, 4 refused or not seen in time. After 3 or 4 the status goes back to 0
// ten seconds later.
const QString kStatus = QStringLiteral("Guessed operator change status");

class ModemSetOperatorTest : public ::testing::Test {
protected:
    // The order matters: the manual clock is in place before the rig and the module start, and the
    // SIM state is set before the module is launched, so the module begins in the state the test
    // asks for. State 3 lets requests go out at once; state 5 holds them.
    void start(int simState) {
        clock = std::make_shared<QRV_ManualClock>();
        QRV_Clock::install(clock);
        ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
        // 23410 is where automatic selection ends up, 23415 is the one the guessing tests ask for,
        // and 23420 is the one the simulator refuses.
        scenario.operators = {
            {QStringLiteral("Home Net"), QStringLiteral("Home"), QStringLiteral("23410"), 2, 2},
            {QStringLiteral("Other"), QStringLiteral("Other"), QStringLiteral("23415"), 1, 7},
            {QStringLiteral("Barred"), QStringLiteral("Barred"), QStringLiteral("23420"), 3, 0}};
        rig = std::make_unique<ModemThreadTestRig>(scenario);
        QString error;
        ASSERT_TRUE(rig->start(&error)) << error.toStdString();
        rig->node()->setInteger(simState, QRV_Framework_SIM_State_Key);
        observer = FrameworkTestThread::start();
        // Subscribing runs on the observer's own thread, and TearDown drops the subscription on
        // that same thread.
        observer->run([this] { subscription = rig->node()->Subscribe(kStatus); });
        // A new subscription is told the current (absent) value first.
        ASSERT_TRUE(observer->waitForNotifications(1));
        // Dropping that first notification makes statuses() start with what the test's own request
        // publishes.
        observer->clearNotifications();
        thread = std::make_shared<_QRV_Framework_ModemSetOperator>(rig->record());
        ASSERT_TRUE(thread->QRV_Framework_Thread_Launch());
        ASSERT_TRUE(rig->node()->objectForKey(QStringLiteral("Set Operator Thread")).isValid());
        rig->sim().clearReceivedCommands();
    }
    // The module stops first, while the node, the modem and the clock it uses still exist; the
    // clock goes last. The null checks cover a start() that ended early at a failed assertion.
    void TearDown() override {
        if (thread) {
            thread->QRV_Framework_Thread_Quit();
            thread->GetSystemThread()->wait(10000);
        }
        if (observer) {
            observer->run([this] { subscription.reset(); });
            observer->stop();
        }
        if (rig) rig->stop();
        QRV_Clock::install(nullptr);
    }

    // An empty code asks for automatic selection, AT+COPS=0. Without guessing, the request
    // publishes 0 instead of 1.
    void select(const QString& code, int generation, bool guessing) {
        QRV_Framework_Modem_SetOperator(rig->node(), code, generation, guessing);
    }
    // The statuses published so far, in order.
    QList<int> statuses() const {
        QList<int> list;
        for (const auto& n : observer->notifications())
            list.append(n.value.toInt());
        return list;
    }
    // Waits until the status has been published count times in all; answers the statuses.
    QList<int> waitForStatuses(std::size_t count) {
        // The count runs from the last clearNotifications(), not from the previous wait, so
        // successive waits in a test ask for 2, then 3, then 4.
        EXPECT_TRUE(observer->waitForNotifications(count)) << "statuses so far: " << describe(statuses());
        return statuses();
    }
    // Moves the clock on and has the thread handle what became due (the clock posts the due timers' checks
    // to the thread as it moves) before the test goes on.
    void advance(qint64 ms) {
        clock->advance(ms);
        // sendPostedEvents() delivers only the events of the thread that calls it, so it has to
        // run inside the module's thread.
        thread->PerformSelector([] { QCoreApplication::sendPostedEvents(); }, true);
    }
    void publishOperator(const QString& code) {
        // The operator's code travels under the "IMSI" key of the map; the tests rely on the
        // module comparing it with the requested code.
        rig->node()->setObject(QVariantMap{{QStringLiteral("IMSI"), code}}, QStringLiteral("QRV COPS"));
    }
    static std::string describe(const QList<int>& list) {
        std::string text;
        for (int v : list)
            text += std::to_string(v) + ' ';
        return text;
    }

    std::shared_ptr<QRV_ManualClock> clock;
    std::unique_ptr<ModemThreadTestRig> rig;
    std::shared_ptr<FrameworkTestThread> observer;
    QRV_Framework_Storage_SubscriptionRef subscription;
    std::shared_ptr<_QRV_Framework_ModemSetOperator> thread;
};

TEST_F(ModemSetOperatorTest, SelectionCommandsByGeneration) {
    start(3);
    // The generation picks the last number of the command: 3 gives 2, 4 gives 7, 2 gives 0, and 1
    // leaves the number out. With an empty code the generation has no effect on the command.
    const struct {
        QString code;
        int generation;
        QByteArray command;
    } rows[] = {
        {QStringLiteral("23415"), 3, "AT+COPS=1,2,\"23415\",2"},
        {QStringLiteral("23415"), 4, "AT+COPS=1,2,\"23415\",7"},
        {QStringLiteral("23410"), 2, "AT+COPS=1,2,\"23410\",0"},
        {QStringLiteral("23415"), 1, "AT+COPS=1,2,\"23415\""},
        {QString(), 3, "AT+COPS=0"},
    };
    for (const auto& row : rows) {
        select(row.code, row.generation, false);
        // Waiting for each command before the next request keeps a later row from replacing one
        // that is not sent yet.
        EXPECT_TRUE(rig->sim().waitForCommand(row.command, 10000)) << row.command.constData();
    }
    // An empty call that waits for its turn on the module's thread lets work queued there earlier
    // finish before the result is read.
    thread->PerformSelector([] {}, true);
    EXPECT_EQ(rig->sim().state().currentOperator, QStringLiteral("23410"));
    // Without guessing nothing but "no guess" is published.
    for (int status : statuses())
        EXPECT_EQ(status, 0);
}

// The first code would close the quoted string, the second carries a further command after a
// semicolon, and the third has only four digits.
TEST_F(ModemSetOperatorTest, CodesThatCouldChangeTheCommandNeverReachTheModem) {
    start(3);
    for (const QString& code :
         {QStringLiteral("2341\"0"), QStringLiteral("23410;+CFUN=0"), QStringLiteral("2341")}) {
        observer->clearNotifications();
        select(code, 3, true);
        // The only status is 4, with no 1 before it. The clock stands still, so the later return
        // to 0 cannot slip into the next round.
        EXPECT_EQ(waitForStatuses(1), QList<int>{4}) << code.toStdString();
    }
    thread->PerformSelector([] {}, true);
    for (const QByteArray& command : rig->sim().receivedCommands())
        EXPECT_FALSE(command.startsWith("AT+COPS")) << command.constData();
    EXPECT_EQ(rig->sim().state().cfun, 1);
}

TEST_F(ModemSetOperatorTest, RegisteredWithinTheGraceTimeGivesTwoThenThree) {
    start(3);
    select(QStringLiteral("23415"), 3, true);
    EXPECT_EQ(waitForStatuses(2), (QList<int>{1, 2}));
    // The right operator is already known here, yet 3 comes only when the grace time of 2000 ms
    // ends: nothing at 1999, 3 at 2000, then 0 at 12000.
    publishOperator(QStringLiteral("23415"));
    advance(1999);
    EXPECT_EQ(statuses(), (QList<int>{1, 2}));
    advance(1);
    EXPECT_EQ(waitForStatuses(3), (QList<int>{1, 2, 3}));
    advance(9999);
    EXPECT_EQ(statuses().size(), 3);
    advance(1);
    EXPECT_EQ(waitForStatuses(4), (QList<int>{1, 2, 3, 0}));
}

TEST_F(ModemSetOperatorTest, ALateRegistrationIsSeenAsSoonAsTheOperatorShowsIt) {
    start(3);
    select(QStringLiteral("23415"), 3, true);
    EXPECT_EQ(waitForStatuses(2), (QList<int>{1, 2}));
    publishOperator(QStringLiteral("23410"));
    // At 2000 the operator is still 23410, so the grace check gives no verdict and the guess stays
    // open.
    advance(2000);
    advance(5000);
    EXPECT_EQ(statuses(), (QList<int>{1, 2}));
    // The clock does not move here: the published operator alone brings the 3, at 7000, well
    // before the limit of 15000.
    publishOperator(QStringLiteral("23415"));
    EXPECT_EQ(waitForStatuses(3), (QList<int>{1, 2, 3}));
}

TEST_F(ModemSetOperatorTest, AChangeNeverSeenGivesFourAtFifteenSeconds) {
    start(3);
    select(QStringLiteral("23415"), 3, true);
    EXPECT_EQ(waitForStatuses(2), (QList<int>{1, 2}));
    advance(2000);
    // 2000 + 12999 = 14999, one millisecond short of the limit. Stopping at 2000 first lets the
    // grace check run at its own time.
    advance(12999);
    EXPECT_EQ(statuses(), (QList<int>{1, 2}));
    advance(1);
    EXPECT_EQ(waitForStatuses(3), (QList<int>{1, 2, 4}));
    advance(10000);
    EXPECT_EQ(waitForStatuses(4), (QList<int>{1, 2, 4, 0}));
}

TEST_F(ModemSetOperatorTest, ASecondRequestCancelsTheFirstsGuess) {
    start(3);
    select(QStringLiteral("23415"), 3, true);
    EXPECT_EQ(waitForStatuses(2), (QList<int>{1, 2}));
    // A request without guessing replaces the open guess with 0 at once.
    select(QString(), 0, false);
    EXPECT_EQ(waitForStatuses(3), (QList<int>{1, 2, 0}));
    EXPECT_TRUE(rig->sim().waitForCommand("AT+COPS=0", 10000));
    // The first request's timers are gone: no verdict ever comes.
    advance(2000);
    // This reaches 15000, when the first request would have given 4; the next step covers the 0
    // that would follow it.
    advance(13000);
    advance(10000);
    EXPECT_EQ(statuses(), (QList<int>{1, 2, 0}));
}

TEST_F(ModemSetOperatorTest, ARequestWaitsForTheSIM) {
    start(5);
    select(QStringLiteral("23415"), 3, true);
    EXPECT_EQ(waitForStatuses(1), QList<int>{1});
    // This gives the module a full turn to send the command, so its absence below means the
    // request is held and not just slow.
    thread->PerformSelector([] {}, true);
    EXPECT_FALSE(rig->sim().receivedCommands().contains("AT+COPS=1,2,\"23415\",2"));
    // The SIM becoming ready releases the held request; only then does the status move from 1 to
    // 2.
    rig->node()->setInteger(3, QRV_Framework_SIM_State_Key);
    EXPECT_TRUE(rig->sim().waitForCommand("AT+COPS=1,2,\"23415\",2", 10000));
    EXPECT_EQ(waitForStatuses(2), (QList<int>{1, 2}));
}

TEST_F(ModemSetOperatorTest, ARefusedSelectionIsReportedAndDropped) {
    start(3);
    for (const bool guessing : {true, false}) {
        observer->clearNotifications();
        rig->sim().clearReceivedCommands();
        select(QStringLiteral("23420"), 2, guessing);
        // A refusal by the modem is published as 4 even without guessing; only the status before
        // it differs.
        EXPECT_EQ(waitForStatuses(guessing ? 2 : 2), (guessing ? QList<int>{1, 4} : QList<int>{0, 4}));
        advance(10000);
        EXPECT_EQ(waitForStatuses(3).last(), 0);
        // A later SIM change does not send the refused request again.
        rig->node()->setInteger(5, QRV_Framework_SIM_State_Key);
        rig->node()->setInteger(3, QRV_Framework_SIM_State_Key);
        thread->PerformSelector([] {}, true);
        // The single command is the one from the request itself, since the list was cleared at the
        // start of the round. A request kept after its refusal would make it two.
        EXPECT_EQ(rig->sim().receivedCommands().count("AT+COPS=1,2,\"23420\",0"), 1);
    }
}

} // namespace setoperator_test
