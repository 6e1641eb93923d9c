// Sending SMS through the simulated modem: the bytes the modem receives at its prompt, the references it
// answers, the folders and the send status, and what happens when a part fails or gets no answer.
#include "Modules/SMS/SMSModemTestKit.h"

#include "AT/QRV_Framework_Modem.h"
#include "Modules/SMS/QRV_Framework_Module_CSCA.h"
#include "Modules/SMS/QRV_Framework_Module_SMS_Send.h"
#include "Modules/SMS/QRV_Framework_SMS_Encode.h"

#include <gtest/gtest.h>

using namespace SMSModemTestKit;

namespace {

// An outgoing message as the compose view stores it: encoded, in "Messages", filed for sending.
QString composeMessage(const QString& text, const QString& recipient, bool statusReports) {
    QVariantMap message{{"Type", qint64(2)}, {"TP-UD", text}, {"TP-DA", QVariantMap{{"Number", recipient}}}};
    EXPECT_TRUE(QRV_Framework_SMS_Encode(message, statusReports));
    const QString id = QRV_Framework_SMS_StoreMessage(message);
    EXPECT_TRUE(filedForSending(id));
    return id;
}

bool inFolder(const QString& folder, const QString& id) {
    const auto node = QRV_Framework_SMS_GetFolder(folder);
    return node && node->hasChild(id);
}

// A sent message is filed in "Sent" first and taken out of the Outbox after, so that it is never in
// neither: it has moved once it is in the one and no longer in the other.
bool movedToSent(const QString& id) {
    return inFolder("Sent", id) && !inFolder("Outbox", id);
}

} // namespace

class SMSSend : public SMSModemTest {
protected:
    void SetUp() override {
        SMSModemTest::SetUp();
        QRV_Framework_Module_CSCA::RegisterModule();
        // Limits a loaded machine's answers never reach, so a slow answer is not taken for none (which
        // leaves the message unsent for good); the cases about unanswered parts set short ones.
        QRV_Framework_Module_SMS_Send::SetTimeouts(60.0, 60.0);
        ASSERT_TRUE(QRV_Framework_Module_SMS_Send::QRV_Framework_Init());
    }
    void TearDown() override {
        QRV_Framework_Module_SMS_Send::_Reset();
        SMSModemTest::TearDown();
    }
    ModemScenario sendScenario() {
        ModemScenario s = smsScenario();
        s.csca = QStringLiteral("+491");
        s.nextMessageReference = 17;
        return s;
    }
    // Registration as the registration module would publish it; each change makes the send thread look
    // at the Outbox again.
    void registered(int cell) {
        rig->node()->setObject(qint64(1), QStringLiteral("QRV CREG"));
        rig->node()->setObject(QStringLiteral("cell %1").arg(cell), QStringLiteral("QRV CREG Cell"));
    }
    const QRV_Framework_StorageRef message(const QString& id) { return QRV_Framework_SMS_GetMessage(id); }
    QList<QByteArray> typedAtPrompt() {
        QList<QByteArray> typed;
        for (const auto& entry : rig->sim().commandLog())
            if (entry.line.endsWith('\x1A')) typed.append(entry.line);
        return typed;
    }
};

TEST_F(SMSSend, HelloThroughTheSIMsCentreGoesAsOnePDUAndMovesToSent) {
    startModem(sendScenario());
    const QString id = composeMessage("Hello", "+491", false);
    registered(1);
    ASSERT_TRUE(waitUntil([&] { return movedToSent(id); }));
    EXPECT_TRUE(rig->sim().receivedCommands().contains("AT+CMGS=14"));
    EXPECT_EQ(typedAtPrompt(), QList<QByteArray>{"039194F10100039194F1000005C8329BFD06\x1A"});
    EXPECT_EQ(rig->sim().sentSms(), QList<QByteArray>{"039194F10100039194F1000005C8329BFD06"});
    const auto sent = message(id);
    EXPECT_TRUE(QRV::isDate(sent->objectForKey("Sending completed")));
    EXPECT_TRUE(QRV::equal(sent->objectForKey("Send status"), QVariantMap{{"Status", qint64(3)}}));
    EXPECT_TRUE(QRV::equal(sent->objectForKey("QRV Send IMSI"), kIMSI));
    EXPECT_EQ(sent->stringForKey("Default Folder"), "Sent");
    // The centre that worked is remembered for this SIM.
    EXPECT_TRUE(QRV::equal(
        QRV_Framework_Preferences->objectForKey("QRV SMS Service Center: " + kIMSI).toMap().value("Number"),
        QStringLiteral("+491")));
}

