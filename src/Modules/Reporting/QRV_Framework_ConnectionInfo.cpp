/*
 * Builds the query string of a connection's two reports and decides from the record alone which
 * step is due. MakeParamString walks the fixed table, keeps the rows whose stage bit matches and
 * turns each value into text through the row's converter or, without one, through ValueText; a row
 * that yields no text is left out. The functions keep no state apart from the constant table, so
 * they can be called from any thread and in any order.
 */
#include "Modules/Reporting/QRV_Framework_ConnectionInfo.h"

#include "Modules/QRV_Framework_Operator_Keys.h"
#include "Modules/Reporting/QRV_Framework_Reporting_Keys.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

#include <array>
#include <cmath>

namespace {

using Row = QRV_Framework_ConnectionInfo_Row;
// The stages are bits: a row marked Both (3) passes the test against stage 1 and against stage 2.
constexpr unsigned S1 = QRV_Framework_ConnectionInfo_Stage1;
constexpr unsigned S2 = QRV_Framework_ConnectionInfo_Stage2;
constexpr unsigned Both = QRV_Framework_ConnectionInfo_BothStages;

// Built on the first call and shared from then on. Each row holds a reference to its key, not a
// copy, so a key must be an object that outlives the table, as the inline constants do; a
// temporary would dangle.
const std::array<Row, 25>& table() {
    static const std::array<Row, 25> rows{{
        {QRV_Framework_ConnectionInfo_UQEID, "id", Both, nullptr},
        {QRV_Framework_ConnectionInfo_ConnectionID, "uid", S1, nullptr},
        {QRV_Framework_ConnectionInfo_OperatingSystem, "os", S1, nullptr},
        {QRV_Framework_ConnectionInfo_UQEProduct, "pID", S1, nullptr},
        {QRV_Framework_ConnectionInfo_UQERelease, "vID", S1, nullptr},
        {QRV_Framework_ConnectionInfo_BuildID, "b", S1, nullptr},
        {QRV_Framework_ConnectionInfo_Language, "loc", S1, nullptr},
        {QRV_Framework_ConnectionInfo_COPS, "Network", S1, &URLConverter_Network},
        {QRV_Framework_ConnectionInfo_Cell, "cid", S1, nullptr},
        {QRV_Framework_ConnectionInfo_SSID, "SSID", S1, nullptr},
        {QRV_Framework_ConnectionInfo_UQENetwork, "c", S1, nullptr},
        {QRV_Framework_ConnectionInfo_CIMI, "i", S1, nullptr},
        {QRV_Framework_ConnectionInfo_UQESIM, "s", S1, nullptr},
        {QRV_Framework_ConnectionInfo_IMEI, "e", S1, nullptr},
        {QRV_Framework_ConnectionInfo_StartTime, "", S1, &URLConverter_StartTime},
        {QRV_Framework_ConnectionInfo_UQEModem, "m", S1, nullptr},
        {QRV_Framework_ConnectionInfo_Firmware, "fw", S1, nullptr},
        {QRV_Framework_ConnectionInfo_SignalStrength, "ss", S1, nullptr},
        {QRV_Framework_ConnectionInfo_Protocol, "prot", S1, nullptr},
        {QRV_Framework_ConnectionInfo_APN, "apn", S1, nullptr},
        {QRV_Framework_ConnectionInfo_WLAN, "w", Both, nullptr},
        {QRV_Framework_ConnectionInfo_VolumeUp, "vu", S2, nullptr},
        {QRV_Framework_ConnectionInfo_VolumeDown, "vd", S2, nullptr},
        {QRV_Framework_ConnectionInfo_Duration, "d", S2, nullptr},
        {QRV_Framework_ConnectionInfo_DisconnectReason, "dr", S2, nullptr},
    }};
    return rows;
}

} // namespace

std::span<const QRV_Framework_ConnectionInfo_Row> QRV_Framework_ConnectionInfo_Keys() {
    return table();
}

// Takes the whole operator dictionary, because the record stores it that way. Without a non-empty
// text under the IMSI key the row is dropped rather than sent with an empty value.
std::optional<QString> URLConverter_Network(const QRV_Framework_ConnectionInfo_Row&, const QVariant& value) {
    if (!QRV::isDictionary(value)) return std::nullopt;
    const QVariant imsi = value.toMap().value(QRV_Framework_Operator_IMSI_Key);
    if (!QRV::isString(imsi) || imsi.toString().isEmpty()) return std::nullopt;
    return QRV_Framework_ConnectionInfo_PercentEncode(imsi.toString());
}

