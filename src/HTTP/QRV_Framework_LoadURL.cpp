/*
 * Runs one download at a time on a transfer's thread and brings its head, bytes and end to the
 * loader's thread as calls through a context object. LoadURL makes a Pending record for each
 * transfer; a call that carries another record than Incoming belongs to a dropped transfer and
 * does nothing. The head decides what Result starts with, the data is appended to it, and the end,
 * a rejection or a cancel leads to the completion call. The delegate may cancel or reset the
 * loader inside a callback, so the running state is tested again after such calls.
 */
#include "HTTP/QRV_Framework_LoadURL.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "HTTP/QRV_Framework_HTTP.h"
#include "Platform/Foundation/QRV_Clock.h"

#include "Platform/Network/QRV_HTTPClient.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>

#include <mutex>

namespace {

// How deep this thread is inside a call delivered through a loader's context object, which must not be
// deleted in its own call.
thread_local int t_inLoaderCall = 0;

// Each delivered call declares this before it locks the loader, so it is destroyed after that
// reference. A loader that dies with the reference therefore still sees a count above zero and
// defers deleting its context.
struct InLoaderCall {
    InLoaderCall() { ++t_inLoaderCall; }
    ~InLoaderCall() { --t_inLoaderCall; }
};

// Reads decimal digits from position at and leaves at behind them; no digit at all, or a number
// beyond 64 bits, gives false and leaves value untouched.
bool readNumber(const QByteArray& text, qsizetype& at, quint64* value) {
    const qsizetype start = at;
    quint64 v = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        const quint64 digit = quint64(text[at] - '0');
        // Tests before multiplying, as the unsigned product would wrap silently: with v at
        // 1844674407370955161 a digit 5 still fits (the largest value), while a digit 6 lowers the
        // limit to 1844674407370955160 and fails.
        if (v > (~quint64(0) - digit) / 10) return false;
        v = v * 10 + digit;
        ++at;
    }
    *value = v;
    return at > start;
}

} // namespace

// "bytes 100-499/500" gives 100, 499 and 500. An unknown range or total written as "*" fails
// because a digit is required there. The outputs may be partly written when the result is false,
// so they count only after true.
bool _QRV_Framework_ParseContentRange(const QByteArray& value, quint64* first, quint64* last,
                                      quint64* total) {
    const QByteArray text = value.trimmed().toLower();
    if (!text.startsWith("bytes")) return false;
    qsizetype at = 5;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    // The bounds test stands before the indexing, so a text that ends after the number is refused
    // and not read past its end.
    if (!readNumber(text, at, first) || at >= text.size() || text[at++] != '-') return false;
    if (!readNumber(text, at, last) || at >= text.size() || text[at++] != '/') return false;
    return readNumber(text, at, total) && at == text.size();
}

QRV_Framework_LoadURL_Protocol::~QRV_Framework_LoadURL_Protocol() = default;
void QRV_Framework_LoadURL_Protocol::QRV_Framework_LoadURL_ReceivedData_Max(
    const std::shared_ptr<QRV_Framework_LoadURL>&, const QByteArray&, quint32) {}
void QRV_Framework_LoadURL_Protocol::QRV_Framework_LoadURL_Data_Error(
    const std::shared_ptr<QRV_Framework_LoadURL>&, const QByteArray&,
    const std::optional<QRV_Framework_Error>&) {}

// make_shared needs a public constructor; the private tag type steers callers to this function.
// The loader must be owned by a shared_ptr, since LoadURL and the report methods use
// shared_from_this.
std::shared_ptr<QRV_Framework_LoadURL>
QRV_Framework_LoadURL::initWithDelegate(QRV_Framework_LoadURL_Protocol* delegate) {
    return std::make_shared<QRV_Framework_LoadURL>(Private{}, delegate);
}

QRV_Framework_LoadURL::QRV_Framework_LoadURL(Private, QRV_Framework_LoadURL_Protocol* delegate)
    : Delegate(delegate) {}

struct QRV_Framework_LoadURL::Pending {
    std::mutex mutex;
    QByteArray bytes; // arrived on the transfer's thread, not yet taken by the loader's
};

