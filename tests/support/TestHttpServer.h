// A small HTTP/1.1 server on 127.0.0.1 for tests: routes to handlers, status codes, headers, byte
// ranges, chunked bodies and delays, plus a record of every request it received. Given a certificate
// and key (setTls, before start) it speaks HTTPS instead (OpenSSL, TLS 1.2 and later), so clients are
// tested with their certificate checks on (see TestCertificates.h for a CA of the test's own).
//
// It serves on threads of its own (plain sockets), so a test may use blocking client code on its own
// thread. Handlers run on the server's connection threads: keep what they touch thread-safe.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TestHttpServer {
public:
    using HeaderList = QList<QPair<QByteArray, QByteArray>>;

    struct Request {
        QByteArray method;  // "GET"
        QByteArray path;    // "/api/device" as sent (not percent-decoded)
        QByteArray query;   // "a=1&b=2" (without '?'), empty when there is none
        HeaderList headers; // in the order received, names as sent
        QByteArray body;    // de-chunked when the client sent it chunked

        // The first header of that name (case-insensitive), or a null QByteArray.
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
    };

    struct Response {
        int status = 200;
        QByteArray reason;  // empty: the usual phrase for the status
        HeaderList headers; // Content-Length / Transfer-Encoding are added by the server
        QByteArray body;
        bool chunked = false;         // send the body with Transfer-Encoding: chunked
        int chunkSize = 1024;         // bytes per chunk when chunked
        int chunkDelayMs = 0;         // pause between chunks (a slow download)
        bool acceptRanges = true;     // answer "Range: bytes=N-" / "bytes=N-M" on a 200 with 206
        int delayMs = 0;              // pause before the status line
        bool closeConnection = false; // close after this answer
        bool dropConnection = false;  // close without answering at all (after delayMs)

        static Response text(int status, const QByteArray& body,
                             const QByteArray& contentType = "text/plain; charset=utf-8");
    };

    using Handler = std::function<Response(const Request&)>;

    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // Serve HTTPS with this certificate chain (PEM, leaf first) and private key (PEM). False (with the
    // reason in error) when OpenSSL does not take them. Call before start.
    bool setTls(const QByteArray& certificateChainPem, const QByteArray& privateKeyPem,
                QString* error = nullptr);
    bool isTls() const { return m_tls != nullptr; }
    // How many TLS handshakes failed (a client that refused the certificate, or spoke plain HTTP).
    int failedHandshakes() const { return m_failedHandshakes.load(); }

    // Binds 127.0.0.1 on a free port and starts serving. False (with the reason in error) on failure.
    bool start(QString* error = nullptr);
    // Stops serving and closes every connection; also done by the destructor.
    void stop();

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>" + path ("https://..." when serving TLS).
    QUrl url(const QString& path = QStringLiteral("/")) const;

    // method "*" matches any method; a path ending in "*" matches by prefix. The latest route added
    // for a method and path wins; unmatched requests get 404.
    void route(const QByteArray& method, const QByteArray& path, Handler handler);
    void route(const QByteArray& method, const QByteArray& path, const Response& fixed);
    void removeRoute(const QByteArray& method, const QByteArray& path);
    // A delay before every answer of that route (added to the response's own delayMs).
    void setDelay(const QByteArray& method, const QByteArray& path, int delayMs);

    QList<Request> requests() const;
    int requestCount() const;
    void clearRequests();
    // Waits until at least count requests arrived (or timeoutMs passed); true when they did.
    bool waitForRequests(int count, int timeoutMs) const;

private:
    struct Route {
        QByteArray method;
        QByteArray path;
        Handler handler;
        int delayMs = 0;
    };

    void acceptLoop();
    void serveConnection(int fd);
    bool readRequest(int fd, QByteArray& buffer, Request& request);
    bool readMore(int fd, QByteArray& buffer);
    bool sendAll(int fd, const char* data, qsizetype size);
    bool sendResponse(int fd, const Request& request, Response response);
    bool pause(int ms); // false when the server stops meanwhile
    std::pair<Handler, int> findRoute(const QByteArray& method, const QByteArray& path) const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Route> m_routes;
    QList<Request> m_requests;
    std::vector<std::thread> m_connectionThreads;
    std::vector<int> m_connectionFds;

    std::thread m_acceptThread;
    std::atomic<bool> m_stopping{false};
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    quint16 m_port = 0;
    // An SSL_CTX when serving TLS (void* keeps OpenSSL's headers out of the tests).
    void* m_tls = nullptr;
    std::atomic<int> m_failedHandshakes{0};
};
