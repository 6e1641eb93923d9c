/*
 * Cleans up a modem's identity answers and sorts its unsolicited lines by prefix. The identity
 * parsers work on reply lines alone and mark what could not be read with an empty optional. For
 * the unsolicited lines one static table serves both the key lookup and the list of prefixes, so
 * the two cannot drift apart.
 */
#include "Modules/QRV_Framework_ModemInit_Parse.h"

#include "AT/QRV_Framework_ATCursor.h"
#include "Modules/QRV_Framework_Modem_Keys.h"

namespace {

// Works byte by byte, so a two-byte UTF-8 letter becomes two replacement characters. Without the
// unsigned cast, bytes from 0x80 up would be negative where char is signed, and would pass as
// ASCII.
QString fromASCII(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes)
        text.append(static_cast<unsigned char>(c) < 0x80 ? QChar(c) : QChar(QChar::ReplacementCharacter));
    return text;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

struct CollectorRow {
    const char* prefix;
    // A reference, not a copy: the key constant must outlive the static table.
    const QString& key;
};

// The lookup takes the first row that matches, so a prefix that begins another one must stand
// after it.
const CollectorRow* collectorTable(std::size_t* count) {
    static const CollectorRow rows[] = {
        {"^BOOT:", QRV_Framework_HuaweiUnsolicitedKey_BOOT},
        {"^SRVST:", QRV_Framework_HuaweiUnsolicitedKey_SRVST},
        {"^MODE:", QRV_Framework_HuaweiUnsolicitedKey_MODE},
        {"^SIMST:", QRV_Framework_HuaweiUnsolicitedKey_SIMST},
        {"^RSSI:", QRV_Framework_HuaweiUnsolicitedKey_RSSI},
        {"^CSNR:", QRV_Framework_HuaweiUnsolicitedKey_CSNR},
        {"^LTERSRP:", QRV_Framework_HuaweiUnsolicitedKey_LTERSRP},
        {"^HWNAT:", QRV_Framework_HuaweiUnsolicitedKey_HWNAT},
    };
    *count = std::size(rows);
    return rows;
}

} // namespace

std::optional<QString> QRV_Framework_ParseDeviceInfo(const QList<QByteArray>& lines, QByteArrayView name) {
    if (lines.isEmpty()) return std::nullopt;
    const QByteArray prefix = '+' + name.toByteArray() + ':';
    QStringList cleaned;
    for (const QByteArray& line : lines) {
        // The prefix is optional on each line: with the name "CGMM", both "+CGMM: X1" and "X1"
        // give "X1".
        QRV_Framework_ATCursor cursor({line});
        const QByteArray text = cursor.nextLine(prefix) ? cursor.rest() : line;
        cleaned.append(fromASCII(text).trimmed());
    }
    return cleaned.join(QLatin1Char('\n'));
}

QRV_Framework_CGSNReading QRV_Framework_ParseCGSN(const QByteArray& line) {
    QRV_Framework_CGSNReading reading;
    qsizetype start = 0;
    const auto skipBlanks = [&] {
        while (start < line.size() && (line.at(start) == ' ' || line.at(start) == '\t'))
            ++start;
    };
    // The scan passes over blanks before the number, as modems put some there, and over the command's
    // prefix and a quote, which others give ("+CGSN: \"351234567890123\"").
    skipBlanks();
    static constexpr QByteArrayView prefix("+CGSN:");
    // The length is tested first because sliced() must stay within the line.
    if (line.size() - start >= prefix.size() &&
        QByteArrayView(line).sliced(start, prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0) {
        start += prefix.size();
        skipBlanks();
    }
    const bool quoted = start < line.size() && line.at(start) == '"';
    if (quoted) ++start;
    qsizetype end = start;
    while (end < line.size() && isDigit(line.at(end)))
        ++end;
    // No digit at this point, as in "ERROR", leaves both fields unset.
    if (end == start) return reading;
    reading.imei = QString::fromLatin1(line.mid(start, end - start));
    if (quoted && end < line.size() && line.at(end) == '"') ++end;
    // From "+CGSN: \"351234567890123\",42" the serial number is "42". It is neither trimmed nor
    // checked, and a comma that ends the line gives a serial number that is set but empty.
    if (end < line.size() && line.at(end) == ',') reading.serialNumber = QString::fromUtf8(line.mid(end + 1));
    return reading;
}

std::optional<QString> QRV_Framework_ParseHardwareVersion(const QByteArray& line, QByteArrayView prefix) {
    QString text = QString::fromUtf8(line);
    if (!prefix.isEmpty()) {
        const QString wanted = QString::fromUtf8(prefix);
        if (!text.startsWith(wanted)) return std::nullopt;
        text.remove(0, wanted.size());
    }
    // The length test keeps a lone quote from counting as both the opening and the closing one;
    // two quotes alone give an empty text.
    if (text.size() > 1 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
    return text;
}

std::optional<QString> QRV_Framework_HuaweiUnsolicitedKeyFor(const QByteArray& line) {
    std::size_t count = 0;
    const CollectorRow* rows = collectorTable(&count);
    for (std::size_t i = 0; i < count; ++i)
        if (line.startsWith(rows[i].prefix)) return rows[i].key;
    return std::nullopt;
}

// Every prefix listed here also has a key in QRV_Framework_HuaweiUnsolicitedKeyFor, as both read
// the same rows.
QList<QByteArray> QRV_Framework_HuaweiUnsolicitedPrefixes() {
    std::size_t count = 0;
    const CollectorRow* rows = collectorTable(&count);
    QList<QByteArray> prefixes;
    for (std::size_t i = 0; i < count; ++i)
        prefixes.append(rows[i].prefix);
    return prefixes;
}

QList<QByteArray> QRV_Framework_ZTEUnsolicitedPrefixes() {
    return {
        "+ZSTI:", "+ZDIST:", "+ZGINK:", "+ZGINP:", "+ZPSTM:", "+ZEND", "+ZSMSR:", "+ZMTime:", "+Zunsupport:"};
}

QList<QByteArray> QRV_Framework_DiscardedUnsolicitedPrefixes() {
    return {"^STIN:"};
}
