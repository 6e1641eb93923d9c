/*
 * Forwards rights questions, privileged runs and secret calls to one process-wide backend, which
 * is created on first use or installed beforehand. The secret wrappers take the backend's reason
 * into a local string, pass it to the outage log and then hand it to the caller. Two helpers work
 * without the backend: one reads a socket peer's credentials from the kernel, the other forks,
 * executes and waits for a program, and the backends run their own programs through it. The shared
 * state is the backend pointer, guarded by a mutex, and an atomic flag that limits the outage
 * message.
 */
#include "Platform/Security/QRV_Security.h"

#include "Platform/Foundation/QRV_PlatformLog.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Security/QRV_SecurityLinux.h"
#include "Platform/Security/QRV_SecuritySim.h"

#include <atomic>
#include <mutex>
#include <vector>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace QRV_Security {

namespace {

// Held only while the pointer is read, created or replaced, not while a backend works, so a call
// that waits for the user does not block other threads here.
std::mutex g_backendMutex;
std::shared_ptr<Backend> g_backend;

// Answers a copy of the shared pointer: a call under way keeps its backend alive even if
// installBackend replaces it meanwhile.
std::shared_ptr<Backend> backend() {
    std::lock_guard<std::mutex> lock(g_backendMutex);
    if (!g_backend) {
        if (QRV_PlatformIsSim())
            g_backend = std::make_shared<QRV_SecuritySim>();
        else
            g_backend = std::make_shared<QRV_SecurityLinux>();
    }
    return g_backend;
}

// Whether the user was told that the secret store is not available. A start without a keyring touches
// every profile's password: one line says it, not one per item; an answer of the store (a found item, or
// "not found") ends the outage, and the next one is told again.
std::atomic<bool> g_unavailableTold{false};

// Works on the error text alone, so backends must begin an outage with exactly "not available". An
// empty text, as after a success, counts as an answer and arms the message again. From "not
// available: no session bus" the log shows "no session bus"; without a colon indexOf gives -1, and
// the whole text is used.
void noteSecretStore(const QString& error) {
    if (!error.startsWith(QLatin1String("not available"))) {
        g_unavailableTold.store(false);
        return;
    }
    // The exchange sets and tests the flag in one step: of several threads that fail at once, one
    // logs.
    if (g_unavailableTold.exchange(true)) return;
    const QString why = error.mid(error.indexOf(QLatin1Char(':')) + 1).trimmed();
    QRV_PlatformLog(QRV_Log_Error,
                    "The secret store is not available (%@): passwords and PINs are neither saved nor read",
                    why.isEmpty() ? error : why);
}

} // namespace

Backend::~Backend() = default;

const char* answerName(Answer answer) {
    switch (answer) {
    case Answer::Granted:
        return "granted";
    case Answer::Denied:
        return "denied";
    case Answer::Failed:
        return "failed";
    }
    // A value outside the enumerators ends here and reads as a failure, which callers treat as a
    // refusal.
    return "failed";
}

void installBackend(std::shared_ptr<Backend> b) {
    std::lock_guard<std::mutex> lock(g_backendMutex);
    g_backend = std::move(b);
    // A new store has not been found wanting yet.
    g_unavailableTold.store(false);
}

Answer authorize(const QString& right, const Subject& subject, bool allowInteraction) {
    return backend()->authorize(right, subject, allowInteraction);
}

bool runAsAdministrator(const QString& right, const QList<QStringList>& commands, QString* error) {
    return backend()->runAsAdministrator(right, commands, error);
}

bool storeSecret(const QString& service, const QString& account, const QByteArray& secret, QString* error) {
    // Collected locally because the outage log needs the reason even when the caller passes no
    // error pointer. The caller's string is overwritten on success too, so an old message does not
    // linger in it.
    QString why;
    const bool stored = backend()->storeSecret(service, account, secret, &why);
    noteSecretStore(why);
    if (error) *error = why;
    return stored;
}

std::optional<QByteArray> findSecret(const QString& service, const QString& account, QString* error) {
    QString why;
    std::optional<QByteArray> secret = backend()->findSecret(service, account, &why);
    noteSecretStore(why);
    if (error) *error = why;
    return secret;
}

bool removeSecret(const QString& service, const QString& account, QString* error) {
    QString why;
    const bool removed = backend()->removeSecret(service, account, &why);
    noteSecretStore(why);
    if (error) *error = why;
    return removed;
}

