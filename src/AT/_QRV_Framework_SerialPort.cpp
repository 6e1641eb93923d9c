#include "AT/_QRV_Framework_SerialPort.h"

#include "AT/QRV_Framework_CloserThread.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/_QRV_Framework_Thread_Signal.h"

#include <QtCore/QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// The process-wide state and the I/O thread "Serial Ports".
struct _QRV_Framework_SerialPort::IOThread {
    std::mutex portsMutex;
    std::vector<Ref> ports;
    int pipe[2] = {-1, -1};
    // The close handshake: 1 while a closing thread waits for the I/O thread to begin a new pass.
    std::mutex syncMutex;
    std::condition_variable syncCondition;
    int syncState = 0;
    std::thread::id threadID;

    static IOThread* instance();

    void wake() {
        const char byte = 0;
        // A full pipe already holds a wake-up; the write end is non-blocking.
        while (::write(pipe[1], &byte, 1) < 0 && errno == EINTR) {
        }
    }
    void add(const Ref& port) {
        {
            std::lock_guard lock(portsMutex);
            if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
        }
        wake();
    }
    void remove(const _QRV_Framework_SerialPort* port) {
        std::lock_guard lock(portsMutex);
        ports.erase(
            std::remove_if(ports.begin(), ports.end(), [port](const Ref& p) { return p.get() == port; }),
            ports.end());
    }
    // Waits until the I/O thread has begun a pass after this call, so it no longer watches a descriptor
    // that was marked closed before the call.
    void waitForNewPass() {
        QRV_Assert(std::this_thread::get_id() != threadID);
        {
            std::unique_lock lock(syncMutex);
            syncCondition.wait(lock, [this] { return syncState == 0; });
            syncState = 1;
        }
        wake();
        std::unique_lock lock(syncMutex);
        syncCondition.wait(lock, [this] { return syncState == 0; });
        // Other closing threads may be waiting for their turn.
        syncCondition.notify_all();
    }

    void run();
};

