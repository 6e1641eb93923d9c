// The wired LAN as the main window sees it. The system manages the LAN by itself: this interface only
// reports it (connected while the root's "LAN Detect" is YES) and, when the LAN comes up while the mobile
// connection or the WLAN is up, shows the bubble that offers to end that connection.
//
// Main thread only.
#pragma once

#include "Sources/Interface/ZQRInterface.h"

#include <memory>

class ZQRLANConnectionBubbleModem;
class ZQRLANConnectionBubbleWLAN;

class ZQRLANClass : public ZQRInterface {
public:
    ZQRLANClass();
    ~ZQRLANClass() override;

    // The base's set-up, both bubbles and the subscription to "LAN Detect".
    void init() override;

    int InterfaceType() override { return TypeLAN; }
    // 3 while "LAN Detect" is YES, else 0.
    int ConnectionState() override;
    // Text 203.
    QString DisplayName() override;

    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value);

    ZQRLANConnectionBubbleWLAN* BubbleWLAN() const { return LANConnectionBubbleWLAN.get(); }
    ZQRLANConnectionBubbleModem* BubbleModem() const { return LANConnectionBubbleModem.get(); }

private:
    std::unique_ptr<ZQRLANConnectionBubbleWLAN> LANConnectionBubbleWLAN;
    std::unique_ptr<ZQRLANConnectionBubbleModem> LANConnectionBubbleModem;
};
