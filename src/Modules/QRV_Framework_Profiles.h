// The operator network profile tables of the bundle ("Networks-UQE.xml", source 2, and
// "Networks-Project.xml", source 3): the connection profile(s) for an IMSI prefix. Read once, at the
// first lookup; lookups may come from any thread. Answered profiles and lists are shared values.
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

// Keys of a connection profile.
inline const QString QRV_Framework_Proflle_IMSI_Key = QStringLiteral("IMSI");
inline const QString QRV_Framework_Proflle_UQEID_Key = QStringLiteral("UQE ID");
inline const QString QRV_Framework_Proflle_Name_Key = QStringLiteral("Name");
inline const QString QRV_Framework_Proflle_ServiceCenter_Key = QStringLiteral("SMS-SC");
inline const QString QRV_Framework_Proflle_Source_Key = QStringLiteral("Source");
inline const QString QRV_Framework_Profile_GPRS_Key = QStringLiteral("GPRS");
inline const QString QRV_Framework_Profile_GPRS_APN_Key = QStringLiteral("APN");
inline const QString QRV_Framework_Profile_GPRS_User_Key = QStringLiteral("User");
inline const QString QRV_Framework_Profile_GPRS_Password_Key = QStringLiteral("Password");
inline const QString QRV_Framework_Profile_GPRS_ProxyFile_Key = QStringLiteral("Proxy File");
inline const QString QRV_Framework_Profile_GPRS_HTTPProxy_Key = QStringLiteral("HTTP Proxy");
inline const QString QRV_Framework_Profile_GPRS_DNS_Key = QStringLiteral("DNS");
inline const QString QRV_Framework_Profile_GPRS_AskCredentials_Key = QStringLiteral("Ask Credentials");
inline const QString QRV_Framework_Profile_GPRS_Authentication_Key = QStringLiteral("Authentication");
inline const QString QRV_Framework_Profile_PhoneNumber_Key = QStringLiteral("Phone Number");

// Profile sources.
enum {
    QRV_Framework_ProfileSource_UQE = 2,       // "Networks-UQE.xml"
    QRV_Framework_ProfileSource_Project = 3,   // "Networks-Project.xml"
};

// The entry for the IMSI: one profile (a dictionary) or a list of profiles sharing a prefix (ascending
// "UQE ID", those without one last); absent when nothing matches. The longest prefix of at least 5
// characters wins, the project table at equal length. A null IMSI is a programming error.
QVariant QRV_Framework_GetProfile(const QString& imsi);

// The whole table of "Networks-Project.xml" (prefix to profile or list), for the profile editors.
QVariantMap QRV_Framework_GetProjectProfiles();

// The profile for the IMSI (a null IMSI: the "QRV CIMI" of the calling thread's current modem): the
// single one, or the first of a list; an empty map when there is no IMSI or no profile.
QVariantMap QRV_Framework_DefaultProfile(const QString& imsi = QString());

// "UQE ID" (a number) and "Name" of the IMSI's single or first profile; absent / a null QString when
// the IMSI is null, nothing matches or the profile lacks the key.
QVariant QRV_Framework_GetUQEID(const QString& imsi);
QString QRV_Framework_GetUQEName(const QString& imsi);

// Reads one table file into a map from IMSI prefix to profile or list. Missing, unreadable or foreign
// files (root not "Networks") give an empty map. The file is UTF-8, else Windows-1251.
QVariantMap _QRV_Framework_ReadNetworkTable(const QString& path, int source);
