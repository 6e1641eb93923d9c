/*
 * Serves scripted HTTP/1.1 answers on a loopback port, over TLS once setTls has succeeded, and
 * records the requests it reads. start() binds the socket and launches acceptLoop, which gives
 * each connection a thread in serveConnection; that thread reads a request, records it, finds its
 * route, runs the handler and sends the response, repeating while the connection stays open.
 * m_mutex guards the routes, the recorded requests and the lists of connections and threads, while
 * m_changed announces new requests and shutdown. stop() sets m_stopping, wakes blocked threads and
 * joins them. Call setTls before start(), since connection threads read m_tls without the lock.
 */
#include "support/TestHttpServer.h"

#include <QtCore/QList>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Limits keep a misbehaving client from making the server grow without bound.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qsizetype kMaxBodyBytes = 64 * 1024 * 1024;
// The longest a single poll in readMore waits before m_stopping is looked at again.
constexpr int kPollSliceMs = 100;

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        // Other codes still get a well-formed status line, for example "HTTP/1.1 418 Status",
        // unless the response brings its own reason.
        return "Status";
    }
}

// Accepts digits only, so signs and spaces fail. Eighteen digits reach at most 999999999999999999,
// which fits in a qint64, so the multiplication cannot overflow. On failure value keeps what the
// caller put there.
bool parseDecimal(const QByteArray& text, qint64& value) {
    if (text.isEmpty() || text.size() > 18) return false;
    qint64 result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + (c - '0');
    }
    value = result;
    return true;
}

// The TLS session of the connection this thread serves (each connection has a thread of its own), or
// none for plain HTTP.
thread_local SSL* t_ssl = nullptr;

// ERR_get_error removes the oldest entry from this thread's error queue, so a second call reports
// the next error, not the same one.
QString openSSLError() {
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return QString::fromLatin1(text);
}

bool pathMatches(const QByteArray& pattern, const QByteArray& path) {
    if (pattern.endsWith('*')) return path.startsWith(pattern.left(pattern.size() - 1));
    return pattern == path;
}

} // namespace

// Names compare without regard to case, and the first of several equal headers wins. A null result
// means the header is absent; hasHeader tells that apart from a header with an empty value.
QByteArray TestHttpServer::Request::header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return QByteArray();
}

