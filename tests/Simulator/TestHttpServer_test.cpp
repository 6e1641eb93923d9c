// The HTTP test server seen from a client: raw bytes over a socket, and Qt's own client.
#include "support/TestHttpServer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Tests TestHttpServer from the client's side, mostly with hand-written requests over a plain
// socket so that the exact bytes of an answer can be compared. A test sets up routes, builds a
// request, sends it through exchange and takes the answer apart with parse into this struct. The
// fixture starts a new server for each test, so routes and recorded requests do not carry over.
// The socket calls block the test's thread, so the server has to answer from outside it. The last
// test repeats ranges and chunks with Qt's own network client.
struct RawAnswer {
    QByteArray statusLine;
    TestHttpServer::HeaderList headers;
    QByteArray rawBody; // as sent (chunk frames included)
    QByteArray header(const QByteArray& name) const
    {
        // The first header of that name wins, whatever its case. A missing one gives a null
        // QByteArray, which the chunked test relies on to show that Content-Length was not sent.
        for (const auto& h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
        return {};
    }
};

// On success the caller owns the descriptor and must close it. On -1 there is nothing left to
// close.
int connectTo(quint16 port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends the request bytes and reads until the server closes (the request says Connection: close) or
// the time-out passes.
QByteArray exchange(quint16 port, const QByteArray& request, int timeoutMs = 3000)
{
    int fd = connectTo(port);
    // An empty result becomes an empty status line in parse, so a failed connection shows up in
    // the caller's comparison.
    if (fd < 0) return {};
    ::send(fd, request.constData(), request.size(), MSG_NOSIGNAL);
    QByteArray all;
    // One deadline covers the whole exchange, so a server that sends byte by byte cannot stretch
    // it. With 3000 ms allowed and 1200 used, the next poll waits at most 1800.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        // Also keeps a negative time-out away from poll, which would take it as a wait without
        // end.
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0) break;
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        all.append(buf, n);
    }
    ::close(fd);
    return all;
}

RawAnswer parse(const QByteArray& all)
{
    RawAnswer a;
    const qsizetype end = all.indexOf("\r\n\r\n");
    if (end < 0) return a;
    // Splitting at \n leaves a \r at the end of the lines, which trimmed() takes off below.
    const QList<QByteArray> lines = all.left(end).split('\n');
    a.statusLine = lines.value(0).trimmed();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Only the first colon divides name from value, so a value may hold colons itself. A line
        // with no colon, or with nothing before it, is skipped.
        if (colon > 0) a.headers.emplaceBack(lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed());
    }
    a.rawBody = all.mid(end + 4);
    return a;
}

// The extra headers are pasted in as they are, so each must bring its own \r\n. Connection: close
// lets exchange end when the server closes instead of at its time-out.
QByteArray get(const QByteArray& target, const QByteArray& extraHeaders = {})
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "Connection: close\r\n\r\n";
}

class TestHttpServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        ASSERT_NE(server.port(), 0);
        // Each of the ten bytes is the digit of its own offset, so a range can be read off the
        // body: 2-5 gives 2345.
        server.route("GET", "/file", TestHttpServer::Response::text(200, "0123456789", "application/octet-stream"));
    }
    TestHttpServer server;
};

