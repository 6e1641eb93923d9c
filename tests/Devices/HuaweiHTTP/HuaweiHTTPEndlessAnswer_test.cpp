// The web-interface modem thread against a hostile router on 127.0.0.1 whose answer never ends: a flood
// (chunked, with a huge length, delimited by the close, one chunk of gigabytes) is cut at the size cap
// with memory held flat, a trickle of small chunks is cut at the time limit of the whole transfer; both
// fail the request, and the thread answers the next request from the real device afterwards.
#include "Devices/HuaweiHTTP/QRV_Framework_HuaweiHTTP.h"
#include "Devices/HuaweiHTTP/QRV_Framework_Thread_HuaweiHTTP.h"
#include "support/TestLogCapture.h"
#include "support/WebModemRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A router that answers every request with headers and then a body that never ends, until the client
// goes away or the test stops it. Counts what it sent.
class EndlessRouter {
public:
    enum class Framing { Chunked, HugeLength, UntilClose, OneGiantChunk };

    EndlessRouter(Framing framing, int chunkBytes, int pauseMs)
        : m_framing(framing), m_chunkBytes(chunkBytes), m_pauseMs(pauseMs) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~EndlessRouter() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_listener >= 0) ::close(m_listener);
    }

    QString router() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    bool listening() const { return m_port != 0; }
    qint64 sent() const { return m_sent; }
    int connections() const { return m_connections; }
    // Whether the client closed the connection while the body was still going.
    bool clientLeft() const { return m_clientLeft; }

private:
    void serve() {
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            ++m_connections;
            answer(client);
            ::close(client);
        }
    }

    bool sendAll(int fd, const QByteArray& bytes) {
        qsizetype done = 0;
        while (done < bytes.size() && !m_stop) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += n;
            m_sent += n;
        }
        return !m_stop;
    }

    void answer(int fd) {
        // The request's head; its body (a POST's) is not needed.
        QByteArray request;
        while (!request.contains("\r\n\r\n") && !m_stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.append(buffer, n);
        }
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n";
        switch (m_framing) {
        case Framing::Chunked:
        case Framing::OneGiantChunk:
            head += "Transfer-Encoding: chunked\r\n";
            break;
        case Framing::HugeLength:
            head += "Content-Length: 1099511627776\r\n";
            break;
        case Framing::UntilClose:
            head += "Connection: close\r\n";
            break;
        }
        if (!sendAll(fd, head + "\r\n")) return;
        if (m_framing == Framing::OneGiantChunk && !sendAll(fd, "7fffffffffff\r\n")) return;
        // A whole document first, then blanks for ever: what arrived when the transfer is cut parses.
        const QByteArray data(m_chunkBytes, ' ');
        const QByteArray chunk = m_framing == Framing::Chunked
                                     ? QByteArray::number(m_chunkBytes, 16) + "\r\n" + data + "\r\n"
                                     : data;
        const QByteArray opening = "<?xml version=\"1.0\"?><response><SimState>260</SimState></response>";
        if (!sendAll(fd, m_framing == Framing::Chunked
                             ? QByteArray::number(opening.size(), 16) + "\r\n" + opening + "\r\n"
                             : opening))
            return;
        for (;;) {
            if (!sendAll(fd, chunk)) {
                m_clientLeft = !m_stop;
                return;
            }
            if (m_pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(m_pauseMs));
        }
    }

    const Framing m_framing;
    const int m_chunkBytes;
    const int m_pauseMs;
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_sent{0};
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_clientLeft{false};
};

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

TEST_F(HuaweiHTTPEndlessAnswer, FloodIsCutAtTheSizeCapWithMemoryHeldFlat) {
    using Framing = EndlessRouter::Framing;
    constexpr int kChunk = 16 * 1024;
    const struct {
        const char* name;
        Framing framing;
    } cases[] = {
        {"chunked", Framing::Chunked},
        {"huge Content-Length", Framing::HugeLength},
        {"until the connection closes", Framing::UntilClose},
        {"one chunk of terabytes", Framing::OneGiantChunk},
    };
    WebModemRig rig;
    ASSERT_TRUE(rig.start());
    auto client = rig.client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        EndlessRouter router(c.framing, kChunk, 0);
        ASSERT_TRUE(router.listening());
        pointAtRouter(rig, router.router());
        EndlessRequest request;
        request.send(client, "api/pin/status");
        // No clock moves: only the size cap can end it.
        ASSERT_TRUE(webEventually([&] { return request.done.load(); }, 30000))
            << "sent " << router.sent() << " bytes and still going";
        EXPECT_FALSE(request.answered);
        EXPECT_EQ(log.count("Request api/pin/status: the answer is too large"), 1);
        ASSERT_TRUE(webEventually([&] { return router.clientLeft(); }));
        const auto thread = std::static_pointer_cast<QRV_Framework_Thread_HuaweiHTTP>(rig.thread());
        // What the thread ever held of the answer. On an idle machine it is the cap and one read beyond
        // it; the network thread's throttle is loose, so on a loaded one (one core shared with two busy
        // loops) it reached 33 MB before the throttle held. Unthrottled it grows without end (past 1 GB).
        EXPECT_GT(thread->LargestAnswerHeld(), QRV_Framework_Thread_HuaweiHTTP::kMaxAnswerBytes);
        EXPECT_LE(thread->LargestAnswerHeld(), 64 * QRV_Framework_Thread_HuaweiHTTP::kMaxAnswerBytes);
        // The router is told to stop long before it has sent a gigabyte.
        EXPECT_LT(router.sent(), qint64(1) << 30);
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
    pointAtRouter(rig, router.router());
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
