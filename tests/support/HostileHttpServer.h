// A hostile HTTP server on 127.0.0.1 for tests of the bounds on answers: it answers every request with a
// head and then something that never ends (a body flood under any framing, a header line or a list of
// header lines without end, a trickle), until the client goes away or the server is destroyed. It counts
// what it sent and sees when the client left. Plus the process's resident memory, to show a bound.
#pragma once

#include "Platform/Foundation/QRV_AddressSanitizer.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <atomic>
#include <thread>

class HostileHttpServer {
public:
    enum class Framing {
        Chunked,           // chunks of chunkBytes for ever
        HugeLength,        // "Content-Length: 1099511627776"
        UntilClose,        // no length: the body ends when the connection does
        OneGiantChunk,     // one chunk announced as "7fffffffffff" bytes
        EndlessHeaderLine, // a header line that never reaches its line end
        EndlessHeaders,    // header lines for ever, never the blank line
    };

    // pauseMs: a pause after every piece (a trickle); 0 floods.
    HostileHttpServer(Framing framing, int chunkBytes, int pauseMs);
    ~HostileHttpServer();
    HostileHttpServer(const HostileHttpServer&) = delete;
    HostileHttpServer& operator=(const HostileHttpServer&) = delete;

    bool listening() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    // "127.0.0.1:<port>"
    QString hostAndPort() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    QUrl url(const QString& path = QStringLiteral("/")) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }
    qint64 sent() const { return m_sent; }
    int connections() const { return m_connections; }
    // Whether the client closed the connection while the answer was still going.
    bool clientLeft() const { return m_clientLeft; }

    // The body's opening: a whole XML document, so that what arrived before a cut would parse.
    static QByteArray opening();

private:
    void serve();
    bool sendAll(int fd, const QByteArray& bytes);
    void answer(int fd);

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

// The process's resident memory now, and the most it held since the last reset (VmHWM); -1 when /proc
// does not tell.
qint64 residentBytes();
qint64 peakResidentBytes();
// Starts the peak over from the memory held now; false where the kernel does not allow it.
bool resetPeakResidentBytes();

// What an exchange cut at its bounds may grow the process by. Natively a few MiB over the bounds;
// AddressSanitizer pads every block and keeps freed blocks aside, so there the same work holds several
// times more. Either is far below what an unbounded read of the tens of MiB sent reaches.
constexpr qint64 kBoundedExchangeGrowthBytes = QRV_ADDRESS_SANITIZER ? qint64(16) << 20 : qint64(4) << 20;

// The most the process held during a stretch of work: the peak where the kernel lets it be reset, what
// it holds at the end otherwise.
class ResidentGrowth {
public:
    ResidentGrowth()
        : m_peak(resetPeakResidentBytes()), m_before(m_peak ? peakResidentBytes() : residentBytes()) {}
    bool measured() const { return m_before > 0; }
    qint64 bytes() const { return (m_peak ? peakResidentBytes() : residentBytes()) - m_before; }

private:
    bool m_peak;
    qint64 m_before;
};
