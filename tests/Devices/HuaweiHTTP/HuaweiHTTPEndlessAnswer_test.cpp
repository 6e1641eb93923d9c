// The web-interface modem thread against a hostile router on 127.0.0.1 whose answer never ends: a flood
// (chunked, with a huge length, delimited by the close, one chunk of terabytes) is cut at the body bound
// and a header without end at the header bound, with the process's memory held to the bound; a trickle of
// small chunks is cut at the time limit of the whole transfer. Each fails the request, the router sees
// the connection closed, and the thread answers the next request from the real device afterwards.
#include "Devices/HuaweiHTTP/QRV_Framework_HuaweiHTTP.h"
#include "Devices/HuaweiHTTP/QRV_Framework_Thread_HuaweiHTTP.h"
#include "support/HostileHttpServer.h"
#include "support/TestLogCapture.h"
#include "support/WebModemRig.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using EndlessRouter = HostileHttpServer;

void pointAtRouter(WebModemRig& rig, const QString& router) {
    QRV_PlatformNetwork::ServiceState state;
    state.ipv4 = QVariantMap{{QStringLiteral("Addresses"), QVariantList{QStringLiteral("192.168.8.100")}},
                             {QStringLiteral("Router"), router},
                             {QStringLiteral("InterfaceName"), QString::fromLatin1(WebModemRig::kInterface)}};
    rig.network->setServiceState(rig.serviceID(), state);
}

// A request sent from a client thread without waiting for it.
struct EndlessRequest {
    std::atomic<bool> done{false};
    std::atomic<bool> answered{false};
    void send(const std::shared_ptr<FrameworkTestThread>& client, const QString& resource) {
        client->QRV_Framework_Thread_Invoke([this, resource] {
            answered = bool(QRV_Framework_HuaweiHTTP_RunCommand(resource));
            done = true;
        });
    }
};

class HuaweiHTTPEndlessAnswer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { WebModemRig::SetUpClasses(false); }

    // The thread serves the real device again at once.
    static void expectAnswersAgain(WebModemRig& rig, const std::shared_ptr<FrameworkTestThread>& client) {
        rig.publishRouter();
        QRV_Framework_XML_ElementRef status;
        client->run([&] { status = QRV_Framework_HuaweiHTTP_RunCommand_Response("api/pin/status"); });
        ASSERT_TRUE(status);
        EXPECT_EQ(QRV_Framework_HuaweiHTTP_GetChildValue(status, "SimState"), "257");
    }
};

TEST_F(HuaweiHTTPEndlessAnswer, FloodsAndEndlessHeadersAreCutAtTheirBoundWithMemoryHeldToIt) {
    using Framing = EndlessRouter::Framing;
    constexpr int kChunk = 16 * 1024;
    const struct {
        const char* name;
        Framing framing;
        const char* logged;
    } cases[] = {
        {"chunked", Framing::Chunked, "Request api/pin/status: the answer is too large"},
        {"huge Content-Length", Framing::HugeLength, "Request api/pin/status: the answer is too large"},
        {"until the connection closes", Framing::UntilClose,
         "Request api/pin/status: the answer is too large"},
        {"one chunk of terabytes", Framing::OneGiantChunk, "Request api/pin/status: the answer is too large"},
        {"a header line without end", Framing::EndlessHeaderLine,
         "Request api/pin/status: the answer's headers are too large"},
        {"header lines without end", Framing::EndlessHeaders,
         "Request api/pin/status: the answer's headers are too large"},
    };
    WebModemRig rig;
    ASSERT_TRUE(rig.start());
    auto client = rig.client();
    // One answered request first: what the client and the thread keep for the process is loaded.
    expectAnswersAgain(rig, client);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        EndlessRouter router(c.framing, kChunk, 0);
        ASSERT_TRUE(router.listening());
        pointAtRouter(rig, router.hostAndPort());
        const ResidentGrowth growth;
        ASSERT_TRUE(growth.measured());
        EndlessRequest request;
        request.send(client, "api/pin/status");
        // No clock moves: only the bounds can end it.
        ASSERT_TRUE(webEventually([&] { return request.done.load(); }, 60000))
            << "sent " << router.sent() << " bytes and still going";
        const qint64 grown = growth.bytes();
        EXPECT_FALSE(request.answered);
        EXPECT_EQ(log.count(c.logged), 1);
        // The connection is closed at the bound: nothing keeps reading it.
        ASSERT_TRUE(webEventually([&] { return router.clientLeft(); }));
        // The bounds are 1 MiB of body and 64 KiB of headers; the process held at most a few MiB more
        // than before, however much the router sent (Qt's network layer had reached gigabytes).
        EXPECT_LT(grown, kBoundedExchangeGrowthBytes) << "the process grew by " << grown << " bytes";
        EXPECT_LT(router.sent(), qint64(64) << 20);
        expectAnswersAgain(rig, client);
    }
}

TEST_F(HuaweiHTTPEndlessAnswer, TrickleIsCutAtTheTimeLimitOfTheWholeTransfer) {
    WebModemRig rig;
    ASSERT_TRUE(rig.start());
    auto client = rig.client();
    TestLogCapture log;
    EndlessRouter router(EndlessRouter::Framing::Chunked, 1, 5);
    ASSERT_TRUE(router.listening());
    pointAtRouter(rig, router.hostAndPort());
    EndlessRequest request;
    request.send(client, "api/pin/status");
    ASSERT_TRUE(webEventually([&] { return router.sent() > 200; }));

    // Bytes that keep coming do not move the limit on: most of it passes, more bytes arrive, and the
    // rest of it ends the transfer.
    rig.clock->advance(QRV_Framework_Thread_HuaweiHTTP::kRequestTimeoutMs - 1000);
    const qint64 sentBefore = router.sent();
    ASSERT_TRUE(webEventually([&] { return router.sent() > sentBefore + 100; }));
    EXPECT_FALSE(request.done);
    rig.clock->advance(1000);
    ASSERT_TRUE(webEventually([&] { return request.done.load(); }));
    EXPECT_FALSE(request.answered);
    EXPECT_EQ(log.count("Request api/pin/status: no answer within 30 seconds"), 1);
    ASSERT_TRUE(webEventually([&] { return router.clientLeft(); }));
    expectAnswersAgain(rig, client);
}

} // namespace
