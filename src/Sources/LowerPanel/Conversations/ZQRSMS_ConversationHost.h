// What the conversation list, the conversation view and the message bubbles ask of the rest of the SMS
// panel: the display form of an address, which messages are shown, the delete box, the new-message
// marks, the compose view and the send row under the conversation. The SMS panel installs its own host;
// until then (and in tests) the default host answers from the SMS engine and the phonebook directly and
// lets the calls that need the panel's windows pass with a log line.
//
// Main thread only.
#pragma once

#include "Core/QRV_Framework_Storage.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <memory>

class QWidget;

// The object that performs a request confirmed in the delete box.
class ZQRSMS_ConversationDeleteTarget {
public:
    virtual ~ZQRSMS_ConversationDeleteTarget() = default;
    virtual void ZQRSMS_Delete_Perform(const QVariantMap& request) = 0;
};

class ZQRSMS_ConversationHost {
public:
    virtual ~ZQRSMS_ConversationHost();

    // The installed host, or the default one.
    static ZQRSMS_ConversationHost& Current();
    // Installs a host (nullptr: the default again).
    static void Install(std::shared_ptr<ZQRSMS_ConversationHost> host);

    // The display form of the message's address ("TP-OA", "TP-DA"): the contact's name when the
    // phonebook knows the number, else the number; null when the message has no such address.
    virtual QString NumberForKey(const QVariantMap& message, const QString& addressKey);
    // Whether the SMS views show the message (with a modem every message, without one drafts only); the
    // node is the message's own in the store, or nullptr.
    virtual bool CheckShowMessage(const QVariantMap& message, const QRV_Framework_StorageRef& node);
    // Removes the message from the five standard folders (stored messages go once no folder holds them).
    virtual void DeleteMessage(const QString& messageID);

    // The delete box: asks the user, then hands the request to the target.
    virtual void OpenDelete(ZQRSMS_ConversationDeleteTarget* target, const QVariantMap& request,
                            const QString& message, QWidget* anchor);
    virtual void ClearDelete();
    virtual QVariantMap GetDeleteData();

    // The new-message table.
    virtual void AddNewMessage(const QString& messageID, const QString& threadKey);
    virtual void AddMessagesComplete();
    // Ends a pass over some messages only: the table keeps the messages the pass did not meet.
    virtual void AddSomeMessagesComplete();
    virtual bool CheckNewMessage(const QString& threadKey);
    virtual void ResetNewMessage(const QString& threadKey);

    // The compose view.
    virtual void OpenReply(const QRV_Framework_StorageRef& message);
    virtual void OpenForward(const QRV_Framework_StorageRef& message);
    virtual void OpenExisting(const QRV_Framework_StorageRef& message);

    // The send row under the conversation.
    virtual void LoadDraft(const QRV_Framework_StorageRef& draftOrNull);
    // The selected conversation's latest message is a draft: its send button may be enabled.
    virtual void EnableSendForDraft();
    // The selected conversation (its key, null for none) has been published in the root node.
    virtual void SelectionChanged(const QString& key);

    // Save Contact: the contacts page opens with a new contact of that number.
    virtual void AddContact(const QString& number);

    // A short message on the main window's status line (red for a failure), cleared after 5 seconds.
    virtual void ShowStatus(const QString& text, bool failure);

private:
    QVariantMap m_deleteData;
    ZQRSMS_ConversationDeleteTarget* m_deleteTarget = nullptr;
};