bool TestHttpServer::Request::hasHeader(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

TestHttpServer::Response TestHttpServer::Response::text(int status, const QByteArray& body,
                                                        const QByteArray& contentType) {
    Response r;
    r.status = status;
    r.body = body;
    r.headers.emplaceBack("Content-Type", contentType);
    return r;
}

TestHttpServer::TestHttpServer() = default;

TestHttpServer::~TestHttpServer() {
    // Connection threads create their sessions from m_tls, so they must be joined before the
    // context is freed.
    stop();
    if (m_tls) SSL_CTX_free(static_cast<SSL_CTX*>(m_tls));
}

// Builds a complete new context and swaps it in only at the end, so a failure leaves the previous
// one in use. The first certificate in chainPem must be the server's own; those after it are sent
// to clients as the rest of the chain.
bool TestHttpServer::setTls(const QByteArray& chainPem, const QByteArray& keyPem, QString* error) {
    auto fail = [&](const char* what) {
        if (error) *error = QStringLiteral("%1: %2").arg(QLatin1String(what), openSSLError());
        return false;
    };
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context) return fail("SSL_CTX_new");
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    bool ok = true;
    BIO* chain = BIO_new_mem_buf(chainPem.constData(), int(chainPem.size()));
    X509* leaf = PEM_read_bio_X509(chain, nullptr, nullptr, nullptr);
    ok = leaf && SSL_CTX_use_certificate(context, leaf) == 1;
    // The context holds its own reference to the leaf, so this one is released whether or not it
    // was accepted.
    X509_free(leaf);
    while (ok) {
        X509* extra = PEM_read_bio_X509(chain, nullptr, nullptr, nullptr);
        if (!extra) break;
        // The context owns what it was given.
        if (SSL_CTX_add_extra_chain_cert(context, extra) != 1) {
            X509_free(extra);
            ok = false;
        }
    }
    ERR_clear_error(); // the end of the chain reads as an error
    BIO_free(chain);
    if (!ok) {
        SSL_CTX_free(context);
        return fail("certificate");
    }
    BIO* keyBio = BIO_new_mem_buf(keyPem.constData(), int(keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    // The certificate is already loaded here, so a key that does not belong to it is rejected now
    // instead of at the first handshake.
    ok = key && SSL_CTX_use_PrivateKey(context, key) == 1 && SSL_CTX_check_private_key(context) == 1;
    EVP_PKEY_free(key);
    if (!ok) {
        SSL_CTX_free(context);
        return fail("private key");
    }
    if (m_tls) SSL_CTX_free(static_cast<SSL_CTX*>(m_tls));
    m_tls = context;
    return true;
}

bool TestHttpServer::start(QString* error) {
    auto fail = [&](const char* what) {
        if (error)
            *error =
                QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
        if (m_listenFd >= 0) ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    };
    // A joinable accept thread means the server is already running, so a second start() keeps the
    // current port and succeeds.
    if (m_acceptThread.joinable()) return true;
    m_stopping = false;
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) return fail("socket");
    int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, so servers running side by side do not collide;
    // getsockname below reads back the number that url() needs.
    addr.sin_port = 0;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) return fail("bind");
    if (::listen(m_listenFd, 64) < 0) return fail("listen");
    socklen_t len = sizeof addr;
    if (::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) < 0) return fail("getsockname");
    m_port = ntohs(addr.sin_port);
    if (::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) < 0) return fail("pipe");
    // The socket is already listening and the port known, so a client can connect as soon as
    // start() returns, even before the thread first polls.
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void TestHttpServer::stop() {
    if (!m_acceptThread.joinable()) return;
    {
        // m_stopping changes under the mutex so that a thread in pause() cannot test it, miss the
        // notification and then sleep its full delay. Connection threads also close their
        // descriptors under this lock, so every descriptor in the list is still open when it is
        // shut down.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Wakes connection threads blocked in poll() or recv().
        for (int fd : m_connectionFds)
            ::shutdown(fd, SHUT_RDWR);
    }
    m_changed.notify_all();
    char c = 'x';
    [[maybe_unused]] ssize_t n = ::write(m_wakePipe[1], &c, 1);
    // With the accept thread gone, no more connection threads can be added, so the list taken
    // below is complete.
    m_acceptThread.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        // The threads are moved out and joined without the lock, because each one needs m_mutex to
        // remove its descriptor before it ends; joining while holding it would deadlock.
        threads.swap(m_connectionThreads);
    }
    for (auto& t : threads)
        t.join();
    ::close(m_listenFd);
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
    m_listenFd = m_wakePipe[0] = m_wakePipe[1] = -1;
}

// The path should begin with a slash, as it directly follows the port. It is substituted last, so
// a sequence such as %20 in it is not taken for a placeholder.
QUrl TestHttpServer::url(const QString& path) const {
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(m_port)
                    .arg(path));
}

// Replaces a route whose method and pattern are textually equal, keeping the delay set for it. The
// new entry goes to the end of the list, which findRoute searches first, so registering a route
// again also raises its precedence.
void TestHttpServer::route(const QByteArray& method, const QByteArray& path, Handler handler) {
    std::lock_guard lock(m_mutex);
    int delay = 0;
    for (auto it = m_routes.begin(); it != m_routes.end(); ++it) {
        if (it->method == method && it->path == path) {
            delay = it->delayMs;
            m_routes.erase(it);
            break;
        }
    }
    m_routes.push_back({method, path, std::move(handler), delay});
}

void TestHttpServer::route(const QByteArray& method, const QByteArray& path, const Response& fixed) {
    route(method, path, [fixed](const Request&) { return fixed; });
}

void TestHttpServer::removeRoute(const QByteArray& method, const QByteArray& path) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_routes, [&](const Route& r) { return r.method == method && r.path == path; });
}

// Looks for the same literal method and pattern, not for routes that would match them. An existing
// entry is changed in place and keeps its precedence.
void TestHttpServer::setDelay(const QByteArray& method, const QByteArray& path, int delayMs) {
    std::lock_guard lock(m_mutex);
    for (auto& r : m_routes) {
        if (r.method == method && r.path == path) {
            r.delayMs = delayMs;
            return;
        }
    }
    // A delay may be set before its handler: the route answers 404 until a handler replaces it.
    m_routes.push_back({method, path, Handler(), delayMs});
}

