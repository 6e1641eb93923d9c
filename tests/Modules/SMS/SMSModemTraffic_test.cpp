// What the SMS engine asks the simulated modem, counted: the message service ("AT+CSMS=1") is selected
// once per SIM, not before every part, and the store counts ("AT+CPMS?") are read when the SIM turns ready
// and once for requests that come together, not at every rewrite of the SIM state.
#include "Modules/SMS/SMSModemTestKit.h"

#include "Core/QRV_Framework_Thread.h"
#include "Devices/QRV_Framework_Thread_Device_Combined_AT.h"
#include "Modules/SMS/QRV_Framework_Module_CSCA.h"
#include "Modules/SMS/QRV_Framework_Module_SMS_Send.h"
#include "Modules/SMS/QRV_Framework_SMS_Encode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace SMSModemTestKit;

namespace smstraffic_test {

QString storeOutgoing(const QString& text) {
    QVariantMap message{{"Type", qint64(2)},
                        {"TP-UD", text},
                        {"TP-DA", QVariantMap{{"Number", QStringLiteral("+491701234567")}}}};
    EXPECT_TRUE(QRV_Framework_SMS_Encode(message, false));
    const QString id = QRV_Framework_SMS_StoreMessage(message);
    EXPECT_TRUE(filedForSending(id));
    return id;
}

bool isSent(const QString& id) {
    const auto sent = QRV_Framework_SMS_GetFolder("Sent");
    return sent && sent->hasChild(id);
}

// Waits until the message is sent or the send thread has given it up: a part the modem did not answer in
// time may have gone out, so the message is never sent again by itself and waiting longer is no use.
::testing::AssertionResult sentInTheEnd(const QString& id) {
    const auto message = QRV_Framework_SMS_GetMessage(id);
    const auto givenUp = [&] {
        return message && QRV::toBool(message->objectForKey(QRV_Framework_SMS_SendUncertain_Key));
    };
    waitUntil([&] { return isSent(id) || givenUp(); });
    if (isSent(id)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << (givenUp() ? "a part of it went unanswered in time; it is not sent again" : "not sent in time");
}

class SMSModemTraffic : public SMSModemTest {
protected:
    void SetUp() override {
        SMSModemTest::SetUp();
        QRV_Framework_Module_CSCA::RegisterModule();
        // A modem's own time limits: the test counts what is asked, and a slow answer on a busy machine
        // must not turn a part into one that may have gone out, which is never sent again.
        QRV_Framework_Module_SMS_Send::SetTimeouts(120.0, 60.0);
        ASSERT_TRUE(QRV_Framework_Module_SMS_Send::QRV_Framework_Init());
    }
    void TearDown() override {
        QRV_Framework_Module_SMS_Send::_Reset();
        SMSModemTest::TearDown();
    }
    int count(const QByteArray& command) { return int(rig->sim().receivedCommands().count(command)); }
    // Waits until the thread has handled everything queued to it before.
    static void settle(const std::shared_ptr<QRV_Framework_Thread>& thread) {
        ASSERT_TRUE(thread);
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> handled = done->get_future();
        thread->QRV_Framework_Thread_Invoke([done] { done->set_value(); });
        ASSERT_EQ(handled.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    }
    // A new registration makes the send thread go through the Outbox.
    void sendOutbox(int cell) {
        rig->node()->setObject(qint64(1), QStringLiteral("QRV CREG"));
        rig->node()->setObject(QStringLiteral("cell %1").arg(cell), QStringLiteral("QRV CREG Cell"));
    }
};

TEST_F(SMSModemTraffic, TheMessageServiceIsSelectedOncePerSIMNotBeforeEveryPart) {
    ModemScenario scenario = smsScenario();
    scenario.csca = QStringLiteral("+491");
    startModem(scenario);
    const int atSetUp = count("AT+CSMS=1");

    // Three parts, then one more message: the service is selected before the first part only.
    const QString three = storeOutgoing(QString(400, QLatin1Char('a')));
    sendOutbox(1);
    ASSERT_TRUE(sentInTheEnd(three));
    const QString one = storeOutgoing(QStringLiteral("one more"));
    sendOutbox(2);
    ASSERT_TRUE(sentInTheEnd(one));
    EXPECT_EQ(rig->sim().sentSms().size(), 4);
    EXPECT_EQ(count("AT+CSMS=1"), atSetUp + 1);

    // A SIM that was away (a reset modem, another SIM) gets it again, once.
    rig->node()->setInteger(1, QStringLiteral("QRV SIM"));
    rig->node()->setInteger(3, QStringLiteral("QRV SIM"));
    const QString after = storeOutgoing(QStringLiteral("after"));
    sendOutbox(3);
    ASSERT_TRUE(sentInTheEnd(after));
    const QString last = storeOutgoing(QStringLiteral("last"));
    sendOutbox(4);
    ASSERT_TRUE(sentInTheEnd(last));
    EXPECT_EQ(count("AT+CSMS=1"), atSetUp + 2);
}

TEST_F(SMSModemTraffic, TheCountsAreReadWhenTheSIMTurnsReadyAndOnceForRequestsThatComeTogether) {
    startModem();
    const QRV_Framework_StorageRef node = rig->node();
    const auto combined = QRV::objectAs<QRV_Framework_Thread_Device_Combined_AT>(
        node->objectForKey(QStringLiteral("QRV Combined Device Thread")));
    ASSERT_TRUE(combined);
    // The modem files one more message without telling (no indication): once the published counts show
    // it, the reading after the step has been made, and everything the combined thread had before it.
    int used = 0;
    const auto oneMoreStored = [&] {
        const int index = ++used;
        rig->sim().modifyState([index](ModemSimulatorState& state) {
            auto& slot = state.smsStorage(QStringLiteral("ME"))->location(index);
            slot.used = true;
            slot.pdu = deliverPdu(QStringLiteral("x"));
        });
        return [node, index] {
            return QRV::toInt64(node->objectForKey("QRV CPMS").toMap().value("ME").toMap().value("Used")) ==
                   index;
        };
    };
    // The set-up's last requests (the receive thread's, then the delete pass it asked for) are served.
    settle(receive);
    settle(QRV_Framework_SMS_Delete::Instance());
    settle(combined);
    const int atSetUp = count("AT+CPMS?");

    // The PIN-state readings write "QRV SIM" 3 again and again: that is no reason to read the counts.
    for (int i = 0; i < 3; ++i)
        node->setInteger(3, QStringLiteral("QRV SIM"));
    const auto first = oneMoreStored();
    QRV_Framework_Module_CPMS::UpdateCPMS(node);
    ASSERT_TRUE(waitUntil(first));
    EXPECT_EQ(count("AT+CPMS?"), atSetUp + 1);

    // Five requests while the combined thread is busy: one reading.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    combined->QRV_Framework_Thread_Invoke([released] { released.wait(); });
    const auto second = oneMoreStored();
    for (int i = 0; i < 5; ++i)
        QRV_Framework_Module_CPMS::UpdateCPMS(node);
    release.set_value();
    ASSERT_TRUE(waitUntil(second));
    EXPECT_EQ(count("AT+CPMS?"), atSetUp + 2);

    // The SIM away and back: read again, once.
    node->setInteger(1, QStringLiteral("QRV SIM"));
    const auto third = oneMoreStored();
    node->setInteger(3, QStringLiteral("QRV SIM"));
    ASSERT_TRUE(waitUntil(third));
    EXPECT_EQ(count("AT+CPMS?"), atSetUp + 3);
}

} // namespace smstraffic_test
