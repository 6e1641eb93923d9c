/*
 * Converts between the text of a recipients field and a list in which recipients and ","
 * separators alternate. Typing is limited by length alone; the character rule is applied when the
 * text is read, so getObjectValue can name the parts that broke it. ParseRecipients builds the
 * list, GetNumber turns a list back into text, and UpdateComma repairs a list whose separators are
 * missing. The static helpers work on a temporary formatter with default settings.
 */
#include "Sources/LowerPanel/SMS/ZQR_Formatter_PhoneNumber.h"

#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Sources/LowerPanel/SMS/ZQRSMSPanelTexts.h"
#include "Widgets/QRV_Framework_Phonebook_LookupNumber.h"

#include <algorithm>

ZQR_Formatter_PhoneNumber::ZQR_Formatter_PhoneNumber(QObject* parent)
    : QRV_Framework_Formatter_StringLength(parent) {}

namespace {

bool isNumberCharacter(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') || c == QLatin1Char(' ');
}

} // namespace

// An empty text passes, so getObjectValue answers success with an empty list for it; the minimum
// length is IsValid's concern.
bool ZQR_Formatter_PhoneNumber::CheckString(const QString& text) {
    for (const QChar c : text) {
        if (isNumberCharacter(c) || c == QLatin1Char(',')) continue;
        return false;
    }
    return true;
}

QStringList ZQR_Formatter_PhoneNumber::NotNumbers(const QString& text) {
    QStringList parts;
    // The parts are tested before trimming, which is harmless for blanks since they are allowed.
    // An empty part, as in "12,,34", has no wrong character and is not reported.
    for (const QString& part : text.split(QLatin1Char(','))) {
        if (!std::all_of(part.cbegin(), part.cend(), isNumberCharacter)) parts.append(part.trimmed());
    }
    return parts;
}

QString ZQR_Formatter_PhoneNumber::NotNumbersMessage(const QStringList& parts) {
    if (parts.isEmpty()) return QString();
    // Two parts of up to 12 characters keep the sentence on the status line's one line.
    constexpr qsizetype kShownParts = 2;
    constexpr qsizetype kShownCharacters = 12;
    QStringList quoted;
    for (const QString& part : parts.mid(0, kShownParts)) {
        // A part of 13 characters shows as its first 11 and an ellipsis, 12 in all; the quotation
        // marks come on top.
        const QString shown =
            part.size() > kShownCharacters ? part.left(kShownCharacters - 1) + QChar(0x2026) : part;
        quoted.append(QChar(0x201C) + shown + QChar(0x201D));
    }
    // With three parts a, b and c the message lists the first two in quotes and then a bare
    // ellipsis for the rest.
    if (parts.size() > kShownParts) quoted.append(QString(QChar(0x2026)));
    if (parts.size() == 1) return ZQRSMS_FormatText(ZQRSMS_Text_NotANumber, quoted.first());
    return ZQRSMS_FormatText(ZQRSMS_Text_NotNumbers, quoted.join(QStringLiteral(", ")));
}

bool ZQR_Formatter_PhoneNumber::isPartialStringValid(const QString& text) const {
    return QRV_Framework_Formatter_StringLength::isPartialStringValid(text);
}

bool ZQR_Formatter_PhoneNumber::IsValid(const QString& text) const {
    if (!QRV_Framework_Formatter_StringLength::IsValid(text) || !CheckString(text)) return false;
    // "110" passes and "11" does not; with a leading plus "+491" passes and "+49" does not.
    return text.size() > (text.startsWith(QLatin1Char('+')) ? 3 : 2);
}

QVariantList ZQR_Formatter_PhoneNumber::ParseRecipients(const QString& text) const {
    QVariantList list;
    bool added = false;
    for (QString part : text.split(QLatin1Char(','))) {
        part.remove(QLatin1Char(' '));
        if (part.isEmpty()) continue;
        // The separator goes in front of a recipient once one has been added, so empty parts leave
        // no gaps: "12,,34" gives entry, ",", entry. This keeps recipients at even positions.
        if (added) list.append(Separator());
        QVariant entry;
        if (!m_DisablePhonebook) entry = QRV_Framework_Phonebook_LookupNumber(part);
        // Whatever the lookup answers other than a record falls back to the minimal entry, so an
        // unknown number is still a recipient.
        if (!QRV::isDictionary(entry))
            entry = QVariantMap{{QStringLiteral("Number"), QVariantMap{{QStringLiteral("Number"), part}}}};
        list.append(entry);
        added = true;
    }
    // Keeps a comma just typed, so that "12," reads back as "12,". A lone "," gives a list of one
    // separator, which UpdateComma empties.
    if (text.endsWith(QLatin1Char(','))) list.append(Separator());
    return list;
}

