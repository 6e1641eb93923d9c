// The advertisement loader over real HTTP on 127.0.0.1: the reply read into the record (only the fields
// the record knows), the image fetched and the record published in the root node; an error page or a
// cut-off reply changes nothing; and the management server's messages, which open a page in the sliding
// panel or fetch an address with the panel's loader.
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Sources/Advertisement/ZQRAdvertisementLoaderClass.h"
#include "Sources/MainWindowTestKit.h"
#include "TinyXML/QRV_Framework_XML_Document.h"
#include "support/FrameworkTestThread.h"
#include "support/TestCertificates.h"
#include "support/TestHttpServer.h"
#include "support/TestPaths.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>

#include <atomic>

namespace AdvertisementTest {

QRV_GUI_TEST_ENVIRONMENTS();

using namespace MainWindowTestKit;

// Encodes a 4 by 3 picture of one colour as PNG bytes in memory. The sides differ, so the size
// check in the publishing test would also notice swapped width and height.
QByteArray pngOf(QColor colour) {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Puts the fields two levels deep, inside an item under the root, which is where the parser looks
// for them. The bytes are pasted in as they are, so a caller writes entities such as &amp; itself.
QByteArray reply(const QByteArray& fields) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ADS>\n <ITEM>\n" + fields + " </ITEM>\n</ADS>\n";
}

// Each row feeds one reply to a new parser and checks two things: whether the call reports that it
// stored something, and what the record holds afterwards. The "Kept" entry shows that a reply
// leaves the keys it does not set alone.
TEST(AdvertisementReply, OnlyTheKnownFieldsBecomeRecordKeys) {
    struct Row {
        const char* name;
        QByteArray data;
        bool stored;
        QVariantMap record; // what the record holds after it, starting from {"Kept": "yes"}
    };
    const QVariantMap kept{{"Kept", "yes"}};
    // Takes its argument by value, so the row's own fields can be completed with "Kept" and
    // returned. {TITLE: "T"} becomes {TITLE: "T", Kept: "yes"}.
    auto with = [&](QVariantMap more) {
        more.insert(kept);
        return more;
    };
    // True is expected only where at least one known, non-empty field sits inside an item. The row
    // that lacks its closing ADS tag has a complete TITLE and still stores nothing, so a reply has
    // to parse as a whole before a field is taken from it. With two titles, "one" and then "two",
    // the record ends up with "two".
    const Row rows[] = {
        {"all four fields",
         reply("<IMGLINK>https://shop.example/offer</IMGLINK><IMGURL>https://ads.example/b.png</IMGURL>"
               "<TITLE>Offer</TITLE><IMGTEXT>50% more data</IMGTEXT>"),
         true,
         with({{ZQRAdvertisingKey_URL, "https://shop.example/offer"},
               {ZQRAdvertisementObjectLink_Key, "https://ads.example/b.png"},
               {ZQRAdvertisementObjectTitle_Key, "Offer"},
               {ZQRAdvertisementObjectText_Key, "50% more data"}})},
        {"unknown names are no keys, not even ones that look like the record's",
         reply("<TITLE>T</TITLE><ZQRAdvertisementObjectData>x</ZQRAdvertisementObjectData><Kept>no</Kept>"
               "<SCRIPT>alert(1)</SCRIPT>"),
         true, with({{ZQRAdvertisementObjectTitle_Key, "T"}})},
        {"only unknown names store nothing", reply("<BANNER>b</BANNER>"), false, kept},
        {"empty fields store nothing", reply("<TITLE></TITLE><IMGURL/>"), false, kept},
        {"a later field replaces an earlier one across items",
         "<ADS><A><TITLE>one</TITLE></A><B><TITLE>two</TITLE></B></ADS>", true,
         with({{ZQRAdvertisementObjectTitle_Key, "two"}})},
        {"entities and non-ASCII text", reply("<IMGTEXT>Tarif &amp; mehr \xc3\xbc</IMGTEXT>"), true,
         with({{ZQRAdvertisementObjectText_Key, QString::fromUtf8("Tarif & mehr \xc3\xbc")}})},
        {"fields directly under the root are not items' fields", "<ADS><TITLE>t</TITLE></ADS>", false, kept},
        {"not well-formed", "<ADS><ITEM><TITLE>t</TITLE></ITEM>", false, kept},
        {"an HTML error page", "<html><body><h1>404 Not Found</h1></body>", false, kept},
        {"no data", QByteArray(), false, kept},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The record and the parser are made anew for each row, so what one reply stored cannot
        // help the next one pass.
        QVariantMap record = kept;
        W9URLParser parser;
        EXPECT_EQ(parser.ParseURL_Content(record, row.data), row.stored);
        EXPECT_EQ(record, row.record);
    }
}

// A server that answers every request with a status line, a length larger than the body and then
// closes: a reply cut off in transit.
class CutOffServer {
public:
    // Listens on a free loopback port, which the url method reads back. Connections are served by
    // the event loop of the thread that constructs the object, so that thread must keep running
    // one. The body is captured by value because the handlers outlive the constructor's argument.
    CutOffServer(QByteArray part) {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this, part] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, part, this] {
                    // The empty line ends the request's head. Until it has come in, nothing is
                    // counted or answered.
                    if (!socket->readAll().contains("\r\n\r\n")) return;
                    // Counted before the answer is written, so a test that sees the count rise
                    // still has to give the reply time to arrive and be handled.
                    ++requests;
                    // Announces 400 bytes more than follow: a part of 150 bytes is sent with a
                    // Content-Length of 550. The part itself may be complete, well-formed XML, so
                    // the missing bytes are the only sign that the reply was cut off.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                                  QByteArray::number(part.size() + 400) + "\r\n\r\n" + part);
                    socket->flush();
                    // Closes once the written bytes have gone out, so the client does receive the
                    // part before the connection ends early.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString url(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QLatin1String(path));
    }
    // Counted on the thread that made the server, read by the test's own.
    std::atomic<int> requests{0};

private:
    // Declared after the counter and therefore destroyed before it, together with its sockets. The
    // handlers that increment the counter are gone by the time it is.
    QTcpServer m_server;
};

