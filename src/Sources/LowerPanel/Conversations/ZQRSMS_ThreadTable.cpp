#include "Sources/LowerPanel/Conversations/ZQRSMS_ThreadTable.h"

#include "Core/QRV_Framework_Log.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"
#include "Platform/Foundation/QRV_Value.h"

#include <algorithm>
#include <mutex>

namespace ZQRSMS_ThreadTableLocal {

const QString kTableAddressKeys[2] = {QRV_Framework_SMS_DestinationAddress_Key,
                                      QRV_Framework_SMS_OriginatingAddress_Key};

QString tableNormalisedAddress(const QVariantMap& record, const QString& addressKey) {
    return ZQRSMS_NormalisedNumber(ZQRSMS_AddressNumber(record.value(addressKey)));
}

} // namespace ZQRSMS_ThreadTableLocal
using namespace ZQRSMS_ThreadTableLocal;

QList<ZQRSMS_StoredMessage> ZQRSMS_ThreadTable::ReadStore() {
    const QRV_Framework_StorageRef store = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages);
    QRV_Framework_Storage::ChildrenMap children;
    {
        std::lock_guard lock(store->NodeLock());
        children = store->GetChildren();
    }
    QList<ZQRSMS_StoredMessage> messages;
    messages.reserve(qsizetype(children.size()));
    for (const auto& [id, node] : children) {
        if (!node) continue;
        QVariantMap record;
        {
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

QDateTime ZQRSMS_ThreadTable::MessageDate(const QString& id, const QVariantMap& record) {
    for (const QString& key : {QRV_Framework_SMS_ServiceCenterTimestamp_Key, QRV_Framework_SMS_Sent_Key}) {
        const QVariant value = record.value(key);
        if (QRV::isDate(value)) return value.toDateTime();
    }
    // A message without dates was made here: its ID holds its creation time.
    if (const auto parts = QRV_Framework_SMS_ParseID(id))
        return QDateTime::fromMSecsSinceEpoch(qint64(parts->seconds) * 1000 + parts->microseconds / 1000,
                                              Qt::UTC);
    return {};
}

ZQRSMS_ConversationKeys ZQRSMS_ThreadTable::KeysOf(const QList<ZQRSMS_StoredMessage>& messages) {
    ZQRSMS_ConversationKeys keys;
    for (const ZQRSMS_StoredMessage& message : messages)
        for (const QString& addressKey : kTableAddressKeys)
            keys.Note(tableNormalisedAddress(message.record, addressKey));
    return keys;
}

void ZQRSMS_ThreadTable::Build(const QList<ZQRSMS_StoredMessage>& messages, const Filter& filter,
                               const Visitor& visitor) {
    m_entries.clear();
    m_index.clear();
    m_keys = KeysOf(messages);
    for (const ZQRSMS_StoredMessage& message : messages) {
        if (filter && !filter(message)) continue;
        QDateTime date;
        bool dated = false;
        QString firstKey;
        for (const QString& addressKey : kTableAddressKeys) {
            const QString number = ZQRSMS_AddressNumber(message.record.value(addressKey));
            const QString key = m_keys.Key(ZQRSMS_NormalisedNumber(number));
            // A message to and from the same correspondent counts once.
            if (key.isEmpty() || key == firstKey) continue;
            if (firstKey.isEmpty()) firstKey = key;
            if (!dated) {
                date = MessageDate(message.id, message.record);
                dated = true;
            }
            if (visitor) visitor(message.id, key);
            const bool sent = addressKey == QRV_Framework_SMS_DestinationAddress_Key;
            const auto found = m_index.constFind(key);
            if (found == m_index.cend()) {
                m_index.insert(key, int(m_entries.size()));
                m_entries.append({key, message.id, sent, number, date});
            } else if (ZQRSMS_ThreadEntry& entry = m_entries[*found]; date > entry.date) {
                entry.messageID = message.id;
                entry.sent = sent;
                entry.number = number;
                entry.date = date;
            }
        }
    }
    // Latest first; conversations of equal dates keep the order in which the store named them.
    std::stable_sort(
        m_entries.begin(), m_entries.end(),
        [](const ZQRSMS_ThreadEntry& a, const ZQRSMS_ThreadEntry& b) { return a.date > b.date; });
    m_index.clear();
    for (int i = 0; i < m_entries.size(); ++i)
        m_index.insert(m_entries[i].key, i);
}

const ZQRSMS_ThreadEntry* ZQRSMS_ThreadTable::Find(const QString& key) const {
    const auto found = m_index.constFind(key);
    return found == m_index.cend() ? nullptr : &m_entries[*found];
}

QString ZQRSMS_ThreadTable::KeyForNumber(const QString& number) const {
    return m_keys.Key(ZQRSMS_NormalisedNumber(number));
}

QList<ZQRSMS_StoredMessage> ZQRSMS_ThreadTable::MessagesOfThread(const QList<ZQRSMS_StoredMessage>& messages,
                                                                 const QString& key, const Filter& filter) {
    QList<ZQRSMS_StoredMessage> found;
    if (key.isEmpty()) return found;
    const ZQRSMS_ConversationKeys keys = KeysOf(messages);
    for (const ZQRSMS_StoredMessage& message : messages) {
        if (filter && !filter(message)) continue;
        for (const QString& addressKey : kTableAddressKeys) {
            if (AddressKey(message.record, addressKey, keys) == key) {
                found.append(message);
                break;
            }
        }
    }
    return found;
}
