// A connection's report to the management server, as plain functions: the parameter table
// (`QRV_Framework_ConnectionInfo_Keys`: record key, URL name, stages, converter), the parameter string of
// a stage, the protocol number of a network type and the pause after a failed send. No I/O, no storage.
//
// Stage 1 is the first report (made when the connection starts; the server answers with the
// connection's identifier), stage 2 the final one (duration, volumes, reason).
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <optional>
#include <span>

enum QRV_Framework_ConnectionInfo_Stages : unsigned {
    QRV_Framework_ConnectionInfo_Stage1 = 1,
    QRV_Framework_ConnectionInfo_Stage2 = 2,
    QRV_Framework_ConnectionInfo_BothStages = 3,
};

struct QRV_Framework_ConnectionInfo_Row;
// The text a row's value is sent as (already in URL form), or nothing to leave the row out.
using QRV_Framework_ConnectionInfo_Converter =
    std::optional<QString> (*)(const QRV_Framework_ConnectionInfo_Row& row, const QVariant& value);

struct QRV_Framework_ConnectionInfo_Row {
    const QString& key;
    // Empty: the converter's text stands alone (it names its own parameters).
    const char* urlName;
    unsigned stages;
    QRV_Framework_ConnectionInfo_Converter converter;
};

// The 25 rows in the order their parameters are sent.
std::span<const QRV_Framework_ConnectionInfo_Row> QRV_Framework_ConnectionInfo_Keys();

// "COPS": the operator record's "IMSI" (the numeric operator code), nothing without one.
std::optional<QString> URLConverter_Network(const QRV_Framework_ConnectionInfo_Row& row,
                                            const QVariant& value);
// "Start Time": "tw=yyyyMMddHHmmss&tz=<offset from GMT in seconds>" in the local time zone at that date.
std::optional<QString> URLConverter_StartTime(const QRV_Framework_ConnectionInfo_Row& row,
                                              const QVariant& value);

// Every byte of the UTF-8 form other than letters, digits and "-", "." , "_", "~" as "%XX".
QString QRV_Framework_ConnectionInfo_PercentEncode(const QString& text);
// A value as a query value: a text percent-encoded, an integer (booleans as 1 and 0) in decimal, a real
// number in one fixed form with three decimals and a "." whatever the locale ("12.500"); nothing for
// other kinds.
std::optional<QString> QRV_Framework_ConnectionInfo_ValueText(const QVariant& value);

// The rows of the stage that have a value in the record, in table order, as "name=value" joined by "&".
QString QRV_Framework_ConnectionInfo_MakeParamString(const QVariantMap& record, unsigned stage);

// The "prot" number of a "QRV Network Type", or nothing for the types that are not reported.
std::optional<int> QRV_Framework_ConnectionInfo_ProtocolOf(qint64 networkType);

// Seconds until the next attempt after a failed send, given how many failures came before this one:
// 10 for the first three, 30 up to the tenth, 300 from then on.
int QRV_Framework_ConnectionInfo_RetryDelaySeconds(int failuresBefore);

// What a record needs next, in the order it is decided.
enum class QRV_Framework_ConnectionInfo_Action {
    Wait = 0,
    SendStage1 = 1,
    SendStage2 = 2,
    DeleteUnsent = 4,
};
// Without the pause of a failed send (the caller checks that first, for records that are not private).
QRV_Framework_ConnectionInfo_Action QRV_Framework_ConnectionInfo_NextAction(const QVariantMap& record);

// A stage-2 answer that delivers the record: after any leading white space it begins with "OK" in any
// case ("OK", "ok\r\n", "\n Ok ..."). A page that only mentions "OK" somewhere ("token error ... OK")
// is no delivery.
bool QRV_Framework_ConnectionInfo_IsFinalAnswerOK(const QByteArray& answer);
