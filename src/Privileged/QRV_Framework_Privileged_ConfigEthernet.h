// "Config Ethernet": the Ethernet service of the network interface of an NDIS or web-interface modem.
// Root side, the command class: {"BSDName": the interface, "Parameters": optional {"DNS": [addresses],
// "HTTP Proxy", "Proxy File"}} creates the interface's service (named "<display name> (NDIS)") or finds
// the one it has, and writes DHCP, the DNS servers (none when the array is empty or missing) and the proxy
// (QRV_Framework_Settings_CreateProxyDict); the reply is {"Service": its identifier}, the same for the
// interface each time, or {} on failure. Only the interface of a plugged modem that the bundle's device
// descriptions know is accepted, and only addresses as DNS servers and host names as proxies.
// User side: QRV_Framework_ConfigEthernet sends the request.
#pragma once

#include "Privileged/QRV_Framework_Privileged.h"

QRV_Framework_Privileged_CommandClass QRV_Framework_Privileged_ConfigEthernet();

// Whether the interface belongs to a USB device that the bundle's device descriptions describe.
bool QRV_Framework_Privileged_ConfigEthernet_IsModemInterface(const QString& interface);

// User side (any framework thread except "Privileged"): the service identifier, or a null text. A null
// interface name and a reply that is no dictionary are programming errors.
QString QRV_Framework_ConfigEthernet(const QString& interface, const QVariantMap& parameters = QVariantMap());
