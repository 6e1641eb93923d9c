// The conversations of the SMS store: which messages belong to which correspondent, and each
// conversation's latest message. The conversation list shows the table. One pass meets every message of
// "Messages" once; the list's passes take the messages, their numbers and keys from the conversation
// index (ZQRSMS_ConversationIndex.h), which reads only what changed since.
//
// A message belongs to the conversation of its destination ("TP-DA", it was written here) and to that of
// its originator ("TP-OA"), whichever it has. The latest message is the one with the latest date ("TP-SCTS",
// else "Sending completed", else the creation time in its ID); of equal dates the one met first stays.
//
// Main thread (it reads the store's nodes under their locks, like any reader).
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ConversationKey.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class ZQRSMS_ConversationIndex;

// One message as the pass read it.
struct ZQRSMS_StoredMessage {
    QString id;
    QVariantMap record;
    QRV_Framework_StorageRef node;
};

struct ZQRSMS_ThreadEntry {
    QString key;       // the conversation key (ZQRSMS_ConversationKeys)
    QString messageID; // the latest message
    bool sent = false; // found through the latest message's "TP-DA": it was written here
    QString number;    // that address's number as the message holds it (with "+" when international)
    QDateTime date;
};

class ZQRSMS_ThreadTable {
public:
    using Filter = std::function<bool(const ZQRSMS_StoredMessage& message)>;
    // Called for every message entered under a key, in store order.
    using Visitor = std::function<void(const QString& messageID, const QString& key)>;

    // The messages of "Messages" in the node's order, each with a copy of its elements. A child whose
    // record is not a message (no "Type") is logged and passed over.
    static QList<ZQRSMS_StoredMessage> ReadStore();

    // Builds the table from the messages that pass the filter (no filter: all).
    void Build(const QList<ZQRSMS_StoredMessage>& messages, const Filter& filter = {},
               const Visitor& visitor = {});
    // The same from the index's messages, numbers, dates and keys, read once and kept between passes.
    void Build(ZQRSMS_ConversationIndex& index, const Filter& filter = {}, const Visitor& visitor = {});

    // Enters one message stored since the last Build (or Add) as Build would have met it, and answers
    // the keys of the conversations it changed. Null when only a new Build can tell: the message was met
    // before, it changes the key of numbers met before, or its date equals another conversation's
    // (their order is the store's); the table is then to be built again.
    std::optional<QStringList> Add(const ZQRSMS_StoredMessage& message, const Filter& filter = {},
                                   const Visitor& visitor = {});

    // The conversations, latest message first.
    const QList<ZQRSMS_ThreadEntry>& Entries() const { return m_entries; }
    const ZQRSMS_ThreadEntry* Find(const QString& key) const;
    // The IDs of every message the pass met, shown or not.
    const QSet<QString>& MessageIDs() const { return m_ids; }
    // The key of any form of a number in this pass (a contact's number, a delivered-report number).
    QString KeyForNumber(const QString& number) const;
    const ZQRSMS_ConversationKeys& Keys() const { return m_keys; }

    // The keys of the message's destination and originator (null where it has none).
    static QString AddressKey(const QVariantMap& record, const QString& addressKey,
                              const ZQRSMS_ConversationKeys& keys);
    // The date that orders the message among its conversation's.
    static QDateTime MessageDate(const QString& id, const QVariantMap& record);

private:
    // Orders the entries latest first (equal dates keep their order) and indexes them by key.
    void SortByDate();
    // One message of a pass: its two normalised numbers, its date when known.
    struct Pass {
        const ZQRSMS_StoredMessage* message;
        const std::array<QString, 2>* numbers;
        const QDateTime* date;
    };
    void BuildFrom(const std::vector<Pass>& pass, ZQRSMS_ConversationKeys keys, const Filter& filter,
                   const Visitor& visitor);

    QList<ZQRSMS_ThreadEntry> m_entries;
    QHash<QString, int> m_index;
    ZQRSMS_ConversationKeys m_keys;
    // Every message of the pass, shown or not.
    QSet<QString> m_ids;
};
