// The unread counter: one second after the last change of "Messages" (a message added or removed, or
// its "Read" changed) it counts the unread received messages and publishes "QRV SMS Unread Counter" and
// "QRV SMS Newest Unread" in "/SMS", both under the element lock of "/SMS" so readers see them change
// together. A burst of changes costs one count.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Core/QRV_Framework_Thread.h"

#include <memory>

class QRV_ClockTimer;

class QRV_Framework_SMS_UnreadCounter_Thread : public QRV_Framework_Thread {
public:
    // Makes and launches the one instance (NO when that fails); a second call is a programming error.
    static bool QRV_Framework_Init();
    static void RegisterClass();
    static std::shared_ptr<QRV_Framework_SMS_UnreadCounter_Thread> Instance();
    // Tests: quits the thread and forgets it.
    static void _Reset();

    bool QRV_Framework_Thread_Setup() override;
    void QRV_Framework_Thread_Cleanup() override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

    // (Re)arms the one-shot timer for one second from now.
    void StartUpdateCounter();
    void UpdateCounter();

private:
    QRV_Framework_StorageRef SMSGlobal;
    QRV_Framework_StorageRef SMSMessages;
    QRV_Framework_Storage_SubscriptionSet Subscriptions;
    QRV_ClockTimer* Timer = nullptr;
};
