// The conversations inside the SMS panel of the shipped main window: the list and the conversation where
// the panel places them, Reply and Forward filling the compose page, a draft's double click opening it,
// and Delete Thread asking in the panel's delete box; pictures of the panel at 100 % and 200 %.
#include "Sources/Conversations/ConversationsKit.h"

#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Windows/QRV_Framework_MultipartWindow.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_Conversations.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_MessageDisplay.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ThreadDisplay.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ThreadTable.h"
#include "Sources/SMS/SMSPanelTestKit.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

namespace {

QRV_CONVERSATIONS_TEST_ENVIRONMENTS();

// The SMS panel with the program's own conversations in the shipped main window.
class ConversationsPanel : public ::testing::Test {
protected:
    // The store and its folders are prepared before the rig is built, and the program's own
    // conversations are installed after it. The panel itself is not made here, so that a test can
    // store its messages first and then call makePanel().
    void SetUp() override {
        ConversationsKit::emptyStore();
        QRV_Framework_SMS_CreateStandardFolders();
        rig = std::make_unique<SMSPanelTestKit::PanelRig>(true, false);
        ZQRSMS_Conversations::Install();
    }
    // Undoes the setup in reverse: the panel and its rig go first, then the conversation host,
    // then the store, so that a living panel never meets a missing host or an emptied store.
    void TearDown() override {
        rig.reset();
        ZQRSMS_ConversationHost::Install(nullptr);
        ConversationsKit::emptyStore();
    }
    // Switches the main window to the configuration with the panel and opens it before the panel
    // is created and made active. Messages stored before this call are there when the panel opens;
    // those stored after it have to arrive as live changes.
    void makePanel() {
        if (auto* window = ZQR_GUIObject<QRV_Framework_MultipartWindow>(QStringLiteral("Main Window"))) {
            window->QRV_Framework_MultipartWindow_SelectConfiguration(QStringLiteral("Extended Main View"));
            window->Open();
        }
        rig->panel = std::make_unique<ZQRSMSPanelClass>();
        rig->panel->MakeActive();
        SMSPanelTestKit::settle();
    }
    // Looks the view up afresh on each call and returns null as long as the scroll area is missing
    // or holds another widget. Callers therefore test view() before they use it, above all inside
    // a waitFor condition.
    ZQRSMS_ThreadDisplay* view() {
        auto* scroll = ZQR_GUIObject<QScrollArea>(QStringLiteral("ZQRSMS ThreadDisplay Scrollview"));
        return scroll ? qobject_cast<ZQRSMS_ThreadDisplay*>(scroll->widget()) : nullptr;
    }
    // An index beyond the last bubble gives null as well, because QList::value() returns a default
    // value where operator[] would fail.
    QWidget* bubbleObject(int index, const char* name) {
        ZQRSMS_MessageDisplay* bubble = view() ? view()->Bubbles().value(index) : nullptr;
        return bubble ? bubble->GUI()->object<QWidget>(QString::fromLatin1(name)) : nullptr;
    }
    QWidget* window() { return rig->mainWindow(); }
    // A conversation with a long number: long texts both ways (one with a long number in it), sent today.
    static inline const QString kLongNumber = QStringLiteral("+4917012345678901234");
    // Stores four messages, 3600, 3000, 2000 and 1000 seconds old: one received, two sent and a
    // draft. The checks in ExpectEveryBubbleFits count on exactly four, so a message added here
    // has to be counted there too.
    void storeLongConversation() {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        ConversationsKit::store(
            ConversationsKit::received(kLongNumber,
                                       "Are you coming to the station tonight? The train leaves at eight and "
                                       "the tickets are in my bag.",
                                       now.addSecs(-3600)),
            QRV_Framework_SMS_Folder_Inbox);
        ConversationsKit::store(
            ConversationsKit::sent(kLongNumber,
                                   "Yes, I will be there. If the train is late, call 004930123456789012345 "
                                   "and ask for the desk; the fares exceed what we thought.",
                                   now.addSecs(-3000)),
            QRV_Framework_SMS_Folder_Outbox);
        // A word without spaces has no place where it could wrap between words. It has to be
        // broken in the middle, or its line would run out of the bubble.
        ConversationsKit::store(ConversationsKit::sent(kLongNumber,
                                                       "exceedinglylongwordwithoutanyspaceinside"
                                                       "thatmustbreakattheedge",
                                                       now.addSecs(-2000), {qint64(-1)}),
                                QRV_Framework_SMS_Folder_Outbox);
        ConversationsKit::store(ConversationsKit::draft(kLongNumber,
                                                        "Half a thought about the platform number",
                                                        now.addSecs(-1000)),
                                QRV_Framework_SMS_Folder_Draft);
    }
    std::unique_ptr<SMSPanelTestKit::PanelRig> rig;
};

TEST_F(ConversationsPanel, ReplyAndForwardFillTheComposePage) {
    ConversationsKit::store(
        ConversationsKit::received("+491701234567", "Call me back", ConversationsKit::local(2, 10)),
        QRV_Framework_SMS_Folder_Inbox);
    makePanel();
    // The conversation is opened by the national spelling here and by the international one
    // further down; both have to show the same single message.
    rig->panel->mainSMS()->ShowThread(QStringLiteral("01701234567"));
    ASSERT_TRUE(SMSPanelTestKit::waitFor([&] { return view() && view()->Bubbles().size() == 1; }));
    ASSERT_TRUE(QRV_Framework_GUI_PerformClick(bubbleObject(0, "Reply Button")));
    // Page 1 is the compose page and page 0 the one with the list and the conversation. The page
    // is waited for because it need not have changed yet when the click returns.
    ASSERT_TRUE(SMSPanelTestKit::waitFor([&] { return rig->page() == 1; }));
    // Reply takes over the sender's number and leaves the text empty. Forward, below, does the
    // opposite: it takes the text and leaves the number for the user to enter.
    EXPECT_EQ(rig->compose()->NumberField()->text(), "+491701234567");
    EXPECT_TRUE(rig->compose()->Text().isEmpty());
    for (int scale : {1, 2})
        TestPicture(rig->mainWindow(), QStringLiteral("Conversations"), QStringLiteral("PanelReply"), scale);
    // The compose page is closed and page 0 awaited before going on. Otherwise the wait after
    // Forward would be satisfied by the page that Reply had opened.
    rig->compose()->ZQRSMSCloseNewSMS();
    ASSERT_TRUE(SMSPanelTestKit::waitFor([&] { return rig->page() == 0; }));
    rig->panel->mainSMS()->ShowThread(QStringLiteral("+491701234567"));
    ASSERT_TRUE(SMSPanelTestKit::waitFor([&] { return view() && view()->Bubbles().size() == 1; }));
    ASSERT_TRUE(QRV_Framework_GUI_PerformClick(bubbleObject(0, "Forward Button")));
    ASSERT_TRUE(SMSPanelTestKit::waitFor([&] { return rig->page() == 1; }));
    EXPECT_EQ(rig->compose()->Text(), "Call me back");
    EXPECT_TRUE(rig->compose()->NumberField()->text().isEmpty());
}

TEST_F(ConversationsPanel, ADoubleClickOnADraftOpensItForWriting) {
    const QString id = ConversationsKit::store(
        ConversationsKit::draft("+491701234567", "Unfinished thought", ConversationsKit::local(2, 10)),
        QRV_Framework_SMS_Folder_Draft);
    makePanel();
    rig->panel->mainSMS()->ShowThread(QStringLiteral("+491701234567"));
    ASSERT_TRUE(SMSPanelTestKit::waitFor([&] { return view() && view()->Bubbles().size() == 1; }));
    ZQRSMS_MessageDisplay* bubble = view()->Bubbles().front();
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(30, 20), QPointF(30, 20), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // The event is sent to the bubble itself at a fixed point inside it, so this test covers the
    // way from the bubble to the compose page and not how a click finds the bubble.
    QApplication::sendEvent(bubble, &click);
    ASSERT_TRUE(SMSPanelTestKit::waitFor([&] { return rig->page() == 1; }));
    EXPECT_EQ(rig->compose()->Text(), "Unfinished thought");
    // The compose page must hold the ID of the stored draft and not just a copy of its text, so
    // that the two stay linked.
    EXPECT_EQ(rig->compose()->DraftID, id);
}

TEST_F(ConversationsPanel, ANewMessageWhileThePanelIsOpenSelectsItsConversation) {
    ConversationsKit::store(
        ConversationsKit::received("+491701234567", "seen", ConversationsKit::local(2, 10)),
        QRV_Framework_SMS_Folder_Inbox);
    ConversationsKit::store(
        ConversationsKit::received("+491709999999", "seen too", ConversationsKit::local(2, 11)),
        QRV_Framework_SMS_Folder_Inbox);
    makePanel();
    auto* list = ZQR_GUIObject<QRV_Framework_CollectionView>(QStringLiteral("SMS: Mailboxes List"));
    ASSERT_TRUE(list);
    // Both conversations have to be listed before they are visited, so that the new message later
    // on changes a finished list.
    ASSERT_TRUE(SMSPanelTestKit::waitFor([&] { return list->items().size() == 2; }));
    // Both conversations were looked at: their marks go.
    for (const char* key : {"+491701234567", "+491709999999"}) {
        rig->panel->mainSMS()->ShowThread(QString::fromLatin1(key));
        SMSPanelTestKit::settle();
    }
    // An empty key leaves both conversations again. The selection expected below can then come
    // from nothing but the new message.
    rig->panel->mainSMS()->ShowThread(QString());
    SMSPanelTestKit::settle();
    ConversationsKit::store(
        ConversationsKit::received("+491701234567", "brand new", ConversationsKit::local(2, 12)),
        QRV_Framework_SMS_Folder_Inbox);
    // The new message of 12:00 is later than the other conversation's 11:00, so its conversation
    // moves to the top of the list and is the one selected, at index 0.
    ASSERT_TRUE(SMSPanelTestKit::waitFor([&] { return list->selectionIndexes() == QSet<int>{0}; }));
    ASSERT_TRUE(view());
    // The view has followed the selection: "seen" and "brand new" belong to this number, while the
    // other conversation has one message.
    EXPECT_EQ(view()->Bubbles().size(), 2);
}

TEST_F(ConversationsPanel, TheSendRowTakesTheConversationsDraftAndKeepsWhatIsTyped) {
    ConversationsKit::store(ConversationsKit::received("+491701234567", "Hi", ConversationsKit::local(2, 10)),
                            QRV_Framework_SMS_Folder_Inbox);
    // The draft is stored under the national spelling and the conversation is opened by the
    // international one, so the send row has to find it by the peer and not by comparing the
    // strings.
    const QString draftID = ConversationsKit::store(
        ConversationsKit::draft("01701234567", "half", ConversationsKit::local(2, 11)),
        QRV_Framework_SMS_Folder_Draft);
    ConversationsKit::store(
        ConversationsKit::received("+491709999999", "Other", ConversationsKit::local(2, 9)),
        QRV_Framework_SMS_Folder_Inbox);
    makePanel();
    auto* field = ZQR_GUIObject<QLineEdit>(QStringLiteral("SMS Main: NewSMS Text Entry"));
    ASSERT_TRUE(field);
    rig->panel->mainSMS()->ShowThread(QStringLiteral("+491701234567"));
    ASSERT_TRUE(SMSPanelTestKit::waitFor([&] { return field->text() == "half"; }));
    // The send button follows the field: enabled with the text of the draft in it, disabled once
    // the other conversation has emptied it.
    EXPECT_TRUE(rig->enabled(QStringLiteral("SMS: Main NewSMS Send Button")));
    // The other conversation has no draft: the field empties, nothing is stored.
    rig->panel->mainSMS()->ShowThread(QStringLiteral("+491709999999"));
    ASSERT_TRUE(SMSPanelTestKit::waitFor([&] { return field->text().isEmpty(); }));
    EXPECT_FALSE(rig->enabled(QStringLiteral("SMS: Main NewSMS Send Button")));
    field->setFocus();
    // Typing is simulated key by key, since QLineEdit::setText() would not emit textEdited as a
    // user's input does.
    QTest::keyClicks(field, QStringLiteral("ok"));
    // What is typed is that conversation's draft, to its number.
    const auto drafts = [] {
        QStringList found;
        for (const ZQRSMS_StoredMessage& m : ZQRSMS_ThreadTable::ReadStore())
            if (m.record.value(QRV_Framework_SMS_Type_Key).toLongLong() == QRV_Framework_SMS_Type_Draft)
                found << m.record.value(QRV_Framework_SMS_UserData_Key).toString() + " " +
                             ZQRSMS_AddressNumber(m.record.value(QRV_Framework_SMS_DestinationAddress_Key));
        found.sort();
        return found;
    };
    // Two things are shown at once: the typed text became a draft for the open conversation, and
    // the first conversation's draft kept both its text and its number when the field was emptied.
    EXPECT_TRUE(SMSPanelTestKit::waitFor([&] {
        return drafts() == QStringList({"half 01701234567", "ok +491709999999"});
    })) << drafts().join(", ").toStdString();
    // The draft is still the same stored message under its old ID, not one deleted and written
    // anew.
    EXPECT_TRUE(QRV_Framework_SMS_GetMessage(draftID));
}

// What a person sees of a conversation with a long number and long texts, the user's own ones beside
// received ones: every bubble within the visible column (there is no horizontal scroller to reach
// anything beyond it), its date and its text whole inside it. Pictures at 100 % and 200 %.
void ExpectEveryBubbleFits(QWidget* window, ZQRSMS_ThreadDisplay* view, const QString& picture) {
    QScrollArea* scroll = view->Parent();
    // An ASSERT in this helper ends the helper alone and not the test that called it. That is
    // enough here because both callers do nothing after it.
    ASSERT_TRUE(scroll);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    // The viewport's width leaves out the vertical scroller, so this is the room in which a bubble
    // can really be seen.
    const int column = scroll->viewport()->width();
    EXPECT_LE(view->width(), column);
    // These are the four messages of storeLongConversation(). Fewer would mean that some were
    // never checked.
    ASSERT_EQ(view->Bubbles().size(), 4);
    for (ZQRSMS_MessageDisplay* bubble : view->Bubbles()) {
        // The position is mapped to the viewport, because coordinates within the view would not
        // show that the view itself is shifted or too wide.
        const QRect onColumn(bubble->mapTo(scroll->viewport(), QPoint(0, 0)), bubble->size());
        EXPECT_GE(onColumn.left(), 0);
        // QRect::right() is left + width - 1. In a column of 300 pixels the last one visible is
        // 299, hence the - 1.
        EXPECT_LE(onColumn.right(), column - 1) << "type " << bubble->MessageType();
        auto* content = bubble->GUI()->object<QRV_Framework_GUI_TextView>(QStringLiteral("SMS Content"));
        auto* date = bubble->GUI()->object<QRV_Framework_GUI_TextView>(QStringLiteral("SMS Date"));
        ASSERT_TRUE(content && date);
        // The casts give both elements the same type, which a braced list in a range-based for
        // needs. Each part must lie completely within its bubble, or it would be cut off at the
        // edge.
        for (QWidget* part : {static_cast<QWidget*>(content), static_cast<QWidget*>(date)}) {
            const QRect inBubble(part->mapTo(bubble, QPoint(0, 0)), part->size());
            EXPECT_TRUE(bubble->rect().contains(inBubble)) << "type " << bubble->MessageType();
        }
        // The text wraps inside its view, a long number included, and its view is as tall as the text.
        EXPECT_LE(content->document()->idealWidth(), content->document()->textWidth() + 0.5);
        // The document's height is a fraction cut down to whole pixels. The one pixel of tolerance
        // allows for rounding and is too little to hide a missing line.
        EXPECT_GE(content->height() + 1, int(content->document()->size().height()));
        // The date stands on one line.
        EXPECT_LE(date->fontMetrics().horizontalAdvance(date->string()) +
                      2 * date->document()->documentMargin(),
                  date->width() + 0.5)
            << date->string().toStdString();
    }
    // The column shows about one bubble at a time: a picture of each, scrolled to it.
    for (int i = 0; i < view->Bubbles().size(); ++i) {
        // The view is scrolled until the bubble is visible and then given time to settle, so that
        // bubble i appears in the picture numbered i.
        scroll->ensureWidgetVisible(view->Bubbles().at(i), 0, 0);
        SMSPanelTestKit::settle();
        for (int scale : {1, 2})
            TestPicture(window, QStringLiteral("Conversations"), picture + QString::number(i), scale);
        // Pictures of the display itself are taken on an X server alone; on other platforms the
        // rendered ones above have to do.
        if (QGuiApplication::platformName() == QStringLiteral("xcb"))
            TestDisplayPicture(window, QStringLiteral("Conversations"), picture + QString::number(i));
    }
}

TEST_F(ConversationsPanel, EveryBubbleOfALongConversationFitsTheColumn) {
    storeLongConversation();
    makePanel();
    rig->panel->mainSMS()->ShowThread(kLongNumber);
    // The checks start when all four bubbles exist, since bubbles further down may be made later
    // than the first ones.
    ASSERT_TRUE(SMSPanelTestKit::waitFor([&] { return view() && view()->Bubbles().size() == 4; }));
    ExpectEveryBubbleFits(window(), view(), QStringLiteral("PanelLongConversation"));
}

// The same on an X server (without a compositor), where fonts and scroller widths are the display's.
class ConversationsPanelXvfb : public ConversationsPanel {
protected:
    // On another platform the ASSERT fails before the base SetUp has run. GoogleTest then skips
    // the test body but still calls TearDown, which copes with this because resetting an empty
    // unique_ptr does nothing.
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "run with --gtest_filter=*Xvfb.*";
        ConversationsPanel::SetUp();
    }
};

