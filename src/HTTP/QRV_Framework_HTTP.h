// What the synchronous fetch and the resumable loader share: which URLs are fetched, how requests are
// built, and how answers are read and logged.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>

struct QRV_HTTPRequest;

// A URL of the text when it is a valid http or https URL with a host (after percent-escaping the text as
// UTF-8, when allowEscaping and the text as it stands is not valid); an invalid QUrl otherwise. Other
// schemes (file, data, ...) are never fetched: the URLs come from servers.
QUrl _QRV_Framework_MakeWebURL(const QString& text, bool allowEscaping);

// A GET through the bounded client (no local cache exists there) that follows redirects only where they
// are no less safe (never from https to http), within the whole-exchange time-out and the body bound, and
// is background traffic when background is set. TLS peers are verified; the management server's
// configured authorities are trusted beside the system's (QRV_Framework_ManagementServer.h).
QRV_HTTPRequest _QRV_Framework_MakeRequest(const QUrl& url, bool background, qint64 timeoutMs,
                                           qsizetype maxBodyBytes);

// "%u bytes:" and " %02x" for each of the first 30 bytes, then "..." when there are more.
QString _QRV_Framework_DumpBody(const QByteArray& body);
