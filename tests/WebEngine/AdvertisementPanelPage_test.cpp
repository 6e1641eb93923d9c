// The sliding panel of the shipped main window with the browser engine: a page a server message names
// (served over https on 127.0.0.1, the test's operator domain) loads in the engine in the extended view's
// panel and, when the mini view may show it, in the mini view's panel as well (pictures in
// test-output/Advertisement/); the panel shows no plain http page, and a page's script cannot take it to
// another host (pictures in test-output/Advertisement/) nor load anything from one (pictures, style
// sheets, prefetches, fetches, beacons, WebSockets).
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Views/QRV_Framework_Embedded_WebView.h"
#include "GUI_Old/Windows/QRV_Framework_MultipartWindow.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Sources/MainWindowTestKit.h"
#include "WebEngine/QRV_WebEngineLoader.h"
#include "support/TestCertificates.h"
#include "support/TestHttpServer.h"
#include "support/TestLogCapture.h"
#include "support/TestPaths.h"
#include "support/TestPicture.h"

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWebEngineWidgets/QWebEngineView>

namespace AdvertisementPanelPageTest {

const bool engineInstalled = [] {
    // The engine trusts only the system's authorities and cannot be told of the test's own; the panel's
    // https pages come from a server with a certificate the test made, so the engine of this test program
    // takes any certificate (the program itself never passes this switch).
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--ignore-certificate-errors");
    // The module as the build put it into the bundle, loaded as the application loads it.
    QRV_WebEngine_Install(TestPaths::bundleDir() + QStringLiteral("/Contents/PlugIns/QRV_WebEngine.so"));
    return true;
}();

QRV_GUI_TEST_ENVIRONMENTS();

using namespace MainWindowTestKit;

void settle() {
    for (int i = 0; i < 5; ++i) {
        if (const QRV_Framework_ThreadRef main = QRV_Framework_Thread::currentThread())
            main->QRV_Framework_Thread_Process();
        QCoreApplication::processEvents();
    }
}

QWebEngineView* engineOf(const char* webView) {
    auto* view = ZQR_GUIObject<QRV_Framework_Embedded_WebView>(QString::fromLatin1(webView));
    QWidget* page = view ? view->pageView() : nullptr;
    return page ? page->findChild<QWebEngineView*>() : nullptr;
}

bool showsPage(const char* webView, const QString& url) {
    return QTest::qWaitFor(
        [&] {
            settle();
            QWebEngineView* engine = engineOf(webView);
            return engine && engine->url().toString() == url && !engine->page()->isLoading();
        },
        20000);
}

// The operator's domains of the test bundle: 127.0.0.1 only ("localhost" is elsewhere).
void writeOperatorDomains() {
    GUIBundleEnvironment& environment = *QRV_TestFileEnvironment::Instance<GUIBundleEnvironment>();
    ASSERT_TRUE(QRV_PropertyList::writeFile(
        environment.bundle().resourcesPath() + QStringLiteral("/SpecialSMSLinks.plist"),
        QVariantMap{{QStringLiteral("Domains"), QVariantList{QStringLiteral("127.0.0.1")}}}));
}

void startTls(TestHttpServer& server) {
    const TestCertificates certificates = TestCertificates::make();
    ASSERT_TRUE(certificates.isValid());
    QString error;
    ASSERT_TRUE(server.setTls(certificates.chainPem(), certificates.leafKeyPem, &error))
        << error.toStdString();
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
}

void picture(QWidget* window, const QString& name, int scale) {
    TestPicture(window, QStringLiteral("Advertisement"), name, scale);
}

TEST(AdvertisementPanelPage, AServerPageLoadsInTheEngineInBothWindowSizes) {
    writeOperatorDomains();
    TestHttpServer server;
    startTls(server);
    server.route("GET", "/offer",
                 TestHttpServer::Response::text(200,
                                                R"(<html><body style="font-family: sans-serif; margin: 16px">
<h2 style="color: #2563eb">10 GB for the weekend</h2><p>Book it before Friday.</p></body></html>)",
                                                "text/html"));
    const QString page = server.url(QStringLiteral("/offer")).toString();

