// The send-status observer: follows the message that the send thread is sending through the selected
// modem ("Current Modem" of "/Modems", then that modem's "Sending SMS", then the message's "Send status")
// and calls QRV_Framework_SMS_Sending at every change of it, and with nothing when the modem has finished
// sending. The hook sees every message's last status: a send that ends before its message's first
// notification arrives here (a one-part message the modem answers at once) is reported when the modem
// stops sending it. Everything happens on the framework thread that made the observer (the GUI's main
// thread), so a subclass may touch windows in its hook.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Platform/Foundation/QRV_Value.h"

class QRV_Framework_SubApp_SMS_SendStatus : public QRV_Object {
public:
    // Subscribes to "Current Modem" on the calling framework thread; its first notification sets up the rest.
    QRV_Framework_SubApp_SMS_SendStatus();
    ~QRV_Framework_SubApp_SMS_SendStatus() override;
    QRV_Framework_SubApp_SMS_SendStatus(const QRV_Framework_SubApp_SMS_SendStatus&) = delete;
    QRV_Framework_SubApp_SMS_SendStatus& operator=(const QRV_Framework_SubApp_SMS_SendStatus&) = delete;

    // The message whose "Send status" just changed, or nullptr when the modem has finished sending. The
    // base only logs.
    virtual void QRV_Framework_SMS_Sending(const QRV_Framework_StorageRef& message);

    // Follows the modem at the path (a null text: none).
    void NewCurrentModem(const QString& path);
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value);

private:
    // Follows the message (nullptr: none), reporting first the last status of the one followed so far
    // when the hook has not seen it yet.
    void FollowMessage(const QRV_Framework_StorageRef& message);
    void ReportStatus(const QRV_Framework_StorageRef& message);

    QRV_Framework_Storage_SubscriptionRef ModemChangeSubscription;
    QRV_Framework_StorageRef ModemStorage;
    QRV_Framework_Storage_SubscriptionRef ModemSendingSMSSubscription;
    QRV_Framework_Storage_SubscriptionRef MessageStatusSubscription;
    QRV_Framework_StorageRef FollowedMessage;
    QVariant ReportedStatus; // the followed message's "Send status" the hook saw last; invalid: none
};
