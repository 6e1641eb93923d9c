// The HTTP helpers against a real server on 127.0.0.1: the synchronous fetch and the resumable loader.
#include "HTTP/QRV_Framework_HTTP.h"
#include "HTTP/QRV_Framework_LoadURL.h"
#include "HTTP/QRV_Framework_SendURL.h"
#include "support/QtTestSupport.h"
#include "support/TestHttpServer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace {

// Qt Network needs an application object; the loader runs on this (the main) thread's event loop.
QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QCoreApplication>);

// Each byte depends only on its index, so pattern(1000) equals the first 1000 bytes of
// pattern(5000), and held bytes and a full file can be compared directly. The i / 251 term keeps
// the sequence from repeating every 256 bytes: index 0 gives 0, index 256 gives (1792 + 1) & 0xff
// = 1. Byte 1000 is 7003 & 0xff = 91, so a tail joined at the wrong place shows up as a
// difference.
QByteArray pattern(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// A port nothing listens on.
quint16 closedPort() {
    // The socket is bound but never put into listening state. Binding with port 0, left by the
    // zeroed address, makes the kernel choose a free port, which has to be read back before the
    // descriptor is closed.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // In and out: getsockname needs the buffer's size on entry and writes the address's size back.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    // The port is stored in network byte order, while the URL text built from it needs the host's
    // order.
    return ntohs(addr.sin_port);
}

// Records the loader's calls and ends the wait at completion.
struct Recorder : QRV_Framework_LoadURL_Protocol {
    // One progress report. Only the first 16 bytes are kept, which is enough to recognise the
    // start of a body without copying the growing data at each call.
    struct Progress {
        qsizetype size;
        QByteArray head;
        quint32 max;
    };
    std::vector<Progress> progress;
    // Counted rather than flagged, so that a second completion is noticed. It also tells wait()
    // that there is nothing left to wait for, so a test that reuses the recorder must set it back
    // to 0 first.
    int completions = 0;
    QByteArray data;
    std::optional<QRV_Framework_Error> error;
    std::function<void(Recorder&)> onProgress;
    std::function<void()> onCompletion;
    // Set only while wait() is running its local loop, and null otherwise, so a completion outside
    // wait() quits nothing.
    QEventLoop* loop = nullptr;

    void QRV_Framework_LoadURL_ReceivedData_Max(const std::shared_ptr<QRV_Framework_LoadURL>&, const QByteArray& d,
                                                quint32 max) override {
        // The report is stored before the hook runs, so a hook can read the current one as
        // progress.back().
        progress.push_back({d.size(), d.left(16), max});
        if (onProgress) onProgress(*this);
    }
    void QRV_Framework_LoadURL_Data_Error(const std::shared_ptr<QRV_Framework_LoadURL>&, const QByteArray& d,
                                          const std::optional<QRV_Framework_Error>& e) override {
        ++completions;
        data = d;
        error = e;
        // Runs after the result is stored and before the loop is told to quit, so a hook may drop
        // the loader and the test still finds data and error in the recorder.
        if (onCompletion) onCompletion();
        if (loop) loop->quit();
    }
    // Runs the event loop until completion (or the limit).
    void wait(int limitMs = 10000) {
        // A completion may already have come, for instance from within LoadURL. Starting a loop
        // then would idle until the limit, as nobody would quit it.
        if (completions) return;
        QEventLoop local;
        loop = &local;
        // The limit only ends the wait and reports no failure itself; the caller's checks on
        // completions or error have to catch that. With the loop as its context object, the
        // timer's call is dropped once the loop is gone.
        QTimer::singleShot(limitMs, &local, &QEventLoop::quit);
        local.exec();
        loop = nullptr;
    }
};

// The loader gets the recorder as a raw pointer. As a fixture member it outlives loaders local to
// a test body, so calls made during a test always find it alive.
class LoadURLTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works with a server that
    // did not start.
    void SetUp() override { ASSERT_TRUE(server.start()); }
    QString url(const char* path) const { return server.url(QString::fromLatin1(path)).toString(); }
    TestHttpServer server;
    Recorder recorder;
};

