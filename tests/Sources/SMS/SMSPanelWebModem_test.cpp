// The SMS panel with a modem that has a built-in web interface as the current modem: its messages are not
// read and nothing can be sent through it, so the panel says so where the send row and the compose page's
// Send stand, offers no Send, and a send asked for anyway stores and sends nothing. With an AT modem the
// panel stays as it was. Pictures at 100 % and 200 % in test-output/SMS/.
#include "Sources/Conversations/ConversationsKit.h"
#include "Sources/SMS/SMSPanelTestKit.h"

#include "Sources/LowerPanel/Conversations/ZQRSMS_Conversations.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ThreadTable.h"
#include "Sources/LowerPanel/SMS/ZQRSMSSendRow.h"
#include "Sources/LowerPanel/SMS/ZQR_Formatter_PhoneNumber.h"
#include "support/WebModemRig.h"

using namespace SMSPanelTestKit;

QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QRV_Framework_Application>);

namespace {

const QString kNotice = QStringLiteral("SMS: Modem Notice");
const QString kComposeNotice = QStringLiteral("SMS: NewSMS Modem Notice");

class SMSPanelWebModem : public ::testing::Test {
protected:
    static void SetUpTestSuite() { WebModemRig::SetUpClasses(false); }
    void SetUp() override {
        ConversationsKit::emptyStore();
        panel = std::make_unique<PanelRig>(false, false);
        ZQRSMS_Conversations::Install();
        QRV_Framework_SMS_CreateStandardFolders();
        ConversationsKit::store(ConversationsKit::received(QStringLiteral("+491701234567"),
                                                           QStringLiteral("Hi"),
                                                           QDateTime::currentDateTimeUtc().addSecs(-60)),
                                QRV_Framework_SMS_Folder_Inbox);
    }
    void TearDown() override {
        panel.reset();
        ZQRSMS_ConversationHost::Install(nullptr);
        makeCurrent(nullptr);
        web.reset();
        ConversationsKit::emptyStore();
    }
    // What the project does when the current modem changes.
    static void makeCurrent(const QRV_Framework_StorageRef& modem) {
        QRV_Framework_SetModem(modem);
        const auto modems = QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems"));
        if (modem)
            modems->setString(modem->GetPath(), QStringLiteral("Current Modem"));
        else
            modems->removeObjectForKey(QStringLiteral("Current Modem"));
        modems->setObject(QDateTime::currentDateTimeUtc(), QStringLiteral("Current Modem Changed"));
    }
    // The web-interface modem plugged in, started by the modem start, and made the current modem.
    void plugWebModem() {
        web = std::make_unique<WebModemRig>();
        ASSERT_TRUE(web->start());
        ASSERT_TRUE(webEventually([&] { return web->node() && web->thread(); }));
        makeCurrent(web->node());
    }
    void plugATModem() {
        atModem = QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems/AT"));
        makeCurrent(atModem);
    }
    void makePanel() {
        ASSERT_TRUE(panel->showMainWindow());
        panel->panel = std::make_unique<ZQRSMSPanelClass>();
        panel->panel->MakeActive();
        settle();
    }
    bool shown(const QString& name) {
        auto* widget = ZQR_GUIObject<QWidget>(name);
        return widget && !widget->isHidden();
    }
    QString noticeText(const QString& name) {
        auto* view = ZQR_GUIObject<QRV_Framework_GUI_TextView>(name);
        return view ? view->string() : QString();
    }
    // The number of stored messages of the type.
    static int messagesOfType(int type) {
        int count = 0;
        for (const ZQRSMS_StoredMessage& m : ZQRSMS_ThreadTable::ReadStore())
            if (QRV::toInt64(m.record.value(QRV_Framework_SMS_Type_Key), -1) == type) ++count;
        return count;
    }
    // The conversation selected, a text in the send row.
    void writeInSendRow(const QString& text) {
        panel->panel->mainSMS()->ShowThread(QStringLiteral("+491701234567"));
        settle();
        auto* field = ZQR_GUIObject<QLineEdit>(ZQRSMSSendRow::TextEntry);
        ASSERT_TRUE(field);
        field->setText(text);
    }

