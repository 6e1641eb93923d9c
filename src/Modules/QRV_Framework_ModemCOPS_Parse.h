// Reading what a modem says about operators, apart from talking to it: the current operator ("+COPS?"),
// the network scan ("+COPS=?"), SIM records ("+CRSM") and the SIM's operator names in them (EF PNN and
// EF OPL of 3GPP TS 31.102); the naming of an operator record; and the selection command. Plain
// functions: no I/O, no storage, no logging.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <functional>
#include <optional>

// "+COPS: <mode>[,<format>,"<oper>"[,<AcT>]]": the raw mode, and the operator with its access
// technology when the modem names one.
struct QRV_Framework_COPSQuery {
    int mode = 0;
    std::optional<QByteArray> oper;
    std::optional<int> act;
    bool operator==(const QRV_Framework_COPSQuery&) const = default;
};
std::optional<QRV_Framework_COPSQuery> QRV_Framework_ParseCOPSQuery(const QByteArray& line);

// The record's "Mode" for a raw selection mode: 0 → 1 automatic, 1 → 2 manual, 4 → 3 manual with
// automatic fallback; nothing for the others.
std::optional<int> QRV_Framework_COPSModeFromRaw(int rawMode);
// The network type ("Protocol") of a 3GPP TS 27.007 access technology 0-7; nothing for others.
std::optional<int> QRV_Framework_COPSProtocolFromAcT(int act);
// The generation ("RAT") of an access technology: 0 → 2, 2 → 3, 7 → 4; nothing for the others.
std::optional<int> QRV_Framework_COPSGenerationFromAcT(int act);

// One network of a scan answer, as the modem lists it. Status above 3 is taken as 0 (not known).
struct QRV_Framework_ScannedNetwork {
    int status = 0;
    QByteArray name, shortName, code;
    std::optional<int> act;
    bool operator==(const QRV_Framework_ScannedNetwork&) const = default;
};
// The answer line of "AT+COPS=?": the networks in the modem's order, up to the empty field that comes
// before the lists of supported modes and formats. Nothing (a failed scan) for a line that does not begin
// with "+COPS:" or has nothing after it, an entry without its closing parenthesis, or anything but an entry,
// a blank or a comma where an entry could begin. An entry whose fields are not status, three quoted texts
// (the last one digits) and an optional technology is left out.
std::optional<QList<QRV_Framework_ScannedNetwork>> QRV_Framework_ParseCOPSScan(const QByteArray& line);

// "+CRSM: <sw1>,<sw2>[,"<response>"]"; the response only when it is uppercase hexadecimal.
struct QRV_Framework_CRSMReply {
    int sw1 = 0, sw2 = 0;
    std::optional<QByteArray> response;
    bool operator==(const QRV_Framework_CRSMReply&) const = default;
};
std::optional<QRV_Framework_CRSMReply> QRV_Framework_ParseCRSM(const QByteArray& line);
// The SIM record reply dictionary {"sw1", "sw2", "response"} of a parsed reply.
QVariantMap QRV_Framework_CRSMReplyRecord(const QRV_Framework_CRSMReply& reply);

// The full network name of one EF PNN record (hexadecimal text): the GSM default alphabet (coding scheme
// 000) or UCS2 (001). Nothing for a short record, an element longer than the record, another coding
// scheme or text that does not decode.
std::optional<QString> QRV_Framework_DecodePNN(const QByteArray& hex);

// One EF OPL record (hexadecimal text, at least 16 characters): the network code (country code and the
// two or three network digits; a BCD wildcard digit stays "D") and the PNN record number (1-based).
// Nothing for a record whose code or number is not valid BCD or hexadecimal.
struct QRV_Framework_OPLRecord {
    QString code;
    int pnnIndex = 0;
    bool operator==(const QRV_Framework_OPLRecord&) const = default;
};
std::optional<QRV_Framework_OPLRecord> QRV_Framework_ParseOPL(const QByteArray& hex);
// The SIM's name for a network code in the PNN/OPL dictionary: the entry of that code, else the first
// entry whose wildcard digits ("D") cover it.
std::optional<QString> QRV_Framework_LookupPNNOPL(const QVariantMap& names, const QString& code);

// The naming rules of an operator record: "UQE Name" from the operator profile tables for its "IMSI"
// (through uqeName), then "Name", "Short Name", "UQE Name" and "SIM Operator Name" removed when empty or
// equal to the "IMSI", then "Display Name" from the first present of "SIM Operator Name", "Name",
// "Short Name", "UQE Name", "IMSI", else "?".
void QRV_Framework_COPSNames_ProcessNames(QVariantMap& record,
                                          const std::function<QString(const QString&)>& uqeName);

// A network code the caller may select: 5 or 6 digits.
bool QRV_Framework_IsValidOperatorCode(const QString& code);
// The selection command: "AT+COPS=0" for the empty code (automatic), else "AT+COPS=1,2,"<code>"" with
// ",0", ",2" or ",7" for generation 2, 3 or 4. Nothing for a code that is neither empty nor valid.
std::optional<QByteArray> QRV_Framework_COPSSelectionCommand(const QString& code, int generation);
