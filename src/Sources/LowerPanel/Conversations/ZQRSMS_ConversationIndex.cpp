/*
 * Mirrors the message store in memory and brings the mirror up to date by difference. Sync
 * compares the store's children with the held entries, and Read, Enter and Leave carry each
 * difference into the entries, the table from number to message IDs and the conversation keys.
 * MessagesOfThread runs Sync itself and then answers from that table; Entries and Keys do not, so
 * their callers must run Sync first. The three structures have to change together: an entry's
 * numbers are what Leave later uses to find its places in the table.
 */
#include "Sources/LowerPanel/Conversations/ZQRSMS_ConversationIndex.h"

#include "Core/QRV_Framework_Log.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Sources/LowerPanel/SMS/ZQRSMSCountryCodes.h"

#include <algorithm>
#include <mutex>

namespace ZQRSMS_ConversationIndexLocal {

// The order is that of Entry::numbers: index 0 is the destination, index 1 the originator.
const QString kIndexAddressKeys[2] = {QRV_Framework_SMS_DestinationAddress_Key,
                                      QRV_Framework_SMS_OriginatingAddress_Key};

} // namespace ZQRSMS_ConversationIndexLocal
using namespace ZQRSMS_ConversationIndexLocal;

ZQRSMS_ConversationIndex& ZQRSMS_ConversationIndex::Shared() {
    static ZQRSMS_ConversationIndex index;
    return index;
}

void ZQRSMS_ConversationIndex::Read(Entry& entry, const QString& id, const QRV_Framework_StorageRef& node) {
    ++m_reads;
    QVariantMap record;
    {
        // Only the copy is made under the lock. It shares its data with the node's map, so it
        // costs little, and the parsing below runs on a state that no writer can change.
        std::lock_guard lock(node->ElementLock());
        record = node->GetElements();
    }
    entry.isMessage = QRV::isNumber(record.value(QRV_Framework_SMS_Type_Key));
    if (!entry.isMessage) {
        QRV_Log(QRV_Log_Error, "Stored SMS %@ without a message type ignored", id);
        // An entry that is read again may still hold the numbers and date of its earlier record,
        // so they are cleared here.
        entry.numbers = {};
        entry.date = QDateTime();
    } else {
        for (std::size_t a = 0; a < 2; ++a)
            entry.numbers[a] =
                ZQRSMS_NormalisedNumber(ZQRSMS_AddressNumber(record.value(kIndexAddressKeys[a])));
        entry.date = ZQRSMS_ThreadTable::MessageDate(id, record);
    }
    // The record is moved last, after the numbers and the date were taken from it, and unmodified:
    // a write to it would detach it from the store's map, and Sync would read the message again at
    // each pass.
    entry.message = {id, std::move(record), node};
}

// The entry must not be in the table already, as the ID is appended without a check for
// duplicates.
void ZQRSMS_ConversationIndex::Enter(const QString& id, const Entry& entry) {
    if (!entry.isMessage) return;
    for (std::size_t a = 0; a < 2; ++a) {
        const QString& number = entry.numbers[a];
        // A message to and from the same number is entered once.
        if (number.isEmpty() || (a == 1 && number == entry.numbers[0])) continue;
        QStringList& carriers = m_byNumber[number];
        // Noting a number again changes nothing: a number is noted with its first message.
        if (carriers.isEmpty() && !m_keysStale) m_keys.Note(number);
        carriers.append(id);
    }
}

// Needs the numbers with which the entry was entered, so it has to run before Read overwrites
// them. The skip for equal numbers mirrors the one in Enter; an empty number is simply not found,
// since Enter adds none.
void ZQRSMS_ConversationIndex::Leave(const QString& id, const Entry& entry) {
    if (!entry.isMessage) return;
    for (std::size_t a = 0; a < 2; ++a) {
        const QString& number = entry.numbers[a];
        if (a == 1 && number == entry.numbers[0]) continue;
        const auto found = m_byNumber.find(number);
        if (found == m_byNumber.end()) continue;
        found->removeOne(id);
        if (found->isEmpty()) {
            m_byNumber.erase(found);
            m_keysStale = true;
        }
    }
}

// The read counter is left alone, so it keeps counting across a reset.
void ZQRSMS_ConversationIndex::Reset() {
    m_store.reset();
    m_entries.clear();
    m_byNumber.clear();
    m_keys = ZQRSMS_ConversationKeys();
    m_keysStale = false;
    m_childrenChanges = 0;
}