TEST_F(SMSSend, TheNetworksReportForASentMessageMarksItDelivered) {
    startModem(sendScenario());
    const QString id = composeMessage("Hello", "+491", true);
    registered(1);
    ASSERT_TRUE(waitUntil([&] { return movedToSent(id); }));
    EXPECT_TRUE(QRV::equal(message(id)->objectForKey("Message References"), QVariantList{qint64(17)}));
    ASSERT_GE(rig->sim().deliverStatusReportForSent(0, 0), 0);
    EXPECT_TRUE(waitUntil([&] {
        return QRV::equal(message(id)->objectForKey("Message References"), QVariantList{qint64(-1)});
    }));
    EXPECT_TRUE(QRV::isDate(message(id)->objectForKey("TP-DT")));
}

TEST_F(SMSSend, AThreePartMessageWhosePartTwoFailsResendsOnlyPartsTwoAndThree) {
    startModem(sendScenario());
    const QString id = composeMessage(QString(400, QLatin1Char('a')), "+491701234567", false);
    const QVariantList parts = message(id)->objectForKey("Send Parts").toList();
    ASSERT_EQ(parts.size(), 3);
    const QByteArray full = "AT+CMGS=" + QByteArray::number(parts[0].toByteArray().size());
    ASSERT_EQ(parts[1].toByteArray().size(), parts[0].toByteArray().size());
    // The first part of that length goes; every later one is refused by the network.
    ModemReplyRule refuse = ModemReplyRule::answer(full, {}, QStringLiteral("+CMS ERROR: 500"));
    rig->sim().addRule(refuse);
    ModemReplyRule once = ModemReplyRule::delay(full, 0);
    once.times = 1;
    rig->sim().addRule(once);

    registered(1);
    ASSERT_TRUE(waitUntil([&] {
        return QRV::equal(message(id)->objectForKey("Send status"), QVariantMap{{"Status", qint64(4)}});
    }));
    EXPECT_EQ(rig->sim().sentSms().size(), 1);
    QVariantList left = message(id)->objectForKey("Send Parts").toList();
    EXPECT_TRUE(left[0].toByteArray().isEmpty());
    EXPECT_EQ(left[1], parts[1]);
    EXPECT_EQ(left[2], parts[2]);
    EXPECT_GE(QRV::toInt64(message(id)->objectForKey("Send fail count")), 1);
    EXPECT_TRUE(inFolder("Outbox", id));

    rig->sim().clearRules();
    registered(2);
    ASSERT_TRUE(waitUntil([&] { return movedToSent(id); }));
    const QList<QByteArray> sent = rig->sim().sentSms();
    ASSERT_EQ(sent.size(), 3);
    // Each went once, in order, through the same centre.
    EXPECT_TRUE(sent[1].endsWith(parts[1].toByteArray().toHex().toUpper()));
    EXPECT_TRUE(sent[2].endsWith(parts[2].toByteArray().toHex().toUpper()));
    EXPECT_FALSE(message(id)->objectForKey("Send fail count").isValid());
}

TEST_F(SMSSend, APartWithoutAnswerIsNotSentAgainUntilTheUserAsks) {
    QRV_Framework_Module_SMS_Send::SetTimeouts(3.0, 5.0);
    startModem(sendScenario());
    const QString id = composeMessage("Hello", "+491", false);
    rig->sim().setNeverAnswer("AT+CMGS=14", 1);
    registered(1);
    // The flag and the status are two writes of the send thread: wait for both.
    ASSERT_TRUE(waitUntil([&] { return QRV::toBool(message(id)->objectForKey("QRV Send Uncertain")); }));
    EXPECT_TRUE(waitUntil([&] {
        return QRV::equal(message(id)->objectForKey("Send status"), QVariantMap{{"Status", qint64(4)}});
    }));
    registered(2);
    registered(3);
    // The outbox passes of both changes have run once the send thread answers a command of its own.
    auto client = rig->modem().makeClient();
    client->run([] {
        QRV_Framework_Module_SMS_Send::Instance()->QRV_Framework_Thread_RunCommand({{"Command", "Nothing"}});
    });
    EXPECT_EQ(rig->sim().receivedCommands().count("AT+CMGS=14"), 1);

    client->run([&] { QRV_Framework_SMS_Send(id); });
    client->stop();
    ASSERT_TRUE(waitUntil([&] { return movedToSent(id); }));
    EXPECT_EQ(rig->sim().receivedCommands().count("AT+CMGS=14"), 2);
    EXPECT_FALSE(message(id)->objectForKey("QRV Send Uncertain").isValid());
}