namespace {
_QRV_Framework_SerialPort::IOThread* g_io = nullptr;
bool g_ioFailed = false;

constexpr qsizetype kReadChunk = 1024;
// A port whose device keeps ending its input right after being reopened is given up, so that a device
// that reports end of file forever cannot keep the I/O thread busy.
constexpr qint64 kMinReopenIntervalMs = 1000;
constexpr int kFlushQuietMs = 100;
constexpr qint64 kFlushLimitMs = 2000;

// The guards against devices that misbehave use the machine's own monotonic clock: they bound real
// work, which a test's manual clock must not stretch.
qint64 nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

_QRV_Framework_SerialPort::IOThread* _QRV_Framework_SerialPort::IOThread::instance() {
    return g_io;
}

bool _QRV_Framework_SerialPort::QRV_Framework_Init() {
    std::lock_guard lock(QRV_Framework_GlobalMutex());
    if (g_io) return true;
    if (g_ioFailed) return false;
    auto* io = new IOThread();
    if (::pipe2(io->pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        const int error = errno;
        QRV_Log(QRV_Log_Error, "pipe() failed: %s", std::strerror(error));
        delete io;
        g_ioFailed = true;
        return false;
    }
    g_io = io;
    // Never ends; the state lives until the process ends.
    std::thread thread([io] { io->run(); });
    io->threadID = thread.get_id();
    thread.detach();
    return true;
}

void _QRV_Framework_SerialPort::IOThread::run() {
    QRV_Framework_SetThreadName(QStringLiteral("Serial Ports"));
    struct Watched {
        Ref port;
        int fd;
    };
    std::vector<pollfd> fds;
    std::vector<Watched> watched;
    for (;;) {
        {
            std::lock_guard lock(syncMutex);
            if (syncState == 1) {
                syncState = 0;
                syncCondition.notify_all();
            }
        }

        fds.clear();
        watched.clear();
        fds.push_back({pipe[0], POLLIN, 0});
        {
            // One port lock at a time: first what each port needs, then the coupled ports' backlog.
            struct Candidate {
                Ref port;
                int fd;
                bool wantsWrite;
                const _QRV_Framework_SerialPort* peer;
            };
            std::vector<Candidate> candidates;
            std::vector<std::pair<const _QRV_Framework_SerialPort*, qsizetype>> backlog;
            std::lock_guard lock(portsMutex);
            for (const Ref& port : ports) {
                std::lock_guard portLock(port->m_mutex);
                const qsizetype pending = port->m_write.size() - port->m_writePosition;
                backlog.emplace_back(port.get(), pending);
                if (!port->isServedLocked()) continue;
                const _QRV_Framework_SerialPort* peer =
                    port->m_virtual ? port->m_virtual.get() : port->m_virtualOwner.lock().get();
                candidates.push_back({port, port->m_fd, pending > 0, peer});
            }
            for (const Candidate& c : candidates) {
                short events = POLLOUT;
                if (!c.wantsWrite) events = 0;
                // A coupled port whose peer does not drain is not read until it does.
                bool peerBacklogged = false;
                for (const auto& [port, pending] : backlog) {
                    if (port == c.peer) peerBacklogged = pending > kMaxPeerBacklog;
                }
                if (!peerBacklogged) events |= POLLIN;
                if (!events) continue;
                fds.push_back({c.fd, events, 0});
                watched.push_back({c.port, c.fd});
            }
        }

        const int ready = ::poll(fds.data(), nfds_t(fds.size()), -1);
        if (ready <= 0) {
            if (ready < 0 && errno == EINTR) continue;
            const int error = errno;
            QRV_Log(QRV_Log_Error, "select() failed: %s", std::strerror(error));
            std::this_thread::sleep_for(std::chrono::seconds(1));
            continue;
        }
        if (fds[0].revents) {
            char drain[128];
            while (::read(pipe[0], drain, sizeof drain) < 0 && errno == EINTR) {
            }
        }

        for (std::size_t i = 0; i < watched.size(); ++i) {
            const short revents = fds[i + 1].revents;
            if (!revents) continue;
            const Ref& port = watched[i].port;
            QByteArray forPeer;
            Ref peer;
            {
                std::lock_guard portLock(port->m_mutex);
                // The port may have been closed, ended or reopened on another descriptor meanwhile.
                if (!port->isServedLocked() || port->m_fd != watched[i].fd) continue;
                bool moved = false;
                if (revents & POLLOUT) moved |= port->handleWrite();
                if ((revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) && port->isServedLocked())
                    moved |= port->handleRead(forPeer);
                peer = port->m_virtual ? port->m_virtual : port->m_virtualOwner.lock();
                if (moved && !peer && port->m_signal) port->m_signal->Signal();
            }
            // Copied to the peer outside the reading port's lock, so no two port locks are held at once.
            if (!forPeer.isEmpty()) {
                if (peer) {
                    std::lock_guard peerLock(peer->m_mutex);
                    if (peer->m_write.size() == peer->m_writePosition) {
                        peer->m_write.clear();
                        peer->m_writePosition = 0;
                    }
                    peer->m_write.append(forPeer);
                } else {
                    // Uncoupled meanwhile: the bytes belong to the owner again.
                    std::lock_guard portLock(port->m_mutex);
                    port->m_read.append(forPeer);
                    if (port->m_signal) port->m_signal->Signal();
                }
            }
        }
    }
}

// --- Creating and ending ---------------------------------------------------------------------------------

_QRV_Framework_SerialPort::_QRV_Framework_SerialPort(const QString& path, bool pseudoTerminal)
    : m_path(path), m_isPseudoTerminal(pseudoTerminal) {
    m_description = QRV_Format("%@ (%@)", QRV_Object::description(), m_path);
}

_QRV_Framework_SerialPort::~_QRV_Framework_SerialPort() {
    QRV_AssertObject(!m_signal && !m_virtual && m_virtualOwner.expired(), QVariant(m_description));
    if (m_virtualSlaveFd >= 0) ::close(m_virtualSlaveFd);
}

_QRV_Framework_SerialPort::Ref _QRV_Framework_SerialPort::self() {
    return std::static_pointer_cast<_QRV_Framework_SerialPort>(shared_from_this());
}

_QRV_Framework_SerialPort::Ref
_QRV_Framework_SerialPort::QRV_Framework_SerialPort_Init(const QString& path,
                                                         _QRV_Framework_Thread_Signal* signal) {
    if (!QRV_Framework_Init()) return nullptr;
    Ref port(new _QRV_Framework_SerialPort(path, false));
    {
        std::lock_guard lock(port->m_mutex);
        if (signal) {
            port->m_signal = signal;
        } else {
            port->m_signal = new _QRV_Framework_Thread_Signal();
            port->m_ownsSignal = true;
        }
    }
    if (port->PerformOpen()) g_io->add(port);
    return port;
}

_QRV_Framework_SerialPort::Ref _QRV_Framework_SerialPort::QRV_Framework_SerialPort_InitVirtual() {
    if (!QRV_Framework_Init()) return nullptr;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        const int error = errno;
        QRV_Log(QRV_Log_Error, "%s(%@) failed: %s", "posix_openpt", QStringLiteral("/dev/ptmx"),
                std::strerror(error));
        return nullptr;
    }
    char name[128] = {};
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
        const int error = errno;
        QRV_Log(QRV_Log_Error, "%s(%@) failed: %s", "ptsname", QStringLiteral("/dev/ptmx"),
                std::strerror(error));
        ::close(master);
        return nullptr;
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        const int error = errno;
        QRV_Log(QRV_Log_Error, "%s(%@) failed: %s", "open", QString::fromLocal8Bit(name),
                std::strerror(error));
        ::close(master);
        return nullptr;
    }
    Ref port(new _QRV_Framework_SerialPort(QString::fromLocal8Bit(name), true));
    port->m_fd = master;
    port->m_virtualSlaveFd = slave;
    QRV_Log(QRV_Log_Milestone, "Pseudo tty is %@", port->m_path);
    // The slave is the user's own; the PPP daemon runs as root and opens it by its path.
    ::fchmod(slave, S_IRUSR | S_IWUSR);
    ::ioctl(slave, TIOCNXCL);
    // Raw from the start: with the default settings the line discipline would echo the modem's bytes
    // back to the modem and translate CR/LF until the PPP daemon sets its own mode.
    termios settings;
    if (::tcgetattr(slave, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(slave, TCSANOW, &settings);
    }
    const int flags = ::fcntl(master, F_GETFL);
    if (flags < 0 || ::fcntl(master, F_SETFL, flags | O_NONBLOCK) < 0) {
        const int error = errno;
        QRV_Log(QRV_Log_Error, "fcntl(%@) failed: %s", port->m_path, std::strerror(error));
    }
    g_io->add(port);
    return port;
}

void _QRV_Framework_SerialPort::releaseSignal() {
    // Called with the lock held.
    _QRV_Framework_Thread_Signal* signal = m_signal;
    m_signal = nullptr;
    if (signal && m_ownsSignal) {
        if (QThread::currentThread() == signal->owner())
            delete signal;
        else
            signal->deleteLater();
    }
    m_ownsSignal = false;
}

void _QRV_Framework_SerialPort::invalidate() {
    bool hasSignal;
    {
        std::lock_guard lock(m_mutex);
        hasSignal = m_signal != nullptr;
    }
    if (hasSignal) {
        QRV_Framework_SerialPort_ReleaseVirtual();
    } else {
        std::lock_guard lock(m_mutex);
        m_virtualOwner.reset();
    }
    {
        std::lock_guard lock(m_mutex);
        releaseSignal();
        m_invalidated = true;
    }
    // Removed from the set outside the port's lock: the I/O thread takes the set's lock first.
    if (g_io) {
        g_io->remove(this);
        g_io->wake();
    }
    QRV_Framework_SerialPort_Close();
}

// --- Opening and closing -----------------------------------------------------------------------------------

bool _QRV_Framework_SerialPort::PerformOpen() {
    std::lock_guard lock(m_mutex);
    if (m_fd != -1 && m_fd != 0) return false;
    if (m_isPseudoTerminal) {
        // The path of a pseudo-terminal port names its slave side; opening it would make the port talk to
        // itself instead of to the PPP daemon.
        QRV_Log(QRV_Log_Error, "Pseudo tty %@ is not reopened by its path", m_path);
        return false;
    }
    const QByteArray path = m_path.toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        QRV_Log(QRV_Log_Error, "%s(%@) failed: %s", "open", m_path, std::strerror(error));
        return false;
    }
    termios settings;
    if (::tcgetattr(fd, &settings) != 0) {
        const int error = errno;
        ::close(fd);
        QRV_Log(QRV_Log_Error, "%s(%@) failed: %s", "tcgetattr", m_path, std::strerror(error));
        return false;
    }
    // Raw mode: 8 data bits, no parity, no echo, no canonical input, no translation; speed, stop bits
    // and flow control stay as the driver set them.
    ::cfmakeraw(&settings);
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
        const int error = errno;
        ::close(fd);
        QRV_Log(QRV_Log_Error, "%s(%@) failed: %s", "tcsetattr", m_path, std::strerror(error));
        return false;
    }
    m_fd = fd;
    m_error = false;
    return true;
}

