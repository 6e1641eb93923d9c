// The conversations of the SMS panel while messages go out through the simulated modem: after a send the
// conversation shown is the recipient's, also with unread conversations in the list and the highlight on
// another row, and a message that arrives still brings its own conversation forward.
#include "Modules/SMS/SMSModemTestKit.h"
#include "Sources/Conversations/ConversationsKit.h"
#include "Sources/SMS/SMSPanelTestKit.h"

#include "Modules/SMS/QRV_Framework_Module_CSCA.h"
#include "Modules/SMS/QRV_Framework_Module_SMS_Send.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_Conversations.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_MessageDisplay.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ThreadDisplay.h"
#include "Sources/LowerPanel/SMS/ZQRSMSNewMessageTable.h"

#include <QtWidgets/QScrollArea>

using SMSModemTestKit::SMSModemTest;

QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QRV_Framework_Application>);

namespace {

bool inFolder(const QString& folder, const QString& id) {
    const auto node = QRV_Framework_SMS_GetFolder(folder);
    return node && node->hasChild(id);
}

class ConversationsOverModem : public SMSModemTest {
protected:
    void SetUp() override {
        SMSModemTest::SetUp();
        QRV_Framework_Module_CSCA::RegisterModule();
        // Limits a loaded machine's answers never reach: a slow answer is not taken for none.
        QRV_Framework_Module_SMS_Send::SetTimeouts(60.0, 60.0);
        ASSERT_TRUE(QRV_Framework_Module_SMS_Send::QRV_Framework_Init());
        ModemScenario scenario = SMSModemTestKit::smsScenario();
        scenario.csca = QStringLiteral("+491");
        startModem(scenario);
        // The new-message marks of earlier tests of this program are not this test's.
        _ZQRSMS_NewMessageTable_Reset();
        QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Global)
            ->removeObjectForKey(ZQRSMS_NewMessageTable_Key);
        panel = std::make_unique<SMSPanelTestKit::PanelRig>(false, false);
        ZQRSMS_Conversations::Install();
        QRV_Framework_SetModem(rig->node());
        QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems"))
            ->setString(rig->node()->GetPath(), QStringLiteral("Current Modem"));
        rig->node()->setObject(qint64(1), QStringLiteral("QRV CREG"));
        rig->node()->setObject(QStringLiteral("cell 1"), QStringLiteral("QRV CREG Cell"));
    }
    void TearDown() override {
        panel.reset();
        ZQRSMS_ConversationHost::Install(nullptr);
        QRV_Framework_Module_SMS_Send::_Reset();
        SMSModemTest::TearDown();
    }
    // The panel in the shipped main window, active, its list built.
    void makePanel() {
        ASSERT_TRUE(panel->showMainWindow());
        panel->panel = std::make_unique<ZQRSMSPanelClass>();
        panel->panel->MakeActive();
        ASSERT_TRUE(list());
        ASSERT_TRUE(SMSPanelTestKit::waitFor([&] { return list()->items().size() == int(expectedRows); }));
        // The first reports of the list's subscriptions (the present state) are handled.
        SMSPanelTestKit::settle();
    }
    // Four conversations of messages received and not yet looked at, newest first in the list: the
    // recipient's is the third row.
    void storeUnreadConversations() {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const char* senders[] = {"+491701111111", "+491702222222", kRecipient, "+491704444444"};
        for (int i = 0; i < 4; ++i)
            ConversationsKit::store(ConversationsKit::received(QString::fromLatin1(senders[i]),
                                                               QStringLiteral("unread %1").arg(i),
                                                               now.addSecs(-600 * (i + 1))),
                                    QRV_Framework_SMS_Folder_Inbox);
        expectedRows = 4;
    }
    QRV_Framework_CollectionView* list() {
        return ZQR_GUIObject<QRV_Framework_CollectionView>(QStringLiteral("SMS: Mailboxes List"));
    }
    ZQRSMS_ThreadDisplay* view() {
        auto* scroll = ZQR_GUIObject<QScrollArea>(QStringLiteral("ZQRSMS ThreadDisplay Scrollview"));
        return scroll ? qobject_cast<ZQRSMS_ThreadDisplay*>(scroll->widget()) : nullptr;
    }
    // The key of the highlighted row, or "<none>".
    std::string highlighted() {
        const QSet<int> selection = list()->selectionIndexes();
        if (selection.size() != 1) return "<none>";
        return list()->itemAtIndex(*selection.cbegin())->representedObject().toString().toStdString();
    }
    // The correspondents of the conversation shown, one per bubble, oldest first.
    std::vector<std::string> shown() {
        std::vector<std::string> numbers;
        for (const QString& number : shownNumbers())
            numbers.push_back(number.toStdString());
        return numbers;
    }
    QStringList shownNumbers() {
        QStringList numbers;
        if (!view()) return numbers;
        for (ZQRSMS_MessageDisplay* bubble : view()->Bubbles()) {
            const QRV_Framework_StorageRef message = bubble->Message();
            const bool received = QRV::toInt64(message->objectForKey(QRV_Framework_SMS_Type_Key), -1) ==
                                  QRV_Framework_SMS_Type_Received;
            numbers << ZQRSMS_AddressNumber(
                message->objectForKey(received ? QRV_Framework_SMS_OriginatingAddress_Key
                                               : QRV_Framework_SMS_DestinationAddress_Key));
        }
        return numbers;
    }
    // The outgoing message to the number, once it went through the modem and the list has taken it in
    // (its conversation, key, on the first row, as the newest).
    QString waitUntilSent(const QString& number, const QString& key, qsizetype sentBefore = 0) {
        QString id;
        const bool sent = SMSPanelTestKit::waitFor(
            [&] {
                id.clear();
                const auto messages = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages);
                for (const QString& child : messages->GetChildrenKeys()) {
                    const auto message = messages->GetNode(child);
                    if (message &&
                        QRV::toInt64(message->objectForKey(QRV_Framework_SMS_Type_Key), -1) ==
                            QRV_Framework_SMS_Type_Outgoing &&
                        ZQRSMS_AddressNumber(
                            message->objectForKey(QRV_Framework_SMS_DestinationAddress_Key)) == number)
                        id = child;
                }
                return !id.isEmpty() && inFolder(QStringLiteral("Sent"), id) &&
                       rig->sim().sentSms().size() == sentBefore + 1 &&
                       list()->items().size() == int(expectedRows) &&
                       list()->itemAtIndex(0)->representedObject().toString() == key;
            },
            30000);
        EXPECT_TRUE(sent) << "sent " << rig->sim().sentSms().size() << ", first row "
                          << (list()->itemAtIndex(0) ? list()->itemAtIndex(0)->representedObject().toString()
                                                     : QString())
                                 .toStdString();
        // What the last notifications of the send bring has been handled.
        SMSPanelTestKit::settle();
        return id;
    }

    static constexpr const char* kRecipient = "+491703333333";
    std::unique_ptr<SMSPanelTestKit::PanelRig> panel;
    qsizetype expectedRows = 0;
};

