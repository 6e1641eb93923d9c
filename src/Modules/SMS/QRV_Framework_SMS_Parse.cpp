/*
 * Turns modem reply lines into values, and answers with nothing, false or a shorter list where a
 * line does not fit. Each reader puts its text into a cursor of its own, matches the prefix with
 * nextLine() and then takes the fields from left to right, so the order of the calls is the order
 * of the fields. The indication and query readers share readStoreName(), and the service centre
 * number goes through dialNumber(). No state is kept between calls.
 */
#include "Modules/SMS/QRV_Framework_SMS_Parse.h"

#include "AT/QRV_Framework_ATCursor.h"

#include <cctype>

namespace {

// A store name as modems write it: "SM", SM or "sm".
std::optional<QString> readStoreName(QRV_Framework_ATCursor& cursor) {
    std::optional<QByteArray> name = cursor.nextString();
    if (!name) {
        name = cursor.nextUnquoted();
        if (name && name->startsWith('"')) return std::nullopt;
    }
    // The first character must be a letter, so a count standing where a name belongs, as in
    // "+CPMS: 3,25" read as a query, is refused.
    if (!name || name->isEmpty() || !std::isalpha(static_cast<unsigned char>(name->at(0))))
        return std::nullopt;
    for (const char c : *name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return std::nullopt;
    return QString::fromLatin1(*name).toUpper();
}

// An optional "+" and decimal digits.
std::optional<QString> dialNumber(const QString& text) {
    // The test against 128 keeps out the digits of other scripts, which isDigit() accepts too.
    // Empty text passes and comes back empty.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!(c.isDigit() && c.unicode() < 128) && !(c == QLatin1Char('+') && i == 0)) return std::nullopt;
    }
    return text;
}

} // namespace

std::optional<QRV_Framework_SMS_StoreIndication>
QRV_Framework_SMS_ParseStoreIndication(const QByteArray& line) {
    QRV_Framework_ATCursor cursor({line.trimmed()});
    if (!cursor.nextLine("+CMTI:")) {
        // The second prefix is tried on a fresh cursor, so it does not depend on where the failed
        // match left the first.
        cursor = QRV_Framework_ATCursor({line.trimmed()});
        if (!cursor.nextLine("+CDSI:")) return std::nullopt;
    }
    const std::optional<QString> store = readStoreName(cursor);
    if (!store) return std::nullopt;
    const std::optional<qint64> index = cursor.nextUnsigned();
    // The bound keeps the conversion to quint32 exact: 4294967296 would otherwise turn into index
    // 0.
    if (!index || *index > 0xFFFFFFFELL) return std::nullopt;
    return QRV_Framework_SMS_StoreIndication{*store, quint32(*index)};
}

bool QRV_Framework_SMS_IsDirectStatusReport(const QByteArray& line) {
    QRV_Framework_ATCursor cursor({line.trimmed()});
    if (!cursor.nextLine("+CDS:")) return false;
    // PDU mode: "+CDS: <length>"; some modems put an empty alpha field first.
    if (cursor.nextUnsigned()) return cursor.atEnd();
    return cursor.skipField() && cursor.nextUnsigned() && cursor.atEnd();
}

bool QRV_Framework_SMS_IsDirectMessage(const QByteArray& line) {
    QRV_Framework_ATCursor cursor({line.trimmed()});
    if (!cursor.nextLine("+CMT:")) return false;
    // "+CMT: <length>" from modems that leave the alpha field out; else the alpha (empty, quoted, or a
    // bare name) and the length.
    if (cursor.nextUnsigned() && cursor.atEnd()) return true;
    // An alpha made of digits, as in "+CMT: 12345,25", is read as a number above and fails only at
    // atEnd(), so the line is read afresh with its first field skipped.
    cursor = QRV_Framework_ATCursor({line.trimmed()});
    cursor.nextLine("+CMT:");
    return cursor.skipField() && cursor.nextUnsigned() && cursor.atEnd();
}

QList<QRV_Framework_SMS_StoreCounts> QRV_Framework_SMS_ParseCPMSSelection(const QByteArray& line) {
    QList<QRV_Framework_SMS_StoreCounts> counts;
    QRV_Framework_ATCursor cursor({line.trimmed()});
    if (!cursor.nextLine("+CPMS:")) return counts;
    while (counts.size() < 3 && !cursor.atEnd()) {
        const std::optional<qint64> used = cursor.nextUnsigned();
        const std::optional<qint64> total = used ? cursor.nextUnsigned() : std::nullopt;
        // A pair cut short ends the reading but keeps the pairs before it: "3,25,4" gives one
        // entry, 3 of 25.
        if (!used || !total) break;
        counts.append({QString(), *used, *total});
    }
    return counts;
}

QList<QRV_Framework_SMS_StoreCounts> QRV_Framework_SMS_ParseCPMSQuery(const QByteArray& line) {
    QList<QRV_Framework_SMS_StoreCounts> counts;
    QRV_Framework_ATCursor cursor({line.trimmed()});
    if (!cursor.nextLine("+CPMS:")) return counts;
    while (counts.size() < 3 && !cursor.atEnd()) {
        const std::optional<QString> store = readStoreName(cursor);
        const std::optional<qint64> used = store ? cursor.nextUnsigned() : std::nullopt;
        const std::optional<qint64> total = used ? cursor.nextUnsigned() : std::nullopt;
        // Each field is read only if the one before it was, so a total proves that the name and
        // the used count are there too.
        if (!total) break;
        counts.append({*store, *used, *total});
    }
    return counts;
}

std::optional<int> QRV_Framework_SMS_ParseCMGS(const QList<QByteArray>& lines) {
    QRV_Framework_ATCursor cursor(lines);
    while (cursor.nextLine("+CMGS:")) {
        const std::optional<qint64> reference = cursor.nextUnsigned();
        // The reference is one octet, 0 to 255; with a larger or missing number the search goes on
        // to the next "+CMGS:" line.
        if (reference && *reference <= 255) return int(*reference);
    }
    return std::nullopt;
}

std::optional<QRV_Framework_SMS_CSCA> QRV_Framework_SMS_ParseCSCA(const QByteArray& line) {
    QRV_Framework_ATCursor cursor({line.trimmed()});
    if (!cursor.nextLine("+CSCA:")) return std::nullopt;
    const std::optional<QByteArray> number = cursor.nextString();
    if (!number) return std::nullopt;
    std::optional<QString> text = dialNumber(QString::fromLatin1(*number));
    // A modem that ignores the GSM character set answers in UCS2 hexadecimal ("002B0034..." for "+4...").
    if (!text && number->size() % 4 == 0) {
        QString decoded;
        const QByteArray octets = QByteArray::fromHex(*number);
        // fromHex() passes over characters that are not hexadecimal digits; encoding the octets
        // back and comparing shows whether any were dropped.
        if (octets.toHex().toUpper() == number->toUpper())
            for (qsizetype i = 0; i + 1 < octets.size(); i += 2)
                decoded.append(QChar(ushort((uchar(octets[i]) << 8) | uchar(octets[i + 1]))));
        text = dialNumber(decoded);
    }
    if (!text) return std::nullopt;
    QRV_Framework_SMS_CSCA result{*text, std::nullopt};
    if (const std::optional<qint64> type = cursor.nextUnsigned()) result.type = int(*type);
    return result;
}
