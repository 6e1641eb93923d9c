// The compose page without sending: the counter of parts and characters left as the user types, the
// Send button's conditions, texts that cannot be encoded (the page keeps them and says why), and the
// openers other panels use.
#include "Sources/SMS/SMSPanelTestKit.h"

#include "Debugging/QRV_Framework_Debugger.h"
#include "Modules/SMS/QRV_Framework_SMS_Folders.h"
#include "Sources/LowerPanel/SMS/ZQR_Formatter_PhoneNumber.h"
#include "support/TestLogCapture.h"

#include <QtWidgets/QLabel>

using namespace SMSPanelTestKit;

QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QRV_Framework_Application>);

TEST(ComposeCounter, CountsPartsAndCharactersLeftForBothAlphabets) {
    PanelRig rig;
    const struct {
        QString text;
        int parts;
        int left;
    } cases[] = {
        {QString(), 1, 160},
        {QStringLiteral("Hello"), 1, 155},
        {QString(160, u'a'), 1, 0},
        {QString(161, u'a'), 2, 145}, // two parts hold 306
        {QString(306, u'a'), 2, 0},
        {QString(307, u'a'), 3, 152},
        {QStringLiteral("Grüße à Çà"), 1, 150}, // letters of the GSM alphabet
        {QString(80, u'['), 1, 0},              // extension characters take two septets each
        {QString(81, u'['), 2, 144},
        {QStringLiteral("10 €"), 1, 155},
        {QStringLiteral("Hello ł"), 1, 63}, // one letter outside it: UCS-2, 70 for one part
        {QStringLiteral("Привет"), 1, 64},
        {QString(70, u'ж'), 1, 0},
        {QString(71, u'ж'), 2, 63},                     // two parts hold 134
        {QString::fromUtf8("\xF0\x9F\x98\x80"), 1, 68}, // a character of two UTF-16 units
    };
    ZQRNewSMSClass* compose = rig.compose();
    for (const auto& c : cases) {
        compose->TextField()->setPlainText(c.text);
        EXPECT_EQ(rig.string(ZQRNewSMSClass::StatusDisplay),
                  ZQRSMS_FormatText(328, qint64(c.parts), qint64(c.left)))
            << c.text.left(20).toStdString() << " (" << c.text.size() << ")";
    }
}

TEST(ComposeCounter, TypingAfterLettersSwitchesToUCS2) {
    PanelRig rig;
    rig.compose()->OpenNewSMS();
    rig.compose()->TextField()->setFocus();
    rig.typeText("Hello");
    EXPECT_EQ(rig.string(ZQRNewSMSClass::StatusDisplay), ZQRSMS_FormatText(328, qint64(1), qint64(155)));
    rig.typeText(QStringLiteral("ł"));
    EXPECT_EQ(rig.string(ZQRNewSMSClass::StatusDisplay), ZQRSMS_FormatText(328, qint64(1), qint64(64)));
}

TEST(ComposeCounter, SendNeedsAModemARecipientAndAText) {
    PanelRig rig;
    ZQRNewSMSClass* compose = rig.compose();
    compose->OpenNewSMS();
    EXPECT_FALSE(rig.enabled(ZQRNewSMSClass::SendButton));
    rig.typeText("Hello");
    settle();
    // No recipient: the counter still shows, Send stays off.
    EXPECT_FALSE(rig.enabled(ZQRNewSMSClass::SendButton));
    EXPECT_EQ(rig.string(ZQRNewSMSClass::StatusDisplay), ZQRSMS_FormatText(328, qint64(1), qint64(155)));
    rig.typeNumbers("0301234");
    EXPECT_TRUE(waitFor([&] { return rig.enabled(ZQRNewSMSClass::SendButton); }));
    EXPECT_TRUE(QRV::equal(QRV_Framework_Root_Storage->objectForKey(ZQRSMS_EnableOnTextChanges), qint64(1)));
    compose->TextField()->clear();
    EXPECT_FALSE(rig.enabled(ZQRNewSMSClass::SendButton));
    rig.typeText("x");
    EXPECT_TRUE(rig.enabled(ZQRNewSMSClass::SendButton));
    // The modem goes.
    QRV_Framework_SetModem(nullptr);
    rig.typeText("y");
    EXPECT_FALSE(rig.enabled(ZQRNewSMSClass::SendButton));
}