// 1000 of 5000 bytes are held, so the request must ask for "bytes=1000-" and the server sends the
// remaining 4000 with status 206. The delegate still sees whole-file figures: sizes run from 1000
// to 5000 against a maximum of 5000, not from 0 to 4000.
TEST_F(LoadURLTest, ResumeAsksForTheTailAndJoinsItToTheBytesHeld) {
    const QByteArray file = pattern(5000);
    server.route("GET", "/update.zip", TestHttpServer::Response::text(200, file, "application/zip"));
    auto loader = QRV_Framework_LoadURL::initWithDelegate(&recorder);
    ASSERT_TRUE(loader->LoadURL(url("/update.zip"), file.left(1000), true));
    recorder.wait();

    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].header("Range"), "bytes=1000-");
    EXPECT_EQ(recorder.completions, 1);
    EXPECT_FALSE(recorder.error.has_value());
    EXPECT_EQ(recorder.data.size(), 5000);
    EXPECT_EQ(recorder.data, file);
    EXPECT_EQ(loader->GetHTTPStatus(), 206);
    ASSERT_FALSE(recorder.progress.empty());
    EXPECT_EQ(recorder.progress.front().size, 1000);   // the held bytes come first
    EXPECT_EQ(recorder.progress.front().max, 5000u);
    EXPECT_EQ(recorder.progress.back().size, 5000);
    EXPECT_EQ(recorder.progress.back().max, 5000u);
}

TEST_F(LoadURLTest, AFullAnswerReplacesTheBytesHeld) {
    TestHttpServer::Response whole = TestHttpServer::Response::text(200, pattern(5000), "application/zip");
    whole.acceptRanges = false;   // the server ignores "Range"
    server.route("GET", "/update.zip", whole);
    auto loader = QRV_Framework_LoadURL::initWithDelegate(&recorder);
    // The held bytes are all 'X', unlike the file's start, so any of them left in the result would
    // break the comparison below. Status 200 means the body is the whole file and has to replace
    // them, not follow them.
    ASSERT_TRUE(loader->LoadURL(url("/update.zip"), QByteArray(1000, 'X'), false));
    recorder.wait();
    EXPECT_FALSE(recorder.error.has_value());
    EXPECT_EQ(recorder.data, pattern(5000));
    EXPECT_EQ(loader->GetHTTPStatus(), 200);
    EXPECT_EQ(recorder.progress.front().max, 5000u);
}

