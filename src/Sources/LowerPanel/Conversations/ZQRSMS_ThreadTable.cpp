/*
 * Keeps one entry per conversation key, holding that conversation's latest message, and orders the
 * entries latest first. Both Build variants turn their source into a list of Pass records and hand
 * it to BuildFrom, which replaces the whole table. Add takes in a single new message without a
 * full pass and answers nullopt where only a new Build gives the right result. The two paths share
 * m_keys, m_ids and m_index, whose positions into m_entries have to be rewritten after every sort.
 */
#include "Sources/LowerPanel/Conversations/ZQRSMS_ThreadTable.h"

#include "Sources/LowerPanel/Conversations/ZQRSMS_ConversationIndex.h"

#include "Core/QRV_Framework_Log.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"
#include "Platform/Foundation/QRV_Value.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

namespace ZQRSMS_ThreadTableLocal {

// The order counts: position 0 is the destination and 1 the originating address, and the number
// pairs of every pass are read by the same position.
const QString kTableAddressKeys[2] = {QRV_Framework_SMS_DestinationAddress_Key,
                                      QRV_Framework_SMS_OriginatingAddress_Key};

// Build, Add and AddressKey all read addresses through here, so that one number gives the same
// text on each path.
QString tableNormalisedAddress(const QVariantMap& record, const QString& addressKey) {
    return ZQRSMS_NormalisedNumber(ZQRSMS_AddressNumber(record.value(addressKey)));
}

// Every message's two addresses, read and normalised once, and the keys noted from all of them: a key
// needs every number of the pass before the first is keyed.
struct TableAddresses {
    explicit TableAddresses(const QList<ZQRSMS_StoredMessage>& messages) {
        numbers.reserve(std::size_t(messages.size()));
        for (const ZQRSMS_StoredMessage& message : messages) {
            std::array<QString, 2>& pair = numbers.emplace_back();
            for (std::size_t a = 0; a < 2; ++a) {
                pair[a] = tableNormalisedAddress(message.record, kTableAddressKeys[a]);
                keys.Note(pair[a]);
            }
        }
    }
    std::vector<std::array<QString, 2>> numbers;
    ZQRSMS_ConversationKeys keys;
};

} // namespace ZQRSMS_ThreadTableLocal
using namespace ZQRSMS_ThreadTableLocal;

QList<ZQRSMS_StoredMessage> ZQRSMS_ThreadTable::ReadStore() {
    const QRV_Framework_StorageRef store = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages);
    QRV_Framework_Storage::ChildrenMap children;
    {
        // The child map is copied under the store's lock and the records are read after its
        // release, so this function never holds the store's lock and a node's lock together.
        std::lock_guard lock(store->NodeLock());
        children = store->GetChildren();
    }
    QList<ZQRSMS_StoredMessage> messages;
    messages.reserve(qsizetype(children.size()));
    for (const auto& [id, node] : children) {
        if (!node) continue;
        QVariantMap record;
        {
            // Copying the elements under the node's lock gives the type check and all later
            // readers one consistent state of the message.
            std::lock_guard lock(node->ElementLock());
            record = node->GetElements();
        }
        if (!QRV::isNumber(record.value(QRV_Framework_SMS_Type_Key))) {
            QRV_Log(QRV_Log_Error, "Stored SMS %@ without a message type ignored", id);
            continue;
        }
        messages.append({id, record, node});
    }
    return messages;
}

QString ZQRSMS_ThreadTable::AddressKey(const QVariantMap& record, const QString& addressKey,
                                       const ZQRSMS_ConversationKeys& keys) {
    return keys.Key(tableNormalisedAddress(record, addressKey));
}

// The service centre's timestamp wins over the sent date, and a value that is no date is passed
// over. From an ID, microseconds are cut to milliseconds: 1700000000 s and 250999 µs give
// 1700000000250.
QDateTime ZQRSMS_ThreadTable::MessageDate(const QString& id, const QVariantMap& record) {
    for (const QString& key : {QRV_Framework_SMS_ServiceCenterTimestamp_Key, QRV_Framework_SMS_Sent_Key}) {
        const QVariant value = record.value(key);
        if (QRV::isDate(value)) return value.toDateTime();
    }
    // A message without dates was made here: its ID holds its creation time.
    if (const auto parts = QRV_Framework_SMS_ParseID(id))
        return QDateTime::fromMSecsSinceEpoch(qint64(parts->seconds) * 1000 + parts->microseconds / 1000,
                                              Qt::UTC);
    // An invalid date tells Add that it cannot place the message.
    return {};
}

