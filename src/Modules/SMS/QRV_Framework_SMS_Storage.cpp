/*
 * Builds the SMS subtree of the storage on demand and fills it with records named by unique,
 * time-ordered IDs. A PDU read from the modem is checked as hexadecimal, wrapped in a raw record
 * with its status, index and source, and stored unless the same bytes of the same source are
 * already there; only an added record asks for a save. The storage nodes and the last ID are
 * process-wide state, the first under a lock of its own, the second under the global mutex. IDs
 * read from a file must be noted before new ones are made, or the new ones may not sort after
 * them.
 */
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "Modules/SMS/QRV_Framework_SMS_Delete_ReceiveTime.h"
#include "Modules/SMS/QRV_Framework_SMS_LogDescription.h"
#include "Modules/SMS/QRV_Framework_SMS_Save.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Text/QRV_Framework_Regex.h"

#include <array>
#include <limits>
#include <mutex>

namespace {

// Position is the storage index, so the order must match the index constants. Entry 0 is a path
// for a top-level node; the others are names of children below it.
const std::array<QString, 6> StorageNames = {QStringLiteral("/SMS"),     QStringLiteral("Raw Messages"),
                                             QStringLiteral("Messages"), QStringLiteral("Folders"),
                                             QStringLiteral("Threads"),  QStringLiteral("SMS IDs")};

// Recursive because QRV_Framework_SMS_GetStorage calls itself for the root while holding it. The
// mutex is never deleted, so it stays usable while static objects are destroyed at exit.
std::recursive_mutex& storageLock() {
    static std::recursive_mutex* lock = [] {
        std::lock_guard<std::recursive_mutex> global(QRV_Framework_GlobalMutex());
        return new std::recursive_mutex;
    }();
    return *lock;
}

std::array<QRV_Framework_StorageRef, 6>& storageTable() {
    static std::array<QRV_Framework_StorageRef, 6> table;
    return table;
}

// The last ID made or noted; the next one is greater.
struct IDState {
    // Means nothing until any is true; without that flag a noted 0.0.0 would look the same as no
    // ID at all.
    QRV_Framework_SMS_IDParts last;
    bool any = false;
};
// Callers hold QRV_Framework_GlobalMutex for as long as they use the reference.
IDState& idState() {
    static IDState state;
    return state;
}

// The numbers are not padded, so the texts do not sort like the IDs: as text, "10.0.0" comes
// before "9.0.0". Order them with QRV_framework_SMS_CompareIDs.
QString formatID(const QRV_Framework_SMS_IDParts& parts) {
    return QRV_Format("%lu.%lu.%u", quint64(parts.seconds), quint64(parts.microseconds), parts.counter);
}

// The next triple after the last one at the same time: the counter, and on its overflow the microseconds
// (and then the seconds) go on.
QRV_Framework_SMS_IDParts successor(QRV_Framework_SMS_IDParts parts) {
    if (parts.counter < std::numeric_limits<quint32>::max()) {
        ++parts.counter;
        return parts;
    }
    // Carries like an odometer: 5.20.4294967295 becomes 5.21.0, and 5.999999.4294967295 becomes
    // 6.0.0.
    parts.counter = 0;
    if (parts.microseconds < 999999) {
        ++parts.microseconds;
    } else {
        // Also reached with more than 999999 microseconds, which QRV_Framework_SMS_ParseID accepts
        // in a noted ID; the higher second still makes the result greater.
        parts.microseconds = 0;
        ++parts.seconds;
    }
    return parts;
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

} // namespace

QRV_Framework_StorageRef QRV_Framework_SMS_GetStorage(int index) {
    QRV_Assert(index >= 0 && index <= 5);
    std::lock_guard<std::recursive_mutex> guard(storageLock());
    auto& table = storageTable();
    if (!table[index]) {
        if (index == QRV_Framework_SMS_Storage_Global) {
            table[index] = QRV_Framework_Storage::Class_CreateNode(StorageNames[0]);
        } else {
            // The nested call makes the root first if needed, so the children can be asked for in
            // any order.
            table[index] = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Global)
                               ->CreateNode(StorageNames[index]);
        }
        QRV_Assert(table[index]);
    }
    return table[index];
}

