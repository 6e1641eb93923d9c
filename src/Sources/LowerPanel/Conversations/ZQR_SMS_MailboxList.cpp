/*
 * Keeps the conversation list in step with the SMS store and turns clicks on its items into
 * selecting, deleting and contact requests. A store notification leads to AddMessages or, where
 * that cannot tell the result, to UpdateContent; both bring m_table up to date and end in
 * ShowTable, which hands the view the keys in the table's order. The view then calls back to draw
 * an item or to report a selection, and these callbacks look the key up in m_table again. Position
 * i in the view is position i in m_collectionKeys, so the two must change together. m_passDepth
 * keeps a selection made during a pass from starting another one.
 */
#include "Sources/LowerPanel/Conversations/ZQR_SMS_MailboxList.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Toolkit/QRV_Box.h"
#include "GUI_Old/Toolkit/QRV_ScrollView.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook_Parse.h"
#include "Modules/SMS/QRV_Framework_SMS_Delete.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ConversationIndex.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ThreadDisplay.h"
#include "Sources/ZQRGUIFunctions.h"
#include "Sources/ZQRGlobals.h"
#include "Sources/ZQRPanelClass.h"
#include "Text/QRV_Framework_Calendar.h"
#include "Widgets/QRV_Framework_Phonebook_LookupNumber.h"

#include <QtCore/QEvent>
#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>
#include <QtGui/QFontMetricsF>
#include <QtGui/QTextDocument>

#include <cmath>

namespace ZQR_SMS_MailboxListLocal {

// Item objects.
const QString kListNumber = QStringLiteral("Label SMS Mailboxes Number");
const QString kListBox = QStringLiteral("SMS Item Mailboxes Box");
const QString kListNewMessageBox = QStringLiteral("SMS Item Mailboxes New Message Box");
const QString kListMessageText = QStringLiteral("Label SMS Mailboxes Message Text");
const QString kListMessageDate = QStringLiteral("Label SMS Mailboxes Message Date");
const QString kListSaveContact = QStringLiteral("Mailboxes SMS: Save Contact");
const QString kListDeleteThread = QStringLiteral("Label SMS Mailboxes Delete Thread Button");
// Colours and main-window objects.
const QString kListSelectedColor = QStringLiteral("Selected Color");
const QString kListUnselectedColor = QStringLiteral("Unselected Color");
const QString kListSelectedTextColor = QStringLiteral("Main Panel Buttons Text Active");
const QString kListContactsPanel = QStringLiteral("Contacts Panel");
const QString kListSMSPanel = QStringLiteral("SMS Panel");
// Storage.
const QString kListModems = QStringLiteral("/Modems");
const QString kListCurrentModemChanged = QStringLiteral("Current Modem Changed");
const QString kListContactsEntryChanged = QStringLiteral("ZQRContacts EntryChanged");
// A number stored under this element makes the list select that number's conversation.
const QString kListDeliveredNumber = QStringLiteral("ZQRSMSDeliveredNumber");
// Holds the selected conversation's key in the root storage; the element is removed when the
// selection ends.
const QString kListSelectionChanged = QStringLiteral("ZQRSMS SelectionSMS Changed");
// The name of the conversation key in a delete request: DeleteThreadButton writes it, UpdateItem
// and ZQRSMS_Delete_Perform read it, so all three must agree.
const QString kListDeleteThreadRequest = QStringLiteral("Delete Thread");
const QString kListSIMStorage = QStringLiteral("SM");

constexpr int kListTextDeleteThread = 313;
constexpr int kListTextNoSIMBook = 5008;
constexpr int kListTextSIMBookFull = 5009;
// Characters of a message kept before the dots; the pixel width may cut the preview further.
constexpr int kListPreviewLength = 10;
// Between the name and the date.
constexpr int kListNameDateGap = 6;

// A selected item without a colour of its own in the skin falls back to the ordinary text colour,
// and that to black while the global colour is not valid.
QColor itemTextColor(bool selected) {
    if (selected)
        if (const auto color = ZQR_GUIColor(kListSelectedTextColor)) return *color;
    return ZQR_BlackTextColor.isValid() ? ZQR_BlackTextColor : QColor(Qt::black);
}

// Shows the text in the colour, touching the view only for a change: a rebuild redraws every item, and
// most of them show what they showed. The text is set as plain text, never read for tool-tip markers:
// names and message texts come from outside.
void listShowText(QRV_Framework_GUI_TextView* label, const QString& text, const QColor& color) {
    // The view's own property remembers the colour set last. It is invalid until the first call,
    // so even a label whose text already matches gets its colour then. A colour set on the label
    // by other means is not noticed here.
    const char* const shownColor = "ZQRSMS shown colour";
    if (label->toPlainText() != text) {
        // Replacing the plain text can lose the paragraph's alignment, so it is read before and
        // set again after.
        const Qt::Alignment alignment = label->alignment();
        label->setPlainText(text);
        label->setAlignment(alignment);
    } else if (label->property(shownColor).value<QColor>() == color) {
        return;
    }
    label->setTextColor(color);
    label->setProperty(shownColor, color);
}

// One line of an item: line breaks and tabs of a message or a name become blanks, so that no second
// line shows half in the label.
QString oneLine(const QString& text) {
    // Runs of blanks shrink to one and the ends are trimmed: "Hi\n\tBob " becomes "Hi Bob".
    return text.simplified();
}

// Decides where fitted() cuts. "+1 (2) 3-4" counts as a number, "Bob 2" does not because of its
// letters, and an empty text does not either.
bool looksLikeNumber(const QString& text) {
    for (QChar c : text)
        if (!c.isDigit() && c != u'+' && c != u' ' && c != u'-' && c != u'(' && c != u')' && c != u'/')
            return false;
    return !text.isEmpty();
}

// The text as it fits the label's width: whole, or cut with an ellipsis. A number loses its middle, so
// that its beginning and its end, by which people know it, stay.
QString fitted(const QString& text, const QWidget* label) {
    // Measures with the label's present font and width, so both must be final before the call; a
    // label resized later needs its text fitted again.
    const QFontMetricsF metrics(label->font());
    // A pixel of room for the rounding of the text's layout.
    const qreal room = std::max(0, label->width() - 1);
    if (metrics.horizontalAdvance(text) <= room) return text;
    return metrics.elidedText(text, looksLikeNumber(text) ? Qt::ElideMiddle : Qt::ElideRight, room);
}

// Fits an item's contents to the width the list gives it: what stands on the right moves with the right
// edge, the texts on the left take the width that was won or lost.
void fitItemToWidth(QWidget* itemView, QRV_Box* box) {
    // The box's left margin is taken to apply on the right as well. With a view of 300, the box at
    // 5 and 250 wide, boxWidth is 290 and change 40: widgets beyond 125 move 40 to the right, text
    // views before that grow by 40. The box's width records what the contents were last fitted to,
    // so a second call at the same view width finds no change and returns.
    const int boxWidth = itemView->width() - 2 * box->x();
    const int change = boxWidth - box->width();
    if (change == 0 || boxWidth <= 0) return;
    QWidget* content = box->contentView() ? box->contentView() : box;
    // Taken before anything is resized: the children still stand where the old width put them, and
    // the new middle could sort one to the wrong side.
    const int middle = content->width() / 2;
    for (QObject* child : content->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget) continue;
        if (widget->x() > middle)
            widget->move(widget->x() + change, widget->y());
        else if (qobject_cast<QRV_Framework_GUI_TextView*>(widget))
            widget->resize(std::max(1, widget->width() + change), widget->height());
    }
    box->resize(boxWidth, box->height());
    if (content != box && content->width() != boxWidth) content->resize(boxWidth, content->height());
}

