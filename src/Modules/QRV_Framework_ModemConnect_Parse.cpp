/*
 * Reads the modem's context answers, picks a context number from them, builds the context and dial
 * commands and judges the dial's reply. The range and the definitions that the two parsers return
 * are the input of the choice, and the number chosen goes into both commands. The functions share
 * no state; a line that does not read is passed over, not reported.
 */
#include "Modules/QRV_Framework_ModemConnect_Parse.h"

#include "AT/QRV_Framework_ATCursor.h"

#include <algorithm>
#include <set>

namespace {

// One item of a range list: "<low>-<high>" or a single number.
std::optional<QRV_Framework_PDPRange> rangeOf(const QByteArray& text) {
    // "5" splits into one part, which serves as both bounds and gives 5-5. "-5" splits into an
    // empty part and "5", and the empty part fails to convert, so a negative number is refused.
    const QList<QByteArray> bounds = text.split('-');
    if (bounds.size() > 2) return std::nullopt;
    bool lowOk = false, highOk = false;
    const int low = bounds[0].trimmed().toInt(&lowOk);
    const int high = bounds.value(bounds.size() - 1).trimmed().toInt(&highOk);
    if (!lowOk || !highOk || low < 0 || high < low) return std::nullopt;
    return QRV_Framework_PDPRange{low, high};
}

// "(1-16)", "(1)", "( 1 )" or several items ("(1-17,101-116)"): the first item, where the ordinary
// contexts are; the others are the modem's own.
std::optional<QRV_Framework_PDPRange> readRange(QRV_Framework_ATCursor& cursor) {
    if (!cursor.openList()) return std::nullopt;
    std::optional<QRV_Framework_PDPRange> first;
    bool valid = true;
    while (!cursor.closeList()) {
        const std::optional<QByteArray> text = cursor.nextUnquoted();
        if (!text) return std::nullopt;
        const std::optional<QRV_Framework_PDPRange> range = rangeOf(*text);
        // One unreadable item refuses the whole list, even when the first item was good.
        if (!range) valid = false;
        if (!first) first = range;
    }
    if (!valid) return std::nullopt;
    return first;
}

bool readIPType(QRV_Framework_ATCursor& cursor) {
    // The type stands alone ("IP") or in a list (("IP")), and something follows it.
    const bool inList = cursor.openList();
    const std::optional<QByteArray> type = cursor.nextString();
    if (!type || type->compare("IP", Qt::CaseInsensitive) != 0) return false;
    if (inList && !cursor.closeList()) return false;
    // Only the bare form needs something after it; a list that closed properly may end the line.
    return !cursor.atEnd() || inList;
}

} // namespace

std::optional<QRV_Framework_PDPRange> QRV_Framework_ParsePDPRange(const QList<QByteArray>& lines) {
    std::optional<QRV_Framework_PDPRange> found;
    QRV_Framework_ATCursor cursor(lines);
    while (cursor.nextLine("+CGDCONT:")) {
        const auto range = readRange(cursor);
        if (range && readIPType(cursor)) found = range;
    }
    return found;
}

QList<QRV_Framework_PDPDefinition> QRV_Framework_ParsePDPDefinitions(const QList<QByteArray>& lines) {
    QList<QRV_Framework_PDPDefinition> definitions;
    QRV_Framework_ATCursor cursor(lines);
    while (cursor.nextLine("+CGDCONT:")) {
        const std::optional<qint64> context = cursor.nextUnsigned();
        // The bound keeps the later narrowing to int exact. A line that fails here is skipped and
        // the loop goes on with the next one.
        if (!context || *context > 0xFFFF) continue;
        const std::optional<QByteArray> type = cursor.nextString();
        if (!type) continue;
        const std::optional<QByteArray> apn = cursor.nextString();
        // The APN is followed by the address and more; a line that ends after it is not a definition.
        if (!apn || cursor.atEnd()) continue;
        definitions.append({int(*context), *type, *apn});
    }
    return definitions;
}

int QRV_Framework_ChoosePDPContext(QRV_Framework_PDPRange range,
                                   const QList<QRV_Framework_PDPDefinition>& defined, const QByteArray& apn) {
    // Traced for the range 1-16 with 1 and 3 defined: if 3 has this APN the answer is 3; if
    // neither has it, the lowest free number, 2, replaces the starting 1.
    int context = 1;
    std::set<int> used;
    for (const QRV_Framework_PDPDefinition& d : defined) {
        if (d.context < range.low || d.context > range.high) continue;
        // Counted whatever its type or APN, so that a number taken as free does not overwrite
        // another definition.
        used.insert(d.context);
        if (d.type == "IP" && d.apn == apn) context = std::max(context, d.context);
    }
    int free = 0;
    for (int n = std::max(2, range.low); n <= range.high && !free; ++n)
        if (!used.count(n)) free = n;
    if (!free && range.low <= 1 && 1 <= range.high && !used.count(1)) free = 1;
    // std::clamp needs low <= high, which rangeOf ensures for parsed ranges; a range made
    // elsewhere must keep to it.
    context = std::clamp(context, range.low, range.high);
    if (context == 1 && free >= 2) context = free;
    return context;
}

bool QRV_Framework_IsATCommandText(const QString& text) {
    for (const QChar c : text) {
        // Control characters and the quote are refused; an empty text and letters outside ASCII
        // pass.
        const char16_t u = c.unicode();
        if (u == '"' || u < 0x20 || u == 0x7f) return false;
    }
    return true;
}

QByteArray QRV_Framework_PDPContextCommand(int context, const QByteArray& apn) {
    // The APN is inserted without escaping, so it has to pass QRV_Framework_IsATCommandText
    // beforehand.
    return "AT+CGDCONT=" + QByteArray::number(context) + ",\"IP\",\"" + apn + '"';
}

QByteArray QRV_Framework_DialCommand(const QString& number, int context) {
    // An empty number with context 3 dials "*99***3#"; a number without "%d" is dialled as given.
    QString dial = number.isEmpty() ? QStringLiteral("*99***%d#") : number;
    // Replaced as text: the number is never a format.
    dial.replace(QLatin1String("%d"), QString::number(context));
    return "ATD" + dial.toUtf8() + '\r';
}

QRV_Framework_DialState QRV_Framework_ReadDialState(const QList<QByteArray>& lines) {
    if (lines.isEmpty()) return QRV_Framework_DialState::Open;
    // Only the newest line decides, so an echo or report before it does no harm. It is trimmed
    // because the failure texts are compared whole.
    const QByteArray last = lines.last().trimmed();
    if (last.startsWith("CONNECT")) return QRV_Framework_DialState::Connected;
    static const QByteArrayList failures{"NO CARRIER",  "BUSY",         "ERROR",
                                         "NO DIALTONE", "NO DIAL TONE", "NO ANSWER"};
    if (failures.contains(last) || last.startsWith("+CME ERROR:")) return QRV_Framework_DialState::Failed;
    return QRV_Framework_DialState::Open;
}
