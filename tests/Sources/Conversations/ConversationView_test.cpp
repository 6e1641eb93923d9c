// The conversation view and its bubbles as a user sees them: the newest message on top, the dates that
// turn from "Today" to "Yesterday" at midnight, the status symbols that follow delivery live, Reply,
// Forward, Delete and the draft's double click, links that open in the browser, and pictures of a
// conversation with every status at 100 % and 200 %.
#include "Sources/Conversations/ConversationsKit.h"

#include "AT/QRV_Framework_Modem.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_PList.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/UI/QRV_PlatformUI.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_MessageDisplay.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ThreadDisplay.h"
#include "Text/QRV_Framework_Calendar.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>

namespace {

QRV_CONVERSATIONS_TEST_ENVIRONMENTS();

using namespace ConversationsKit;

// Several tests also store messages under the national spelling 01701234567 and expect them in the
// conversation of this number, so both spellings have to lead to the same peer.
const QString kPeer = QStringLiteral("+491701234567");

// The test window of the list and the conversation (tests/Sources/Conversations/Conversations.plist).
class ConversationWindow {
public:
    // Builds the widgets from the plist, looks up the window and the scroll area by name, lets the
    // thread view install itself in that scroll area and shows the window last. The lookups are
    // checked with EXPECT because GoogleTest's ASSERT macros return from the enclosing function
    // and cannot be used in a constructor.
    ConversationWindow() {
        const QVariant elements = _QRV_Framework_ReadGUIPList(
            TestPaths::sourceDir() + "/tests/Sources/Conversations/Conversations.plist");
        objects = std::make_shared<QRV_Framework_GUIObjects>();
        QVariantList windows;
        // Entries without a "Type" are left out here, so they never reach the builder as if they
        // were widgets.
        for (const QVariant& element : elements.toList())
            if (element.toMap().contains(QStringLiteral("Type"))) windows << element;
        QRV_Framework_CreateMyObjects(objects, windows, nullptr);
        window = objects->object<QWidget>(QStringLiteral("Conversations Test Window"));
        scroll = objects->object<QScrollArea>(QStringLiteral("ZQRSMS ThreadDisplay Scrollview"));
        EXPECT_TRUE(window && scroll);
        // The colour list is a global that outlives this window. It is read when still empty, and
        // later windows in the same process reuse it.
        if (GUIColors.isEmpty()) GUIColors = QRV_Framework_GUI_ReadColorList(QStringLiteral("Colors.plist"));
        view = ZQRSMS_ThreadDisplay::InitWithScrollview(scroll);
        window->show();
    }
    // The window is closed while its objects are still held, then this reference to them is
    // dropped. settle() comes last, so what closing and releasing set off is dealt with before the
    // test goes on.
    ~ConversationWindow() {
        if (window) window->close();
        objects.reset();
        settle();
    }
    QRV_Framework_GUIObjectsRef objects;
    // QPointer turns null when its widget is deleted elsewhere. That is why the destructor can
    // test the window before closing it.
    QPointer<QWidget> window;
    QPointer<QScrollArea> scroll;
    QPointer<ZQRSMS_ThreadDisplay> view;
};

class ConversationView : public ::testing::Test {
protected:
    // The order matters: the store is emptied first and the standard folders are created in it
    // afterwards. The modem node is then made current, since without a modem a conversation shows
    // nothing but its drafts. The list of opened URLs is shared by the process, so it is cleared
    // for the test that compares it as a whole.
    void SetUp() override {
        emptyStore();
        QRV_Framework_SMS_CreateStandardFolders();
        modem = QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems/Conversations"));
        QRV_Framework_SetModem(modem);
        QRV_PlatformUI::simClearOpenedURLs();
    }
    // The current modem is global state, so it is unset before the store holding its node is
    // emptied.
    void TearDown() override {
        QRV_Framework_SetModem(nullptr);
        emptyStore();
    }
    // Returns the text a bubble's view holds. A view that does not exist gives "<missing>", so a
    // comparison fails with a readable value instead of using a null pointer.
    static QString shown(ZQRSMS_MessageDisplay* bubble, const char* name) {
        auto* view = bubble->GUI()->object<QRV_Framework_GUI_TextView>(QString::fromLatin1(name));
        return view ? view->string() : QStringLiteral("<missing>");
    }
    // May return null when the bubble has no object of that name. Tests for hidden parts accept
    // null as well as an invisible widget.
    static QWidget* object(ZQRSMS_MessageDisplay* bubble, const char* name) {
        return bubble->GUI()->object<QWidget>(QString::fromLatin1(name));
    }
    // Its host records what the bubbles ask for as strings, for example "reply " followed by the
    // message ID. Tests compare that list instead of opening a compose page.
    HostScope scope;
    QRV_Framework_StorageRef modem;
};

TEST_F(ConversationView, BubblesStackNewestOnTopFivePointsApartAndTheViewFitsThem) {
    store(received(kPeer, "first", local(2, 10)), QRV_Framework_SMS_Folder_Inbox);
    // The peer's number is spelled the national way here, yet the message has to be counted among
    // the three bubbles below.
    store(sent("01701234567", "second", local(2, 11), {qint64(-1)}), QRV_Framework_SMS_Folder_Sent);
    store(received(kPeer, "third", local(2, 12)), QRV_Framework_SMS_Folder_Inbox);
    store(received("+491709999999", "someone else", local(2, 13)), QRV_Framework_SMS_Folder_Inbox);
    ConversationWindow w;
    // DisplayThread hands back the conversation's draft. There is none among these messages, so
    // the result is empty although bubbles are shown.
    EXPECT_FALSE(w.view->DisplayThread(kPeer));
    const auto bubbles = w.view->Bubbles();
    ASSERT_EQ(bubbles.size(), 3);
    // The bubbles of 40, 60 and 50 points of the oldest, middle and newest message.
    const double heights[] = {40, 60, 50};
    // Forcing the heights makes the expected positions independent of fonts and text wrapping.
    // UpdateLayout then has to restack the bubbles from these frames.
    for (int i = 0; i < 3; ++i) {
        QRectF f = QRV_Geometry::frame(bubbles[i]);
        f.setHeight(heights[i]);
        QRV_Geometry::setFrame(bubbles[i], f);
    }
    w.view->UpdateLayout();
    // 40 + 60 + 50 points of bubbles plus two gaps of 5 give 160; there is no gap above the first
    // or below the last bubble.
    EXPECT_EQ(QRV_Geometry::frame(w.view).height(), 160);
    double right = 0;
    for (auto* bubble : bubbles)
        right = std::max(right, QRV_Geometry::frame(bubble).right());
    // The view is as wide as the right edge of its widest reaching bubble.
    EXPECT_EQ(QRV_Geometry::frame(w.view).width(), right);
    // What a person sees, top to bottom: the newest message, 5 points, the middle one, 5 points, the
    // oldest, ending at the view's bottom edge.
    EXPECT_EQ(bubbles[2]->geometry().top(), 0);
    EXPECT_EQ(bubbles[2]->geometry().height(), 50);
    // The newest bubble takes 0 to 50, so the middle one starts at 50 + 5 = 55, and the oldest at
    // 55 + 60 + 5 = 120.
    EXPECT_EQ(bubbles[1]->geometry().top(), 55);
    EXPECT_EQ(bubbles[0]->geometry().top(), 120);
    // QRect::bottom() is top + height - 1, here 120 + 40 - 1 = 159, so one is added to compare it
    // with the height of 160.
    EXPECT_EQ(bubbles[0]->geometry().bottom() + 1, w.view->height());
    EXPECT_EQ(shown(bubbles[2], "SMS Content"), "third");
    EXPECT_EQ(shown(bubbles[0], "SMS Content"), "first");
    // Own messages stand to the right, with the tip on their left.
    EXPECT_GT(bubbles[1]->geometry().left(), bubbles[0]->geometry().left());
    EXPECT_FALSE(bubbles[1]->rightTip());
    EXPECT_TRUE(bubbles[0]->rightTip());
}

TEST_F(ConversationView, ALongConversationOpensScrolledToTheNewestMessage) {
    for (int i = 0; i < 12; ++i)
        store(received(kPeer, QRV_Format("message %d", i), local(2, 8, i)), QRV_Framework_SMS_Folder_Inbox);
    ConversationWindow w;
    w.view->DisplayThread(kPeer);
    settle();
    QScrollBar* bar = w.scroll->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    // With the newest message on top, opening at the newest means that the scroll bar rests at its
    // minimum.
    EXPECT_EQ(bar->value(), bar->minimum());
    // A screen full of the newest are made at once, the older ones as the user scrolls to them.
    const auto bubbles = w.view->Bubbles();
    ASSERT_FALSE(bubbles.isEmpty());
    // How many bubbles are made at once depends on the room available, so the test fixes the sum:
    // made and pending together must account for the twelve messages.
    EXPECT_EQ(bubbles.size() + w.view->PendingCount(), 12);
    EXPECT_GT(w.view->height(), w.scroll->viewport()->height());
    // The newest is the one visible at the top of the scroll view.
    const QPoint top = w.view->mapFrom(w.scroll->viewport(), QPoint(10, 10));
    EXPECT_TRUE(bubbles.last()->geometry().contains(top.x() + 30, top.y()));
}

TEST_F(ConversationView, OlderMessagesOfALongConversationAppearAsTheUserScrollsToThem) {
    for (int i = 0; i < 150; ++i)
        store(received(kPeer, QRV_Format("message %d", i), local(2, 8).addSecs(i * 60)),
              QRV_Framework_SMS_Folder_Inbox);
    ConversationWindow w;
    w.view->DisplayThread(kPeer);
    settle();
    const int first = int(w.view->Bubbles().size());
    // Guards the premise of the test: if every bubble were made at once, the scrolling below would
    // prove nothing.
    EXPECT_LT(first, 150);
    EXPECT_EQ(first + w.view->PendingCount(), 150);
    EXPECT_EQ(w.view->Bubbles().last()->GUI()->object<QRV_Framework_GUI_TextView>("SMS Content")->string(),
              "message 149");
    // Scrolling down to the oldest shown makes the older ones, below them, until all are there.
    QScrollBar* bar = w.scroll->verticalScrollBar();
    // The bar is pushed to its maximum again on every poll, because that maximum moves as older
    // bubbles are added below. A single jump would stop at the end of the first batch.
    EXPECT_TRUE(waitFor([&] {
        bar->setValue(bar->maximum());
        return w.view->PendingCount() == 0;
    }));
    const auto bubbles = w.view->Bubbles();
    ASSERT_EQ(bubbles.size(), 150);
    // Samples messages 0, 37, 74, 111 and 148, to show that bubbles made later still land at the
    // right index.
    for (int i = 0; i < 150; i += 37)
        EXPECT_EQ(bubbles[i]->GUI()->object<QRV_Framework_GUI_TextView>("SMS Content")->string(),
                  QRV_Format("message %d", i));
    // A higher index is a newer message, so its bottom edge must lie above the top of the bubble
    // before it. Checking neighbours this way rules out overlaps over the whole stack.
    for (int i = 1; i < 150; ++i)
        EXPECT_LT(bubbles[i]->geometry().bottom(), bubbles[i - 1]->geometry().top()) << i;
}

TEST_F(ConversationView, AnUnknownKeyEmptiesTheViewAndTheOlderOfTwoDraftsIsTheDraft) {
    const QString older = store(draft(kPeer, "older draft", local(2, 9)), QRV_Framework_SMS_Folder_Draft);
    store(draft(kPeer, "newer draft", local(2, 10)), QRV_Framework_SMS_Folder_Draft);
    ConversationWindow w;
    const auto found = w.view->DisplayThread(kPeer);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetNodeName(), older);
    // A key without messages returns no draft and also clears what the previous call displayed:
    // the bubbles go and the view shrinks to height 0.
    EXPECT_FALSE(w.view->DisplayThread(QStringLiteral("+49000")));
    settle();
    EXPECT_TRUE(w.view->Bubbles().isEmpty());
    EXPECT_EQ(w.view->height(), 0);
}