// The button's action is a plain function, so the list comes in as the target; the cast lets a
// target of another class pass without effect.
void deleteThreadAction(QObject* target, QObject* sender) {
    if (auto* list = qobject_cast<ZQR_SMS_MailboxList*>(target)) list->DeleteThreadButton(sender);
}

void saveContactAction(QObject* target, QObject* sender) {
    if (auto* list = qobject_cast<ZQR_SMS_MailboxList*>(target)) list->SaveContactButton(sender);
}

ZQRSMS_ConversationHost& listHost() {
    return ZQRSMS_ConversationHost::Current();
}

} // namespace ZQR_SMS_MailboxListLocal
using namespace ZQR_SMS_MailboxListLocal;

ZQR_SMS_MailboxList* ZQR_SMS_MailboxList::InitWithCollectionView(QRV_Framework_CollectionView* collectionView,
                                                                 ZQRSMS_ThreadDisplay* contents) {
    // The view and the contents are set before the first UpdateContent, which already fills the
    // one and empties the other. Either may be null; the list then does without it.
    auto* list = new ZQR_SMS_MailboxList;
    listHost().ClearDelete();
    list->m_collectionView = collectionView;
    list->m_contents = contents;
    if (collectionView) {
        collectionView->setDelegate(list);
        collectionView->setSelectable(true);
        collectionView->SetReusesItemViews(true);
        // The list scrolls up and down only; its items take the width that the scroll view leaves.
        QWidget* port = collectionView->parentWidget();
        if (auto* scrollView = port ? qobject_cast<QRV_ScrollView*>(port->parentWidget()) : nullptr)
            scrollView->setHasHorizontalScroller(false);
    }
    list->m_subscriptions.push_back(
        QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages)->Subscribe());
    list->m_subscriptions.push_back(QRV_Framework_Root_Storage->Subscribe(kListContactsEntryChanged));
    list->m_subscriptions.push_back(
        QRV_Framework_Storage::Class_CreateNode(kListModems)->Subscribe(kListCurrentModemChanged));
    list->m_subscriptions.push_back(QRV_Framework_Root_Storage->Subscribe(kListDeliveredNumber));
    // Comes after the last subscription is added, so that the notifications of the whole set go to
    // the list.
    QRV_Framework_DivertSubscriptions(list->m_subscriptions, list);
    // This first pass runs while m_built is still false, so messages already stored are not taken
    // for arrivals.
    list->UpdateContent();
    return list;
}

