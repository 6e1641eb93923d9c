#include "Platform/Network/QRV_IPAddress.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

namespace {

// Up to four dot-separated numbers in C's bases, as inet_aton reads them; any other character (a blank
// above all, which inet_aton lets end the text) makes it no address.
bool parseIPv4(const QByteArray& text, quint32* address) {
    if (text.isEmpty()) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'x' ||
              c == 'X' || c == '.'))
            return false;
    in_addr parsed{};
    if (::inet_aton(text.constData(), &parsed) == 0) return false;
    *address = ntohl(parsed.s_addr);
    return true;
}

} // namespace

QRV_IPAddress QRV_IPAddress::fromString(QStringView text) {
    QRV_IPAddress address;
    // Addresses are ASCII; anything else would only be lost in the conversion below.
    for (const QChar c : text)
        if (c.unicode() > 0x7e || c.unicode() < 0x21) return address;
    const QByteArray latin = text.toLatin1();
    if (!latin.contains(':')) {
        if (parseIPv4(latin, &address.m_ipv4)) address.m_family = Family::IPv4;
        return address;
    }
    const qsizetype percent = latin.indexOf('%');
    const QByteArray bare = percent < 0 ? latin : latin.left(percent);
    in6_addr parsed{};
    if (::inet_pton(AF_INET6, bare.constData(), &parsed) != 1) return address;
    std::memcpy(address.m_ipv6.data(), parsed.s6_addr, 16);
    if (percent >= 0) {
        // A scope names an interface (or its number). Its text goes wherever the address goes, into
        // scripts and configuration files among them: only a name's characters.
        const QByteArray scope = latin.mid(percent + 1);
        for (const char c : scope)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                  c == '_' || c == '-'))
                return address;
        address.m_scope = QString::fromLatin1(scope);
    }
    address.m_family = Family::IPv6;
    return address;
}

QByteArray QRV_IPAddress::ipv6Bytes() const {
    if (m_family != Family::IPv6) return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(m_ipv6.data()), qsizetype(m_ipv6.size()));
}

QString QRV_IPAddress::toString() const {
    char text[INET6_ADDRSTRLEN] = {0};
    if (m_family == Family::IPv4) {
        in_addr raw{};
        raw.s_addr = htonl(m_ipv4);
        if (!::inet_ntop(AF_INET, &raw, text, sizeof text)) return QString();
        return QString::fromLatin1(text);
    }
    if (m_family == Family::IPv6) {
        in6_addr raw{};
        std::memcpy(raw.s6_addr, m_ipv6.data(), 16);
        if (!::inet_ntop(AF_INET6, &raw, text, sizeof text)) return QString();
        QString shown = QString::fromLatin1(text);
        if (!m_scope.isEmpty()) shown += QLatin1Char('%') + m_scope;
        return shown;
    }
    return QString();
}
