// The radio-technology keys of a modem node: what the modem supports, the generations the user chose,
// and the command that changes them. "QRV Network Type" itself is a network-area key. Each key is spelled
// here once; the modules and tests use the names.
#pragma once

#include <QtCore/QString>

// The `NetworkTypeSupport` record {"Technology": {"Mask", "Bits"}, "Generation": {"Mask", "Bits"}}.
inline const QString QRV_Framework_Modem_NetworkTechnology_Support =
    QStringLiteral("QRV Network Type Support");
inline const QString QRV_Framework_Modem_NetworkTechnology_Support_Technology = QStringLiteral("Technology");
inline const QString QRV_Framework_Modem_NetworkTechnology_Support_Generation = QStringLiteral("Generation");
inline const QString QRV_Framework_Modem_NetworkTechnology_Support_Mask = QStringLiteral("Mask");
inline const QString QRV_Framework_Modem_NetworkTechnology_Support_Bits = QStringLiteral("Bits");

// Integer: the encoded technology preference last read from the modem.
inline const QString QRV_Framework_ModemStorage_ConfiguredTechnologyGeneration =
    QStringLiteral("QRV Configured Technology Generation");
// The configuration module of the modem, where the operator-change hooks find it.
inline const QString QRV_Framework_ModemNetworkModeConfiguration_Handler_Key =
    QStringLiteral("QRV ModemNetworkModeConfiguration Handler");

// The command that applies a preference on the modem's combined thread, and its argument.
inline const QString QRV_Framework_ConfigureTechnology_Command = QStringLiteral("ConfigureTechnology");
inline const QString ConfigureTechnology_Mode = QStringLiteral("Technology");

// Data: the Huawei collector's last "^MODE" and "^SRVST" reports; a change means the technology may have
// changed.
inline const QString QRV_Framework_Huawei_UnsolicitedMODE_Key = QStringLiteral("Huawei Unsolicited MODE");
inline const QString QRV_Framework_Huawei_UnsolicitedSRVST_Key = QStringLiteral("Huawei Unsolicited SRVST");
// Integer: the connection's progress; 0 none, 12 connected through AT, 13 through NDIS.
inline const QString QRV_Framework_Connection_Progress_Key = QStringLiteral("QRV Connection Progress");
// Boolean in the answer of "ConfigureTechnology": the modem refused the setting or the request was invalid.
inline const QString QRV_Framework_ConfigureTechnology_Failed_Key = QStringLiteral("Failed");