QRV_Framework_LoadURL::~QRV_Framework_LoadURL() {
    // The transfer has to end before the context is deleted, because its thread posts to that
    // object.
    Reset();
    if (!Context) return;
    // Outside its calls it goes at once; inside one (the owner released the loader in a callback) at the
    // next turn of the loop.
    if (t_inLoaderCall)
        Context->deleteLater();
    else
        delete Context;
}

QString QRV_Framework_LoadURL::description() const {
    return QString::asprintf("<QRV_Framework_LoadURL: %p> ", static_cast<const void*>(this)) + URLText;
}

void QRV_Framework_LoadURL::dropConnection() {
    // Ends the exchange and waits for its thread; what it still sends is ignored (another record).
    Connection.reset();
    Incoming.reset();
}

// The URL text, user data, size limit, delegate and context survive a reset, so a loader can be
// reused with the same settings.
void QRV_Framework_LoadURL::Reset() {
    dropConnection();
    Existing = QByteArray();
    Result = QByteArray();
    StartTime = QDateTime();
    ExpectedSize = QRV_Framework_LoadURL_UnknownSize;
    LoadDuration = 0;
    HTTPStatus = 0;
    ResponseHandled = false;
    Completed = false;
}

void QRV_Framework_LoadURL::touch() {
    // Duration in seconds, from milliseconds: 2500 ms gives 2.5. Without a start time it keeps its
    // value, which is 0 after a reset.
    if (StartTime.isValid()) LoadDuration = StartTime.msecsTo(QRV_Clock::current().now()) / 1000.0;
}

bool QRV_Framework_LoadURL::LoadURL(const QString& urlText, const QByteArray& existing, bool background) {
    QRV_Assert(!urlText.isNull());
    Reset();
    URLText = urlText;
    const QUrl url = _QRV_Framework_MakeWebURL(urlText, false);
    if (!url.isValid()) {
        QRV_Log(QRV_Log_Error, "Not a web URL: \"%@\"", urlText);
        return false;
    }
    // No time limit for the whole download (an update archive takes as long as the line needs), but one
    // that stalls for a minute ends.
    QRV_HTTPRequest request = _QRV_Framework_MakeRequest(url, background, 0, LargestSize);
    request.stallTimeoutMs = 60 * 1000;
    if (!existing.isEmpty()) {
        Existing = existing;
        // Byte positions count from 0, so with 1000 bytes held the first one missing is number
        // 1000 and the header reads "bytes=1000-".
        const QByteArray range = QByteArray("bytes=") + QByteArray::number(quint32(existing.size())) + '-';
        request.headers.append(std::make_pair(QByteArrayLiteral("Range"), range));
    }
    // Made on the calling thread and kept for later loads; queued calls run on the thread this
    // object belongs to.
    if (!Context) Context = new QObject();
    StartTime = QRV_Clock::current().now();

    // The callbacks hold the loader weakly: a call still in the queue does not keep a released
    // loader alive, it finds nothing to lock and returns.
    const std::weak_ptr<QRV_Framework_LoadURL> weak =
        std::static_pointer_cast<QRV_Framework_LoadURL>(shared_from_this());
    const auto pending = std::make_shared<Pending>();
    Incoming = pending;
    QObject* context = Context;
    // The context lives until the transfer's thread ended (dropConnection comes first), so the thread may
    // post to it.
    auto onHead = [weak, pending, context](const QRV_HTTPResponse& head) {
        QMetaObject::invokeMethod(
            context,
            [weak, pending, head] {
                const InLoaderCall inCall;
                const auto self = weak.lock();
                if (!self || self->Incoming != pending || !self->stillRunning()) return;
                self->handleResponse(head);
            },
            Qt::QueuedConnection);
        return true;
    };
    auto onData = [weak, pending, context](const char* data, qsizetype size) {
        bool first = false;
        {
            std::lock_guard lock(pending->mutex);
            // Only bytes that reach an empty buffer post a call. Three chunks that arrive before
            // the loop turns are thus taken by one drainData call, and a fast transfer does not
            // flood the event queue.
            first = pending->bytes.isEmpty();
            pending->bytes.append(data, size);
        }
        // Posted after the lock is released, so the loader's thread does not meet a mutex still
        // held for the posting.
        if (first)
            QMetaObject::invokeMethod(
                context,
                [weak, pending] {
                    const InLoaderCall inCall;
                    const auto self = weak.lock();
                    if (!self || self->Incoming != pending) return;
                    self->drainData();
                },
                Qt::QueuedConnection);
        return true;
    };
    Connection = std::make_unique<QRV_HTTPTransfer>(
        std::move(request), context,
        [weak, pending](const QRV_HTTPResponse& response) {
            const InLoaderCall inCall;
            const auto self = weak.lock();
            if (!self || self->Incoming != pending) return;
            self->handleFinished(response);
        },
        std::move(onHead), std::move(onData));
    return true;
}

