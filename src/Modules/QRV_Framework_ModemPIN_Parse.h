// Reading what a modem says about its SIM, apart from talking to it: the PIN status text and the PIN and
// PUK retry counters of the standard query and of the vendor queries, the lock state, the own number,
// the character sets, the serial number and the vendor readiness reports; and the check of a PIN or PUK
// before it is sent. Plain functions of the one
// information line each of these queries answers with: no I/O, no storage. Prefixes are matched without
// regard to case and spaces after commas are allowed, as modems differ there; a line that does not read
// fully as its query's form gives nothing. The module (QRV_Framework_Module_ModemPIN) decides which query
// to send when and publishes the results.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <optional>

// "QRV CPIN": the PIN state as the modem reports it.
enum class QRV_Framework_CPINState {
    Unknown = 0,
    NoSIM = 1,
    Ready = 2,
    PINNeeded = 3,
    PUKNeeded = 4,
    // A personalisation lock of 3GPP TS 22.022 ("PH-NET PIN", "PH-SIM PIN" and the other "PH-" codes):
    // the SIM is locked to another network or device, and no PIN of the user's opens it.
    PhoneLocked = 5,
};

// Remaining attempts as the modem counts them.
struct QRV_Framework_PINCounters {
    int pin = 0;
    int puk = 0;
    bool operator==(const QRV_Framework_PINCounters&) const = default;
};

// "^CPIN: <status>,[<times>],<puk times>,<pin times>,<puk2 times>,<pin2 times>": the status text and the
// counters in one line.
struct QRV_Framework_VendorCPIN {
    QByteArray status;
    QRV_Framework_PINCounters counters;
    bool operator==(const QRV_Framework_VendorCPIN&) const = default;
};
std::optional<QRV_Framework_VendorCPIN> QRV_Framework_ParseVendorCPIN(const QByteArray& line);

// "+CPIN: <status>": the status text, quoted or not ("SIM PIN", "\"SIM PIN\""), without its quotes and
// the blanks around it.
std::optional<QByteArray> QRV_Framework_ParseCPIN(const QByteArray& line);

// The vendor queries that report only the counters, in the order they are tried after "AT+CPIN?" (the
// first two only when "AT^CPIN?" gave nothing).
enum class QRV_Framework_PINCounterQuery {
    OERCN,   // "AT_OERCN?"    "_OERCN: <pin>, <puk>"
    PNNM,    // "AT+PNNM?"     "+PNNM: <pin>, <puk>"
    ZPINPUK, // "AT+ZPINPUK=?" "+ZPINPUK: <pin>,<puk>"
    PINNUM,  // "AT%PINNUM?"   "%PINNUM: <pin>, <puk>, <pin2>, <puk2>"
    EPINC,   // "AT+EPINC"     "+EPINC: <pin>, <pin2>, <puk>, <puk2>"
    CPINR,   // "AT+CPINR"     the standard query of 27.007: one line per code,
             //                "+CPINR: <code>,<retries>[,<default retries>]" ("SIM PIN", "SIM PUK", ...)
};
const char* QRV_Framework_PINCounterQuery_Command(QRV_Framework_PINCounterQuery query);
// The counters in the query's answer lines (the first line with the query's prefix; for "+CPINR" the lines
// of "SIM PIN" and "SIM PUK", both needed, whatever the order and the other codes around them).
std::optional<QRV_Framework_PINCounters> QRV_Framework_ParsePINCounters(QRV_Framework_PINCounterQuery query,
                                                                        const QList<QByteArray>& lines);

// The state a status text stands for (quotes and blanks around it do not matter). "SIM PIN2" and "SIM
// PUK2" concern the second PIN only, which guards a few phonebook and charging functions: the first PIN
// is ready then, and so is the SIM. Every "PH-" code is a personalisation lock. Nothing for a text no one
// knows.
std::optional<QRV_Framework_CPINState> QRV_Framework_CPINStateFromStatus(const QByteArray& status);
// The state a failed "AT+CPIN?" stands for: "+CME ERROR" 10 (SIM not inserted) and 13 (SIM failure) mean
// no SIM; anything else unknown.
QRV_Framework_CPINState QRV_Framework_CPINStateFromError(std::optional<int> cmeError);

// What the user typed, checked before it enters an AT command: a PIN is 4 to 8 digits, a PUK exactly 8
// (3GPP TS 31.101). Anything else (quotes, separators, other commands) is refused and sent nowhere.
bool QRV_Framework_IsValidPIN(const QString& pin);
bool QRV_Framework_IsValidPUK(const QString& puk);

// "+CLCK: <status>" of the SIM lock query: YES when the SIM asks for its PIN at power-on.
std::optional<bool> QRV_Framework_ParseCLCK(const QByteArray& line);

// The SIM's own number from the lines of "AT+CNUM" ("+CNUM: ["<alpha>"],"<number>",<type>[,...]"; the
// name may be empty, unquoted or left out with its comma): only when exactly one line lists a number;
// none, or two and more, give nothing.
struct QRV_Framework_OwnNumber {
    QByteArray number;
    int type = 0;
    bool operator==(const QRV_Framework_OwnNumber&) const = default;
};
std::optional<QRV_Framework_OwnNumber> QRV_Framework_ParseCNUM(const QList<QByteArray>& lines);

// The character sets of "+CSCS: ("IRA","GSM",...)", or of the list without its parentheses
// ("+CSCS: "IRA","GSM""); nothing for any other line.
std::optional<QSet<QString>> QRV_Framework_ParseCSCSList(const QByteArray& line);

// The IMSI of the "AT+CIMI" answer line: the whole line, without the "+CIMI:" prefix, the quotes and the
// blanks some modems give it; nothing when no text is left.
std::optional<QByteArray> QRV_Framework_ParseCIMI(const QByteArray& line);

// "^SN: <serial number>": the rest of the line.
std::optional<QByteArray> QRV_Framework_ParseSerialNumber(const QByteArray& line);

// The vendor readiness reports "_OBLS: <sim>,<phonebook>,<sms>" and "%ISIMINIT: <sim>,<phonebook>,<sms>":
// sim 0 not ready, 1 ready, 2 the wait ends without readiness; phonebook and SMS store 0 or 1.
struct QRV_Framework_DeviceStatus {
    int sim = 0;
    int phonebook = 0;
    int sms = 0;
    bool operator==(const QRV_Framework_DeviceStatus&) const = default;
};
enum class QRV_Framework_DeviceStatusQuery {
    OBLS,     // "AT_OBLS"
    ISIMINIT, // "AT%ISIMINIT"
};
const char* QRV_Framework_DeviceStatusQuery_Command(QRV_Framework_DeviceStatusQuery query);
std::optional<QRV_Framework_DeviceStatus>
QRV_Framework_ParseDeviceStatus(QRV_Framework_DeviceStatusQuery query, const QByteArray& line);
