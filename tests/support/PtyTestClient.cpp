/*
 * Drives one end of a pty with non-blocking I/O, where poll does the waiting and a steady-clock
 * deadline bounds each loop. The three read methods share readWhile and differ only in the test
 * that ends it, while command joins a write to a read up to the final result. The descriptor is
 * the only state kept between calls, so each read starts with an empty collection of bytes.
 */
#include "support/PtyTestClient.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

bool PtyTestClient::open(const QString& path)
{
    close();
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal. With O_NONBLOCK a full
    // or empty terminal returns at once instead of blocking past the deadlines below.
    m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) return false;
    // Raw mode switches off echo and the CR/LF translation, which would otherwise change the bytes
    // in either direction.
    termios t{};
    if (::tcgetattr(m_fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(m_fd, TCSANOW, &t);
    }
    return true;
}

void PtyTestClient::close()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool PtyTestClient::write(const QByteArray& bytes)
{
    qsizetype done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, bytes.size() - done);
        if (n > 0) {
            done += n;
            continue;
        }
        // A full buffer or an interrupting signal is no failure: the rest is tried again after a
        // wait of at most 50 ms, until the two seconds are over.
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() > deadline) return false;
        pollfd p{m_fd, POLLOUT, 0};
        ::poll(&p, 1, 50);
    }
    return true;
}

bool PtyTestClient::endsWithFinalResult(const QByteArray& bytes)
{
    if (bytes.endsWith("\r\n> ")) return true;
    if (!bytes.endsWith("\r\n")) return false;
    const QByteArray body = bytes.left(bytes.size() - 2);
    // For "\r\nOK\r\n" the body is "\r\nOK", its last LF is at 1 and the line starts at 2, which
    // gives "OK". Without an LF, -1 + 1 starts at 0 and takes the whole body.
    const qsizetype start = body.lastIndexOf('\n') + 1;
    const QByteArray last = body.mid(start);
    static const char* const exact[] = {"OK", "ERROR", "NO CARRIER", "BUSY", "NO ANSWER", "NO DIALTONE"};
    for (const char* e : exact)
        if (last == e) return true;
    return last.startsWith("+CME ERROR:") || last.startsWith("+CMS ERROR:") || last.startsWith("CONNECT");
}

// The test sees everything gathered so far, not just the newest piece, so a result split between
// two reads is still found. On time-out the partial bytes are returned.
template <typename Done> static QByteArray readWhile(int fd, int timeoutMs, Done done)
{
    QByteArray all;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) continue;
        all.append(buf, n);
        if (done(all)) break;
    }
    return all;
}

QByteArray PtyTestClient::readUntilFinal(int timeoutMs)
{
    return readWhile(m_fd, timeoutMs, [](const QByteArray& b) { return endsWithFinalResult(b); });
}

QByteArray PtyTestClient::readUntil(const QByteArray& marker, int timeoutMs)
{
    return readWhile(m_fd, timeoutMs, [&](const QByteArray& b) { return b.contains(marker); });
}

QByteArray PtyTestClient::readFor(int ms)
{
    return readWhile(m_fd, ms, [](const QByteArray&) { return false; });
}

QByteArray PtyTestClient::command(const QByteArray& line, int timeoutMs)
{
    if (!write(line + '\r')) return QByteArray();
    return readUntilFinal(timeoutMs);
}

QList<QByteArray> PtyTestClient::lines(const QByteArray& answer)
{
    QList<QByteArray> out;
    QByteArray normalized = answer;
    normalized.replace('\r', '\n');
    for (const QByteArray& l : normalized.split('\n'))
        if (!l.isEmpty()) out.append(l);
    return out;
}
