/*
 * Checks a WLAN key against the rules of the chosen security type. SetSecurityType() stores the
 * type and sets the base's length limits; the checks then read both, so the type has to be set
 * before their answers mean anything. Rules that a length range cannot express are left to
 * IsValid().
 */
#include "Widgets/QRV_Framework_Formatter_WLANKey.h"

#include <algorithm>

#include <algorithm>

namespace {

bool isWEP(int security) { return security == 2 || security == 3; }
bool isWPAPersonal(int security) {
    return security == 4 || security == 5;
}

// A WPA personal key is a passphrase of 8 to 63 characters or the raw key itself, 64 hexadecimal digits.
constexpr quint32 kPassphraseMaxLength = 63;
constexpr quint32 kRawKeyLength = 64;

bool isHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

} // namespace

QRV_Framework_Formatter_WLANKey::QRV_Framework_Formatter_WLANKey(QObject* parent)
    : QRV_Framework_Formatter_StringLength(parent) {}

void QRV_Framework_Formatter_WLANKey::SetSecurityType(int security) {
    m_Security = security;
    switch (security) {
    case 0:
    case 1:
        SetMinLength(0);
        SetMaxLength(NoLimit);
        break;
    case 2:
    case 3:
        SetMinLength(10);
        SetMaxLength(26);
        break;
    case 4:
    case 5:
        // The limit is that of the raw key, not of the passphrase, or the 64th digit could not be
        // typed.
        SetMinLength(8);
        SetMaxLength(kRawKeyLength);
        break;
    case 6:
    case 7:
    case 8:
        SetMinLength(1);
        SetMaxLength(NoLimit);
        break;
    default:
        break;
    }
}

bool QRV_Framework_Formatter_WLANKey::CheckString(const QString& text) const {
    // Other types pass here even though a 64-character personal key must be hexadecimal: during
    // typing it may still be a passphrase.
    if (!isWEP(m_Security)) return true;
    for (const QChar c : text)
        if (!isHexDigit(c)) return false;
    return true;
}

bool QRV_Framework_Formatter_WLANKey::isPartialStringValid(const QString& text) const {
    return QRV_Framework_Formatter_StringLength::isPartialStringValid(text) && CheckString(text);
}

bool QRV_Framework_Formatter_WLANKey::IsValid(const QString& text) const {
    // An unknown type leaves the earlier limits in place, so it is refused here whatever they are.
    if (m_Security < 0 || m_Security > 8) return false;
    if (!QRV_Framework_Formatter_StringLength::IsValid(text) || !CheckString(text)) return false;
    // The limits 10 and 26 also let 11 to 25 digits through; those stay Intermediate.
    if (isWEP(m_Security)) return text.size() == 10 || text.size() == 26;
    // 63 characters of any kind pass, 64 pass as hexadecimal digits, and 64 with a "z" among them
    // do not.
    if (isWPAPersonal(m_Security) && quint32(text.size()) > kPassphraseMaxLength)
        return quint32(text.size()) == kRawKeyLength && std::all_of(text.cbegin(), text.cend(), isHexDigit);
    return true;
}

QRV_Framework_Formatter_WLANKey* QRV_Framework_Formatter_WLANKey::SetFormatter(QLineEdit* control) {
    return QRV_Framework_Formatter_Install<QRV_Framework_Formatter_WLANKey>(control);
}