// Joining is allowed only when the answer starts exactly at the held length, runs to the last byte
// of a known total and counts in bytes. Each case breaks one of these with 1000 bytes held. The
// body sizes agree with the stated ranges (3999 - 1000 + 1 = 3000), so the range itself is the
// reason for refusal.
TEST_F(LoadURLTest, PartialAnswersThatDoNotContinueTheBytesHeldAreRefused) {
    struct Case {
        const char* range;
        int bodySize;
    };
    const Case cases[] = {
        {"bytes 1000-3999/5000", 3000},   // does not run to the end
        {"bytes 2000-4999/5000", 3000},   // starts after the bytes held
        {"bytes 1000-4999/*", 4000},      // unknown total
        {"items 1000-4999/5000", 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        TestHttpServer::Response part = TestHttpServer::Response::text(206, pattern(c.bodySize), "application/zip");
        // Keeps the server from answering the range by itself, so that the header written by hand
        // below is the one being judged.
        part.acceptRanges = false;
        part.headers.append(qMakePair(QByteArray("Content-Range"), QByteArray(c.range)));
        server.route("GET", "/part", part);
        // A recorder for each case starts with no completions, without which wait() would return
        // at once from the second case on. Declared before the loader, it is also destroyed after
        // it.
        Recorder local;
        auto loader = QRV_Framework_LoadURL::initWithDelegate(&local);
        ASSERT_TRUE(loader->LoadURL(url("/part"), pattern(1000), false));
        local.wait();
        EXPECT_EQ(local.completions, 1);
        ASSERT_TRUE(local.error.has_value());
        // The refused answer's own status serves as the error code, although 206 is a success
        // status in HTTP.
        EXPECT_TRUE(local.error->is(QRV_Framework_HTTP_Error_Domain, 206)) << qPrintable(local.error->description());
        EXPECT_TRUE(local.data.isEmpty());
    }
}

TEST_F(LoadURLTest, AnErrorPageIsNoDownload) {
    server.route("GET", "/missing.zip", TestHttpServer::Response::text(404, "<html>Not here</html>", "text/html"));
    auto loader = QRV_Framework_LoadURL::initWithDelegate(&recorder);
    ASSERT_TRUE(loader->LoadURL(url("/missing.zip"), pattern(1000), false));
    recorder.wait();
    EXPECT_EQ(recorder.completions, 1);
    ASSERT_TRUE(recorder.error.has_value());
    EXPECT_TRUE(recorder.error->is(QRV_Framework_HTTP_Error_Domain, 404));
    EXPECT_TRUE(recorder.data.isEmpty());   // neither the page nor the bytes held are handed on
    EXPECT_EQ(loader->GetHTTPStatus(), 404);
    // The 16 bytes kept are enough for this check: "<html>Not here" is 14 long, so a page passed
    // on as progress would be recognised.
    for (const auto& p : recorder.progress) EXPECT_FALSE(p.head.contains("Not here"));
}

// A chunked answer carries no length in advance, so the maximum is reported as 0xFFFFFFFF until
// the end, when the last report gives the true 3000. The body comes as 3000 / 500 = 6 chunks with
// pauses, to get reports before the end.
TEST_F(LoadURLTest, UnknownLengthReportsAllOnesUntilTheEnd) {
    TestHttpServer::Response chunked = TestHttpServer::Response::text(200, pattern(3000), "application/octet-stream");
    chunked.chunked = true;
    chunked.chunkSize = 500;
    chunked.chunkDelayMs = 20;
    server.route("GET", "/stream", chunked);
    auto loader = QRV_Framework_LoadURL::initWithDelegate(&recorder);
    ASSERT_TRUE(loader->LoadURL(url("/stream"), QByteArray(), false));
    recorder.wait();
    EXPECT_FALSE(recorder.error.has_value());
    EXPECT_EQ(recorder.data, pattern(3000));
    // At least two reports are needed, or the loop below, which leaves out the last one, would
    // check nothing.
    ASSERT_GE(recorder.progress.size(), 2u);
    for (size_t i = 0; i + 1 < recorder.progress.size(); ++i) EXPECT_EQ(recorder.progress[i].max, 0xFFFFFFFFu);
    EXPECT_EQ(recorder.progress.back().max, 3000u);
    EXPECT_GT(loader->GetDuration(), 0.0);
}

// The body is 20 chunks of 1000 bytes, 100 ms apart, so it takes about two seconds. Cancelling at
// the first report of 1000 bytes or more therefore falls well inside the transfer, and the
// delegate gets the part received so far together with the error.
TEST_F(LoadURLTest, CancelCompletesOnceWithCodeOneAndThePartialBytes) {
    TestHttpServer::Response slow = TestHttpServer::Response::text(200, pattern(20000), "application/zip");
    slow.chunked = true;
    slow.chunkSize = 1000;
    slow.chunkDelayMs = 100;
    server.route("GET", "/slow.zip", slow);
    auto loader = QRV_Framework_LoadURL::initWithDelegate(&recorder);
    recorder.onProgress = [&](Recorder& r) {
        // Cancel is called from inside the loader's own progress call, so the loader has to cope
        // with being stopped while it is still reporting.
        if (r.progress.back().size >= 1000) loader->Cancel();
    };
    ASSERT_TRUE(loader->LoadURL(url("/slow.zip"), QByteArray(), false));
    recorder.wait();
    ASSERT_TRUE(recorder.error.has_value());
    EXPECT_EQ(recorder.error->domain, "QRV Framework");
    EXPECT_EQ(recorder.error->code, 1);
    EXPECT_GE(recorder.data.size(), 1000);
    EXPECT_LT(recorder.data.size(), 20000);
    EXPECT_EQ(recorder.data, pattern(20000).left(recorder.data.size()));

    // Nothing more arrives, and a second cancel does not complete again.
    loader->Cancel();
    // 400 ms is about four chunk pauses, long enough for a transfer still running to show itself.
    QEventLoop settle;
    QTimer::singleShot(400, &settle, &QEventLoop::quit);
    settle.exec();
    EXPECT_EQ(recorder.completions, 1);
}

TEST_F(LoadURLTest, OwnerMayReleaseTheLoaderInItsCompletionAndReuseWorks) {
    server.route("GET", "/a", TestHttpServer::Response::text(200, "first"));
    server.route("GET", "/b", TestHttpServer::Response::text(200, "second"));
    auto loader = QRV_Framework_LoadURL::initWithDelegate(&recorder);
    ASSERT_TRUE(loader->LoadURL(url("/a"), QByteArray(), false));
    recorder.wait();
    EXPECT_EQ(recorder.data, "first");

    // Without this, wait() would return at once on the completion left from "/a".
    recorder.completions = 0;
    ASSERT_TRUE(loader->LoadURL(url("/b"), QByteArray(), false));
    // A weak reference does not keep the loader alive. If it has expired after the wait, neither
    // the network code nor a pending call still holds the object.
    std::weak_ptr<QRV_Framework_LoadURL> watch = loader;
    recorder.onCompletion = [&] { loader.reset(); };   // the last reference goes inside the call
    recorder.wait();
    EXPECT_EQ(recorder.data, "second");
    EXPECT_TRUE(watch.expired());
}

TEST_F(LoadURLTest, DestroyingALoaderMidTransferEndsItWithoutCalls) {
    TestHttpServer::Response slow = TestHttpServer::Response::text(200, pattern(20000), "application/zip");
    slow.chunked = true;
    slow.chunkSize = 1000;
    slow.chunkDelayMs = 100;
    server.route("GET", "/slow.zip", slow);
    auto loader = QRV_Framework_LoadURL::initWithDelegate(&recorder);
    ASSERT_TRUE(loader->LoadURL(url("/slow.zip"), QByteArray(), false));
    loader->SetUserData(QString("entry"));
    // Recorder::wait() ends only on completion or its limit, so a separate loop is used to stop at
    // the first progress report, while most of the transfer is still to come.
    QEventLoop first;
    recorder.onProgress = [&](Recorder&) { first.quit(); };
    QTimer::singleShot(5000, &first, &QEventLoop::quit);
    first.exec();
    ASSERT_FALSE(recorder.progress.empty());
    const size_t seen = recorder.progress.size();
    // The reports are counted from here on, and the hook is no longer needed to stop the first
    // loop.
    recorder.onProgress = nullptr;
    loader.reset();

    QEventLoop settle;
    QTimer::singleShot(400, &settle, &QEventLoop::quit);
    settle.exec();
    // Unlike Cancel, which completes with an error, destruction is silent: no further progress and
    // no completion.
    EXPECT_EQ(recorder.progress.size(), seen);
    EXPECT_EQ(recorder.completions, 0);
}

TEST_F(LoadURLTest, RefusesTextsThatAreNoWebURLs) {
    auto loader = QRV_Framework_LoadURL::initWithDelegate(&recorder);
    for (const char* text : {"file:///etc/passwd", "data:text/plain,hi", "not a url", "http:///nohost", ""}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(loader->LoadURL(QString::fromLatin1(text), QByteArray(), false));
    }
    EXPECT_EQ(recorder.completions, 0);
    EXPECT_TRUE(recorder.progress.empty());
}

TEST_F(LoadURLTest, TransportFailureCompletesWithItsError) {
    auto loader = QRV_Framework_LoadURL::initWithDelegate(&recorder);
    // The URL is well formed, so LoadURL accepts it; the refused connection is reported later
    // through the completion, in the network domain rather than the HTTP one.
    ASSERT_TRUE(loader->LoadURL(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort()), pattern(10), false));
    recorder.wait();
    EXPECT_EQ(recorder.completions, 1);
    ASSERT_TRUE(recorder.error.has_value());
    EXPECT_EQ(recorder.error->domain, QRV_Framework_Network_Error_Domain);
}