TEST_F(ConversationsOverModem, AReplyFromTheSendRowKeepsTheRecipientsConversationShown) {
    storeUnreadConversations();
    makePanel();
    // The user picks the third row, the recipient's, and writes in the row under its conversation.
    list()->setSelectionIndexes({2});
    ASSERT_TRUE(
        SMSPanelTestKit::waitFor([&] { return highlighted() == kRecipient && shownNumbers().size() == 1; }));
    auto* field = ZQR_GUIObject<QLineEdit>(QStringLiteral("SMS Main: NewSMS Text Entry"));
    ASSERT_TRUE(field);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("On my way"));
    ASSERT_TRUE(SMSPanelTestKit::waitFor(
        [&] { return panel->enabled(QStringLiteral("SMS: Main NewSMS Send Button")); }));
    panel->click(QStringLiteral("SMS: Main NewSMS Send Button"));

    waitUntilSent(kRecipient, kRecipient);
    EXPECT_EQ(highlighted(), kRecipient);
    EXPECT_EQ(shown(), std::vector<std::string>({kRecipient, kRecipient}));
    // The other conversations keep their marks: nothing looked at them.
    for (const char* other : {"+491701111111", "+491702222222", "+491704444444"})
        EXPECT_TRUE(ZQRSMS_CheckNewMessage(QString::fromLatin1(other))) << other;
}