QList<TestHttpServer::Request> TestHttpServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int TestHttpServer::requestCount() const {
    std::lock_guard lock(m_mutex);
    return int(m_requests.size());
}

void TestHttpServer::clearRequests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

// The count is the total recorded since the last clearRequests, not the number of new arrivals. A
// request is recorded before its handler runs, so true does not mean that its response was sent.
// False means the time ran out.
bool TestHttpServer::waitForRequests(int count, int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_requests.size() >= count; });
}

// Searches from the newest route to the oldest: after "/a*" and then "/a/b", a request for "/a/b"
// gets the second, but registered the other way round it gets the wildcard. The handler is
// returned as a copy so that it can run without m_mutex and may itself call methods that lock it.
std::pair<TestHttpServer::Handler, int> TestHttpServer::findRoute(const QByteArray& method,
                                                                  const QByteArray& path) const {
    std::lock_guard lock(m_mutex);
    for (auto it = m_routes.rbegin(); it != m_routes.rend(); ++it) {
        if ((it->method == "*" || it->method == method) && pathMatches(it->path, path))
            return {it->handler, it->delayMs};
    }
    return {Handler(), 0};
}

void TestHttpServer::acceptLoop() {
    while (!m_stopping) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        // Waits without a timeout; the byte stop() writes to the pipe is what ends an idle wait.
        int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents) break;
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Head and body are sent by separate calls, and without TCP_NODELAY the kernel could hold
        // back a small second write until the first is acknowledged.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lock(m_mutex);
        // Checked again under the lock: either the descriptor is listed before stop() walks the
        // list, or the flag is seen here and the connection is closed unserved.
        if (m_stopping) {
            ::close(fd);
            break;
        }
        m_connectionFds.push_back(fd);
        m_connectionThreads.emplace_back([this, fd] { serveConnection(fd); });
    }
}

// Runs on the connection's own thread until the client leaves, a request cannot be read, a
// response ends the connection or the server stops. The buffer outlives each request because one
// read may already contain the start of the next.
void TestHttpServer::serveConnection(int fd) {
    QByteArray buffer;
    SSL* ssl = nullptr;
    if (m_tls) {
        // OpenSSL writes with write(): a client that went away must not end the test with SIGPIPE.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        // The mask applies to this thread only; plain connections pass MSG_NOSIGNAL in sendAll
        // instead.
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        ssl = SSL_new(static_cast<SSL_CTX*>(m_tls));
        SSL_set_fd(ssl, fd);
        // Blocking: stop() shuts the socket down, which ends a handshake that waits.
        if (SSL_accept(ssl) != 1) {
            ++m_failedHandshakes;
            ERR_clear_error();
            SSL_free(ssl);
            ssl = nullptr;
            std::lock_guard lock(m_mutex);
            std::erase(m_connectionFds, fd);
            ::close(fd);
            return;
        }
        t_ssl = ssl;
    }
    while (!m_stopping) {
        Request request;
        // A malformed request gets no error response; the connection is simply closed and nothing
        // is recorded.
        if (!readRequest(fd, buffer, request)) break;
        {
            std::lock_guard lock(m_mutex);
            m_requests.append(request);
        }
        m_changed.notify_all();

        // Handlers run on connection threads, so two connections can be inside the same handler at
        // once, and state it shares needs its own protection.
        auto [handler, routeDelay] = findRoute(request.method, request.path);
        Response response;
        if (handler)
            response = handler(request);
        else
            response = Response::text(404, "not found\n");
        // The two delays add up: 50 ms from the handler and 200 ms from the route hold the answer
        // back for 250 ms.
        response.delayMs += routeDelay;

        // The client sees the connection end without a single response byte, though the request
        // was recorded.
        if (response.dropConnection) {
            pause(response.delayMs);
            break;
        }
        const bool clientCloses = request.header("Connection").compare("close", Qt::CaseInsensitive) == 0;
        if (!sendResponse(fd, request, response)) break;
        if (clientCloses || response.closeConnection) break;
    }
    if (ssl) {
        // The TLS closing message travels over the socket, so the session is ended before the
        // descriptor is closed.
        SSL_shutdown(ssl);
        SSL_free(ssl);
        t_ssl = nullptr;
        ERR_clear_error();
    }
    // Removing and closing happen under one lock; otherwise stop() could shut down a descriptor
    // number that the system had already given to something else.
    std::lock_guard lock(m_mutex);
    std::erase(m_connectionFds, fd);
    ::close(fd);
}