    StatusRig rig;
    QRV_Framework_MultipartWindow* window = QRV_Project::MainWindow();
    ASSERT_TRUE(window);
    window->QRV_Framework_MultipartWindow_SelectConfiguration(QStringLiteral("Extended Main View"));
    window->Open();
    ZQRAdvertisementPanelClass* panel = rig.project->MakeAdvertisementPanel();
    settle();
    EXPECT_EQ(engineOf("Web Browser View"), nullptr) << "no engine before a page";

    panel->ShowPage(page, QString(), true);
    settle();
    EXPECT_TRUE(panel->MainPanelOpened());
    ASSERT_TRUE(showsPage("Web Browser View", page));
    EXPECT_FALSE(server.requests().isEmpty());
    for (int scale : {1, 2})
        picture(window, QStringLiteral("MainPanelPage"), scale);

    ASSERT_TRUE(
        QRV_Framework_GUI_PerformClick(ZQR_GUIObject<QObject>(QStringLiteral("SwitchToMiniVersion"))));
    settle();
    EXPECT_TRUE(panel->MiniPanelOpened());
    EXPECT_TRUE(showsPage("Mini Web Browser View", page));
    for (int scale : {1, 2})
        picture(window, QStringLiteral("MiniPanelPage"), scale);
}

TEST(AdvertisementPanelPage, ThePanelStaysOnTheOperatorsHttpsPages) {
    writeOperatorDomains();
    TestHttpServer server;
    startTls(server);
    TestHttpServer plain;
    QString error;
    ASSERT_TRUE(plain.start(&error)) << error.toStdString();
    plain.route("GET", "/*",
                TestHttpServer::Response::text(200, "<html><body>plain</body></html>", "text/html"));
    TestHttpServer elsewhere;
    startTls(elsewhere);
    elsewhere.route("GET", "/*",
                    TestHttpServer::Response::text(200, "<html><body>elsewhere</body></html>", "text/html"));
    const QString away = QStringLiteral("https://localhost:%1/away").arg(elsewhere.port());
    server.route(
        "GET", "/offer",
        TestHttpServer::Response::text(200, "<html><body><h2>Offer</h2></body></html>", "text/html"));
    const QString page = server.url(QStringLiteral("/offer")).toString();

    StatusRig rig;
    QRV_Framework_MultipartWindow* window = QRV_Project::MainWindow();
    ASSERT_TRUE(window);
    window->QRV_Framework_MultipartWindow_SelectConfiguration(QStringLiteral("Extended Main View"));
    window->Open();
    ZQRAdvertisementPanelClass* panel = rig.project->MakeAdvertisementPanel();
    settle();
    TestLogCapture log;

    // A plain http page of the operator's own host is not shown.
    panel->ShowPage(plain.url(QStringLiteral("/offer")).toString(), QString(), false);
    settle();
    EXPECT_EQ(plain.requestCount(), 0);

    panel->ShowPage(page, QString(), false);
    ASSERT_TRUE(showsPage("Web Browser View", page));
    // The page's script sends the panel to another host: refused, the panel stays on the offer.
    engineOf("Web Browser View")->page()->runJavaScript(QStringLiteral("location.href = '%1'").arg(away));
    const QString line = QStringLiteral("Not loading \"%1\"").arg(away);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            settle();
            return log.count(line) >= 1;
        },
        20000));
    EXPECT_TRUE(showsPage("Web Browser View", page));
    EXPECT_EQ(elsewhere.requestCount(), 0);
}

