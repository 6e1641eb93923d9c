// Whether a modem's connection is roaming: the one decision behind the connection's data class ("QRV Local"
// or "QRV Roaming", which the statistics, the history and the limits count by), the connect thread's
// roaming question and the internet reachable without roaming.
#pragma once

#include "Core/QRV_Framework_Storage.h"

// YES when the modem is registered on a visited network ("QRV CREG" 5) and the project does not count it
// as at home (the hook QRV_Framework_Connect_RoamingAtHome). NO for a missing node. Any thread.
bool QRV_Framework_Modem_IsRoaming(const QRV_Framework_StorageRef& modem);
