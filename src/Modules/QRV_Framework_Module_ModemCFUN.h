// The functionality level of an AT modem ("+CFUN"): class operations that act on the calling thread's
// current modem (QRV_Framework_SetModem). The power thread reads the raw level before sleep, switches the
// radio off and restores the level after wake.
#pragma once

class QRV_Framework_Module_ModemCFUN {
public:
    // "AT+CFUN?" answered by exactly one line "+CFUN: <n>"; the raw level, or -1 when it cannot be read.
    static int QueryCFUNPlain();
    // "AT+CFUN=<raw level>"; YES when the modem accepted it.
    static bool SetCFUN(unsigned rawLevel);
};
