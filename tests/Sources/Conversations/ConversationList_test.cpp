// The conversation list as a user meets it: one item per correspondent whatever form the number was
// written in, the latest conversation first, names from the phonebook without ever merging two people,
// Delete Thread that takes exactly one correspondent's messages, Save Contact, selection and the
// conversation it shows; over the simulated modem, messages arrive as the engine files them.
#include "Sources/Conversations/ConversationsKit.h"

#include "AT/QRV_Framework_Modem.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_PList.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Toolkit/QRV_Box.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook_Parse.h"
#include "Modules/SMS/SMSModemTestKit.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ConversationIndex.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_MessageDisplay.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ThreadDisplay.h"
#include "Sources/LowerPanel/Conversations/ZQR_SMS_MailboxList.h"
#include "Sources/ZQRGUIFunctions.h"
#include "Text/QRV_Framework_Calendar.h"
#include "Widgets/QRV_Framework_Phonebook_LookupNumber.h"

#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include "support/TestLogCapture.h"

namespace {

QRV_CONVERSATIONS_TEST_ENVIRONMENTS();

using namespace ConversationsKit;

// The key in the root storage under which the list publishes the selected conversation. SetUp
// removes it, so that a value left by an earlier test cannot pass for a new one.
const QString kSelection = QStringLiteral("ZQRSMS SelectionSMS Changed");

// A phonebook that knows two numbers of two people, both saved as "Anna" (a mother and a daughter, say).
void installPhonebook() {
    // The last ten digits decide, so +491701234567 and 01701234567 find the same entry. An unknown
    // number gives an invalid QVariant. The function is set for the whole framework, which is why
    // TearDown takes it out again.
    QRV_Framework_Phonebook_SetLookupFunction([](const QString& number, const QRV_Framework_StorageRef&) {
        for (const char* known : {"1701234567", "1709999999"})
            if (number.endsWith(QLatin1String(known)))
                return QVariant(
                    QVariantMap{{"Name", "Anna"}, {"Number", address(QString::fromLatin1(known))}});
        return QVariant();
    });
}

// The list on the test window's collection view, showing conversations in its scroll view.
class ListWindow {
public:
    ListWindow() {
        // The window is described in a property list beside the tests. Elements without a Type are
        // skipped and only the others are built into objects.
        const QVariant elements = _QRV_Framework_ReadGUIPList(
            TestPaths::sourceDir() + "/tests/Sources/Conversations/Conversations.plist");
        objects = std::make_shared<QRV_Framework_GUIObjects>();
        QVariantList windows;
        for (const QVariant& element : elements.toList())
            if (element.toMap().contains(QStringLiteral("Type"))) windows << element;
        QRV_Framework_CreateMyObjects(objects, windows, nullptr);
        window = objects->object<QWidget>(QStringLiteral("Conversations Test Window"));
        collection = objects->object<QRV_Framework_CollectionView>(QStringLiteral("SMS: Mailboxes List"));
        // EXPECT and not ASSERT, because an ASSERT returns from its function and cannot be used in
        // a constructor.
        EXPECT_TRUE(window && collection);
        // The colours are global: the first window loads them and later ones find them there. The
        // test of the selection colour looks them up.
        if (GUIColors.isEmpty()) GUIColors = QRV_Framework_GUI_ReadColorList(QStringLiteral("Colors.plist"));
        // The thread view has to exist before the list, which is given it and shows the selected
        // conversation in it.
        view = ZQRSMS_ThreadDisplay::InitWithScrollview(
            objects->object<QScrollArea>(QStringLiteral("ZQRSMS ThreadDisplay Scrollview")));
        list.reset(ZQR_SMS_MailboxList::InitWithCollectionView(collection, view));
        window->show();
        settle();
    }
    ~ListWindow() {
        // The list goes first, while the collection view and the thread view it works on still
        // exist; the objects holding them are released after the window is closed.
        list.reset();
        if (window) window->close();
        objects.reset();
        settle();
    }
    QRV_Framework_CollectionView_Item* item(int index) const { return collection->itemAtIndex(index); }
    // Each step may give null, for an index without an item as for a label that is not there. The
    // marker keeps such a case apart from a label that is empty.
    QString shown(int index, const char* name) const {
        auto* item = collection->itemAtIndex(index);
        auto* label = item ? item->GUIObjects()->object<QRV_Framework_GUI_TextView>(QString::fromLatin1(name))
                           : nullptr;
        return label ? label->string() : QStringLiteral("<missing>");
    }
    QWidget* object(int index, const char* name) const {
        auto* item = collection->itemAtIndex(index);
        return item ? item->GUIObjects()->object<QWidget>(QString::fromLatin1(name)) : nullptr;
    }
    // What the labels show from top to bottom, a contact name or a number. Two people of one name
    // look alike here, so tests that must tell them apart compare CollectionKeys() instead.
    QStringList names() const {
        QStringList all;
        for (int i = 0; i < collection->items().size(); ++i)
            all << shown(i, "Label SMS Mailboxes Number");
        return all;
    }
    QRV_Framework_GUIObjectsRef objects;
    // The QPointers own nothing and turn null when their object is deleted, which the destructor
    // relies on when it tests the window. The list is owned here, through the unique_ptr below.
    QPointer<QWidget> window;
    QPointer<QRV_Framework_CollectionView> collection;
    QPointer<ZQRSMS_ThreadDisplay> view;
    std::unique_ptr<ZQR_SMS_MailboxList> list;
};

class ConversationList : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts from an empty store with the standard folders made anew, so it sees its
        // own messages alone. The order matters: folders made first would be emptied with the
        // rest.
        emptyStore();
        QRV_Framework_SMS_CreateStandardFolders();
        // A modem has to be set even for tests that do not talk to one, since without it the list
        // shows just the conversations that have drafts.
        modem = QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems/Conversations"));
        QRV_Framework_SetModem(modem);
        QRV_Framework_Root_Storage->removeObjectForKey(kSelection);
    }
    void TearDown() override {
        // The lookup function and the current modem are global, so both are cleared for the tests
        // that follow, whatever this one has set.
        QRV_Framework_Phonebook_SetLookupFunction({});
        QRV_Framework_SetModem(nullptr);
        emptyStore();
    }
    HostScope scope;
    QRV_Framework_StorageRef modem;
};

