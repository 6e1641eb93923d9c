// Process-wide unique, strictly increasing identifiers (connection records use "Modem" and "WLAN").
#pragma once

#include <QtCore/QString>

// "<prefix> %016llx", or "%016llx" with a null prefix: the current time in microseconds since 1970, or
// the last ID + 1 when the clock has not moved past it (same microsecond, or the clock went back).
QString QRV_Framework_UniqueID(const char* prefix = nullptr);
