// The functionality level of an AT modem ("+CFUN"): class operations that act on the calling thread's
// current modem (QRV_Framework_SetModem). Initialisation switches the radio on and publishes the level
// ("QRV CFUN": 0 unknown, 1 off, 2 on, 3 flight); the power thread reads the raw level before sleep,
// switches the radio off and restores the level after wake; the technology configuration restores it after
// a change. None of them holds a storage lock while the modem is asked.
#pragma once

#include "Core/QRV_Framework_Storage.h"

class QRV_Framework_Module_ModemCFUN {
public:
    // "AT+CFUN?" answered by exactly one line "+CFUN: <n>"; the raw level, or -1 when it cannot be read.
    static int QueryCFUNPlain();
    // The same query as a published level (QRV_Framework_CFUNLevel); 0 (unknown) when it cannot be read.
    static int QueryCFUN();
    // "AT+CFUN=<raw level>"; YES when the modem accepted it.
    static bool SetCFUN(unsigned rawLevel);
    // Brings the modem to the level (1 off, 2 on, 3 flight) and answers the level read back afterwards.
    // Flight mode is raw 5 on a modem whose "QRV CGMI" is "huawei", which takes it only with the radio on
    // (so the radio is switched on first unless current is 2), raw 4 on every other. Any other level
    // sends nothing.
    static int SetCFUN_Current(int level, int current);
    // Sets the modem back to its published "QRV CFUN" and publishes what it reads back when that differs.
    // An unknown (or missing) level switches the radio on: sleep or a technology change must not leave
    // the modem in flight mode because its level could not be read once.
    static void RestoreCFUN();
    // At initialisation: reads the level, switches the radio on when it is not on, publishes the level.
    static void InitCFUN();
};

// Brings the modem (nullptr: the calling thread's current modem, which is restored afterwards) to the
// level when its published "QRV CFUN" differs, publishing the level read back when it changed. Answers the
// published level afterwards.
int QRV_Framework_Modem_SetCFUN(const QRV_Framework_StorageRef& modem, int level);