TEST_F(ConversationList, ItemsShowTheCorrespondentTheLatestTextAndDateNewestFirst) {
    // Must come before the window is built, so that the list finds the names on its first pass.
    installPhonebook();
    store(received("+491701234567", "See you at eight", local(2, 10)), QRV_Framework_SMS_Folder_Inbox);
    store(received("+44207946000", "Your parcel is on its way", local(3, 9)), QRV_Framework_SMS_Folder_Inbox);
    store(sent("0123456789", "Ten chars!", local(1, 8)), QRV_Framework_SMS_Folder_Sent);
    ListWindow w;
    // Stored in another order than shown: the dates local(3, 9), local(2, 10) and local(1, 8)
    // decide. The two numbers without a phonebook entry stand as they were written.
    EXPECT_EQ(w.names(), QStringList({"+44207946000", "Anna", "0123456789"}));
    // A preview keeps ten characters and adds three dots when there are more: "Your parcel is on
    // its way" becomes "Your parce...", while "Ten chars!" has exactly ten and stays whole.
    EXPECT_EQ(w.shown(0, "Label SMS Mailboxes Message Text"), "Your parce...");
    EXPECT_EQ(w.shown(2, "Label SMS Mailboxes Message Text"), "Ten chars!");
    EXPECT_EQ(w.shown(1, "Label SMS Mailboxes Message Date"),
              QRV_Framework_CompressedTimeString(local(2, 10)));
    EXPECT_EQ(w.object(1, "Label SMS Mailboxes Number")->toolTip(), "Anna");
    // Save Contact only for numbers the phonebook does not know.
    EXPECT_FALSE(w.object(0, "Mailboxes SMS: Save Contact")->isHidden());
    EXPECT_TRUE(w.object(1, "Mailboxes SMS: Save Contact")->isHidden());
}

TEST_F(ConversationList, TextsFromOutsideAreShownAsWritten) {
    // A sender and a text that look like markup. Were they taken as such, the tags would vanish
    // from the label; here they count as characters, so "<TT>x</TT>" fills the ten of the preview
    // by itself.
    store(received("<TT>Shop</TT>", "<TT>x</TT> <b>deal</b>", local(2, 10)), QRV_Framework_SMS_Folder_Inbox);
    ListWindow w;
    EXPECT_EQ(w.shown(0, "Label SMS Mailboxes Number"), "<TT>Shop</TT>");
    EXPECT_EQ(w.shown(0, "Label SMS Mailboxes Message Text"), "<TT>x</TT>...");
}

TEST_F(ConversationList, TwoNumbersSavedUnderOneNameStayTwoConversationsAndDeleteThreadTakesOnlyOne) {
    installPhonebook();
    const QString first =
        store(received("+491701234567", "from Anna's mobile", local(2, 10)), QRV_Framework_SMS_Folder_Inbox);
    // The national form must join the conversation of +491701234567, and as its latest message it
    // sets the conversation's place, below the other Anna's message of one hour later.
    const QString reply =
        store(sent("01701234567", "to Anna's mobile", local(2, 11)), QRV_Framework_SMS_Folder_Sent);
    const QString filed =
        store(received("+491701234567", "kept in a folder", local(2, 9)), QRV_Framework_SMS_Folder_Inbox);
    // This message is now in a folder of the user's as well as in the inbox, which is what spares
    // it from Delete Thread below.
    QRV_Framework_SMS_Folders::AddMessage_toFolder(filed, QStringLiteral("Family"));
    const QString other =
        store(received("+491709999999", "from the other Anna", local(2, 12)), QRV_Framework_SMS_Folder_Inbox);
    ListWindow w;
    // The names alone could not show which Anna comes first, so the keys are compared.
    ASSERT_EQ(w.list->CollectionKeys(), QStringList({"+491709999999", "+491701234567"}));
    EXPECT_EQ(w.names(), QStringList({"Anna", "Anna"}));
    // Delete Thread on the first Anna: the box asks, OK performs.
    ASSERT_TRUE(QRV_Framework_GUI_PerformClick(w.object(1, "Label SMS Mailboxes Delete Thread Button")));
    EXPECT_EQ(w.list->GetSelectedThread(), "+491701234567");
    // The click has selected the conversation and left a request with the host, but deleted
    // nothing. The messages go when the request is handed to ZQRSMS_Delete_Perform, as the box
    // does on OK.
    const QVariantMap request = scope.host->GetDeleteData();
    ASSERT_FALSE(request.isEmpty());
    w.list->ZQRSMS_Delete_Perform(request);
    // Both forms of the number are taken, the received message and the reply, but neither the
    // filed message nor the other Anna's.
    EXPECT_FALSE(QRV_Framework_SMS_GetMessage(first));
    EXPECT_FALSE(QRV_Framework_SMS_GetMessage(reply));
    EXPECT_TRUE(QRV_Framework_SMS_GetMessage(filed));
    EXPECT_TRUE(QRV_Framework_SMS_GetMessage(other));
    // The first Anna's conversation stays in the list because the filed message still belongs to
    // it.
    EXPECT_TRUE(waitFor([&] {
        return w.list->CollectionKeys() == QStringList({"+491709999999", "+491701234567"});
    }));
}