void ZQRSMS_ThreadTable::Build(const QList<ZQRSMS_StoredMessage>& messages, const Filter& filter,
                               const Visitor& visitor) {
    // The pass points into addresses.numbers, so this object has to live until BuildFrom returns;
    // only its keys are moved out. The null date makes BuildFrom work the date out itself.
    TableAddresses addresses(messages);
    std::vector<Pass> pass;
    pass.reserve(std::size_t(messages.size()));
    for (qsizetype i = 0; i < messages.size(); ++i)
        pass.push_back({&messages[i], &addresses.numbers[std::size_t(i)], nullptr});
    BuildFrom(pass, std::move(addresses.keys), filter, visitor);
}

void ZQRSMS_ThreadTable::Build(ZQRSMS_ConversationIndex& index, const Filter& filter,
                               const Visitor& visitor) {
    // Sync comes first because the pass points straight into the index's entries. For the same
    // reason filter and visitor must not change the index while BuildFrom runs.
    index.Sync();
    const std::map<QString, ZQRSMS_ConversationIndex::Entry>& entries = index.Entries();
    std::vector<Pass> pass;
    pass.reserve(entries.size());
    for (const auto& [id, entry] : entries)
        if (entry.isMessage) pass.push_back({&entry.message, &entry.numbers, &entry.date});
    BuildFrom(pass, index.Keys(), filter, visitor);
}

void ZQRSMS_ThreadTable::BuildFrom(const std::vector<Pass>& pass, ZQRSMS_ConversationKeys keys,
                                   const Filter& filter, const Visitor& visitor) {
    m_entries.clear();
    m_index.clear();
    // IDs are collected before filtering, so Add also recognises a message that the filter kept
    // out.
    m_ids.clear();
    m_ids.reserve(qsizetype(pass.size()));
    for (const Pass& p : pass)
        m_ids.insert(p.message->id);
    m_keys = std::move(keys);
    for (const Pass& p : pass) {
        const ZQRSMS_StoredMessage& message = *p.message;
        if (filter && !filter(message)) continue;
        // The date is worked out at most once per message, and not at all when neither address
        // yields a key.
        QDateTime date;
        bool dated = false;
        QString firstKey;
        for (std::size_t a = 0; a < 2; ++a) {
            // When both addresses share a key, the destination is met first, so the message enters
            // as sent.
            const QString key = m_keys.Key((*p.numbers)[a]);
            // A message to and from the same correspondent counts once.
            if (key.isEmpty() || key == firstKey) continue;
            if (firstKey.isEmpty()) firstKey = key;
            if (!dated) {
                date = p.date ? *p.date : MessageDate(message.id, message.record);
                dated = true;
            }
            // Called for each conversation the message belongs to, even when a later message
            // already stands for it.
            if (visitor) visitor(message.id, key);
            const QString& addressKey = kTableAddressKeys[a];
            const bool sent = addressKey == QRV_Framework_SMS_DestinationAddress_Key;
            // Entries are only appended during the pass, so the positions in m_index hold until
            // the sort. With messages of 10:00, 12:00 and 11:00 under one key, the entry moves to
            // the second and stays there; on equal dates the earlier one in the pass stays.
            const auto found = m_index.constFind(key);
            if (found == m_index.cend()) {
                m_index.insert(key, int(m_entries.size()));
                m_entries.append(
                    {key, message.id, sent, ZQRSMS_AddressNumber(message.record.value(addressKey)), date});
            } else if (ZQRSMS_ThreadEntry& entry = m_entries[*found]; date > entry.date) {
                entry.messageID = message.id;
                entry.sent = sent;
                entry.number = ZQRSMS_AddressNumber(message.record.value(addressKey));
                entry.date = date;
            }
        }
    }
    SortByDate();
}

