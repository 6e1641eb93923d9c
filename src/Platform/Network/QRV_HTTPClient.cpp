#include "Platform/Network/QRV_HTTPClient.h"

#include "Platform/Foundation/QRV_LateLibrary.h"

#include <QtCore/QMetaObject>

// The calls go through the table below: the header's type-checking wrapper of curl_easy_setopt would call
// the library's own symbol.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <mutex>

#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>

// libcurl and the libraries it brings (TLS, Kerberos, LDAP, SSH, ...) are loaded with the first exchange,
// not with the program: the start's own exchanges come after its window's first paint. The TLS context's
// function comes from the libssl libcurl brought, the certificates' from its libcrypto.
// clang-format off
#define QRV_CURL_FUNCTIONS(X)      \
    X(curl_global_init)            \
    X(curl_easy_init)              \
    X(curl_easy_cleanup)           \
    X(curl_easy_setopt)            \
    X(curl_easy_strerror)          \
    X(curl_multi_init)             \
    X(curl_multi_cleanup)          \
    X(curl_multi_wakeup)           \
    X(curl_multi_add_handle)       \
    X(curl_multi_remove_handle)    \
    X(curl_multi_perform)          \
    X(curl_multi_info_read)        \
    X(curl_multi_poll)             \
    X(curl_slist_append)           \
    X(curl_slist_free_all)         \
    X(SSL_CTX_get_cert_store)      \
    X(BIO_new_mem_buf)             \
    X(BIO_free)                    \
    X(PEM_read_bio_X509)           \
    X(X509_STORE_add_cert)         \
    X(X509_free)
// clang-format on

// Outside the anonymous namespace: the exchange's state, a class of the header, keeps a pointer to it.
struct QRV_HTTPCurl {
    QRV_CURL_FUNCTIONS(QRV_LATE_FUNCTION)
};

namespace {

// libcurl, set up once for the process; nothing, with the reason in error, when it cannot be loaded or
// set up.
const QRV_HTTPCurl* curl(QString* error) {
    static QRV_HTTPCurl table;
    static const QString failure = [] {
        QString why = QRV_LateLibrary_Open("libcurl.so.4", {QRV_CURL_FUNCTIONS(QRV_LATE_SYMBOL)});
        if (why.isEmpty() && table.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            why = QStringLiteral("libcurl could not be set up");
        return why;
    }();
    return QRV_LateLibrary_Table(table, failure, error);
}

// The status of a status line ("HTTP/1.1 200 OK"); 0 when the line is none.
int statusOfLine(const QByteArray& line) {
    if (!line.startsWith("HTTP/")) return 0;
    const QList<QByteArray> parts = line.simplified().split(' ');
    if (parts.size() < 2 || parts[1].size() != 3) return 0;
    bool ok = false;
    const int status = parts[1].toInt(&ok);
    return ok ? status : 0;
}

} // namespace

QByteArray QRV_HTTPResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return QByteArray();
}

QString QRV_HTTPResponse::mimeType() const {
    const QByteArray type = header("Content-Type");
    if (type.isEmpty()) return QString();
    const qsizetype semicolon = type.indexOf(';');
    return QString::fromLatin1(type.left(semicolon < 0 ? type.size() : semicolon).trimmed());
}

struct QRV_HTTPExchange::State {
    QRV_HTTPRequest request;
    const QRV_HTTPCurl* lib = nullptr;
    QString noClient; // why there is no libcurl
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    std::atomic<bool> cancelled{false};
    bool performed = false;

    // Of the exchange in progress, touched only by the performing thread.
    QRV_HTTPResponse response;
    qsizetype headerBytes = 0;
    qsizetype bodyBytes = 0;
    bool headSeen = false;
    bool headersTooLarge = false;
    bool bodyTooLarge = false;
    bool stoppedByHandler = false;
    HeadHandler onHead;
    DataHandler onData;

    bool wantsToStop() const {
        return cancelled.load() || (request.cancelFlag && request.cancelFlag->load());
    }

    // The head of the answer whose body comes now (a redirect that is followed delivers none).
    bool deliverHead() {
        if (headSeen) return true;
        headSeen = true;
        if (onHead && !onHead(response)) {
            stoppedByHandler = true;
            return false;
        }
        return true;
    }