bool ZQR_Formatter_PhoneNumber::getObjectValue(QVariant* object, const QString& text, QString* error) const {
    if (!CheckString(text)) {
        if (error) *error = NotNumbersMessage(NotNumbers(text));
        return false;
    }
    if (object) *object = ParseRecipients(text);
    return true;
}

QString ZQR_Formatter_PhoneNumber::recipientText(const QVariantMap& recipient) const {
    // Entries come from the phonebook, which also holds what a SIM or an address book said: read them
    // without assuming their kinds.
    QString number;
    const QVariant record = recipient.value(QStringLiteral("Number"));
    if (QRV::isDictionary(record)) {
        const QVariant text = record.toMap().value(QStringLiteral("Number"));
        if (QRV::isString(text)) number = text.toString();
    }
    // The compact setting matters just inside this branch: while numbers are displayed, a name is
    // not looked at.
    if (!m_DisplayNumbers) {
        const QVariant name = recipient.value(QStringLiteral("Name"));
        if (QRV::isString(name) && !name.toString().isEmpty()) {
            if (m_CompactDisplay) return name.toString();
            return QRV_Format("%@ (%@)", name, number);
        }
    }
    return number;
}

QString ZQR_Formatter_PhoneNumber::GetNumber(const QVariant& value, bool) const {
    if (QRV::isString(value)) return value.toString();
    if (QRV::isDictionary(value)) return recipientText(value.toMap());
    if (!QRV::isArray(value)) return QString();
    QString text;
    // Separators are strings and add themselves, so the commas of the text come from the list;
    // elements of other kinds add nothing.
    for (const QVariant& element : value.toList()) {
        if (QRV::isString(element))
            text += element.toString();
        else if (QRV::isDictionary(element))
            text += recipientText(element.toMap());
    }
    return text;
}

QString ZQR_Formatter_PhoneNumber::stringForObjectValue(const QVariant& object) const {
    return GetNumber(object, true);
}

QString ZQR_Formatter_PhoneNumber::editingStringForObjectValue(const QVariant& object) const {
    return GetNumber(object, true);
}

bool ZQR_Formatter_PhoneNumber::IsRecipient(const QVariant& element) {
    return QRV::isDictionary(element);
}

QVariantList ZQR_Formatter_PhoneNumber::AddCommaToArray(const QVariantList& list) {
    QVariantList result = list;
    result.append(Separator());
    return result;
}

QVariantList ZQR_Formatter_PhoneNumber::UpdateComma(const QVariantList& list) {
    QVariantList result = list;
    if (result.size() == 1 && QRV::isString(result.first())) result.clear();
    for (qsizetype i = 0; i < result.size(); ++i) {
        // Inserting moves the recipient to the next, even position, where the loop meets it again
        // and leaves it. Example: [A, B, C] becomes [A, ",", B, C] at index 1 and [A, ",", B, ",",
        // C] at index 3.
        if (i % 2 == 1 && IsRecipient(result.at(i))) result.insert(i, Separator());
    }
    return result;
}

std::optional<QVariantList> ZQR_Formatter_PhoneNumber::NumbersForString(const QString& text) {
    if (!CheckString(text)) return std::nullopt;
    return ZQR_Formatter_PhoneNumber().ParseRecipients(text);
}

QString ZQR_Formatter_PhoneNumber::StringForNumbers(const QVariantList& list) {
    return ZQR_Formatter_PhoneNumber().GetNumber(UpdateComma(list), true);
}

ZQR_Formatter_PhoneNumber* ZQR_Formatter_PhoneNumber::SetFormatter(QLineEdit* control) {
    return QRV_Framework_Formatter_Install<ZQR_Formatter_PhoneNumber>(control);
}