// The loader lives on a framework thread of the test's own (the program's is the main thread): its
// transfers and its subscriptions are served by that thread's event loop.
class AdvertisementLoader : public ::testing::Test {
protected:
    // The order matters: the server has to run before its address, with the port, can go into the
    // reply and the preferences. The loader is not made here, so that a test can still change the
    // routes or the preferences before calling makeLoader.
    void SetUp() override {
        QRV_Framework_Storage::QRV_Framework_Init();
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        server.route("GET", "/banner.png", {200, {}, {{"Content-Type", "image/png"}}, pngOf(Qt::red)});
        // COLOR is a field the record does not know; the publishing test checks that it is
        // dropped. The image address points back to this same server, so one advertisement costs
        // two requests.
        server.route("GET", "/ads.xml",
                     TestHttpServer::Response::text(
                         200,
                         reply("<IMGLINK>https://shop.example/offer</IMGLINK><IMGURL>" +
                               server.url(QStringLiteral("/banner.png")).toString().toUtf8() +
                               "</IMGURL><TITLE>Offer</TITLE><COLOR>red</COLOR>"),
                         "text/xml"));
        configure(server.url(QStringLiteral("/ads.xml")).toString());
        // The root node is shared between tests. An old record is removed before the subscription
        // exists, so it cannot be mistaken for one published by this test.
        QRV_Framework_Root_Storage->removeObjectForKey(ZQRAdvertisementData_Key);
        thread = FrameworkTestThread::start();
        ASSERT_TRUE(thread);
        thread->run([this] { published = QRV_Framework_Root_Storage->Subscribe(ZQRAdvertisementData_Key); });
    }
    // Runs even when SetUp stopped at a failed assertion, hence the check for a thread. The loader
    // and the subscription are released on the thread they were made on, which has to happen
    // before that thread is stopped.
    void TearDown() override {
        if (thread) {
            thread->run([this] {
                loader.reset();
                published.reset();
            });
            thread->stop();
        }
        QRV_Framework_Root_Storage->removeObjectForKey(ZQRAdvertisementData_Key);
        QFile::remove(preferencesPath());
    }
    static QString preferencesPath() {
        return GUIBundleEnvironment::bundle().resourcesPath() + QLatin1Char('/') +
               ZQRAdvertisementPreferences_FileName;
    }
    // Writes the preferences as a list with one dictionary. The DisplayTime of 12 comes back as
    // the record's display duration, which shows that this value is taken from the bundle and not
    // from the server's reply.
    static void configure(const QString& address) {
        ASSERT_TRUE(QRV_PropertyList::writeFile(
            preferencesPath(), QVariantList{QVariantMap{{"ServerAddress", address}, {"DisplayTime", 12}}}));
    }
    // The loader is constructed on the framework thread so that it belongs there. Preferences a
    // test wants to change are written or removed before this call.
    void makeLoader() {
        thread->run([this] { loader = std::make_unique<ZQRAdvertisementLoaderClass>(); });
    }
    // Callers pass lambdas that capture their locals by reference and use the results straight
    // afterwards, so they depend on run returning only when the function has finished.
    void onThread(const std::function<void()>& function) { thread->run(function); }
    // The records published so far, as the thread's subscription was told of them.
    QList<QVariantMap> records() const {
        // Filters the notifications the thread has collected since the test began. One without a
        // valid value is skipped, so a key that is taken away does not count as a record.
        QList<QVariantMap> found;
        for (const auto& notification : thread->notifications())
            if (notification.element == ZQRAdvertisementData_Key && notification.value.isValid())
                found.append(notification.value.toMap());
        return found;
    }
    // The count is the total since the test began, not the number of new records: a test that has
    // already seen one waits for 2 to get the next.
    bool waitForRecords(int count) {
        return QTest::qWaitFor([&] { return records().size() >= count; }, 20000);
    }
    // Copies the record on the loader's own thread, so the test does not read it while a reply is
    // being handled there.
    QVariantMap data() {
        QVariantMap copy;
        onThread([&] { copy = loader->GetAdvertisementData(); });
        return copy;
    }

