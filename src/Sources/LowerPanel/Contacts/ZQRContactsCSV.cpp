#include "Sources/LowerPanel/Contacts/ZQRContactsCSV.h"

#include "Sources/LowerPanel/Contacts/ZQRContactsLocalBook.h"

#include <QtCore/QStringDecoder>

namespace ZQRContactsCSVLocal {

const QChar kCsvQuote(u'"');
const QChar kCsvApostrophe(u'\'');

bool csvStartsAFormula(QChar c) {
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

QString csvUnguard(const QString& name) {
    if (name.size() >= 2 && name.at(0) == kCsvApostrophe &&
        (csvStartsAFormula(name.at(1)) || name.at(1) == kCsvApostrophe))
        return name.mid(1);
    return name;
}

// The fields of the csvRecords of the text, one record per line (a line end inside quotes belongs to the
// field). Lenient: a quote in the middle of a field that is not doubled is taken as it is.
template <class Emit> void csvRecords(const QString& text, Emit csvDeliver) {
    std::vector<QString> fields;
    QString field;
    bool quoted = false;
    bool wasQuoted = false;
    bool any = false;
    const qsizetype n = text.size();
    const auto csvEndRecord = [&] {
        if (any || !field.isEmpty() || !fields.empty()) {
            fields.push_back(field);
            csvDeliver(fields);
        }
        fields.clear();
        field.clear();
        wasQuoted = false;
        any = false;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == kCsvQuote) {
                if (i + 1 < n && text.at(i + 1) == kCsvQuote) {
                    field.append(kCsvQuote);
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field.append(c);
            }
            continue;
        }
        if (c == kCsvQuote && field.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = any = true;
        } else if (c == u',') {
            fields.push_back(field);
            field.clear();
            wasQuoted = false;
            any = true;
        } else if (c == u'\n') {
            csvEndRecord();
        } else if (c == u'\r' && (i + 1 >= n || text.at(i + 1) == u'\n')) {
            // The carriage return of a CRLF line end.
        } else {
            field.append(c);
            any = true;
        }
    }
    csvEndRecord();
}

} // namespace ZQRContactsCSVLocal
using namespace ZQRContactsCSVLocal;

QString ZQRContactsCSV_QuoteField(const QString& text, bool guardFormula) {
    QString value = text;
    if (guardFormula && !value.isEmpty() && (csvStartsAFormula(value.at(0)) || value.at(0) == kCsvApostrophe))
        value.prepend(kCsvApostrophe);
    value.replace(kCsvQuote, QStringLiteral("\"\""));
    return kCsvQuote + value + kCsvQuote;
}

QByteArray ZQRContactsCSV_Write(const QVariantList& entries) {
    QString text;
    text.reserve(entries.size() * 40);
    for (const QVariant& value : entries) {
        const QVariantMap entry = value.toMap();
        const QString name = ZQRContacts_EntryName(entry);
        const QString number = ZQRContacts_EntryNumber(entry);
        if (name.isEmpty() || number.isEmpty()) continue;
        text += ZQRContactsCSV_QuoteField(name, true);
        text += QStringLiteral(",\"\",\"\",");
        text += ZQRContactsCSV_QuoteField(number, false);
        text += u'\n';
    }
    return text.toUtf8();
}

ZQRContactsCSV_ReadResult ZQRContactsCSV_Read(const QByteArray& data) {
    ZQRContactsCSV_ReadResult result;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError()) return result;
    result.readable = true;
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    csvRecords(text, [&](const std::vector<QString>& fields) {
        if (fields.size() == 1 && fields.front().trimmed().isEmpty()) return; // an empty line
        const QString name = fields.empty() ? QString() : csvUnguard(fields.front());
        const QString number = fields.size() >= 4 ? fields.at(3).trimmed() : QString();
        if (name.isEmpty() || number.isEmpty()) {
            ++result.skipped;
            return;
        }
        result.contacts.push_back({name, number});
    });
    return result;
}
