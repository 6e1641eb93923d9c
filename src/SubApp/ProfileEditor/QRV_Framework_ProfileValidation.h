// The checks of a connection profile's entries, shared by the framework's profile editor and the
// application's: the APN, a DNS server address, a host name with an optional port, and the proxy of the
// two proxy modes (an HTTP proxy host, or the URL of a proxy auto-configuration file). Pure functions of
// the texts typed in; nothing here touches a window.
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <optional>

namespace QRV_Framework_ProfileValidation {

// The proxy entry modes: an HTTP proxy ("HTTP Proxy") or a proxy auto-configuration file ("Proxy File").
enum ProxyMode { ProxyModeHTTP = 0, ProxyModePAC = 1 };

// {"Host": host} plus "Port" (a number) when a port was given; absent when the text is no host name:
// letters, digits, "_" and "-", with dots that each follow at least one such character (no leading,
// doubled or trailing dot); with allowPort a ":" after the host starts a port of digits only, 1 to 65535.
std::optional<QVariantMap> ParseHostname(const QString& text, bool allowPort);

// An APN is a host name without a port; an empty APN is invalid.
bool ValidateAPN(const QString& apn);

// Empty, or four decimal numbers 0 to 255 separated by single dots with nothing before or after them,
// not all four zero.
bool ValidateDNS(const QString& dns);

// YES when the text is an http or https URL with a host.
bool IsWebURL(const QString& text);

// The proxy as stored in a profile: the empty text for no proxy, the proxy text, or absent when the entry
// is invalid. portField is the port entry's text, absent when the panel has no port entry.
std::optional<QString> GetProxy(const QString& proxyText, const std::optional<QString>& portField,
                                ProxyMode mode);

// How a stored proxy is shown in a panel with a port entry: the text for the proxy entry and the port
// entry's text (empty when the proxy names no port). Without a port entry the text is shown unchanged.
struct ProxyEntry {
    QString proxy;
    QString port;
};
ProxyEntry SplitProxy(const QString& stored, bool hasPortField);

} // namespace QRV_Framework_ProfileValidation