    static size_t onHeaderLine(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<State*>(user);
        const size_t bytes = size * count;
        if (self->wantsToStop()) return 0;
        const QByteArray line(data, qsizetype(bytes));
        if (const int status = statusOfLine(line)) {
            // A new answer (after an interim one or a redirect): only the last one's head counts.
            self->response.status = status;
            self->response.headers.clear();
            self->headerBytes = 0;
        }
        self->headerBytes += qsizetype(bytes);
        if (self->headerBytes > self->request.maxHeaderBytes) {
            self->headersTooLarge = true;
            return 0;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && !line.startsWith("HTTP/"))
            self->response.headers.append(
                std::make_pair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed()));
        return bytes;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<State*>(user);
        const size_t bytes = size * count;
        if (self->wantsToStop()) return 0;
        if (!self->deliverHead()) return 0;
        if (qsizetype(bytes) > self->request.maxBodyBytes - self->bodyBytes) {
            self->bodyTooLarge = true;
            return 0;
        }
        self->bodyBytes += qsizetype(bytes);
        if (self->onData) {
            if (!self->onData(data, qsizetype(bytes))) {
                self->stoppedByHandler = true;
                return 0;
            }
        } else {
            self->response.body.append(data, qsizetype(bytes));
        }
        return bytes;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<State*>(user)->wantsToStop() ? 1 : 0;
    }

    static int onSocket(void*, curl_socket_t socket, curlsocktype purpose) {
        if (purpose == CURLSOCKTYPE_IPCXN) {
            const int lowest = IPTOS_CLASS_CS1;
            // Only a mark: a socket that does not take it still carries the exchange.
            (void)::setsockopt(socket, IPPROTO_IP, IP_TOS, &lowest, sizeof lowest);
        }
        return CURL_SOCKOPT_OK;
    }

    // Adds the request's authorities to the TLS context after the system's were loaded.
    static CURLcode onTLSContext(CURL*, void* context, void* user) {
        auto* self = static_cast<State*>(user);
        const QRV_HTTPCurl* lib = self->lib;
        X509_STORE* store = lib->SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
        for (const QByteArray& pem : self->request.authoritiesPem) {
            BIO* bio = lib->BIO_new_mem_buf(pem.constData(), int(pem.size()));
            if (!bio) continue;
            while (X509* certificate = lib->PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
                lib->X509_STORE_add_cert(store, certificate);
                lib->X509_free(certificate);
            }
            lib->BIO_free(bio);
        }
        return CURLE_OK;
    }
};

QRV_HTTPExchange::QRV_HTTPExchange(QRV_HTTPRequest request) : d(std::make_unique<State>()) {
    d->request = std::move(request);
    d->lib = curl(&d->noClient);
    if (!d->lib) return;
    d->multi = d->lib->curl_multi_init();
    d->easy = d->lib->curl_easy_init();
}

QRV_HTTPExchange::~QRV_HTTPExchange() {
    if (d->easy) d->lib->curl_easy_cleanup(d->easy);
    if (d->multi) d->lib->curl_multi_cleanup(d->multi);
}

void QRV_HTTPExchange::cancel() {
    d->cancelled = true;
    // Safe from any thread: it ends the performing thread's wait at once.
    if (d->multi) d->lib->curl_multi_wakeup(d->multi);
}