ZQR_SMS_MailboxList::~ZQR_SMS_MailboxList() {
    // The subscriptions call into this object and go first. The delegate is withdrawn only if it
    // is still this list, since the view may have been given to another one.
    m_subscriptions.clear();
    m_threadTopNotifications.clear();
    if (m_collectionView && m_collectionView->delegate() == this) m_collectionView->setDelegate(nullptr);
}

QString ZQR_SMS_MailboxList::ShortenedText(const QString& text, int n) {
    // The length is counted without the dots, so the result can be n + 3 long: with n = 10, "Hello
    // world" (11) becomes "Hello worl...", while a text of exactly 10 stays whole.
    return text.size() > n ? text.left(n) + QStringLiteral("...") : text;
}

// --- Rebuilding
// ----------------------------------------------------------------------------------------------

void ZQR_SMS_MailboxList::UpdateContent() {
    // While the depth is above zero, SelectThread does not call back here. Without it, a selected
    // conversation that has vanished from the store would start pass after pass, as the search for
    // it fails each time. The guard lowers the depth on whichever way out is taken.
    ++m_passDepth;
    const auto passEnds = qScopeGuard([this] { --m_passDepth; });
    // Must be read before the selection is cleared and the keys are replaced, because it is found
    // through the old positions. ShowTable selects the same key again at its new place, if it
    // still has one.
    const QString selected = GetSelectedThread();
    SelectThread(QString());
    ZQRSMS_ConversationHost& h = listHost();
    // The filter takes its own copy of the IDs met so far, so while Build fills the table anew it
    // still compares with the previous pass and can tell new messages from old ones.
    m_table.Build(ZQRSMS_ConversationIndex::Shared(), PassFilter(m_table.MessageIDs()),
                  [&h](const QString& id, const QString& key) { h.AddNewMessage(id, key); });
    h.AddMessagesComplete();
    ++m_fullPasses;
    m_built = true;

    // Names are looked up once per conversation, for its latest message only.
    m_displayNames.clear();
    // Ends the watch on the former latest messages before the present ones are followed.
    m_threadTopNotifications.clear();
    for (const ZQRSMS_ThreadEntry& entry : m_table.Entries())
        FollowLatestText(entry.messageID);
    ShowTable(selected);
}

bool ZQR_SMS_MailboxList::AddMessages(const QVariantMap& added) {
    // False tells the caller to run UpdateContent. Messages entered before a failure need no
    // undoing, because that pass builds the table anew, and arrivals already noted stay in
    // m_arrivals.
    if (!m_built) return false;
    ++m_passDepth;
    const auto passEnds = qScopeGuard([this] { --m_passDepth; });
    const QString selected = GetSelectedThread();
    ZQRSMS_ConversationHost& h = listHost();
    const ZQRSMS_ThreadTable::Filter filter = PassFilter(m_table.MessageIDs());
    const ZQRSMS_ThreadTable::Visitor visitor = [&h](const QString& id, const QString& key) {
        h.AddNewMessage(id, key);
    };
    QStringList changed;
    for (auto it = added.cbegin(); it != added.cend(); ++it) {
        const QRV_Framework_StorageRef node = QRV::objectAs<QRV_Framework_Storage>(it.value());
        if (!node) return false;
        QVariantMap record;
        {
            // The lock covers just the copy; the filter and the visitor, which call the host, run
            // after it is released.
            std::lock_guard lock(node->ElementLock());
            record = node->GetElements();
        }
        // As a whole pass does: a child that is no message is passed over.
        if (!QRV::isNumber(record.value(QRV_Framework_SMS_Type_Key))) return false;
        const std::optional<QStringList> keys = m_table.Add({it.key(), record, node}, filter, visitor);
        if (!keys) return false;
        changed += *keys;
    }
    h.AddSomeMessagesComplete();
    // Reached when, for instance, the filter hid all the new messages: the selection and the open
    // conversation are then left untouched.
    if (changed.isEmpty()) return true;
    SelectThread(QString());
    for (const QString& key : std::as_const(changed)) {
        // The name was derived from the former latest message, so it has to be looked up anew. The
        // former message stays followed until the next whole pass.
        m_displayNames.remove(key);
        if (const ZQRSMS_ThreadEntry* entry = m_table.Find(key)) FollowLatestText(entry->messageID);
    }
    ShowTable(selected);
    return true;
}

