// The bounded HTTP client against real servers on 127.0.0.1: answers of every framing within the bounds,
// hostile answers (a flood under any framing, a header without end, a trickle) cut at their bound with
// the process's memory held to the bound, the connection closed and the next exchange answered; time-out
// and cancelling from another thread; redirects and TLS trust.
#include "Platform/Network/QRV_HTTPClient.h"
#include "support/FrameworkTestThread.h"
#include "support/HostileHttpServer.h"
#include "support/TestCertificates.h"
#include "support/TestHttpServer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Outcome = QRV_HTTPResponse::Outcome;

// Tests the predicate before waiting, so a condition that already holds returns at once, and gives
// up with false after the limit; callers have to assert the result.
bool httpClientEventually(const std::function<bool()>& predicate, int timeoutMs = 60000) {
    QElapsedTimer waited;
    waited.start();
    while (!predicate()) {
        if (waited.elapsed() > timeoutMs) return false;
        // Calls queued for objects of this thread, such as a transfer's delivery, run only while
        // events are processed here. Without an application object the loop just sleeps between
        // checks.
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

// Blocks until the exchange ends. No handlers are passed to perform, so the body is gathered in
// the response.
QRV_HTTPResponse exchangeOf(QRV_HTTPRequest request) {
    QRV_HTTPExchange exchange(std::move(request));
    return exchange.perform();
}

// An https server of the test's own authority that answers "/ok" with "secure".
void startSecure(TestHttpServer& secure, const TestCertificates& certificates) {
    QString error;
    // A failed ASSERT returns only from this function, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(secure.setTls(certificates.chainPem(), certificates.leafKeyPem, &error))
        << error.toStdString();
    ASSERT_TRUE(secure.start(&error)) << error.toStdString();
    secure.route("GET", "/ok", TestHttpServer::Response::text(200, "secure"));
}

QRV_HTTPRequest requestFor(const QUrl& url) {
    QRV_HTTPRequest request;
    request.url = url;
    // A stuck exchange then ends as a failed check after a minute instead of hanging the run.
    // Tests about other ways of ending build their request without this limit.
    request.timeoutMs = 60000;
    return request;
}

TEST(HTTPClient, AnswersOfEveryFramingWithinTheBoundsAreReadWhole) {
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    const QByteArray document = "<response><SimState>257</SimState></response>";
    TestHttpServer::Response plain = TestHttpServer::Response::text(200, document, "text/xml; charset=utf-8");
    TestHttpServer::Response chunked = plain;
    chunked.chunked = true;
    // The document is 45 bytes long, so it travels as six chunks of 7 bytes and one of 3, with
    // tags split across chunk edges.
    chunked.chunkSize = 7;
    TestHttpServer::Response closing = plain;
    closing.closeConnection = true;
    server.route("GET", "/plain", plain);
    server.route("GET", "/chunked", chunked);
    server.route("GET", "/closing", closing);
    server.route("GET", "/missing", TestHttpServer::Response::text(404, "no such page"));
    server.route("POST", "/post", [](const TestHttpServer::Request& r) {
        return TestHttpServer::Response::text(200, "got " + r.body);
    });
    for (const char* path : {"/plain", "/chunked", "/closing"}) {
        SCOPED_TRACE(path);
        const QRV_HTTPResponse response = exchangeOf(requestFor(server.url(QString::fromLatin1(path))));
        EXPECT_EQ(response.outcome, Outcome::Answered) << response.error.toStdString();
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, document);
        // Only the type itself is returned; the charset parameter sent with it is dropped.
        EXPECT_EQ(response.mimeType(), QStringLiteral("text/xml"));
    }
    // An error status is an answer: the caller judges it.
    const QRV_HTTPResponse missing = exchangeOf(requestFor(server.url(QStringLiteral("/missing"))));
    EXPECT_EQ(missing.outcome, Outcome::Answered);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "no such page");

    QRV_HTTPRequest post = requestFor(server.url(QStringLiteral("/post")));
    // No method is set anywhere: giving the request a body is what makes it a POST, as the
    // server's record confirms below.
    post.body = QByteArray("<request><Pin>1234</Pin></request>");
    post.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/xml; charset=utf-8"));
    const QRV_HTTPResponse posted = exchangeOf(post);
    EXPECT_EQ(posted.outcome, Outcome::Answered);
    EXPECT_EQ(posted.body, "got <request><Pin>1234</Pin></request>");
    const auto requests = server.requests();
    // last() needs a non-empty list. The exchanges ran one after another, so the last entry is the
    // POST.
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.last().method, "POST");
    EXPECT_EQ(requests.last().header("Content-Type"), "application/xml; charset=utf-8");
    // The client asks for no compressed answer it would have to inflate past the bound.
    EXPECT_FALSE(requests.last().hasHeader("Accept-Encoding"));
}

