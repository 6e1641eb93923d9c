// A selection of the connection history by kind and time range. The statistics panel loads every stored
// modem connection with a default query at start-up, and asks one whether a running connection belongs
// in its list.
//
// A connection matches when its kind is the query's and its time span meets [Start, End): it started
// before End and did not end before Start. Runs on the caller's thread; the history calls back under its
// own lock, so nothing here calls into the history from the callback.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

class ZQRHistoryQuery {
public:
    enum Kind : int { Modem = 0, WLAN = 1 };

    // Every modem connection from 1 January 1970 to the end of today.
    ZQRHistoryQuery();

    bool CheckConnectionID(const QString& connectionID, const QVariantMap& entry) const;
    // Adds a copy of a matching entry to the result.
    void ProcessConnectionID(const QString& connectionID, const QVariantMap& entry);
    // Asks the history for every stored connection (only when End is later than Start) and answers the
    // matches, connection ID to entry.
    const QVariantMap& PerformQuery();

    QDateTime Start;
    QDateTime End;
    int Type = Modem;

private:
    QVariantMap Result;
};