TEST_F(ConversationList, SelectingAConversationShowsItPublishesItsKeyAndLoadsItsDraft) {
    store(received("+491701234567", "Hi", local(2, 10)), QRV_Framework_SMS_Folder_Inbox);
    const QString draftID =
        store(draft("01701234567", "half written", local(2, 11)), QRV_Framework_SMS_Folder_Draft);
    store(received("+491709999999", "Other", local(2, 9)), QRV_Framework_SMS_Folder_Inbox);
    ListWindow w;
    // Cleared after the window is built, so that the draft call found below comes from the
    // selection.
    scope.host->calls.clear();
    w.collection->setSelectionIndexes({0});
    settle();
    EXPECT_EQ(w.list->GetSelectedThread(), "+491701234567");
    // Key and number differ on purpose: the key is the international form, the number is as the
    // latest message has it, here the draft to 01701234567.
    EXPECT_EQ(w.list->GetSelectedNumber(), "01701234567");
    EXPECT_EQ(QRV_Framework_Root_Storage->objectForKey(kSelection).toString(), "+491701234567");
    EXPECT_TRUE(scope.host->calls.contains("draft " + draftID));
    // The received message and the draft; the third message belongs to another correspondent.
    EXPECT_EQ(w.view->Bubbles().size(), 2);
    // The selected item is filled with the selection colour.
    auto* box = w.item(0)->GUIObjects()->object<QRV_Box>(QStringLiteral("SMS Item Mailboxes Box"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->fillColor(), ZQR_GUIColor(QStringLiteral("Selected Color")).value_or(QColor()));
    // Moving the selection up the list keeps the new conversation published.
    w.collection->setSelectionIndexes({1});
    settle();
    w.collection->setSelectionIndexes({0});
    settle();
    EXPECT_EQ(QRV_Framework_Root_Storage->objectForKey(kSelection).toString(), "+491701234567");
    // Deselecting empties the view and the published key.
    w.list->SelectThread(QString());
    settle();
    EXPECT_TRUE(w.view->Bubbles().isEmpty());
    // Removed, not set to an empty text: a reader finds no value at all when nothing is selected.
    EXPECT_FALSE(QRV_Framework_Root_Storage->objectForKey(kSelection).isValid());
}

TEST_F(ConversationList, ANewMessageMovesItsConversationToTheTopAndTheSelectionStaysWithIt) {
    store(received("+491701234567", "older", local(2, 10)), QRV_Framework_SMS_Folder_Inbox);
    store(received("+491709999999", "newer", local(2, 11)), QRV_Framework_SMS_Folder_Inbox);
    ListWindow w;
    w.list->SelectThread(QStringLiteral("+491709999999"));
    settle();
    ASSERT_EQ(w.names(), QStringList({"+491709999999", "+491701234567"}));
    // Remembered to show that items are reused: after the new message the same object stands at
    // the top with another conversation in it. The selection therefore has to move from item 0 to
    // item 1 to stay with its conversation.
    QRV_Framework_CollectionView_Item* firstItem = w.item(0);
    store(received("+491701234567", "newest of all", local(2, 12)), QRV_Framework_SMS_Folder_Inbox);
    EXPECT_TRUE(waitFor([&] { return w.names() == QStringList({"+491701234567", "+491709999999"}); }));
    EXPECT_EQ(w.item(0), firstItem);
    EXPECT_EQ(w.shown(0, "Label SMS Mailboxes Message Text"), "newest of ...");
    // The selected key is unchanged although its row is now the second.
    EXPECT_EQ(w.list->GetSelectedThread(), "+491709999999");
    EXPECT_TRUE(w.item(1)->isSelected());
    EXPECT_FALSE(w.item(0)->isSelected());
}

TEST_F(ConversationList, AStoredMessageChangesOnlyItsConversationAndADeletedOneIsTakenOut) {
    store(received("+491700000001", "first of A", local(2, 9)), QRV_Framework_SMS_Folder_Inbox);
    const QString onlyOfB = store(received("+491700000002", "only of B", local(2, 10)));
    store(received("+491700000003", "first of C", local(2, 11)), QRV_Framework_SMS_Folder_Inbox);
    ListWindow w;
    w.list->SelectThread(QStringLiteral("+491700000003"));
    settle();
    ASSERT_EQ(w.names(), QStringList({"+491700000003", "+491700000002", "+491700000001"}));
    // The count of whole passes so far. Storing a message must leave it as it is; the deletions at
    // the end are expected to raise it.
    const int passes = w.list->FullPasses();
    const QList<QRV_Framework_CollectionView_Item*> items = w.collection->items();
    // The host notes each message a pass meets as "ID key" and closes the pass with "some
    // messages" or "whole pass". Cleared here, so that the notes begin with the first change
    // below.
    scope.host->met.clear();
    const auto preview = [&](int i) { return w.shown(i, "Label SMS Mailboxes Message Text"); };

    // A new correspondent: one item more, at the top; the selection stays with its conversation.
    const QString fromD = store(received("+491700000004", "hello D", local(2, 12)));
    ASSERT_TRUE(waitFor([&] { return w.collection->items().size() == 4; }));
    EXPECT_EQ(w.names(), QStringList({"+491700000004", "+491700000003", "+491700000002", "+491700000001"}));
    EXPECT_EQ(preview(0), "hello D");
    EXPECT_EQ(preview(1), "first of C");
    EXPECT_EQ(w.list->GetSelectedThread(), "+491700000003");
    EXPECT_TRUE(w.item(1)->isSelected());
    // The three items from before keep their places and the new one is added behind them; the
    // conversations move down through them, not the items.
    EXPECT_EQ(w.collection->items().mid(0, 3), items);
    // One message stored, one message met: the three conversations already listed are not read
    // again.
    EXPECT_EQ(scope.host->met, QStringList({fromD + " +491700000004", "some messages"}));

    // A reply to A in national form joins A's conversation, which moves to the top with its new text.
    const QString toA = store(sent("01700000001", "reply to A", local(2, 13)), QRV_Framework_SMS_Folder_Sent);
    ASSERT_TRUE(waitFor([&] { return w.list->CollectionKeys().value(0) == "+491700000001"; }));
    // The item shows the number as the latest message has it.
    EXPECT_EQ(w.names(), QStringList({"01700000001", "+491700000004", "+491700000003", "+491700000002"}));
    EXPECT_EQ(preview(0), "reply to A");
    // The key stays international while the number follows the latest message, the reply in
    // national form.
    EXPECT_EQ(w.list->GetNumber("+491700000001"), "01700000001");
    EXPECT_EQ(w.list->GetSelectedThread(), "+491700000003");
    EXPECT_EQ(w.list->FullPasses(), passes);
    // The first two notes are those of D's message, so the reply must have added just its own two.
    EXPECT_EQ(scope.host->met.mid(2), QStringList({toA + " +491700000001", "some messages"}));

    // An older message of D changes nothing shown.
    const QString old = store(received("+491700000004", "late old one", local(1, 8)));
    // Nothing visible will change, so the wait is for the host's note that the message was met.
    // Without it the checks below could pass before the list had looked at the message.
    ASSERT_TRUE(waitFor([&] { return scope.host->met.contains(old + " +491700000004"); }));
    EXPECT_EQ(preview(1), "hello D");
    EXPECT_EQ(w.names(), QStringList({"01700000001", "+491700000004", "+491700000003", "+491700000002"}));
    EXPECT_EQ(w.list->FullPasses(), passes);

    // Deleting B's only message takes its conversation out; deleting A's latest brings back its earlier one.
    const auto messages = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages);
    // The messages are taken from the storage directly, not through Delete Thread, so the list has
    // to notice the change by itself.
    messages->RemoveChild(onlyOfB);
    ASSERT_TRUE(waitFor([&] { return w.collection->items().size() == 3; }));
    messages->RemoveChild(toA);
    // With the reply gone, A falls back to its message of local(2, 9) and so from the first place
    // to the last, behind D and C.
    ASSERT_TRUE(waitFor([&] { return w.names().value(0) == "+491700000004"; }));
    EXPECT_EQ(w.names(), QStringList({"+491700000004", "+491700000003", "+491700000001"}));
    EXPECT_EQ(preview(2), "first of A");
    EXPECT_EQ(w.list->GetSelectedThread(), "+491700000003");
    EXPECT_TRUE(w.item(1)->isSelected());
    EXPECT_GT(w.list->FullPasses(), passes);
    // The last whole pass meets every message but the deleted ones.
    const QStringList& met = scope.host->met;
    ASSERT_EQ(met.last(), "whole pass");
    // The notes of the last pass lie between the marker before it and its own. With markers at 5
    // and 8 in a list of 9, start is 6 and the two notes 6 and 7 are taken. With no earlier marker
    // lastIndexOf gives -1 and start becomes 0.
    const qsizetype start =
        std::max(met.lastIndexOf("whole pass", met.size() - 2), met.lastIndexOf("some messages")) + 1;
    const QStringList last = met.mid(start, met.size() - 1 - start);
    EXPECT_TRUE(last.contains(fromD + " +491700000004"));
    EXPECT_TRUE(last.contains(old + " +491700000004"));
    // Joined to one text, because a note holds the key after the ID and the list's own contains()
    // would compare whole notes.
    EXPECT_FALSE(last.join(u',').contains(onlyOfB));
    EXPECT_FALSE(last.join(u',').contains(toA));
}

