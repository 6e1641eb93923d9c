// A connection history entry as the statistics views count it, read once from its dictionary.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QVariant>

// A history entry as the views count it: times in milliseconds since 1970, bytes, and the data class.
struct ZQRConnectionRecord {
    enum Class : int { Other = 0, Local = 1, Roaming = 2 };
    qint64 start = 0;
    qint64 end = 0;
    quint64 bytesIn = 0;
    quint64 bytesOut = 0;
    int dataClass = Other;

    // The entry's fields; an entry without both times is not valid (logged), byte counts that are missing
    // or negative count as 0.
    static bool FromEntry(const QString& connectionID, const QVariant& entry, ZQRConnectionRecord* record);
};

using ZQRConnectionRecords = QHash<QString, ZQRConnectionRecord>;

// The strict order of the connection list: by start, then end, then ID, so that the last ID is the
// connection that started last and two lists of the same connections always sort alike.
bool CompareConnectionEntries(const QString& first, const QString& second,
                              const ZQRConnectionRecords& records);
