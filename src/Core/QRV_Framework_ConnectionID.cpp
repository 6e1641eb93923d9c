/*
 * Classifies IDs by a case-sensitive prefix, trailing space included, so "Modem" alone does not
 * match.
 */
#include "Core/QRV_Framework_ConnectionID.h"

bool QRV_Framework_ConnectionID_IsModem(const QString& connectionID) {
    return connectionID.startsWith(QLatin1String("Modem "));
}

bool QRV_Framework_ConnectionID_IsWLAN(const QString& connectionID) {
    return connectionID.startsWith(QLatin1String("WLAN "));
}