TEST(ContentRange, ReadsOnlyTheCompleteForm) {
    struct Case {
        const char* text;
        bool ok;
        quint64 first, last, total;
    };
    // Letter case and extra spaces are tolerated, but an unknown total or range, trailing text and
    // "=" after the unit are not. Positions are inclusive, so "0-0/1" is a single byte. The number
    // of twenty nines exceeds the 64-bit maximum of 18446744073709551615 and must be refused, not
    // wrapped.
    const Case cases[] = {
        {"bytes 1000-4999/5000", true, 1000, 4999, 5000},
        {"BYTES 0-0/1", true, 0, 0, 1},
        {"  bytes  7-9/10 ", true, 7, 9, 10},
        {"bytes 1000-4999/*", false, 0, 0, 0},
        {"bytes */5000", false, 0, 0, 0},
        {"bytes 1000-4999/5000x", false, 0, 0, 0},
        {"bytes=1000-4999/5000", false, 0, 0, 0},
        {"bytes 99999999999999999999-1/2", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        quint64 first = 0, last = 0, total = 0;
        EXPECT_EQ(_QRV_Framework_ParseContentRange(c.text, &first, &last, &total), c.ok);
        // The outputs are compared only on success; nothing is required of them after a refusal.
        if (c.ok) {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(last, c.last);
            EXPECT_EQ(total, c.total);
        }
    }
}

// The synchronous fetch runs on a worker thread, as its callers do.
template <class F>
auto onWorker(F f) {
    // Written by the worker and read only after join, so no lock is needed. The result type must
    // be default constructible. The calling thread is blocked meanwhile, so its event loop cannot
    // serve the request.
    decltype(f()) result;
    std::thread t([&] { result = f(); });
    t.join();
    return result;
}

// Each test gets its own server, so the request counts checked below include only that test's
// requests.
class SendURLTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }
    QString url(const char* path) const { return server.url(QString::fromLatin1(path)).toString(); }
    TestHttpServer server;
};