bool _QRV_Framework_SerialPort::QRV_Framework_SerialPort_Open() {
    if (!PerformOpen()) return false;
    // A port whose first open failed was never served; it is served from now on.
    bool served;
    {
        std::lock_guard lock(m_mutex);
        served = !m_invalidated;
    }
    if (served && g_io) g_io->add(self());
    return true;
}

bool _QRV_Framework_SerialPort::QRV_Framework_SerialPort_Close() {
    int fd;
    {
        std::lock_guard lock(m_mutex);
        fd = m_fd;
        QRV_Log(QRV_Log_Calls, "%@ (%d)", m_path, fd);
        m_fd = -1;
    }
    const bool wasOpen = fd != -1 && fd != 0;
    if (wasOpen) {
        if (g_io) g_io->waitForNewPass();
        QRV_Framework_CloserThread::Class_CloseHandle(fd);
    }
    std::lock_guard lock(m_mutex);
    if (m_virtualSlaveFd >= 0) {
        ::close(m_virtualSlaveFd);
        m_virtualSlaveFd = -1;
    }
    return wasOpen;
}

bool _QRV_Framework_SerialPort::QRV_Framework_SerialPort_IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_fd != -1 && m_fd != 0;
}

QString _QRV_Framework_SerialPort::QRV_Framework_SerialPort_Path() const {
    return m_path;
}