// The bound is inclusive: 1000 bytes pass and 1001 do not.
TEST(HTTPClient, TheBodyBoundHoldsToTheByteUnderEveryFraming) {
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    constexpr qsizetype kBound = 1000;
    const struct {
        const char* name;
        qsizetype size;
        bool chunked;
        Outcome outcome;
    } cases[] = {
        {"at the bound", kBound, false, Outcome::Answered},
        {"at the bound, chunked", kBound, true, Outcome::Answered},
        {"one byte past", kBound + 1, false, Outcome::BodyTooLarge},
        {"one byte past, chunked", kBound + 1, true, Outcome::BodyTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer::Response response = TestHttpServer::Response::text(200, QByteArray(c.size, 'x'));
        response.chunked = c.chunked;
        // 1000 bytes go out as ten full chunks, and the 1001st needs an eleventh chunk of one
        // byte. No single chunk is near the bound, so the client has to add up the sizes across
        // chunks.
        response.chunkSize = 100;
        server.route("GET", "/body", response);
        QRV_HTTPRequest request = requestFor(server.url(QStringLiteral("/body")));
        request.maxBodyBytes = kBound;
        const QRV_HTTPResponse answer = exchangeOf(request);
        EXPECT_EQ(answer.outcome, c.outcome) << answer.error.toStdString();
        // An answer past the bound leaves no partial body behind, so a caller cannot mistake the
        // first 1000 bytes for the whole.
        EXPECT_EQ(answer.body.size(), c.outcome == Outcome::Answered ? c.size : 0);
    }
}

// Each hostile answer ends in its bound, with the process's memory held to the bound and the connection
// closed; the next exchange with an honest server is answered.
TEST(HTTPClient, HostileAnswersAreCutAtTheirBoundWithMemoryHeldToIt) {
    using Framing = HostileHttpServer::Framing;
    // The first four framings get as far as a body and must hit the body bound. The last two never
    // finish their headers, so the separate header bound has to stop them.
    const struct {
        const char* name;
        Framing framing;
        Outcome outcome;
    } cases[] = {
        {"endless chunks", Framing::Chunked, Outcome::BodyTooLarge},
        {"a huge Content-Length", Framing::HugeLength, Outcome::BodyTooLarge},
        {"a body until the connection closes", Framing::UntilClose, Outcome::BodyTooLarge},
        {"one chunk of 140 terabytes", Framing::OneGiantChunk, Outcome::BodyTooLarge},
        {"a header line without end", Framing::EndlessHeaderLine, Outcome::HeadersTooLarge},
        {"header lines without end", Framing::EndlessHeaders, Outcome::HeadersTooLarge},
    };
    TestHttpServer honest;
    ASSERT_TRUE(honest.start());
    honest.route("GET", "/ok", TestHttpServer::Response::text(200, "OK"));
    // Warm up: the first exchange loads what libcurl and TLS keep for the process.
    ASSERT_EQ(exchangeOf(requestFor(honest.url(QStringLiteral("/ok")))).outcome, Outcome::Answered);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostileHttpServer server(c.framing, 16 * 1024, 0);
        ASSERT_TRUE(server.listening());
        // Built directly because requestFor would add its 60 second limit. No bound is set here
        // either, so the defaults are what is being tested.
        QRV_HTTPRequest request;
        request.url = server.url(QStringLiteral("/api/pin/status"));
        // No time limit: only the bounds can end it.
        const ResidentGrowth growth;
        ASSERT_TRUE(growth.measured());
        const QRV_HTTPResponse response = exchangeOf(request);
        // Read straight after the exchange, so that memory used by the checks and the next
        // exchange is not counted.
        const qint64 grown = growth.bytes();
        EXPECT_EQ(response.outcome, c.outcome) << response.error.toStdString();
        EXPECT_TRUE(response.body.isEmpty());
        // The bounds are 1 MiB of body and 64 KiB of headers (libcurl's own line bound is 100 KiB); what
        // the process grew by stays within a few MiB of that, however much the server sends.
        EXPECT_LT(grown, kBoundedExchangeGrowthBytes) << "the process grew by " << grown << " bytes";
        // 64 << 20 is 67108864 bytes, or 64 MiB. It is far looser than the client's own bound
        // because the server can push bytes into socket buffers that the client never reads.
        EXPECT_LT(server.sent(), qint64(64) << 20);
        // The server notices the closed connection a little later than the client closes it, so
        // this is waited for instead of checked once.
        ASSERT_TRUE(httpClientEventually([&] { return server.clientLeft(); }))
            << "the connection is still read: " << server.sent() << " bytes sent";
        const QRV_HTTPResponse next = exchangeOf(requestFor(honest.url(QStringLiteral("/ok"))));
        EXPECT_EQ(next.outcome, Outcome::Answered);
        EXPECT_EQ(next.body, "OK");
    }
}

