// The display status of an outgoing SMS, from the fields the SMS store keeps in a message record.
#pragma once

#include <QtCore/QVariantMap>

enum : int {
    QRV_Framework_SMS_SendStatus_NotOutgoing = 0, // "Type" is not 2
    QRV_Framework_SMS_SendStatus_Pending = 2,     // not sent completely, no failed attempt
    QRV_Framework_SMS_SendStatus_Retrying = 3,    // not sent completely, "Send fail count" above 0
    QRV_Framework_SMS_SendStatus_Sent = 4,        // sent, no "Message References"
    QRV_Framework_SMS_SendStatus_Awaiting = 5,    // sent, a part still awaits its delivery report
    QRV_Framework_SMS_SendStatus_Failed = 6,      // sent, a part's delivery failed
    QRV_Framework_SMS_SendStatus_Delivered = 7,   // sent, every part delivered (or none listed)
};

// From "Type", "Sending completed", "Send fail count" and "Message References" (each part's reference,
// -1 once delivered, -2 once failed). Values of an unexpected kind count as absent.
int QRV_Framework_SMS_GetSendStatus(const QVariantMap& message);
