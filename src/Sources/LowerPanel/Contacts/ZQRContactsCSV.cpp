#include "Sources/LowerPanel/Contacts/ZQRContactsCSV.h"

#include "Sources/LowerPanel/Contacts/ZQRContactsLocalBook.h"

#include <QtCore/QStringDecoder>

namespace ZQRContactsCSVLocal {

const QChar kQuote(u'"');
const QChar kApostrophe(u'\'');

bool startsAFormula(QChar c) {
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

QString unguard(const QString& name) {
    if (name.size() >= 2 && name.at(0) == kApostrophe &&
        (startsAFormula(name.at(1)) || name.at(1) == kApostrophe))
        return name.mid(1);
    return name;
}

// The fields of the records of the text, one record per line (a line end inside quotes belongs to the
// field). Lenient: a quote in the middle of a field that is not doubled is taken as it is.
template <class Emit> void records(const QString& text, Emit deliver) {
    std::vector<QString> fields;
    QString field;
    bool quoted = false;
    bool wasQuoted = false;
    bool any = false;
    const qsizetype n = text.size();
    const auto endRecord = [&] {
        if (any || !field.isEmpty() || !fields.empty()) {
            fields.push_back(field);
            deliver(fields);
        }
        fields.clear();
        field.clear();
        wasQuoted = false;
        any = false;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == kQuote) {
                if (i + 1 < n && text.at(i + 1) == kQuote) {
                    field.append(kQuote);
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field.append(c);
            }
            continue;
        }
        if (c == kQuote && field.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = any = true;
        } else if (c == u',') {
            fields.push_back(field);
            field.clear();
            wasQuoted = false;
            any = true;
        } else if (c == u'\n') {
            endRecord();
        } else if (c == u'\r' && (i + 1 >= n || text.at(i + 1) == u'\n')) {
            // The carriage return of a CRLF line end.
        } else {
            field.append(c);
            any = true;
        }
    }
    endRecord();
}

} // namespace ZQRContactsCSVLocal
using namespace ZQRContactsCSVLocal;

QString ZQRContactsCSV_QuoteField(const QString& text, bool guardFormula) {
    QString value = text;
    if (guardFormula && !value.isEmpty() && (startsAFormula(value.at(0)) || value.at(0) == kApostrophe))
        value.prepend(kApostrophe);
    value.replace(kQuote, QStringLiteral("\"\""));
    return kQuote + value + kQuote;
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
    records(text, [&](const std::vector<QString>& fields) {
        if (fields.size() == 1 && fields.front().trimmed().isEmpty()) return; // an empty line
        const QString name = fields.empty() ? QString() : unguard(fields.front());
        const QString number = fields.size() >= 4 ? fields.at(3).trimmed() : QString();
        if (name.isEmpty() || number.isEmpty()) {
            ++result.skipped;
            return;
        }
        result.contacts.push_back({name, number});
    });
    return result;
}
