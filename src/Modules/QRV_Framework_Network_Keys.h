// The network-area keys of a modem node: registration, operator, signal strength, network technology and
// the state of a web-interface modem's own connection. Each key is spelled here once; the modules and
// tests use the names.
#pragma once

#include <QtCore/QString>

// Integers: the "+CREG" registration state (0-5) as published, and as the modem reported it.
inline const QString QRV_Framework_Network_CREG_Key = QStringLiteral("QRV CREG");
inline const QString QRV_Framework_Network_OriginalCREG_Key = QStringLiteral("QRV Original CREG");
// The operator record {"Name", "Short Name", "IMSI" (the numeric network code), "Protocol"}.
inline const QString QRV_Framework_Network_COPS_Key = QStringLiteral("QRV COPS");
inline const QString QRV_Framework_Operator_Name_Key = QStringLiteral("Name");
inline const QString QRV_Framework_Operator_ShortName_Key = QStringLiteral("Short Name");
inline const QString QRV_Framework_Operator_IMSI_Key = QStringLiteral("IMSI");
inline const QString QRV_Framework_Operator_Protocol_Key = QStringLiteral("Protocol");
// The `SignalStrength` record; "Percent" is 0.0-1.0.
inline const QString QRV_Framework_Network_CSQ_Key = QStringLiteral("QRV CSQ");
inline const QString QRV_Framework_SignalStrength_Percent_Key = QStringLiteral("Percent");
// Integer: the access technology in use.
inline const QString QRV_Framework_Network_NetworkType_Key = QStringLiteral("QRV Network Type");
// Integer: a web-interface modem's "ConnectionStatus" as it reports it.
inline const QString QRV_Framework_Network_HuaweiHTTPConnectionStatus_Key =
    QStringLiteral("QRV HuaweiHTTP Connection Status");
