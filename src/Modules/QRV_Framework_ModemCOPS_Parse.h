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
// The network type ("Protocol") of a 3GPP TS 27.007 access technology: 0-7 by their table, the later
// ones by the nearest type (8 GSM, 9-13 LTE); nothing for others.
std::optional<int> QRV_Framework_COPSProtocolFromAcT(int act);
// The generation ("RAT") of an access technology: 2 for the GSM ones (0, 1, 3, 8), 3 for UTRAN and its
// HSPA variants (2, 4-6), 4 for E-UTRAN and the later ones (7, 9-13); nothing for the others.
std::optional<int> QRV_Framework_COPSGenerationFromAcT(int act);

// One network of a scan answer, as the modem lists it. Status above 3 is taken as 0 (not known).
struct QRV_Framework_ScannedNetwork {
    int status = 0;
    QByteArray name, shortName, code;
    std::optional<int> act;
    bool operator==(const QRV_Framework_ScannedNetwork&) const = default;
};
// The answer lines of "AT+COPS=?" (one line, or several with or without the prefix each): the networks in
// the modem's order, up to the empty field that comes before the lists of supported modes and formats.
// Nothing (a failed scan) when no line begins with "+COPS:" or nothing follows it. An entry whose fields
// are not status, long and short name (quoted, bare or empty) and a network code of 5 or 6 digits, with
// an optional technology, is left out; so is an entry never closed. Text between the entries is passed
// over.
std::optional<QList<QRV_Framework_ScannedNetwork>>
QRV_Framework_ParseCOPSScan(const QList<QByteArray>& lines);

// "+CRSM: <sw1>,<sw2>[,"<response>"]" (the response quoted or not); the response only when it is
// hexadecimal, in upper case whatever case the modem used.
struct QRV_Framework_CRSMReply {
    int sw1 = 0, sw2 = 0;
    std::optional<QByteArray> response;
    bool operator==(const QRV_Framework_CRSMReply&) const = default;
};
std::optional<QRV_Framework_CRSMReply> QRV_Framework_ParseCRSM(const QByteArray& line);
// The length to read a record with once more when the SIM refused the one asked for and named its own
// ("103,<n>" or "108,<n>"); nothing otherwise.
std::optional<unsigned> QRV_Framework_CRSMRetryLength(const QRV_Framework_CRSMReply& reply,
                                                      unsigned requested);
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
