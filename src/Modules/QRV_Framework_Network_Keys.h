// The network-area keys of a modem node: registration, operator, signal strength, network technology and
// the state of a web-interface modem's own connection. Each key is spelled here once; the modules and
// tests use the names.
#pragma once

#include <QtCore/QString>

// Integers: the "+CREG" registration state (0-5; 1 home, 5 roaming) as published, and as the modem
// reported it; absent while the SIM is not ready. Written only through QRV_Framework_Testing_SetCREG,
// which swaps home and roaming in the published one while the testers' option is on.
inline const QString QRV_Framework_Network_CREG_Key = QStringLiteral("QRV CREG");
inline const QString QRV_Framework_Network_OriginalCREG_Key = QStringLiteral("QRV Original CREG");
// {"lac", "ci"}: the last four hexadecimal digits of the area code and cell of an AT modem's latest report.
inline const QString QRV_Framework_Network_CREGCell_Key = QStringLiteral("QRV CREG Cell");
inline const QString QRV_Framework_CREGCell_LAC = QStringLiteral("lac");
inline const QString QRV_Framework_CREGCell_CI = QStringLiteral("ci");
// The debugger option that swaps home and roaming in "QRV CREG".
inline const QString QRV_Framework_Testing_InvertCREGKey = QStringLiteral("QRV invert CREG");
// The operator record {"Name", "Short Name", "IMSI" (the numeric network code), "Protocol"}.
inline const QString QRV_Framework_Network_COPS_Key = QStringLiteral("QRV COPS");
inline const QString QRV_Framework_Operator_Name_Key = QStringLiteral("Name");
inline const QString QRV_Framework_Operator_ShortName_Key = QStringLiteral("Short Name");
inline const QString QRV_Framework_Operator_IMSI_Key = QStringLiteral("IMSI");
inline const QString QRV_Framework_Operator_Protocol_Key = QStringLiteral("Protocol");
// The `SignalStrength` record {"Raw" (0-31, 99 not known), "dBm" = 2 x Raw - 113 and "Percent" = Raw / 31.0,
// a fraction 0.0-1.0, both only for Raw 0-31}; web-interface modems publish only "Percent".
inline const QString QRV_Framework_Network_CSQ_Key = QStringLiteral("QRV CSQ");
inline const QString QRV_Framework_SignalStrength_Raw_Key = QStringLiteral("Raw");
inline const QString QRV_Framework_SignalStrength_dBm_Key = QStringLiteral("dBm");
inline const QString QRV_Framework_SignalStrength_Percent_Key = QStringLiteral("Percent");
// Integer: the functionality level, 0 unknown, 1 off, 2 on, 3 flight mode.
inline const QString QRV_Framework_Network_CFUN_Key = QStringLiteral("QRV CFUN");
// Integer: the access technology in use.
inline const QString QRV_Framework_Network_NetworkType_Key = QStringLiteral("QRV Network Type");
// Integer: a web-interface modem's "ConnectionStatus" as it reports it.
inline const QString QRV_Framework_Network_HuaweiHTTPConnectionStatus_Key =
    QStringLiteral("QRV HuaweiHTTP Connection Status");
