// Placing the connection profile on a web-interface modem before it dials: the connect module calls
// QRV_Framework_HuaweiHTTP_SetProfile on its own thread, with the modem as the thread's current modem.
// A profile already on the device is used as it is; one of the same name is updated in place; otherwise a
// new profile is written. A profile the user keeps on the device under another name is never overwritten
// to make room: with the device full the placement fails and says so in the log.
#pragma once

#include "HuaweiHTTP/QRV_Framework_HuaweiHTTPProfile_Parse.h"

#include <QtCore/QVariantMap>

#include <optional>

// YES when the profile is on the device and is its default profile; NO makes the connect attempt fail.
bool QRV_Framework_HuaweiHTTP_SetProfile(const QVariantMap& profile);

// The steps.
struct QRV_Framework_HuaweiHTTP_ProfileList {
    QRV_Framework_HuaweiHTTP_Profiles profiles;
    QString currentProfile;
};
// The device's list; nothing when it did not answer.
std::optional<QRV_Framework_HuaweiHTTP_ProfileList> QRV_Framework_HuaweiHTTP_GetCurrentProfiles();
// Writes the profile element as a new profile at the index (0: where the device likes) or over the
// profile at the index; YES when the device accepted it.
bool QRV_Framework_HuaweiHTTP_StoreNewProfile(const QRV_Framework_XML_ElementRef& profile, int index);
bool QRV_Framework_HuaweiHTTP_StoreProfileToIndex(const QRV_Framework_XML_ElementRef& profile, int index);
// The index the profile has on the device once placed; 0 when it could not be placed.
int QRV_Framework_HuaweiHTTP_StoreProfileOnDevice(const QVariantMap& profile);
// Makes the profile at the index (at least 1) the default, unless it is already.
bool QRV_Framework_HuaweiHTTP_SetDefaultProfile(int index);