TEST_F(ConversationView, WithoutAModemOnlyTheConversationsDraftsAreShown) {
    store(received(kPeer, "hidden", local(2, 9)), QRV_Framework_SMS_Folder_Inbox);
    store(draft("01701234567", "shown", local(2, 10)), QRV_Framework_SMS_Folder_Draft);
    // The modem is removed after storing and before the view exists, so the received message is in
    // the store but must not be shown. The draft still matches although its number is spelled
    // differently from the key.
    QRV_Framework_SetModem(nullptr);
    ConversationWindow w;
    EXPECT_TRUE(w.view->DisplayThread(kPeer));
    const auto bubbles = w.view->Bubbles();
    ASSERT_EQ(bubbles.size(), 1);
    EXPECT_EQ(shown(bubbles.front(), "SMS Content"), "shown");
}

TEST_F(ConversationView, AtMidnightEveryBubbleWritesItsDateAgainAndTheNextMidnightIsArmed) {
    auto clock = std::make_shared<QRV_ManualClock>(local(10, 23, 58));
    // The clock is installed before the window is made, so that the view writes its dates and sets
    // its midnight timer by this clock and not by the real one.
    QRV_Clock::install(clock);
    store(received(kPeer, "this morning", local(10, 9, 5)), QRV_Framework_SMS_Folder_Inbox);
    {
        // The inner block destroys the window before the clock is taken away at the end of the
        // test, so the view and its timer do not outlive the clock they were set by.
        ConversationWindow w;
        w.view->DisplayThread(kPeer);
        const auto bubbles = w.view->Bubbles();
        ASSERT_EQ(bubbles.size(), 1);
        // Takes the time as the date format writes it, being the last word after a space. The
        // check for a 9 below makes sure that this word really is the time: a format ending in
        // "AM" would fail there.
        const QString time =
            ZQRSMS_MessageDisplay::FormatDate(local(10, 9, 5), local(10, 12)).section(u' ', -1);
        EXPECT_TRUE(time.contains(u'9')) << time.toStdString();
        EXPECT_EQ(shown(bubbles[0], "SMS Date"),
                  QRV_Format(text(5002).toUtf8().constData(), text(5000), time));
        // Three minutes take the clock from 23:58 on the 10th to 00:01 on the 11th, past the
        // midnight the timer was set for.
        clock->advance(3 * 60 * 1000);
        EXPECT_TRUE(waitFor([&] {
            return shown(bubbles[0], "SMS Date") ==
                   QRV_Format(text(5002).toUtf8().constData(), text(5001), time);
        }));
        // Having fired for the 11th, the timer must now stand at the start of the 12th, or the
        // dates would be rewritten just once.
        EXPECT_EQ(w.view->MidnightTimer()->fireDate(), local(12, 0));
    }
    QRV_Clock::install(nullptr);
}

