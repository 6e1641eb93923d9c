/*
 * Fetches a small resource with a blocking GET and returns its body, or no value when the text is
 * not a web URL, the call is cancelled, no answer comes or the status is not accepted. The shorter
 * forms fill in a 60 second time-out and a null cancel flag, and QRV_Framework_SendURL_Cancellable
 * does the work. The output pointers are optional and tell these failures apart. URLs are logged
 * with some query values masked.
 */
#include "HTTP/QRV_Framework_SendURL.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "HTTP/QRV_Framework_HTTP.h"

#include "Platform/Network/QRV_HTTPClient.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The small exchanges this serves (an update check, a tracking reply) never come near this; a server
// that sends more is not believed, and is not read past it.
constexpr qsizetype kLargestBody = 1 << 20;

// Asks the framework first, then compares with the thread of the Qt application object; without
// such an object the framework's answer decides.
bool onMainThread() {
    if (QRV_Framework_IsMainThread()) return true;
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

void QRV_Framework_NSMutableURLRequest_SetBackground(QRV_HTTPRequest& request, bool background) {
    request.background = background;
}

std::optional<QByteArray> QRV_Framework_SendURL_WithTimeout(const QString& urlText, QString* mimeType,
                                                            double timeout, bool background,
                                                            QRV_Framework_HTTP_Accept accept, int* httpStatus,
                                                            QString* transportError) {
    return QRV_Framework_SendURL_Cancellable(urlText, mimeType, timeout, background, accept, nullptr,
                                             httpStatus, transportError);
}

std::optional<QByteArray> QRV_Framework_SendURL_Cancellable(const QString& urlText, QString* mimeType,
                                                            double timeout, bool background,
                                                            QRV_Framework_HTTP_Accept accept,
                                                            const std::atomic<bool>* cancel, int* httpStatus,
                                                            QString* transportError) {
    // The exchange blocks until it ends, which on the main thread would stall the event loop and
    // the windows with it.
    QRV_Assert(!onMainThread());
    // Cleared before the first return, so a failed call does not leave values of an earlier one.
    if (mimeType) *mimeType = QString();
    if (httpStatus) *httpStatus = 0;
    if (transportError) *transportError = QString();
    const QUrl url = _QRV_Framework_MakeWebURL(urlText, true);
    if (!url.isValid()) {
        QRV_Log(QRV_Log_Error, "Not a web URL: \"%@\"", QRV_Framework_URL_LoggableText(urlText));
        if (transportError) *transportError = QStringLiteral("not a web address");
        return std::nullopt;
    }
    QRV_Log(QRV_Log_Milestone, "Retrieving \"%@\"", QRV_Framework_URL_LoggableText(url.toString()));
    // A cancel seen here returns before anything is sent, with status 0 and no transport error
    // text.
    if (cancel && cancel->load()) return std::nullopt;
    // The caller blocks here, on its own thread, running no event loop meanwhile: a framework thread must
    // not process its queue while it waits.
    const double ms = std::isfinite(timeout) ? std::clamp(timeout * 1000.0, 1.0, double(INT_MAX)) : INT_MAX;
    QRV_HTTPRequest request = _QRV_Framework_MakeRequest(url, background, qint64(ms), kLargestBody);
    // Only the pointer is passed on, so the caller's flag must live until this call returns.
    request.cancelFlag = cancel;
    QRV_HTTPExchange http(std::move(request));
    const QRV_HTTPResponse exchange = http.perform();
    const QString response = exchange.status
                                 ? QStringLiteral("HTTP %1 %2").arg(exchange.status).arg(exchange.mimeType())
                                 : QStringLiteral("(null)");
    QRV_Log(QRV_Log_Milestone, "%@ -> %@/%@ (%@)", QRV_Framework_URL_LoggableText(url.toString()), response,
            exchange.error.isEmpty() ? QStringLiteral("(null)") : exchange.error,
            _QRV_Framework_DumpBody(exchange.body));
    if (!exchange.answered()) {
        if (transportError)
            *transportError = exchange.error.isEmpty() ? QStringLiteral("no answer") : exchange.error;
        return std::nullopt;
    }
    if (mimeType) *mimeType = exchange.mimeType();
    // Status and type are set before the status is judged: a 404 under SuccessOnly returns no
    // value but still reports 404, with the transport error left empty.
    if (httpStatus) *httpStatus = exchange.status;
    if (accept == QRV_Framework_HTTP_Accept::SuccessOnly && (exchange.status < 200 || exchange.status > 299))
        return std::nullopt;
    // An empty body is still a value and differs from the missing value of a failure.
    return exchange.body;
}

std::optional<QByteArray> QRV_Framework_SendURL(const QString& url, QString* mimeType, bool background,
                                                QRV_Framework_HTTP_Accept accept, int* httpStatus,
                                                QString* transportError) {
    return QRV_Framework_SendURL_WithTimeout(url, mimeType, 60.0, background, accept, httpStatus,
                                             transportError);
}

// Masks the values of the query parameters e and i for the log: "e=abc&x=1&i=7" becomes
// "e=*&x=1&i=*". A text without a question mark is returned unchanged.
QString QRV_Framework_URL_LoggableText(const QString& url) {
    const qsizetype question = url.indexOf(u'?');
    if (question < 0) return url;
    QStringList parts = url.mid(question + 1).split(u'&');
    // The test is on the start of each part, so "size=3" is not taken for e; left(2) keeps the
    // name and its equals sign.
    for (QString& part : parts)
        if (part.startsWith(QStringLiteral("e=")) || part.startsWith(QStringLiteral("i=")))
            part = part.left(2) + u'*';
    return url.left(question + 1) + parts.join(u'&');
}
