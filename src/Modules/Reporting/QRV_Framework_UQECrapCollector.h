// The identity collector: remembers the identity of the last modem and the last SIM that were in use,
// across restarts, so that the update check can name them with no modem plugged in. It follows the
// current modem ("Current Modem" of "/Modems"), copies its identity into "/UQE CC" when the modem has
// been initialised ("Modem": "QRV IMEI", "QRV CGMR", "QRV UQE Phone") and when its SIM is ready ("SIM":
// "QRV CIMI"), and writes the node to the user file "UQE CC.xml" (0600) only when a value changed.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Core/QRV_Framework_Thread.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <memory>

// "/UQE CC", made by the class set-up; never removed while the process runs.
extern QRV_Framework_StorageRef QRV_Framework_UQECrapCollector_Storage;

class QRV_Framework_UQECrapCollector : public QRV_Framework_Thread {
public:
    // The class-table set-up: makes "/UQE CC" (which must not exist yet), registers its save list, loads
    // "UQE CC.xml" into it and launches the thread. NO when the thread does not start. A second call is a
    // programming error.
    static bool QRV_Framework_Init();
    static void RegisterClass();
    static std::shared_ptr<QRV_Framework_UQECrapCollector> Instance();
    static void _Reset();

    // What the update check reads: the last modem's {"QRV IMEI", "QRV CGMR", "QRV UQE Phone"} and the last
    // SIM's {"QRV CIMI"} (each key only when it was known); empty before the first. Any thread.
    static QVariantMap LastModem();
    static QVariantMap LastSIM();

    bool QRV_Framework_Thread_Setup() override;
    void QRV_Framework_Thread_Cleanup() override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

    void UpdateCurrentModem();
    void UpdateCurrentSIM();
    // Stores the dictionary under the element and saves, unless an equal one is there already.
    void UpdateCurrent(const QString& element, const QVariantMap& fresh);
    void Save();
    void RemoveModem();

private:
    QRV_Framework_Storage_SubscriptionSet Subscriptions;
    QRV_Framework_StorageRef ModemStorage;
    QRV_Framework_Storage_SubscriptionSet ModemSubscriptions;
    QString Path;
};