// Every conversation's messages as one fresh pass over the whole store finds them: key -> IDs.
QMap<QString, QStringList> conversationsOfAFreshPass() {
    const QList<ZQRSMS_StoredMessage> messages = ZQRSMS_ThreadTable::ReadStore();
    const QString addresses[] = {QRV_Framework_SMS_DestinationAddress_Key,
                                 QRV_Framework_SMS_OriginatingAddress_Key};
    // All numbers are noted before the first key is asked for. Which conversation a national
    // number belongs to depends on the international numbers in the store, so a single loop could
    // give different keys for a different order of messages.
    ZQRSMS_ConversationKeys keys;
    for (const ZQRSMS_StoredMessage& m : messages)
        for (const QString& a : addresses)
            keys.Note(ZQRSMS_NormalisedNumber(ZQRSMS_AddressNumber(m.record.value(a))));
    QMap<QString, QStringList> conversations;
    for (const ZQRSMS_StoredMessage& m : messages) {
        // A set, so that a message whose two addresses lead to one key is counted once. With two
        // different keys it appears in both conversations, and an address without a key adds
        // nothing.
        QSet<QString> of;
        for (const QString& a : addresses)
            if (const QString key = ZQRSMS_ThreadTable::AddressKey(m.record, a, keys); !key.isEmpty())
                of.insert(key);
        for (const QString& key : of)
            conversations[key].append(m.id);
    }
    // Sorted by ID, to compare with what the index and the view give whatever order the store was
    // read in.
    for (QStringList& ids : conversations)
        ids.sort();
    return conversations;
}