QRV_HTTPResponse QRV_HTTPExchange::perform(HeadHandler onHead, DataHandler onData) {
    using Outcome = QRV_HTTPResponse::Outcome;
    State& s = *d;
    auto failure = [](Outcome outcome, const QString& error) {
        QRV_HTTPResponse response;
        response.outcome = outcome;
        response.error = error;
        return response;
    };
    if (s.performed) return failure(Outcome::Failed, QStringLiteral("the exchange was already performed"));
    s.performed = true;
    if (!s.lib) return failure(Outcome::Failed, QStringLiteral("no HTTP client: ") + s.noClient);
    if (!s.multi || !s.easy) return failure(Outcome::Failed, QStringLiteral("no HTTP client"));
    const QString scheme = s.request.url.scheme().toLower();
    if (!s.request.url.isValid() || s.request.url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return failure(Outcome::Failed, QStringLiteral("not an http or https URL"));
    if (s.wantsToStop()) return failure(Outcome::Cancelled, QStringLiteral("cancelled"));
    s.onHead = std::move(onHead);
    s.onData = std::move(onData);

    const QRV_HTTPCurl& c = *s.lib;
    CURL* easy = s.easy;
    const QByteArray url = s.request.url.toEncoded();
    c.curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    c.curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    c.curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    c.curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Ending an exchange must not wait for a name look-up still running.
    c.curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    // No proxy: a router on the modem's own link cannot be reached through one, and the environment's
    // proxy variables are no choice of the user's for this program.
    c.curl_easy_setopt(easy, CURLOPT_PROXY, "");
    c.curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &State::onHeaderLine);
    c.curl_easy_setopt(easy, CURLOPT_HEADERDATA, &s);
    c.curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &State::onBody);
    c.curl_easy_setopt(easy, CURLOPT_WRITEDATA, &s);
    c.curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    c.curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &State::onProgress);
    c.curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &s);
    // An announced length past the bound fails before a byte of the body is read.
    c.curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(s.request.maxBodyBytes));
    if (s.request.timeoutMs > 0) c.curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(s.request.timeoutMs));
    if (s.request.stallTimeoutMs > 0) {
        c.curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        c.curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                           long(std::max<qint64>(1, s.request.stallTimeoutMs / 1000)));
    }
    if (s.request.followRedirects) {
        c.curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        c.curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
        c.curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR,
                           scheme == QLatin1String("https") ? "https" : "http,https");
    }
    if (s.request.background) c.curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &State::onSocket);
    c.curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    c.curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!s.request.authoritiesPem.isEmpty()) {
        c.curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &State::onTLSContext);
        c.curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &s);
    }
    curl_slist* headerList = nullptr;
    // libcurl's own "Expect: 100-continue" would hold a POST body back for a second on servers that
    // ignore it.
    headerList = c.curl_slist_append(headerList, "Expect:");
    for (const auto& [name, value] : s.request.headers)
        headerList = c.curl_slist_append(headerList, (name + ": " + value).constData());
    c.curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
    if (s.request.body) {
        c.curl_easy_setopt(easy, CURLOPT_POST, 1L);
        c.curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(s.request.body->size()));
        c.curl_easy_setopt(easy, CURLOPT_POSTFIELDS, s.request.body->constData());
    } else {
        c.curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    char errorText[CURL_ERROR_SIZE] = {0};
    c.curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);

    c.curl_multi_add_handle(s.multi, easy);
    CURLcode code = CURLE_OK;
    bool done = false;
    bool multiFailed = false;
    // The cancel flag is looked at between waits; cancel() wakes the wait at once.
    const int waitMs = s.request.cancelFlag ? 50 : 1000;
    while (!done) {
        int running = 0;
        if (c.curl_multi_perform(s.multi, &running) != CURLM_OK) {
            multiFailed = true;
            break;
        }
        int left = 0;
        while (CURLMsg* message = c.curl_multi_info_read(s.multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                code = message->data.result;
                done = true;
            }
        }
        if (done) break;
        if (s.wantsToStop()) break;
        if (c.curl_multi_poll(s.multi, nullptr, 0, waitMs, nullptr) != CURLM_OK) {
            multiFailed = true;
            break;
        }
    }
    // Removing the handle closes its connection: nothing reads the socket any more.
    c.curl_multi_remove_handle(s.multi, easy);
    c.curl_slist_free_all(headerList);

    QRV_HTTPResponse response = std::move(s.response);
    s.response = QRV_HTTPResponse();
    if (done && code == CURLE_OK) {
        // An answer without a body gets its head here.
        if (!s.headSeen) {
            s.response = response;
            const bool go = s.deliverHead();
            s.response = QRV_HTTPResponse();
            if (!go) code = CURLE_ABORTED_BY_CALLBACK;
        }
    }
    if (s.headersTooLarge || (!s.headSeen && code == CURLE_OUT_OF_MEMORY)) {
        response.outcome = Outcome::HeadersTooLarge;
        response.error = QStringLiteral("the answer's headers are too large");
    } else if (s.bodyTooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        response.outcome = Outcome::BodyTooLarge;
        response.error = QStringLiteral("the answer is too large");
    } else if (s.stoppedByHandler || s.wantsToStop() || !done) {
        response.outcome = Outcome::Cancelled;
        response.error = multiFailed ? QStringLiteral("the HTTP client failed") : QStringLiteral("cancelled");
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        response.outcome = Outcome::TimedOut;
        response.error = QStringLiteral("timed out");
    } else if (code != CURLE_OK) {
        response.outcome = Outcome::Failed;
        response.error = QString::fromUtf8(errorText[0] ? errorText : c.curl_easy_strerror(code));
    } else {
        response.outcome = Outcome::Answered;
    }
    if (!response.answered()) {
        // A cut answer's body is not what the server said; its status stays for the log.
        if (response.outcome != Outcome::Cancelled && response.outcome != Outcome::TimedOut)
            response.body.clear();
    }
    return response;
}

