// Whether the WLAN interface shows the network the user just chose in the WLAN list or the one it is
// connected to: a connected WLAN shows a newly chosen network for 5 seconds (restarted by each new
// choice), then the connected one again; an unconnected WLAN always shows the choice.
//
// Main thread only; the timer runs on the framework clock.
#pragma once

#include "Core/QRV_Framework_Storage_Subscription.h"

#include <memory>

class QRV_ClockTimer;
class ZQRWLANClass;

class ZQRWLANDisplaySelection {
public:
    // Follows "ZQRWLANScanCurrentSelectionKey" in "/WLAN" for the interface (not owned; it owns this).
    explicit ZQRWLANDisplaySelection(ZQRWLANClass* interface);
    ~ZQRWLANDisplaySelection();

    void MakeSubscriptions();
    bool DisplaySelected();
    // The 5 seconds are over.
    void WLANSelectionTimeOut();

    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value);

private:
    QRV_Framework_Storage_SubscriptionSet Subscriptions;
    bool DisplaySelectedIfConnected = false;
    std::unique_ptr<QRV_ClockTimer> TimerSelection;
    ZQRWLANClass* WLANInterface;
};