void ZQR_SMS_MailboxList::FollowLatestText(const QString& messageID) {
    // The subscription lasts as long as m_threadTopNotifications holds it. Its handler uses this
    // list, which is why the destructor clears that container. A message no longer in the store is
    // simply not followed.
    const QRV_Framework_StorageRef message = QRV_Framework_SMS_GetMessage(messageID);
    if (!message) return;
    QRV_Framework_Storage_SubscriptionSet subscription{message->Subscribe(QRV_Framework_SMS_UserData_Key)};
    QRV_Framework_DivertSubscriptions_Invocation(
        subscription, [this](const QRV_Framework_StorageRef& node, const QString& element, const QVariant&) {
            if (element == QRV_Framework_SMS_UserData_Key) UpdateText(node);
        });
    m_threadTopNotifications.push_back(subscription.front());
}

void ZQR_SMS_MailboxList::ShowTable(const QString& selected) {
    // The keys are complete before setContent, because drawing an item asks GetSelectedThread,
    // which turns the view's index into a key through this list.
    m_collectionKeys.clear();
    m_collectionKeys.reserve(m_table.Entries().size());
    for (const ZQRSMS_ThreadEntry& entry : m_table.Entries())
        m_collectionKeys.append(entry.key);
    if (m_collectionView) {
        // The collection view keeps its items by place and draws only those in sight: a new
        // conversation costs one item, not a thousand item views.
        QVariantList content;
        content.reserve(m_collectionKeys.size());
        for (const QString& key : std::as_const(m_collectionKeys))
            content.append(key);
        m_collectionView->setContent(content);
    }
    SelectThread(selected);
}

QString ZQR_SMS_MailboxList::GetDisplayName(const QString& key) const {
    const auto cached = m_displayNames.constFind(key);
    if (cached != m_displayNames.cend()) return *cached;
    const ZQRSMS_ThreadEntry* entry = m_table.Find(key);
    // An unknown key gives a null name, which is not cached, so the name can still be found once
    // the conversation exists.
    if (!entry) return QString();
    QString name;
    if (const QRV_Framework_StorageRef message = QRV_Framework_SMS_GetMessage(entry->messageID)) {
        QVariantMap record;
        {
            std::lock_guard lock(message->ElementLock());
            record = message->GetElements();
        }
        // The name belongs to the other side: a message written here carries that address as its
        // destination, a received one as its originator. If the host finds nothing, the number
        // from the table stands in.
        name = listHost().NumberForKey(record, entry->sent ? QRV_Framework_SMS_DestinationAddress_Key
                                                           : QRV_Framework_SMS_OriginatingAddress_Key);
    }
    if (name.isEmpty()) name = entry->number;
    // Filling the cache does not change what the method answers, hence the cast in a const method.
    // UpdateContent and AddMessages drop names that may have become outdated.
    const_cast<ZQR_SMS_MailboxList*>(this)->m_displayNames.insert(key, name);
    return name;
}

// --- Selection
// -----------------------------------------------------------------------------------------------

int ZQR_SMS_MailboxList::IndexOfThread(const QString& thread) const {
    // Accepts a key, another form of a number, or a displayed name, tried in that order so that an
    // exact key wins. The names come last because they may have to be looked up for the whole
    // list.
    if (thread.isEmpty()) return -1;
    const int byKey = int(m_collectionKeys.indexOf(thread));
    if (byKey >= 0) return byKey;
    const int byNumber = int(m_collectionKeys.indexOf(m_table.KeyForNumber(thread)));
    if (byNumber >= 0) return byNumber;
    // A contact name: the most recent conversation shown under that name.
    for (int i = 0; i < m_collectionKeys.size(); ++i)
        if (GetDisplayName(m_collectionKeys[i]) == thread) return i;
    return -1;
}

void ZQR_SMS_MailboxList::SelectThread(const QString& thread) {
    QRV_Log(QRV_Log_Calls, "SelectThread %@", thread);
    int index = IndexOfThread(thread);
    // A conversation asked for right after its message was stored (a send shows the recipient's) is not
    // in the list until the store's notification comes: the list catches up with the store first.
    if (index < 0 && !thread.isEmpty() && m_passDepth == 0) {
        // The pass may restore the former selection on its way; the index found afterwards
        // replaces it. The selections made inside run with a depth above zero, so one call causes
        // at most one extra pass.
        UpdateContent();
        index = IndexOfThread(thread);
    }
    if (index < 0) {
        // The contents are emptied directly, so that this also happens when the view had no
        // selection to change.
        DisplayThread(QString());
        if (m_collectionView) m_collectionView->setSelectionIndexes({});
        return;
    }
    // Here the index is merely set; the conversation itself is opened by the view's
    // SelectionChanged callback.
    if (m_collectionView) m_collectionView->setSelectionIndexes({index});
}