TEST_F(ConversationView, TheStatusSymbolFollowsTheDeliveryReportsAsTheyCome) {
    // One reference per part: -1 stands for a part already reported as delivered and 12 for one
    // still awaited. Two of three parts have arrived, which gives the check mark with the tooltip
    // of text 324.
    const QString id = store(sent(kPeer, "three parts", local(2, 10), {qint64(12), qint64(-1), qint64(-1)}),
                             QRV_Framework_SMS_Folder_Sent);
    ConversationWindow w;
    w.view->DisplayThread(kPeer);
    settle();
    ZQRSMS_MessageDisplay* bubble = w.view->Bubbles().value(0);
    ASSERT_TRUE(bubble);
    EXPECT_EQ(shown(bubble, "SMS Status"), QString(QChar(0x2713)));
    EXPECT_EQ(object(bubble, "SMS Status")->toolTip(), text(324));
    // The user's own message offers no Reply, Forward or Delete.
    for (const char* name : {"Reply Button", "Forward Button", "Delete SMS Button"}) {
        // A missing button counts as hidden. isVisibleTo(bubble) looks at the state within the
        // bubble, so the result does not depend on whether the window itself is on screen.
        const QWidget* button = object(bubble, name);
        EXPECT_TRUE(!button || !button->isVisibleTo(bubble)) << name;
    }
    // From here on the test changes just the stored message and never calls the bubble, which has
    // to notice the change itself. That is why the results are waited for.
    const QRV_Framework_StorageRef node = QRV_Framework_SMS_GetMessage(id);
    node->setObject(local(2, 10, 7), QRV_Framework_SMS_DischargeTimestamp_Key);
    // With every reference at -1 no part is awaited any more, so the tooltip changes to text 323
    // and the discharge timestamp set above appears as the delivered date.
    node->setObject(QVariantList{qint64(-1), qint64(-1), qint64(-1)},
                    QRV_Framework_SMS_MessageReferences_Key);
    EXPECT_TRUE(waitFor([&] { return object(bubble, "SMS Status")->toolTip() == text(323); }));
    EXPECT_EQ(shown(bubble, "SMS Delivered Date"),
              QRV_Format(text(327).toUtf8().constData(), ZQRSMS_MessageDisplay::FormatDate(local(2, 10, 7))));
    // A single part at -2 is enough to replace the check mark by the warning sign, even though the
    // other two parts were delivered.
    node->setObject(QVariantList{qint64(-1), qint64(-2), qint64(-1)},
                    QRV_Framework_SMS_MessageReferences_Key);
    EXPECT_TRUE(waitFor([&] { return shown(bubble, "SMS Status") == QString(QChar(0x26A0)); }));
}

