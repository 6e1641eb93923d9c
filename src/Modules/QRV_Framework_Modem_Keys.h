// The keys of a modem node that belong to the modem as a whole (its start and initialisation). Each key
// is spelled here once; the modules and tests use the names.
#pragma once

#include <QtCore/QString>

// Boolean: modem initialisation has finished; the SIM-area modules start on it.
inline const QString QRV_Framework_Modem_Initialized_Key = QStringLiteral("Initialized");
// Boolean YES while the modem has failed several rounds of synchronisation in a row (no answer, ERROR, no
// echo); removed when it answers. The window shows such a modem as not ready instead of as initialising.
inline const QString QRV_Framework_Modem_NotResponding_Key = QStringLiteral("QRV Modem Not Responding");
// Boolean YES beside it while the last failed round was answered without the echo of its command (the
// modem answers, but does not echo); removed with it, or when a round fails otherwise.
inline const QString QRV_Framework_Modem_NoEcho_Key = QStringLiteral("QRV Modem Does Not Echo");

// The modem's identity, as initialisation reads it. Texts, written only when the modem answered.
// Manufacturer, model and firmware revision: the answer's lines, trimmed, joined by a newline.
inline const QString QRV_Framework_Modem_CGMI_Key = QStringLiteral("QRV CGMI");
inline const QString QRV_Framework_Modem_CGMM_Key = QStringLiteral("QRV CGMM");
inline const QString QRV_Framework_Modem_CGMR_Key = QStringLiteral("QRV CGMR");
// The leading digits of the "AT+CGSN" answer, and what follows a comma after them.
inline const QString QRV_Framework_Modem_IMEI_Key = QStringLiteral("QRV IMEI");
inline const QString QRV_Framework_Modem_SerialNumber_Key = QStringLiteral("QRV Serial Number");
inline const QString QRV_Framework_Modem_HardwareVersion_Key = QStringLiteral("QRV Hardware Version");
// The phone-table record of model and manufacturer.
inline const QString QRV_Framework_Modem_UQEPhone_Key = QStringLiteral("QRV UQE Phone");

// The latest unsolicited line of each kind a modem with the vendor's report switch ("AT^CURC=1") sent,
// as raw bytes; rewritten only when the bytes change, so subscribers hear of changes only.
inline const QString QRV_Framework_HuaweiUnsolicitedKey_BOOT = QStringLiteral("Huawei Unsolicited BOOT");
inline const QString QRV_Framework_HuaweiUnsolicitedKey_SRVST = QStringLiteral("Huawei Unsolicited SRVST");
inline const QString QRV_Framework_HuaweiUnsolicitedKey_MODE = QStringLiteral("Huawei Unsolicited MODE");
inline const QString QRV_Framework_HuaweiUnsolicitedKey_SIMST = QStringLiteral("Huawei Unsolicited SIMST");
inline const QString QRV_Framework_HuaweiUnsolicitedKey_RSSI = QStringLiteral("Huawei Unsolicited RSSI");
inline const QString QRV_Framework_HuaweiUnsolicitedKey_CSNR = QStringLiteral("Huawei Unsolicited CSNR");
inline const QString QRV_Framework_HuaweiUnsolicitedKey_LTERSRP =
    QStringLiteral("Huawei Unsolicited LTERSRP");
inline const QString QRV_Framework_HuaweiUnsolicitedKey_HWNAT = QStringLiteral("Huawei Unsolicited HWNAT");
// Thread: the modem's combined module thread, where other threads send the combined modules work.
inline const QString QRV_Framework_Modem_CombinedThread_Key = QStringLiteral("QRV Combined Device Thread");