QString QRV_Framework_SMS_GetStorageName(int index) {
    QRV_Assert(index >= 0 && index <= 5);
    return index == QRV_Framework_SMS_Storage_Global ? QStringLiteral("SMS") : StorageNames[index];
}

QRV_Framework_StorageRef QRV_Framework_SMS_GetMessage(const QString& messageID) {
    if (messageID.isEmpty()) return nullptr;
    return QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages)->GetNode(messageID);
}

std::optional<QRV_Framework_SMS_IDParts> QRV_Framework_SMS_ParseID(const QString& id) {
    // Empty parts are kept by the split, so "1..2" gives three parts and is refused below for the
    // empty one.
    const QStringList parts = id.split(QLatin1Char('.'));
    if (parts.size() != 3) return std::nullopt;
    quint32 numbers[3];
    for (int i = 0; i < 3; ++i) {
        const QString& part = parts[i];
        // Ten digits are enough for 4294967295 and cannot overflow the 64-bit conversion; the
        // range test then refuses values such as 4294967296.
        if (part.isEmpty() || part.size() > 10) return std::nullopt;
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        const qulonglong value = part.toULongLong();
        if (value > std::numeric_limits<quint32>::max()) return std::nullopt;
        numbers[i] = quint32(value);
    }
    return QRV_Framework_SMS_IDParts{numbers[0], numbers[1], numbers[2]};
}

QString QRV_framework_SMS_CreateID() {
    // A clock set before 1970 counts as 0, which keeps the unsigned parts below from wrapping.
    const qint64 ms = std::max<qint64>(0, QRV_Clock::current().now().toMSecsSinceEpoch());
    // The clock is read in milliseconds: 1700000000123 gives 1700000000.123000.0, and a second ID
    // within that millisecond becomes 1700000000.123000.1.
    const QRV_Framework_SMS_IDParts now{
        quint32(std::min<qint64>(ms / 1000, std::numeric_limits<quint32>::max())),
        quint32((ms % 1000) * 1000), 0};
    // Held from the comparison to the update, so two threads cannot derive the same ID from the
    // same last one.
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    IDState& state = idState();
    // A time that is not later than the last ID (the same microsecond, or a clock set back) counts on from
    // the last ID, so IDs never repeat and never go backwards.
    const QRV_Framework_SMS_IDParts next = (!state.any || now > state.last) ? now : successor(state.last);
    state.last = next;
    state.any = true;
    return formatID(next);
}

void QRV_Framework_SMS_NoteID(const QString& id) {
    const auto parts = QRV_Framework_SMS_ParseID(id);
    if (!parts) return;
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    IDState& state = idState();
    // Moves forward only, so the IDs of a file may be noted in any order.
    if (!state.any || *parts > state.last) {
        state.last = *parts;
        state.any = true;
    }
}

