// Decides, after the modem's or the WLAN's connection came up or went down, what to ask the user: with the
// mobile connection up and the WLAN available, the WLAN-and-mobile bubble when the WLAN is connected too,
// else the requester that offers to move from the modem to the WLAN.
//
// Main thread only.
#pragma once

#include <memory>

class ZQRWLANModemConnectionBubble;

class ZQRUpdatedConnectionsClass {
public:
    ZQRUpdatedConnectionsClass();
    ~ZQRUpdatedConnectionsClass();

    void UpdateConnectedInterfaces();
    ZQRWLANModemConnectionBubble* Bubble() const { return ConnectionBubbleWLANMobile.get(); }

private:
    std::unique_ptr<ZQRWLANModemConnectionBubble> ConnectionBubbleWLANMobile;
};