void ZQR_SMS_MailboxList::SelectThreadForMessage(const QString& messageID) {
    if (messageID.isEmpty()) {
        // Being tied to this object, the delayed call is dropped if the list is destroyed within
        // the 200 ms.
        QTimer::singleShot(200, this, &ZQR_SMS_MailboxList::SelectDefaultThread);
        return;
    }
    const QRV_Framework_StorageRef message = QRV_Framework_SMS_GetMessage(messageID);
    const QString number =
        message ? ZQRSMS_AddressNumber(message->objectForKey(QRV_Framework_SMS_OriginatingAddress_Key))
                : QString();
    // The number is empty if the message is gone or has no originator, and the call then clears
    // the selection.
    SelectThread(number);
}

void ZQR_SMS_MailboxList::SelectDefaultThread() {
    // Position 0 is the conversation with the latest message.
    if (!m_collectionKeys.isEmpty() && m_collectionView) m_collectionView->setSelectionIndexes({0});
}

void ZQR_SMS_MailboxList::UnselectThread() {
    // The selection is cleared before UpdateContent, which would otherwise read it and restore it.
    if (m_collectionView) m_collectionView->setSelectionIndexes({});
    m_selectedItem = nullptr;
    UpdateContent();
    DisplayThread(QString());
}

void ZQR_SMS_MailboxList::DisplayThread(const QString& key) {
    // The contents answer with the conversation's draft, which goes on to the host. Null is passed
    // on as well, when there is no draft or no contents view.
    const QRV_Framework_StorageRef draft = m_contents ? m_contents->DisplayThread(key) : nullptr;
    listHost().LoadDraft(draft);
}

QString ZQR_SMS_MailboxList::GetSelectedThread() const {
    if (!m_collectionView) return QString();
    const QSet<int> selection = m_collectionView->selectionIndexes();
    // Answers a key just when a single item is selected. The range check below covers an index
    // that does not fit the present keys.
    if (selection.size() != 1) return QString();
    const int index = *selection.cbegin();
    return index >= 0 && index < m_collectionKeys.size() ? m_collectionKeys[index] : QString();
}

QString ZQR_SMS_MailboxList::GetNumber(const QString& key) const {
    const ZQRSMS_ThreadEntry* entry = m_table.Find(key);
    return entry ? entry->number : QString();
}

QString ZQR_SMS_MailboxList::GetSelectedNumber() const {
    return GetNumber(GetSelectedThread());
}

// Opens and publishes the selected conversation, or withdraws it. Moving from row 5 to row 2
// reports row 2 as selected first; row 5's deselection then differs from m_selectedItem and is
// ignored. Moving from row 2 to row 5 reports the deselection first, so the publication is removed
// and then set again.
void ZQR_SMS_MailboxList::QRV_Framework_CollectionView_SelectionChanged(
    QRV_Framework_CollectionView_Item* item) {
    const QString key = item->representedObject().toString();
    // Keys are phone numbers: only at the debug level.
    QRV_Log(QRV_Log_Calls, "Conversation selection changed: %@", key);
    if (!item->isSelected()) {
        // The collection view tells items in their order: when the selection moves to an earlier item,
        // the old one is deselected after the new one was selected, and must not take back its
        // publication.
        if (item != m_selectedItem && m_selectedItem) return;
        m_selectedItem = nullptr;
        if (m_contents) DisplayThread(QString());
        QRV_Framework_Root_Storage->removeObjectForKey(kListSelectionChanged);
        listHost().SelectionChanged(QString());
        return;
    }
    m_selectedItem = item;
    DisplayThread(key);
    QRV_Framework_Root_Storage->setObject(key, kListSelectionChanged);
    listHost().SelectionChanged(key);
    // The new-message mark is reset before the item is redrawn, since drawing asks the host for
    // it.
    listHost().ResetNewMessage(key);
    item->Update();
    UpdateSendBtn(key);
}

void ZQR_SMS_MailboxList::UpdateSendBtn(const QString& key) {
    // Enables sending when the latest message is a draft and a modem is present; otherwise the
    // button is left as it is.
    const ZQRSMS_ThreadEntry* entry = m_table.Find(key);
    if (!entry || !QRV_Framework_GetModem()) return;
    const QRV_Framework_StorageRef message = QRV_Framework_SMS_GetMessage(entry->messageID);
    if (message &&
        QRV::toInt64(message->objectForKey(QRV_Framework_SMS_Type_Key), -1) == QRV_Framework_SMS_Type_Draft)
        listHost().EnableSendForDraft();
}