void ZQRSMS_ConversationIndex::Sync() {
    const QRV_Framework_StorageRef store = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages);
    // If the old store is gone, the weak pointer yields null, which differs from the new store and
    // leads to the reset as well.
    if (store != m_store.lock()) {
        // Another store: nothing of the old one counts.
        Reset();
        m_store = store;
    }
    // The node lock keeps the children as they are while they are compared; each message's element lock
    // is taken under it, in the order in which the store takes them when it stores a message.
    std::lock_guard lock(store->NodeLock());
    const QRV_Framework_Storage::ChildrenMap& children = store->GetChildren();
    const quint32 changes = store->GetChildrenChangeCount();
    // The size is compared too because children without a node get no entry. While there are such
    // children the sizes differ and the full walk is taken, so the shorter path can pair both maps
    // by position.
    const bool sameChildren = changes == m_childrenChanges && children.size() == m_entries.size();
    auto unchanged = [](const Entry& entry, const QRV_Framework_StorageRef& node) {
        // A message removed and stored again under the same ID has another node and is read again,
        // whatever its elements are.
        if (entry.message.node != node) return false;
        std::lock_guard elementLock(node->ElementLock());
        return node->GetElements().isSharedWith(entry.message.record);
    };
    auto reread = [&](const QString& id, Entry& entry, const QRV_Framework_StorageRef& node) {
        // Leave comes first because it needs the old numbers, which Read replaces.
        Leave(id, entry);
        Read(entry, id, node);
        Enter(id, entry);
    };
    if (sameChildren) {
        auto entry = m_entries.begin();
        for (auto child = children.cbegin(); child != children.cend(); ++child, ++entry)
            if (child->second && !unchanged(entry->second, child->second))
                reread(child->first, entry->second, child->second);
    } else {
        // Both maps are ordered by ID: one walk finds what came, what went and what changed.
        auto entry = m_entries.begin();
        auto child = children.cbegin();
        // With entries A and C and children B and C, A sorts before B and is dropped; B sorts
        // before C, is read and inserted, and the entry iterator stays on C; then C meets C and
        // only its elements are compared.
        while (entry != m_entries.end() || child != children.cend()) {
            // Children without a node are passed over first, so the branches below can rely on
            // having one.
            if (child != children.cend() && !child->second) {
                ++child;
            } else if (child == children.cend() ||
                       (entry != m_entries.end() && entry->first < child->first)) {
                Leave(entry->first, entry->second);
                entry = m_entries.erase(entry);
            } else if (entry == m_entries.end() || child->first < entry->first) {
                Entry added;
                Read(added, child->first, child->second);
                Enter(child->first, added);
                entry = std::next(m_entries.emplace_hint(entry, child->first, std::move(added)));
                ++child;
            } else {
                if (!unchanged(entry->second, child->second))
                    reread(child->first, entry->second, child->second);
                ++entry;
                ++child;
            }
        }
        m_childrenChanges = changes;
    }
    // Done once after all differences are in, however many numbers left. Until then Enter notes no
    // keys, since this pass takes every number from the table anyway.
    if (m_keysStale) {
        m_keys = ZQRSMS_ConversationKeys();
        for (auto it = m_byNumber.cbegin(); it != m_byNumber.cend(); ++it)
            m_keys.Note(it.key());
        m_keysStale = false;
    }
}

// The reference shows the live map: a later Sync, also one run by MessagesOfThread, can erase
// entries, so do not call either while iterating.
const std::map<QString, ZQRSMS_ConversationIndex::Entry>& ZQRSMS_ConversationIndex::Entries() const {
    return m_entries;
}

const ZQRSMS_ConversationKeys& ZQRSMS_ConversationIndex::Keys() const {
    return m_keys;
}

QList<ZQRSMS_StoredMessage> ZQRSMS_ConversationIndex::MessagesOfThread(const QString& key) {
    QList<ZQRSMS_StoredMessage> found;
    if (key.isEmpty()) return found;
    Sync();
    // A number keys to the conversation as it is written, or in national form when the key is the one
    // number abroad with that national part.
    QStringList numbers{key};
    if (key.startsWith(u'+')) {
        // For "+4930123456" with the country code 49 taken off, the national form is "030123456":
        // 9 characters against 11, so it is tried. If no code was taken off, the result is not
        // shorter and is left out.
        const QString national = u'0' + GetNumberWithoutCountryCode(key);
        if (national.size() < key.size() && m_keys.Key(national) == key) numbers.append(national);
    }
    QStringList ids;
    for (const QString& number : std::as_const(numbers)) {
        // The key's own spelling is tested as well: if it maps to another conversation, its
        // messages belong there.
        if (m_keys.Key(number) != key) continue;
        const auto carriers = m_byNumber.constFind(number);
        if (carriers == m_byNumber.cend()) continue;
        for (const QString& id : *carriers)
            ids.append(id);
    }
    // The store's order; a message to and from the correspondent counts once.
    std::sort(ids.begin(), ids.end());
    // Only neighbours are compared, hence the sort before. An ID comes up twice when one address
    // has the international and the other the national form.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    found.reserve(ids.size());
    for (const QString& id : std::as_const(ids)) {
        const auto entry = m_entries.find(id);
        if (entry != m_entries.end()) found.append(entry->second.message);
    }
    return found;
}
