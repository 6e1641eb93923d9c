// What the synchronous fetch and the resumable loader share: which URLs are fetched, how requests are
// built, and how answers are read and logged.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

// A URL of the text when it is a valid http or https URL with a host (after percent-escaping the text as
// UTF-8, when allowEscaping and the text as it stands is not valid); an invalid QUrl otherwise. Other
// schemes (file, data, ...) are never fetched: the URLs come from servers.
QUrl _QRV_Framework_MakeWebURL(const QString& text, bool allowEscaping);

// A GET that never uses local cache data, follows redirects only where they are no less safe (never from
// https to http), and is low-priority traffic when background is set. TLS peers are verified (Qt's
// default; nothing here turns it off); the management server's configured authorities are trusted
// beside the system's (QRV_Framework_ManagementServer.h).
QNetworkRequest _QRV_Framework_MakeRequest(const QUrl& url, bool background);

// The response's MIME type: the Content-Type without its parameters; null without one.
QString _QRV_Framework_MimeType(const QNetworkReply* reply);

// Whether the reply's error means that no complete HTTP answer arrived (as opposed to an HTTP error
// status, which Qt also reports as an error).
bool _QRV_Framework_IsTransportError(QNetworkReply::NetworkError error, int httpStatus);

// "%u bytes:" and " %02x" for each of the first 30 bytes, then "..." when there are more.
QString _QRV_Framework_DumpBody(const QByteArray& body);