// Both ends of a range count, so 2-5 is four bytes. An end past the data is cut back, 8-100 to
// 8-9, while a start at 10, one past the last offset, is answered with 416 and the total size
// alone.
TEST_F(TestHttpServerTest, AnswersRangesWith206AndContentRange)
{
    struct Case {
        const char* range;
        const char* status;
        const char* contentRange;
        const char* body;
    } cases[] = {
        {"", "HTTP/1.1 200 OK", "", "0123456789"},
        {"bytes=4-", "HTTP/1.1 206 Partial Content", "bytes 4-9/10", "456789"},
        {"bytes=2-5", "HTTP/1.1 206 Partial Content", "bytes 2-5/10", "2345"},
        {"bytes=8-100", "HTTP/1.1 206 Partial Content", "bytes 8-9/10", "89"},
        {"bytes=10-", "HTTP/1.1 416 Range Not Satisfiable", "bytes */10", ""},
        {"bytes=x-", "HTTP/1.1 200 OK", "", "0123456789"}, // malformed: the whole body
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        // The empty case sends no Range header at all, not one with an empty value.
        const QByteArray extra = *c.range ? QByteArray("Range: ") + c.range + "\r\n" : QByteArray();
        const RawAnswer a = parse(exchange(server.port(), get("/file", extra)));
        EXPECT_EQ(a.statusLine, c.status);
        // A missing header compares equal to the empty text here, because QByteArray treats null
        // and empty as equal.
        EXPECT_EQ(a.header("Content-Range"), QByteArray(c.contentRange));
        EXPECT_EQ(a.rawBody, QByteArray(c.body));
        // The length is that of the part sent, for example 2 for 8-100, not the 10 of the whole
        // resource.
        EXPECT_EQ(a.header("Content-Length").toInt(), int(qstrlen(c.body)));
    }
}

TEST_F(TestHttpServerTest, SendsChunkedBodiesInFrames)
{
    TestHttpServer::Response r = TestHttpServer::Response::text(200, "abcdefghij");
    r.chunked = true;
    // Ten bytes in chunks of 4 make frames of 4, 4 and 2, followed by the zero frame that ends the
    // body.
    r.chunkSize = 4;
    server.route("GET", "/chunked", r);
    const RawAnswer a = parse(exchange(server.port(), get("/chunked")));
    EXPECT_EQ(a.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(a.header("Transfer-Encoding"), "chunked");
    EXPECT_TRUE(a.header("Content-Length").isNull());
    EXPECT_EQ(a.rawBody, "4\r\nabcd\r\n4\r\nefgh\r\n2\r\nij\r\n0\r\n\r\n");
}

TEST_F(TestHttpServerTest, AnswersStatusHeadersAndUnknownPathsWith404)
{
    // The answer is made from the request itself, so the checks show what the handler was given:
    // the five body bytes, and the path without ?x=1.
    server.route("POST", "/api/*", [](const TestHttpServer::Request& req) {
        TestHttpServer::Response r = TestHttpServer::Response::text(503, "busy:" + req.body);
        r.headers.emplaceBack("X-Echo-Path", req.path);
        return r;
    });
    RawAnswer a = parse(exchange(server.port(), "POST /api/sms?x=1 HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n"
                                                "Connection: close\r\n\r\nhello"));
    EXPECT_EQ(a.statusLine, "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(a.header("X-Echo-Path"), "/api/sms");
    EXPECT_EQ(a.rawBody, "busy:hello");

    a = parse(exchange(server.port(), get("/api/sms"))); // wrong method
    EXPECT_EQ(a.statusLine, "HTTP/1.1 404 Not Found");
    a = parse(exchange(server.port(), get("/nothing")));
    EXPECT_EQ(a.statusLine, "HTTP/1.1 404 Not Found");
}

TEST_F(TestHttpServerTest, RecordsRequestsWithQueryHeadersAndDechunkedBody)
{
    server.route("PUT", "/up", TestHttpServer::Response::text(201, ""));
    // The body comes in chunks of 3 and 2 bytes, the second with an extension after its size. The
    // record must hold the joined abcde without sizes or extension.
    const RawAnswer a = parse(exchange(server.port(),
                                       "PUT /up?a=1&b=%20 HTTP/1.1\r\nHost: h\r\nX-Token: secret\r\n"
                                       "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                                       "3\r\nabc\r\n2;ext=1\r\nde\r\n0\r\n\r\n"));
    EXPECT_EQ(a.statusLine, "HTTP/1.1 201 Created");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].path, "/up");
    // The query is kept as sent: %20 is not decoded.
    EXPECT_EQ(requests[0].query, "a=1&b=%20");
    EXPECT_EQ(requests[0].header("x-token"), "secret");
    EXPECT_EQ(requests[0].body, "abcde");
}

TEST_F(TestHttpServerTest, ServesSeveralRequestsOnOneConnection)
{
    int fd = connectTo(server.port());
    ASSERT_GE(fd, 0);
    // Both requests go out in one send. The first has no Connection: close, so HTTP/1.1 keeps the
    // connection open for the second, which then ends it.
    const QByteArray two = "GET /file HTTP/1.1\r\nHost: h\r\n\r\nGET /file HTTP/1.1\r\nHost: h\r\nRange: bytes=9-\r\n"
                           "Connection: close\r\n\r\n";
    ::send(fd, two.constData(), two.size(), MSG_NOSIGNAL);
    QByteArray all;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 3000) <= 0) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        all.append(buf, n);
    }
    ::close(fd);
    EXPECT_EQ(all.count("HTTP/1.1 200 OK"), 1) << all.toStdString();
    EXPECT_EQ(all.count("HTTP/1.1 206 Partial Content"), 1) << all.toStdString();
    // The range 9- is the last byte alone, so a 9 straight after the blank line shows that the
    // second answer came last.
    EXPECT_TRUE(all.endsWith("\r\n\r\n9"));
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(TestHttpServerTest, DelaysAnswersOfARoute)
{
    server.setDelay("GET", "/file", 200);
    const auto start = std::chrono::steady_clock::now();
    const RawAnswer a = parse(exchange(server.port(), get("/file")));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(a.rawBody, "0123456789");
    // The limit lies 10 ms under the delay, so slight timer rounding does not fail the test.
    EXPECT_GE(elapsed, std::chrono::milliseconds(190));
    // The request is recorded before the delay, so a test can see it arrived while the answer waits.
    server.setDelay("GET", "/file", 300);
    // exchange blocks until the answer is there, so it needs a thread of its own while this one
    // watches for the request.
    std::thread client([&] { exchange(server.port(), get("/file")); });
    // The count is 2 because the request above is already recorded. The wait of 250 ms is shorter
    // than the delay of 300. This must stay an EXPECT: an ASSERT would return before join, and
    // destroying a joinable std::thread ends the program.
    EXPECT_TRUE(server.waitForRequests(2, 250));
    client.join();
}