int QRV_framework_SMS_CompareIDs(const QString& a, const QString& b) {
    const auto pa = QRV_Framework_SMS_ParseID(a);
    const auto pb = QRV_Framework_SMS_ParseID(b);
    // Compares numbers, so texts that differ only in leading zeros, such as "1.0.0" and "01.0.0",
    // count as equal.
    if (pa && pb) return *pa < *pb ? -1 : (*pb < *pa ? 1 : 0);
    if (pa) return 1;
    if (pb) return -1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

QString QRV_Framework_SMS_AddID(QVariantMap& record) {
    const QVariant id = record.value(QRV_Framework_SMS_ID_Key);
    // An ID that is already a string is kept as it stands, without testing its form.
    if (QRV::isString(id)) return id.toString();
    QRV_Assert(QRV::isAbsent(id));
    const QString made = QRV_framework_SMS_CreateID();
    record.insert(QRV_Framework_SMS_ID_Key, made);
    return made;
}

QString QRV_Framework_SMS_StoreMessage(QVariantMap& record) {
    const auto messages = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages);
    // Covers both the test for a taken name and the insertion, so no other thread can take the ID
    // in between.
    std::lock_guard<std::recursive_mutex> guard(messages->NodeLock());
    // Must be read before QRV_Framework_SMS_AddID, which inserts the key and would make every
    // record look old.
    const bool isNew = !record.contains(QRV_Framework_SMS_ID_Key);
    QString id = QRV_Framework_SMS_AddID(record);
    // A new record never takes over a message that is there already (an ID read from a file written
    // with another clock).
    while (isNew && messages->hasChild(id)) {
        id = QRV_framework_SMS_CreateID();
        record.insert(QRV_Framework_SMS_ID_Key, id);
    }
    messages->GetNode(id, true, record, true);
    return id;
}

std::optional<QByteArray> QRV_Framework_SMS_ParsePDULine(const QByteArray& line) {
    // The checks come first because QByteArray::fromHex skips characters that are not hexadecimal
    // and would quietly return other octets.
    if (line.isEmpty() || line.size() % 2 != 0) return std::nullopt;
    for (const char c : line)
        if (!isHexDigit(c)) return std::nullopt;
    return QByteArray::fromHex(line);
}

std::optional<int> QRV_Framework_SMS_ParseCMGRHeader(const QByteArray& line) {
    // Fits the PDU mode header, as in "+CMGR: 1,,23", which gives status 1. The quoted status of
    // text mode does not match.
    const QVariantList groups = QRV_Framework_Regex_Match_Data("\\+CMGR: ([0-9]?),(.*), *([0-9]+)", line);
    if (groups.isEmpty()) return std::nullopt;
    return QRV_Framework_Regex_GetInteger(groups, 1);
}

std::optional<QVariantMap> QRV_Framework_SMS_CreateRawFromPDU(const QByteArray& line) {
    const auto octets = QRV_Framework_SMS_ParsePDULine(line);
    if (!octets) {
        QRV_Log(QRV_Log_Error, "Not a PDU: %@", QRV_Framework_SMS_DescribePDULine(line));
        return std::nullopt;
    }
    QVariantMap raw{{QRV_Framework_SMS_Raw_Data_Key, *octets}};
    // The ID is given at this point, so QRV_Framework_SMS_Store_Raw later keeps it unless the name
    // is taken.
    QRV_Framework_SMS_AddID(raw);
    return raw;
}

std::optional<QVariantMap> QRV_Framework_SMS_Download(const QString& sourceID, quint32 index) {
    // The first line is the header, the second the PDU; if either cannot be parsed, no record is
    // made.
    const auto lines = QRV_Framework_Modem_RunCommand_Response(QRV_Format("AT+CMGR=%u", index).toLatin1(), 2);
    if (!lines) return std::nullopt;
    const auto status = QRV_Framework_SMS_ParseCMGRHeader(lines->at(0));
    if (!status) return std::nullopt;
    auto raw = QRV_Framework_SMS_CreateRawFromPDU(lines->at(1));
    if (!raw) return std::nullopt;
    raw->insert(QRV_Framework_SMS_Raw_Status_Key, QRV::number(*status));
    raw->insert(QRV_Framework_SMS_Raw_Index_Key, QRV::number(qint64(index)));
    raw->insert(QRV_Framework_SMS_Raw_Source_Key, sourceID);
    return raw;
}