    TestHttpServer server;
    std::shared_ptr<FrameworkTestThread> thread;
    QRV_Framework_Storage_SubscriptionRef published;
    std::unique_ptr<ZQRAdvertisementLoaderClass> loader;
};

// Follows one advertisement through the loader: the reply gives the fields and the image's
// address, the image is fetched, and the record is published with the decoded picture in it.
TEST_F(AdvertisementLoader, TheReplyAndItsImageArePublishedWithOnlyTheKnownFields) {
    makeLoader();
    onThread([&] {
        EXPECT_EQ(loader->GetServerLink(), server.url(QStringLiteral("/ads.xml")).toString());
        loader->SendAdvertisementServerRequest();
    });
    ASSERT_TRUE(waitForRecords(1));
    const QVariantMap record = records().last();
    EXPECT_EQ(record.value(ZQRAdvertisingKey_URL).toString(), "https://shop.example/offer");
    EXPECT_EQ(record.value(ZQRAdvertisementObjectTitle_Key).toString(), "Offer");
    EXPECT_EQ(QRV::toInt64(record.value(ZQRAdvertisementDisplayDuration_Key)), 12);
    EXPECT_FALSE(record.contains("COLOR"));
    const QImage image = record.value(ZQRAdvertisementObjectData_Key).value<QImage>();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(4, 3));
    EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::red));
    // Exactly two requests, in this order, because the image's address is known only once the
    // reply has been read.
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests().at(0).path, "/ads.xml");
    EXPECT_EQ(server.requests().at(1).path, "/banner.png");
}

