// The SMS panel in the shipped main window: the SMS button's caption with the unread count, the send
// status line, delivery popups (one per message and final state, none for old reports), what the SMS
// button asks of the conversations, and the two shared functions (an address's display form, which
// messages the views show).
#include "Core/QRV_Framework_Globals.h"
#include "Sources/SMS/SMSPanelTestKit.h"

#include "GUI_Old/Toolkit/QRV_Button.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook_Global.h"
#include "Modules/SMS/QRV_Framework_Module_SMS_Send.h"
#include "Sources/LowerPanel/SMS/ZQRSMSFunctions.h"
#include "Sources/Requesters/ZQRSMSDeliveryNotificationBubble.h"
#include "Sources/Requesters/ZQRSMSReceiveBubble.h"
#include "SubApp/SMS/QRV_Framework_SMS_UnreadCounter_Thread.h"
#include "Widgets/QRV_Framework_Phonebook_LookupNumber.h"
#include "support/TestLogCapture.h"

using namespace SMSPanelTestKit;

QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QRV_Framework_Application>);

namespace {

QVariantMap sendStatus(int status, int parts = 0, int count = 0) {
    QVariantMap map{{"Status", qint64(status)}};
    if (parts) map.insert("Parts", qint64(parts));
    if (count) map.insert("Count", qint64(count));
    return map;
}

QVariantMap outgoing(const QString& number) {
    return QVariantMap{{"Type", qint64(2)}, {"TP-UD", "Hello"}, {"TP-DA", QVariantMap{{"Number", number}}}};
}

// The popup of that ID is open.
bool popupOpen(const QString& popupID) {
    for (QObject* object : QRV_Framework_PopupNotificationManager::GetInstance()->PopupWindows())
        if (auto* popup = qobject_cast<QRV_Framework_PopupWindow*>(object))
            if (popup->popupID() == popupID && popup->QRV_Framework_PopupWindow_IsOpen()) return true;
    return false;
}

void closePopups() {
    for (QObject* object : QRV_Framework_PopupNotificationManager::GetInstance()->PopupWindows())
        if (auto* popup = qobject_cast<QRV_Framework_PopupWindow*>(object))
            popup->QRV_Framework_PopupWindow_Close();
}

} // namespace

TEST(SMSPanel, TheCaptionCountsUnreadMessagesOnlyWithAModem) {
    PanelRig rig;
    const auto sms = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Global);
    EXPECT_EQ(rig.string(ZQRSMS_ButtonText), text(208));
    sms->setObject(qint64(3), QRV_Framework_SMS_UnreadCounter);
    EXPECT_TRUE(waitFor([&] { return rig.string(ZQRSMS_ButtonText) == text(208) + "(3)"; }))
        << rig.string(ZQRSMS_ButtonText).toStdString();
    sms->setObject(qint64(0), QRV_Framework_SMS_UnreadCounter);
    EXPECT_TRUE(waitFor([&] { return rig.string(ZQRSMS_ButtonText) == text(208); }));

    // The modem goes: the next count shows none.
    QRV_Framework_SetModem(nullptr);
    sms->setObject(qint64(2), QRV_Framework_SMS_UnreadCounter);
    settle();
    EXPECT_TRUE(waitFor([&] { return rig.string(ZQRSMS_ButtonText) == text(208); }));
}

// The SMS panel is made when it is first opened; until then the project keeps its button's count.
TEST(SMSPanel, TheCaptionCountsUnreadMessagesBeforeThePanelIsMade) {
    PanelRig rig(true, false);
    _QRV_Framework_MarkMainThread();
    rig.project->MainFactoryObjects();
    settle();
    const auto sms = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Global);
    sms->setObject(qint64(4), QRV_Framework_SMS_UnreadCounter);
    EXPECT_TRUE(waitFor([&] { return rig.string(ZQRSMS_ButtonText) == text(208) + "(4)"; }))
        << rig.string(ZQRSMS_ButtonText).toStdString();
    EXPECT_FALSE(GUIObjects->builtObject(QStringLiteral("SMS Panel SwitchView"))) << "the panel was made";
    sms->setObject(qint64(0), QRV_Framework_SMS_UnreadCounter);
    EXPECT_TRUE(waitFor([&] { return rig.string(ZQRSMS_ButtonText) == text(208); }));
    rig.project->QRV_Framework_Thread_Cleanup();
}