// Works on its own copy: the receive time, or an ID changed because of a clash, does not reach the
// caller.
bool QRV_Framework_SMS_Store_Raw(QVariantMap raw) {
    QRV_Log(QRV_Log_Calls, "%@", raw);
    const QVariant data = raw.value(QRV_Framework_SMS_Raw_Data_Key);
    const QVariant source = raw.value(QRV_Framework_SMS_Raw_Source_Key);
    const QVariant index = raw.value(QRV_Framework_SMS_Raw_Index_Key);
    // A message the modem handed over directly ("+CMT:") is in no store and has no index.
    QRV_AssertObject(QRV::isData(data) && QRV::isString(source) && (!index.isValid() || QRV::isNumber(index)),
                     QVariant(raw));

    const auto raws = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Raw);
    {
        std::lock_guard<std::recursive_mutex> nodeGuard(raws->NodeLock());
        for (const auto& [name, child] : raws->GetChildren()) {
            std::lock_guard<std::recursive_mutex> elementGuard(child->ElementLock());
            const QVariantMap& elements = child->GetElements();
            const QVariant childData = elements.value(QRV_Framework_SMS_Raw_Data_Key);
            if (!QRV::isData(childData)) continue;
            // The source is part of the identity, so equal bytes from two different stores stay
            // two records.
            if (!QRV::equal(elements.value(QRV_Framework_SMS_Raw_Source_Key), source)) continue;
            if (childData.toByteArray() != data.toByteArray()) continue;
            // The same PDU of the same source: it only moved within the modem store (or a message the
            // modem handed over directly is now in a store).
            if (index.isValid() && !QRV::equal(elements.value(QRV_Framework_SMS_Raw_Index_Key), index))
                child->setObject(index, QRV_Framework_SMS_Raw_Index_Key);
            return false;
        }
        // No delete time yet: the modem's copy may only go once the PDU is part of a saved message (or
        // known to be undecodable), which the assembler decides.
        raw.remove(QRV_Framework_SMS_Raw_DeleteTime_Key);
        raw.insert(QRV_Framework_SMS_Raw_ReceivedTime_Key, QRV_Clock::current().now());
        QString id = QRV_Framework_SMS_AddID(raw);
        // Never replaces a record that is there already.
        while (raws->hasChild(id)) {
            id = QRV_framework_SMS_CreateID();
            raw.insert(QRV_Framework_SMS_ID_Key, id);
        }
        raws->GetNode(id, true, raw, false);
    }
    // Asked for after the node lock is released: a save takes storage locks while holding
    // SaveLock, and the opposite order could deadlock.
    QRV_Framework_SMS_Save_Perform(2.0);
    return true;
}

QString QRV_Framework_SMS_Source_ID(const QRV_Framework_StorageRef& modem, const QString& store) {
    QRV_Assert(!store.isEmpty());
    QString result;
    if (store == QRV_Framework_SMS_Store_ME || store == QRV_Framework_SMS_Store_SR) {
        QString imei = modem ? modem->stringForKey(QRV_Framework_SMS_Modem_IMEI_Key) : QString();
        if (imei.isNull()) imei = QStringLiteral("");
        result = QRV_Format("%@:%@", store, imei);
    } else if (store == QRV_Framework_SMS_Store_SM) {
        const QString imsi = modem ? modem->stringForKey(QRV_Framework_SMS_Modem_IMSI_Key) : QString();
        // Without an IMSI the result stays null, as an ID of "SM:" alone would make different
        // unknown cards look like one source.
        if (!imsi.isNull()) result = QRV_Format("%@:%@", store, imsi);
    }
    QRV_Log(QRV_Log_Trace, "%@", result.isNull() ? QVariant() : QVariant(result));
    return result;
}

// The colon is part of the test, so a longer name that merely begins with "SM" does not match.
QString QRV_Framework_SMS_Source_Store(const QString& sourceID) {
    for (const QString& store :
         {QRV_Framework_SMS_Store_SM, QRV_Framework_SMS_Store_ME, QRV_Framework_SMS_Store_SR})
        if (sourceID.startsWith(store + QLatin1Char(':'))) return store;
    return QString();
}
