// Internet detection: the thread that tells whether the reachability probe host can be reached without
// a connection having to be set up first, published as the root key "QRV Internet Reachable", and
// whether that holds while no modem carries a data connection when roaming ("QRV Internet
// Reachable/No roaming", which the updater reads). Both keys change only when their value changes.
//
// The thread re-reads the reachability flags of the probe host after every link, address or route change
// the platform reports (QRV_PlatformNetState) and on the command "Check". When the change watch cannot be
// made, the start-up goes on: the internet reads as not reachable and the flags are polled every
// PollIntervalMs until a reading succeeds.
//
// Testers override the detected value with the debugger choice "Internet Detect" ("Internet available").
// The thread is also the IP monitor's host (NDIS/QRV_Framework_IPMonitor): the monitor's service watches
// live on it.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Core/QRV_Framework_Thread.h"
#include "Platform/Network/QRV_PlatformNetState.h"

#include <QtCore/QPointer>

#include <memory>

class QComboBox;
class QObject;
class QRV_ClockTimer;

class QRV_Framework_Thread_InternetDetect : public QRV_Framework_Thread {
public:
    static constexpr qint64 PollIntervalMs = 10000;

    // The class-table set-up: adds the debugger choice, makes and launches the one thread; NO when the
    // launch fails. A second call while the thread exists is a programming error.
    static bool QRV_Framework_Init();
    static void RegisterClass();
    static std::shared_ptr<QRV_Framework_Thread_InternetDetect> Instance();
    // Tests: quits the thread and forgets it.
    static void _Reset();
    // The debugger choice's action: stores the chosen index and sends "Check".
    static void GUIAction(QObject* sender);
    // The probe host: the option "QRV Reachability Host", else the build's own.
    static QString ProbeHost();
    // "0x%08lx (%@)" as logged for the flags.
    static QString DescribeFlags(quint32 flags);

    bool QRV_Framework_Thread_Setup() override;
    void QRV_Framework_Thread_Cleanup() override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

    // Evaluates the flags and publishes "QRV Internet Reachable".
    void ReachabilityCallback(quint32 flags);
    // Reads the flags now and evaluates them when they could be read; answers whether they could.
    bool Check();

    // The no-roaming category.
    void InitNoRoaming();
    void UpdateValue();
    bool HasRoamingConnection();

private:
    QVariant CheckCommand(const QVariantMap& command);
    void StartPolling();

    std::unique_ptr<QRV_PlatformNetState::Watch> Reachability;
    std::unique_ptr<QRV_ClockTimer> m_poll;
    QRV_Framework_Storage_SubscriptionSet NoRoamingSubscriptions;
};
