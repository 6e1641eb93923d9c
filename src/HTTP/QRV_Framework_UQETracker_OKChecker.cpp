/*
 * Judges delivery by the first two bytes of the stored response body alone: "OK 12" passes, while
 * "ok", " OK" and an empty body do not.
 */
#include "HTTP/QRV_Framework_UQETracker_OKChecker.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Value.h"

bool QRV_Framework_UQETracker_OKChecker::QRV_Framework_UQETracker_SentEntry(const QVariantMap& entry,
                                                                          const QString& trackingKey) {
    QRV_Log(QRV_Log_Calls, "%@ -> %@", trackingKey, entry);
    const QVariant result = entry.value(QStringLiteral("Result"));
    QRV_AssertObject(QRV::isData(result), entry);
    return result.toByteArray().startsWith("OK");
}
