// "Find Preferred WLAN Networks": the networks the system knows for the machine's WLAN interface (found,
// whatever its name). The command class answers {"Networks": array} when the interface and its settings
// exist, else {}. QRV_Privileged_FindAirportInfo reads them directly, in either process.
#pragma once

#include "Privileged/QRV_Framework_Privileged.h"

#include <optional>

QRV_Framework_Privileged_CommandClass QRV_Framework_Privileged_FindPreferredNetworks();

// The preferred networks, most preferred first (each at least {"SSID_STR", "Unique Password ID"}), or
// absent without a WLAN interface or its settings.
std::optional<QVariantList> QRV_Privileged_FindAirportInfo();

// The login name NetworkManager knows the requester by: absent for root (who may use every network),
// empty for a user without one.
std::optional<QString> QRV_Privileged_RequesterLoginName();