TEST_F(ConversationView, ReplyAndForwardOpenTheComposeViewWithTheReceivedMessage) {
    const QString id =
        store(received(kPeer, "Can you call me?", local(2, 10)), QRV_Framework_SMS_Folder_Inbox);
    // This message has no originating address. The peer is put in as its destination instead,
    // which keeps it in the same conversation while leaving nobody to reply to.
    QVariantMap anonymous = received(kPeer, "no sender", local(2, 9));
    anonymous.remove(QRV_Framework_SMS_OriginatingAddress_Key);
    anonymous.insert(QRV_Framework_SMS_DestinationAddress_Key, address(kPeer));
    store(anonymous, QRV_Framework_SMS_Folder_Inbox);
    ConversationWindow w;
    w.view->DisplayThread(kPeer);
    const auto bubbles = w.view->Bubbles();
    ASSERT_EQ(bubbles.size(), 2);
    // In the order they were stored: the message with its sender first.
    ZQRSMS_MessageDisplay* bubble = bubbles[0];
    QWidget* reply = object(bubble, "Reply Button");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->isEnabled());
    EXPECT_EQ(reply->toolTip(), QRV_Format(text(320).toUtf8().constData(), kPeer));
    // A received message shows no sending status.
    const QWidget* status = object(bubble, "SMS Status");
    EXPECT_TRUE(!status || !status->isVisibleTo(bubble));
    EXPECT_TRUE(QRV_Framework_GUI_PerformClick(reply));
    EXPECT_TRUE(QRV_Framework_GUI_PerformClick(object(bubble, "Forward Button")));
    // The whole list is compared, so a click that called the host twice or called it for another
    // message would fail too.
    EXPECT_EQ(scope.host->calls, QStringList({"reply " + id, "forward " + id}));
    // A received message is marked read once shown.
    EXPECT_TRUE(QRV::toBool(QRV_Framework_SMS_GetMessage(id)->objectForKey(QStringLiteral("Read"))));
    // Without a sender there is nobody to reply to.
    EXPECT_FALSE(object(bubbles[1], "Reply Button")->isEnabled());
    EXPECT_TRUE(object(bubbles[1], "Reply Button")->toolTip().isEmpty());
}

