// The SIM-area keys of a modem node: the PIN state, the SIM state and the retry counters, and the facts
// read from the SIM once it is ready. Each key is spelled here once; the modules and tests use the names.
#pragma once

#include <QtCore/QString>

// Integer: the PIN state as the modem reports it (QRV_Framework_CPINState); absent while the modem is
// not initialised.
inline const QString QRV_Framework_SIM_CPIN_Key = QStringLiteral("QRV CPIN");
// Integer: the SIM state derived from "QRV CPIN".
inline const QString QRV_Framework_SIM_State_Key = QStringLiteral("QRV SIM");
// The value of "QRV SIM" once the SIM is ready: the modules that need a usable SIM wait for it.
inline constexpr int QRV_Framework_SIM_State_Ready = 3;
// The value of "QRV SIM" while the SIM is locked to another network or device (a "PH-" lock of the
// modem): no PIN of the user's opens it, so the window says so instead of asking for one.
inline constexpr int QRV_Framework_SIM_State_PhoneLocked = 9;
// `PINCount` records {"Used", "Max", "Fake"} of the PIN and of the PUK.
inline const QString QRV_Framework_SIM_PINCount_Key = QStringLiteral("QRV PIN Count");
inline const QString QRV_Framework_SIM_PUKCount_Key = QStringLiteral("QRV PUK Count");
// Integers: the largest maximum seen so far for this modem.
inline const QString QRV_Framework_SIM_MaxPINCount_Key = QStringLiteral("QRV Max PIN count");
inline const QString QRV_Framework_SIM_MaxPUKCount_Key = QStringLiteral("QRV Max PUK count");
// Integers: the submissions the system counted itself, the base of fake counters.
inline const QString QRV_Framework_SIM_PINCountTries_Key = QStringLiteral("QRV PIN Count Tries");
inline const QString QRV_Framework_SIM_PUKCountTries_Key = QStringLiteral("QRV PUK Count Tries");

// The thread that executes "Set PIN" and "Set PUK" for the modem.
inline const QString QRV_Framework_SIM_PINThread_Key = QStringLiteral("QRV PIN Thread");
// Texts: the SIM's IMSI as read ("QRV Original CIMI") and as the system uses it ("QRV CIMI").
inline const QString QRV_Framework_SIM_CIMI_Key = QStringLiteral("QRV CIMI");
inline const QString QRV_Framework_SIM_OriginalCIMI_Key = QStringLiteral("QRV Original CIMI");

// The fields of a `PINCount` record.
inline const QString QRV_Framework_PINCount_Used_Key = QStringLiteral("Used");
inline const QString QRV_Framework_PINCount_Max_Key = QStringLiteral("Max");
inline const QString QRV_Framework_PINCount_Fake_Key = QStringLiteral("Fake");

// Set of strings: the character sets the modem offers.
inline const QString QRV_Framework_SIM_CSCS_Key = QStringLiteral("CSCS");
// Record {"Number", "Type-of-number"}: the SIM's own number.
inline const QString QRV_Framework_SIM_CNUM_Key = QStringLiteral("QRV CNUM");
inline const QString QRV_Framework_CNUM_Number_Key = QStringLiteral("Number");
inline const QString QRV_Framework_CNUM_TypeOfNumber_Key = QStringLiteral("Type-of-number");
// Object: the modem's readiness waits (QRV_Framework_WaitDevice).
inline const QString QRV_Framework_SIM_WaitDevice_Key = QStringLiteral("QRV WaitDevice");
// Boolean: the SIM asks for its PIN at power-on; kept once read.
inline const QString QRV_Framework_SIM_PINEnabled_Key = QStringLiteral("QRV PIN Enabled");

// The commands of the PIN thread and their arguments.
inline const QString QRV_Framework_Command_SetPIN = QStringLiteral("Set PIN");
inline const QString QRV_Framework_Command_SetPUK = QStringLiteral("Set PUK");
inline const QString QRV_Framework_Command_PIN_Key = QStringLiteral("PIN");
inline const QString QRV_Framework_Command_PUK_Key = QStringLiteral("PUK");
// The commands of the PIN lock module and their arguments.
inline const QString QRV_Framework_Command_EnableDisablePIN = QStringLiteral("EnableDisablePIN");
inline const QString QRV_Framework_Command_Enable_Key = QStringLiteral("Enable");
inline const QString QRV_Framework_Command_ChangePIN = QStringLiteral("ChangePIN");
inline const QString QRV_Framework_Command_Current_Key = QStringLiteral("Current");
inline const QString QRV_Framework_Command_New_Key = QStringLiteral("New");

// Root node: YES while a saved PIN is known to exist.
inline const QString QRV_Framework_SavedPIN_Key = QStringLiteral("QRV Saved PIN");
// Debugger option: a text that replaces the SIM's IMSI.
inline const QString QRV_Framework_Debugger_FakeCIMI_Key = QStringLiteral("Fake CIMI");
