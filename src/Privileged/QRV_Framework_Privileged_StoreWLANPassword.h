// "Store WLAN Password": stores a WLAN network's password in the system's own store, for every user of
// the machine. {"SSID": 1 to 32 bytes, "Password"}; the reply is {"Success": YES} when it was stored. The
// request is logged with its password masked.
#pragma once

#include "Privileged/QRV_Framework_Privileged.h"

QRV_Framework_Privileged_CommandClass QRV_Framework_Privileged_StoreWLANPassword();
