// Writing messages in the compose page and sending them through the simulated modem: the recipients and
// text a user types, what is stored and filed, the PDUs the modem receives at its prompt (read here with
// a decoder of the test's own, not the program's codec), the status line, refused and long messages,
// drafts continued and drafts kept when the user leaves the page.
#include "Modules/SMS/SMSModemTestKit.h"
#include "Sources/SMS/SMSPanelTestKit.h"

#include "Modules/SMS/QRV_Framework_Module_CSCA.h"
#include "Modules/SMS/QRV_Framework_Module_SMS_Send.h"
#include "Modules/SMS/QRV_Framework_SMS_Folders.h"
#include "Sources/LowerPanel/SMS/ZQR_Formatter_PhoneNumber.h"

#include <QtCore/QStringDecoder>

using SMSModemTestKit::SMSModemTest;
using namespace SMSPanelTestKit;

QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QRV_Framework_Application>);

namespace {

// The GSM 7-bit default alphabet (3GPP TS 23.038), by septet value.
const QString kGSMAlphabet = QString::fromUtf8(
    "@£$¥èéùìòÇ\nØø\rÅåΔ_ΦΓΛΩΠΨΣΘΞ\x1b"
    "ÆæßÉ !\"#¤%&'()*+,-./0123456789:;<=>?¡ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÑÜ§¿abcdefghijklmnopqrstuvwxyzäöñüà");

// An SMS-SUBMIT as the modem received it (with the service centre in front).
struct Submit {
    QString number;
    QString text;
    int reference = -1; // concatenation: reference, total and sequence number; -1 without
    int total = 1;
    int sequence = 1;
    bool ok = false;
};

Submit decodeSubmit(const QByteArray& hex) {
    const QByteArray b = QByteArray::fromHex(hex);
    Submit s;
    int i = 0;
    const auto at = [&](int n) { return n < b.size() ? quint8(b[n]) : quint8(0); };
    i = 1 + at(0);                // service centre
    const quint8 first = at(i++); // SMS-SUBMIT
    if ((first & 0x03) != 0x01) return s;
    const int vpf = (first >> 3) & 0x03;
    const bool udhi = first & 0x40;
    ++i; // message reference
    const int digits = at(i++);
    const quint8 type = at(i++);
    QString number = type == 0x91 ? QStringLiteral("+") : QString();
    for (int d = 0; d < digits; ++d) {
        const quint8 octet = at(i + d / 2);
        number += QChar(u'0' + ((d % 2) ? (octet >> 4) : (octet & 0x0F)));
    }
    i += (digits + 1) / 2;
    s.number = number;
    ++i; // protocol identifier
    const quint8 dcs = at(i++);
    i += vpf == 2 ? 1 : (vpf == 0 ? 0 : 7);
    const int udl = at(i++);
    const QByteArray ud = b.mid(i);
    int headerOctets = 0;
    if (udhi) {
        headerOctets = 1 + quint8(ud[0]);
        if (quint8(ud[1]) == 0x00) {
            s.reference = quint8(ud[3]);
            s.total = quint8(ud[4]);
            s.sequence = quint8(ud[5]);
        }
    }
    if ((dcs & 0x0C) == 0x08) {
        const QByteArray text = ud.mid(headerOctets, udl - headerOctets);
        auto toUtf16 = QStringDecoder(QStringDecoder::Utf16BE);
        s.text = toUtf16(text);
    } else {
        const int skip = (headerOctets * 8 + 6) / 7;
        QString text;
        for (int n = 0; n < udl; ++n) {
            const int bit = n * 7;
            const int value =
                ((quint8(ud[bit / 8]) | (bit / 8 + 1 < ud.size() ? quint8(ud[bit / 8 + 1]) << 8 : 0)) >>
                 (bit % 8)) &
                0x7F;
            if (n >= skip) text += kGSMAlphabet.at(value);
        }
        s.text = text;
    }
    s.ok = true;
    return s;
}

bool inFolder(const QString& folder, const QString& id) {
    const auto node = QRV_Framework_SMS_GetFolder(folder);
    return node && node->hasChild(id);
}

// The stored messages of the type, by their first recipient's number.
QMap<QString, QRV_Framework_StorageRef> messagesOfType(int type) {
    QMap<QString, QRV_Framework_StorageRef> found;
    const auto messages = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages);
    for (const QString& id : messages->GetChildrenKeys()) {
        const auto message = messages->GetNode(id);
        if (!message || QRV::toInt64(message->objectForKey("Type"), -1) != type) continue;
        found.insert(message->objectForKey("TP-DA").toMap().value("Number").toString(), message);
    }
    return found;
}

} // namespace

