/*
 * Picks the stored connections of one kind that overlap a time range. PerformQuery has the history
 * hand over its entries one by one; each goes through ProcessConnectionID, which collects those
 * that CheckConnectionID accepts. The check also works alone, without touching the collected
 * result. Kind and range are public fields, to be set before the query runs.
 */
#include "Sources/LowerPanel/Statistics/ZQRHistoryQuery.h"

#include "Core/QRV_Framework_ConnectionID.h"
#include "Core/QRV_Framework_Log.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/QRV_Framework_ConnectionHistory.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Text/QRV_Framework_Calendar.h"

#include <QtCore/QTimeZone>

ZQRHistoryQuery::ZQRHistoryQuery()
    : Start(QRV_Framework_BeginningOfDay(QDateTime(QDate(1970, 1, 1), QTime(0, 0), QTimeZone::utc()))),
      End(QRV_Framework_BeginningOfNextDay(QRV_Clock::current().now())) {}

bool ZQRHistoryQuery::CheckConnectionID(const QString& connectionID, const QVariantMap& entry) const {
    if (Type == Modem) {
        if (!QRV_Framework_ConnectionID_IsModem(connectionID)) return false;
    } else if (Type == WLAN) {
        if (!QRV_Framework_ConnectionID_IsWLAN(connectionID)) return false;
    } else {
        // A Type outside the two kinds matches nothing.
        return false;
    }
    const QVariant start = entry.value(QRV_Framework_Statistics_StartTime);
    const QVariant end = entry.value(QRV_Framework_Statistics_EndTime);
    // The history's file is the user's: an entry without its times is left out, not fatal.
    if (start.typeId() != QMetaType::QDateTime || end.typeId() != QMetaType::QDateTime) {
        QRV_Log(QRV_Log_Trace, "Connection %@ has no start or end time", connectionID);
        return false;
    }
    // The two edges differ: a connection starting exactly at End is out, one ending exactly at
    // Start is in.
    return start.toDateTime() < End && !(end.toDateTime() < Start);
}

void ZQRHistoryQuery::ProcessConnectionID(const QString& connectionID, const QVariantMap& entry) {
    if (CheckConnectionID(connectionID, entry)) Result.insert(connectionID, entry);
}

const QVariantMap& ZQRHistoryQuery::PerformQuery() {
    if (End > Start)
        QRV_Framework_ConnectionHistory::GetConnections(
            [this](const QString& connectionID, const QVariantMap& entry) {
                ProcessConnectionID(connectionID, entry);
            });
    QRV_Log(QRV_Log_Trace, "Query from %@ - %@ found %u connections", Start, End, unsigned(Result.size()));
    // The reference points into this query and must not outlive it; a second run adds to the same
    // map.
    return Result;
}
