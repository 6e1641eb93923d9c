// How often the SMS engine reads the modem's store counts ("AT+CPMS?"), counted at the simulated modem:
// once when the SIM turns ready, however much the set-up reads, and once for each change of a store
// afterwards (a new message, a pass that takes PDUs out of the modem); a pass that deletes nothing and a
// second read of the same location are no change.
#include "Modules/SMS/SMSModemTestKit.h"

#include "Devices/QRV_Framework_Thread_Device_Combined_AT.h"

#include <gtest/gtest.h>

using namespace SMSModemTestKit;

namespace smsstorecounts_test {

class SMSStoreCountsBase : public SMSModemTest {
protected:
    int asked() { return int(rig->sim().receivedCommands().count("AT+CPMS?")); }
    // Every reading asked for so far has been made: the threads that ask (receive, delete) have handled
    // what they had, then the combined thread that reads.
    void settle() {
        ASSERT_TRUE(idle(receive));
        ASSERT_TRUE(idle(QRV_Framework_SMS_Delete::Instance()));
        const auto combined = QRV::objectAs<QRV_Framework_Thread_Device_Combined_AT>(
            rig->node()->objectForKey(QStringLiteral("QRV Combined Device Thread")));
        ASSERT_TRUE(combined);
        ASSERT_TRUE(idle(combined));
    }
    QString commandsSoFar() {
        return QString::fromLatin1(rig->sim().receivedCommands().join(' ').left(4000));
    }
};

struct SetUpCase {
    const char* name;
    void (*adapt)(ModemScenario&);
};

QByteArray waiting(int n) {
    return deliverPdu(QStringLiteral("waiting %1").arg(n));
}

const SetUpCase kSetUps[] = {
    {"EmptyStores", [](ModemScenario&) {}},
    {"MessagesWaitingInBothStores",
     [](ModemScenario& s) {
         s.smsMessages = {{QStringLiteral("ME"), 1, 0, waiting(1)},
                          {QStringLiteral("ME"), 7, 1, waiting(2)},
                          {QStringLiteral("SM"), 3, 0, waiting(3)}};
     }},
    // The SIM store is read only once the IMSI names it, after the other stores.
    {"IMSIAnsweredLate",
     [](ModemScenario& s) {
         s.smsMessages = {{QStringLiteral("SM"), 5, 0, waiting(1)}};
         s.overrides.append(ModemReplyRule::delay("AT+CIMI", 1500));
     }},
};

void PrintTo(const SetUpCase& c, std::ostream* out) {
    *out << c.name;
}

class SMSStoreCountsSetUp : public SMSStoreCountsBase, public ::testing::WithParamInterface<SetUpCase> {};

TEST_P(SMSStoreCountsSetUp, TheSetUpReadsTheCountsOnce) {
    ModemScenario scenario = smsScenario();
    GetParam().adapt(scenario);
    startModem(scenario);
    const int waiting = int(scenario.smsMessages.size());
    ASSERT_TRUE(waitUntil([&] { return childCount(QRV_Framework_SMS_Storage_Raw) == waiting; }));
    settle();
    EXPECT_EQ(asked(), 1) << commandsSoFar().toStdString();
    // What was read is published.
    EXPECT_EQ(QRV::toInt64(rig->node()->objectForKey("QRV CPMS").toMap().value("ME").toMap().value("Max")),
              100);
}

INSTANTIATE_TEST_SUITE_P(Forms, SMSStoreCountsSetUp, ::testing::ValuesIn(kSetUps),
                         [](const ::testing::TestParamInfo<SetUpCase>& info) {
                             return std::string(info.param.name);
                         });

class SMSStoreCounts : public SMSStoreCountsBase {};

TEST_F(SMSStoreCounts, EachChangeOfAStoreIsReadOnceAndNothingElseIsAReason) {
    startModem();
    settle();
    int expected = asked();
    ASSERT_EQ(expected, 1) << commandsSoFar().toStdString();

    // A delete pass with nothing due: no change.
    QRV_Framework_SMS_Delete_PerformDelete(rig->node());
    settle();
    EXPECT_EQ(asked(), expected) << commandsSoFar().toStdString();

    // A new message the modem tells of: one reading, after the location was read, showing it.
    const int index = rig->sim().deliverSms("SM", deliverPdu(QStringLiteral("new")));
    ASSERT_GE(index, 0);
    ASSERT_TRUE(waitUntil([] { return childCount(QRV_Framework_SMS_Storage_Messages) == 1; }));
    settle();
    EXPECT_EQ(asked(), ++expected) << commandsSoFar().toStdString();
    const QVariantMap sim = rig->node()->objectForKey("QRV CPMS").toMap().value("SM").toMap();
    EXPECT_EQ(QRV::toInt64(sim.value("Used")), 1);
    const QList<QByteArray> commands = rig->sim().receivedCommands();
    EXPECT_GT(commands.lastIndexOf("AT+CPMS?"), commands.lastIndexOf("AT+CMGR=" + QByteArray::number(index)));

    // The user deletes it: the pass that takes the PDU out of the modem reads once.
    const QString id = messages().front().value("ID").toString();
    ASSERT_TRUE(waitUntil([&] {
        const auto inbox = QRV_Framework_SMS_GetFolder("Inbox");
        return inbox && inbox->hasChild(id);
    }));
    ASSERT_TRUE(QRV_Framework_SMS_DeleteMessage(id, "Inbox"));
    QRV_Framework_SMS_Delete_PerformDelete(rig->node());
    ASSERT_TRUE(waitUntil([&] { return !simHolds("SM", index); }));
    settle();
    EXPECT_EQ(asked(), ++expected) << commandsSoFar().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        return QRV::toInt64(
                   rig->node()->objectForKey("QRV CPMS").toMap().value("SM").toMap().value("Used")) == 0;
    }));
}

} // namespace smsstorecounts_test