class ComposeOverModem : public SMSModemTest {
protected:
    void SetUp() override {
        SMSModemTest::SetUp();
        QRV_Framework_Module_CSCA::RegisterModule();
        // Nothing here is about an unanswered part: limits a loaded machine's answers never reach, so a slow
        // answer is not taken for none (which leaves the message unsent for good).
        QRV_Framework_Module_SMS_Send::SetTimeouts(60.0, 60.0);
        ASSERT_TRUE(QRV_Framework_Module_SMS_Send::QRV_Framework_Init());
        ModemScenario scenario = SMSModemTestKit::smsScenario();
        scenario.csca = QStringLiteral("+491");
        scenario.nextMessageReference = 17;
        startModem(scenario);
        panel = std::make_unique<PanelRig>(false, false);
        QRV_Framework_SetModem(rig->node());
        QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems"))
            ->setString(rig->node()->GetPath(), QStringLiteral("Current Modem"));
        panel->panel = std::make_unique<ZQRSMSPanelClass>();
        panel->panel->MakeActive();
        // Every line the status line shows, in order.
        auto* line = ZQR_GUIObject<QRV_Framework_GUI_TextView>(ZQRSMS_StatusLine);
        ASSERT_TRUE(line);
        QObject::connect(line, &QRV_Framework_GUI_TextView::textChanged, line,
                         [this, line] { statusLines << line->string(); });
        settle();
    }
    void TearDown() override {
        panel.reset();
        QRV_Framework_Module_SMS_Send::_Reset();
        SMSModemTest::TearDown();
    }
    void registered(int cell) {
        rig->node()->setObject(qint64(1), QStringLiteral("QRV CREG"));
        rig->node()->setObject(QStringLiteral("cell %1").arg(cell), QStringLiteral("QRV CREG Cell"));
    }
    // Opens a new message as the user does: the New message button, then the page after its short delay.
    void openNewMessage() {
        panel->click(ZQRNewSMSClass::NewSMSButton);
        ASSERT_TRUE(waitFor([&] { return panel->page() == 1 && panel->compose()->IsOpen; }));
    }
    void slowPrompts() {
        ModemReplyRule slow = ModemReplyRule::delay("", 300);
        slow.regex = QStringLiteral("AT\\+CMGS=[0-9]+");
        rig->sim().addRule(slow);
    }
    QString line(const QString& number, const QString& state) {
        return ZQRSMS_FormatText(295, number, state);
    }

    std::unique_ptr<PanelRig> panel;
    QStringList statusLines;
};