TEST_F(ConversationView, DeleteRemovesTheMessageFromTheStandardFoldersWithoutAsking) {
    const QString inboxOnly = store(received(kPeer, "goes", local(2, 10)), QRV_Framework_SMS_Folder_Inbox);
    const QString kept =
        store(received(kPeer, "kept elsewhere", local(2, 11)), QRV_Framework_SMS_Folder_Inbox);
    // This message now lies in the Inbox and in a folder of the user's own, while the first one is
    // in the Inbox alone. The difference decides what Delete does to each.
    QRV_Framework_SMS_Folders::AddMessage_toFolder(kept, QStringLiteral("Family"));
    ConversationWindow w;
    w.view->DisplayThread(kPeer);
    const auto bubbles = w.view->Bubbles();
    ASSERT_EQ(bubbles.size(), 2);
    // Both clicks use pointers taken before the first deletion, so the second bubble has to remain
    // usable after the first message is gone.
    EXPECT_TRUE(QRV_Framework_GUI_PerformClick(object(bubbles[0], "Delete SMS Button")));
    EXPECT_TRUE(QRV_Framework_GUI_PerformClick(object(bubbles[1], "Delete SMS Button")));
    // Delete takes a message out of the standard folders. The first is then in no folder and
    // disappears from the store; the second lives on in "Family" and is found there alone.
    EXPECT_FALSE(QRV_Framework_SMS_GetMessage(inboxOnly));
    EXPECT_TRUE(QRV_Framework_SMS_GetMessage(kept));
    const auto folders = QRV_Framework_SMS_Folders::FindMessage(kept);
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders.front()->GetNodeName(), "Family");
}