// What the panel's page loads is held to the operator's domains as its navigation is: a picture, a style
// sheet, a prefetch, a script's fetch, a beacon and a WebSocket to another host never reach it, while the
// same from the operator's host do (they show that the page ran).
TEST(AdvertisementPanelPage, ThePanelsPageLoadsNothingFromAnotherHost) {
    writeOperatorDomains();
    TestHttpServer server;
    startTls(server);
    TestHttpServer elsewhere;
    startTls(elsewhere);
    elsewhere.route("*", "/*", TestHttpServer::Response::text(200, "elsewhere"));
    server.route("*", "/own/*", TestHttpServer::Response::text(200, "own"));
    const QString far = QStringLiteral("https://localhost:%1").arg(elsewhere.port());
    const QString farSocket = QStringLiteral("wss://localhost:%1/socket").arg(elsewhere.port());
    const QString ownSocket = QStringLiteral("wss://127.0.0.1:%1/own/socket").arg(server.port());
    struct Load {
        const char* kind;
        QString html; // %1: the host, with scheme and port
        const char* path;
        bool attempted; // the engine surely asks for it (a prefetch it may leave out)
    };
    const Load loads[] = {
        {"a picture", QStringLiteral("<img src=\"%1/picture.png\">"), "/picture.png", true},
        {"a style sheet", QStringLiteral("<link rel=\"stylesheet\" href=\"%1/style.css\">"), "/style.css",
         true},
        {"a prefetch", QStringLiteral("<link rel=\"prefetch\" href=\"%1/prefetch\">"), "/prefetch", false},
        {"a script's fetch", QStringLiteral("<script>fetch('%1/fetch').catch(() => 0)</script>"), "/fetch",
         true},
        {"a beacon", QStringLiteral("<script>navigator.sendBeacon('%1/beacon', 'seen')</script>"), "/beacon",
         true},
    };
    QString html = QStringLiteral("<html><head></head><body><h2>Offer</h2>");
    const QString own = server.url(QStringLiteral("/own")).toString();
    for (const Load& load : loads)
        html += load.html.arg(far) + load.html.arg(own);
    html += QStringLiteral(
                "<script>for (const s of ['%1', '%2']) { try { new WebSocket(s); } catch (e) {} }</script>")
                .arg(farSocket, ownSocket);
    html += QStringLiteral("</body></html>");
    server.route("GET", "/offer", TestHttpServer::Response::text(200, html.toUtf8(), "text/html"));
    const QString page = server.url(QStringLiteral("/offer")).toString();

    StatusRig rig;
    QRV_Framework_MultipartWindow* window = QRV_Project::MainWindow();
    ASSERT_TRUE(window);
    window->QRV_Framework_MultipartWindow_SelectConfiguration(QStringLiteral("Extended Main View"));
    window->Open();
    ZQRAdvertisementPanelClass* panel = rig.project->MakeAdvertisementPanel();
    settle();
    TestLogCapture log;
    panel->ShowPage(page, QString(), false);
    ASSERT_TRUE(showsPage("Web Browser View", page));

    const auto requested = [&](const QByteArray& path) {
        settle();
        for (const auto& request : server.requests())
            if (request.path == path) return true;
        return false;
    };
    for (const Load& load : loads) {
        SCOPED_TRACE(load.kind);
        if (!load.attempted) continue;
        // The operator's own is loaded, and the other host's is refused.
        EXPECT_TRUE(QTest::qWaitFor([&] { return requested("/own" + QByteArray(load.path)); }, 20000));
        const QString line = QStringLiteral("Not requesting \"%1%2\"").arg(far, QLatin1String(load.path));
        EXPECT_TRUE(QTest::qWaitFor([&] { return log.count(line) >= 1; }, 20000)) << line.toStdString();
    }
    {
        SCOPED_TRACE("a WebSocket");
        EXPECT_TRUE(QTest::qWaitFor([&] { return requested("/own/socket"); }, 20000));
        const QString line = QStringLiteral("Not requesting \"%1\"").arg(farSocket);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                settle();
                return log.count(line) >= 1;
            },
            20000))
            << line.toStdString();
    }
    EXPECT_EQ(elsewhere.requestCount(), 0);
    EXPECT_TRUE(showsPage("Web Browser View", page));
}

} // namespace AdvertisementPanelPageTest
