/*
 * Checks the texts of a connection profile's entries and converts a proxy between its stored form
 * and its entries, keeping no state of its own. ParseHostname is the base: ValidateAPN calls it
 * without a port, GetProxy falls back on it for a text that is no web URL, and SplitProxy takes a
 * stored proxy apart with it. An absent answer means invalid input and must be kept apart from the
 * empty text, which is GetProxy's valid answer for no proxy.
 */
#include "SubApp/ProfileEditor/QRV_Framework_ProfileValidation.h"

#include "Widgets/QRV_Framework_URLGuessing.h"

#include <QtCore/QUrl>

namespace QRV_Framework_ProfileValidation {

namespace {

// Compares ASCII ranges instead of asking QChar, so a letter such as "ä" is refused.
bool isHostCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
}

// A run of ASCII digits as a number, or absent for an empty run, anything else, or more than 9 digits
// (every valid port and address part has fewer).
std::optional<quint32> decimal(QStringView text) {
    // The limit also keeps the sum below from overflowing: 999999999 still fits a quint32.
    if (text.isEmpty() || text.size() > 9) return std::nullopt;
    quint32 value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + quint32(c.unicode() - u'0');
    }
    return value;
}

// The port entry's number: 0 when the entry is empty, absent when it holds anything but digits.
std::optional<quint32> portFieldNumber(const QString& field) {
    const QString trimmed = field.trimmed();
    if (trimmed.isEmpty()) return 0u;
    return decimal(trimmed);
}

} // namespace

std::optional<QVariantMap> ParseHostname(const QString& text, bool allowPort) {
    qsizetype i = 0;
    bool afterHostCharacter = false;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (isHostCharacter(c)) {
            afterHostCharacter = true;
        } else if (c == u'.') {
            if (!afterHostCharacter) return std::nullopt; // leading or doubled dot
            afterHostCharacter = false;
        } else if (c == u':' && allowPort && i > 0) {
            // Stops with i on the colon: in "proxy.example:8080" i is 13, so the host is left(13)
            // and the port starts at 14.
            break;
        } else {
            return std::nullopt;
        }
    }
    if (i == 0 || !afterHostCharacter) return std::nullopt; // empty, or a trailing dot (also before ":")
    QVariantMap answer{{QStringLiteral("Host"), text.left(i)}};
    if (i < text.size()) {
        // A colon with nothing after it leaves an empty run, which decimal refuses, so "host:" is
        // invalid.
        const auto port = decimal(QStringView(text).mid(i + 1));
        if (!port || *port < 1 || *port > 65535) return std::nullopt;
        answer.insert(QStringLiteral("Port"), qint64(*port));
    }
    return answer;
}

bool ValidateAPN(const QString& apn) {
    return ParseHostname(apn, false).has_value();
}

bool ValidateDNS(const QString& dns) {
    if (dns.isEmpty()) return true;
    // split keeps empty parts: "1..2.3" fails on its empty second part and "1.2.3.4." on having
    // five. Nothing is trimmed, so blanks are refused too.
    const QStringList parts = dns.split(u'.');
    if (parts.size() != 4) return false;
    bool allZero = true;
    for (const QString& part : parts) {
        const auto value = decimal(part);
        if (!value || *value > 255) return false;
        allZero = allZero && *value == 0;
    }
    return !allZero;
}

bool IsWebURL(const QString& text) {
    // "proxy:8080" parses as a scheme and a path without a host, so it is no web URL and GetProxy
    // goes on to ParseHostname.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

std::optional<QString> GetProxy(const QString& proxyText, const std::optional<QString>& portField,
                                ProxyMode mode) {
    // Starts at 0, meaning no port, so that *port can be read below even when the panel has no
    // port entry.
    std::optional<quint32> port = 0u;
    if (portField) {
        port = portFieldNumber(*portField);
        if (!port) return std::nullopt; // letters in the port entry
    }
    if (proxyText.isEmpty()) {
        if (*port == 0) return QString();
        return std::nullopt; // a port without a proxy
    }
    if (IsWebURL(proxyText)) {
        if (!portField) return proxyText;
        if (*port > 65535) return std::nullopt;
        const QUrl url =
            QRV_Framework_URL_Guess(proxyText, *port == 0 ? QRV_Framework_URL_RemovePort : *port);
        if (url.isEmpty()) return std::nullopt;
        return url.toString();
    }
    // A proxy file needs a web URL; a bare host name will not do in this mode.
    if (mode == ProxyModePAC) return std::nullopt;
    // With a port entry a port inside the proxy text is refused, so that the two cannot disagree.
    // Without one, a missing "Port" key reads as 0.
    const auto host = ParseHostname(proxyText, !portField);
    if (!host) return std::nullopt;
    quint32 hostPort = portField ? *port : quint32(host->value(QStringLiteral("Port")).toLongLong());
    // Matters for the port entry, where decimal lets through up to 999999999; ParseHostname has
    // checked its own port.
    if (hostPort > 65535) return std::nullopt;
    const QString name = host->value(QStringLiteral("Host")).toString();
    if (hostPort == 0) return name;
    return QStringLiteral("%1:%2").arg(name).arg(hostPort);
}

ProxyEntry SplitProxy(const QString& stored, bool hasPortField) {
    if (!hasPortField) return {stored, QString()};
    if (IsWebURL(stored)) {
        const QUrl url(stored, QUrl::StrictMode);
        // QUrl gives -1 when the URL names no port.
        if (url.port() < 0) return {stored, QString()};
        return {QRV_Framework_URL_Guess(stored, QRV_Framework_URL_RemovePort).toString(),
                QString::number(url.port())};
    }
    if (const auto host = ParseHostname(stored, true)) {
        if (host->contains(QStringLiteral("Port")))
            return {host->value(QStringLiteral("Host")).toString(),
                    QString::number(host->value(QStringLiteral("Port")).toLongLong())};
    }
    return {stored, QString()};
}

} // namespace QRV_Framework_ProfileValidation