bool _QRV_Framework_SerialPort::isServedLocked() const {
    if (!m_signal && !m_virtual && m_virtualOwner.expired()) return false;
    return !m_error && m_fd != -1 && m_fd != 0;
}

bool _QRV_Framework_SerialPort::reopenAfterFailure(const char* what) {
    // Called on the I/O thread with the lock held; the descriptor is closed here directly, the I/O thread
    // being the only one that watches it.
    ::close(m_fd);
    m_fd = -1;
    if (m_isPseudoTerminal) {
        m_error = true;
        return false;
    }
    const qint64 now = nowMs();
    if (m_lastReopenMs >= 0 && now - m_lastReopenMs < kMinReopenIntervalMs) {
        QRV_Log(QRV_Log_Error, "%@: %s again right after reopening, giving up", m_path, what);
        m_error = true;
        return false;
    }
    m_lastReopenMs = now;
    if (!PerformOpen()) {
        // The device is gone: the port stays, not open, until its owner ends it.
        return false;
    }
    return true;
}

// --- Data ------------------------------------------------------------------------------------------------

void _QRV_Framework_SerialPort::QRV_Framework_SerialPort_WriteBytes(const char* bytes, qsizetype count) {
    if (count <= 0 || !bytes) return;
    {
        std::lock_guard lock(m_mutex);
        if (m_writePosition > 0 && m_writePosition * 2 >= m_write.size()) {
            m_write.remove(0, m_writePosition);
            m_writePosition = 0;
        }
        m_write.append(bytes, count);
    }
    if (g_io) g_io->wake();
}

void _QRV_Framework_SerialPort::QRV_Framework_SerialPort_WriteData(const QByteArray& data) {
    QRV_Framework_SerialPort_WriteBytes(data.constData(), data.size());
}

void _QRV_Framework_SerialPort::QRV_Framework_SerialPort_WriteCString(const char* string) {
    if (string) QRV_Framework_SerialPort_WriteBytes(string, qsizetype(std::strlen(string)));
}

_QRV_Framework_SerialPort::Line
_QRV_Framework_SerialPort::QRV_Framework_SerialPort_ReadLine(const QByteArray* prompt) {
    std::lock_guard lock(m_mutex);
    return m_read.readLine(prompt);
}

std::optional<QByteArray> _QRV_Framework_SerialPort::QRV_Framework_SerialPort_ReadData() {
    std::lock_guard lock(m_mutex);
    if (m_read.isEmpty()) return std::nullopt;
    return m_read.takeAll();
}

void _QRV_Framework_SerialPort::QRV_Framework_SerialPort_ReadData(QByteArray& buffer) {
    std::lock_guard lock(m_mutex);
    buffer.append(m_read.takeAll());
}

qsizetype _QRV_Framework_SerialPort::QRV_Framework_SerialPort_DropIncompleteLine() {
    std::lock_guard lock(m_mutex);
    return m_read.dropIncompleteLine();
}

