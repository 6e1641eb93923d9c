/*
 * Limits typed text to digits and dots on top of the base class's own check, without testing that
 * it forms an address.
 */
#include "Sources/LowerPanel/Profiles/ZQR_Formatter_DNS.h"

#include "Platform/Foundation/QRV_Value.h"

ZQR_Formatter_DNS::ZQR_Formatter_DNS(QObject* parent) : QRV_Framework_Formatter_StringLength(parent) {}

ZQR_Formatter_DNS::~ZQR_Formatter_DNS() = default;

bool ZQR_Formatter_DNS::CheckString(const QString& text) {
    for (const QChar c : text)
        if (c != u'.' && (c < u'0' || c > u'9')) return false;
    return true;
}

bool ZQR_Formatter_DNS::isPartialStringValid(const QString& text) const {
    return QRV_Framework_Formatter_StringLength::isPartialStringValid(text) && CheckString(text);
}

QString ZQR_Formatter_DNS::GetNumber(const QVariant& object) {
    return QRV::isString(object) ? object.toString() : QString();
}
