#include "Sources/LowerPanel/Conversations/ZQRSMS_ConversationKey.h"

#include "Core/QRV_Framework_Log.h"
#include "Modules/SMS/QRV_Framework_SMS_BitBuffer.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Sources/LowerPanel/SMS/ZQRSMSCountryCodes.h"

#include <algorithm>

namespace ZQRSMS_ConversationKeyLocal {

// "Type-of-number" as the decoder gives it.
constexpr qint64 kKeyInternational = 1;

bool keyIsDigits(QStringView text) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// A number in national form: one trunk zero, then digits.
bool keyIsNational(const QString& number) {
    return number.size() > 2 && number.startsWith(u'0') && number.at(1) != u'0' && keyIsDigits(number);
}

bool keyIsInternational(const QString& number) {
    return number.size() > 3 && number.startsWith(u'+') && keyIsDigits(QStringView(number).mid(1));
}

} // namespace ZQRSMS_ConversationKeyLocal
using namespace ZQRSMS_ConversationKeyLocal;

QString ZQRSMS_AddressNumber(const QVariant& address) {
    if (!address.isValid() || QRV::isNull(address)) return QString();
    if (!QRV::isDictionary(address)) {
        // The error names the type; the value may hold a phone number and goes only to the debug level.
        QRV_Log(QRV_Log_Error, "SMS address of the wrong type (%s) ignored", address.typeName());
        QRV_Log(QRV_Log_Calls, "The SMS address ignored: %@", address);
        return QString();
    }
    const QVariantMap record = address.toMap();
    const QVariant value = record.value(QRV_Framework_SMS_Address_Number_Key);
    if (!value.isValid()) return QString();
    if (!QRV::isString(value)) {
        QRV_Log(QRV_Log_Error, "SMS address number of the wrong type (%s) ignored", value.typeName());
        QRV_Log(QRV_Log_Calls, "The SMS address number ignored: %@", value);
        return QString();
    }
    QString number = value.toString().trimmed();
    if (number.isEmpty()) return QString();
    if (QRV::toInt64(record.value(QRV_Framework_SMS_Address_TypeOfNumber_Key), 0) == kKeyInternational &&
        !number.startsWith(u'+'))
        number.prepend(u'+');
    return number;
}

QString ZQRSMS_NormalisedNumber(const QString& number) {
    // Most numbers are stored as the network sent them, without a character to drop: they are kept
    // without a copy (every pass over the store normalises every address).
    const auto dropped = [](QChar c) {
        return c.isSpace() || c == u'-' || c == u'.' || c == u'/' || c == u'(' || c == u')';
    };
    if (!number.startsWith(QLatin1String("00")) && std::none_of(number.cbegin(), number.cend(), dropped))
        return number;
    QString result;
    result.reserve(number.size());
    for (QChar c : number) {
        if (dropped(c)) continue;
        result.append(c);
    }
    if (result.startsWith(QLatin1String("00")) && keyIsDigits(QStringView(result).mid(2)) &&
        result.size() > 4)
        result = u'+' + result.mid(2);
    return result;
}

void ZQRSMS_ConversationKeys::Note(const QString& number) {
    if (keyIsNational(number)) m_nationals.insert(number);
    if (!keyIsInternational(number)) return;
    // The national part behind a listed country code; behind an unlisted one it is not known.
    const QString national = GetNumberWithoutCountryCode(number);
    if (national.size() < number.size() - 1) m_internationals[national].insert(number);
}

QString ZQRSMS_ConversationKeys::Key(const QString& number) const {
    if (number.isEmpty()) return QString();
    if (!keyIsNational(number)) return number;
    const auto found = m_internationals.constFind(number.mid(1));
    // Exactly one correspondent abroad has this national number: it is the same person. With none the
    // number stands for itself; with several the national form cannot tell them apart.
    if (found != m_internationals.cend() && found->size() == 1) return *found->cbegin();
    return number;
}

bool ZQRSMS_ConversationKeys::NoteKeepsKeys(const QString& number) const {
    if (!keyIsInternational(number)) return true;
    const QString national = GetNumberWithoutCountryCode(number);
    if (national.size() >= number.size() - 1) return true;
    const auto found = m_internationals.constFind(national);
    if (found != m_internationals.cend() && found->contains(number)) return true;
    return !m_nationals.contains(u'0' + national);
}
