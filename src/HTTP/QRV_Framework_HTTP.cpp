#include "HTTP/QRV_Framework_HTTP.h"

#include "HTTP/QRV_Framework_ManagementServer.h"
#include "HTTP/QRV_Framework_SendURL.h"

#include <QtNetwork/QSslConfiguration>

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

QNetworkRequest _QRV_Framework_MakeRequest(const QUrl& url, bool background) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QRV_Framework_NSMutableURLRequest_SetBackground(request, background);
    // The management server may be vouched for by an authority of the bundle's configuration; it is
    // trusted beside the system's own, and verification stays on.
    const QList<QSslCertificate> authorities = QRV_Framework_ManagementServer_CACertificates();
    if (!authorities.isEmpty() && url.scheme() == QLatin1String("https")) {
        QSslConfiguration tls = request.sslConfiguration();
        tls.addCaCertificates(authorities);
        request.setSslConfiguration(tls);
    }
    return request;
}

QString _QRV_Framework_MimeType(const QNetworkReply* reply) {
    const QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    if (type.isEmpty()) return QString();
    const qsizetype semicolon = type.indexOf(';');
    return QString::fromLatin1(type.left(semicolon < 0 ? type.size() : semicolon).trimmed());
}

bool _QRV_Framework_IsTransportError(QNetworkReply::NetworkError error, int httpStatus) {
    if (error == QNetworkReply::NoError) return false;
    if (httpStatus <= 0) return true;
    // Connection, TLS, proxy, time-out and cancel errors, and answers that are not HTTP at all.
    return error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::ProtocolUnknownError ||
           error == QNetworkReply::ProtocolFailure;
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
