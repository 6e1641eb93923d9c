/*
 * Tests the record's fields in order of progress: type, completion, then the delivery references,
 * where a failed part outweighs an awaited one and an awaited one outweighs delivered ones.
 */
#include "Modules/SMS/QRV_Framework_SMS_GetSendStatus.h"

#include "Platform/Foundation/QRV_Value.h"

int QRV_Framework_SMS_GetSendStatus(const QVariantMap& message) {
    if (QRV::toInt64(message.value(QStringLiteral("Type")), -1) != 2)
        return QRV_Framework_SMS_SendStatus_NotOutgoing;
    if (!message.contains(QStringLiteral("Sending completed"))) {
        return QRV::toInt64(message.value(QStringLiteral("Send fail count")), 0) > 0
                   ? QRV_Framework_SMS_SendStatus_Retrying
                   : QRV_Framework_SMS_SendStatus_Pending;
    }
    const QVariant references = message.value(QStringLiteral("Message References"));
    if (!QRV::isArray(references)) return QRV_Framework_SMS_SendStatus_Sent;
    bool awaiting = false;
    for (const QVariant& reference : references.toList()) {
        if (!QRV::isNumber(reference)) continue;
        const qint64 value = QRV::toInt64(reference);
        // One failed part settles the result at once: references 17, -1, -2 give Failed, while 17,
        // -1 give Awaiting and -1, -1 give Delivered.
        if (value < -1) return QRV_Framework_SMS_SendStatus_Failed;
        if (value >= 0) awaiting = true;
    }
    return awaiting ? QRV_Framework_SMS_SendStatus_Awaiting : QRV_Framework_SMS_SendStatus_Delivered;
}
