/*
 * Turns the modem's "+CPBS" and "+CPBR" answer lines into counts, ranges and entries, and turns
 * names into the bytes of a write command. The list, count and range answers are matched by
 * regular expressions, while an entry line is read field by field with a cursor, because its name
 * may hold any byte but a quote. An entry is read in two stages: ProcessEntry keeps number and
 * name as raw bytes, then the two Convert functions replace them by text, the name's needing the
 * character set. In the other direction ExportString encodes a name or refuses it, and TextLength
 * measures by means of it. Nothing is kept between calls.
 */
#include "Modules/Phonebook/QRV_Framework_Phonebook_Parse.h"

#include "Modules/QRV_Framework_Encoding.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Text/QRV_Framework_Alphabet.h"
#include "Text/QRV_Framework_ParseList.h"
#include "Text/QRV_Framework_Regex.h"

namespace QRV_Phonebook_Parse {
namespace {

// A reader over one response line.
struct Cursor {
    // Held by reference, so the line must outlive the cursor.
    const QByteArray& line;
    qsizetype at = 0;

    bool atEnd() const { return at >= line.size(); }
    void skipBlanks() {
        while (!atEnd() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
    }
    bool take(char c) {
        skipBlanks();
        if (atEnd() || line[at] != c) return false;
        ++at;
        return true;
    }
    // Zero padding is harmless ("007" gives 7), but at least one digit is needed. The limit is
    // tested after each digit, so the value stays far below the range of qint64 however long the
    // run of digits is. After a failure the position may stand inside the digits, so the caller
    // has to give up the line.
    std::optional<qint64> number() {
        skipBlanks();
        const qsizetype start = at;
        qint64 value = 0;
        while (!atEnd() && line[at] >= '0' && line[at] <= '9') {
            value = value * 10 + (line[at] - '0');
            if (value > 0x7fffffff) return std::nullopt;
            ++at;
        }
        if (at == start) return std::nullopt;
        return value;
    }
    // A quoted field (any bytes up to the closing quote) or, as some modems send it, an unquoted one up
    // to the next comma (or the end with last), blanks around it dropped.
    std::optional<QByteArray> field(bool last) {
        // An empty unquoted field is valid: at ",," the value is empty and the position stays on
        // the second comma, ready for the next take(',').
        skipBlanks();
        if (!atEnd() && line[at] == '"') {
            const qsizetype close = line.indexOf('"', at + 1);
            if (close < 0) return std::nullopt;
            QByteArray value = line.mid(at + 1, close - at - 1);
            at = close + 1;
            return value;
        }
        qsizetype end = line.indexOf(',', at);
        if (end < 0 || last) end = last && end >= 0 ? end : line.size();
        QByteArray value = line.mid(at, end - at).trimmed();
        // A quote inside an unquoted field means the quoting is broken, so the line is refused
        // rather than split at the wrong place.
        if (value.contains('"')) return std::nullopt;
        at = end;
        return value;
    }
};

// Checked before toUShort is called without its ok flag, where a bad group would otherwise turn
// silently into U+0000.
bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace
} // namespace QRV_Phonebook_Parse

// Reads +CPBS: ("SM","ME") as the set {SM, ME}. Blank names are dropped without failing the list,
// and being a set it keeps neither order nor duplicates.
std::optional<QSet<QString>> QRV_Framework_Phonebook_ParseStorages(const QByteArray& line) {
    const QVariantList groups = QRV_Framework_Regex_Match_Data(R"(^\+CPBS: *\(([0-9A-Z", ]*)\))", line);
    if (groups.isEmpty()) return std::nullopt;
    const std::optional<QString> text = QRV_Framework_Regex_GetString(groups, 1);
    if (!text) return std::nullopt;
    const std::optional<QSet<QString>> names = QRV_Framework_ParseList(*text);
    if (!names) return std::nullopt;
    QSet<QString> upper;
    for (const QString& name : *names)
        if (!name.trimmed().isEmpty()) upper.insert(name.trimmed().toUpper());
    return upper;
}