// Sleeps for the given time but wakes early when the server stops, and returns false in that case.
// Arriving requests also notify m_changed; the predicate sends the wait back to sleep for the
// remaining time.
bool TestHttpServer::pause(int ms) {
    if (ms <= 0) return !m_stopping;
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_stopping.load(); });
    return !m_stopping;
}

// Appends at least one byte and returns true, or returns false when the peer closed, the
// connection failed or the server is stopping.
bool TestHttpServer::readMore(int fd, QByteArray& buffer) {
    char chunk[16384];
    while (!m_stopping) {
        // Bytes OpenSSL has already decrypted no longer show up on the socket, so polling for them
        // could wait for data that never comes.
        if (!(t_ssl && SSL_pending(t_ssl) > 0)) {
            pollfd p{fd, POLLIN, 0};
            int n = ::poll(&p, 1, kPollSliceMs);
            if (n < 0 && errno != EINTR) return false;
            if (n <= 0) continue;
        }
        if (t_ssl) {
            const int got = SSL_read(t_ssl, chunk, sizeof chunk);
            if (got <= 0) {
                const int why = SSL_get_error(t_ssl, got);
                ERR_clear_error();
                // A TLS record may be incomplete or carry no application data, in which case the
                // session asks for another round and is not broken.
                if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) continue;
                return false;
            }
            buffer.append(chunk, got);
            return true;
        }
        ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return false;
        buffer.append(chunk, got);
        return true;
    }
    return false;
}

// Takes exactly one request off the front of the buffer and leaves any bytes after it for the next
// call. False means the connection cannot continue, as the buffer may then stop in the middle of a
// request.
bool TestHttpServer::readRequest(int fd, QByteArray& buffer, Request& request) {
    qsizetype headerEnd;
    while ((headerEnd = buffer.indexOf("\r\n\r\n")) < 0) {
        // Tested before each read of up to 16384 bytes, so an unfinished header can grow to 65536
        // + 16384 = 81920 bytes before it is refused.
        if (buffer.size() > kMaxHeaderBytes) return false;
        if (!readMore(fd, buffer)) return false;
    }
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes
    // below.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    buffer.remove(0, headerEnd + 4);

    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3) return false;
    request.method = requestLine[0];
    QByteArray target = requestLine[1];
    // "/a/b?x=1&y" gives the path "/a/b" and the query "x=1&y". Neither is percent-decoded, so
    // routes must be written as the client sends them.
    const qsizetype q = target.indexOf('?');
    request.path = q < 0 ? target : target.left(q);
    request.query = q < 0 ? QByteArray() : target.mid(q + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        request.headers.emplaceBack(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }

    // Checked before Content-Length, which is ignored for a chunked body.
    if (request.header("Transfer-Encoding").compare("chunked", Qt::CaseInsensitive) == 0) {
        for (;;) {
            qsizetype lineEnd;
            while ((lineEnd = buffer.indexOf("\r\n")) < 0) {
                if (buffer.size() > kMaxHeaderBytes) return false;
                if (!readMore(fd, buffer)) return false;
            }
            bool ok = false;
            // The size is hexadecimal and may be followed by an extension: "1a;x=y" announces 26
            // bytes.
            const qint64 size = buffer.left(lineEnd).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0 || request.body.size() + size > kMaxBodyBytes) return false;
            buffer.remove(0, lineEnd + 2);
            if (size == 0) {
                // Trailers, if any, end with an empty line.
                qsizetype end;
                // An end of 0 means the empty line is next and the body is complete; a larger
                // value is a trailer line, which is discarded.
                while ((end = buffer.indexOf("\r\n")) < 0)
                    if (!readMore(fd, buffer)) return false;
                while (end > 0) {
                    buffer.remove(0, end + 2);
                    while ((end = buffer.indexOf("\r\n")) < 0)
                        if (!readMore(fd, buffer)) return false;
                }
                buffer.remove(0, 2);
                return true;
            }
            // Each chunk's data is followed by a line break that is not part of the body, so a
            // 26-byte chunk needs 28 bytes in the buffer.
            while (buffer.size() < size + 2)
                if (!readMore(fd, buffer)) return false;
            request.body.append(buffer.left(size));
            buffer.remove(0, size + 2);
        }
    }

    qint64 length = 0;
    const QByteArray lengthText = request.header("Content-Length");
    // Without the header the length stays 0 and the body is empty. A value that is not a plain
    // number, or is above the limit, ends the connection.
    if (!lengthText.isNull() && (!parseDecimal(lengthText, length) || length > kMaxBodyBytes)) return false;
    while (buffer.size() < length)
        if (!readMore(fd, buffer)) return false;
    request.body = buffer.left(length);
    buffer.remove(0, length);
    return true;
}

