// "Clear Interface State": forgets a network service's IPv4, DHCP and DNS state, so that an address of an
// earlier connection is not taken for the next one. Root side, the command class: {"Service": the service
// identifier}; only the Ethernet service of the interface of a plugged modem that the bundle's device
// descriptions know (as "Config Ethernet" makes it) is cleared, any other is refused with an error line;
// always answers {}. User side: QRV_Framework_ClearInterfaceState sends the request.
#pragma once

#include "Privileged/QRV_Framework_Privileged.h"

QRV_Framework_Privileged_CommandClass QRV_Framework_Privileged_ClearInterfaceState();

// User side (any framework thread except "Privileged"). A null identifier and a reply that is no
// dictionary are programming errors.
void QRV_Framework_ClearInterfaceState(const QString& serviceID);
