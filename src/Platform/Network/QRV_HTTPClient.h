// HTTP(S) exchanges with hard bounds on the answer's headers, its body and the time it takes: a client
// that stops at the byte. Answers come from routers and servers we do not control; a chunk announced as
// terabytes, a header line that never ends or a body that trickles for ever costs a failed exchange and
// at most the bounds in memory, and the connection is closed at once, so that nothing keeps reading it.
//
// Built on libcurl: its receive buffer is the only read-ahead, its write and header callbacks see every
// byte before it is kept, and it decodes no compression (none is asked for). Qt's network access manager
// reads ahead past any bound its caller sets, which is why it is not used for answers from outside.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

using QRV_HTTPHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct QRV_HTTPRequest {
    QUrl url; // http or https only
    QRV_HTTPHeaders headers;
    std::optional<QByteArray> body; // a POST with this body when set, a GET otherwise
    // The header lines of one answer together (status line included).
    qsizetype maxHeaderBytes = 64 * 1024;
    qsizetype maxBodyBytes = 1 << 20;
    // The whole exchange, in real time; 0 for none (a caller that keeps its own clock ends the exchange
    // with cancel()).
    qint64 timeoutMs = 0;
    // Ends the exchange (TimedOut) when no byte arrived for this long; 0 for no such limit.
    qint64 stallTimeoutMs = 0;
    // Follows at most 10 redirects, never from https to http; without it a redirect is the answer.
    bool followRedirects = false;
    // Certificates (PEM) trusted beside the system's authorities for https; verification stays on.
    QList<QByteArray> authoritiesPem;
    // Background traffic: its packets are marked as the lowest class (DSCP CS1).
    bool background = false;
    // Checked at least every 50 ms while the exchange runs: true ends it as cancel() does.
    const std::atomic<bool>* cancelFlag = nullptr;
};

struct QRV_HTTPResponse {
    enum class Outcome {
        Answered,        // a complete HTTP answer, whatever its status
        Failed,          // no complete answer: refused, reset, TLS, not HTTP, an invalid request
        TimedOut,        // the request's timeoutMs passed
        HeadersTooLarge, // the answer's headers passed maxHeaderBytes (or one line passed libcurl's own
                         // bound)
        BodyTooLarge,    // the body (announced or received) passed maxBodyBytes
        Cancelled,       // cancel(), the cancel flag, or a handler that asked to stop
    };
    Outcome outcome = Outcome::Failed;
    int status = 0;          // of the last answer; 0 without one
    QRV_HTTPHeaders headers; // of the last answer, as sent
    QByteArray body;         // what arrived of it (nothing when a data handler took the bytes)
    QString error;           // for the log; empty when answered

    bool answered() const { return outcome == Outcome::Answered; }
    // The first header of the name (case-insensitive); null without one.
    QByteArray header(const QByteArray& name) const;
    // The Content-Type without its parameters; null without one.
    QString mimeType() const;
};

class QRV_HTTPExchange {
public:
    // The status and headers of the last answer, before its first body byte; false ends the exchange
    // (Cancelled).
    using HeadHandler = std::function<bool(const QRV_HTTPResponse& head)>;
    // Body bytes as they arrive (the request's bound applies to their sum); false ends the exchange
    // (Cancelled). With a data handler the response's body stays empty.
    using DataHandler = std::function<bool(const char* data, qsizetype size)>;

    explicit QRV_HTTPExchange(QRV_HTTPRequest request);
    ~QRV_HTTPExchange();
    QRV_HTTPExchange(const QRV_HTTPExchange&) = delete;
    QRV_HTTPExchange& operator=(const QRV_HTTPExchange&) = delete;

    // Runs the exchange on the calling thread, which blocks until it ends; the handlers are called on it.
    // Once per exchange.
    QRV_HTTPResponse perform(HeadHandler onHead = {}, DataHandler onData = {});
    // Ends the exchange (Cancelled) from any thread, before or while it runs; a cancelled exchange that has
    // not started never connects.
    void cancel();

private:
    struct State;
    std::unique_ptr<State> d;
};

// One exchange on a thread of its own, for callers that must not block (the GUI thread, a modem thread
// that keeps serving its queue). Its end is delivered on the context object's thread, through its event
// loop, unless the transfer was destroyed first; the handlers of QRV_HTTPExchange run on the transfer's
// own thread.
class QRV_HTTPTransfer {
public:
    using Finished = std::function<void(const QRV_HTTPResponse& response)>;

    QRV_HTTPTransfer(QRV_HTTPRequest request, QObject* context, Finished finished,
                     QRV_HTTPExchange::HeadHandler onHead = {}, QRV_HTTPExchange::DataHandler onData = {});
    // Cancels the exchange and waits for its thread (which ends at once); no call comes after.
    ~QRV_HTTPTransfer();
    QRV_HTTPTransfer(const QRV_HTTPTransfer&) = delete;
    QRV_HTTPTransfer& operator=(const QRV_HTTPTransfer&) = delete;

    void cancel() { m_exchange->cancel(); }

private:
    std::shared_ptr<QRV_HTTPExchange> m_exchange;
    std::shared_ptr<std::atomic<bool>> m_alive;
    std::thread m_thread;
};

// The certificates of PEM text ("-----BEGIN CERTIFICATE-----" blocks; anything between them is left out),
// each as a PEM block of its own, for QRV_HTTPRequest::authoritiesPem. A block whose body is no base64 of
// a DER sequence is left out; empty when none is left.
QList<QByteArray> QRV_HTTPClient_CertificatesFromPEM(const QByteArray& text);

// Authorities the program's own page views trust beside the system's for https (QRV_HTMLView): none
// unless added. The program adds none; a test adds the authority of its own server.
void QRV_HTTPClient_AddTrustedAuthorities(const QList<QByteArray>& pem);
QList<QByteArray> QRV_HTTPClient_TrustedAuthorities();