TEST_F(ConversationView, ADoubleClickOpensADraftAndNothingElse) {
    const QString draftID = store(draft(kPeer, "unfinished", local(2, 10)), QRV_Framework_SMS_Folder_Draft);
    store(received(kPeer, "hello", local(2, 9)), QRV_Framework_SMS_Folder_Inbox);
    store(sent(kPeer, "hi", local(2, 8)), QRV_Framework_SMS_Folder_Sent);
    ConversationWindow w;
    w.view->DisplayThread(kPeer);
    settle();
    const auto bubbles = w.view->Bubbles();
    ASSERT_EQ(bubbles.size(), 3);
    // sendEvent delivers straight to the given widget without Qt's search for the one under the
    // mouse. The lambda does that search itself: it takes the child at a point 5 pixels inside the
    // text, or the bubble if that child lets mouse events through.
    auto click = [](QWidget* target, QEvent::Type type) {
        // On the text: a draft's text lets the click through to its bubble.
        QWidget* content = static_cast<ZQRSMS_MessageDisplay*>(target)->GUI()->object<QWidget>("SMS Content");
        const QPoint at = content->mapTo(target, QPoint(5, 5));
        QWidget* hit = target->childAt(at);
        QWidget* receiver = hit && !hit->testAttribute(Qt::WA_TransparentForMouseEvents) ? hit : target;
        QMouseEvent event(type, QPointF(receiver->mapFrom(target, at)),
                          QPointF(receiver->mapToGlobal(QPoint())), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(receiver, &event);
    };
    for (auto* bubble : bubbles)
        click(bubble, QEvent::MouseButtonPress);
    // Single presses on the draft, the received and the sent message must leave the host uncalled,
    // so that the one entry found afterwards can come from nothing but the double clicks.
    EXPECT_TRUE(scope.host->calls.isEmpty());
    for (auto* bubble : bubbles)
        click(bubble, QEvent::MouseButtonDblClick);
    EXPECT_EQ(scope.host->calls, QStringList({"open " + draftID}));
}

TEST_F(ConversationView, WebLinksInAMessageOpenInTheBrowserAsWrittenAndNothingElseDoes) {
    store(received(kPeer, "see www.example.org/offer or ftp://files.example.org/x", local(2, 10)),
          QRV_Framework_SMS_Folder_Inbox);
    ConversationWindow w;
    w.view->DisplayThread(kPeer);
    ZQRSMS_MessageDisplay* bubble = w.view->Bubbles().value(0);
    ASSERT_TRUE(bubble);
    auto* content = bubble->GUI()->object<QRV_Framework_GUI_TextView>("SMS Content");
    EXPECT_EQ(content->toPlainText(), "see www.example.org/offer or ftp://files.example.org/x");
    QTextCursor cursor(content->document());
    auto anchorAt = [&](int position) {
        cursor.setPosition(position + 1);
        return cursor.charFormat().anchorHref();
    };
    EXPECT_EQ(anchorAt(6), "http://www.example.org/offer");
    EXPECT_TRUE(anchorAt(35).isEmpty());
    // A click on the link opens it.
    cursor.setPosition(7);
    const QRect rect = content->editor()->cursorRect(cursor);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(rect.center()), QPointF(rect.center()),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // The event goes to the viewport because a text edit receives its mouse events there, and
    // cursorRect() is given in the same coordinates.
    QApplication::sendEvent(content->viewport(), &release);
    EXPECT_EQ(QRV_PlatformUI::simOpenedURLs(), QList<QUrl>{QUrl("http://www.example.org/offer")});
}

TEST_F(ConversationView, ABinaryMessageHasNoTextAndTheSmallestHeight) {
    QVariantMap binary = received(kPeer, "", local(2, 10));
    // A QByteArray in place of a string marks the content as binary. The length is passed
    // explicitly, so it does not depend on how the bytes would end as a C string.
    binary.insert(QRV_Framework_SMS_UserData_Key, QByteArray("\x01\x02\x03", 3));
    store(binary, QRV_Framework_SMS_Folder_Inbox);
    ConversationWindow w;
    w.view->DisplayThread(kPeer);
    ZQRSMS_MessageDisplay* bubble = w.view->Bubbles().value(0);
    ASSERT_TRUE(bubble);
    // UpdateContent returns the height of the content part. With no text to show this is the
    // minimum of 10, and the frame is that plus the fixed part of the bubble.
    EXPECT_EQ(bubble->UpdateContent(), 10.0);
    EXPECT_EQ(QRV_Geometry::frame(bubble).height(), bubble->BaseHeight() + 10.0);
}

TEST_F(ConversationView, ADraftThatGrowsReflowsTheConversationAndASmallChangeDoesNot) {
    const QString id = store(draft(kPeer, "short", local(2, 10)), QRV_Framework_SMS_Folder_Draft);
    store(received(kPeer, "before", local(2, 9)), QRV_Framework_SMS_Folder_Inbox);
    ConversationWindow w;
    w.view->DisplayThread(kPeer);
    settle();
    const double before = w.view->height();
    const QRV_Framework_StorageRef node = QRV_Framework_SMS_GetMessage(id);
    node->setObject(QStringLiteral("shirt"), QRV_Framework_SMS_UserData_Key);
    // No change is expected here, so there is no condition to wait for: the events are given their
    // chance to run and the height is compared afterwards. "shirt" needs as many lines as "short".
    settle();
    EXPECT_EQ(w.view->height(), before);
    node->setObject(QStringLiteral("A draft that has grown over several lines, as a user goes on writing it "
                                   "until it needs three or four lines of the bubble."),
                    QRV_Framework_SMS_UserData_Key);
    EXPECT_TRUE(waitFor([&] { return w.view->height() > before + 10; }));
}

TEST_F(ConversationView, PicturesOfAConversationWithEveryStatus) {
    store(received(kPeer, "Are we still on for tonight? The table is booked at www.example.org/menu",
                   local(2, 18)),
          QRV_Framework_SMS_Folder_Inbox);
    // Without its Sent entry and placed in the Outbox the message counts as waiting. The failed
    // one is a copy of it with another text and two failed attempts.
    QVariantMap queued = sent(kPeer, "Queued: waiting to be sent", local(2, 18, 5));
    queued.remove(QRV_Framework_SMS_Sent_Key);
    store(queued, QRV_Framework_SMS_Folder_Outbox);
    QVariantMap failed = queued;
    failed.insert(QRV_Framework_SMS_UserData_Key, QStringLiteral("Failed after two attempts"));
    failed.insert(QRV_Framework_SMS_SendFailCount_Key, qint64(2));
    store(failed, QRV_Framework_SMS_Folder_Outbox);
    store(sent(kPeer, "Sent, two of three parts delivered", local(2, 18, 10),
               {qint64(4), qint64(-1), qint64(-1)}),
          QRV_Framework_SMS_Folder_Sent);
    QVariantMap delivered = sent(kPeer, "Delivered to the phone", local(2, 18, 12), {qint64(-1)});
    delivered.insert(QRV_Framework_SMS_DischargeTimestamp_Key, local(2, 18, 13));
    store(delivered, QRV_Framework_SMS_Folder_Sent);
    store(draft(kPeer, "A draft, double-click to go on", local(2, 18, 20)), QRV_Framework_SMS_Folder_Draft);
    ConversationWindow w;
    w.view->DisplayThread(kPeer);
    settle();
    // Received, queued, failed, partly delivered, delivered and draft: six bubbles, so a status
    // that failed to show up stops the test before pictures are taken.
    ASSERT_EQ(w.view->Bubbles().size(), 6);
    for (int scale : {1, 2}) {
        const QImage image =
            TestPicture(w.window, QStringLiteral("Conversations"), QStringLiteral("Conversation"), scale);
        EXPECT_EQ(image.width(), w.window->width() * scale);
    }
}

} // namespace
