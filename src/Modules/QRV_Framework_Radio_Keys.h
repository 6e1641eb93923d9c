// The keys of a modem node about its radio: registration, signal strength and functionality level, and
// the fields of the signal record. Each key is spelled here once; the modules and tests use the names.
#pragma once

#include <QtCore/QString>

// Integer 0-5 in the numbering of "+CREG" (1 home, 5 roaming); absent while the SIM is not ready.
// Written only through QRV_Framework_Testing_SetCREG, together with "QRV Original CREG".
inline const QString QRV_Framework_ModemStorage_CREG_Key = QStringLiteral("QRV CREG");
// The same state before the testers' home/roaming swap.
inline const QString QRV_Framework_ModemStorage_OriginalCREG_Key = QStringLiteral("QRV Original CREG");
// {"lac", "ci"}: the last four hexadecimal digits of the area code and cell of the latest report.
inline const QString QRV_Framework_ModemStorage_CREGCell_Key = QStringLiteral("QRV CREG Cell");
inline const QString QRV_Framework_CREGCell_LAC = QStringLiteral("lac");
inline const QString QRV_Framework_CREGCell_CI = QStringLiteral("ci");

// `SignalStrength` record {"Raw", "dBm", "Percent"}.
inline const QString QRV_Framework_ModemStorage_CSQ_Key = QStringLiteral("QRV CSQ");
inline const QString QRV_Framework_CSQ_Raw = QStringLiteral("Raw");
inline const QString QRV_Framework_CSQ_dBm = QStringLiteral("dBm");
inline const QString QRV_Framework_CSQ_Percent = QStringLiteral("Percent");

// Integer: 0 unknown, 1 off, 2 on, 3 flight mode.
inline const QString QRV_Framework_ModemStorage_CFUN_Key = QStringLiteral("QRV CFUN");

// The debugger option that swaps home and roaming in "QRV CREG".
inline const QString QRV_Framework_Testing_InvertCREGKey = QStringLiteral("QRV invert CREG");