    std::unique_ptr<PanelRig> panel;
    std::unique_ptr<WebModemRig> web;
    QRV_Framework_StorageRef atModem;
};

TEST_F(SMSPanelWebModem, TheNoticeStandsInThePlaceOfEverySendAndNothingIsSent) {
    plugWebModem();
    makePanel();
    const QString notice = text(4560);
    ASSERT_FALSE(notice.isEmpty());
    // The conversations page: the notice instead of the send row.
    EXPECT_TRUE(shown(kNotice));
    EXPECT_EQ(noticeText(kNotice), notice);
    for (const QString& name :
         {ZQRSMSSendRow::TextEntry, ZQRSMSSendRow::TextCounter, ZQRSMSSendRow::SendButton})
        EXPECT_FALSE(shown(name)) << name.toStdString();
    writeInSendRow(QStringLiteral("draft text"));
    EXPECT_FALSE(panel->enabled(ZQRSMSSendRow::SendButton));
    for (int scale : {1, 2})
        TestPicture(panel->mainWindow(), QStringLiteral("SMS"), QStringLiteral("WebModemConversations"),
                    scale);

    // The compose page: the notice instead of the counter and Send; what is written can be kept as a
    // draft, never sent.
    panel->click(ZQRNewSMSClass::NewSMSButton);
    ASSERT_TRUE(waitFor([&] { return panel->page() == 1 && panel->compose()->IsOpen; }));
    panel->typeNumbers(QStringLiteral("+491709999999"));
    panel->typeText(QStringLiteral("Hello"));
    settle();
    EXPECT_TRUE(shown(kComposeNotice));
    EXPECT_EQ(noticeText(kComposeNotice), notice);
    EXPECT_FALSE(shown(ZQRNewSMSClass::SendButton));
    EXPECT_FALSE(panel->enabled(ZQRNewSMSClass::SendButton));
    EXPECT_FALSE(shown(ZQRNewSMSClass::StatusDisplay));
    for (int scale : {1, 2})
        TestPicture(panel->mainWindow(), QStringLiteral("SMS"), QStringLiteral("WebModemCompose"), scale);

    // A send asked for all the same (as the send row would) stores nothing as outgoing and reaches no modem.
    const int requestsBefore = int(web->modem.requests().size());
    EXPECT_FALSE(panel->compose()->SendMessage(*ZQR_Formatter_PhoneNumber::NumbersForString("+491709999999"),
                                               QStringLiteral("Hello")));
    EXPECT_EQ(panel->string(ZQRSMS_StatusLine), notice);
    EXPECT_EQ(panel->color(ZQRSMS_StatusLine), ZQR_RedTextColor);
    EXPECT_EQ(messagesOfType(QRV_Framework_SMS_Type_Outgoing), 0);
    EXPECT_EQ(panel->compose()->Text(), "Hello");
    settle();
    for (const auto& request : web->modem.requests().mid(requestsBefore))
        EXPECT_FALSE(request.path.contains("sms")) << request.path.toStdString();
}

// Another modem later: the AT modem gets its send row and Send back, and the notice goes.
TEST_F(SMSPanelWebModem, AnATModemAfterTheWebModemOffersSendingAgain) {
    plugWebModem();
    makePanel();
    ASSERT_TRUE(shown(kNotice));
    plugATModem();
    ASSERT_TRUE(waitFor([&] { return !shown(kNotice); }));
    EXPECT_FALSE(shown(kComposeNotice));
    for (const QString& name :
         {ZQRSMSSendRow::TextEntry, ZQRSMSSendRow::TextCounter, ZQRSMSSendRow::SendButton,
          ZQRNewSMSClass::SendButton, ZQRNewSMSClass::StatusDisplay})
        EXPECT_TRUE(shown(name)) << name.toStdString();
    writeInSendRow(QStringLiteral("ok"));
    auto* field = ZQR_GUIObject<QLineEdit>(ZQRSMSSendRow::TextEntry);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("!"));
    EXPECT_TRUE(waitFor([&] { return panel->enabled(ZQRSMSSendRow::SendButton); }));
}

// With an AT modem from the start nothing of the notice shows, and Send works as before.
TEST_F(SMSPanelWebModem, WithAnATModemThePanelHasNoNoticeAndSends) {
    plugATModem();
    makePanel();
    EXPECT_FALSE(shown(kNotice));
    EXPECT_TRUE(shown(ZQRSMSSendRow::SendButton));
    panel->click(ZQRNewSMSClass::NewSMSButton);
    ASSERT_TRUE(waitFor([&] { return panel->page() == 1 && panel->compose()->IsOpen; }));
    panel->typeNumbers(QStringLiteral("+491709999999"));
    panel->typeText(QStringLiteral("Hello"));
    EXPECT_FALSE(shown(kComposeNotice));
    ASSERT_TRUE(waitFor([&] { return panel->enabled(ZQRNewSMSClass::SendButton); }));
    panel->click(ZQRNewSMSClass::SendButton);
    EXPECT_EQ(messagesOfType(QRV_Framework_SMS_Type_Outgoing), 1);
}

} // namespace