TEST(ComposeCounter, AMessageThatCannotBeEncodedKeepsThePageAndSaysWhy) {
    PanelRig rig;
    ZQRNewSMSClass* compose = rig.compose();
    compose->OpenNewSMS();
    const struct {
        const char* numbers;
        QString text;
        QString shown;
    } cases[] = {
        // "+" in the middle passes the field's character rule but is no number an SMS can go to; the
        // first recipient is fine, yet nothing goes to anybody.
        {"0301,1+2", QStringLiteral("Hello"), ZQRSMS_FormatText(4503, QStringLiteral("1+2"))},
        {"", QStringLiteral("Hello"), text(4502)},
        {"0301", QString(256 * 153 + 1, u'a'), text(4504)},
    };
    for (const auto& c : cases) {
        compose->NumberField()->setText(c.numbers);
        compose->TextField()->setPlainText(c.text);
        const int before = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages)->GetChildCount();
        EXPECT_FALSE(compose->SendMessage(compose->Recipients(), compose->Text())) << c.numbers;
        EXPECT_EQ(QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages)->GetChildCount(), before);
        EXPECT_EQ(rig.string(ZQRSMS_StatusLine), c.shown) << c.numbers;
        EXPECT_EQ(rig.color(ZQRSMS_StatusLine), ZQR_RedTextColor);
    }
    // Through the Send button: the page stays open with its text.
    compose->NumberField()->setText("1+2");
    compose->TextField()->setPlainText("Kept");
    rig.click(ZQRNewSMSClass::SendButton);
    EXPECT_TRUE(compose->IsOpen);
    EXPECT_EQ(rig.page(), 1);
    EXPECT_EQ(compose->Text(), "Kept");
}

TEST(ComposeOpeners, ReplyForwardAndTheOpenKey) {
    PanelRig rig;
    ZQRNewSMSClass* compose = rig.compose();
    const QVariantMap received{
        {"ID", "1.0.1"},
        {"Type", qint64(0)},
        {"TP-UD", "Question?"},
        {"TP-OA", QVariantMap{{"Number", "+491701234567"}, {"Type-of-number", qint64(1)}}}};
    compose->TextField()->setPlainText("old text");
    compose->OpenReply(received);
    EXPECT_EQ(rig.page(), 1);
    EXPECT_EQ(compose->NumberField()->text(), "+491701234567");
    EXPECT_EQ(compose->Text(), "");
    compose->ZQRSMSCloseNewSMS();
    EXPECT_EQ(rig.page(), 0);

    compose->OpenForward(received);
    EXPECT_EQ(compose->NumberField()->text(), "");
    EXPECT_EQ(compose->Text(), "Question?");
    EXPECT_TRUE(QRV::equal(QRV_Framework_Root_Storage->objectForKey(ZQRSMS_EnableOnTextChanges), qint64(0)));
    compose->ZQRSMSCloseNewSMS();

    // A sender that is no address record (a damaged store): logged, and the page opens without it.
    QVariantMap odd = received;
    odd.insert("TP-OA", "+4917099");
    compose->OpenReply(odd);
    EXPECT_EQ(compose->NumberField()->text(), "");
    compose->ZQRSMSCloseNewSMS();

    QRV_Framework_Root_Storage->setObject(qint64(0), ZQRSMS_OpenNewSMS);
    settle();
    EXPECT_EQ(rig.page(), 0);
    QRV_Framework_Root_Storage->setObject(qint64(1), ZQRSMS_OpenNewSMS);
    EXPECT_TRUE(waitFor([&] { return rig.page() == 1; }));

    compose->SetRecipients({QVariantMap{{"Number", QVariantMap{{"Number", "111"}}}},
                            QVariantMap{{"Number", QVariantMap{{"Number", "222"}}}}});
    EXPECT_EQ(compose->NumberField()->text(), "111,222");
    EXPECT_EQ(ZQRNewSMSClass::GetNumbers(compose->Recipients()).size(), 2);
}

