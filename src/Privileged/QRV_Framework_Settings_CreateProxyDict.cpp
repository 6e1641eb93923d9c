/*
 * Turns the proxy fields of a request into the system's proxy dictionary, and offers two tests for
 * text meant as a proxy host or configuration URL. The builder reads the proxy text as a URL
 * first, then as a host with an optional port, and turns to the configuration file only when no
 * proxy text was given. It does not call the two tests, so a caller that needs them applies them
 * itself.
 */
#include "Privileged/QRV_Framework_Settings_CreateProxyDict.h"

#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Network/QRV_IPAddress.h"

#include <QtCore/QUrl>

namespace {

QString textOf(const QVariantMap& dictionary, const char* key) {
    const QVariant v = dictionary.value(QLatin1String(key));
    return QRV::isString(v) ? v.toString() : QString();
}

// With at most 9 digits the largest value, 999999999, still fits the int that toInt returns.
bool isWholeNumber(const QString& text) {
    if (text.isEmpty() || text.size() > 9) return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

} // namespace

QVariantMap QRV_Framework_Settings_CreateProxyDict(const QVariantMap& dictionary) {
    QVariantMap proxies{{QStringLiteral("FTPPassive"), QRV::number(1)}};
    const QVariant proxyValue = dictionary.value(QStringLiteral("HTTP Proxy"));
    if (QRV::isString(proxyValue)) {
        const QString text = proxyValue.toString();
        QString host;
        // -1 stands for no port, as in QUrl::port(); only a value above 0 is written below.
        int port = -1;
        const QUrl url(text, QUrl::StrictMode);
        // "h:3128" parses as a URL with the scheme "h" and no host, so the host test sends it to
        // the other branch, which finds host "h" and port 3128.
        if (url.isValid() && !url.host().isEmpty()) {
            host = url.host();
            port = url.port();
        } else {
            const qsizetype colon = text.indexOf(QLatin1Char(':'));
            host = colon < 0 ? text : text.left(colon);
            if (colon >= 0) {
                const QString digits = text.mid(colon + 1);
                if (isWholeNumber(digits)) {
                    const int number = digits.toInt();
                    if (number >= 1 && number <= 65535) port = number;
                }
            }
        }
        if (!host.isEmpty()) {
            proxies.insert(QStringLiteral("HTTPProxy"), host);
            if (port > 0) proxies.insert(QStringLiteral("HTTPPort"), QRV::number(port));
            proxies.insert(QStringLiteral("HTTPEnable"), QRV::number(1));
            proxies.insert(QStringLiteral("ExcludeSimpleHostnames"), QRV::number(0));
            proxies.insert(QStringLiteral("ProxyAutoDiscoveryEnable"), QRV::number(0));
            proxies.insert(QStringLiteral("AppleProxyConfigurationSelected"), QRV::number(2));
        }
        return proxies;
    }
    const QString file = textOf(dictionary, "Proxy File");
    // textOf gives an empty string for missing and for empty text alike, so the value's kind
    // decides here: empty text still enables the automatic configuration.
    if (QRV::isString(dictionary.value(QStringLiteral("Proxy File")))) {
        proxies.insert(QStringLiteral("ProxyAutoConfigEnable"), QRV::number(1));
        proxies.insert(QStringLiteral("ProxyAutoConfigURLString"), file);
    }
    return proxies;
}

bool QRV_Framework_Settings_IsProxyHost(const QString& host) {
    if (host.isEmpty() || host.size() > 253) return false;
    // Tested before the characters, so an address need not pass the loop below.
    if (QRV_IPAddress::fromString(host).isValid()) return true;
    for (const QChar c : host) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' ||
              u == '-'))
            return false;
    }
    return !host.startsWith(QLatin1Char('-'));
}

bool QRV_Framework_Settings_IsProxyFileURL(const QString& url) {
    if (url.isEmpty() || url.size() > 2048) return false;
    for (const QChar c : url) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u == 0x7f || u == '"' || u == '\\' || u == '\'') return false;
    }
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    // A relative URL such as "h/p.pac" can be valid too; its empty scheme is what refuses it.
    return parsed.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                                scheme == QLatin1String("file"));
}
