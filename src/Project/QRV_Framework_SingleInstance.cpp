#include "Project/QRV_Framework_SingleInstance.h"

#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QSocketNotifier>
#include <QtCore/QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char kRequest[] = "come forward\n";
const QString kSocketName = QStringLiteral("Instance.socket");
constexpr char kAnswer[] = "ok\n";
// How long either side waits for the other's few bytes once connected.
constexpr int kExchangeMs = 1000;

// A Unix socket's address holds at most 107 bytes of path, which a deep home folder exceeds. Such a
// socket is reached through a descriptor of its folder instead: "/proc/self/fd/<n>/<name>" names the
// same file for as long as the descriptor is open.
class SocketAddress {
public:
    SocketAddress(const QString& folder, const QString& name) {
        m_address.sun_family = AF_UNIX;
        QByteArray native = QFile::encodeName(folder + QLatin1Char('/') + name);
        if (native.size() >= qsizetype(sizeof m_address.sun_path)) {
            m_folderFD = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (m_folderFD < 0) return;
            native = "/proc/self/fd/" + QByteArray::number(m_folderFD) + '/' + QFile::encodeName(name);
            if (native.size() >= qsizetype(sizeof m_address.sun_path)) return;
        }
        std::memcpy(m_address.sun_path, native.constData(), size_t(native.size()));
        m_valid = true;
    }
    ~SocketAddress() {
        if (m_folderFD >= 0) ::close(m_folderFD);
    }
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;

    bool isValid() const { return m_valid; }
    const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&m_address); }
    socklen_t size() const { return sizeof m_address; }
    const char* path() const { return m_address.sun_path; }

private:
    sockaddr_un m_address{};
    int m_folderFD = -1;
    bool m_valid = false;
};

// Reads until the text arrived, the peer closed or the time is up.
bool receive(int fd, const char* expected, int timeoutMs) {
    const size_t length = std::strlen(expected);
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    while (size_t(got.size()) < length) {
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, length - size_t(got.size())));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got.append(buffer, qsizetype(n));
    }
    return got == QByteArray(expected);
}

bool sendAll(int fd, const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::send(fd, text, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text += n;
        left -= size_t(n);
    }
    return true;
}

} // namespace

QRV_Framework_SingleInstance::QRV_Framework_SingleInstance()
    : QRV_Framework_SingleInstance(QRV_Framework_UserFilePath()) {}

QRV_Framework_SingleInstance::QRV_Framework_SingleInstance(const QString& folder) : m_folder(folder) {}

QRV_Framework_SingleInstance::~QRV_Framework_SingleInstance() {
    delete m_notifier;
    if (m_listenFD >= 0) {
        ::close(m_listenFD);
        // Only the lock's holder removes the socket: a later copy binds it afresh anyway.
        ::unlink(QFile::encodeName(socketPath()).constData());
    }
    if (m_lockFD >= 0) ::close(m_lockFD);
}

QString QRV_Framework_SingleInstance::lockPath() const {
    return m_folder + QStringLiteral("/Instance.lock");
}

QString QRV_Framework_SingleInstance::socketPath() const {
    return m_folder + QLatin1Char('/') + kSocketName;
}

QRV_Framework_SingleInstance::Claim QRV_Framework_SingleInstance::claim() {
    if (m_folder.isEmpty()) return Claim::Unguarded; // logged where the folder was looked for
    const SocketAddress address(m_folder, kSocketName);
    if (!address.isValid()) {
        QRV_Log(QRV_Log_Error, "No single-copy guard: no socket can be made in \"%@\": %s", m_folder,
                std::strerror(errno));
        return Claim::Unguarded;
    }
    // Close-on-exec: the privileged service, a child that executes the starter, must not keep the lock.
    const int lock =
        ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) {
        QRV_Log(QRV_Log_Error, "No single-copy guard: \"%@\": %s", lockPath(), std::strerror(errno));
        return Claim::Unguarded;
    }
    int locked;
    do {
        locked = ::flock(lock, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(lock);
        if (error == EWOULDBLOCK) return Claim::Running;
        QRV_Log(QRV_Log_Error, "No single-copy guard: \"%@\": %s", lockPath(), std::strerror(error));
        return Claim::Unguarded;
    }
    m_lockFD = lock;

    // With the lock held, a socket left by a copy that crashed is ours to replace.
    ::unlink(address.path());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || ::bind(listener, address.address(), address.size()) != 0 ||
        ::listen(listener, 8) != 0) {
        // The lock alone still keeps a second copy out; it just cannot ask this one to come forward.
        QRV_Log(QRV_Log_Error, "Unable to listen on \"%@\": %s", socketPath(), std::strerror(errno));
        if (listener >= 0) ::close(listener);
        return Claim::First;
    }
    m_listenFD = listener;
    return Claim::First;
}

void QRV_Framework_SingleInstance::startServing(std::function<void()> comeForward) {
    m_comeForward = std::move(comeForward);
    if (m_listenFD < 0 || m_notifier) return;
    // Owned by the application object, so it goes while the event loop's dispatcher still exists.
    m_notifier = new QSocketNotifier(m_listenFD, QSocketNotifier::Read, QCoreApplication::instance());
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { serveOne(); });
}

void QRV_Framework_SingleInstance::serveOne() {
    const int peer = ::accept4(m_listenFD, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    const bool sameUser = ::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
                          credentials.uid == ::geteuid();
    if (!sameUser) {
        QRV_Log(QRV_Log_Error, "Refused a request to come forward from user %u", unsigned(credentials.uid));
    } else if (!receive(peer, kRequest, kExchangeMs)) {
        QRV_Log(QRV_Log_Error, "Unreadable request on \"%@\"", socketPath());
    } else {
        QRV_Log(QRV_Log_Milestone, "Another start (process %d) asked the application to come forward",
                int(credentials.pid));
        sendAll(peer, kAnswer);
        if (m_comeForward) m_comeForward();
    }
    ::close(peer);
}

bool QRV_Framework_SingleInstance::askRunningToComeForward(int timeoutMs) {
    const SocketAddress address(m_folder, kSocketName);
    if (!address.isValid()) return false;
    QElapsedTimer timer;
    timer.start();
    // The running copy binds its socket right after it takes the lock; between the two, or while an
    // earlier copy's socket is being replaced, connecting fails for a moment.
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (::connect(fd, address.address(), address.size()) == 0) {
            const bool sent = sendAll(fd, kRequest);
            // The answer comes once the running copy's event loop runs; a copy still starting answers
            // later, and the request waits for it.
            const bool answered = sent && receive(fd, kAnswer, kExchangeMs);
            ::close(fd);
            if (sent)
                QRV_Log(QRV_Log_Milestone, "Already running: asked it to come forward (%s)",
                        answered ? "it did" : "it is still starting");
            return sent;
        }
        const int error = errno;
        ::close(fd);
        if ((error != ENOENT && error != ECONNREFUSED && error != EAGAIN) || timer.elapsed() >= timeoutMs) {
            QRV_Log(QRV_Log_Error, "Already running, but it cannot be reached at \"%@\": %s", socketPath(),
                    std::strerror(error));
            return false;
        }
        QThread::msleep(50);
    }
}