// --- Items
// ---------------------------------------------------------------------------------------------------

void ZQR_SMS_MailboxList::QRV_Framework_CollectionView_InitGUIforItem(
    QRV_Framework_CollectionView_Item*, QRV_Framework_SkinnedView* view,
    const QRV_Framework_GUIObjectsRef& objects) {
    if (!objects) return;
    // The texts are cut to a single line's width, so the labels must not wrap.
    for (const QString& name : {kListNumber, kListMessageText, kListMessageDate})
        if (auto* label = objects->object<QRV_Framework_GUI_TextView>(name)) label->setWrapping(false);
    if (view) {
        // Remembered by view, so that the event filter finds the box when this view is resized.
        // The first fit is made right here, without waiting for a resize.
        m_itemBoxes.insert(view, objects->object<QRV_Box>(kListBox));
        view->installEventFilter(this);
        if (QRV_Box* box = m_itemBoxes.value(view)) fitItemToWidth(view, box);
    }
    if (QObject* button = objects->object(kListDeleteThread)) {
        QRV_Framework_GUI_SetTarget(button, this);
        QRV_Framework_GUI_SetAction(button, &deleteThreadAction);
    }
    if (QObject* button = objects->object(kListSaveContact)) {
        QRV_Framework_GUI_SetTarget(button, this);
        QRV_Framework_GUI_SetAction(button, &saveContactAction);
    }
}

void ZQR_SMS_MailboxList::QRV_Framework_CollectionView_UpdateItem(QRV_Framework_CollectionView_Item* item) {
    // Item views are reused, so the parts are set in both directions, shown or hidden, selected or
    // not, rather than relying on a fresh view. If the conversation or its message is gone, the
    // drawing is skipped but the check of the pending deletion at the end still runs.
    const QString key = item->representedObject().toString();
    const ZQRSMS_ThreadEntry* entry = m_table.Find(key);
    const QRV_Framework_StorageRef message = entry ? QRV_Framework_SMS_GetMessage(entry->messageID) : nullptr;
    const QRV_Framework_GUIObjectsRef& objects = item->GUIObjects();
    if (entry && message && objects) {
        const bool selected = item->isSelected();
        const QColor color = itemTextColor(selected);
        // The date first: the name takes the room that the date's text leaves beside it.
        auto* dateLabel = objects->object<QRV_Framework_GUI_TextView>(kListMessageDate);
        if (dateLabel) {
            // The service centre's time is preferred; a message without one shows the date by
            // which the table ordered it.
            const QVariant date = message->objectForKey(QRV_Framework_SMS_ServiceCenterTimestamp_Key);
            listShowText(dateLabel,
                         fitted(QRV_Framework_CompressedTimeString(QRV::isDate(date) ? date.toDateTime()
                                                                                     : entry->date),
                                dateLabel),
                         color);
        }
        if (auto* label = objects->object<QRV_Framework_GUI_TextView>(kListNumber)) {
            if (dateLabel && dateLabel->x() > label->x()) {
                const qreal dateText =
                    QFontMetricsF(dateLabel->font()).horizontalAdvance(dateLabel->string());
                // Counts on the date's text ending at its label's right edge, and must follow the
                // date's drawing, whose text it measures. With the date label at 200 and 80 wide,
                // a text of 50 and the name at 10, the room is 200 + 80 - 50 - 6 - 10 = 214.
                const int room = dateLabel->x() + dateLabel->width() - int(std::ceil(dateText)) -
                                 kListNameDateGap - label->x();
                if (room > 0 && room != label->width()) label->resize(room, label->height());
            }
            const QString name = GetDisplayName(key);
            listShowText(label, fitted(oneLine(name), label), color);
            // Qt would show a tool tip that looks like markup as rich text; a name is shown as written.
            const QString tip =
                Qt::mightBeRichText(name) ? Qt::convertFromPlainText(name, Qt::WhiteSpaceNormal) : name;
            if (label->toolTip() != tip) label->setToolTip(tip);
        }
        if (auto* box = objects->object<QRV_Box>(kListBox)) {
            const auto fill = ZQR_GUIColor(selected ? kListSelectedColor : kListUnselectedColor);
            if (fill && box->fillColor() != *fill) box->setFillColor(*fill);
        }
        if (auto* mark = objects->object<QWidget>(kListNewMessageBox)) {
            const bool isNew = listHost().CheckNewMessage(key);
            // Equality here means that the mark's state is wrong: hidden though new, or shown
            // though not. isHidden is asked because isVisible would also be false while a parent
            // is hidden.
            if (mark->isHidden() == isNew) mark->setVisible(isNew);
        }
        if (auto* label = objects->object<QRV_Framework_GUI_TextView>(kListMessageText)) {
            const QVariant text = message->objectForKey(QRV_Framework_SMS_UserData_Key);
            listShowText(label,
                         QRV::isString(text)
                             ? fitted(ShortenedText(oneLine(text.toString()), kListPreviewLength), label)
                             : QString(),
                         color);
        }
        if (auto* button = objects->object<QWidget>(kListSaveContact)) {
            // Saving is offered just for numbers the phonebook does not know.
            const bool known = QRV_Framework_Phonebook_LookupNumber(entry->number).isValid();
            if (button->isHidden() != known) button->setHidden(known);
        }
    }
    // A pending Delete Thread stays only while its conversation is the selected one.
    const QVariantMap pending = listHost().GetDeleteData();
    const QString pendingKey = pending.value(kListDeleteThreadRequest).toString();
    if (pendingKey.isEmpty() || pendingKey != GetSelectedThread()) listHost().ClearDelete();
}

