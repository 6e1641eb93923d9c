// The keys of a modem node that belong to the modem as a whole (its start and initialisation). Each key
// is spelled here once; the modules and tests use the names.
#pragma once

#include <QtCore/QString>

// Boolean: modem initialisation has finished; the SIM-area modules start on it.
inline const QString QRV_Framework_Modem_Initialized_Key = QStringLiteral("Initialized");

// Texts: the modem's identity as it reports it.
inline const QString QRV_Framework_Modem_CGMI_Key = QStringLiteral("QRV CGMI");
inline const QString QRV_Framework_Modem_CGMM_Key = QStringLiteral("QRV CGMM");
inline const QString QRV_Framework_Modem_CGMR_Key = QStringLiteral("QRV CGMR");
inline const QString QRV_Framework_Modem_IMEI_Key = QStringLiteral("QRV IMEI");
inline const QString QRV_Framework_Modem_SerialNumber_Key = QStringLiteral("QRV Serial Number");
inline const QString QRV_Framework_Modem_HardwareVersion_Key = QStringLiteral("QRV Hardware Version");
