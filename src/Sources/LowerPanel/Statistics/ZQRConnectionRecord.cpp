/*
 * Turns one raw history dictionary into the typed record that the statistics views add up, and
 * defines the order of such records. An entry must carry both times to be accepted; its counters
 * and data class fall back to defaults instead. The comparison works on records already parsed,
 * looked up by connection ID.
 */
#include "Sources/LowerPanel/Statistics/ZQRConnectionRecord.h"

#include "Core/QRV_Framework_Log.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QDateTime>
#include <QtCore/QVariantMap>

namespace ZQRConnectionRecordLocal {

// A byte counter of the history: unsigned 64 bits; a negative or missing count (a reset counter, a file
// edited by hand) counts as 0.
quint64 byteCount(const QVariant& value) {
    // Taken directly, since the signed conversion below cannot hold counts above 2^63 - 1.
    if (value.typeId() == QMetaType::ULongLong) return value.toULongLong();
    if (value.typeId() == QMetaType::Double) return value.toDouble() > 0.0 ? quint64(value.toDouble()) : 0;
    if (!QRV::isNumber(value) || QRV::isBool(value)) return 0;
    const qint64 count = QRV::toInt64(value, 0);
    return count > 0 ? quint64(count) : 0;
}

} // namespace ZQRConnectionRecordLocal
using namespace ZQRConnectionRecordLocal;

bool ZQRConnectionRecord::FromEntry(const QString& connectionID, const QVariant& entry,
                                    ZQRConnectionRecord* record) {
    if (!QRV::isDictionary(entry)) {
        QRV_Log(QRV_Log_Error, "Connection %@ is no dictionary, left out", connectionID);
        return false;
    }
    const QVariantMap map = entry.toMap();
    const QVariant start = map.value(QRV_Framework_Statistics_StartTime);
    const QVariant end = map.value(QRV_Framework_Statistics_EndTime);
    if (!QRV::isDate(start) || !QRV::isDate(end)) {
        QRV_Log(QRV_Log_Error, "Connection %@ has no start or end time, left out", connectionID);
        return false;
    }
    // The record is written only after both times have passed the check, so on false it keeps what
    // the caller put there.
    record->start = start.toDateTime().toMSecsSinceEpoch();
    record->end = end.toDateTime().toMSecsSinceEpoch();
    record->bytesIn = byteCount(map.value(QRV_Framework_Statistics_BytesIn));
    record->bytesOut = byteCount(map.value(QRV_Framework_Statistics_BytesOut));
    const QVariant dataClass = map.value(QRV_Framework_Statistics_DataClass);
    // Set first because the caller's record may hold an older class; an unknown or missing class
    // stays Other, which neither period page counts.
    record->dataClass = Other;
    if (QRV::isString(dataClass)) {
        if (dataClass.toString() == QRV_Framework_DataClass_Local)
            record->dataClass = Local;
        else if (dataClass.toString() == QRV_Framework_DataClass_Roaming)
            record->dataClass = Roaming;
    }
    return true;
}

bool CompareConnectionEntries(const QString& first, const QString& second,
                              const ZQRConnectionRecords& records) {
    // An ID without a record gives a default one, so it sorts with start 0 and end 0.
    const ZQRConnectionRecord a = records.value(first);
    const ZQRConnectionRecord b = records.value(second);
    if (a.start != b.start) return a.start < b.start;
    if (a.end != b.end) return a.end < b.end;
    return first < second;
}