TEST_F(ComposeOverModem, TwoTypedRecipientsGetOneMessageEachThroughTheModem) {
    openNewMessage();
    panel->typeNumbers("111,222");
    panel->typeText("Hello there");
    ASSERT_TRUE(waitFor([&] { return panel->enabled(ZQRNewSMSClass::SendButton); }));
    panel->click(ZQRNewSMSClass::SendButton);
    EXPECT_EQ(panel->page(), 0);

    // Not registered yet: both wait in the Outbox.
    auto outgoing = messagesOfType(2);
    ASSERT_EQ(outgoing.keys(), QStringList({"111", "222"}));
    for (const auto& message : outgoing) {
        EXPECT_TRUE(inFolder("Outbox", message->GetNodeName()));
        EXPECT_EQ(message->stringForKey("TP-UD"), "Hello there");
    }
    EXPECT_TRUE(panel->conversations->calls.contains("SelectThread 111"))
        << panel->conversations->calls.join('|').toStdString();
    // Showing the conversation after sending keeps no draft of what was sent.
    settle();
    EXPECT_TRUE(messagesOfType(1).isEmpty());

    slowPrompts();
    registered(1);
    ASSERT_TRUE(waitFor(
        [&] {
            return inFolder("Sent", outgoing["111"]->GetNodeName()) &&
                   inFolder("Sent", outgoing["222"]->GetNodeName());
        },
        30000));
    const QList<QByteArray> sent = rig->sim().sentSms();
    ASSERT_EQ(sent.size(), 2);
    QStringList numbers;
    for (const QByteArray& pdu : sent) {
        const Submit submit = decodeSubmit(pdu);
        ASSERT_TRUE(submit.ok) << pdu.toStdString();
        EXPECT_EQ(submit.text, "Hello there");
        EXPECT_EQ(submit.reference, -1);
        numbers << submit.number;
    }
    numbers.sort();
    EXPECT_EQ(numbers, QStringList({"111", "222"}));

    // The status line showed each message's part and its end, and clears 5 seconds later.
    for (const char* number : {"111", "222"}) {
        EXPECT_TRUE(waitFor([&] { return statusLines.contains(line(number, text(298))); }));
        EXPECT_TRUE(statusLines.contains(line(number, ZQRSMS_FormatText(297, qint64(1), qint64(1)))))
            << statusLines.join('|').toStdString();
    }
    EXPECT_EQ(panel->color(ZQRSMS_StatusLine), ZQR_BlackTextColor);
    EXPECT_TRUE(waitFor([&] { return panel->string(ZQRSMS_StatusLine).isEmpty(); }, 20000));
}

// A modem that answers at once ends the send before the panel has seen it start: the line still says
// the message went.
TEST_F(ComposeOverModem, AOnePartMessageAnsweredAtOnceShowsItsSentLine) {
    registered(1);
    openNewMessage();
    panel->typeNumbers("444");
    panel->typeText("Quick");
    ASSERT_TRUE(waitFor([&] { return panel->enabled(ZQRNewSMSClass::SendButton); }));
    panel->click(ZQRNewSMSClass::SendButton);
    const QRV_Framework_StorageRef message = messagesOfType(2).value("444");
    ASSERT_TRUE(message);
    // The window's thread is held, as on a busy machine, until the modem has answered and the send is
    // over: the panel learns of the send only afterwards.
    const auto over = [&] {
        return inFolder("Sent", message->GetNodeName()) &&
               !rig->node()->objectForKey(QRV_Framework_SMS_Modem_SendingSMS_Key).isValid();
    };
    ASSERT_TRUE(SMSModemTestKit::waitUntil(over, 30000)); // sleeps without handling the window's events
    EXPECT_TRUE(waitFor([&] { return statusLines.contains(line("444", text(298))); }, 30000))
        << statusLines.join('|').toStdString();
    EXPECT_EQ(rig->sim().sentSms().size(), 1);
}

// A disk busy with other programs' writes holds a save of the messages for seconds: the window does not
// wait for it when the user sends.
TEST_F(ComposeOverModem, SendingWhileTheDiskHoldsASaveDoesNotWaitForIt) {
    openNewMessage();
    panel->typeNumbers("555");
    panel->typeText("While the disk is busy");
    ASSERT_TRUE(waitFor([&] { return panel->enabled(ZQRNewSMSClass::SendButton); }));
    SMSStoreTestKit::HeldWrites held;
    QRV_Framework_SMS_Save_Perform(0.0);
    ASSERT_TRUE(held.waitHeld());
    panel->click(ZQRNewSMSClass::SendButton);
    EXPECT_TRUE(held.holding()) << "the window waited for the disk";
    EXPECT_EQ(panel->page(), 0);
    const QRV_Framework_StorageRef message = messagesOfType(2).value("555");
    ASSERT_TRUE(message);
    EXPECT_TRUE(inFolder("Outbox", message->GetNodeName()));
    EXPECT_FALSE(inFolder(QRV_Framework_SMS_Folder_Draft, message->GetNodeName()));
    held.release();
    EXPECT_TRUE(QRV_Framework_SMS_Save_Wait(120.0));
}