TEST(SMSPanel, ThreeUnreadMessagesCountedByTheEngineShowInTheCaption) {
    PanelRig rig;
    QString newest;
    for (const char* text : {"one", "two", "three"})
        newest = storeMessage(
                     {{"Type", qint64(0)}, {"TP-UD", text}, {"TP-OA", QVariantMap{{"Number", "+4930123"}}}})
                     ->GetNodeName();
    storeMessage({{"Type", qint64(0)}, {"TP-UD", "seen"}, {"Read", true}});
    ASSERT_TRUE(QRV_Framework_SMS_UnreadCounter_Thread::QRV_Framework_Init());
    EXPECT_TRUE(waitFor([&] { return rig.string(ZQRSMS_ButtonText) == text(208) + "(3)"; }))
        << rig.string(ZQRSMS_ButtonText).toStdString();
    rig.click(ZQRSMS_PanelButton);
    EXPECT_TRUE(rig.conversations->calls.contains("SelectThreadForMessage " + newest))
        << rig.conversations->calls.join('|').toStdString();
    QRV_Framework_SMS_UnreadCounter_Thread::_Reset();
}

TEST(SMSPanel, TheSMSButtonShowsTheNewestUnreadAndClearsTheSelection) {
    PanelRig rig;
    const auto sms = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Global);
    sms->setObject(QStringLiteral("1.2.3"), QRV_Framework_SMS_NewestUnread);
    QRV_Framework_Root_Storage->setObject(QStringLiteral("+4917012345"), ZQRSMS_SelectionSMS_Changed);
    rig.conversations->calls.clear();
    rig.click(ZQRSMS_PanelButton);
    EXPECT_TRUE(rig.panel->IsActive());
    EXPECT_TRUE(rig.conversations->calls.contains("SelectThreadForMessage 1.2.3"));
    EXPECT_FALSE(QRV_Framework_Root_Storage->objectForKey(ZQRSMS_SelectionSMS_Changed).isValid());

    // Without an unread message the list is asked for its first conversation (a null ID).
    sms->removeObjectForKey(QRV_Framework_SMS_NewestUnread);
    rig.conversations->calls.clear();
    rig.click(ZQRSMS_PanelButton);
    EXPECT_TRUE(rig.conversations->calls.contains("SelectThreadForMessage "))
        << rig.conversations->calls.join('|').toStdString();
}

TEST(SMSPanel, TheStatusLineFollowsEachPartAndClearsFiveSecondsAfterTheEnd) {
    auto clock = std::make_shared<QRV_ManualClock>();
    QRV_Clock::install(clock);
    {
        PanelRig rig;
        auto message = storeMessage(outgoing("+491701234567"));
        rig.modem->setObject(message->GetNodeName(), QRV_Framework_SMS_Modem_SendingSMS_Key);
        const QString line = ZQRSMS_StatusLine;
        const auto expect = [&](const QString& state) {
            const QString wanted = ZQRSMS_FormatText(295, QStringLiteral("+491701234567"), state);
            EXPECT_TRUE(waitFor([&] { return rig.string(line) == wanted; }))
                << rig.string(line).toStdString() << " instead of " << wanted.toStdString();
        };
        message->setObject(sendStatus(1), QRV_Framework_SMS_SendStatus_Key);
        expect(text(296));
        message->setObject(sendStatus(2, 2, 1), QRV_Framework_SMS_SendStatus_Key);
        expect(ZQRSMS_FormatText(297, qint64(1), qint64(2)));
        message->setObject(sendStatus(2, 2, 2), QRV_Framework_SMS_SendStatus_Key);
        expect(ZQRSMS_FormatText(297, qint64(2), qint64(2)));
        message->setObject(sendStatus(3), QRV_Framework_SMS_SendStatus_Key);
        expect(text(298));
        EXPECT_EQ(rig.color(line), ZQR_BlackTextColor);
        clock->advance(4900);
        settle();
        EXPECT_EQ(rig.string(line), ZQRSMS_FormatText(295, QStringLiteral("+491701234567"), text(298)));
        clock->advance(200);
        EXPECT_TRUE(waitFor([&] { return rig.string(line).isEmpty(); }));

        // A failure shows in red and clears as well.
        message->setObject(sendStatus(4), QRV_Framework_SMS_SendStatus_Key);
        expect(text(299));
        EXPECT_EQ(rig.color(line), ZQR_RedTextColor);
        EXPECT_TRUE(ZQR_GUIObject<QWidget>(ZQRSMS_SendAgainButton)->isHidden());
        clock->advance(5100);
        EXPECT_TRUE(waitFor([&] { return rig.string(line).isEmpty(); }));
    }
    QRV_Clock::install(nullptr);
}

