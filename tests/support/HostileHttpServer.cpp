/*
 * Serves endless answers from one background thread, one client at a time. The constructor binds
 * and starts serve, which accepts a connection and hands it to answer; that reads the request
 * head, prepares a head, a first part and a repeated piece for the framing, and sends the piece
 * until sendAll fails. The counters and flags are atomic because the test reads them while the
 * thread writes. The functions at the end read the process's memory figures from /proc.
 */
#include "support/HostileHttpServer.h"

#include <QtCore/QFile>

#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

HostileHttpServer::HostileHttpServer(Framing framing, int chunkBytes, int pauseMs)
    : m_framing(framing), m_chunkBytes(chunkBytes), m_pauseMs(pauseMs) {
    // Port 0 lets the kernel choose a free port, which getsockname then reads back. When a step
    // fails, m_port stays 0, no thread is started and listening() answers false.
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

HostileHttpServer::~HostileHttpServer() {
    // The flag has to be set before the join, since the loops of the thread end on it; the
    // listener is closed last because serve polls it until then.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listener >= 0) ::close(m_listener);
}

QByteArray HostileHttpServer::opening() {
    return "<?xml version=\"1.0\"?><response><SimState>260</SimState></response>";
}

void HostileHttpServer::serve() {
    while (!m_stop) {
        pollfd p{m_listener, POLLIN, 0};
        // The short timeout lets the loop look at m_stop again while no client comes.
        if (::poll(&p, 1, 20) <= 0) continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ++m_connections;
        answer(client);
        ::close(client);
    }
}

bool HostileHttpServer::sendAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size() && !m_stop) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE
        // would end the test process.
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += n;
        m_sent += n;
    }
    return !m_stop;
}

void HostileHttpServer::answer(int fd) {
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
    QByteArray first;
    QByteArray piece;
    const QByteArray data(m_chunkBytes, ' ');
    switch (m_framing) {
    case Framing::Chunked:
        head += "Transfer-Encoding: chunked\r\n\r\n";
        // Chunk sizes are hexadecimal: the opening has 66 bytes, so its chunk begins with "42". A
        // chunkBytes of 0 would make the piece the closing chunk, so it must be positive.
        first = QByteArray::number(opening().size(), 16) + "\r\n" + opening() + "\r\n";
        piece = QByteArray::number(m_chunkBytes, 16) + "\r\n" + data + "\r\n";
        break;
    case Framing::OneGiantChunk:
        head += "Transfer-Encoding: chunked\r\n\r\n7fffffffffff\r\n";
        first = opening();
        piece = data;
        break;
    case Framing::HugeLength:
        head += "Content-Length: 1099511627776\r\n\r\n";
        first = opening();
        piece = data;
        break;
    case Framing::UntilClose:
        head += "Connection: close\r\n\r\n";
        first = opening();
        piece = data;
        break;
    case Framing::EndlessHeaderLine:
        head += "X-Padding: ";
        piece = QByteArray(m_chunkBytes, 'a');
        break;
    case Framing::EndlessHeaders:
        // A line has 17 bytes and is counted as 16, so the piece is at least chunkBytes long: 4096
        // gives 256 lines and 4352 bytes.
        for (int i = 0; i * 16 < m_chunkBytes; ++i)
            piece += "X-Padding: aaaa\r\n";
        break;
    }
    if (!sendAll(fd, head + first)) return;
    for (;;) {
        if (!sendAll(fd, piece)) {
            // sendAll fails both for a lost client and for a stop; only without a stop was it the
            // client that left.
            m_clientLeft = !m_stop;
            return;
        }
        if (m_pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(m_pauseMs));
    }
}

namespace {

qint64 statusKilobytes(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith(key)) continue;
        bool ok = false;
        // "VmRSS:   12345 kB" loses its key and blanks, and the first word left is 12345.
        const qint64 kb = line.mid(qsizetype(strlen(key))).trimmed().split(' ').value(0).toLongLong(&ok);
        return ok ? kb : -1;
    }
    return -1;
}

} // namespace

qint64 residentBytes() {
    const qint64 kb = statusKilobytes("VmRSS:");
    return kb < 0 ? -1 : kb * 1024;
}

qint64 peakResidentBytes() {
    const qint64 kb = statusKilobytes("VmHWM:");
    return kb < 0 ? -1 : kb * 1024;
}

bool resetPeakResidentBytes() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly)) return false;
    return clear.write("5") == 1;
}