TEST_F(SendURLTest, AnswersBodyTypeAndStatus) {
    server.route("GET", "/updatecheck2.asp", TestHttpServer::Response::text(200, "<FILE><ID>1</ID></FILE>",
                                                                            "text/xml; charset=utf-8"));
    QString mime;
    int status = 0;
    const auto body = onWorker([&] {
        return QRV_Framework_SendURL(url("/updatecheck2.asp?v=2"), &mime, true, QRV_Framework_HTTP_Accept::SuccessOnly,
                                     &status);
    });
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body, "<FILE><ID>1</ID></FILE>");
    // The type comes back without its parameter: "; charset=utf-8" is cut off.
    EXPECT_EQ(mime, "text/xml");
    EXPECT_EQ(status, 200);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].query, "v=2");
}

TEST_F(SendURLTest, EmptyBodyIsAnAnswer) {
    server.route("GET", "/mon.asp", TestHttpServer::Response::text(200, ""));
    const auto body = onWorker([&] {
        return QRV_Framework_SendURL_WithTimeout(url("/mon.asp"), nullptr, 10, true, QRV_Framework_HTTP_Accept::AnyStatus);
    });
    // An optional keeps an empty body apart from a failure: here it has a value, and that value is
    // empty.
    ASSERT_TRUE(body.has_value());
    EXPECT_TRUE(body->isEmpty());
}

TEST_F(SendURLTest, TextWithASpaceIsSentEscaped) {
    server.route("GET", "/check", TestHttpServer::Response::text(200, "OK"));
    const auto body = onWorker([&] {
        return QRV_Framework_SendURL(url("/check") + "?os=Linux 6.1&name=Grüße", nullptr, false,
                                     QRV_Framework_HTTP_Accept::SuccessOnly);
    });
    ASSERT_TRUE(body.has_value());
    ASSERT_EQ(server.requests().size(), 1);
    // Only what may not stand in a URL is escaped, as UTF-8 bytes: the space becomes %20, ü
    // becomes %C3%BC and ß becomes %C3%9F, while "&" and "=" go on separating the parameters.
    EXPECT_EQ(server.requests()[0].query, "os=Linux%206.1&name=Gr%C3%BC%C3%9Fe");

    // A URL that is valid as it stands goes out as it is: escaped delimiters stay escaped.
    server.clearRequests();
    ASSERT_TRUE(onWorker([&] {
        // Decoding %26 would split off a separate "admin" parameter, and decoding %23 would start
        // a fragment and cut the query short. Escaping again would turn "%" into "%25".
        return QRV_Framework_SendURL(url("/check") + "?v=2&build=x%26admin%3D1%23f", nullptr, false,
                                     QRV_Framework_HTTP_Accept::SuccessOnly);
    }).has_value());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].query, "v=2&build=x%26admin%3D1%23f");
}