void QRV_Framework_LoadURL::handleResponse(const QRV_HTTPResponse& head) {
    ResponseHandled = true;
    touch();
    // Empty but not null: handleData asserts on a null Result, which stands for an answer that has
    // not arrived.
    Result = QByteArray("");
    HTTPStatus = head.status;
    if (QRV_Framework_Log_Wanted(QRV_Log_Calls)) {
        QString headers;
        for (const auto& [name, value] : head.headers)
            headers += QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromLatin1(value) +
                       QLatin1Char('\n');
        QRV_Log(QRV_Log_Calls, "%@", headers);
    }
    QRV_Log(QRV_Log_Trace, "%@ -> %d", URLText, HTTPStatus);

    if (HTTPStatus == 200) {
        bool ok = false;
        const qulonglong length = head.header("Content-Length").toULongLong(&ok);
        // A length that is missing, unreadable or does not fit in 32 bits counts as unknown;
        // 4294967295 is itself the mark for unknown and is left out too.
        ExpectedSize = ok && length < QRV_Framework_LoadURL_UnknownSize ? quint32(length)
                                                                        : QRV_Framework_LoadURL_UnknownSize;
        reportProgress(ExpectedSize);
    } else if (HTTPStatus == 206) {
        // A part is only usable when it continues exactly the bytes held and runs to the end.
        quint64 first = 0, last = 0, total = 0;
        // With 1000 bytes held, "bytes 1000-4999/5000" fits: 4999 + 1 is the total and 1000 is not
        // past the end of what is held. A start of 1200 would leave a gap of 200 bytes and is
        // rejected.
        if (!_QRV_Framework_ParseContentRange(head.header("Content-Range"), &first, &last, &total) ||
            last + 1 != total || first > quint64(Existing.size()) ||
            total >= QRV_Framework_LoadURL_UnknownSize || total > quint64(LargestSize)) {
            reject({QRV_Framework_HTTP_Error_Domain, 206,
                    QStringLiteral("The partial answer does not continue the download: ") +
                        QString::fromLatin1(head.header("Content-Range"))});
            return;
        }
        // The server may start earlier than asked; for a start of 900 only the first 900 held
        // bytes stay, so the overlap is not stored twice.
        Result = Existing.left(qsizetype(first));
        ExpectedSize = quint32(total);
        reportProgress(ExpectedSize);
    } else if (HTTPStatus < 200 || HTTPStatus > 299) {
        reject(
            {QRV_Framework_HTTP_Error_Domain, HTTPStatus, QStringLiteral("HTTP status %1").arg(HTTPStatus)});
    }
}

void QRV_Framework_LoadURL::drainData() {
    if (!Incoming) return;
    QByteArray bytes;
    {
        std::lock_guard lock(Incoming->mutex);
        // Swapping keeps the lock short and leaves the buffer empty, which makes the next chunk
        // post a new call. When handleFinished has already drained it, a call still queued finds
        // no bytes and changes nothing.
        std::swap(bytes, Incoming->bytes);
    }
    if (stillRunning() && ResponseHandled) handleData(bytes);
}

