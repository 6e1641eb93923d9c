// The message store as the conversations read it, kept from one use to the next: every message of
// "Messages" with its elements, its two addresses' normalised numbers and its date, the conversation keys
// of all those numbers, and per number the messages that carry it. Opening a conversation then reads only
// that conversation's messages, and the conversation list keys each message once, not at every pass.
//
// Every use first catches up with the store, at once rather than on a notification that comes later: the
// children added or removed since (the node's change count says whether any were) and the messages whose
// elements changed (a draft stored again to another recipient). The index holds a copy of each message's
// element map; the store's map is shared with it until the message is written, which detaches the
// store's, so a message whose map is still shared with the copy is known to be unchanged. Messages moved
// to another folder stay in "Messages" and in their conversation.
//
// Main thread only (it reads the nodes under their locks, like any reader).
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ConversationKey.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ThreadTable.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

#include <array>
#include <map>
#include <memory>

class ZQRSMS_ConversationIndex {
public:
    // One message of the store. A child whose record is not a message (no "Type") is held too, so that
    // it is not read again, but takes part in nothing.
    struct Entry {
        ZQRSMS_StoredMessage message;
        // The normalised numbers of "TP-DA" and "TP-OA" (null where it has none).
        std::array<QString, 2> numbers;
        QDateTime date; // ZQRSMS_ThreadTable::MessageDate
        bool isMessage = false;
    };

    // The index of the process.
    static ZQRSMS_ConversationIndex& Shared();

    // Catches up with the store (see above).
    void Sync();
    // Every entry in the store's order, as of the last catch-up.
    const std::map<QString, Entry>& Entries() const;
    // The keys noted from every address of the messages, as of the last catch-up.
    const ZQRSMS_ConversationKeys& Keys() const;
    // The messages of the conversation (shown or not) in the store's order: those whose destination or
    // originator keys to it.
    QList<ZQRSMS_StoredMessage> MessagesOfThread(const QString& key);

    // The messages read since the index began (a whole first pass counts every message).
    qint64 Reads() const { return m_reads; }
    // Forgets the store: the next use reads every message again, as the first use after the start does.
    void Reset();

private:
    void Read(Entry& entry, const QString& id, const QRV_Framework_StorageRef& node);
    void Enter(const QString& id, const Entry& entry);
    void Leave(const QString& id, const Entry& entry);

    std::weak_ptr<QRV_Framework_Storage> m_store;
    quint32 m_childrenChanges = 0;
    std::map<QString, Entry> m_entries;
    // Number -> the IDs of the messages that carry it in either address, each once.
    QHash<QString, QStringList> m_byNumber;
    ZQRSMS_ConversationKeys m_keys;
    // A number left the store: its keys are noted again from the numbers that stay.
    bool m_keysStale = false;
    qint64 m_reads = 0;
};
