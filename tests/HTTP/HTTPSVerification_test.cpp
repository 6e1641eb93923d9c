// TLS certificates are verified by the HTTP helpers: a server whose certificate nobody vouches for gets
// no request through, while a client that trusts it is served (the helpers' trust of configured
// authorities is shown by the management server's tests).
#include "HTTP/QRV_Framework_LoadURL.h"
#include "HTTP/QRV_Framework_SendURL.h"
#include "support/QtTestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslServer>
#include <QtNetwork/QSslSocket>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <thread>

namespace {

// Makes a throwaway self-signed certificate, serves HTTPS with it on the loopback address and runs
// both fetching helpers against that server. The server lives on the test's own thread and moves
// on only while that thread turns its event loop, so the waits here pump events instead of
// blocking. Its counter of complete requests separates a connection refused in the handshake from
// a request that got through. A last client, given the certificate as an authority, shows that the
// server can answer.
QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QCoreApplication>);

// Hands a memory BIO to the writer and copies what was written. The copy must be taken before
// BIO_free, because BIO_get_mem_data gives a pointer into the BIO's own buffer.
QByteArray pem(auto write) {
    BIO* bio = BIO_new(BIO_s_mem());
    write(bio);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray out(data, size);
    BIO_free(bio);
    return out;
}

// A self-signed certificate for 127.0.0.1 and its key, made fresh for the test.
std::pair<QSslCertificate, QSslKey> makeCertificate() {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = X509_new();
    // X.509 versions count from zero, so 2 means version 3, the one that may carry the extensions
    // added below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from one hour ago until one hour ahead, so the dates give a client no reason to refuse
    // it.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    // A client that connects by address looks for it among the alternative names; CA:TRUE lets the
    // certificate act as its own authority once a client adds it.
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        // X509_add_ext stores a copy, so the extension is still ours to free.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers all the fields and extensions set above.
    X509_sign(cert, key, EVP_sha256());
    const QByteArray certPem = pem([&](BIO* b) { PEM_write_bio_X509(b, cert); });
    const QByteArray keyPem =
        pem([&](BIO* b) { PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); });
    X509_free(cert);
    EVP_PKEY_free(key);
    return {QSslCertificate(certPem), QSslKey(keyPem, QSsl::Rsa)};
}

// A minimal HTTPS server on this thread's event loop: every request gets "OK".
class TlsServer {
public:
    TlsServer(const QSslCertificate& cert, const QSslKey& key) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(cert);
        config.setPrivateKey(key);
        // The server asks its clients for no certificate; the check under test is the client's.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        server.setSslConfiguration(config);
        QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, [this] {
            // One signal may stand for several connections, so the queue is emptied until it gives
            // null.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, this] {
                    // Only a read that holds the blank line ending the headers is counted and
                    // answered.
                    if (!socket->readAll().contains("\r\n\r\n")) return;
                    ++requests;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK");
                    socket->disconnectFromHost();
                });
            }
        });
        // No port is given, so the system picks a free one, which url() asks for afterwards.
        listening = server.listen(QHostAddress::LocalHost);
    }
    QString url() const { return QStringLiteral("https://127.0.0.1:%1/mon.asp").arg(server.serverPort()); }
    QSslServer server;
    bool listening = false;
    std::atomic<int> requests{0};
};

// Runs the synchronous fetch on a worker while this thread serves.
std::optional<QByteArray> fetch(const QString& url) {
    std::optional<QByteArray> result;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result =
            QRV_Framework_SendURL_WithTimeout(url, nullptr, 30, false, QRV_Framework_HTTP_Accept::AnyStatus);
        done = true;
    });
    // Joining at once would stop the event loop the server runs on, and the handshake could not go
    // forward.
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    worker.join();
    return result;
}

// Keeps what the loader reports. The flag is a plain bool, so the callback has to come on the
// thread that polls it.
struct Completion : QRV_Framework_LoadURL_Protocol {
    std::optional<QRV_Framework_Error> error;
    QByteArray data;
    bool done = false;
    void QRV_Framework_LoadURL_Data_Error(const std::shared_ptr<QRV_Framework_LoadURL>&, const QByteArray& d,
                                          const std::optional<QRV_Framework_Error>& e) override {
        data = d;
        error = e;
        done = true;
    }
};

TEST(HTTPSVerification, UntrustedCertificatesAreRefusedTrustedOnesAccepted) {
    if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "no TLS backend";
    const auto [cert, key] = makeCertificate();
    ASSERT_FALSE(cert.isNull());
    TlsServer server(cert, key);
    ASSERT_TRUE(server.listening);

    EXPECT_FALSE(fetch(server.url()).has_value());
    EXPECT_EQ(server.requests.load(), 0);

    // The loader gets a bare pointer to this delegate. Declared first, it is destroyed after the
    // loader variable.
    Completion completion;
    auto loader = QRV_Framework_LoadURL::initWithDelegate(&completion);
    ASSERT_TRUE(loader->LoadURL(server.url(), QByteArray(), false));
    QElapsedTimer waited;
    waited.start();
    // Bounded to 30 seconds, so a callback that never comes fails the next assertion instead of
    // hanging the test.
    while (!completion.done && waited.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    ASSERT_TRUE(completion.done);
    ASSERT_TRUE(completion.error.has_value());
    EXPECT_EQ(completion.error->domain, QRV_Framework_Network_Error_Domain);
    EXPECT_EQ(server.requests.load(), 0);

    // The same server still answers a client that trusts it: the refusal was the certificate's.
    QSslSocket trusting;
    QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
    // The authority is added to this copy of the configuration only, so the default one stays as
    // it was for the helpers.
    trust.addCaCertificate(cert);
    trusting.setSslConfiguration(trust);
    trusting.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.server.serverPort());
    // qWaitFor turns the event loop, which lets the server on this same thread do its half of the
    // handshake.
    ASSERT_TRUE(QTest::qWaitFor([&] { return trusting.isEncrypted(); }, 30000));
    trusting.write("GET /mon.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // The refused helpers left the counter at 0, so this single request brings it to exactly 1.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests.load() == 1; }, 30000));
}

} // namespace