// A part the modem held past its time-out: a message the modem handed over meanwhile was not acknowledged
// in time, and a modem then switches message routing off (27.005). The message is still stored and
// acknowledged, and the routing the set-up chose is asked for again once the line is free.
TEST_F(SMSSend, APartTheModemHeldPastItsTimeOutIsFollowedByTheRoutingAgain) {
    QRV_Framework_Module_SMS_Send::SetTimeouts(3.0, 5.0);
    startModem(sendScenario());
    const QString id = composeMessage("Hello", "+491", false);
    rig->sim().clearReceivedCommands();
    rig->sim().setNeverAnswer("AT+CMGS=14", 1);
    registered(1);
    ASSERT_TRUE(rig->sim().waitForCommand("AT+CMGS=14", kWaitBoundMs));
    ASSERT_TRUE(rig->sim().deliverDirectSms(deliverPdu(QStringLiteral("meanwhile"))));
    ASSERT_TRUE(waitUntil([&] { return QRV::toBool(message(id)->objectForKey("QRV Send Uncertain")); }));
    ASSERT_TRUE(rig->sim().waitForCommand("AT+CNMI=2,1,0,2", kWaitBoundMs))
        << rig->sim().receivedCommands().join(' ').toStdString();
    ASSERT_TRUE(rig->sim().waitForCommand("AT+CNMA", kWaitBoundMs));
    ASSERT_TRUE(waitUntil([&] {
        for (const QVariantMap& message : messages())
            if (message.value("TP-UD") == QVariant(QStringLiteral("meanwhile"))) return true;
        return false;
    }));
    ASSERT_TRUE(idle(receive));
    const QList<QByteArray> commands = rig->sim().receivedCommands();
    EXPECT_GT(commands.indexOf("AT+CNMI=2,1,0,2"), commands.indexOf("AT+CMGS=14"));
    EXPECT_EQ(commands.count("AT+CNMI=2,1,0,2"), 1) << commands.join(' ').toStdString();
}

// A modem that takes the message's text at its prompt and never answers (its echo of the text has no
// line end): the message may have been sent, and the modem line still works for everything after it.
TEST_F(SMSSend, TextTheModemNeverAnswersLeavesTheMessageUncertainAndTheLineWorking) {
    QRV_Framework_Module_SMS_Send::SetTimeouts(3.0, 5.0);
    ModemScenario s = sendScenario();
    ModemReplyRule swallow;
    swallow.regex = QStringLiteral("[0-9A-F]+");
    swallow.promptText = true;
    swallow.noAnswer = true;
    swallow.times = 1;
    s.overrides.append(swallow);
    startModem(s);
    rig->sim().setSignal(23, 99);
    const QString id = composeMessage("Hello", "+491", false);
    registered(1);
    ASSERT_TRUE(waitUntil([&] { return QRV::toBool(message(id)->objectForKey("QRV Send Uncertain")); }));
    EXPECT_TRUE(waitUntil([&] {
        return QRV::equal(message(id)->objectForKey("Send status"), QVariantMap{{"Status", qint64(4)}});
    }));
    EXPECT_TRUE(rig->sim().sentSms().isEmpty());
    EXPECT_TRUE(inFolder("Outbox", id));

    auto client = rig->modem().makeClient();
    client->run([] {
        QRV_Framework_Modem_ScopedTimeout timeout(10.0);
        const QRV_Framework_ATReply reply = QRV_Framework_Modem_Send("AT+CSQ");
        EXPECT_TRUE(reply.isOK());
        EXPECT_EQ(reply.informationLines(), QList<QByteArray>{"+CSQ: 23,99"});
    });
    // The user sends it again: it goes.
    client->run([&] { QRV_Framework_SMS_Send(id); });
    client->stop();
    ASSERT_TRUE(waitUntil([&] { return movedToSent(id); }));
    EXPECT_EQ(rig->sim().sentSms().size(), 1);
    EXPECT_FALSE(message(id)->objectForKey("QRV Send Uncertain").isValid());
}

