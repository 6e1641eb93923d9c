#include "Sources/Requesters/ZQRUpdatedConnectionsClass.h"

#include "Sources/Interface/ZQRInterface.h"
#include "Sources/Interface/ZQRModemClass.h"
#include "Sources/QRV_Project.h"
#include "Sources/Requesters/ZQRConnectionBubble.h"
#include "Sources/Requesters/ZQRConnectionSwitchClass.h"
#include "Sources/ZQRGlobals.h"

ZQRUpdatedConnectionsClass::ZQRUpdatedConnectionsClass()
    : ConnectionBubbleWLANMobile(std::make_unique<ZQRWLANModemConnectionBubble>()) {}

ZQRUpdatedConnectionsClass::~ZQRUpdatedConnectionsClass() = default;

void ZQRUpdatedConnectionsClass::UpdateConnectedInterfaces() {
    if (!ZQRWLAN || !ZQRWLAN->Available() || !ZQRModem || !ZQRModem->Available() || !ZQRModem->IsConnected())
        return;
    if (ZQRWLAN->IsConnected()) {
        ConnectionBubbleWLANMobile->NotifyMobileConnection();
    } else if (ZQRMain && ZQRMain->ZQRConnectionSwitch && ZQRWLAN->CanAutoConnect()) {
        // Only a network the WLAN joins without asking is worth a switch: a stranger's locked network
        // would end in a password the user may not have.
        ZQRMain->ZQRConnectionSwitch->AskForInterfaceChangeFrom(ZQRModem, ZQRWLAN, true);
    }
}
