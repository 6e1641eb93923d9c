// The PIN state of an AT modem: reading what the modem says about its SIM ("QRV CPIN": 0 unknown, 1 no
// SIM, 2 ready, 3 SIM PIN needed, 4 SIM PUK needed) and the PIN and PUK retry counters, and publishing
// them in the modem node. Works on the calling thread's current modem (QRV_Framework_SetModem). This file
// sequences the queries and publishes; the replies are read by QRV_Framework_ModemPIN_Parse.h and the keys
// are named in QRV_Framework_SIM_Keys.h.
#pragma once

#include "Core/QRV_Framework_Storage.h"

#include <QtCore/QVariantMap>

// Reads the PIN state and the counters and publishes them: the counters first, then "QRV CPIN" (concurrent
// queries of one modem compare and publish one after the other; no storage lock is held while the modem
// is asked). Nothing without a current modem; a modem that is not "Initialized" loses its "QRV CPIN". With
// clear, a "READY" answer clears the system's own try counters. A "ready" that stays ready is not written
// again; before "ready" is first published the modem is set to the GSM character set.
void QRV_Framework_Modem_QueryCPIN(bool clear);

// The chain of queries behind it: the status (0 to 4) with the counters published on the way.
int QRV_Framework_Modem_GetCPINStatus(bool clear);

// A `PINCount` record {"Used", "Max", "Fake"} for the remaining attempts; raises the node's largest
// maximum seen ("QRV Max PIN count" or "QRV Max PUK count") when this one is larger, else takes it.
// A negative count (which a modem could report) is taken as 0.
QVariantMap QRV_Framework_Modem_MakePINCount(const QRV_Framework_StorageRef& modem, int remaining, int defaultMax,
                                             bool fake, bool pin);
