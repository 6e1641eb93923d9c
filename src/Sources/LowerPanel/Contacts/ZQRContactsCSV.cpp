/*
 * Turns lists of contacts into CSV text and CSV bytes back into contacts. Bytes given to the
 * reader pass a UTF-8 decoder that remembers a character cut between two pieces, then go one
 * character at a time through a small state machine; a finished record is checked and then kept,
 * counted or skipped. Feeding may be repeated while reading can continue, and finishing comes once
 * and last, because it delivers a final record without a line end and moves the result out. Writer
 * and reader share one rule for the guarding apostrophe, so the one takes away what the other
 * added.
 */
#include "Sources/LowerPanel/Contacts/ZQRContactsCSV.h"

#include "Sources/LowerPanel/Contacts/ZQRContactsLocalBook.h"

#include <QtCore/QStringDecoder>

#include <algorithm>
#include <utility>

namespace ZQRContactsCSVLocal {

const QChar kCsvQuote(u'"');
const QChar kCsvApostrophe(u'\'');

bool csvStartsAFormula(QChar c) {
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

// Takes an apostrophe away only where the writer would have put one: "'=1" gives "=1" and "''tis"
// gives "'tis", while "'tis" stays whole because a letter follows its apostrophe.
QString csvUnguard(const QString& name) {
    if (name.size() >= 2 && name.at(0) == kCsvApostrophe &&
        (csvStartsAFormula(name.at(1)) || name.at(1) == kCsvApostrophe))
        return name.mid(1);
    return name;
}

// Of a field only so much is kept: enough to cut a name to its bound and to know a number is too long.
constexpr qsizetype kCsvFieldCap = 2 * ZQRContacts_MaxNameLength + 2;
constexpr qsizetype kCsvNameField = 0;
constexpr qsizetype kCsvNumberField = 3;

// YES when the last bytes of the file end inside a UTF-8 character (the decoder waits for the rest).
bool csvEndsInsideACharacter(const QByteArray& tail) {
    // Goes back over continuation bytes (10xxxxxx) to the last lead byte and compares the length
    // that byte announces with the bytes there: a tail ending in E2 82 needs 3 and has 2, so the
    // file was cut.
    for (qsizetype i = tail.size() - 1; i >= 0; --i) {
        const auto b = uchar(tail.at(i));
        if ((b & 0xC0) == 0x80) continue;
        const qsizetype need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return tail.size() - i < need;
    }
    // No lead byte was found: a tail of continuation bytes alone counts as cut, an empty file does
    // not.
    return !tail.isEmpty();
}

} // namespace ZQRContactsCSVLocal
using namespace ZQRContactsCSVLocal;

// The parser's memory between two calls of feed(): a doubled quote or a CR LF split over two
// pieces is still recognised, because the flags outlive the piece.
struct ZQRContactsCSV_Reader::State {
    qint64 maxContacts = 0;
    QStringDecoder decoder{QStringDecoder::Utf8};
    QByteArray tail; // the last bytes fed, to tell a file cut inside a character
    bool started = false;
    ZQRContactsCSV_ReadResult result;
    bool failed = false;

    // The record being read.
    qint64 line = 1;
    // Set when a quoted field opens, since a missing closing quote is noticed far behind the place
    // where it matters.
    qint64 fieldStartLine = 1;
    qsizetype fieldIndex = 0;
    // The kept part of the field: a text is made of it once, at the field's end.
    char16_t field[kCsvFieldCap];
    qsizetype fieldKept = 0;
    // Counts the characters of fields that are not stored too, so that a quote opens a quoted
    // field only at the field's start.
    qsizetype fieldLength = 0;
    bool fieldOverlong = false;
    QString name;
    bool nameOverlong = false;
    QString number;
    bool numberOverlong = false;
    bool quoted = false;
    bool wasQuoted = false;
    bool quotePending = false; // a quote inside a quoted field: closing, or the first of two
    bool afterClosingQuote = false;
    bool pendingCR = false;
    bool any = false;