// From +CPBS: "SM",12,250 come 12 used and 250 total. An answer that names the storage without
// both counts does not match and gives nothing.
std::optional<QRV_Framework_Phonebook_Counts> QRV_Framework_Phonebook_ParseCounts(const QByteArray& line) {
    const QVariantList groups =
        QRV_Framework_Regex_Match_Data(R"(^\+CPBS: *"[^"]*" *, *([0-9]+) *, *([0-9]+))", line);
    if (groups.isEmpty()) return std::nullopt;
    const auto used = QRV_Framework_Regex_GetInteger(groups, 1);
    const auto total = QRV_Framework_Regex_GetInteger(groups, 2);
    if (!used || !total) return std::nullopt;
    return QRV_Framework_Phonebook_Counts{*used, *total};
}

// Groups 1 and 2 are the locations, 4 and 6 the two lengths; 3 and 5 only wrap the optional parts.
// So +CPBR: (1-250),40,14 gives 1, 250, 40 and 14. A range that runs backwards is refused.
std::optional<QRV_Framework_Phonebook_Range> QRV_Framework_Phonebook_ParseRange(const QByteArray& line) {
    const QVariantList groups = QRV_Framework_Regex_Match_Data(
        R"(^\+CPBR: *\( *([0-9]+) *- *([0-9]+) *\) *(, *([0-9]*) *(, *([0-9]*))?)?)", line);
    if (groups.isEmpty()) return std::nullopt;
    const auto first = QRV_Framework_Regex_GetInteger(groups, 1);
    const auto last = QRV_Framework_Regex_GetInteger(groups, 2);
    if (!first || !last || *first > *last) return std::nullopt;
    QRV_Framework_Phonebook_Range range{*first, *last};
    // A length can be missing in two ways, both giving -1: the group is absent, as in "(1-250)",
    // or present but empty, as the first one in "(1-250),,14".
    const auto length = [&](int index) {
        const QVariant group = groups.value(index);
        if (!QRV::isData(group) || group.toByteArray().isEmpty()) return -1;
        return QRV_Framework_Regex_GetInteger(groups, index).value_or(-1);
    };
    range.numberLength = length(4);
    range.textLength = length(6);
    return range;
}

std::optional<QVariantMap> QRV_Framework_Phonebook_ProcessEntry(const QByteArray& line) {
    if (!line.startsWith("+CPBR:")) return std::nullopt;
    // Reading starts at 6, just behind "+CPBR:". For +CPBR: 7,"4912345",145,"Anna" the steps give
    // index 7, number 4912345, type 145 and name Anna; the first step that fails drops the whole
    // line.
    QRV_Phonebook_Parse::Cursor c{line, 6};
    const auto index = c.number();
    if (!index || !c.take(',')) return std::nullopt;
    const auto number = c.field(false);
    if (!number || !c.take(',')) return std::nullopt;
    const auto type = c.number();
    if (!type || *type > 255 || !c.take(',')) return std::nullopt;
    const auto name = c.field(true);
    if (!name) return std::nullopt;
    return QVariantMap{
        {QRV_Phonebook_Index_Key, *index},
        {QRV_Phonebook_Number_Key,
         QVariantMap{{QRV_Phonebook_Number_Key, *number}, {QRV_Phonebook_TypeOfNumber_Key, *type}}},
        {QRV_Phonebook_Name_Key, *name},
    };
}

// Expects the raw bytes of ProcessEntry, so it is run once per entry. The text is stored only at
// the very end; on failure the entry still holds its raw name.
bool QRV_Framework_Phonebook_ConvertEntryName(QVariantMap& entry, int charset) {
    const QByteArray raw = entry.value(QRV_Phonebook_Name_Key).toByteArray();
    QString name;
    switch (charset) {
    case QRV_Framework_Encoding_IRA:
        for (const char c : raw) {
            if (static_cast<unsigned char>(c) > 0x7f) return false;
            name.append(QLatin1Char(c));
        }
        break;
    case QRV_Framework_Encoding_GSM:
        for (qsizetype i = 0; i < raw.size(); ++i) {
            // GSM codes have seven bits, so the top bit is masked off before the lookup.
            quint16 codes[2] = {quint16(static_cast<unsigned char>(raw[i]) & 0x7f), 0};
            if (codes[0] == QRV_Framework_GSM_Escape) {
                // The escape byte and the one after it make a single character; an escape as the
                // last byte has no partner and fails the name.
                if (i + 1 >= raw.size()) return false;
                codes[1] = quint16(static_cast<unsigned char>(raw[++i]) & 0x7f);
                name.append(QChar(QRV_Framework_Alphabet_DecodeChar(QRV_Framework_Alphabet_GSM, codes, 2)));
            } else {
                name.append(QChar(QRV_Framework_Alphabet_DecodeChar(QRV_Framework_Alphabet_GSM, codes, 1)));
            }
        }
        break;
    case QRV_Framework_Encoding_UCS2:
        // Each character is four hexadecimal digits, so "00410042" becomes "AB". A length that is
        // no multiple of four means a cut-off name.
        if (raw.size() % 4 != 0) return false;
        for (qsizetype i = 0; i < raw.size(); i += 4) {
            for (int k = 0; k < 4; ++k)
                if (!QRV_Phonebook_Parse::isHex(raw[i + k])) return false;
            name.append(QChar(char16_t(raw.mid(i, 4).toUShort(nullptr, 16))));
        }
        break;
    default:
        return false;
    }
    entry.insert(QRV_Phonebook_Name_Key, name);
    return true;
}

bool QRV_Framework_Phonebook_ConvertEntryNumber(QVariantMap& entry) {
    // The number is a map inside the entry and toMap gives a copy, so the changed map has to be
    // inserted again below.
    QVariantMap number = entry.value(QRV_Phonebook_Number_Key).toMap();
    const QByteArray raw = number.value(QRV_Phonebook_Number_Key).toByteArray();
    for (const char c : raw)
        if (static_cast<unsigned char>(c) > 0x7f) return false;
    QString text = QString::fromLatin1(raw);
    // With type 145, "4912345" becomes "+4912345". An empty number stays empty, since a lone "+"
    // would look like a number.
    if (QRV::toInt64(number.value(QRV_Phonebook_TypeOfNumber_Key)) == 145 && !text.isEmpty() &&
        !text.startsWith(QLatin1Char('+')))
        text.prepend(QLatin1Char('+'));
    number.insert(QRV_Phonebook_Number_Key, text);
    entry.insert(QRV_Phonebook_Number_Key, number);
    return true;
}

std::optional<QByteArray> QRV_Framework_Phonebook_ExportString(const QString& text, int charset) {
    QByteArray out;
    switch (charset) {
    case QRV_Framework_Encoding_IRA:
        for (const QChar ch : text) {
            if (ch.unicode() > 0x7f) return std::nullopt;
            out.append(char(ch.unicode()));
        }
        break;
    case QRV_Framework_Encoding_GSM:
        for (const QChar ch : text) {
            const int code = QRV_Framework_Alphabet_EncodeGSM(ch.unicode());
            // An extension character needs the escape byte 0x1B inside the command line, which modems
            // and their echo take as a control byte; such names go out only in UCS2.
            if (code < 0 || code > 0xff || code == 0) return std::nullopt;
            out.append(char(code));
        }
        break;
    case QRV_Framework_Encoding_UCS2:
        for (const QChar ch : text) {
            if (ch.isSurrogate()) return std::nullopt;
            // Padded to four digits, so "A" (0x41) goes out as "0041". A surrogate is refused
            // above because UCS2 has no pairs.
            out.append(QByteArray::number(ch.unicode(), 16).rightJustified(4, '0').toUpper());
        }
        // Returned before the byte check below, as hexadecimal digits cannot end or change the
        // command.
        return out;
    default:
        return std::nullopt;
    }
    // Raw bytes travel inside the command line: a quote, a backslash or a control byte there (the GSM
    // codes of some letters are such bytes: line ends, the modem's backspace) would end or change it.
    for (const char c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') return std::nullopt;
    return out;
}

bool QRV_Framework_Phonebook_IsValidNumber(const QString& number) {
    for (qsizetype i = 0; i < number.size(); ++i) {
        const QChar ch = number[i];
        if (ch == QLatin1Char('+') && i == 0) continue;
        // The test against 0x80 is needed because QChar::isDigit also accepts the digits of other
        // scripts.
        if (ch.unicode() < 0x80 && (ch.isDigit() || QStringLiteral("*#pwPW,").contains(ch))) continue;
        return false;
    }
    return true;
}

bool QRV_Framework_Phonebook_IsValidName(const QString& name) {
    for (const QChar ch : name)
        if (ch == QLatin1Char('"') || ch == QLatin1Char('\\') || ch.category() == QChar::Other_Control)
            return false;
    return true;
}

int QRV_Framework_Phonebook_TextLength(const QString& name, int charset) {
    const auto bytes = QRV_Framework_Phonebook_ExportString(name, charset);
    if (!bytes) return -1;
    // UCS2 export takes four bytes per character, so the name's own size is counted: "Anna" is 16
    // bytes but has length 4. The other sets use one byte per character.
    return charset == QRV_Framework_Encoding_UCS2 ? int(name.size()) : int(bytes->size());
}