TEST(HTTPClient, ATrickleEndsAtTheTimeLimitOrWhenCancelledFromAnotherThread) {
    HostileHttpServer server(HostileHttpServer::Framing::Chunked, 1, 5);
    ASSERT_TRUE(server.listening());
    {
        QRV_HTTPRequest request;
        request.url = server.url();
        request.timeoutMs = 300;
        const QRV_HTTPResponse response = exchangeOf(request);
        EXPECT_EQ(response.outcome, Outcome::TimedOut);
        // The headers had arrived before time ran out, and the response keeps their status
        // although the outcome is TimedOut. A status of 200 alone is therefore no sign of a
        // complete answer.
        EXPECT_EQ(response.status, 200);
    }
    // Without a time limit only a cancel ends it; the canceller waits until the bytes flow.
    for (const bool byFlag : {false, true}) {
        SCOPED_TRACE(byFlag ? "the cancel flag" : "cancel()");
        std::atomic<bool> flag{false};
        QRV_HTTPRequest request;
        request.url = server.url();
        // The request holds only the flag's address, so the flag is declared before the exchange
        // and outlives it.
        if (byFlag) request.cancelFlag = &flag;
        // exchangeOf would not do here: the other thread needs the exchange itself to call
        // cancel() while perform() blocks this one.
        QRV_HTTPExchange exchange(request);
        std::atomic<int> received{0};
        // Waits at most 12000 rounds of 5 ms, about 60 seconds, and then cancels anyway. If no
        // bytes ever flow, the test fails on the count below instead of hanging.
        std::thread canceller([&] {
            // A plain wait: this thread runs no event loop.
            for (int i = 0; i < 12000 && received.load() <= 10; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (byFlag)
                flag = true;
            else
                exchange.cancel();
        });
        // The second handler gets the body piece by piece, and returning true lets the transfer go
        // on. The counter is atomic because the canceller reads it while the transfer is adding to
        // it.
        const QRV_HTTPResponse response = exchange.perform({}, [&](const char*, qsizetype size) {
            received += int(size);
            return true;
        });
        // The thread refers to the exchange, the flag and the counter, and destroying a
        // std::thread that was not joined ends the program, so it is joined before the scope
        // closes.
        canceller.join();
        EXPECT_EQ(response.outcome, Outcome::Cancelled);
        EXPECT_GT(received.load(), 10);
    }
    // Cancelled before it starts, it never connects.
    const int connections = server.connections();
    QRV_HTTPExchange early(requestFor(server.url()));
    early.cancel();
    EXPECT_EQ(early.perform().outcome, Outcome::Cancelled);
    EXPECT_EQ(server.connections(), connections);
}

TEST(HTTPClient, RedirectsAreFollowedOnlyWhenAskedAndNeverFromHttpsToHttp) {
    TestHttpServer plain;
    ASSERT_TRUE(plain.start());
    plain.route("GET", "/target", TestHttpServer::Response::text(200, "target"));
    TestHttpServer::Response moved = TestHttpServer::Response::text(302, "");
    // The Location is a full http address, so the same response served by the https server below
    // becomes a step down from https to http.
    moved.headers.append(
        qMakePair(QByteArray("Location"), QByteArray(plain.url(QStringLiteral("/target")).toEncoded())));
    plain.route("GET", "/moved", moved);

    // followRedirects is left at its default here, and the 302 itself comes back as the answer.
    QRV_HTTPRequest request = requestFor(plain.url(QStringLiteral("/moved")));
    const QRV_HTTPResponse kept = exchangeOf(request);
    EXPECT_EQ(kept.outcome, Outcome::Answered);
    EXPECT_EQ(kept.status, 302);
    request.followRedirects = true;
    const QRV_HTTPResponse followed = exchangeOf(request);
    EXPECT_EQ(followed.outcome, Outcome::Answered);
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "target");

    const TestCertificates certificates = TestCertificates::make();
    ASSERT_TRUE(certificates.isValid());
    TestHttpServer secure;
    ASSERT_NO_FATAL_FAILURE(startSecure(secure, certificates));
    secure.route("GET", "/down", moved);
    // The baseline is taken after the plain redirects have been followed, so only a request caused
    // by the https redirect could raise it.
    const int plainRequests = plain.requestCount();

    // Nobody vouches for the test's authority: no request gets through.
    const QRV_HTTPResponse untrusted = exchangeOf(requestFor(secure.url(QStringLiteral("/ok"))));
    EXPECT_EQ(untrusted.outcome, Outcome::Failed);
    // Zero requests show that the client gave up before sending one, not that it merely discarded
    // the answer.
    EXPECT_EQ(secure.requestCount(), 0);
    QRV_HTTPRequest trusting = requestFor(secure.url(QStringLiteral("/ok")));
    // The authority is given with this one request; the request before it, which names none, fails
    // against the same server.
    trusting.authoritiesPem = {certificates.caPem};
    const QRV_HTTPResponse trusted = exchangeOf(trusting);
    EXPECT_EQ(trusted.outcome, Outcome::Answered) << trusted.error.toStdString();
    EXPECT_EQ(trusted.body, "secure");

    // The trusted request is reused with its authority in place, so a failure here comes from the
    // redirect and not from the certificate.
    trusting.url = secure.url(QStringLiteral("/down"));
    trusting.followRedirects = true;
    const QRV_HTTPResponse down = exchangeOf(trusting);
    EXPECT_EQ(down.outcome, Outcome::Failed);
    // An unchanged count proves that the http target was never asked; the Failed outcome alone
    // would also fit a redirect that was followed and then went wrong.
    EXPECT_EQ(plain.requestCount(), plainRequests);
}

