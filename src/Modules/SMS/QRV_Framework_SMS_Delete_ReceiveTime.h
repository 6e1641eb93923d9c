// How long a new raw PDU stays in its modem store before the engine may delete it there, from the
// preferences "QRV SMS Delete Received: <source ID>", then "... Default <store>", then "... Default";
// 60 seconds when none is set; status reports ("SR") always 1 second. A negative delay means never.
#pragma once

#include <QtCore/QString>

inline constexpr double QRV_Framework_SMS_DefaultReceivedDeleteTime = 60.0;

double QRV_Framework_SMS_Delete_GetReceiveTime(const QString& sourceID);