TEST_F(TestHttpServerTest, StopEndsWhileAnAnswerIsDelayed)
{
    server.setDelay("GET", "/file", 60000);
    int fd = connectTo(server.port());
    ASSERT_GE(fd, 0);
    const QByteArray req = get("/file");
    ::send(fd, req.constData(), req.size(), MSG_NOSIGNAL);
    // Waits until the request has arrived, so that stop() meets an answer still being held back
    // and not an idle server.
    ASSERT_TRUE(server.waitForRequests(1, 2000));
    const auto start = std::chrono::steady_clock::now();
    server.stop();
    // The delay is 60 seconds, so ending within two means that stop() did not sit it out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ::close(fd);
}

TEST_F(TestHttpServerTest, WorksWithQtsClientForRangesAndChunks)
{
    int argc = 0;
    // Qt's event loop and network classes need an application object. It is declared before the
    // manager and so outlives it.
    QCoreApplication app(argc, nullptr);
    TestHttpServer::Response big = TestHttpServer::Response::text(200, QByteArray(100000, 'z') + "end");
    big.chunked = true;
    // The 100003 bytes make fourteen chunks of 7000 and a last one of 2003.
    big.chunkSize = 7000;
    server.route("GET", "/big", big);

    QNetworkAccessManager manager;
    auto fetch = [&](const QUrl& url, const QByteArray& range, int* status) {
        QNetworkRequest request(url);
        if (!range.isEmpty()) request.setRawHeader("Range", range);
        QNetworkReply* reply = manager.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Ends the loop if the reply never finishes. With no answer received the status attribute
        // is empty and becomes 0, which fails the caller's check.
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        return body;
    };
    int status = 0;
    QByteArray body = fetch(server.url("/big"), {}, &status);
    EXPECT_EQ(status, 200);
    // The exact size shows that Qt took the chunk frames out and lost nothing, and the ending
    // below that the last, shorter chunk arrived.
    EXPECT_EQ(body.size(), 100003);
    EXPECT_TRUE(body.endsWith("zend"));
    body = fetch(server.url("/file"), "bytes=7-", &status);
    EXPECT_EQ(status, 206);
    EXPECT_EQ(body, "789");
}

} // namespace