TEST(HTTPClient, ATransferDeliversOnTheContextThreadAndNothingAfterItIsDestroyed) {
    // The delivery reaches the context object through Qt's event processing, which
    // httpClientEventually does only when an application object exists.
    ensureCoreApplication();
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    server.route("GET", "/ok", TestHttpServer::Response::text(200, "OK"));
    QObject context;
    std::optional<QRV_HTTPResponse> delivered;
    Qt::HANDLE deliveredOn = nullptr;
    // Constructing the transfer is enough to start it. The context lives on this thread, so the
    // callback runs here during event processing and may write the locals without a lock.
    QRV_HTTPTransfer transfer(requestFor(server.url(QStringLiteral("/ok"))), &context,
                              [&](const QRV_HTTPResponse& response) {
                                  delivered = response;
                                  deliveredOn = QThread::currentThreadId();
                              });
    ASSERT_TRUE(httpClientEventually([&] { return delivered.has_value(); }));
    EXPECT_EQ(delivered->body, "OK");
    EXPECT_EQ(deliveredOn, QThread::currentThreadId());

    // A trickle, destroyed while it runs: its thread ends and no call comes.
    HostileHttpServer trickle(HostileHttpServer::Framing::Chunked, 1, 5);
    ASSERT_TRUE(trickle.listening());
    bool called = false;
    {
        QRV_HTTPTransfer running(requestFor(trickle.url()), &context,
                                 [&](const QRV_HTTPResponse&) { called = true; });
        // Waiting for more than 100 bytes makes sure that the destructor meets a transfer in the
        // middle of its body and not one that has yet to connect.
        ASSERT_TRUE(httpClientEventually([&] { return trickle.sent() > 100; }));
    }
    ASSERT_TRUE(httpClientEventually([&] { return trickle.clientLeft(); }));
    // A call still queued for the context would run here, so the check below cannot pass merely
    // because no events were processed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST(HTTPClient, RefusedConnectionsAndForeignSchemesFail) {
    // A port that was just free: nothing listens there.
    quint16 port = 0;
    {
        // Leaving the block destroys the server and frees its port; the number is read before
        // that.
        TestHttpServer gone;
        ASSERT_TRUE(gone.start());
        port = gone.port();
    }
    // One local file, one other network scheme and one http address without a host. The file
    // exists on an ordinary Linux system, so a client that did open file addresses would be
    // answered and caught.
    const struct {
        const char* url;
    } cases[] = {{"file:///etc/passwd"}, {"ftp://127.0.0.1/x"}, {"http:///nohost"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(exchangeOf(requestFor(QUrl(QString::fromLatin1(c.url)))).outcome, Outcome::Failed);
    }
    const QRV_HTTPResponse refused =
        exchangeOf(requestFor(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))));
    EXPECT_EQ(refused.outcome, Outcome::Failed);
    // Callers report this text, as the checks in these tests do, so a failed exchange must not
    // leave it empty.
    EXPECT_FALSE(refused.error.isEmpty());
}

} // namespace

