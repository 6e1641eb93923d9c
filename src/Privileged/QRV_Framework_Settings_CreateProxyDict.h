// The proxy entity of a network service ("Proxies", in the system's keys) from a request's "HTTP Proxy"
// and "Proxy File"; the PPP dial-up service and the Ethernet service of a modem both use it.
//
//   "HTTP Proxy"  a URL with a host ("http://h:3128": host h, port 3128), or a host, optionally followed
//                 by ":" and a whole number from 1 to 65535 as its port ("h:70000" keeps the host without
//                 a port); text beginning with ":" names no host. With a host: "HTTPProxy", "HTTPPort"
//                 (only with a port), "HTTPEnable" 1, "ExcludeSimpleHostnames" 0,
//                 "ProxyAutoDiscoveryEnable" 0, "AppleProxyConfigurationSelected" 2. A value that names no
//                 host sets nothing more, and "Proxy File" is then not looked at either.
//   "Proxy File"  without "HTTP Proxy": "ProxyAutoConfigEnable" 1 and "ProxyAutoConfigURLString".
//
// Values that are not text count as absent. The entity always holds "FTPPassive" 1.
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>

QVariantMap QRV_Framework_Settings_CreateProxyDict(const QVariantMap& dictionary);

// Whether text may stand as a proxy host in the system's settings: a host name (letters, digits, "." and
// "-") or an IP address. Anything else would be written into configuration files and scripts.
bool QRV_Framework_Settings_IsProxyHost(const QString& host);
// Whether text may stand as the URL of a proxy configuration file: an http, https or file URL without
// blanks, quotes, backslashes or control characters.
bool QRV_Framework_Settings_IsProxyFileURL(const QString& url);
