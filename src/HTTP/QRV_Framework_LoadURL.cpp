#include "HTTP/QRV_Framework_LoadURL.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "HTTP/QRV_Framework_HTTP.h"
#include "Platform/Foundation/QRV_Clock.h"

#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

namespace {

// How deep this thread is inside a reply's signal; a reply must not be deleted in its own signal.
thread_local int t_inReplySignal = 0;

struct InReplySignal {
    InReplySignal() { ++t_inReplySignal; }
    ~InReplySignal() { --t_inReplySignal; }
};

bool readNumber(const QByteArray& text, qsizetype& at, quint64* value) {
    const qsizetype start = at;
    quint64 v = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        const quint64 digit = quint64(text[at] - '0');
        if (v > (~quint64(0) - digit) / 10) return false;
        v = v * 10 + digit;
        ++at;
    }
    *value = v;
    return at > start;
}

} // namespace

bool _QRV_Framework_ParseContentRange(const QByteArray& value, quint64* first, quint64* last, quint64* total) {
    const QByteArray text = value.trimmed().toLower();
    if (!text.startsWith("bytes")) return false;
    qsizetype at = 5;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (!readNumber(text, at, first) || at >= text.size() || text[at++] != '-') return false;
    if (!readNumber(text, at, last) || at >= text.size() || text[at++] != '/') return false;
    return readNumber(text, at, total) && at == text.size();
}

QRV_Framework_LoadURL_Protocol::~QRV_Framework_LoadURL_Protocol() = default;
void QRV_Framework_LoadURL_Protocol::QRV_Framework_LoadURL_ReceivedData_Max(
    const std::shared_ptr<QRV_Framework_LoadURL>&, const QByteArray&, quint32) {}
void QRV_Framework_LoadURL_Protocol::QRV_Framework_LoadURL_Data_Error(const std::shared_ptr<QRV_Framework_LoadURL>&,
                                                                      const QByteArray&,
                                                                      const std::optional<QRV_Framework_Error>&) {}

std::shared_ptr<QRV_Framework_LoadURL> QRV_Framework_LoadURL::initWithDelegate(QRV_Framework_LoadURL_Protocol* delegate) {
    return std::make_shared<QRV_Framework_LoadURL>(Private{}, delegate);
}

QRV_Framework_LoadURL::QRV_Framework_LoadURL(Private, QRV_Framework_LoadURL_Protocol* delegate) : Delegate(delegate) {}

QRV_Framework_LoadURL::~QRV_Framework_LoadURL() {
    Reset();
    if (!Manager) return;
    // The manager owns its replies. Outside their signals it goes at once, so that no transfer outlives
    // the loader; inside one (the owner released the loader in a callback) at the next turn of the loop.
    if (t_inReplySignal)
        Manager->deleteLater();
    else
        delete Manager;
}

QString QRV_Framework_LoadURL::description() const {
    return QString::asprintf("<QRV_Framework_LoadURL: %p> ", static_cast<const void*>(this)) + URLText;
}

void QRV_Framework_LoadURL::dropConnection() {
    if (!Connection) return;
    QNetworkReply* reply = Connection;
    Connection = nullptr;
    // Disconnected first: aborting emits "finished" at once, which must not reach this loader.
    for (const QMetaObject::Connection& c : Signals) QObject::disconnect(c);
    Signals.clear();
    // A reply that already reports an error (an HTTP error status) is ending anyway; aborting it again
    // would report a second error.
    if (!reply->isFinished() && reply->error() == QNetworkReply::NoError) reply->abort();
    reply->deleteLater();
}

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
    QNetworkRequest request = _QRV_Framework_MakeRequest(url, background);
    request.setTransferTimeout(60 * 1000);
    if (!existing.isEmpty()) {
        Existing = existing;
        request.setRawHeader("Range", QByteArray("bytes=") + QByteArray::number(quint32(existing.size())) + '-');
    }
    if (!Manager) Manager = new QNetworkAccessManager();
    StartTime = QRV_Clock::current().now();
    QNetworkReply* reply = Manager->get(request);
    if (!reply) return false;
    Connection = reply;

    const std::weak_ptr<QRV_Framework_LoadURL> weak = std::static_pointer_cast<QRV_Framework_LoadURL>(shared_from_this());
    Signals.push_back(QObject::connect(reply, &QNetworkReply::readyRead, reply, [weak, reply] {
        const InReplySignal inSignal;
        const auto self = weak.lock();
        if (!self) return;
        QRV_Assert(self->Connection == reply);
        if (!self->ResponseHandled) self->handleResponse();
        if (self->stillRunning(reply)) self->handleData(reply->readAll());
    }));
    Signals.push_back(QObject::connect(reply, &QNetworkReply::finished, reply, [weak, reply] {
        const InReplySignal inSignal;
        const auto self = weak.lock();
        if (!self) return;
        QRV_Assert(self->Connection == reply);
        self->handleFinished();
    }));
    return true;
}