// --- The exchange on a thread of its own ------------------------------------------------------------------

QRV_HTTPTransfer::QRV_HTTPTransfer(QRV_HTTPRequest request, QObject* context, Finished finished,
                                   QRV_HTTPExchange::HeadHandler onHead, QRV_HTTPExchange::DataHandler onData)
    : m_exchange(std::make_shared<QRV_HTTPExchange>(std::move(request))),
      m_alive(std::make_shared<std::atomic<bool>>(true)) {
    QPointer<QObject> target(context);
    m_thread = std::thread([exchange = m_exchange, alive = m_alive, target, finished = std::move(finished),
                            onHead = std::move(onHead), onData = std::move(onData)]() mutable {
        const QRV_HTTPResponse response = exchange->perform(std::move(onHead), std::move(onData));
        if (!target || !alive->load()) return;
        QMetaObject::invokeMethod(
            target.data(),
            [alive, finished = std::move(finished), response] {
                if (alive->load()) finished(response);
            },
            Qt::QueuedConnection);
    });
}

QRV_HTTPTransfer::~QRV_HTTPTransfer() {
    m_alive->store(false);
    m_exchange->cancel();
    if (m_thread.joinable()) m_thread.join();
}

namespace {

// A DER encoding begins with a SEQUENCE whose length covers exactly the rest.
bool isDERSequence(const QByteArray& der) {
    if (der.size() < 2 || uchar(der[0]) != 0x30) return false;
    const uchar first = uchar(der[1]);
    qsizetype header = 2;
    qsizetype length = first;
    if (first & 0x80) {
        const int bytes = first & 0x7f;
        if (bytes == 0 || bytes > 4 || der.size() < 2 + bytes) return false;
        length = 0;
        for (int i = 0; i < bytes; ++i)
            length = (length << 8) | uchar(der[2 + i]);
        header += bytes;
    }
    return header + length == der.size();
}

std::mutex& trustedMutex() {
    static std::mutex mutex;
    return mutex;
}

QList<QByteArray>& trusted() {
    static QList<QByteArray> authorities;
    return authorities;
}

} // namespace

QList<QByteArray> QRV_HTTPClient_CertificatesFromPEM(const QByteArray& text) {
    static const QByteArray begin = QByteArrayLiteral("-----BEGIN CERTIFICATE-----");
    static const QByteArray end = QByteArrayLiteral("-----END CERTIFICATE-----");
    QList<QByteArray> certificates;
    qsizetype from = 0;
    while (true) {
        const qsizetype start = text.indexOf(begin, from);
        if (start < 0) break;
        const qsizetype stop = text.indexOf(end, start + begin.size());
        if (stop < 0) break;
        from = stop + end.size();
        const auto decoded =
            QByteArray::fromBase64Encoding(text.mid(start + begin.size(), stop - start - begin.size())
                                               .simplified()
                                               .replace(' ', QByteArray()),
                                           QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || !isDERSequence(decoded.decoded)) continue;
        QByteArray pem = begin + '\n';
        const QByteArray base64 = decoded.decoded.toBase64();
        for (qsizetype i = 0; i < base64.size(); i += 64)
            pem += base64.mid(i, 64) + '\n';
        certificates.append(pem + end + '\n');
    }
    return certificates;
}

void QRV_HTTPClient_AddTrustedAuthorities(const QList<QByteArray>& pem) {
    const std::lock_guard<std::mutex> lock(trustedMutex());
    trusted().append(pem);
}

QList<QByteArray> QRV_HTTPClient_TrustedAuthorities() {
    const std::lock_guard<std::mutex> lock(trustedMutex());
    return trusted();
}
