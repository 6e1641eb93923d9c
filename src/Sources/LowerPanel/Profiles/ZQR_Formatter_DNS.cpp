#include "Sources/LowerPanel/Profiles/ZQR_Formatter_DNS.h"

ZQR_Formatter_DNS::ZQR_Formatter_DNS(QObject* parent) : QRV_Framework_Formatter(parent) {}

ZQR_Formatter_DNS::~ZQR_Formatter_DNS() = default;

bool ZQR_Formatter_DNS::CheckString(const QString& text) {
    for (const QChar c : text)
        if (c != u'.' && (c < u'0' || c > u'9')) return false;
    return true;
}

bool ZQR_Formatter_DNS::QRV_Framework_Formatter_IsValid(const QString& text, bool) const {
    return CheckString(text);
}