bool _QRV_Framework_SerialPort::QRV_Framework_SerialPort_Flush() {
    std::lock_guard lock(m_mutex);
    if (m_fd == -1 || m_fd == 0) return false;
    const qint64 start = nowMs();
    char discard[kReadChunk];
    for (;;) {
        pollfd pfd{m_fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, kFlushQuietMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            QRV_Log(QRV_Log_Error, "select(%@) failed: %s", m_path, std::strerror(error));
            return false;
        }
        if (ready == 0) return true;
        const ssize_t got = ::read(m_fd, discard, sizeof discard);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            const int error = errno;
            QRV_Log(QRV_Log_Error, "read(%@) failed: %s", m_path, std::strerror(error));
            return false;
        }
        // End of file, or a device that never stops talking, must not hold the caller forever.
        if (got == 0 || nowMs() - start > kFlushLimitMs) {
            QRV_Log(QRV_Log_Error, "Flush(%@) gave up: the device did not fall silent", m_path);
            return false;
        }
    }
}

bool _QRV_Framework_SerialPort::handleWrite() {
    qsizetype pending = m_write.size() - m_writePosition;
    if (pending <= 0) return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const ssize_t written = ::write(m_fd, m_write.constData() + m_writePosition, size_t(pending));
        if (written > 0) {
            QRV_AssertObject(written <= pending, QVariant(m_description));
            m_writePosition += written;
            if (m_writePosition == m_write.size()) {
                m_write.clear();
                m_writePosition = 0;
            }
            return true;
        }
        if (written == 0) return false;
        const int error = errno;
        // EINTR: at once again. EAGAIN: the next writable event (retrying here could spin).
        if (error == EINTR) {
            --attempt;
            continue;
        }
        if (error == EAGAIN) return false;
        QRV_Log(QRV_Log_Error, "write(%@=%d) failed: %s", m_path, m_fd, std::strerror(error));
        if (error == EIO && reopenAfterFailure("write")) continue; // once more on the new descriptor
        m_error = true;
        return false;
    }
    return false;
}

bool _QRV_Framework_SerialPort::handleRead(QByteArray& forPeer) {
    char buffer[kReadChunk];
    const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
    if (got > 0) {
        if (m_virtual || !m_virtualOwner.expired()) {
            forPeer.append(buffer, got);
        } else {
            m_read.append(buffer, got);
            if (m_read.size() > kMaxReadBuffer) {
                QRV_Log(QRV_Log_Error, "Receive buffer of %@ overflowed; oldest bytes dropped", m_path);
                m_read.dropOldest(kMaxReadBuffer);
            }
        }
        return true;
    }
    if (got == 0) {
        QRV_Log(QRV_Log_Error, "read(%@) returned 0", m_path);
        reopenAfterFailure("end of file");
        return false;
    }
    const int error = errno;
    if (error == EINTR || error == EAGAIN) return false;
    QRV_Log(QRV_Log_Error, "read(%@) failed: %s", m_path, std::strerror(error));
    m_error = true;
    return false;
}

// --- Coupling --------------------------------------------------------------------------------------------

void _QRV_Framework_SerialPort::QRV_Framework_SerialPort_SetVirtual(const Ref& pseudoTerminal) {
    QRV_Assert(pseudoTerminal && pseudoTerminal.get() != this);
    QByteArray waiting;
    {
        // The device port's lock before the pseudo-terminal's.
        std::lock_guard lock(m_mutex);
        std::lock_guard peerLock(pseudoTerminal->m_mutex);
        QRV_AssertObject(m_signal && !m_virtual && m_virtualOwner.expired(), QVariant(m_description));
        QRV_AssertObject(!pseudoTerminal->m_virtual && pseudoTerminal->m_virtualOwner.expired(),
                         QVariant(pseudoTerminal->m_description));
        m_virtual = pseudoTerminal;
        pseudoTerminal->m_virtualOwner = self();
        waiting = m_read.takeAll();
    }
    // Bytes the AT reader has not taken belong to the PPP side now.
    pseudoTerminal->QRV_Framework_SerialPort_WriteData(waiting);
    if (g_io) g_io->wake();
}

void _QRV_Framework_SerialPort::QRV_Framework_SerialPort_ReleaseVirtual() {
    Ref pseudoTerminal;
    {
        std::lock_guard lock(m_mutex);
        if (!m_signal) return;
        pseudoTerminal = std::move(m_virtual);
        m_virtual.reset();
    }
    // Ended outside this port's lock: closing waits for the I/O thread.
    if (pseudoTerminal) pseudoTerminal->invalidate();
    if (g_io) g_io->wake();
}

_QRV_Framework_SerialPort::Ref _QRV_Framework_SerialPort::QRV_Framework_SerialPort_Virtual() const {
    std::lock_guard lock(m_mutex);
    return m_virtual;
}

QString _QRV_Framework_SerialPort::description() const {
    return m_description;
}
