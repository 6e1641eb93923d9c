// An IPv4 or IPv6 address read from its text, without Qt Network: the program and its privileged service
// check addresses (DNS servers, proxy hosts, a web-interface modem's router) but open no socket through
// Qt, and linking Qt Network for this alone put it and eight libraries below it (Kerberos, libproxy,
// libresolv) into every start.
//
// IPv4: one to four numbers separated by dots, each decimal, octal (a leading 0) or hexadecimal (0x); the
// last number fills the bytes left ("10.1" is 10.0.0.1), as inet_aton and Qt read them. IPv6: the forms of
// RFC 4291 (an IPv4 tail included), optionally followed by "%" and a scope (an interface). Nothing else:
// no blanks around it, no brackets, no port.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <array>
#include <cstdint>

class QRV_IPAddress {
public:
    enum class Family { Invalid, IPv4, IPv6 };

    static QRV_IPAddress fromString(QStringView text);

    Family family() const { return m_family; }
    bool isValid() const { return m_family != Family::Invalid; }
    bool isIPv4() const { return m_family == Family::IPv4; }
    bool isIPv6() const { return m_family == Family::IPv6; }
    // In host byte order; 0 unless an IPv4 address.
    quint32 toIPv4() const { return m_ipv4; }
    // The 16 bytes in network order; empty unless an IPv6 address.
    QByteArray ipv6Bytes() const;
    QString scopeId() const { return m_scope; }
    // The canonical text: a dotted quad, or RFC 5952's shortest form of an IPv6 address (with its scope).
    QString toString() const;

private:
    Family m_family = Family::Invalid;
    quint32 m_ipv4 = 0;
    std::array<std::uint8_t, 16> m_ipv6{};
    QString m_scope;
};
