// Reading the modem's SMS answers and indications (3GPP TS 27.005), apart from talking to the modem: plain
// functions of the reply text. Modems differ in the details the standard leaves open, and each reader
// takes all of them: blanks after commas, quoted or bare store names, zero-padded numbers, optional
// trailing fields.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

// "+CMTI: <mem>,<index>" and "+CDSI: <mem>,<index>".
struct QRV_Framework_SMS_StoreIndication {
    QString store; // upper case
    quint32 index = 0;
};
std::optional<QRV_Framework_SMS_StoreIndication>
QRV_Framework_SMS_ParseStoreIndication(const QByteArray& line);
// Whether the line is "+CDS: <length>" (the status report's PDU follows on the next line).
bool QRV_Framework_SMS_IsDirectStatusReport(const QByteArray& line);
// Whether the line is "+CMT: [<alpha>],<length>", a message the modem hands over without storing it (its
// PDU follows on the next line).
bool QRV_Framework_SMS_IsDirectMessage(const QByteArray& line);

// One store's counts.
struct QRV_Framework_SMS_StoreCounts {
    QString store; // empty where the answer does not name it (the answer to a selection)
    qint64 used = 0;
    qint64 total = 0;
};
// "+CPMS: <used1>,<total1>[,<used2>,<total2>[,<used3>,<total3>]]", the answer to selecting stores: the
// counts of the stores in the order they were selected.
QList<QRV_Framework_SMS_StoreCounts> QRV_Framework_SMS_ParseCPMSSelection(const QByteArray& line);
// "+CPMS: <mem1>,<used1>,<total1>,<mem2>,...", the answer to "AT+CPMS?": up to three stores.
QList<QRV_Framework_SMS_StoreCounts> QRV_Framework_SMS_ParseCPMSQuery(const QByteArray& line);

// The message reference of "+CMGS: <mr>[,<scts>|<ackpdu>]" among the lines, or nothing.
std::optional<int> QRV_Framework_SMS_ParseCMGS(const QList<QByteArray>& lines);

// "+CSCA: <sca>,<tosca>": the number as given (quotes removed) and its type of address. The type is
// nothing when the modem leaves it out.
struct QRV_Framework_SMS_CSCA {
    QString number;
    std::optional<int> type;
};
std::optional<QRV_Framework_SMS_CSCA> QRV_Framework_SMS_ParseCSCA(const QByteArray& line);