void ZQR_SMS_MailboxList::DeleteThreadButton(QObject* sender) {
    auto* item = QRV_Framework_CollectionView::ItemForGUIObject(qobject_cast<QWidget*>(sender));
    if (!item || !m_collectionView) return;
    const int index = m_collectionView->indexOfItem(item);
    if (index < 0) return;
    // Selecting comes before OpenDelete: drawing an item clears a pending deletion whose
    // conversation is not the selected one, so the opposite order could drop the request at once.
    m_collectionView->setSelectionIndexes({index});
    const QString key = item->representedObject().toString();
    listHost().OpenDelete(
        this, {{kListDeleteThreadRequest, key}},
        QRV_Format(QRV_Framework_GetString(kListTextDeleteThread).toUtf8().constData(), GetDisplayName(key)),
        qobject_cast<QWidget*>(sender));
}

void ZQR_SMS_MailboxList::SaveContactButton(QObject* sender) {
    auto* item = QRV_Framework_CollectionView::ItemForGUIObject(qobject_cast<QWidget*>(sender));
    if (!item || !m_collectionView) return;
    const int index = m_collectionView->indexOfItem(item);
    if (index >= 0) m_collectionView->setSelectionIndexes({index});
    const QString number = GetNumber(item->representedObject().toString());
    // New contacts go to the SIM's book: say so when there is none or it has no room, rather than
    // opening a page that cannot save.
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    // Without a modem there are no books, which ends in the same message as a missing SIM book.
    const QVariantMap books =
        modem ? modem->objectForKey(QRV_Framework_Phonebook_Key).toMap() : QVariantMap();
    QVariantMap sim;
    for (const QVariant& book : books)
        if (book.toMap().value(QRV_Phonebook_ID_Key).toString() == kListSIMStorage) sim = book.toMap();
    if (sim.isEmpty()) {
        listHost().ShowStatus(QRV_Framework_GetString(kListTextNoSIMBook), true);
        return;
    }
    // Missing counts become -1. A total that is unknown does not block saving, nor does an unknown
    // use against a known total above zero; 250 used of 250 does, and so does 0 of 0.
    const qint64 used = QRV::toInt64(sim.value(QRV_Phonebook_EntriesUsed_Key), -1);
    const qint64 total = QRV::toInt64(sim.value(QRV_Phonebook_EntriesTotal_Key), -1);
    if (total >= 0 && used >= total) {
        listHost().ShowStatus(QRV_Framework_GetString(kListTextSIMBookFull), true);
        return;
    }
    listHost().AddContact(number);
}

// --- Deleting
// ------------------------------------------------------------------------------------------------

void ZQR_SMS_MailboxList::ZQRSMS_Delete_Perform(const QVariantMap& request) {
    const QString key = request.value(kListDeleteThreadRequest).toString();
    // A request without a conversation key is not one of this list's and is left alone.
    if (key.isEmpty()) return;
    bool shown = false;
    // Every message with this correspondent goes, also those the views hide without a modem.
    for (const ZQRSMS_StoredMessage& message : ZQRSMS_ConversationIndex::Shared().MessagesOfThread(key)) {
        listHost().DeleteMessage(message.id);
        shown = true;
    }
    // The open conversation is emptied before the deletion is carried out, which happens once,
    // after the loop has named the messages.
    if (shown && m_contents) m_contents->DisplayThread(QString());
    QRV_Framework_SMS_Delete_PerformDelete();
}

// --- Notifications
// -------------------------------------------------------------------------------------------

bool ZQR_SMS_MailboxList::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        auto* view = qobject_cast<QWidget*>(watched);
        if (QRV_Box* box = view ? m_itemBoxes.value(view) : nullptr) {
            // Resizes the box inside the view but not the view itself, so it causes no further
            // resize event here.
            fitItemToWidth(view, box);
            // The texts are cut to the new width.
            if (auto* item = QRV_Framework_CollectionView::ItemForGUIObject(view)) item->Update();
        }
    }
    return QObject::eventFilter(watched, event);
}

