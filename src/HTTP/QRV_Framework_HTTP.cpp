#include "HTTP/QRV_Framework_HTTP.h"

#include "HTTP/QRV_Framework_ManagementServer.h"
#include "HTTP/QRV_Framework_SendURL.h"

#include "Platform/Network/QRV_HTTPClient.h"

QUrl _QRV_Framework_MakeWebURL(const QString& text, bool allowEscaping) {
    auto isWeb = [](const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
               !url.host().isEmpty();
    };
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() && allowEscaping) {
        // Characters a URL may hold as they are (reserved and unreserved ones, and "%" of escapes already
        // made) stay; everything else (spaces, quotes, non-ASCII) is escaped as UTF-8.
        const QByteArray escaped = QUrl::toPercentEncoding(text, QByteArrayLiteral("!#$&'()*+,/:;=?@[]~%"));
        url = QUrl(QString::fromLatin1(escaped), QUrl::StrictMode);
    }
    return isWeb(url) ? url : QUrl();
}

QRV_HTTPRequest _QRV_Framework_MakeRequest(const QUrl& url, bool background, qint64 timeoutMs,
                                           qsizetype maxBodyBytes) {
    QRV_HTTPRequest request;
    request.url = url;
    request.followRedirects = true;
    request.timeoutMs = timeoutMs;
    request.maxBodyBytes = maxBodyBytes;
    QRV_Framework_NSMutableURLRequest_SetBackground(request, background);
    // The management server may be vouched for by an authority of the bundle's configuration; it is
    // trusted beside the system's own, and verification stays on.
    if (url.scheme() == QLatin1String("https"))
        request.authoritiesPem.append(QRV_Framework_ManagementServer_CACertificates());
    return request;
}

QString _QRV_Framework_DumpBody(const QByteArray& body) {
    QString dump = QStringLiteral("%1 bytes:").arg(quint32(body.size()));
    const qsizetype shown = qMin<qsizetype>(body.size(), 30);
    dump.reserve(dump.size() + shown * 3 + 3);
    for (qsizetype i = 0; i < shown; ++i)
        dump += QStringLiteral(" %1").arg(uchar(body[i]), 2, 16, QLatin1Char('0'));
    if (body.size() > 30) dump += QStringLiteral("...");
    return dump;
}