void QRV_Framework_LoadURL::handleResponse() {
    ResponseHandled = true;
    QNetworkReply* reply = Connection;
    touch();
    Result = QByteArray("");
    HTTPStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (QRV_Framework_Log_Wanted(QRV_Log_Calls)) {
        QString headers;
        for (const auto& [name, value] : reply->rawHeaderPairs())
            headers += QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromLatin1(value) + QLatin1Char('\n');
        QRV_Log(QRV_Log_Calls, "%@", headers);
    }
    QRV_Log(QRV_Log_Trace, "%@ -> %d", URLText, HTTPStatus);

    if (HTTPStatus == 200) {
        bool ok = false;
        const qulonglong length = reply->header(QNetworkRequest::ContentLengthHeader).toULongLong(&ok);
        ExpectedSize = ok && length < QRV_Framework_LoadURL_UnknownSize ? quint32(length) : QRV_Framework_LoadURL_UnknownSize;
        reportProgress(ExpectedSize);
    } else if (HTTPStatus == 206) {
        // A part is only usable when it continues exactly the bytes held and runs to the end.
        quint64 first = 0, last = 0, total = 0;
        if (!_QRV_Framework_ParseContentRange(reply->rawHeader("Content-Range"), &first, &last, &total) ||
            last + 1 != total || first > quint64(Existing.size()) || total >= QRV_Framework_LoadURL_UnknownSize) {
            reject({QRV_Framework_HTTP_Error_Domain, 206,
                    QStringLiteral("The partial answer does not continue the download: ") +
                        QString::fromLatin1(reply->rawHeader("Content-Range"))});
            return;
        }
        Result = Existing.left(qsizetype(first));
        ExpectedSize = quint32(total);
        reportProgress(ExpectedSize);
    } else if (HTTPStatus < 200 || HTTPStatus > 299) {
        reject({QRV_Framework_HTTP_Error_Domain, HTTPStatus,
                QStringLiteral("HTTP status %1").arg(HTTPStatus)});
    }
}

void QRV_Framework_LoadURL::handleData(const QByteArray& bytes) {
    QRV_Assert(!Result.isNull());
    if (bytes.isEmpty()) return;
    touch();
    Result += bytes;
    reportProgress(ExpectedSize);
}

void QRV_Framework_LoadURL::handleFinished() {
    QNetworkReply* reply = Connection;
    if (Completed) return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (_QRV_Framework_IsTransportError(reply->error(), status)) {
        QRV_Log(QRV_Log_Trace, "%@", reply->errorString());
        touch();
        reportCompletion(QRV_Framework_Error{QRV_Framework_Network_Error_Domain, qint64(reply->error()),
                                             reply->errorString()});
        return;
    }
    if (!ResponseHandled) handleResponse();
    if (!stillRunning(reply)) return;
    handleData(reply->readAll());
    if (!stillRunning(reply)) return;
    QRV_Log(QRV_Log_Trace, "%@", description());
    touch();
    reportProgress(quint32(qMin<qsizetype>(Result.size(), QRV_Framework_LoadURL_UnknownSize)));
    if (!stillRunning(reply)) return;
    reportCompletion(std::nullopt);
}

void QRV_Framework_LoadURL::reject(const QRV_Framework_Error& error) {
    // The answer is not the resource: the transfer stops here and hands on nothing of it.
    dropConnection();
    Result = QByteArray();
    touch();
    reportCompletion(error);
}

void QRV_Framework_LoadURL::Cancel() {
    if (!Connection || Completed) return;
    dropConnection();
    touch();
    reportCompletion(QRV_Framework_Error{QRV_Framework_Error_Domain, QRV_Framework_Error_Cancelled,
                                         QStringLiteral("Cancelled")});
}

void QRV_Framework_LoadURL::reportProgress(quint32 max) {
    if (!Delegate) return;
    const auto self = std::static_pointer_cast<QRV_Framework_LoadURL>(shared_from_this());
    Delegate->QRV_Framework_LoadURL_ReceivedData_Max(self, Result, max);
}

void QRV_Framework_LoadURL::reportCompletion(const std::optional<QRV_Framework_Error>& error) {
    Completed = true;
    if (error)
        QRV_Log(QRV_Log_Error, "%@", error->description());
    else
        QRV_Log(QRV_Log_Calls, "%@", QStringLiteral("(null)"));
    if (!Delegate) return;
    // The owner may release this loader in the call; it lives until the call returns.
    const auto self = std::static_pointer_cast<QRV_Framework_LoadURL>(shared_from_this());
    const QByteArray data = Result;
    Delegate->QRV_Framework_LoadURL_Data_Error(self, data, error);
}
