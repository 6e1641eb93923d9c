// The synchronous HTTP(S) GET for small exchanges with the operator's servers. Worker threads only: it
// blocks its caller until the answer, a transport error or the time-out. Only http and https URLs are
// fetched; TLS certificates are verified; local caches are never used.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <atomic>
#include <optional>

struct QRV_HTTPRequest;

// Which answers count as the caller's resource.
enum class QRV_Framework_HTTP_Accept {
    // Only a 2xx answer gives a body; an error page is no answer. For callers that need the resource:
    // the update check and the connection-tracking upload.
    SuccessOnly,
    // Any answer the server sends gives its body, error pages included; only a transport error gives
    // none. For callers that judge the body themselves: the usage tracker (its judge wants "OK").
    AnyStatus,
};

// Fetches the URL text (percent-escaped as UTF-8 when it is not a valid URL as it stands). Answers the
// body, or absent on a transport error, the time-out (seconds, for the whole exchange), an invalid or
// non-web URL, a body over 1 MiB (not read past it), or, with SuccessOnly, a non-2xx status. mimeType
// receives the response's type (null without a response); httpStatus the HTTP status (0 without a response);
// transportError why no answer came (empty when one came).
// Calling it on the main thread is a programming error.
std::optional<QByteArray> QRV_Framework_SendURL_WithTimeout(const QString& url, QString* mimeType,
                                                            double timeout, bool background,
                                                            QRV_Framework_HTTP_Accept accept,
                                                            int* httpStatus = nullptr,
                                                            QString* transportError = nullptr);

// The same, ended early (answering absent) as soon as cancel becomes true, from any thread: a worker that
// must stop does not wait out the time-out. A null cancel never ends it.
std::optional<QByteArray>
QRV_Framework_SendURL_Cancellable(const QString& url, QString* mimeType, double timeout, bool background,
                                  QRV_Framework_HTTP_Accept accept, const std::atomic<bool>* cancel,
                                  int* httpStatus = nullptr, QString* transportError = nullptr);

// The same with a time-out of 60 seconds.
std::optional<QByteArray> QRV_Framework_SendURL(const QString& url, QString* mimeType, bool background,
                                                QRV_Framework_HTTP_Accept accept, int* httpStatus = nullptr,
                                                QString* transportError = nullptr);

// The URL as it may be logged: the values of the query parameters that carry a subscriber's identity
// ("e", the IMEI, and "i", the IMSI, of the update check) replaced by "*".
QString QRV_Framework_URL_LoggableText(const QString& url);

// Marks the request as background traffic (low priority) when the flag is set.
void QRV_Framework_NSMutableURLRequest_SetBackground(QRV_HTTPRequest& request, bool background);
