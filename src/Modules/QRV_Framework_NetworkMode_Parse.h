// The system's numbering of radio technologies ("QRV Network Type", 0-30) with its groupings, and the
// vendor reports an AT modem gives about the technology in use, read apart from talking to it: plain
// functions of reply lines and table look-ups. No I/O, no storage. The module
// (QRV_Framework_Module_NetworkMode) decides which vendor to ask and publishes the result.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>

#include <optional>

// The technology family of a network type: 0 none, 1 unknown, 2 GSM, 3 CDMA, 4 WCDMA, 5 TD-SCDMA,
// 6 WiMAX, 7 LTE. 1 for a value outside 0-30.
int QRV_Framework_GetNetworkTechnology(int type);
// The generation: 0 none, 1 unknown, 2, 3 or 4. 1 for a value outside 0-30.
int QRV_Framework_GetNetworkGeneration(int type);
// The display class: 0 none, 1 unknown, 2 GSM, 3 GPRS, 4 EDGE, 5 CDMA, 6 UMTS, 7 HSDPA, 9 HSPA,
// 10 HSPA+, 11 WiMAX, 12 LTE (8 is never given). 1 for a value outside 0-30.
int QRV_Framework_GetNetworkCommonDisplay(int type);

// Network type of a 3GPP access technology ("+COPS" AcT 0-7 by their table; 8 as GSM, 9-13 as LTE);
// 1 outside.
int QRV_Framework_NetworkTypeOfAcT(int act);

// "^SYSINFO:<srv_status>,<srv_domain>,<roam_status>,<sys_mode>,<sim_state>[,[<reserved>][,[<sys_submode>]]]":
// older firmware stops after five or six fields, and either of the last two may be empty.
struct QRV_Framework_HuaweiSysinfo {
    int srvStatus = 0, srvDomain = 0, roamStatus = 0, sysMode = 0, simState = 0;
    std::optional<int> reserved;
    std::optional<int> sysSubmode;
    bool operator==(const QRV_Framework_HuaweiSysinfo&) const = default;
};
// "^SYSINFOEX:<srv_status>,<srv_domain>,<roam_status>,<sim_state>,[<lock>],<sysmode>,"<name>",
// <submode>,"<name>"" (the lock state is not kept; the names may come without quotes).
struct QRV_Framework_HuaweiSysinfoEx {
    int srvStatus = 0, srvDomain = 0, roamStatus = 0, simState = 0, sysmode = 0;
    QByteArray sysmodeName;
    int submode = 0;
    QByteArray submodeName;
    bool operator==(const QRV_Framework_HuaweiSysinfoEx&) const = default;
};
// The answer counts only as exactly one information line of the query's form.
std::optional<QRV_Framework_HuaweiSysinfo> QRV_Framework_ParseSysinfo(const QList<QByteArray>& lines);
std::optional<QRV_Framework_HuaweiSysinfoEx> QRV_Framework_ParseSysinfoEx(const QList<QByteArray>& lines);
// The type a Huawei modem reports: the SYSINFOEX sub-mode, else (sub-mode unknown) its system mode; the
// SYSINFO sub-mode when SYSINFOEX gave nothing, else (no or an unknown sub-mode) its system mode;
// nothing when neither answered.
std::optional<int> QRV_Framework_HuaweiNetworkType(const std::optional<QRV_Framework_HuaweiSysinfoEx>& ex,
                                                   const std::optional<QRV_Framework_HuaweiSysinfo>& plain);

// "+ZPAS: "<network>","<domain>"": the type of the network name (1 for a name in no row); nothing when
// the line is not of that form.
std::optional<int> QRV_Framework_ParseZPAS(const QByteArray& line);
// "+SSND: <network>": the type of the network name (1 for a name in no row).
std::optional<int> QRV_Framework_ParseSSND(const QByteArray& line);

// "+ERAT: <current>,<x>,<mode>,<preference>": the four numbers.
struct QRV_Framework_ERAT {
    int current = 0, second = 0, mode = 0, preference = 0;
    bool operator==(const QRV_Framework_ERAT&) const = default;
};
std::optional<QRV_Framework_ERAT> QRV_Framework_ParseERAT(const QByteArray& line);
// Network type of the D-Link current access technology; 1 for a code in no row.
int QRV_Framework_NetworkTypeOfERAT(int current);

// "_OCTI: [<n>,]<technology>": the GSM cell technology indication.
std::optional<int> QRV_Framework_ParseOCTI(const QByteArray& line);
// "_OWCTI: <n>" and "_OHCIP: <n>": the single digit, 0 when the line is not of that form.
int QRV_Framework_ParseOWCTI(const QByteArray& line);
int QRV_Framework_ParseOHCIP(const QByteArray& line);
// The type an Option modem uses: the operator record's protocol refined by the GSM cell indication
// (family 2) or the WCDMA cell indication (families 4 and 5).
int QRV_Framework_OptionNetworkType(int protocol, int octi, int owcti);
