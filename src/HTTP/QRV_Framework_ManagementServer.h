// Where the operator's management server is: its base URLs and the certificate authorities that vouch
// for it, read from the bundle's resource file "ManagementServer.plist" (configuration, not code):
//
//   "Connection Tracking"      array of base URLs of "mon.asp", tried in order
//   "Usage Tracking"           array of base URLs of the usage reports ("updateMon2.asp?")
//   "Update Check"             array of base URLs of the update check ("updatecheck2.asp?")
//   "Certificate Authorities"  optional: the name of a PEM file in the resources (or an absolute path)
//                              whose certificates are trusted beside the system's own
//
// Reports travel over HTTPS only: an entry that is not an https URL with a host is logged and left out.
// The file is read once per process.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

inline const QString QRV_Framework_ManagementServer_FileName = QStringLiteral("ManagementServer.plist");
inline const QString QRV_Framework_ManagementServer_ConnectionTracking =
    QStringLiteral("Connection Tracking");
inline const QString QRV_Framework_ManagementServer_UsageTracking = QStringLiteral("Usage Tracking");
inline const QString QRV_Framework_ManagementServer_CertificateAuthorities =
    QStringLiteral("Certificate Authorities");

// The https base URLs under the key (empty when the file or the key is missing).
QStringList QRV_Framework_ManagementServer_URLs(const QString& key);
// The base URLs of the connection-tracking upload.
QStringList QRV_Framework_ConnectionTracking_MonAsp_URLs();
// The certificates of "Certificate Authorities", a PEM block each (empty when none are configured or the
// file is unreadable).
QList<QByteArray> QRV_Framework_ManagementServer_CACertificates();