TEST(SMSPanel, AnUncertainMessageOffersToBeSentAgainAndNothingSendsItByItself) {
    PanelRig rig;
    ASSERT_TRUE(QRV_Framework_Module_SMS_Send::QRV_Framework_Init());
    QVariantMap record = outgoing("+491701234567");
    record.insert(QRV_Framework_SMS_SendUncertain_Key, true);
    auto message = storeMessage(record);
    rig.modem->setObject(message->GetNodeName(), QRV_Framework_SMS_Modem_SendingSMS_Key);
    message->setObject(sendStatus(4), QRV_Framework_SMS_SendStatus_Key);
    auto* again = ZQR_GUIObject<QWidget>(ZQRSMS_SendAgainButton);
    ASSERT_TRUE(again);
    EXPECT_TRUE(waitFor([&] { return !again->isHidden(); }));
    EXPECT_TRUE(rig.string(ZQRSMS_StatusLine).endsWith(text(4500)))
        << rig.string(ZQRSMS_StatusLine).toStdString();
    EXPECT_EQ(rig.color(ZQRSMS_StatusLine), ZQR_RedTextColor);
    EXPECT_EQ(rig.panel->sendStatus()->UncertainMessageID(), message->GetNodeName());
    // Nothing queues it again on its own.
    settle();
    EXPECT_TRUE(QRV::equal(message->objectForKey(QRV_Framework_SMS_SendStatus_Key), sendStatus(4)));

    // The user asks: the engine takes it again (queued; with this modem's missing SIM it fails at once
    // or stays queued, but it is no longer marked uncertain).
    rig.click(ZQRSMS_SendAgainButton);
    EXPECT_TRUE(again->isHidden());
    EXPECT_FALSE(message->objectForKey(QRV_Framework_SMS_SendUncertain_Key).isValid());
    QRV_Framework_Module_SMS_Send::_Reset();
}

TEST(SMSPanel, DeliveryReportsRaiseOnePopupPerMessageAndStateNoneForOldOnes) {
    // A message delivered before the start and one still waiting for its report.
    QVariantMap old = outgoing("+491701111111");
    old.insert("Sending completed", QDateTime::currentDateTimeUtc());
    old.insert("Message References", QVariantList{qint64(-1)});
    QVariantMap waiting = outgoing("+491702222222");
    waiting.insert("Sending completed", QDateTime::currentDateTimeUtc());
    waiting.insert("Message References", QVariantList{qint64(17), qint64(18)});

    PanelRig rig(true, false);
    storeMessage(old);
    auto pending = storeMessage(waiting);
    rig.panel = std::make_unique<ZQRSMSPanelClass>();
    EXPECT_TRUE(waitFor([&] { return rig.panel->initialNotificationsDone(); }));
    settle();
    EXPECT_FALSE(popupOpen("OnSMSDelivered"));

    // One part's report: still waiting for the other.
    pending->setObject(QVariantList{qint64(-1), qint64(18)}, "Message References");
    settle();
    EXPECT_FALSE(popupOpen("OnSMSDelivered"));
    pending->setObject(QVariantList{qint64(-1), qint64(-1)}, "Message References");
    pending->setObject(QDateTime::currentDateTimeUtc(), "TP-DT");
    EXPECT_TRUE(waitFor([&] { return popupOpen("OnSMSDelivered"); }));
    // Its Read opens the SMS panel on the recipient's conversation.
    auto* read = ZQRSMSDeliveryNotificationBubble::Instance(false)->objects()->object<QAbstractButton>(
        "SMS: Read Button");
    ASSERT_TRUE(read);
    read->click();
    EXPECT_TRUE(rig.panel->IsActive());
    EXPECT_EQ(QRV_Framework_Root_Storage->stringForKey("ZQRSMSDeliveredNumber"), "+491702222222");
    closePopups();
    EXPECT_TRUE(waitFor([&] { return !popupOpen("OnSMSDelivered"); }));
    // The same state again (a repeated report) raises nothing more.
    pending->setObject(QVariantList{qint64(-1), qint64(-1)}, "Message References");
    pending->setObject(QVariantList{qint64(-1), qint64(-1), qint64(-1)}, "Message References");
    settle();
    EXPECT_FALSE(popupOpen("OnSMSDelivered"));

    // A failed report of another message raises the failure popup.
    QVariantMap second = waiting;
    second.insert("Message References", QVariantList{qint64(19)});
    auto failing = storeMessage(second);
    settle();
    failing->setObject(QVariantList{qint64(-2)}, "Message References");
    EXPECT_TRUE(waitFor([&] { return popupOpen("OnSMSFailed"); }));
}