// The offset is that of the start time itself, so daylight saving at that moment counts: 10:05:09
// UTC in a zone two hours ahead ends in "120509&tz=7200". Zones west of Greenwich give a negative
// number.
std::optional<QString> URLConverter_StartTime(const QRV_Framework_ConnectionInfo_Row&,
                                              const QVariant& value) {
    if (!QRV::isDate(value)) return std::nullopt;
    const QDateTime utc = value.toDateTime();
    if (!utc.isValid()) return std::nullopt;
    const QDateTime local = utc.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return QString::asprintf("tw=%04d%02d%02d%02d%02d%02d&tz=%d", d.year(), d.month(), d.day(), t.hour(),
                             t.minute(), t.second(), local.offsetFromUtc());
}

QString QRV_Framework_ConnectionInfo_PercentEncode(const QString& text) {
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    for (const char c : text.toUtf8()) {
        // A plain char may be signed, and a byte such as 0xC3 would then give a negative index
        // into the hex digits. As unsigned it splits into 12 and 3, so "ü" (C3 BC) becomes
        // "%C3%BC".
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
            b == '.' || b == '_' || b == '~') {
            out.append(QChar(b));
        } else {
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(hex[b >> 4]));
            out.append(QLatin1Char(hex[b & 0xF]));
        }
    }
    return out;
}

std::optional<QString> QRV_Framework_ConnectionInfo_ValueText(const QVariant& value) {
    if (QRV::isString(value)) return QRV_Framework_ConnectionInfo_PercentEncode(value.toString());
    if (QRV::isBool(value)) return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (!QRV::isNumber(value)) return std::nullopt;
    // Unsigned types are converted separately because a value above the signed 64-bit maximum
    // would otherwise come out wrong. Infinity and NaN have no usable decimal form and leave the
    // row out.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        if (!std::isfinite(number)) return std::nullopt;
        // asprintf follows the C locale, so the separator is always ".".
        return QString::asprintf("%.3f", number);
    }
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UInt:
        return QString::number(value.toULongLong());
    default:
        return QString::number(value.toLongLong());
    }
}

// An absent or null value drops its parameter, so an incomplete record still gives a valid string.
// A stage 2 record with ID "77", a duration of 12.5 and reason 0 gives "id=77&d=12.500&dr=0": the
// zero is a value and is sent.
QString QRV_Framework_ConnectionInfo_MakeParamString(const QVariantMap& record, unsigned stage) {
    QStringList pieces;
    for (const Row& row : table()) {
        if (!(row.stages & stage)) continue;
        const QVariant value = record.value(row.key);
        if (QRV::isAbsent(value) || QRV::isNull(value)) continue;
        const std::optional<QString> text =
            row.converter ? row.converter(row, value) : QRV_Framework_ConnectionInfo_ValueText(value);
        if (!text) continue;
        const QString name = QString::fromLatin1(row.urlName);
        pieces.append(name.isEmpty() ? *text : name + QLatin1Char('=') + *text);
    }
    return pieces.join(QLatin1Char('&'));
}

std::optional<int> QRV_Framework_ConnectionInfo_ProtocolOf(qint64 type) {
    if (type == 2) return 1;
    if (type == 3) return 3;
    if (type == 4) return 4;
    if (type == 16 || type == 24) return 5;
    if (type == 17 || type == 25) return 6;
    if ((type >= 18 && type <= 23) || (type >= 26 && type <= 28)) return 7;
    if (type == 30) return 8;
    return std::nullopt;
}

// The argument excludes the failure just met: 0 to 2 give 10, 3 to 9 give 30, and 10 or more give
// 300.
int QRV_Framework_ConnectionInfo_RetryDelaySeconds(int failuresBefore) {
    if (failuresBefore < 3) return 10;
    if (failuresBefore < 10) return 30;
    return 300;
}

// The order of the tests matters. Private comes first, so such a record is never sent and goes
// once it has ended. A missing ID comes before the end, so a connection that ended before its
// first report was answered still sends stage 1 first; stage 2 needs the ID from that answer.
QRV_Framework_ConnectionInfo_Action QRV_Framework_ConnectionInfo_NextAction(const QVariantMap& record) {
    const bool ended = record.contains(QRV_Framework_ConnectionInfo_DisconnectReason);
    if (QRV::toBool(record.value(QRV_Framework_ConnectionInfo_Private)))
        return ended ? QRV_Framework_ConnectionInfo_Action::DeleteUnsent
                     : QRV_Framework_ConnectionInfo_Action::Wait;
    if (!record.contains(QRV_Framework_ConnectionInfo_UQEID))
        return QRV_Framework_ConnectionInfo_Action::SendStage1;
    if (ended) return QRV_Framework_ConnectionInfo_Action::SendStage2;
    return QRV_Framework_ConnectionInfo_Action::Wait;
}

bool QRV_Framework_ConnectionInfo_IsFinalAnswerOK(const QByteArray& answer) {
    // Servers answer "OK", "ok" or "Ok", some after a blank line; a record the server took but that is
    // kept as undelivered would be sent again at every start for ever.
    const QByteArray start = answer.trimmed().left(2);
    return start.compare("OK", Qt::CaseInsensitive) == 0;
}