// The error page and the cut-off reply are both well-formed XML with a title and a working image
// address. A loader that overlooked the status or the missing bytes would therefore change its
// record and ask for the banner, and both are checked.
TEST_F(AdvertisementLoader, AFailedReplyChangesNothing) {
    const QByteArray image = server.url(QStringLiteral("/banner.png")).toString().toUtf8();
    std::unique_ptr<CutOffServer> cutOff;
    // Made on the framework thread, whose event loop then accepts its connections and serves its
    // sockets.
    onThread([&] {
        cutOff = std::make_unique<CutOffServer>(reply("<TITLE>Cut</TITLE><IMGURL>" + image + "</IMGURL>"));
    });
    server.route("GET", "/error.xml",
                 TestHttpServer::Response::text(
                     500, reply("<TITLE>Error</TITLE><IMGURL>" + image + "</IMGURL>"), "text/xml"));
    makeLoader();
    // A good reply first, so that there is something a bad one could spoil.
    onThread([&] { loader->SendAdvertisementServerRequest(); });
    ASSERT_TRUE(waitForRecords(1));
    const QVariantMap before = data();
    // Forgets the two requests of the good reply. The counts below then start at zero, and a
    // banner request found at the end can only come from a bad reply.
    server.clearRequests();

    struct Row {
        const char* name;
        QString address;
        std::function<bool()> asked;
    };
    // The counts add up over the rows: the error page is the test server's first request, the
    // cut-off reply goes to a server of its own, and the missing page is therefore the test
    // server's second.
    const Row rows[] = {
        {"an error status with an XML body", server.url(QStringLiteral("/error.xml")).toString(),
         [&] { return server.requestCount() >= 1; }},
        {"a reply cut off in transit", cutOff->url("/ads.xml"), [&] { return cutOff->requests >= 1; }},
        {"a missing page", server.url(QStringLiteral("/missing.xml")).toString(),
         [&] { return server.requestCount() >= 2; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        onThread([&] { loader->SendAdvertisementServerRequest(row.address); });
        ASSERT_TRUE(QTest::qWaitFor(row.asked, 20000));
        // Long enough for a content fetch the reply might wrongly start.
        QTest::qWait(500);
        EXPECT_EQ(data(), before);
    }
    // The one record is that of the good reply at the start; none of the bad ones was published.
    EXPECT_EQ(records().size(), 1);
    for (const auto& request : server.requests())
        EXPECT_NE(request.path, "/banner.png");
    // Destroyed on the thread it was made on, while that thread still runs. Left to the end of the
    // test, it would go on the test's own thread.
    onThread([&] { cutOff.reset(); });
}

// The reply is good, but its image address answers 200 with HTML. The title therefore reaches the
// loader's own record, while nothing is published, because publishing waits for a picture that can
// be decoded.
TEST_F(AdvertisementLoader, ContentThatIsNotAnImageIsNotPublished) {
    server.route("GET", "/banner.png",
                 TestHttpServer::Response::text(200, "<html>moved</html>", "text/html"));
    makeLoader();
    onThread([&] { loader->SendAdvertisementServerRequest(); });
    // The second request only shows that the content was asked for; the pause after it leaves time
    // for the answer to be handled.
    ASSERT_TRUE(server.waitForRequests(2, 20000));
    QTest::qWait(500);
    EXPECT_TRUE(records().isEmpty());
    EXPECT_FALSE(data().contains(ZQRAdvertisementObjectData_Key));
    EXPECT_EQ(data().value(ZQRAdvertisementObjectTitle_Key).toString(), "Offer");
}

// SetUp has written the preferences, so they are removed before the loader is made. The server
// address and the display duration come from the same file, and both are missing without it.
TEST_F(AdvertisementLoader, WithoutAServerAddressNothingIsFetched) {
    QFile::remove(preferencesPath());
    makeLoader();
    onThread([&] {
        EXPECT_TRUE(loader->GetServerLink().isNull());
        EXPECT_FALSE(loader->GetAdvertisementData().contains(ZQRAdvertisementDisplayDuration_Key));
        loader->SendAdvertisementServerRequest();
    });
    QTest::qWait(300);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(AdvertisementLoader, OverHTTPSTheServerIsTrustedOnlyThroughTheConfiguredAuthority) {
    // The shipped address is an https one.
    const QVariant shipped = QRV_PropertyList::readFile(TestPaths::sourceDir() + "/resources/" +
                                                        ZQRAdvertisementPreferences_FileName);
    ASSERT_TRUE(QRV::isArray(shipped));
    EXPECT_TRUE(shipped.toList().value(0).toMap().value("ServerAddress").toString().startsWith("https://"));

    // The server gets the certificate chain and the leaf's key, while the authority's certificate
    // goes only into the bundle. The loader can accept the connection only by reading it from
    // there.
    const TestCertificates certificates = TestCertificates::make();
    ASSERT_TRUE(certificates.isValid());
    TestHttpServer tls;
    QString error;
    ASSERT_TRUE(tls.setTls(certificates.chainPem(), certificates.leafKeyPem, &error)) << error.toStdString();
    ASSERT_TRUE(tls.start(&error)) << error.toStdString();
    // Blue, where the plain server's banner is red, so the colour of the published image tells
    // which server it came from.
    tls.route("GET", "/banner.png", {200, {}, {{"Content-Type", "image/png"}}, pngOf(Qt::blue)});
    tls.route("GET", "/ads.xml",
              TestHttpServer::Response::text(
                  200,
                  reply("<IMGURL>" + tls.url(QStringLiteral("/banner.png")).toString().toUtf8() +
                        "</IMGURL><TITLE>Secure</TITLE>"),
                  "text/xml"));
    // The authority reaches the program only through the bundle's management server configuration.
    const QString resources = GUIBundleEnvironment::bundle().resourcesPath();
    QFile ca(resources + "/AdvertisementTestCA.pem");
    ASSERT_TRUE(ca.open(QIODevice::WriteOnly));
    ca.write(certificates.caPem);
    ca.close();
    // Names the certificate file relative to the bundle's resources. Both files are in place
    // before the loader is made.
    ASSERT_TRUE(QRV_PropertyList::writeFile(
        resources + "/ManagementServer.plist",
        QVariantMap{{"Certificate Authorities", QStringLiteral("AdvertisementTestCA.pem")}}));
    // Replaces the plain HTTP address that SetUp configured.
    configure(tls.url(QStringLiteral("/ads.xml")).toString());

    makeLoader();
    onThread([&] { loader->SendAdvertisementServerRequest(); });
    ASSERT_TRUE(waitForRecords(1));
    EXPECT_EQ(records().last().value(ZQRAdvertisementObjectTitle_Key).toString(), "Secure");
    EXPECT_EQ(records().last().value(ZQRAdvertisementObjectData_Key).value<QImage>().pixelColor(0, 0),
              QColor(Qt::blue));
    // Both the reply and the image were fetched without a refused handshake on the way.
    EXPECT_EQ(tls.failedHandshakes(), 0);
    // The bundle's resources are shared with the other tests, so the extra authority is taken out
    // again.
    QFile::remove(resources + "/ManagementServer.plist");
    QFile::remove(resources + "/AdvertisementTestCA.pem");
}

// Feeds management server answers to the project's hook, with a fake modem and a list of allowed
// domains in place. The fetching is done by the panel's loader, so the loader inherited from the
// base fixture stays empty. The inherited subscription to the root node still sees what gets
// published, whichever loader did it.
class ServerMessage : public AdvertisementLoader {
protected:
    void SetUp() override {
        AdvertisementLoader::SetUp();
        modem = std::make_shared<FakeModem>();
        modem->state = ZQRInterface::Connected;
        // These keys live in the shared root node. A page or an open panel left by an earlier test
        // would make the checks for dropped messages fail.
        for (const char* key :
             {"ZQR ShowWebViewInMiniVersion", "ZQR LinkToOpenForSpecialSMS", "ZQR AdvertisementPanelOpen"})
            QRV_Framework_Root_Storage->removeObjectForKey(QString::fromLatin1(key));
        QFile::remove(domainsPath());
        // A listed domain covers its subdomains as well: with operator.example listed, the page on
        // care.operator.example is opened, while one on evil.example is dropped.
        ASSERT_TRUE(QRV_PropertyList::writeFile(domainsPath(),
                                                QVariantMap{{"Domains", QVariantList{"operator.example"}}}));
    }
    void TearDown() override {
        QFile::remove(domainsPath());
        AdvertisementLoader::TearDown();
    }
    static QString domainsPath() {
        return GUIBundleEnvironment::bundle().resourcesPath() + QStringLiteral("/SpecialSMSLinks.plist");
    }
    static QRV_Framework_XML_ElementRef answer(const QByteArray& children) {
        return QRV_Framework_XML_Document_LoadFromString(QString::fromUtf8("<UQE>" + children + "</UQE>"));
    }
    static QVariant root(const char* key) {
        return QRV_Framework_Root_Storage->objectForKey(QString::fromLatin1(key));
    }
    // The connection tracking runs the hook on the main thread, where the panel and its loader are.
    void process(StatusRig& rig, const QByteArray& children) {
        // The panel is made for the first message and kept for the later ones of the same rig.
        if (!rig.project->AdvertisementPanel()) rig.project->MakeAdvertisementPanel();
        rig.project->QRV_Framework_ConnectionTracking_ProcessXML(answer(children));
    }
    static bool panelOpen() { return QRV::toInt64(root("ZQR AdvertisementPanelOpen")) != 0; }

    std::shared_ptr<FakeModem> modem;
};

// A type of 6 and an empty type element both mean a web page. Of several addresses the last one
// counts: the message names old.operator.example first and care.operator.example second, and the
// second is opened.
TEST_F(ServerMessage, AWebMessageOpensItsPageInThePanelWithoutAFetch) {
    StatusRig rig;
    ZQRModem = modem;
    EXPECT_TRUE(rig.project->RespondsTo(QRV_Framework_ProjectHook::ConnectionTracking_ProcessXML));
    for (const QByteArray& type : {QByteArray("<MTY>6</MTY>"), QByteArray("<MTY/>")}) {
        SCOPED_TRACE(type.toStdString());
        // Closes the panel again before each message, so the second round cannot pass on the state
        // the first one left.
        QRV_Framework_Root_Storage->setObject(QRV::number(0), "ZQR AdvertisementPanelOpen");
        process(rig, "<MSG>Hello</MSG><MID>7</MID>" + type +
                         "<MURL>https://old.operator.example/</MURL>\n"
                         "<MURL>https://care.operator.example/page</MURL>");
        EXPECT_EQ(root("ZQR LinkToOpenForSpecialSMS").toString(), "https://care.operator.example/page");
        EXPECT_EQ(QRV::toInt64(root("ZQR ShowWebViewInMiniVersion")), 1);
        EXPECT_EQ(QRV::toInt64(root("ZQR AdvertisementPanelOpen")), 1);
    }
    // Leaves time for a fetch that should not happen before the requests are counted.
    QTest::qWait(300);
    EXPECT_EQ(server.requestCount(), 0);
}

// Here the address is loaded as an advertisement reply. A message with no type element belongs in
// this group, unlike one whose type element is present but empty, which opens a page.
TEST_F(ServerMessage, OtherMessagesFetchTheAddressAsAReply) {
    StatusRig rig;
    ZQRModem = modem;
    int expected = 0;
    for (const QByteArray& type : {QByteArray("<MTY>3</MTY>"), QByteArray()}) {
        SCOPED_TRACE(type.toStdString());
        server.clearRequests();
        process(rig,
                type + "<MURL>" + server.url(QStringLiteral("/ads.xml")).toString().toUtf8() + "</MURL>");
        // Records add up within a test, so the first round waits for 1 and the second for 2. The
        // requests are cleared each round instead, which makes entry 0 the current round's.
        ASSERT_TRUE(waitForRecords(++expected));
        EXPECT_EQ(server.requests().at(0).path, "/ads.xml");
        EXPECT_FALSE(panelOpen());
    }
}

TEST_F(ServerMessage, MessagesThatCannotBeShownAreDropped) {
    StatusRig rig;
    struct Row {
        const char* name;
        bool connected;
        QByteArray children;
    };
    // A live address with a good reply behind it: if one of these messages were not dropped, it
    // would show up as a request.
    const QByteArray fetch =
        "<MURL>" + server.url(QStringLiteral("/ads.xml")).toString().toUtf8() + "</MURL>";
    const Row rows[] = {
        {"the modem is not connected", false, "<MTY>3</MTY>" + fetch},
        {"the modem is not connected (web)", false,
         "<MTY>6</MTY><MURL>https://care.operator.example/</MURL>"},
        {"no address", true, "<MTY>6</MTY><MSG>Hello</MSG>"},
        {"an empty address", true, "<MTY>3</MTY><MURL/>"},
        {"a page of another domain", true, "<MTY>6</MTY><MURL>https://evil.example/</MURL>"},
        {"a script link", true, "<MTY>6</MTY><MURL>javascript:alert(1)</MURL>"},
        {"a local file", true, "<MTY>6</MTY><MURL>file:///etc/passwd</MURL>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set for every row, because the fake modem is shared and the rows that follow the
        // disconnected ones need it connected again.
        modem->state = row.connected ? ZQRInterface::Connected : ZQRInterface::Disconnected;
        ZQRModem = modem;
        process(rig, row.children);
        EXPECT_FALSE(panelOpen());
        EXPECT_FALSE(root("ZQR LinkToOpenForSpecialSMS").isValid());
    }
    // Without a modem interface at all.
    ZQRModem.reset();
    process(rig, "<MTY>3</MTY>" + fetch);
    // One wait covers the whole test: the requests were not cleared in between, so a late fetch
    // from an earlier row would be counted here too.
    QTest::qWait(300);
    EXPECT_EQ(server.requestCount(), 0);
}

} // namespace AdvertisementTest