// A bundle of authorities as people keep them: comments and text between the blocks, Windows line ends,
// a block damaged in copying. Each certificate comes out as a block of its own that the TLS library reads.
TEST(HTTPClient, CertificatesAreTakenFromPEMTextBlockByBlock) {
    const TestCertificates certificates = TestCertificates::make();
    ASSERT_TRUE(certificates.isValid());
    const QByteArray ca = certificates.caPem;
    const QByteArray leaf = certificates.leafPem;
    QByteArray crlf = ca;
    crlf.replace("\n", "\r\n");
    QByteArray damaged = ca;
    // The insertion point is five past the first line break, which puts the star after four
    // characters of the first base64 line. The star is not in the base64 alphabet, so the block
    // keeps its markers but cannot be decoded.
    damaged.insert(damaged.indexOf('\n') + 5, "*");
    // The markers and the base64 are valid here, so only a look at the decoded bytes can reject
    // the block: they begin with the letter n, 0x6e, where a DER sequence begins with 0x30.
    QByteArray notDER = "-----BEGIN CERTIFICATE-----\n" + QByteArray("not a certificate").toBase64() +
                        "\n-----END CERTIFICATE-----\n";
    struct Case {
        const char* name;
        QByteArray text;
        QList<QByteArray> expected; // the certificates' base64 bodies, in order
    };
    // Drops the BEGIN line, joins the remaining lines and removes the END marker. A block with the
    // lines AAAA and BBBB becomes AAAABBBB.
    const auto body = [](const QByteArray& pem) {
        return pem.split('\n').mid(1).join().replace("-----END CERTIFICATE-----", "").trimmed();
    };
    // A bad block costs only itself: the good one after it, or before an unfinished one, is still
    // found. Certificates come out in the order of the text, and a private key yields an empty
    // list.
    const std::vector<Case> cases = {
        {"one", ca, {body(ca)}},
        {"two with text around and between",
         "# Operator CA\n" + ca + "Issued by: x\n" + leaf + "trailer",
         {body(ca), body(leaf)}},
        {"Windows line ends", crlf, {body(ca)}},
        {"a damaged block is left out", damaged + leaf, {body(leaf)}},
        {"base64 of no DER sequence", notDER + ca, {body(ca)}},
        {"a block without its end", ca + "-----BEGIN CERTIFICATE-----\nMIIB", {body(ca)}},
        {"a key is no certificate", certificates.leafKeyPem, {}},
        {"empty", QByteArray(), {}},
    };
    for (const Case& c : cases) {
        const QList<QByteArray> found = QRV_HTTPClient_CertificatesFromPEM(c.text);
        // Fatal on a mismatch because the loop below indexes expected with positions taken from
        // found.
        ASSERT_EQ(found.size(), c.expected.size()) << c.name;
        for (qsizetype i = 0; i < found.size(); ++i) {
            EXPECT_TRUE(found[i].startsWith("-----BEGIN CERTIFICATE-----\n")) << c.name;
            EXPECT_TRUE(found[i].endsWith("\n-----END CERTIFICATE-----\n")) << c.name;
            // Line breaks are removed from both sides, so the markers and the base64 are compared
            // but the width at which the body is wrapped is left open. The copies keep found and
            // the table unchanged.
            EXPECT_EQ(QByteArray(found[i]).replace('\n', QByteArray()),
                      "-----BEGIN CERTIFICATE-----" + QByteArray(c.expected[i]).replace('\n', QByteArray()) +
                          "-----END CERTIFICATE-----")
                << c.name;
        }
    }

    // The block taken out of the bundle is what lets the server be verified.
    TestHttpServer secure;
    ASSERT_NO_FATAL_FAILURE(startSecure(secure, certificates));
    QRV_HTTPRequest request = requestFor(secure.url(QStringLiteral("/ok")));
    // Uses the text with Windows line ends and extra lines around the block, so the extracted form
    // has to satisfy the TLS library and not just match a string.
    request.authoritiesPem = QRV_HTTPClient_CertificatesFromPEM("# bundle\r\n" + crlf + "end\n");
    const QRV_HTTPResponse answer = exchangeOf(request);
    EXPECT_EQ(answer.outcome, QRV_HTTPResponse::Outcome::Answered) << answer.error.toStdString();
    EXPECT_EQ(answer.body, "secure");
}
