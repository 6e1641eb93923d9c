// What kind of connection a connection ID (QRV_Framework_UniqueID with a prefix) belongs to.
#pragma once

#include <QtCore/QString>

bool QRV_Framework_ConnectionID_IsModem(const QString& connectionID);   // begins with "Modem "
bool QRV_Framework_ConnectionID_IsWLAN(const QString& connectionID);    // begins with "WLAN "