// The index and the opened conversation show what a fresh pass finds: no message lost, none in another
// correspondent's conversation.
void expectConversationsAsAFreshPass(ZQRSMS_ThreadDisplay* view, const char* step) {
    const QMap<QString, QStringList> expected = conversationsOfAFreshPass();
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // Not sorted here, unlike the bubbles below: the index itself has to give the messages in
        // the order of their IDs.
        QStringList indexed;
        for (const ZQRSMS_StoredMessage& m : ZQRSMS_ConversationIndex::Shared().MessagesOfThread(it.key()))
            indexed << m.id;
        EXPECT_EQ(indexed, it.value()) << step << " " << it.key().toStdString();
        // Opens each conversation in turn, so the view is left on the last key. This is not a mere
        // look: shown messages that were received get marked as read.
        view->DisplayThread(it.key());
        QStringList shown;
        for (ZQRSMS_MessageDisplayUI* bubble : view->Bubbles())
            shown << bubble->Message()->GetNodeName();
        shown.sort();
        // No message may still be waiting for its bubble, or the comparison would be with a part
        // of the conversation.
        EXPECT_EQ(view->PendingCount(), 0) << step;
        EXPECT_EQ(shown, it.value()) << step << " " << it.key().toStdString();
    }
}

TEST_F(ConversationList, AnOpenedConversationHoldsItsMessagesAcrossStoreDeleteMoveRewriteAndRename) {
    const QString fromA =
        store(received("+491700000001", "from A", local(2, 9)), QRV_Framework_SMS_Folder_Inbox);
    // In national form, so its place depends on which international numbers end in the same
    // digits. The correspondent abroad below makes use of that.
    const QString toA = store(sent("01700000001", "to A", local(2, 10)), QRV_Framework_SMS_Folder_Sent);
    store(received("+491700000002", "from B", local(2, 11)), QRV_Framework_SMS_Folder_Inbox);
    store(received("22222", "from a short code", local(2, 12)), QRV_Framework_SMS_Folder_Inbox);
    ListWindow w;
    ASSERT_EQ(w.list->CollectionKeys(), QStringList({"22222", "+491700000002", "+491700000001"}));
    expectConversationsAsAFreshPass(w.view, "start");
    // The messages the index reads again for a change of the store (showing a received message marks it
    // read, which is a change too: the count starts after the index has seen that).
    ZQRSMS_ConversationIndex& index = ZQRSMS_ConversationIndex::Shared();
    const auto readsFor = [&index](const std::function<void()>& change) {
        // Synced before counting, so that changes still outstanding are not charged to this one,
        // and again after it, so that its own reads are included in the difference.
        index.Sync();
        const qint64 before = index.Reads();
        change();
        index.Sync();
        return index.Reads() - before;
    };

    // A message stored is read alone; a correspondent abroad with A's national number takes the national
    // reply out of A's conversation, and deleting that correspondent's message gives it back.
    QString toB;
    EXPECT_EQ(readsFor([&] {
                  toB = store(draft("+491700000002", "draft to B", local(2, 13)),
                              QRV_Framework_SMS_Folder_Draft);
              }),
              1);
    expectConversationsAsAFreshPass(w.view, "stored");
    const QString fromAbroad =
        store(received("+431700000001", "from Vienna", local(2, 14)), QRV_Framework_SMS_Folder_Inbox);
    // +491700000001 and +431700000001 now both fit 01700000001. With two candidates the reply is
    // given to neither, so it leaves A's conversation.
    EXPECT_FALSE(conversationsOfAFreshPass().value("+491700000001").contains(toA));
    expectConversationsAsAFreshPass(w.view, "abroad");
    QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages)->RemoveChild(fromAbroad);
    EXPECT_TRUE(conversationsOfAFreshPass().value("+491700000001").contains(toA));
    expectConversationsAsAFreshPass(w.view, "deleted");

    // Moved to a folder of the user's: the message stays in its conversation, and nothing is read again.
    EXPECT_EQ(readsFor([&] {
                  // Folder membership is kept apart from the message itself, so the move costs no
                  // read.
                  QRV_Framework_SMS_Folders::RemoveMessage_fromFolder(fromA, QRV_Framework_SMS_Folder_Inbox);
                  QRV_Framework_SMS_Folders::AddMessage_toFolder(fromA, QStringLiteral("Family"));
                  settle();
              }),
              0);
    expectConversationsAsAFreshPass(w.view, "moved");

    // The draft to B written again to the short code: it leaves B's conversation for the short code's.
    QVariantMap rewritten = draft("22222", "draft to the short code", local(2, 15));
    // With the ID of the draft to B the store replaces that message instead of adding one, so one
    // read is enough to move it between the conversations.
    rewritten.insert(QRV_Framework_SMS_ID_Key, toB);
    EXPECT_EQ(readsFor([&] { QRV_Framework_SMS_StoreMessage(rewritten); }), 1);
    EXPECT_TRUE(conversationsOfAFreshPass().value("22222").contains(toB));
    expectConversationsAsAFreshPass(w.view, "rewritten");

    // A's number gets a contact name, then another: the list shows it, the messages stay where they were.
    for (const char* name : {"Anna", "Anne"}) {
        QRV_Framework_Phonebook_SetLookupFunction(
            [name](const QString& number, const QRV_Framework_StorageRef&) {
                return number.endsWith(QLatin1String("1700000001"))
                           ? QVariant(QVariantMap{{"Name", name}, {"Number", address(number)}})
                           : QVariant();
            });
        // Setting another lookup function announces nothing; the change of this key is what makes
        // the list ask for the names again.
        QRV_Framework_Root_Storage->setObject(QString::fromLatin1(name),
                                              QStringLiteral("ZQRContacts EntryChanged"));
        ASSERT_TRUE(waitFor([&] { return w.names().contains(QString::fromLatin1(name)); })) << name;
        expectConversationsAsAFreshPass(w.view, name);
        // A conversation can be selected by the name it shows. After the second round "Anne" must
        // lead to the same key as "Anna" did before.
        w.list->SelectThread(QString::fromLatin1(name));
        settle();
        EXPECT_EQ(w.list->GetSelectedThread(), "+491700000001") << name;
    }
}

