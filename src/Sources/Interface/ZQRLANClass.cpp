/*
 * Turns the root's LAN detection value into a connection state and reacts when that value changes.
 * Each change goes to the open connection questions first, then to the project's redraw, and with
 * the LAN up it may raise a bubble for the modem and one for the WLAN.
 */
#include "Sources/Interface/ZQRLANClass.h"

#include "Core/QRV_Framework_Log.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/Network/QRV_Framework_NetState_Keys.h"
#include "Sources/Interface/ZQRModemClass.h"
#include "Sources/QRV_Project.h"
#include "Sources/Requesters/ZQRConnectionBubble.h"
#include "Sources/ZQRGlobals.h"

namespace ZQRLANClassLocal {
constexpr int kTextLAN = 203;
} // namespace ZQRLANClassLocal
using namespace ZQRLANClassLocal;

ZQRLANClass::ZQRLANClass() = default;
// Defined here because the unique_ptr members need the complete bubble classes to delete them.
ZQRLANClass::~ZQRLANClass() = default;

void ZQRLANClass::init() {
    ZQRInterface::init();
    // Both bubbles exist before the subscription is made, because the notification uses them
    // without a null check.
    LANConnectionBubbleWLAN = std::make_unique<ZQRLANConnectionBubbleWLAN>(this);
    LANConnectionBubbleModem = std::make_unique<ZQRLANConnectionBubbleModem>(this);
    Subscriptions.push_back(QRV_Framework_Root_Storage->Subscribe(QRV_Framework_LANDetect_Key));
    QRV_Framework_DivertSubscriptions(Subscriptions, this);
}

int ZQRLANClass::ConnectionState() {
    return QRV::equal(QRV_Framework_Root_Storage->objectForKey(QRV_Framework_LANDetect_Key),
                      QRV::boolean(true))
               ? Connected
               : Disconnected;
}

QString ZQRLANClass::DisplayName() {
    return QRV_Framework_GetString(kTextLAN);
}

void ZQRLANClass::QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                              const QString& element, const QVariant& value) {
    if (node != QRV_Framework_Root_Storage || element != QRV_Framework_LANDetect_Key) return;
    QRV_Log(QRV_Log_Calls, "%@ %@ %@", node->GetPath(), element, value);
    // Straight to the project: the LAN plays no sounds.
    ZQRConnectionQuestion::CloseThoseThatNoLongerApply();
    if (ZQRMain) ZQRMain->UpdateGUIState(this);
    // This tests the present state, not an edge: a further notification while the LAN is up gets
    // past it too.
    if (ConnectionState() != Connected) return;
    // IsConnected() also holds while the modem is still connecting, so the bubble can come before
    // that connection is complete.
    if (ZQRModem && ZQRModem->Available() && ZQRModem->IsConnected())
        LANConnectionBubbleModem->NotifyMobileConnection();
    if (ZQRWLAN && ZQRWLAN->Available() && ZQRWLAN->IsConnected())
        LANConnectionBubbleWLAN->NotifyWiFiConnection();
}