namespace {

// Composing, the status line while a message goes and after a failure, drawn at 100 % and 200 % into
// test-output/SMS/<prefix>-*.png.
void drawComposeScreens(const QString& prefix) {
    PanelRig rig;
    QWidget* window = rig.showMainWindow();
    ASSERT_TRUE(window);
    ZQRNewSMSClass* compose = rig.compose();
    rig.click(ZQRNewSMSClass::NewSMSButton);
    ASSERT_TRUE(waitFor([&] { return rig.page() == 1; }));
    rig.typeNumbers("01701234567,0301234567");
    rig.typeText("See you at the station at eight? I will bring the tickets.");
    settle();
    EXPECT_TRUE(compose->NumberField()->isVisible());
    EXPECT_TRUE(compose->TextField()->isVisible());
    EXPECT_TRUE(rig.enabled(ZQRNewSMSClass::SendButton));
    for (int scale : {1, 2})
        TestPicture(window, QStringLiteral("SMS"), prefix + QStringLiteral("compose"), scale);

    // The status line while a message goes, and after a failure.
    QVariantMap record{
        {"Type", qint64(2)},
        {"TP-DA", QVariantMap{{"Number", "01701234567"}}},
        {"Send status", QVariantMap{{"Status", qint64(2)}, {"Parts", qint64(2)}, {"Count", qint64(1)}}}};
    const auto message = storeMessage(record);
    rig.panel->sendStatus()->QRV_Framework_SMS_Sending(message);
    compose->ZQRSMSCloseNewSMS();
    settle();
    for (int scale : {1, 2})
        TestPicture(window, QStringLiteral("SMS"), prefix + QStringLiteral("status-sending"), scale);
    message->setObject(QVariantMap{{"Status", qint64(4)}}, "Send status");
    rig.panel->sendStatus()->QRV_Framework_SMS_Sending(message);
    settle();
    EXPECT_EQ(rig.string(ZQRSMS_StatusLine),
              ZQRSMS_FormatText(295, QStringLiteral("01701234567"), text(299)));
    for (int scale : {1, 2})
        TestPicture(window, QStringLiteral("SMS"), prefix + QStringLiteral("status-failed"), scale);
}

} // namespace

TEST(ComposeScreens, ComposingAndTheStatusLineAtBothScales) {
    drawComposeScreens(QString());
}

// The same on an X server without a compositor.
TEST(ComposeScreensXvfb, ComposingAndTheStatusLineAtBothScales) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run with --gtest_filter=*Xvfb.*";
    drawComposeScreens(QStringLiteral("xvfb-"));
}

namespace {

class RecordingPicker : public ZQRNewSMS_ContactPicker {
public:
    explicit RecordingPicker(int* opened) : m_opened(opened) {}
    void OpenSelectContactsWindow() override { ++*m_opened; }

private:
    int* m_opened;
};

} // namespace

TEST(ComposeOpeners, ThePickerButtonOpensTheInstalledContactPicker) {
    int opened = 0;
    ZQRNewSMSClass* made = nullptr;
    ZQRNewSMSClass::SetContactPickerMaker([&](ZQRNewSMSClass* compose) {
        made = compose;
        return std::make_unique<RecordingPicker>(&opened);
    });
    PanelRig rig;
    EXPECT_EQ(made, rig.compose());
    rig.click(ZQRNewSMSClass::SelectContactsButton);
    EXPECT_EQ(opened, 1);
    ZQRNewSMSClass::SetContactPickerMaker({});
}

TEST(ComposeCounter, TheDebuggerRowShowsTheEncodingFigures) {
    const auto debugger = QRV_Framework_Debugger::_Create();
    ASSERT_TRUE(debugger);
    PanelRig rig;
    const auto row = [&]() -> QString {
        QWidget* window = debugger->Window();
        if (!window) return QStringLiteral("<no window>");
        for (QLabel* label : window->findChildren<QLabel*>())
            if (label->text().contains(u'(')) return label->text();
        return QStringLiteral("<no row>");
    };
    rig.compose()->TextField()->setPlainText("Hello");
    EXPECT_EQ(row(), "GSM, NFC: 1 (5/160)");
    rig.compose()->TextField()->setPlainText(QStringLiteral("Hello ł"));
    EXPECT_EQ(row(), "Unicode, NFC: 1 (7/70)");
    QRV_Framework_Debugger::_Destroy();
}

TEST(ComposeCounter, TextsNumbersAndDraftsReachTheLogOnlyAtTheDebugLevel) {
    TestLogCapture log;
    PanelRig rig;
    ZQRNewSMSClass* compose = rig.compose();
    compose->OpenNewSMS();
    compose->NumberField()->setText("0301999888");
    compose->TextField()->setPlainText("secret words");
    compose->ZQRSMSSaveDraftMessage();
    compose->OpenNewSMS();
    compose->NumberField()->setText("0301999888,1+2");
    compose->TextField()->setPlainText("secret words");
    EXPECT_FALSE(compose->SendMessage(compose->Recipients(), compose->Text()));
    compose->NumberField()->setText("0301999888");
    EXPECT_TRUE(compose->SendMessage(compose->Recipients(), compose->Text()));
    compose->OpenNewWithNumber({{"Number", "0301999888"}});
    int atDebug = 0;
    for (const auto& entry : log.entries()) {
        const bool content = entry.message.contains("0301999888") || entry.message.contains("secret words");
        if (entry.level == QRV_Log_Calls)
            atDebug += content;
        else
            EXPECT_FALSE(content) << entry.level << ": " << entry.message.toStdString();
    }
    EXPECT_GT(atDebug, 0) << "the debug level still has them";
}