TEST_F(ConversationList, AConversationIsFoundByAnyFormOfItsNumberOrByItsNameAndNothingElse) {
    installPhonebook();
    store(received("+491701234567", "Hi", local(2, 10)), QRV_Framework_SMS_Folder_Inbox);
    store(received("+44207946000", "Parcel", local(2, 11)), QRV_Framework_SMS_Folder_Inbox);
    ListWindow w;
    // Each row gives a text to select by and the key expected, empty where nothing may be found.
    // "Anna" is clear here because just one of her two namesakes has messages. "0999" is a mere
    // fragment of digits and "Bert" a name nobody has.
    const struct {
        const char* thread;
        const char* selected;
    } rows[] = {{"+491701234567", "+491701234567"},
                {"00491701234567", "+491701234567"},
                {"01701234567", "+491701234567"},
                {"Anna", "+491701234567"},
                {"0044 207 946000", "+44207946000"},
                {"0999", ""},
                {"Bert", ""}};
    for (const auto& row : rows) {
        w.list->SelectThread(QString::fromLatin1(row.thread));
        settle();
        EXPECT_EQ(w.list->GetSelectedThread(), QString::fromLatin1(row.selected)) << row.thread;
        // The dereferenced text is its first character, zero for an empty one: the view must be
        // empty exactly in the rows that find nothing.
        EXPECT_EQ(w.view->Bubbles().isEmpty(), !*row.selected) << row.thread;
    }
    // The delivery popup's Read names the number.
    QRV_Framework_Root_Storage->setObject(QStringLiteral("01701234567"),
                                          QStringLiteral("ZQRSMSDeliveredNumber"));
    EXPECT_TRUE(waitFor([&] { return w.list->GetSelectedThread() == "+491701234567"; }));
}

TEST_F(ConversationList, WithoutAModemOnlyConversationsWithDraftsAreListed) {
    store(received("+491701234567", "Hi", local(2, 10)), QRV_Framework_SMS_Folder_Inbox);
    store(draft("+491709999999", "later", local(2, 11)), QRV_Framework_SMS_Folder_Draft);
    ListWindow w;
    // With the modem set both are listed, which shows that the later loss comes from taking it
    // away.
    EXPECT_EQ(w.list->CollectionKeys().size(), 2);
    QRV_Framework_SetModem(nullptr);
    // Clearing the modem is followed by a new time under this key, which tells the list that the
    // modem has changed.
    QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems"))
        ->setObject(QDateTime::currentDateTimeUtc(), QStringLiteral("Current Modem Changed"));
    EXPECT_TRUE(waitFor([&] { return w.list->CollectionKeys() == QStringList({"+491709999999"}); }));
}

TEST_F(ConversationList, SaveContactSaysWhenTheSIMBookIsMissingOrFullAndElseOpensTheContact) {
    store(received("+491701234567", "Hi", local(2, 10)), QRV_Framework_SMS_Folder_Inbox);
    ListWindow w;
    QWidget* save = w.object(0, "Mailboxes SMS: Save Contact");
    ASSERT_TRUE(save);
    // The three states of the SIM book: none known, full with 250 of 250 entries used, and with
    // room at 12 of 250. The first two end in a message, the third opens a contact with the
    // number.
    const struct {
        QVariant books;
        QString call;
    } rows[] = {
        {QVariant(), "failure " + text(5008)},
        {QVariantMap{
             {"SM: 1",
              QVariantMap{{"ID", "SM"}, {"Entries used", qint64(250)}, {"Entries total", qint64(250)}}}},
         "failure " + text(5009)},
        {QVariantMap{
             {"SM: 1",
              QVariantMap{{"ID", "SM"}, {"Entries used", qint64(12)}, {"Entries total", qint64(250)}}}},
         "contact +491701234567"},
    };
    for (const auto& row : rows) {
        // The row without books has to remove the key, since a value from elsewhere would count as
        // a book.
        if (row.books.isValid())
            modem->setObject(row.books, QRV_Framework_Phonebook_Key);
        else
            modem->removeObjectForKey(QRV_Framework_Phonebook_Key);
        scope.host->calls.clear();
        ASSERT_TRUE(QRV_Framework_GUI_PerformClick(save));
        // last() must not be called on an empty list, so a click that led to no call is compared
        // as an empty text and fails with the expected call in the message.
        EXPECT_EQ(scope.host->calls.isEmpty() ? QString() : scope.host->calls.last(), row.call);
    }
}