ZQRSMS_ThreadTable::Filter ZQR_SMS_MailboxList::PassFilter(const QSet<QString>& met) {
    // Besides deciding what is shown, the filter notes arrivals. A hidden message is turned away
    // before that, yet its ID still counts as met, so it is no arrival if a later pass shows it.
    // m_built is read when a message is checked, not when the filter is made.
    return [this, met](const ZQRSMS_StoredMessage& m) {
        if (!listHost().CheckShowMessage(m.record, m.node)) return false;
        // Whichever pass meets a message first (the store's notification may come after another pass),
        // the list learns of its arrival; the first pass meets what was there before the list.
        if (m_built && !met.contains(m.id) &&
            QRV::toInt64(m.record.value(QRV_Framework_SMS_Type_Key), -1) == QRV_Framework_SMS_Type_Received)
            m_arrivals.insert(m.id);
        return true;
    };
}

QString ZQR_SMS_MailboxList::NewestArrivalThread() const {
    QString newest;
    QDateTime newestDate;
    // The set has no order, so the dates decide; of equal dates, whichever comes up first stays.
    for (const QString& id : m_arrivals) {
        const QRV_Framework_StorageRef message = QRV_Framework_SMS_GetMessage(id);
        if (!message) continue;
        QVariantMap record;
        {
            std::lock_guard lock(message->ElementLock());
            record = message->GetElements();
        }
        // Uses the keys of the present table, so the table must have been brought up to date
        // before this is called.
        const QString key =
            ZQRSMS_ThreadTable::AddressKey(record, QRV_Framework_SMS_OriginatingAddress_Key, m_table.Keys());
        // Only a conversation the list shows.
        if (key.isEmpty() || !m_table.Find(key)) continue;
        const QDateTime date = ZQRSMS_ThreadTable::MessageDate(id, record);
        if (newest.isEmpty() || date > newestDate) {
            newest = key;
            newestDate = date;
        }
    }
    return newest;
}

void ZQR_SMS_MailboxList::UpdateText(const QRV_Framework_StorageRef& message) {
    // Redraws the selected item alone, and only if the changed message belongs to its
    // conversation; with nothing selected there is nothing to do.
    if (!message || !m_selectedItem) return;
    QVariantMap record;
    {
        std::lock_guard lock(message->ElementLock());
        record = message->GetElements();
    }
    QString key =
        ZQRSMS_ThreadTable::AddressKey(record, QRV_Framework_SMS_OriginatingAddress_Key, m_table.Keys());
    if (key.isEmpty())
        key =
            ZQRSMS_ThreadTable::AddressKey(record, QRV_Framework_SMS_DestinationAddress_Key, m_table.Keys());
    if (key == m_selectedItem->representedObject().toString()) m_selectedItem->Update();
}

void ZQR_SMS_MailboxList::QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                                      const QString& element,
                                                                      const QVariant& value) {
    if (!node) return;
    // A null element means that the node's children changed, not one of its values.
    if (element.isNull()) {
        if (node != QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages)) return;
        // Messages just stored change only their conversations; anything else needs a whole pass.
        const QVariantMap change = value.toMap();
        const QVariant added = change.value(QStringLiteral("Added Nodes"));
        // AddMessages runs inside the condition, and just when additions are the sole change: a
        // map that also reports something else has a size above 1 and goes straight to the whole
        // pass.
        if (change.size() != 1 || !QRV::isDictionary(added) || !AddMessages(added.toMap())) UpdateContent();
        // A message that arrives while the panel is open brings its conversation forward. Only a received
        // one: the user's own message (a send, a draft) and the store announcing what it holds move
        // nothing, and neither does a conversation that merely still carries its new-message mark.
        const ZQRPanelClass* panel = ZQRPanelClass::Panels().value(kListSMSPanel);
        const QString arrival = panel && panel->IsActive() ? NewestArrivalThread() : QString();
        // Cleared even when the panel is not active, so that opening it later does not jump to an
        // old arrival, but only after NewestArrivalThread has read the set.
        m_arrivals.clear();
        if (!arrival.isEmpty()) SelectThread(arrival);
    } else if (element == kListContactsEntryChanged || element == kListCurrentModemChanged) {
        // The display names, and which messages are shown, may depend on the contacts and the
        // modem, so everything is built again.
        UpdateContent();
    } else if (element == kListDeliveredNumber) {
        // Removing the element or storing an empty text selects nothing and leaves the present
        // selection.
        if (QRV::isString(value) && !value.toString().isEmpty()) {
            QRV_Log(QRV_Log_Calls, "SMS List opening message thread (draft)- %@", value);
            SelectThread(value.toString());
        }
    }
}