    // Beyond the cap characters are dropped and only the flag remembers them: it makes deliver()
    // skip a number and count a name as shortened.
    void append(QChar c) {
        ++fieldLength;
        if (fieldIndex != kCsvNameField && fieldIndex != kCsvNumberField) return;
        if (fieldKept < kCsvFieldCap)
            field[fieldKept++] = c.unicode();
        else
            fieldOverlong = true;
    }

    // Afterwards fieldIndex is the number of fields ended so far, which deliver() relies on.
    void endField() {
        if (fieldIndex == kCsvNameField) {
            name = QString(reinterpret_cast<const QChar*>(field), fieldKept);
            nameOverlong = fieldOverlong;
        } else if (fieldIndex == kCsvNumberField) {
            number = QString(reinterpret_cast<const QChar*>(field), fieldKept);
            numberOverlong = fieldOverlong;
        }
        ++fieldIndex;
        fieldKept = 0;
        fieldLength = 0;
        fieldOverlong = false;
        wasQuoted = false;
        afterClosingQuote = false;
    }

    // The test keeps a bare line feed, or the end of a file whose last line was ended, from making
    // a record.
    void endRecord() {
        if (any || fieldLength > 0 || fieldIndex > 0) {
            endField();
            deliver();
        }
        fieldIndex = 0;
        name.clear();
        number.clear();
        nameOverlong = numberOverlong = false;
        any = false;
    }

    void deliver() {
        if (fieldIndex == 1 && name.trimmed().isEmpty()) return; // an empty line
        const QString unguarded = csvUnguard(name);
        const QString contactName = ZQRContacts_BoundedName(unguarded);
        // With fields counted from 0, the number is there once four fields have ended; a shorter
        // record leaves it empty and is skipped below.
        const QString contactNumber = fieldIndex > kCsvNumberField ? csvUnguard(number.trimmed()) : QString();
        if (contactName.isEmpty() || contactNumber.isEmpty() || numberOverlong ||
            contactNumber.size() > ZQRContacts_MaxNumberLength) {
            ++result.skipped;
            return;
        }
        // Compared with the unguarded name, so that losing the guarding apostrophe does not count
        // as shortening.
        if (nameOverlong || contactName.size() != unguarded.size()) ++result.namesShortened;
        if (qint64(result.contacts.size()) < maxContacts)
            result.contacts.push_back({contactName, contactNumber});
        else
            ++result.notKept;
    }

    void malformed() {
        result.malformedLine = fieldStartLine;
        failed = true;
    }