TEST_F(ConversationList, PicturesOfTheListAndAConversation) {
    installPhonebook();
    store(received("+491701234567", "See you at eight at the station", local(2, 10)),
          QRV_Framework_SMS_Folder_Inbox);
    store(sent("01701234567", "Great, I'll be there", local(2, 10, 5), {qint64(-1)}),
          QRV_Framework_SMS_Folder_Sent);
    store(received("+44207946000", "Your parcel is on its way", local(3, 9)), QRV_Framework_SMS_Folder_Inbox);
    store(draft("+491709999999", "Happy birthday", local(1, 8)), QRV_Framework_SMS_Folder_Draft);
    // Marked before the window is built, so the list shows the new-message box for this
    // correspondent from the start. The parcel is the newest message, which makes it item 0.
    scope.host->marked.insert(QStringLiteral("+44207946000"));
    ListWindow w;
    w.list->SelectThread(QStringLiteral("+491701234567"));
    settle();
    EXPECT_FALSE(w.object(0, "SMS Item Mailboxes New Message Box")->isHidden());
    EXPECT_TRUE(w.object(1, "SMS Item Mailboxes New Message Box")->isHidden());
    for (int scale : {1, 2})
        TestPicture(w.window, QStringLiteral("Conversations"), QStringLiteral("List"), scale);
}

// The list as narrow as the SMS page has it, with a long number, a long name, and texts with line
// breaks: every text fits its label whole or cut with an ellipsis, and nothing scrolls sideways.
void checkTextsFit(const ListWindow& w, int count) {
    for (int i = 0; i < count; ++i) {
        // A missing box or label ends the helper by its assertion. The count lets the caller leave
        // out items below the visible part, which it checks after scrolling.
        auto* box = w.object(i, "SMS Item Mailboxes Box");
        ASSERT_TRUE(box) << i;
        EXPECT_LE(box->geometry().right(), w.item(i)->view()->width()) << i;
        for (const char* name : {"Label SMS Mailboxes Number", "Label SMS Mailboxes Message Text",
                                 "Label SMS Mailboxes Message Date"}) {
            auto* label = qobject_cast<QRV_Framework_GUI_TextView*>(w.object(i, name));
            ASSERT_TRUE(label) << name;
            const QString shown = label->string();
            EXPECT_FALSE(shown.contains(u'\n')) << name;
            // Measured with the label's own font, so the check holds for whichever font the test
            // machine provides.
            EXPECT_LE(QFontMetricsF(label->font()).horizontalAdvance(shown), label->width())
                << name << " " << i;
            EXPECT_LE(label->geometry().right(), box->width()) << name << " " << i;
        }
    }
}

TEST_F(ConversationList, LongNumbersNamesAndTextsAreCutToTheirLabelsWithAnEllipsis) {
    QRV_Framework_Phonebook_SetLookupFunction([](const QString& number, const QRV_Framework_StorageRef&) {
        if (number.endsWith(QLatin1String("1709999999")))
            return QVariant(QVariantMap{{"Name", "Maximiliane Mustermann-Lüdenscheid"},
                                        {"Number", address(QStringLiteral("1709999999"))}});
        return QVariant();
    });
    store(received("+4917022334455667788", "Hi\nthere", local(2, 12)), QRV_Framework_SMS_Folder_Inbox);
    // Wide letters, because a cut by the number of characters says nothing of the width: what fits
    // in most letters may be too wide in these.
    store(received("+491709999999", "WWWWWWWWWWWWW", local(2, 11)), QRV_Framework_SMS_Folder_Inbox);
    store(received("+44207946000", "Short", local(2, 10)), QRV_Framework_SMS_Folder_Inbox);
    ListWindow w;
    auto* scroll = w.objects->object<QScrollArea>(QStringLiteral("SMS Mailboxes Scrollview"));
    ASSERT_TRUE(scroll);
    // As wide and as high as the list of the SMS page.
    scroll->resize(150, 124);
    settle();
    // The collection follows the viewport's width some time after the resize. Measured earlier,
    // the labels would still be those of the wide list.
    ASSERT_TRUE(waitFor([&] { return w.collection->width() == scroll->viewport()->width(); }));
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    checkTextsFit(w, 2);
    // A number keeps its beginning and its end; a name its beginning; the full form is the tool tip.
    const QString number = w.shown(0, "Label SMS Mailboxes Number");
    // A number is cut in the middle, with U+2026 for what is left out, so that country code and
    // last digits stay readable. A name is cut at its end, as checked below.
    EXPECT_TRUE(number.startsWith("+49") && number.endsWith("88") && number.contains(QChar(0x2026)))
        << number.toStdString();
    EXPECT_EQ(w.object(0, "Label SMS Mailboxes Number")->toolTip(), "+4917022334455667788");
    const QString name = w.shown(1, "Label SMS Mailboxes Number");
    EXPECT_TRUE(name.startsWith("Max") && name.endsWith(QChar(0x2026))) << name.toStdString();
    // A line break shows as a blank: no half line under the first.
    EXPECT_EQ(w.shown(0, "Label SMS Mailboxes Message Text"), "Hi there");
    for (int scale : {1, 2})
        TestPicture(w.window, QStringLiteral("Conversations"), QStringLiteral("ListNarrow"), scale);
    // Scrolled to the last conversation: its texts are cut the same way.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    settle();
    ASSERT_TRUE(w.item(2)->view());
    const QString last = w.shown(2, "Label SMS Mailboxes Number");
    EXPECT_TRUE(last.startsWith("+44") && last.endsWith("000")) << last.toStdString();
    auto* label = qobject_cast<QRV_Framework_GUI_TextView*>(w.object(2, "Label SMS Mailboxes Number"));
    ASSERT_TRUE(label);
    EXPECT_LE(QFontMetricsF(label->font()).horizontalAdvance(last), label->width());
}

