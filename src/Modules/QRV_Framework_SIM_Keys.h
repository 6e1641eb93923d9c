// The SIM-area keys of a modem node: the PIN state, the SIM state and the retry counters, and the facts
// read from the SIM once it is ready. Each key is spelled here once; the modules and tests use the names.
#pragma once

#include <QtCore/QString>

// Integer: the PIN state as the modem reports it (QRV_Framework_CPINState); absent while the modem is
// not initialised.
inline const QString QRV_Framework_SIM_CPIN_Key = QStringLiteral("QRV CPIN");
// Integer: the SIM state derived from "QRV CPIN".
inline const QString QRV_Framework_SIM_State_Key = QStringLiteral("QRV SIM");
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