TEST_F(SMSSend, TheOutboxGoesInTheOrderItWasWritten) {
    startModem(sendScenario());
    QStringList ids;
    QList<QByteArray> pdus;
    for (const char* text : {"first", "second", "third", "fourth"}) {
        ids.append(composeMessage(text, "+491", false));
        pdus.append(message(ids.last())
                        ->objectForKey("Send Parts")
                        .toList()
                        .value(0)
                        .toByteArray()
                        .toHex()
                        .toUpper());
    }
    registered(1);
    ASSERT_TRUE(waitUntil([&] { return rig->sim().sentSms().size() == 4; }));
    const QList<QByteArray> sent = rig->sim().sentSms();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sent[i], "039194F1" + pdus[i]) << i;
}

TEST_F(SMSSend, AMessageBoundToOneSIMNeverGoesThroughAnother) {
    startModem(sendScenario());
    QVariantMap stored{{"Type", qint64(2)},
                       {"TP-UD", "x"},
                       {"TP-DA", QVariantMap{{"Number", "+491"}}},
                       {"QRV Send IMSI", "262019999999999"}};
    ASSERT_TRUE(QRV_Framework_SMS_Encode(stored, false));
    const QString id = QRV_Framework_SMS_StoreMessage(stored);
    registered(1);
    auto client = rig->modem().makeClient();
    client->run([&] { QRV_Framework_SMS_Send(id); });
    client->run([] {
        QRV_Framework_Module_SMS_Send::Instance()->QRV_Framework_Thread_RunCommand({{"Command", "Nothing"}});
    });
    client->stop();
    EXPECT_TRUE(rig->sim().sentSms().isEmpty());
    EXPECT_FALSE(message(id)->objectForKey("Sending completed").isValid());
}

TEST(SMSServiceCentre, TheSIMsAnswerBecomesAnAddress) {
    struct Row {
        const char* line;
        const char* number; // nullptr: nothing stored
        qint64 typeOfNumber, plan;
    } rows[] = {
        {"+CSCA: \"12345\",145", "+12345", 1, 1},  {"+CSCA: \"12345\",129", "12345", 0, 1},
        {"+CSCA: \"+12345\",145", "+12345", 1, 1}, {"+CSCA: \"+491720000000\", 145", "+491720000000", 1, 1},
        {"+CSCA: \"12345\",100", nullptr, 0, 0},   {"+CSCA: \"12345\",300", nullptr, 0, 0},
        {"+CSCA: \"\",129", nullptr, 0, 0},        {"+CSCA: \"12345\"", nullptr, 0, 0},
    };
    for (const Row& row : rows) {
        const auto address = QRV_Framework_SMS_AddressFromCSCA(row.line);
        ASSERT_EQ(address.has_value(), row.number != nullptr) << row.line;
        if (!address) continue;
        EXPECT_EQ(address->value("Number").toString(), row.number) << row.line;
        EXPECT_TRUE(QRV::equal(address->value("Type-of-number"), row.typeOfNumber)) << row.line;
        EXPECT_TRUE(QRV::equal(address->value("Numbering-plan-identification"), row.plan)) << row.line;
    }
}

TEST(SMSServiceCentre, ThePrefixInFrontOfThePDU) {
    const QByteArray tpdu = QByteArray::fromHex("0100039194F1000005C8329BFD06");
    struct Row {
        const char* number;
        const char* text; // nullptr: cannot be sent
    } rows[] = {
        {"+491", "039194F10100039194F1000005C8329BFD06\x1A"},
        {"QRV Default", "000100039194F1000005C8329BFD06\x1A"},
        {"+491720000000", "07919471020000000100039194F1000005C8329BFD06\x1A"},
        {"0800", "03818000"
                 "0100039194F1000005C8329BFD06\x1A"},
        {"49+1", nullptr},
        {"", nullptr},
    };
    for (const Row& row : rows) {
        const auto text =
            QRV_Framework_Module_SMS_Send::MakeSendText(tpdu, {{"Number", QString::fromLatin1(row.number)}});
        ASSERT_EQ(text.has_value(), row.text != nullptr) << row.number;
        if (text) {
            EXPECT_EQ(*text, QByteArray(row.text)) << row.number;
        }
    }
}