TEST_F(ConversationList, ANumberReachesTheLogOnlyAtTheDebugLevel) {
    store(received("+491701234567", "Hi", local(2, 10)), QRV_Framework_SMS_Folder_Inbox);
    store(received("+491709999999", "Other", local(2, 9)), QRV_Framework_SMS_Folder_Inbox);
    // Started after the messages are stored, so that what is checked comes from the list and its
    // view and not from the setup.
    TestLogCapture log;
    {
        ListWindow w;
        w.list->SelectThread(QStringLiteral("01701234567"));
        settle();
        // Moves to the other conversation first, so that the delivered number below has a
        // selection to change and the wait cannot succeed at once.
        w.collection->setSelectionIndexes({1});
        settle();
        QRV_Framework_Root_Storage->setObject(QStringLiteral("01701234567"),
                                              QStringLiteral("ZQRSMSDeliveredNumber"));
        ASSERT_TRUE(waitFor([&] { return w.list->GetSelectedThread() == "+491701234567"; }));
        ASSERT_TRUE(QRV_Framework_GUI_PerformClick(w.object(0, "Label SMS Mailboxes Delete Thread Button")));
        settle();
    }
    // The selection was logged, at the debug level.
    EXPECT_GT(log.messages(QRV_Log_Calls).filter(QStringLiteral("1701234567")).size(), 0);
    // Runs over the levels from Trace to Error. The searched digits are common to the national and
    // the international form of the two numbers, so either form would be found.
    for (int level = QRV_Log_Trace; level <= QRV_Log_Error; ++level)
        for (const QString& message : log.messages(level))
            EXPECT_FALSE(message.contains(QLatin1String("170123")) ||
                         message.contains(QLatin1String("170999")))
                << level << " " << message.toStdString();
}

// On an X server without compositor (tests/run-test starts one for suites ending in "Xvfb").
class ConversationListXvfb : public ConversationList {};

TEST_F(ConversationListXvfb, PicturesOfTheListAndAConversationOnARealDisplay) {
    installPhonebook();
    store(received("+491701234567", "See you at eight at the station", local(2, 10)),
          QRV_Framework_SMS_Folder_Inbox);
    store(sent("01701234567", "Great, I'll be there", local(2, 10, 5), {qint64(12)}),
          QRV_Framework_SMS_Folder_Sent);
    store(received("+44207946000", "Your parcel is on its way", local(3, 9)), QRV_Framework_SMS_Folder_Inbox);
    ListWindow w;
    w.list->SelectThread(QStringLiteral("+491701234567"));
    settle();
    // Both messages must be open before the pictures are taken, the received one and the reply in
    // national form.
    ASSERT_EQ(w.view->Bubbles().size(), 2);
    for (int scale : {1, 2}) {
        const QImage image =
            TestPicture(w.window, QStringLiteral("Conversations"), QStringLiteral("ListXvfb"), scale);
        // Opaque: nothing of the window is left to a compositor.
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() - 3).alpha(), 255);
    }
}

// --- Over the simulated modem ----------------------------------------------------------------------------

class ConversationListOverModem : public SMSModemTestKit::SMSModemTest {};

TEST_F(ConversationListOverModem, AReceivedMessageAndAReplyInNationalFormMakeOneConversation) {
    // This fixture comes from the modem kit and not from ConversationList, so the test makes its
    // own host.
    HostScope hostScope;
    installPhonebook();
    startModem();
    // The list looks at the framework's current modem, so the simulated one is set as such before
    // the window is built.
    QRV_Framework_SetModem(rig->node());
    // From +491701234567 and from +491709999999, both saved as "Anna".
    rig->sim().deliverSms(
        "SM", SMSModemTestKit::deliverPdu("Hello from the modem", -1, 1, 1, 8, "0C91947110325476"));
    rig->sim().deliverSms("SM",
                          SMSModemTestKit::deliverPdu("The other Anna", -1, 1, 1, 8, "0C91947190999999"));
    // The engine files the messages in its own time. Both must be in the store before the reply is
    // added and the list is built.
    ASSERT_TRUE(SMSModemTestKit::waitUntil(
        [] { return SMSModemTestKit::childCount(QRV_Framework_SMS_Storage_Messages) == 2; }));
    // The reply, written here later, to the national form of the first number.
    const QString reply = store(sent("01701234567", "Hello back", QDateTime::currentDateTimeUtc()),
                                QRV_Framework_SMS_Folder_Sent);
    ListWindow w;
    ASSERT_TRUE(waitFor([&] { return w.list->CollectionKeys().size() == 2; }));
    EXPECT_EQ(w.list->CollectionKeys().first(), "+491701234567");
    const ZQRSMS_ThreadEntry* entry = w.list->Table().Find(QStringLiteral("+491701234567"));
    ASSERT_TRUE(entry);
    // The entry keeps the latest message, here the reply, while its key stays the international
    // number of the received one.
    EXPECT_EQ(entry->messageID, reply);
    EXPECT_EQ(w.names(), QStringList({"Anna", "Anna"}));
    // The request is made by hand in the form the box would pass on, so no click is needed here.
    // The reply goes with the received message, since the conversation disappears from the list.
    w.list->ZQRSMS_Delete_Perform({{"Delete Thread", "+491701234567"}});
    EXPECT_TRUE(waitFor([&] { return w.list->CollectionKeys() == QStringList({"+491709999999"}); }));
    w.list->SelectThread(QStringLiteral("+491709999999"));
    settle();
    ASSERT_EQ(w.view->Bubbles().size(), 1);
    // The node belongs to the rig, so the framework lets go of it before the fixture takes the rig
    // down.
    QRV_Framework_SetModem(nullptr);
}

} // namespace
