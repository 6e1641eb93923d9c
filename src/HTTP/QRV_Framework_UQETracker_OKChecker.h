// The judge of usage-tracking answers: an entry counts as delivered when the server answered "OK".
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>

class QRV_Framework_UQETracker_OKChecker {
public:
    // entry: the tracking entry with its "Result" (the response body, bytes). YES when the body has at
    // least two bytes and begins with "OK" (case-sensitive). A missing or non-byte "Result" is a
    // programming error of the tracker.
    static bool QRV_Framework_UQETracker_SentEntry(const QVariantMap& entry, const QString& trackingKey);
};