    // The order of the tests matters: a held carriage return is settled first, then quoted text,
    // and only outside quotes do commas and line feeds separate.
    void take(QChar c) {
        if (pendingCR) {
            pendingCR = false;
            // A carriage return is a line end only before a line feed.
            if (c != u'\n') {
                if (afterClosingQuote) return malformed();
                append(u'\r');
                any = true;
            }
        }
        if (quoted) {
            if (quotePending) {
                quotePending = false;
                if (c == kCsvQuote) {
                    append(kCsvQuote);
                    return;
                }
                // The quote before this character was the closing one. The character itself is not
                // used up yet and goes on to the tests below.
                quoted = false;
                afterClosingQuote = true;
            } else {
                if (c == kCsvQuote)
                    quotePending = true;
                else {
                    // A line feed inside quotes belongs to the field, but it still counts for the
                    // line numbers reported.
                    if (c == u'\n') ++line;
                    append(c);
                }
                return;
            }
        }
        if (c == u',') {
            endField();
            any = true;
        } else if (c == u'\n') {
            endRecord();
            ++line;
        } else if (c == u'\r') {
            pendingCR = true;
        } else if (afterClosingQuote) {
            // Only blanks may stand between a closing quote and the end of its field.
            if (c != u' ' && c != u'\t') malformed();
        } else if (c == kCsvQuote && fieldLength == 0 && !wasQuoted) {
            // A quote further inside an unquoted field, as in ab"c, does not come here and is
            // taken as text.
            quoted = wasQuoted = any = true;
            fieldStartLine = line;
        } else {
            append(c);
            any = true;
        }
    }
};

ZQRContactsCSV_Reader::ZQRContactsCSV_Reader(qint64 maxContacts) : d(std::make_unique<State>()) {
    d->maxContacts = maxContacts;
}

ZQRContactsCSV_Reader::~ZQRContactsCSV_Reader() = default;

bool ZQRContactsCSV_Reader::canContinue() const {
    return !d->failed;
}

void ZQRContactsCSV_Reader::feed(QByteArrayView bytes) {
    if (d->failed || bytes.isEmpty()) return;
    // Four bytes are enough, as no UTF-8 character is longer; they are gathered over pieces that
    // may be shorter than that.
    d->tail.append(bytes.last(std::min<qsizetype>(4, bytes.size())));
    if (d->tail.size() > 4) d->tail.remove(0, d->tail.size() - 4);
    const QString text = d->decoder.decode(bytes);
    if (d->decoder.hasError()) {
        d->failed = true;
        return;
    }
    qsizetype from = 0;
    // A piece that ends inside the first character can decode to no text, so the byte order mark
    // is looked for in the first text, not in the first piece.
    if (!d->started && !text.isEmpty()) {
        d->started = true;
        if (text.at(0) == QChar(0xFEFF)) from = 1;
    }
    for (qsizetype i = from; i < text.size() && !d->failed; ++i)
        d->take(text.at(i));
}

ZQRContactsCSV_ReadResult ZQRContactsCSV_Reader::finish() {
    ZQRContactsCSV_ReadResult& result = d->result;
    if (d->quoted && !d->quotePending && !d->failed) d->malformed(); // the file ended inside a quoted field
    if (result.malformedLine > 0) {
        // A malformed file still counts as readable, so a caller has to look at malformedLine as
        // well.
        result.readable = true;
    } else {
        result.readable = !d->failed && !d->decoder.hasError() && !csvEndsInsideACharacter(d->tail);
        if (result.readable) {
            // A carriage return at the very end is dropped, and the last record counts although no
            // line feed ended it.
            d->pendingCR = false;
            d->quoted = false;
            d->endRecord();
            return std::move(result);
        }
    }
    // Nothing is taken from a file that is not read to its end.
    result.contacts.clear();
    result.notKept = 0;
    return std::move(result);
}

// Guarding comes before quoting: =A"1 is written as "'=A""1" when guarded.
QString ZQRContactsCSV_QuoteField(const QString& text, bool guardFormula) {
    QString value = text;
    if (guardFormula && !value.isEmpty() && (csvStartsAFormula(value.at(0)) || value.at(0) == kCsvApostrophe))
        value.prepend(kCsvApostrophe);
    value.replace(kCsvQuote, QStringLiteral("\"\""));
    return kCsvQuote + value + kCsvQuote;
}

QByteArray ZQRContactsCSV_Write(const QVariantList& entries, int* written) {
    QString text;
    text.reserve(entries.size() * 40);
    if (written) *written = 0;
    for (const QVariant& value : entries) {
        const QVariantMap entry = value.toMap();
        const QString name = ZQRContacts_EntryName(entry);
        const QString number = ZQRContacts_EntryNumber(entry);
        if (name.isEmpty() || number.isEmpty()) continue;
        if (written) ++*written;
        text += ZQRContactsCSV_QuoteField(name, true);
        // Two empty fields put the number fourth, where the reader looks for it.
        text += QStringLiteral(",\"\",\"\",");
        text += ZQRContactsCSV_QuoteField(number, !ZQRContactsCSV_IsPhoneNumber(number));
        text += u'\n';
    }
    return text.toUtf8();
}

ZQRContactsCSV_ReadResult ZQRContactsCSV_Read(const QByteArray& data) {
    ZQRContactsCSV_Reader reader;
    reader.feed(data);
    return reader.finish();
}

// At least one digit is needed, so "+" alone is refused. "*100#" is refused too, as "*" may not
// come first; guarding leaves it unchanged all the same, because "*" starts no formula.
bool ZQRContactsCSV_IsPhoneNumber(const QString& number) {
    bool digits = false;
    for (qsizetype i = 0; i < number.size(); ++i) {
        const QChar c = number.at(i);
        const bool digit = c >= u'0' && c <= u'9';
        digits = digits || digit;
        if (!(digit || (i == 0 && c == u'+') || (i > 0 && (c == u'*' || c == u'#' || c == u' '))))
            return false;
    }
    return digits;
}