// One call may take only part of the data, so both branches advance until nothing is left.
// SSL_write takes an int length, hence the pieces of at most 1 MiB.
bool TestHttpServer::sendAll(int fd, const char* data, qsizetype size) {
    if (t_ssl) {
        while (size > 0) {
            const int n = SSL_write(t_ssl, data, int(std::min<qsizetype>(size, 1 << 20)));
            if (n <= 0) {
                ERR_clear_error();
                return false;
            }
            data += n;
            size -= n;
        }
        return true;
    }
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

// The response is taken by value because a range request rewrites its status here.
bool TestHttpServer::sendResponse(int fd, const Request& request, Response response) {
    if (!pause(response.delayMs)) return false;

    QByteArray body = response.body;
    HeaderList extra;
    const QByteArray range = request.header("Range").trimmed();
    if (response.status == 200 && response.acceptRanges) {
        extra.emplaceBack("Accept-Ranges", "bytes");
        // With a 10-byte body, "bytes=2-5" sends 4 bytes as "bytes 2-5/10", "bytes=8-" sends the
        // last two, "bytes=4-99" is cut to 4-9, and "bytes=10-" gives 416. Several ranges, a
        // suffix such as "bytes=-3" or a reversed range fall through to the whole body with status
        // 200.
        if (range.startsWith("bytes=") && !range.contains(',')) {
            const QByteArray spec = range.mid(6);
            const qsizetype dash = spec.indexOf('-');
            qint64 first = -1, last = body.size() - 1;
            bool valid = dash > 0 && parseDecimal(spec.left(dash), first);
            if (valid && dash + 1 < spec.size())
                valid = parseDecimal(spec.mid(dash + 1), last) && last >= first;
            if (valid) {
                if (first >= body.size()) {
                    response.status = 416;
                    extra.emplaceBack("Content-Range", "bytes */" + QByteArray::number(body.size()));
                    body.clear();
                } else {
                    last = std::min<qint64>(last, body.size() - 1);
                    response.status = 206;
                    extra.append({"Content-Range", "bytes " + QByteArray::number(first) + '-' +
                                                       QByteArray::number(last) + '/' +
                                                       QByteArray::number(body.size())});
                    body = body.mid(first, last - first + 1);
                }
            }
        }
    }

    const bool headOnly = request.method == "HEAD";
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                      (response.reason.isEmpty() ? reasonPhrase(response.status) : response.reason) + "\r\n";
    for (const auto& h : std::as_const(response.headers))
        head += h.first + ": " + h.second + "\r\n";
    for (const auto& h : std::as_const(extra))
        head += h.first + ": " + h.second + "\r\n";
    // The two headers exclude each other: a chunked body is delimited by its frames, any other by
    // its length.
    if (response.chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (response.closeConnection) head += "Connection: close\r\n";
    head += "\r\n";
    if (!sendAll(fd, head.constData(), head.size())) return false;
    // HEAD receives the same headers as the full answer, including the body's length, but no body
    // bytes.
    if (headOnly) return true;

    if (!response.chunked) return sendAll(fd, body.constData(), body.size());
    // A chunk size of zero or less becomes 1, as the loop would otherwise never advance. Ten bytes
    // with a size of 4 go out as 4, 4 and 2, with the chunk delay before the second and third
    // only.
    const qsizetype step = std::max(1, response.chunkSize);
    for (qsizetype offset = 0; offset < body.size(); offset += step) {
        if (offset > 0 && !pause(response.chunkDelayMs)) return false;
        const QByteArray piece = body.mid(offset, step);
        const QByteArray frame = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        if (!sendAll(fd, frame.constData(), frame.size())) return false;
    }
    // A chunk of size zero and an empty line end the body; for an empty body this is all that is
    // sent.
    return sendAll(fd, "0\r\n\r\n", 5);
}
