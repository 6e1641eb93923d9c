// The send row under a conversation: a draft kept on every keystroke and deleted when the field is
// emptied, the counter, the Send button's conditions, sending through the compose view, and a loaded
// draft that is not stored again.
#include "Sources/SMS/SMSPanelTestKit.h"

#include "Modules/SMS/QRV_Framework_SMS_Folders.h"
#include "Sources/LowerPanel/SMS/ZQRSMSSendRow.h"

using namespace SMSPanelTestKit;

QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QRV_Framework_Application>);

namespace {

QList<QRV_Framework_StorageRef> storedOfType(int type) {
    QList<QRV_Framework_StorageRef> found;
    const auto messages = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages);
    for (const QString& id : messages->GetChildrenKeys())
        if (const auto message = messages->GetNode(id);
            QRV::toInt64(message->objectForKey("Type"), -1) == type)
            found << message;
    return found;
}

struct RowRig {
    RowRig() {
        QRV_Framework_Root_Storage->setObject(QStringLiteral("1701234567"), ZQRSMS_SelectionSMS_Changed);
        row = std::make_unique<ZQRSMSSendRow>([this] { return selected; });
        field = row->Field();
        field->setFocus();
    }
    void type(const QString& keys) { QTest::keyClicks(field, keys); }
    void backspace(int times) {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(field, Qt::Key_Backspace);
    }
    PanelRig panel;
    QString selected = QStringLiteral("+491701234567");
    std::unique_ptr<ZQRSMSSendRow> row;
    QLineEdit* field = nullptr;
};

} // namespace

TEST(SMSSendRow, EveryKeystrokeKeepsOneDraftAndEmptyingTheFieldDeletesIt) {
    RowRig rig;
    rig.type("H");
    auto drafts = storedOfType(1);
    ASSERT_EQ(drafts.size(), 1);
    const QString id = drafts.first()->GetNodeName();
    EXPECT_EQ(rig.row->DraftID, id);
    EXPECT_EQ(drafts.first()->stringForKey("TP-UD"), "H");
    EXPECT_TRUE(QRV::equal(drafts.first()->objectForKey("TP-DA"), QVariantMap{{"Number", "+491701234567"}}));
    EXPECT_EQ(rig.panel.string(ZQRSMSSendRow::TextCounter), ZQRSMS_FormatText(328, qint64(1), qint64(159)));
    EXPECT_TRUE(rig.panel.enabled(ZQRSMSSendRow::SendButton));

    rig.type("ello");
    drafts = storedOfType(1);
    ASSERT_EQ(drafts.size(), 1);
    EXPECT_EQ(drafts.first()->GetNodeName(), id);
    EXPECT_EQ(drafts.first()->stringForKey("TP-UD"), "Hello");

    rig.backspace(5);
    EXPECT_TRUE(storedOfType(1).isEmpty());
    EXPECT_TRUE(rig.row->DraftID.isEmpty());
    EXPECT_FALSE(rig.panel.enabled(ZQRSMSSendRow::SendButton));
    EXPECT_EQ(rig.panel.string(ZQRSMSSendRow::TextCounter), ZQRSMS_FormatText(328, qint64(1), qint64(160)));
}

TEST(SMSSendRow, SendNeedsAModemATextAndASelectedConversation) {
    RowRig rig;
    rig.type("Hi");
    EXPECT_TRUE(rig.panel.enabled(ZQRSMSSendRow::SendButton));
    QRV_Framework_Root_Storage->removeObjectForKey(ZQRSMS_SelectionSMS_Changed);
    rig.type("!");
    EXPECT_FALSE(rig.panel.enabled(ZQRSMSSendRow::SendButton));
    QRV_Framework_Root_Storage->setObject(QStringLiteral("1701234567"), ZQRSMS_SelectionSMS_Changed);
    QRV_Framework_SetModem(nullptr);
    rig.type("!");
    EXPECT_FALSE(rig.panel.enabled(ZQRSMSSendRow::SendButton));
    // The conversation list's exception for a conversation that ends with a draft.
    rig.row->EnableSendForDraft();
    EXPECT_TRUE(rig.panel.enabled(ZQRSMSSendRow::SendButton));
}

TEST(SMSSendRow, SendTurnsTheDraftIntoAnOutgoingMessageAndEmptiesTheField) {
    RowRig rig;
    rig.type("See you");
    ASSERT_EQ(storedOfType(1).size(), 1);
    rig.panel.click(ZQRSMSSendRow::SendButton);
    EXPECT_TRUE(storedOfType(1).isEmpty());
    const auto outgoing = storedOfType(2);
    ASSERT_EQ(outgoing.size(), 1);
    EXPECT_EQ(outgoing.first()->stringForKey("TP-UD"), "See you");
    EXPECT_EQ(outgoing.first()->objectForKey("TP-DA").toMap().value("Number"), "+491701234567");
    const auto outbox = QRV_Framework_SMS_GetFolder("Outbox");
    EXPECT_TRUE(outbox && outbox->hasChild(outgoing.first()->GetNodeName()));
    EXPECT_TRUE(rig.field->text().isEmpty());
    EXPECT_FALSE(rig.panel.enabled(ZQRSMSSendRow::SendButton));

    // Without a selected number nothing happens.
    rig.selected.clear();
    rig.type("x");
    rig.row->GUIAction(ZQR_GUIObject<QObject>(ZQRSMSSendRow::SendButton));
    EXPECT_EQ(storedOfType(2).size(), 1);
}

TEST(SMSSendRow, ATextThatCannotBeSentStaysWithItsDraft) {
    RowRig rig;
    rig.selected = QStringLiteral("1+2");
    rig.type("Kept");
    ASSERT_EQ(storedOfType(1).size(), 1);
    rig.panel.click(ZQRSMSSendRow::SendButton);
    EXPECT_EQ(rig.field->text(), "Kept");
    EXPECT_EQ(storedOfType(1).size(), 1);
    EXPECT_TRUE(storedOfType(2).isEmpty());
    EXPECT_EQ(rig.panel.color(ZQRSMS_StatusLine), ZQR_RedTextColor);
}

TEST(SMSSendRow, ALoadedDraftIsShownButNotStoredAgain) {
    RowRig rig;
    const auto draft = storeMessage(
        {{"Type", qint64(1)}, {"TP-UD", "Earlier"}, {"TP-DA", QVariantMap{{"Number", "+491701234567"}}}});
    rig.row->LoadDraft(draft);
    EXPECT_EQ(rig.field->text(), "Earlier");
    EXPECT_EQ(rig.row->DraftID, draft->GetNodeName());
    EXPECT_EQ(storedOfType(1).size(), 1);
    EXPECT_EQ(draft->stringForKey("TP-UD"), "Earlier");
    // Typing goes on in that draft.
    rig.field->end(false);
    rig.type("!");
    ASSERT_EQ(storedOfType(1).size(), 1);
    EXPECT_EQ(QRV_Framework_SMS_GetMessage(draft->GetNodeName())->stringForKey("TP-UD"), "Earlier!");
    rig.row->LoadDraft(nullptr);
    EXPECT_TRUE(rig.field->text().isEmpty());
    EXPECT_TRUE(rig.row->DraftID.isEmpty());
}
