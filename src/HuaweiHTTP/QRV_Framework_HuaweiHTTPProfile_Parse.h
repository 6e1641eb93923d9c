// The connection profiles stored on a web-interface modem ("api/dialup/profiles"): building the profile
// element for a connection profile and finding a place for it in the device's list. Plain functions of
// elements: no I/O, no storage, no logging. QRV_Framework_HuaweiHTTP_SetProfile reads and writes the list.
#pragma once

#include "TinyXML/QRV_Framework_XML_Element.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <vector>

using QRV_Framework_HuaweiHTTP_Profiles = std::vector<QRV_Framework_XML_ElementRef>;

// The device keeps at most this many characters of a name, APN, user name or password.
constexpr int QRV_Framework_HuaweiHTTP_MaxProfileText = 32;

struct QRV_Framework_HuaweiHTTP_ProfileIndices {
    QList<int> all;      // every "Index" above 0
    QList<int> writable; // those whose "ReadOnly" is 0 or absent
};
QRV_Framework_HuaweiHTTP_ProfileIndices
QRV_Framework_HuaweiHTTP_FindProfileIndices(const QRV_Framework_HuaweiHTTP_Profiles& profiles);

// The profile's name on the device: its "Name", else "QRV <IMSI>", else "Unknown".
QString QRV_Framework_HuaweiHTTP_GetProfileName(const QVariantMap& profile, const QString& imsi);

// The "Profile" element for a connection profile: "IsValid" 1, "Name", "ApnIsStatic" 1, "ApnName",
// "DailupNum" "*99#", "Username", "Password", "AuthMode" 0, "IpIsStatic" 0, "DnsIsStatic" 0, "ReadOnly" 0.
// A name longer than the device keeps is cut; nullptr, with the reason in *error, when the APN, user name
// or password is: cut, it would dial another APN or fail to log in.
QRV_Framework_XML_ElementRef QRV_Framework_HuaweiHTTP_CreateProfile(const QVariantMap& profile,
                                                                    const QString& imsi, QString* error);

// YES when every child element of the profile element exists in the stored profile with equal text.
bool QRV_Framework_HuaweiHTTP_CompareProfiles(const QRV_Framework_XML_ElementRef& stored,
                                              const QRV_Framework_XML_ElementRef& profile);
// The index of the first stored profile that holds the profile element exactly; 0 when none does.
int QRV_Framework_HuaweiHTTP_FindExactProfile(const QRV_Framework_HuaweiHTTP_Profiles& profiles,
                                              const QRV_Framework_XML_ElementRef& profile);
// The index of the first writable stored profile whose element of that name has that text; 0 when none.
int QRV_Framework_HuaweiHTTP_FindProfile(const QRV_Framework_HuaweiHTTP_Profiles& profiles,
                                         const QString& element, const QString& value);
// The index of the first writable stored profile with the profile element's APN, user name and password
// (each present there); 0 when none. A profile of the same APN with other credentials is the user's own
// and is not ours to overwrite.
int QRV_Framework_HuaweiHTTP_FindSameAPNProfile(const QRV_Framework_HuaweiHTTP_Profiles& profiles,
                                                const QRV_Framework_XML_ElementRef& profile);
// The lowest index from 1 upward that no stored profile has.
int QRV_Framework_HuaweiHTTP_FreeIndex(const QRV_Framework_HuaweiHTTP_ProfileIndices& indices);
