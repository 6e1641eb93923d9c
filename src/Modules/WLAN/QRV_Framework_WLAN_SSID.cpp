#include "Modules/WLAN/QRV_Framework_WLAN_SSID.h"

#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QStringDecoder>

namespace {

constexpr int kMaxSSIDOctets = 32;

bool isUTF8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(decoder.decode(bytes));
    return !decoder.hasError();
}

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

} // namespace

QString QRV_Framework_WLAN_SSIDName(const QByteArray& ssid) {
    if (ssid.isEmpty()) return QStringLiteral("%");
    QString name;
    for (const char c : ssid) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7e || u == '%' || u == '/')
            name += QLatin1Char('%') + QStringLiteral("%1").arg(u, 2, 16, QLatin1Char('0')).toUpper();
        else
            name += QLatin1Char(c);
    }
    return name;
}

std::optional<QByteArray> QRV_Framework_WLAN_SSIDOfName(const QString& name) {
    if (name == QLatin1String("%")) return QByteArray();
    if (name.isEmpty()) return std::nullopt;
    QByteArray ssid;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c == QLatin1Char('%')) {
            if (i + 2 >= name.size()) return std::nullopt;
            const int high = hexDigit(name.at(i + 1)), low = hexDigit(name.at(i + 2));
            if (high < 0 || low < 0) return std::nullopt;
            ssid.append(char(high * 16 + low));
            i += 2;
        } else if (c.unicode() >= 0x20 && c.unicode() <= 0x7e && c != QLatin1Char('/')) {
            ssid.append(char(c.unicode()));
        } else {
            return std::nullopt;
        }
    }
    if (ssid.size() > kMaxSSIDOctets || QRV_Framework_WLAN_SSIDName(ssid) != name) return std::nullopt;
    return ssid;
}

QString QRV_Framework_WLAN_SSIDText(const QByteArray& ssid) {
    return isUTF8(ssid) ? QString::fromUtf8(ssid) : QString::fromLatin1(ssid);
}

std::optional<QByteArray> QRV_Framework_WLAN_SSIDOfValue(const QVariant& value) {
    QByteArray ssid;
    if (QRV::isString(value))
        ssid = value.toString().toUtf8();
    else if (value.userType() == QMetaType::QByteArray)
        ssid = value.toByteArray();
    else
        return std::nullopt;
    if (ssid.size() > kMaxSSIDOctets) return std::nullopt;
    return ssid;
}

QVariant QRV_Framework_WLAN_SSIDValue(const QByteArray& ssid) {
    if (isUTF8(ssid)) return QString::fromUtf8(ssid);
    return ssid;
}