TEST_F(ConversationsPanelXvfb, EveryBubbleOfALongConversationFitsTheColumnOnARealDisplay) {
    storeLongConversation();
    makePanel();
    // A real display shows a window some time after it was asked to. Waiting until it is exposed
    // makes sure that the sizes checked later are those of a window on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    rig->panel->mainSMS()->ShowThread(kLongNumber);
    ASSERT_TRUE(SMSPanelTestKit::waitFor([&] { return view() && view()->Bubbles().size() == 4; }));
    ExpectEveryBubbleFits(window(), view(), QStringLiteral("xvfb-PanelLongConversation"));
}

TEST_F(ConversationsPanel, DeleteThreadAsksInTheDeleteBoxAndOkDeletesTheConversation) {
    const QString first = ConversationsKit::store(
        ConversationsKit::received("+491701234567", "first", ConversationsKit::local(2, 10)),
        QRV_Framework_SMS_Folder_Inbox);
    const QString other = ConversationsKit::store(
        ConversationsKit::received("+491709999999", "other", ConversationsKit::local(2, 9)),
        QRV_Framework_SMS_Folder_Inbox);
    makePanel();
    auto* list = ZQR_GUIObject<QRV_Framework_CollectionView>(QStringLiteral("SMS: Mailboxes List"));
    ASSERT_TRUE(list);
    // With both conversations listed, the one with the later message, 10:00 against 9:00, stands
    // at index 0. The click below relies on this order.
    ASSERT_TRUE(SMSPanelTestKit::waitFor([&] { return list->items().size() == 2; }));
    // The button is looked up among the objects of the row itself. A search by name in the whole
    // window could not tell one row's button from another's.
    QObject* deleteThread = list->itemAtIndex(0)->GUIObjects()->object(
        QStringLiteral("Label SMS Mailboxes Delete Thread Button"));
    // This click opens the confirm box and must not delete anything yet. The deletion is expected
    // after the click on Ok further down.
    ASSERT_TRUE(QRV_Framework_GUI_PerformClick(deleteThread));
    SMSPanelTestKit::settle();
    auto* box = ZQR_GUIObject<QWidget>(QStringLiteral("SMS Delete Confirm Box"));
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    // The box has to name the number of the conversation, so that the user can see which one is
    // about to go.
    EXPECT_TRUE(rig->string(QStringLiteral("SMS Delete Confirm Message")).contains("+491701234567"));
    for (int scale : {1, 2})
        TestPicture(rig->mainWindow(), QStringLiteral("Conversations"), QStringLiteral("PanelDeleteThread"),
                    scale);
    rig->click(QStringLiteral("SMS: Delete Confirm Ok Button"));
    // Message and row are waited for separately, as the list may be updated later than the store.
    // The message of the other conversation has to survive both.
    EXPECT_TRUE(SMSPanelTestKit::waitFor([&] { return !QRV_Framework_SMS_GetMessage(first); }));
    EXPECT_TRUE(QRV_Framework_SMS_GetMessage(other));
    EXPECT_TRUE(SMSPanelTestKit::waitFor([&] { return list->items().size() == 1; }));
    EXPECT_FALSE(box->isVisible());
}

} // namespace