TEST_F(ConversationsOverModem, ANewMessageFromTheComposePageShowsTheRecipientsConversation) {
    const struct {
        const char* typed;   // the recipient as the user types it
        const char* key;     // its conversation
        qsizetype rowsAfter; // conversations in the list after the send
    } cases[] = {
        {"+491703333333", "+491703333333", 4}, // a conversation of the list (third row before the send)
        {"01703333333", "+491703333333", 4},   // the same in national form
        {"+491705555555", "+491705555555", 5}, // a number the list does not know yet
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case on a store of its own, which the panel finds when it is made.
        panel->panel.reset();
        ConversationsKit::emptyStore();
        QRV_Framework_SMS_CreateStandardFolders();
        const qsizetype sentBefore = rig->sim().sentSms().size();
        storeUnreadConversations();
        makePanel();
        // The highlight on the third row, then a new message as the user writes one.
        list()->setSelectionIndexes({1});
        list()->setSelectionIndexes({2});
        ASSERT_TRUE(SMSPanelTestKit::waitFor([&] { return highlighted() == kRecipient; }));
        panel->click(ZQRNewSMSClass::NewSMSButton);
        ASSERT_TRUE(SMSPanelTestKit::waitFor([&] { return panel->page() == 1 && panel->compose()->IsOpen; }));
        panel->typeNumbers(QString::fromLatin1(c.typed));
        panel->typeText("Hello");
        ASSERT_TRUE(SMSPanelTestKit::waitFor([&] { return panel->enabled(ZQRNewSMSClass::SendButton); }));
        panel->click(ZQRNewSMSClass::SendButton);

        expectedRows = c.rowsAfter;
        waitUntilSent(QString::fromLatin1(c.typed), QString::fromLatin1(c.key), sentBefore);
        EXPECT_EQ(panel->page(), 0);
        EXPECT_EQ(highlighted(), c.key);
        ASSERT_FALSE(shown().empty());
        EXPECT_EQ(shown().back(), c.typed);
        // Every bubble is the recipient's: the received one of the list, if any, and the message sent.
        for (const QString& number : shownNumbers())
            EXPECT_TRUE(number == c.key || number == c.typed) << number.toStdString();
    }
}

// What the list does for an arriving message stays: its conversation comes forward, whichever row was
// highlighted and however many others are unread.
TEST_F(ConversationsOverModem, AMessageThatArrivesBringsItsOwnConversationForward) {
    storeUnreadConversations();
    makePanel();
    list()->setSelectionIndexes({2});
    ASSERT_TRUE(SMSPanelTestKit::waitFor([&] { return highlighted() == kRecipient; }));
    // From +4917012345 (the kit's sender), a new correspondent, through the modem's SIM store.
    ASSERT_GE(rig->sim().deliverSms("SM", SMSModemTestKit::deliverPdu(QStringLiteral("Are you there?"))), 0);
    expectedRows = 5;
    ASSERT_TRUE(SMSPanelTestKit::waitFor([&] { return list()->items().size() == 5; }, 30000));
    EXPECT_TRUE(SMSPanelTestKit::waitFor([&] { return highlighted() == "+4917012345"; }));
    EXPECT_EQ(shown(), std::vector<std::string>({"+4917012345"}));
}

} // namespace