TEST(SMSPanel, LeavingThePanelDeselectsTheConversation) {
    PanelRig rig;
    rig.panel->MakeActive();
    rig.conversations->calls.clear();
    rig.panel->PanelInactive();
    EXPECT_EQ(rig.conversations->calls, QStringList({"UnselectThread", "SelectThread "}));
}

TEST(SMSPanel, MainSMSAndNewSMSAnswerTheRegisteredPanelsViews) {
    PanelRig rig;
    EXPECT_EQ(ZQRSMSPanelClass::MainSMS(), rig.panel->mainSMS());
    EXPECT_EQ(ZQRSMSPanelClass::NewSMS(), rig.compose());
}

// --- The shared functions ----------------------------------------------------------------------------------

TEST(SMSNumberForKey, NamesFromThePhonebookElseTheNumber) {
    const auto phonebook = QRV_Framework_Phonebook_Global::_CreateInMemory();
    phonebook->AddNewBook(
        {{"ID", "SM"},
         {"Source", "SIM"},
         {"Entries", QVariantList{QVariantMap{{"Index", qint64(1)},
                                              {"Name", "Erika"},
                                              {"Number", QVariantMap{{"Number", "+491701234567"}}},
                                              {"Source", "SIM"}}}}});
    QRV_Framework_Phonebook_SetLookupFunction(
        [phonebook](const QString& number, const QRV_Framework_StorageRef&) {
            return phonebook->LookupNumber(number);
        });
    const struct {
        QVariant address;
        const char* shown; // nullptr: a null string
    } cases[] = {
        {QVariantMap{{"Number", "01701234567"}}, "Erika"},       // another form of a known number
        {QVariantMap{{"Number", "+4930123456"}}, "+4930123456"}, // unknown: the number as stored
        {QVariantMap{{"Number", "4930123456"}, {"Type-of-number", qint64(1)}}, "+4930123456"},
        {QVariantMap{{"Number", "Vodafone"}}, "Vodafone"}, // an alphanumeric sender
        {QVariantMap{{"Number", qint64(5)}}, nullptr},
        {QVariantMap{}, nullptr},
        {QVariant("+491701234567"), nullptr}, // no address record
        {QVariant(), nullptr},
    };
    for (const auto& c : cases) {
        QVariantMap message{{"ID", "1.1.1"}};
        if (c.address.isValid()) message.insert("TP-OA", c.address);
        const QString shown = ZQRSMS_NumberForKey(message, "TP-OA");
        if (c.shown)
            EXPECT_EQ(shown.toStdString(), c.shown);
        else
            EXPECT_TRUE(shown.isNull()) << shown.toStdString();
    }
    QRV_Framework_Phonebook_SetLookupFunction({});
}

TEST(SMSNumberForKey, AWrongAddressIsLoggedWithoutItsContent) {
    TestLogCapture log;
    EXPECT_TRUE(
        ZQRSMS_NumberForKey(QVariantMap{{"ID", "7.7.7"}, {"TP-OA", "+4917099999"}}, "TP-OA").isNull());
    EXPECT_GE(log.count("7.7.7"), 1);
    EXPECT_EQ(log.count("+4917099999"), 0);
}

