#include "SubApp/SMS/QRV_Framework_SubApp_SMS_SendStatus.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"

QRV_Framework_SubApp_SMS_SendStatus::QRV_Framework_SubApp_SMS_SendStatus() {
    const auto modems = QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems"));
    ModemChangeSubscription =
        QRV_Framework_DivertSubscription(modems->Subscribe(QRV_Framework_SMS_Modems_CurrentModem_Key), this);
}

QRV_Framework_SubApp_SMS_SendStatus::~QRV_Framework_SubApp_SMS_SendStatus() {
    NewCurrentModem(QString());
    ModemChangeSubscription.reset();
}

void QRV_Framework_SubApp_SMS_SendStatus::QRV_Framework_SMS_Sending(const QRV_Framework_StorageRef& message) {
    QRV_Log(QRV_Log_Calls, "%@", message ? QVariant(message->GetPath()) : QVariant());
}

void QRV_Framework_SubApp_SMS_SendStatus::NewCurrentModem(const QString& path) {
    // Another modem's sending is no longer this line's business: nothing of it is reported.
    MessageStatusSubscription.reset();
    FollowedMessage.reset();
    ReportedStatus = QVariant();
    ModemSendingSMSSubscription.reset();
    ModemStorage.reset();
    if (path.isEmpty()) return;
    ModemStorage = QRV_Framework_Storage::Class_GetNode(path);
    if (ModemStorage)
        ModemSendingSMSSubscription = QRV_Framework_DivertSubscription(
            ModemStorage->Subscribe(QRV_Framework_SMS_Modem_SendingSMS_Key), this);
}

void QRV_Framework_SubApp_SMS_SendStatus::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant& value) {
    QRV_Log(QRV_Log_Calls, "%@ %@ %@", node ? QVariant(node->GetPath()) : QVariant(), element, value);
    QRV_Assert(node != nullptr);
    if (element.isNull()) return;
    if (element == QRV_Framework_SMS_Modem_SendingSMS_Key) {
        if (node != ModemStorage) return;
        if (value.isValid()) {
            QRV_AssertObject(QRV::isString(value), value);
            const auto message = QRV_Framework_SMS_GetMessage(value.toString());
            if (!message) QRV_Log(QRV_Log_Error, "The message being sent is not in the store: %@", value);
            FollowMessage(message);
        } else {
            FollowMessage(nullptr);
            QRV_Framework_SMS_Sending(nullptr);
        }
    } else if (element == QRV_Framework_SMS_SendStatus_Key) {
        if (node == FollowedMessage) ReportStatus(node);
    } else if (element == QRV_Framework_SMS_Modems_CurrentModem_Key) {
        QRV_AssertObject(!value.isValid() || QRV::isString(value), value);
        NewCurrentModem(value.toString());
    }
}

void QRV_Framework_SubApp_SMS_SendStatus::FollowMessage(const QRV_Framework_StorageRef& message) {
    // The notifications of the old subscription still queued are dropped with it: a send that ended
    // before they came (the modem answered at once) would otherwise leave its last status unreported.
    if (FollowedMessage) {
        const QVariant status = FollowedMessage->objectForKey(QRV_Framework_SMS_SendStatus_Key);
        if (status.isValid() && !QRV::equal(status, ReportedStatus)) ReportStatus(FollowedMessage);
    }
    MessageStatusSubscription.reset();
    FollowedMessage = message;
    ReportedStatus = QVariant();
    if (message)
        MessageStatusSubscription =
            QRV_Framework_DivertSubscription(message->Subscribe(QRV_Framework_SMS_SendStatus_Key), this);
}

void QRV_Framework_SubApp_SMS_SendStatus::ReportStatus(const QRV_Framework_StorageRef& message) {
    // The hook reads the status as it is now; that is what it has seen.
    ReportedStatus = message->objectForKey(QRV_Framework_SMS_SendStatus_Key);
    const QRV_Framework_StorageRef keep = message;
    QRV_Framework_SMS_Sending(keep);
}
