// The conversation list of the SMS panel: one item per correspondent in the collection view "SMS:
// Mailboxes List", the conversation with the latest message first. An item shows the contact's name or
// the number, the beginning and the compact date of the latest message, the new-message mark, Save
// Contact (for numbers the phonebook does not know) and Delete Thread. Selecting an item shows the
// conversation in the conversation view, hands its draft to the send row and publishes its key in the
// root's "ZQRSMS SelectionSMS Changed".
//
// Conversations are keyed by the correspondent's normalised number (ZQRSMS_ConversationKey.h), never by
// a display name. The list rebuilds its table whenever a message comes or goes, a contact changes or the
// modem changes, and keeps the selected conversation by its key; a conversation asked for before the store
// told the list of its message is found by catching up at once. A received message that arrives while
// the SMS panel is active selects its conversation; the user's own messages and the new-message marks
// move nothing. The collection view keeps its items and makes views only for those in sight: a new
// conversation costs one item, and only what shows is drawn.
// Every text of an item is one line that fits its label, whole or cut with an ellipsis; the items take the
// width of the list, which never scrolls sideways.
//
// Main thread only.
#pragma once

#include "Core/QRV_Framework_Storage_Subscription.h"
#include "GUI_Old/Views/QRV_Framework_CollectionView.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ConversationHost.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ThreadTable.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QStringList>

class QRV_Box;
class ZQRSMS_ThreadDisplay;

class ZQR_SMS_MailboxList : public QObject,
                            public QRV_Framework_CollectionView_Delegate,
                            public ZQRSMS_ConversationDeleteTarget {
    Q_OBJECT
public:
    // The list (owned by the caller) on the collection view, showing conversations in the view.
    static ZQR_SMS_MailboxList* InitWithCollectionView(QRV_Framework_CollectionView* collectionView,
                                                       ZQRSMS_ThreadDisplay* contents);
    ~ZQR_SMS_MailboxList() override;

    // A whole pass over the store.
    void UpdateContent();
    // Enters messages just stored ({ID: node}) into their conversations only; false when they need a
    // whole pass (nothing shown has changed then).
    bool AddMessages(const QVariantMap& added);
    // The whole passes made so far.
    int FullPasses() const { return m_fullPasses; }
    // A conversation key, a number in any form, or a contact name; null deselects. Nothing found empties
    // the conversation view.
    void SelectThread(const QString& thread);
    // The conversation of the message's sender (a message written here deselects); a null ID selects the
    // first conversation 0.2 seconds later.
    void SelectThreadForMessage(const QString& messageID);
    void SelectDefaultThread();
    void UnselectThread();
    void DisplayThread(const QString& key);

    QString GetSelectedThread() const;
    // The number of the conversation's latest message: where it went when written here, else where it
    // came from; null for an unknown key.
    QString GetNumber(const QString& key) const;
    QString GetSelectedNumber() const;
    // The display form of the conversation (contact name or number).
    QString GetDisplayName(const QString& key) const;

    // The delete box's OK: {"Delete Thread": key} deletes every message to or from that correspondent.
    void ZQRSMS_Delete_Perform(const QVariantMap& request) override;
    void DeleteThreadButton(QObject* sender);
    void SaveContactButton(QObject* sender);

    QRV_Framework_CollectionView* CollectionView() const { return m_collectionView.data(); }
    ZQRSMS_ThreadDisplay* Contents() const { return m_contents.data(); }
    const QStringList& CollectionKeys() const { return m_collectionKeys; }
    const ZQRSMS_ThreadTable& Table() const { return m_table; }
    // The cut text of an item: the first n characters and "..." when it is longer.
    static QString ShortenedText(const QString& text, int n);

    void QRV_Framework_CollectionView_InitGUIforItem(QRV_Framework_CollectionView_Item* item,
                                                     QRV_Framework_SkinnedView* view,
                                                     const QRV_Framework_GUIObjectsRef& objects) override;
    void QRV_Framework_CollectionView_UpdateItem(QRV_Framework_CollectionView_Item* item) override;
    void QRV_Framework_CollectionView_SelectionChanged(QRV_Framework_CollectionView_Item* item) override;

    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ZQR_SMS_MailboxList() = default;
    void UpdateText(const QRV_Framework_StorageRef& message);
    void UpdateSendBtn(const QString& key);
    int IndexOfThread(const QString& thread) const;
    // Follows the latest message's text, which its item shows.
    void FollowLatestText(const QString& messageID);
    // The items of the table's conversations, the selected one kept by its key.
    void ShowTable(const QString& selected);
    // The filter of a pass: the messages the views show. Received ones not among those met before are
    // noted as arrivals.
    ZQRSMS_ThreadTable::Filter PassFilter(const QSet<QString>& met);
    // The conversation of the newest arrival that the list shows, or null.
    QString NewestArrivalThread() const;

    QPointer<QRV_Framework_CollectionView> m_collectionView;
    QPointer<ZQRSMS_ThreadDisplay> m_contents;
    QRV_Framework_Storage_SubscriptionSet m_subscriptions;
    ZQRSMS_ThreadTable m_table;
    QHash<QString, QString> m_displayNames;
    QStringList m_collectionKeys;
    QPointer<QRV_Framework_CollectionView_Item> m_selectedItem;
    QRV_Framework_Storage_SubscriptionSet m_threadTopNotifications;
    // Each item view's box, whose contents follow the width the list gives the item.
    QHash<const QWidget*, QPointer<QRV_Box>> m_itemBoxes;
    bool m_built = false;
    int m_fullPasses = 0;
    // Inside a pass (whole or of some messages), which selects again what it found selected.
    int m_passDepth = 0;
    // Received messages the passes met for the first time since the store last told of new messages.
    QSet<QString> m_arrivals;
};
