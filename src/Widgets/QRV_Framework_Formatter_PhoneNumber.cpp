/*
 * Adds the phone-number character rule to the base formatter's length rule and converts between
 * typed text, phonebook entries and display text. While the user types, the base's validate()
 * calls the two validity overrides here. For conversion, getObjectValue() makes an entry from text
 * and GetNumber() reads one back; one flag decides whether the phonebook is asked, the other how a
 * name is shown.
 */
#include "Widgets/QRV_Framework_Formatter_PhoneNumber.h"

#include "Widgets/QRV_Framework_Phonebook_LookupNumber.h"
#include "Platform/Foundation/QRV_Format.h"

QRV_Framework_Formatter_PhoneNumber::QRV_Framework_Formatter_PhoneNumber(QObject* parent)
    : QRV_Framework_Formatter_StringLength(parent) {}

// An empty text passes, as the loop finds nothing to refuse; IsValid() therefore tests for it
// separately. "+49*1#" passes, "0+49" fails at index 1.
bool QRV_Framework_Formatter_PhoneNumber::CheckString(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('*') || c == QLatin1Char('#')) continue;
        if (c == QLatin1Char('+') && i == 0) continue;
        return false;
    }
    return true;
}

bool QRV_Framework_Formatter_PhoneNumber::isPartialStringValid(const QString& text) const {
    return QRV_Framework_Formatter_StringLength::isPartialStringValid(text) && CheckString(text);
}

bool QRV_Framework_Formatter_PhoneNumber::IsValid(const QString& text) const {
    if (!QRV_Framework_Formatter_StringLength::IsValid(text) || !CheckString(text) || text.isEmpty()) return false;
    // The "+" does not count towards the three characters: "112" is complete, while "+49" needs
    // one more and stays Intermediate in validate().
    return text.size() >= (text.startsWith(QLatin1Char('+')) ? 4 : 3);
}

bool QRV_Framework_Formatter_PhoneNumber::getObjectValue(QVariant* object, const QString& text, QString*) const {
    // Length plays no part here, so a text too short for IsValid(), such as "12", still yields an
    // entry.
    if (!CheckString(text)) return false;
    if (object) {
        QVariant entry;
        if (!m_DisablePhonebook) entry = QRV_Framework_Phonebook_LookupNumber(text);
        // Covers a switched-off phonebook, where the entry is still absent, as well as a lookup
        // without a match.
        if (!QRV::isDictionary(entry)) entry = QVariantMap{{QStringLiteral("Number"), QVariantMap{{QStringLiteral("Number"), text}}}};
        *object = entry;
    }
    return true;
}

QString QRV_Framework_Formatter_PhoneNumber::GetNumber(const QVariant& object, bool forDisplay) const {
    if (QRV::isString(object)) return object.toString();
    if (!QRV::isDictionary(object)) return QString();
    // Entries come from the phonebook, which also holds what a SIM or an address book said: read them
    // without assuming their kinds.
    const QVariantMap entry = object.toMap();
    const QVariant record = entry.value(QStringLiteral("Number"));
    QString number;
    if (QRV::isDictionary(record)) {
        const QVariant text = record.toMap().value(QStringLiteral("Number"));
        if (QRV::isString(text)) number = text.toString();
    }
    // An entry without a usable name falls through to the bare number, even for display.
    if (forDisplay) {
        const QVariant name = entry.value(QStringLiteral("Name"));
        if (QRV::isString(name) && !name.toString().isEmpty()) {
            if (m_CompactDisplay) return name.toString();
            return QRV_Format("%@ (%@)", name, number);
        }
    }
    return number;
}

QString QRV_Framework_Formatter_PhoneNumber::stringForObjectValue(const QVariant& object) const {
    return GetNumber(object, true);
}

QString QRV_Framework_Formatter_PhoneNumber::editingStringForObjectValue(const QVariant& object) const {
    return GetNumber(object, false);
}

QString QRV_Framework_Formatter_PhoneNumber::StringForNumber(const QVariantMap& address, bool compact) {
    const QVariant value = address.value(QStringLiteral("Number"));
    if (!QRV::isString(value)) return QString();
    const QString number = value.toString();
    QRV_Framework_Formatter_PhoneNumber formatter;
    if (compact) formatter.SetCompact();
    QVariant entry;
    // Fails on the character rule alone: a sender such as "INFO" is shown unchanged, while a short
    // number is still looked up.
    if (!formatter.getObjectValue(&entry, number)) return number;
    return formatter.GetNumber(entry, true);
}

QRV_Framework_Formatter_PhoneNumber* QRV_Framework_Formatter_PhoneNumber::SetFormatter(QLineEdit* control) {
    return QRV_Framework_Formatter_Install<QRV_Framework_Formatter_PhoneNumber>(control);
}
