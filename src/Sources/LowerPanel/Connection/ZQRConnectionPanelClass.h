// The connection panel: the lower panel of the connection itself. It shows the mobile page or the WLAN
// page after the active interface (root "ZQR Active Interface"), carries the pictures of the inactive
// interface that switch to it on a click (their link-styled labels too), builds the two sliding modem/WLAN
// switches (full and mini window) and hosts the WLAN list (ZQRConnectionWLANScan) through its WLAN page
// (ZQRWlanConnectionClass).
//
// Main thread only.
#pragma once

#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Sources/ZQRPanelClass.h"

#include <memory>

class ZQRWlanConnectionClass;

class ZQRConnectionPanelClass : public ZQRPanelClass {
    Q_OBJECT
public:
    ZQRConnectionPanelClass();
    ~ZQRConnectionPanelClass() override;

    void GUIAction(QObject* sender) override;
    void InterfaceNotification(const QRV_Framework_StorageRef& node, const QString& element,
                               const QVariant& value);
    void CreateSwitchButton();
    void CreateSwitchButtonMini();
    void PanelActive() override;

    ZQRWlanConnectionClass* WLANConnection() const { return m_wlanConnection.get(); }

protected:
    // A click on a picture's label is a click on the picture.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateSwitch(const QString& background, const QString& host, const QString& track,
                      const QString& name);

    std::unique_ptr<ZQRWlanConnectionClass> m_wlanConnection;
    QRV_Framework_Storage_SubscriptionRef m_activeInterfaceSubscription;
};
