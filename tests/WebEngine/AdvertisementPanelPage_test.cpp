// The sliding panel of the shipped main window with the browser engine: a page a server message names
// (served on 127.0.0.1) loads in the engine in the extended view's panel and, when the mini view may show
// it, in the mini view's panel as well (pictures in test-output/Advertisement/).
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Windows/QRV_Framework_MultipartWindow.h"
#include "Sources/MainWindowTestKit.h"
#include "WebEngine/QRV_WebEngine.h"
#include "support/TestHttpServer.h"
#include "support/TestPicture.h"

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWebEngineWidgets/QWebEngineView>

namespace AdvertisementPanelPageTest {

const bool engineInstalled = [] {
    QRV_WebEngine_Install();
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
    auto* page = view ? qobject_cast<QRV_WebEnginePageView*>(view->pageView()) : nullptr;
    return page ? page->engineView() : nullptr;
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

void picture(QWidget* window, const QString& name, int scale) {
    TestPicture(window, QStringLiteral("Advertisement"), name, scale);
}

TEST(AdvertisementPanelPage, AServerPageLoadsInTheEngineInBothWindowSizes) {
    TestHttpServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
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

} // namespace AdvertisementPanelPageTest