TEST(ComposeCounter, APartOfTheRecipientsThatIsNoNumberIsNamedAndNothingIsSent) {
    PanelRig rig;
    QWidget* window = rig.showMainWindow();
    ASSERT_TRUE(window);
    ZQRNewSMSClass* compose = rig.compose();
    compose->OpenNewSMS();
    rig.typeNumbers("111,abc");
    // The letters stay where the user typed them, and the status line says what is wrong at once.
    EXPECT_EQ(compose->NumberField()->text(), "111,abc");
    const QString named = ZQRSMS_FormatText(ZQRSMS_Text_NotANumber, QStringLiteral("“abc”"));
    EXPECT_EQ(rig.string(ZQRSMS_StatusLine), named);
    EXPECT_EQ(rig.color(ZQRSMS_StatusLine), ZQR_RedTextColor);
    for (int scale : {1, 2})
        TestPicture(window, QStringLiteral("SMS"), QStringLiteral("compose-not-a-number"), scale);
    rig.typeText("Hello");
    settle();
    const auto messages = [] {
        return QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages)->GetChildCount();
    };
    const int before = messages();
    // Send sends to nobody rather than to a part of the list: the page stays with its text.
    rig.click(ZQRNewSMSClass::SendButton);
    settle();
    EXPECT_EQ(messages(), before);
    EXPECT_TRUE(compose->IsOpen);
    EXPECT_EQ(compose->Text(), "Hello");
    EXPECT_EQ(rig.string(ZQRSMS_StatusLine), named);

    // Two such parts are both named; once the field holds numbers only, the line empties and Send sends.
    compose->NumberField()->setText("111,abc,x");
    EXPECT_EQ(rig.string(ZQRSMS_StatusLine),
              ZQRSMS_FormatText(ZQRSMS_Text_NotNumbers, QStringLiteral("“abc”, “x”")));
    // However much is wrong, the sentence stays on the status line's one line.
    compose->NumberField()->setText("111,a very long text typed by mistake,b,c,d,e");
    auto* line = ZQR_GUIObject<QRV_Framework_GUI_TextView>(ZQRSMS_StatusLine);
    ASSERT_TRUE(line);
    EXPECT_LE(line->fontMetrics().horizontalAdvance(line->string()) + 2 * line->document()->documentMargin(),
              line->width())
        << line->string().toStdString();
    compose->NumberField()->selectAll();
    rig.typeNumbers("111");
    EXPECT_EQ(rig.string(ZQRSMS_StatusLine), QString());
    rig.click(ZQRNewSMSClass::SendButton);
    settle();
    ASSERT_EQ(messages(), before + 1);
    EXPECT_FALSE(compose->IsOpen);
}

TEST(ComposeCounter, TheNotANumberMessageQuotesThePartsAndShortensLongOnes) {
    PanelRig rig; // the program's texts
    const QString one = ZQR_Formatter_PhoneNumber::NotNumbersMessage({"abc"});
    EXPECT_EQ(one, QRV_Format(QRV_Framework_GetString(4541).toUtf8().constData(), QStringLiteral("“abc”")));
    EXPECT_TRUE(one.contains("“abc”")) << one.toStdString();
    const QString two = ZQR_Formatter_PhoneNumber::NotNumbersMessage({"abc", "x"});
    EXPECT_EQ(two,
              QRV_Format(QRV_Framework_GetString(4542).toUtf8().constData(), QStringLiteral("“abc”, “x”")));
    // A long part and a long list are shortened so that the sentence stays on one line.
    const QString shortened =
        ZQR_Formatter_PhoneNumber::NotNumbersMessage({"a very long text typed by mistake", "b", "c", "d"});
    EXPECT_TRUE(shortened.contains("“a very long…”, “b”, …")) << shortened.toStdString();
    EXPECT_TRUE(ZQR_Formatter_PhoneNumber::NotNumbersMessage({}).isNull());
}