TEST_F(ComposeOverModem, AMessageTheNetworkRefusesShowsItsFailureInRed) {
    ModemReplyRule refuse = ModemReplyRule::answer("", {}, QStringLiteral("+CMS ERROR: 500"));
    refuse.regex = QStringLiteral("AT\\+CMGS=[0-9]+");
    rig->sim().addRule(refuse);
    registered(1);
    openNewMessage();
    panel->typeNumbers("333");
    panel->typeText("Refused");
    ASSERT_TRUE(waitFor([&] { return panel->enabled(ZQRNewSMSClass::SendButton); }));
    panel->click(ZQRNewSMSClass::SendButton);
    EXPECT_TRUE(waitFor([&] { return panel->string(ZQRSMS_StatusLine) == line("333", text(299)); }, 30000))
        << statusLines.join('|').toStdString();
    EXPECT_EQ(panel->color(ZQRSMS_StatusLine), ZQR_RedTextColor);
    EXPECT_TRUE(rig->sim().sentSms().isEmpty());
}

TEST_F(ComposeOverModem, ALongTextGoesAsThePartsTheCounterAnnounced) {
    registered(1);
    openNewMessage();
    panel->typeNumbers("+491701234567");
    const QString long400 = QString(400, u'a');
    panel->compose()->TextField()->setPlainText(long400);
    // 3 parts of 153 characters hold 459.
    EXPECT_EQ(panel->string(ZQRNewSMSClass::StatusDisplay), ZQRSMS_FormatText(328, qint64(3), qint64(59)));
    ASSERT_TRUE(waitFor([&] { return panel->enabled(ZQRNewSMSClass::SendButton); }));
    slowPrompts();
    panel->click(ZQRNewSMSClass::SendButton);
    ASSERT_TRUE(waitFor(
        [&] {
            return rig->sim().sentSms().size() == 3 && messagesOfType(2).size() == 1 &&
                   inFolder("Sent", messagesOfType(2).first()->GetNodeName());
        },
        30000));
    QString joined;
    for (int n = 0; n < 3; ++n) {
        const Submit part = decodeSubmit(rig->sim().sentSms().at(n));
        ASSERT_TRUE(part.ok);
        EXPECT_EQ(part.number, "+491701234567");
        EXPECT_EQ(part.total, 3);
        EXPECT_EQ(part.sequence, n + 1);
        joined += part.text;
    }
    EXPECT_EQ(joined, long400);
    for (int part = 1; part <= 3; ++part)
        EXPECT_TRUE(waitFor([&] {
            return statusLines.contains(
                line("+491701234567", ZQRSMS_FormatText(297, qint64(part), qint64(3))));
        })) << part
            << ": " << statusLines.join('|').toStdString();
}

TEST_F(ComposeOverModem, ADraftEditedAndSentBecomesTheOutgoingMessageUnderItsID) {
    QVariantMap draft{
        {"Type", qint64(1)}, {"TP-UD", "Draft text"}, {"TP-DA", QVariantMap{{"Number", "555"}}}};
    const QString id = QRV_Framework_SMS_StoreMessage(draft);
    ASSERT_TRUE(SMSModemTestKit::waitUntil([&] { return inFolder("Draft", id); }));
    panel->compose()->OpenExisting(QRV_Framework_SMS_GetMessage(id));
    ASSERT_TRUE(waitFor([&] { return panel->page() == 1; }));
    EXPECT_EQ(panel->compose()->NumberField()->text(), "555");
    EXPECT_EQ(panel->compose()->Text(), "Draft text");
    panel->compose()->TextField()->moveCursor(QTextCursor::End);
    panel->typeText(" more");
    panel->compose()->NumberField()->end(false);
    panel->typeNumbers(",666");
    ASSERT_TRUE(waitFor([&] { return panel->enabled(ZQRNewSMSClass::SendButton); }));
    panel->click(ZQRNewSMSClass::SendButton);

    const auto sentMessage = QRV_Framework_SMS_GetMessage(id);
    ASSERT_TRUE(sentMessage);
    EXPECT_EQ(QRV::toInt64(sentMessage->objectForKey("Type")), 2);
    EXPECT_EQ(sentMessage->stringForKey("TP-UD"), "Draft text more");
    EXPECT_TRUE(inFolder("Outbox", id));
    EXPECT_FALSE(inFolder("Draft", id));
    const auto outgoing = messagesOfType(2);
    ASSERT_EQ(outgoing.keys(), QStringList({"555", "666"}));
    EXPECT_EQ(outgoing["555"]->GetNodeName(), id);
    EXPECT_NE(outgoing["666"]->GetNodeName(), id);
    EXPECT_TRUE(messagesOfType(1).isEmpty());
}