void QRV_Framework_LoadURL::handleData(const QByteArray& bytes) {
    QRV_Assert(!Result.isNull());
    if (bytes.isEmpty()) return;
    touch();
    // The part held and the part sent together stay within the bound as well.
    if (Result.size() + bytes.size() > LargestSize) {
        reject({QRV_Framework_Network_Error_Domain, qint64(QRV_HTTPResponse::Outcome::BodyTooLarge),
                QStringLiteral("the answer is too large")});
        return;
    }
    Result += bytes;
    reportProgress(ExpectedSize);
}

// Takes the remaining bytes first, then sorts the end into three cases: too large (no data handed
// on), failed in transport (data kept), or answered. The running test is repeated because the
// progress and rejection calls in between may have completed or dropped the transfer.
void QRV_Framework_LoadURL::handleFinished(const QRV_HTTPResponse& response) {
    if (!stillRunning()) return;
    // Bytes that came before the end are the download's.
    if (ResponseHandled) drainData();
    if (!stillRunning()) return;
    if (response.outcome == QRV_HTTPResponse::Outcome::BodyTooLarge ||
        response.outcome == QRV_HTTPResponse::Outcome::HeadersTooLarge) {
        // Not the resource: nothing of it is handed on.
        reject({QRV_Framework_Network_Error_Domain, qint64(response.outcome), response.error});
        return;
    }
    if (!response.answered()) {
        QRV_Log(QRV_Log_Trace, "%@", response.error);
        touch();
        // What arrived is kept for a later resume.
        reportCompletion(QRV_Framework_Error{QRV_Framework_Network_Error_Domain, qint64(response.outcome),
                                             response.error});
        return;
    }
    // When no head was handled before, the final response serves as the head, so its status and
    // range go through the same checks.
    if (!ResponseHandled) handleResponse(response);
    if (!stillRunning()) return;
    QRV_Log(QRV_Log_Trace, "%@", description());
    touch();
    // The last progress call names the real size as the total: 1500 bytes of unknown expected
    // length are reported as 1500 of 1500.
    reportProgress(quint32(qMin<qsizetype>(Result.size(), QRV_Framework_LoadURL_UnknownSize)));
    if (!stillRunning()) return;
    reportCompletion(std::nullopt);
}

// Dropping the connection also makes stillRunning false, which stops the callers that test it
// afterwards. Result is cleared before the report, because reportCompletion hands on whatever it
// holds.
void QRV_Framework_LoadURL::reject(const QRV_Framework_Error& error) {
    // The answer is not the resource: the transfer stops here and hands on nothing of it.
    dropConnection();
    Result = QByteArray();
    touch();
    reportCompletion(error);
}

// Keeps Result, unlike reject, so the completion call carries the bytes received so far.
void QRV_Framework_LoadURL::Cancel() {
    if (!Connection || Completed) return;
    dropConnection();
    touch();
    reportCompletion(QRV_Framework_Error{QRV_Framework_Error_Domain, QRV_Framework_Error_Cancelled,
                                         QStringLiteral("Cancelled")});
}

void QRV_Framework_LoadURL::reportProgress(quint32 max) {
    if (!Delegate) return;
    // This reference keeps the loader alive until the delegate returns, even if the owner lets go
    // of its own.
    const auto self = std::static_pointer_cast<QRV_Framework_LoadURL>(shared_from_this());
    Delegate->QRV_Framework_LoadURL_ReceivedData_Max(self, Result, max);
}

void QRV_Framework_LoadURL::reportCompletion(const std::optional<QRV_Framework_Error>& error) {
    // Set before the delegate is called, so a Cancel from inside the completion call does nothing
    // and no second completion follows.
    Completed = true;
    if (error)
        QRV_Log(QRV_Log_Error, "%@", error->description());
    else
        QRV_Log(QRV_Log_Calls, "%@", QStringLiteral("(null)"));
    if (!Delegate) return;
    // The owner may release this loader in the call; it lives until the call returns.
    const auto self = std::static_pointer_cast<QRV_Framework_LoadURL>(shared_from_this());
    // A separate copy, since a Reset or LoadURL inside the call replaces Result while the delegate
    // still reads its data.
    const QByteArray data = Result;
    Delegate->QRV_Framework_LoadURL_Data_Error(self, data, error);
}