TEST_F(SendURLTest, ErrorPagesFollowTheCallersChoice) {
    server.route("GET", "/gone", TestHttpServer::Response::text(404, "<html>missing</html>", "text/html"));
    int status = 0;
    QString mime;
    // SuccessOnly withholds the body of a 404, yet status and type are still filled in. AnyStatus
    // below hands over the same page as a normal result.
    const auto strict = onWorker([&] {
        return QRV_Framework_SendURL(url("/gone"), &mime, false, QRV_Framework_HTTP_Accept::SuccessOnly, &status);
    });
    EXPECT_FALSE(strict.has_value());
    EXPECT_EQ(status, 404);   // the caller still learns why
    EXPECT_EQ(mime, "text/html");

    const auto any = onWorker([&] {
        return QRV_Framework_SendURL_WithTimeout(url("/gone"), nullptr, 10, true, QRV_Framework_HTTP_Accept::AnyStatus,
                                                 &status);
    });
    ASSERT_TRUE(any.has_value());
    EXPECT_EQ(*any, "<html>missing</html>");
    EXPECT_EQ(status, 404);
}

TEST_F(SendURLTest, TimeOutFires) {
    TestHttpServer::Response late = TestHttpServer::Response::text(200, "too late");
    late.delayMs = 3000;
    server.route("GET", "/slow", late);
    QElapsedTimer clock;
    clock.start();
    // Starts at -1 so that the 0 expected below shows that the call itself wrote it, 0 meaning
    // that no HTTP status was received.
    int status = -1;
    const auto body = onWorker([&] {
        return QRV_Framework_SendURL_WithTimeout(url("/slow"), nullptr, 0.3, true, QRV_Framework_HTTP_Accept::AnyStatus,
                                                 &status);
    });
    EXPECT_FALSE(body.has_value());
    EXPECT_EQ(status, 0);
    // The limit is 0.3 seconds and the answer comes after 3, so returning within 2.5 shows that
    // the call did not wait for the server.
    EXPECT_LT(clock.elapsed(), 2500);

    // A server that keeps sending slowly is cut off at the same deadline.
    TestHttpServer::Response drip = TestHttpServer::Response::text(200, QByteArray(100, 'x'));
    // 100 bytes, one every 50 ms, take about 5 seconds. A limit on idle time alone would never
    // fire, as the gaps are far below 0.5 seconds, so this needs a deadline for the whole
    // transfer.
    drip.chunked = true;
    drip.chunkSize = 1;
    drip.chunkDelayMs = 50;
    server.route("GET", "/drip", drip);
    clock.restart();
    EXPECT_FALSE(onWorker([&] {
        return QRV_Framework_SendURL_WithTimeout(url("/drip"), nullptr, 0.5, true, QRV_Framework_HTTP_Accept::AnyStatus);
    }).has_value());
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST_F(SendURLTest, TransportErrorsAndForeignURLsGiveNothing) {
    for (const QString& text : {QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()), QStringLiteral("file:///etc/passwd"),
                                QStringLiteral("ftp://127.0.0.1/x"), QStringLiteral("")}) {
        SCOPED_TRACE(text.toStdString());
        // Preset so that the check below proves that a failed call clears the caller's type and
        // leaves no value from an earlier fetch.
        QString mime = "stale";
        EXPECT_FALSE(onWorker([&] {
            return QRV_Framework_SendURL_WithTimeout(text, &mime, 5, false, QRV_Framework_HTTP_Accept::AnyStatus);
        }).has_value());
        EXPECT_TRUE(mime.isNull());
    }
}

TEST(HTTPLogging, BodyDumpShowsThirtyBytes) {
    EXPECT_EQ(_QRV_Framework_DumpBody(QByteArray()), "0 bytes:");
    // The length is given explicitly because the first byte is zero and would otherwise end the
    // text at once.
    EXPECT_EQ(_QRV_Framework_DumpBody(QByteArray("\x00\x0f\xff", 3)), "3 bytes: 00 0f ff");
    // One byte over the limit: the count still says 31, thirty bytes are shown and "..." stands
    // for the last.
    const QString dump = _QRV_Framework_DumpBody(QByteArray(31, 'A'));
    EXPECT_TRUE(dump.startsWith("31 bytes: 41 41"));
    EXPECT_TRUE(dump.endsWith(" 41..."));
    EXPECT_EQ(dump.count(" 41"), 30);
}

} // namespace