TEST_F(ComposeOverModem, LeavingThePageKeepsOneDraftPerRecipient) {
    openNewMessage();
    panel->typeNumbers("777,888");
    panel->typeText("unfinished");
    panel->conversations->calls.clear();
    // The user picks a conversation.
    QRV_Framework_Root_Storage->setObject(QStringLiteral("+4930123"), ZQRSMS_SelectionSMS_Changed);
    ASSERT_TRUE(waitFor([&] { return panel->page() == 0; }));
    EXPECT_FALSE(panel->compose()->IsOpen);
    const auto drafts = messagesOfType(1);
    ASSERT_EQ(drafts.keys(), QStringList({"777", "888"}));
    for (const auto& draft : drafts) {
        EXPECT_EQ(draft->stringForKey("TP-UD"), "unfinished");
        EXPECT_TRUE(SMSModemTestKit::waitUntil([&] { return inFolder("Draft", draft->GetNodeName()); }));
    }
    EXPECT_TRUE(panel->conversations->calls.contains("UpdateContent"));

    // Without a text the page just closes.
    openNewMessage();
    panel->typeNumbers("999");
    QRV_Framework_Root_Storage->setObject(QStringLiteral("+4930124"), ZQRSMS_SelectionSMS_Changed);
    ASSERT_TRUE(waitFor([&] { return panel->page() == 0; }));
    EXPECT_EQ(messagesOfType(1).size(), 2);

    // Switching to another panel keeps the composition as well.
    openNewMessage();
    panel->typeNumbers("444");
    panel->typeText("switching away");
    panel->panel->PanelInactive();
    EXPECT_EQ(panel->page(), 0);
    EXPECT_TRUE(messagesOfType(1).contains("444"));
}

TEST_F(ComposeOverModem, TheServiceCentreAndStatusReportPreferencesGoWithEachMessage) {
    const struct {
        const char* centre; // the preference; nullptr: none
        const char* cgmi;   // the modem's manufacturer
        bool reports;
        const char* kept; // the centre stored with the message; nullptr: none (the engine chooses)
    } cases[] = {
        {nullptr, "huawei", false, nullptr},
        {"", "huawei", true, nullptr},
        {"+4917222", "huawei", true, "+4917222"},
        {"+4917222", "MTK1", false, nullptr}, // these modems keep their own centre
        {"+4917222", "D_Link", false, nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        if (c.centre)
            QRV_Framework_Preferences->setObject(QString::fromUtf8(c.centre), "ZQR SMS Service Center");
        else
            QRV_Framework_Preferences->removeObjectForKey("ZQR SMS Service Center");
        QRV_Framework_Preferences->setObject(c.reports, "ZQR SMS Request Status Reports");
        rig->node()->setObject(QString::fromUtf8(c.cgmi), "QRV CGMI");
        const QString number = QStringLiteral("55500%1").arg(++n);
        ASSERT_TRUE(
            panel->compose()->SendMessage(*ZQR_Formatter_PhoneNumber::NumbersForString(number), "Hi"));
        const auto message = messagesOfType(2).value(number);
        ASSERT_TRUE(message) << number.toStdString();
        const QVariant kept = message->objectForKey("QRV Send ServiceCenter");
        if (c.kept)
            EXPECT_EQ(kept.toString().toStdString(), c.kept) << c.cgmi;
        else
            EXPECT_FALSE(kept.isValid()) << c.cgmi << " " << kept.toString().toStdString();
        EXPECT_EQ(message->objectForKey("Message References").isValid(), c.reports) << n;
    }
}
