// The management server's configuration in the bundle: only https base URLs are taken, and the server's
// certificate is checked against the system's authorities plus the ones the configuration names, over
// real TLS to a server on 127.0.0.1 whose CA the test made.
#include "HTTP/QRV_Framework_ManagementServer.h"
#include "HTTP/QRV_Framework_SendURL.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "support/FrameworkTestThread.h"
#include "support/TemporaryBundle.h"
#include "support/TestCertificates.h"
#include "support/TestHttpServer.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Gives each test a fresh bundle and a TLS server whose leaf certificate comes from a CA made for
// the test. A test first writes a configuration into the bundle's Resources directory, then asks
// the framework which URLs and authorities it reads from there, or fetches a page from the server.
// The server's certificate has to be set before it starts. Its counts of requests and failed
// handshakes show from the other end whether a client got through.
class ManagementServer : public ::testing::Test {
protected:
    void SetUp() override {
        ensureCoreApplication();
        certificates = TestCertificates::make();
        ASSERT_TRUE(certificates.isValid());
        QString error;
        ASSERT_TRUE(server.setTls(certificates.chainPem(), certificates.leafKeyPem, &error))
            << error.toStdString();
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        server.route("GET", "/mon.asp", TestHttpServer::Response::text(200, "OK"));
        resources = bundle.path() + QStringLiteral("/Contents/Resources");
        ASSERT_TRUE(QDir().mkpath(resources));
    }
    // Writes the property list under the name the framework looks for. With withCA the test CA's
    // PEM is put beside it, so that a configuration can name it by file name alone. A failed
    // assertion leaves only this helper, not the calling test.
    void writeConfiguration(const QVariantMap& config, bool withCA) {
        if (withCA) {
            QFile ca(resources + QStringLiteral("/Authorities.pem"));
            ASSERT_TRUE(ca.open(QIODevice::WriteOnly));
            ca.write(certificates.caPem);
        }
        ASSERT_TRUE(QRV_PropertyList::writeFile(
            resources + QLatin1Char('/') + QRV_Framework_ManagementServer_FileName, config));
    }
    // The synchronous fetch runs on a worker thread, as it does in the program.
    std::optional<QByteArray> fetch(const QString& url) {
        std::optional<QByteArray> result;
        std::thread worker([&] {
            result = QRV_Framework_SendURL_WithTimeout(url, nullptr, 20, false,
                                                       QRV_Framework_HTTP_Accept::SuccessOnly);
        });
        // This thread simply blocks here, so the server has to answer without the help of this
        // thread's event loop. After the join the result can be read without a lock.
        worker.join();
        return result;
    }

    TemporaryBundle bundle;
    TestCertificates certificates;
    TestHttpServer server;
    QString resources;
};

TEST_F(ManagementServer, OnlyHTTPSBaseURLsAreTakenInTheirOrder) {
    const QString mon = server.url(QStringLiteral("/mon.asp")).toString();
    // Two good URLs stand among entries to be dropped one by one: plain http, a number, ftp, and
    // https without a host. A bad entry must not spoil the list or change the order of the rest.
    writeConfiguration(
        {{QRV_Framework_ManagementServer_ConnectionTracking,
          QVariantList{QStringLiteral("http://plain.example/mon.asp"), mon, qint64(5),
                       QStringLiteral("ftp://files.example/mon.asp"), QStringLiteral("https:///nohost"),
                       QStringLiteral("https://second.example/x/mon.asp")}},
         {QRV_Framework_ManagementServer_UsageTracking, QStringLiteral("not a list")}},
        false);
    EXPECT_EQ(QRV_Framework_ConnectionTracking_MonAsp_URLs(),
              (QStringList{mon, QStringLiteral("https://second.example/x/mon.asp")}));
    // A string where a list is expected counts as no URLs, not as a list of one.
    EXPECT_TRUE(QRV_Framework_ManagementServer_URLs(QRV_Framework_ManagementServer_UsageTracking).isEmpty());
    EXPECT_TRUE(QRV_Framework_ManagementServer_CACertificates().isEmpty());
}

TEST_F(ManagementServer, TheConfiguredAuthorityLetsTheServerBeVerified) {
    writeConfiguration(
        {{QRV_Framework_ManagementServer_CertificateAuthorities, QStringLiteral("Authorities.pem")}}, true);
    // Checked before the fetch, so that a PEM file that was not read shows up here and not as a
    // refused connection.
    ASSERT_EQ(QRV_Framework_ManagementServer_CACertificates().size(), 1);
    const auto body = fetch(server.url(QStringLiteral("/mon.asp")).toString());
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body, "OK");
    EXPECT_EQ(server.failedHandshakes(), 0);
}

TEST_F(ManagementServer, WithoutTheAuthorityTheServerIsRefused) {
    // The server and page are the same as in the test before; only the authority is missing, so
    // the refusal can be put down to it.
    writeConfiguration({}, false);
    EXPECT_FALSE(fetch(server.url(QStringLiteral("/mon.asp")).toString()).has_value());
    EXPECT_EQ(server.requestCount(), 0) << "no request reaches a server nobody vouches for";
    // The server hears of the refusal when the client has already given up.
    for (int i = 0; i < 500 && server.failedHandshakes() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above waits at most 500 times 10 ms, about 5 seconds. At least one failure is asked
    // for, not exactly one, so a client that tries again passes too.
    EXPECT_GE(server.failedHandshakes(), 1);
}

} // namespace
