// "Update DHCP": a fresh DHCP lease for a network interface. Root side, the command class: {"BSDName"};
// only the interface of a plugged modem that the bundle's device descriptions know (as "Config Ethernet")
// is renewed, any other is refused with an error line; logs "Refreshing DHCP on %@ -> %s" with the
// outcome when the interface exists (nothing for one that does not) and always answers {}. User side:
// QRV_Framework_UpdateDHCP sends the request.
#pragma once

#include "Privileged/QRV_Framework_Privileged.h"

QRV_Framework_Privileged_CommandClass QRV_Framework_Privileged_UpdateDHCP();

// Root side: YES when the system accepted the refresh.
bool QRV_Framework_Privileged_UpdateDHCP_UpdateDHCP(const QString& interface);

// User side (any framework thread except "Privileged"). A null name and a reply that is no dictionary are
// programming errors.
void QRV_Framework_UpdateDHCP(const QString& interface);