// Latest first; conversations of equal dates keep the order they had.
void ZQRSMS_ThreadTable::SortByDate() {
    std::stable_sort(
        m_entries.begin(), m_entries.end(),
        [](const ZQRSMS_ThreadEntry& a, const ZQRSMS_ThreadEntry& b) { return a.date > b.date; });
    // The sort moved entries, so each stored position is stale until written anew.
    m_index.clear();
    for (int i = 0; i < m_entries.size(); ++i)
        m_index.insert(m_entries[i].key, i);
}

// Answers the keys whose latest message changed, an empty list when none did, or nullopt when the
// caller has to Build again. After a nullopt for the date, the ID is already recorded, so
// repeating Add answers nullopt too.
std::optional<QStringList> ZQRSMS_ThreadTable::Add(const ZQRSMS_StoredMessage& message, const Filter& filter,
                                                   const Visitor& visitor) {
    if (m_ids.contains(message.id)) return std::nullopt;
    std::array<QString, 2> numbers;
    for (std::size_t a = 0; a < 2; ++a) {
        numbers[a] = tableNormalisedAddress(message.record, kTableAddressKeys[a]);
        // Both numbers are tested before the ID or a number is recorded, so a message turned down
        // here is not half entered.
        if (!m_keys.NoteKeepsKeys(numbers[a])) return std::nullopt;
    }
    // Recorded ahead of the filter, as Build does, because hidden messages' numbers also count
    // towards the keys.
    m_ids.insert(message.id);
    for (const QString& number : numbers)
        m_keys.Note(number);
    if (filter && !filter(message)) return QStringList();

    // The conversations the message joins, as Build enters them.
    QStringList keys;
    // Remembers which address gave each key, since skipped ones shift the positions. With an empty
    // destination key, the originating key becomes keys[0] and addressOf[0] is 1, so the entry is
    // marked as received.
    std::array<std::size_t, 2> addressOf{};
    for (std::size_t a = 0; a < 2; ++a) {
        const QString key = m_keys.Key(numbers[a]);
        if (key.isEmpty() || keys.contains(key)) continue;
        addressOf[std::size_t(keys.size())] = a;
        keys.append(key);
    }
    if (keys.isEmpty()) return QStringList();
    const QDateTime date = MessageDate(message.id, message.record);
    // Equal dates are ordered by the store's order, which only a whole pass knows.
    if (!date.isValid()) return std::nullopt;
    for (const ZQRSMS_ThreadEntry& entry : std::as_const(m_entries))
        if (entry.date == date) return std::nullopt;

    QStringList changed;
    for (qsizetype k = 0; k < keys.size(); ++k) {
        const QString& key = keys[k];
        if (visitor) visitor(message.id, key);
        const QString& addressKey = kTableAddressKeys[addressOf[std::size_t(k)]];
        const bool sent = addressKey == QRV_Framework_SMS_DestinationAddress_Key;
        const QString number = ZQRSMS_AddressNumber(message.record.value(addressKey));
        const auto found = m_index.constFind(key);
        if (found == m_index.cend()) {
            m_index.insert(key, int(m_entries.size()));
            m_entries.append({key, message.id, sent, number, date});
        } else if (ZQRSMS_ThreadEntry& entry = m_entries[*found]; date > entry.date) {
            entry.messageID = message.id;
            entry.sent = sent;
            entry.number = number;
            entry.date = date;
        } else {
            // A message older than the conversation's latest was reported to the visitor but
            // leaves the entry alone, so its key is not listed.
            continue;
        }
        changed.append(key);
    }
    if (changed.isEmpty()) return changed;
    // No other conversation has the new date: the place of each is its date's.
    SortByDate();
    return changed;
}

// The pointer leads into m_entries and holds only until the next Build or Add; an unknown key
// gives nullptr.
const ZQRSMS_ThreadEntry* ZQRSMS_ThreadTable::Find(const QString& key) const {
    const auto found = m_index.constFind(key);
    return found == m_index.cend() ? nullptr : &m_entries[*found];
}

// The number is normalised like the stored addresses, so the result can be passed to Find.
QString ZQRSMS_ThreadTable::KeyForNumber(const QString& number) const {
    return m_keys.Key(ZQRSMS_NormalisedNumber(number));
}