TEST(SMSCheckShowMessage, WithoutAModemOnlyDraftsShowAndTheCaptionLosesItsCount) {
    PanelRig rig;
    auto received = storeMessage({{"Type", qint64(0)}, {"TP-UD", "hi"}});
    auto draft = storeMessage({{"Type", qint64(1)}, {"TP-UD", "later"}});
    EXPECT_TRUE(ZQRSMS_CheckShowMessage(received));
    EXPECT_TRUE(ZQRSMS_CheckShowMessage(draft));

    QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Global)
        ->setObject(qint64(3), QRV_Framework_SMS_UnreadCounter);
    EXPECT_TRUE(waitFor([&] { return rig.string(ZQRSMS_ButtonText) == text(208) + "(3)"; }));
    QRV_Framework_SetModem(nullptr);
    EXPECT_TRUE(ZQRSMS_CheckShowMessage(draft));
    EXPECT_EQ(rig.string(ZQRSMS_ButtonText), text(208) + "(3)");
    EXPECT_FALSE(ZQRSMS_CheckShowMessage(received));
    EXPECT_EQ(rig.string(ZQRSMS_ButtonText), text(208));
}

TEST(SMSStoreFullPopup, TheProjectWordsItForTheModeAndTheFullStores) {
    PanelRig rig;
    EXPECT_TRUE(rig.project->RespondsTo(
        QRV_Framework_ProjectHook::SMS_MessageStoreMonitor_UpdateGUI_PopupMode_Storage));
    const struct {
        int mode;
        int storage;
        int title; // 0: the popup's own
        int message;
    } cases[] = {
        {1, 1, 4523, 4520}, {1, 2, 4524, 4520}, {2, 1, 4523, 4521},
        {3, 3, 4525, 4522}, {3, 2, 4524, 4522}, {0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto objects = QRV_Framework_SkinnedGUI_Create(QStringLiteral("SMSStorageFull.plist"));
        ASSERT_TRUE(objects);
        auto* title = objects->object<QRV_Framework_GUI_TextView>(QStringLiteral("Alert Title Text"));
        auto* message = objects->object<QRV_Framework_GUI_TextView>(QStringLiteral("Alert Text"));
        ASSERT_TRUE(title && message);
        const QString ownTitle = title->string();
        const QString ownMessage = message->string();
        rig.project->QRV_Framework_SMS_MessageStoreMonitor_UpdateGUI_PopupMode_Storage(objects, c.mode,
                                                                                       c.storage);
        EXPECT_EQ(title->string(), c.title ? text(c.title) : ownTitle) << c.mode << "/" << c.storage;
        EXPECT_EQ(message->string(), c.message ? text(c.message) : ownMessage) << c.mode << "/" << c.storage;
        if (auto* window = objects->object<QWidget>(QStringLiteral("Alert Window"))) window->deleteLater();
    }
}

TEST(SMSPanel, TheNewMessagePopupsReadOpensTheSendersConversation) {
    PanelRig rig;
    ZQRSMSReceiveBubble::NewSMSReceived(
        {{"Type", qint64(0)}, {"TP-UD", "Hi"}, {"TP-OA", QVariantMap{{"Number", "+4930123456"}}}});
    EXPECT_TRUE(waitFor([&] { return popupOpen("OnSMSReceived"); }));
    auto* read = ZQRSMSReceiveBubble::Instance()->objects()->object<QAbstractButton>("SMS: Read Button");
    ASSERT_TRUE(read);
    rig.conversations->calls.clear();
    read->click();
    EXPECT_TRUE(rig.panel->IsActive());
    EXPECT_TRUE(rig.conversations->calls.contains("SelectThread +4930123456"))
        << rig.conversations->calls.join('|').toStdString();
}

TEST(SMSPanel, TheSMSButtonStaysOnWhenPressedAgain) {
    PanelRig rig;
    ASSERT_TRUE(rig.showMainWindow());
    auto* button = ZQR_GUIObject<QRV_Button>(ZQRSMS_PanelButton);
    ASSERT_TRUE(button);
    rig.click(ZQRSMS_PanelButton);
    rig.click(ZQRSMS_PanelButton);
    settle();
    EXPECT_TRUE(rig.panel->IsActive());
    EXPECT_EQ(button->state(), 1);
}
