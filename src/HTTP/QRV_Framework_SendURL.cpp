#include "HTTP/QRV_Framework_SendURL.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "HTTP/QRV_Framework_HTTP.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

// The small exchanges this serves never come near this; a server that sends more is not believed.
constexpr qsizetype kLargestBody = 32 * 1024 * 1024;

struct Exchange {
    QByteArray body;
    int status = 0;
    QString mimeType;
    bool transportFailed = false;
    QString error;
};

// Runs the exchange on a thread of its own with its own event loop, so that the caller only blocks
// (joining that thread) and never runs an event loop of its own meanwhile: a framework thread must not
// process its queue while it waits. The deadline covers the whole exchange.
Exchange runExchange(const QUrl& url, double timeout, bool background, const std::atomic<bool>* cancel) {
    Exchange result;
    std::thread worker([&] {
        QEventLoop loop;
        QNetworkAccessManager manager;
        QNetworkRequest request = _QRV_Framework_MakeRequest(url, background);
        QNetworkReply* reply = manager.get(request);
        bool timedOut = false;
        bool tooLarge = false;
        bool cancelled = false;
        QByteArray body;
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
            body += reply->readAll();
            if (body.size() > kLargestBody && !tooLarge) {
                tooLarge = true;
                reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, reply, [&] {
            timedOut = true;
            reply->abort();
        });
        const double ms =
            std::isfinite(timeout) ? std::clamp(timeout * 1000.0, 0.0, double(INT_MAX)) : INT_MAX;
        deadline.start(int(ms));
        QTimer watch;
        if (cancel) {
            QObject::connect(&watch, &QTimer::timeout, reply, [&] {
                if (!cancel->load() || cancelled) return;
                cancelled = true;
                reply->abort();
            });
            watch.start(20);
        }
        if (!reply->isFinished() && !(cancel && cancel->load())) loop.exec();
        if (cancel && cancel->load()) cancelled = true;
        deadline.stop();
        watch.stop();
        if (!tooLarge && reply->isOpen()) body += reply->readAll();

        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.mimeType = _QRV_Framework_MimeType(reply);
        result.transportFailed = timedOut || tooLarge || cancelled ||
                                 _QRV_Framework_IsTransportError(reply->error(), result.status);
        result.error = timedOut    ? QStringLiteral("timed out")
                       : tooLarge  ? QStringLiteral("body too large")
                       : cancelled ? QStringLiteral("cancelled")
                                   : reply->errorString();
        if (reply->error() == QNetworkReply::NoError && !timedOut && !tooLarge && !cancelled)
            result.error.clear();
        result.body = body;
        delete reply;
    });
    worker.join();
    return result;
}

bool onMainThread() {
    if (QRV_Framework_IsMainThread()) return true;
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

void QRV_Framework_NSMutableURLRequest_SetBackground(QNetworkRequest& request, bool background) {
    if (background) request.setPriority(QNetworkRequest::LowPriority);
}

std::optional<QByteArray> QRV_Framework_SendURL_WithTimeout(const QString& urlText, QString* mimeType,
                                                            double timeout, bool background,
                                                            QRV_Framework_HTTP_Accept accept,
                                                            int* httpStatus) {
    return QRV_Framework_SendURL_Cancellable(urlText, mimeType, timeout, background, accept, nullptr,
                                             httpStatus);
}

std::optional<QByteArray> QRV_Framework_SendURL_Cancellable(const QString& urlText, QString* mimeType,
                                                            double timeout, bool background,
                                                            QRV_Framework_HTTP_Accept accept,
                                                            const std::atomic<bool>* cancel,
                                                            int* httpStatus) {
    QRV_Assert(!onMainThread());
    if (mimeType) *mimeType = QString();
    if (httpStatus) *httpStatus = 0;
    const QUrl url = _QRV_Framework_MakeWebURL(urlText, true);
    if (!url.isValid()) {
        QRV_Log(QRV_Log_Error, "Not a web URL: \"%@\"", QRV_Framework_URL_LoggableText(urlText));
        return std::nullopt;
    }
    if (!QCoreApplication::instance()) {
        QRV_Log(QRV_Log_Error, "No application object for \"%@\"",
                QRV_Framework_URL_LoggableText(url.toString()));
        return std::nullopt;
    }
    QRV_Log(QRV_Log_Milestone, "Retrieving \"%@\"", QRV_Framework_URL_LoggableText(url.toString()));
    if (cancel && cancel->load()) return std::nullopt;
    const Exchange exchange = runExchange(url, timeout, background, cancel);
    const QString response = exchange.status
                                 ? QStringLiteral("HTTP %1 %2").arg(exchange.status).arg(exchange.mimeType)
                                 : QStringLiteral("(null)");
    QRV_Log(QRV_Log_Milestone, "%@ -> %@/%@ (%@)", QRV_Framework_URL_LoggableText(url.toString()), response,
            exchange.error.isEmpty() ? QStringLiteral("(null)") : exchange.error,
            _QRV_Framework_DumpBody(exchange.body));
    if (exchange.transportFailed) return std::nullopt;
    if (mimeType) *mimeType = exchange.mimeType;
    if (httpStatus) *httpStatus = exchange.status;
    if (accept == QRV_Framework_HTTP_Accept::SuccessOnly && (exchange.status < 200 || exchange.status > 299))
        return std::nullopt;
    return exchange.body;
}

std::optional<QByteArray> QRV_Framework_SendURL(const QString& url, QString* mimeType, bool background,
                                                QRV_Framework_HTTP_Accept accept, int* httpStatus) {
    return QRV_Framework_SendURL_WithTimeout(url, mimeType, 60.0, background, accept, httpStatus);
}

QString QRV_Framework_URL_LoggableText(const QString& url) {
    const qsizetype question = url.indexOf(u'?');
    if (question < 0) return url;
    QStringList parts = url.mid(question + 1).split(u'&');
    for (QString& part : parts)
        if (part.startsWith(QStringLiteral("e=")) || part.startsWith(QStringLiteral("i=")))
            part = part.left(2) + u'*';
    return url.left(question + 1) + parts.join(u'&');
}