SecretLookup lookupSecret(const QString& service, const QString& account, bool allowInteraction) {
    SecretLookup lookup = backend()->lookupSecret(service, account, allowInteraction);
    noteSecretStore(lookup.error);
    return lookup;
}

// Calls the backend's own findSecret, not the free function, so the outage is noted once, by the
// free lookupSecret. A missing item is recognised by the exact text "not found"; a backend that
// words it differently would report Failed instead.
SecretLookup Backend::lookupSecret(const QString& service, const QString& account, bool) {
    SecretLookup lookup;
    if (const std::optional<QByteArray> secret = findSecret(service, account, &lookup.error)) {
        lookup.status = SecretStatus::Found;
        lookup.secret = *secret;
    } else {
        lookup.status =
            lookup.error == QLatin1String("not found") ? SecretStatus::NotFound : SecretStatus::Failed;
    }
    return lookup;
}

Subject currentProcess() {
    Subject s;
    s.pid = getpid();
    s.uid = getuid();
    s.gid = getgid();
    return s;
}

std::optional<Subject> connectedLocalPeer(int fd, QString* why) {
    auto refuse = [why](const char* text) -> std::optional<Subject> {
        if (why) *why = QString::fromLatin1(text);
        return std::nullopt;
    };
    // The checks go from general to specific, and each relies on the one before: the socket
    // options mean something only once the descriptor is known to be a socket.
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return refuse("no open descriptor");
    if (!S_ISSOCK(st.st_mode)) return refuse("not a socket");
    int value = 0;
    socklen_t length = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &value, &length) != 0 || value != AF_UNIX)
        return refuse("not a local socket");
    // getsockopt writes the size it used back into length, so it is set anew before each call.
    length = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &value, &length) != 0 || value != SOCK_STREAM)
        return refuse("not a stream socket");
    length = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &value, &length) != 0 || value != 0)
        return refuse("a listening socket");
    sockaddr_un address{};
    length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return refuse("not connected");
    ucred cred{};
    length = sizeof cred;
    // A short answer or a pid that is not positive is refused, since the subject must name a
    // process that can be looked up later.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred ||
        cred.pid <= 0)
        return refuse("no peer credentials");
    Subject subject;
    subject.pid = cred.pid;
    subject.uid = cred.uid;
    subject.gid = cred.gid;
    return subject;
}

// Hands the argument vector to execve as it is, so blanks or shell characters in an argument have
// no special meaning. A relative name is refused because execve does not search PATH.
int runProgram(const QStringList& argv, QString* error) {
    if (argv.isEmpty() || !argv.first().startsWith(QLatin1Char('/'))) {
        if (error) *error = QStringLiteral("no absolute program path");
        return -1;
    }
    // Everything the child needs is prepared before fork: only async-signal-safe calls after it.
    std::vector<QByteArray> storage;
    storage.reserve(argv.size());
    for (const QString& a : argv)
        storage.push_back(a.toLocal8Bit());
    // The pointers lead into the byte arrays of storage, so storage must be complete before the
    // first one is taken and must live until the child has called execve.
    std::vector<char*> args;
    for (QByteArray& a : storage)
        args.push_back(a.data());
    args.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        if (error) *error = QStringLiteral("fork: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    if (pid == 0) {
        // Only descriptors 0 and 1 are redirected; standard error stays the caller's. If the
        // caller had 0 or 1 closed, open may answer that very number, and closing it would undo
        // the redirection, hence the test for null > 1.
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            if (null > 1) close(null);
        }
        execve(args[0], args.data(), environ);
        // Reached only when execve failed. _exit leaves out the exit handlers and buffered output
        // copied from the parent. The parent receives 127 as an ordinary exit status.
        _exit(127);
    }
    int status = 0;
    // A signal handled by the caller can interrupt the wait; without the retry the status would be
    // lost and the ended child left unreaped.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            if (error)
                *error = QStringLiteral("waitpid: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return -1;
        }
    }
    // A killed program has no exit status, so it is reported as -1 with the signal number in the
    // text.
    if (!WIFEXITED(status)) {
        if (error)
            *error =
                QStringLiteral("%1 ended by signal %2").arg(argv.first(), QString::number(WTERMSIG(status)));
        return -1;
    }
    return WEXITSTATUS(status);
}

} // namespace QRV_Security
