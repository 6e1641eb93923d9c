// The skinned web view with the browser engine, against pages served on 127.0.0.1: the engine starts only
// with the first server page; a server page loads in the engine with the user agent set for it and its
// links load inside the view; a page's new windows (a link with a target, window.open) reach the user's
// browser (the sim record) only as http or https pages, and links to other schemes go nowhere.
#include "GUI_Old/Views/QRV_Framework_Embedded_WebView.h"
#include "Platform/UI/QRV_PlatformUI.h"
#include "Project/QRV_Framework_Application.h"
#include "WebEngine/QRV_WebEngine.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"
#include "support/QtTestSupport.h"
#include "support/TestHttpServer.h"
#include "support/TestLogCapture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>

#include <unistd.h>

namespace WebEnginePageViewTest {

// The engine's set-up belongs before the application object exists: at the program's start, as the
// application's main() does it.
const bool engineInstalled = [] {
    QRV_WebEngine_Install();
    return true;
}();

QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QRV_Framework_Application>);

// Pages on 127.0.0.1: "/" links to "/next" in the view and, in new windows, to "/out" and to other
// schemes.
class PageServer {
public:
    PageServer() {
        QString error;
        EXPECT_TRUE(server.start(&error)) << error.toStdString();
        server.route("GET", "/",
                     TestHttpServer::Response::text(200, R"(<html><body>
<a id="next" href="/next">next</a>
<a id="blank" target="_blank" href="/out">out</a>
<a id="blank-file" target="_blank" href="file:///etc/passwd">file</a>
<a id="file" href="file:///etc/passwd">file</a>
<a id="script" href="javascript:location.href='file:///etc/passwd'">script</a>
</body></html>)",
                                                    "text/html"));
        server.route("GET", "/next",
                     TestHttpServer::Response::text(200, "<html><body>next page</body></html>", "text/html"));
        server.route("GET", "/out",
                     TestHttpServer::Response::text(200, "<html><body>out</body></html>", "text/html"));
    }
    QString url(const char* path) const { return server.url(QString::fromLatin1(path)).toString(); }
    bool requested(const QByteArray& path) const {
        for (const auto& request : server.requests())
            if (request.path == path) return true;
        return false;
    }
    TestHttpServer server;
};

// A skinned web view on the screen, as a window set has it.
class WebViewRig {
public:
    WebViewRig() {
        QRV_PlatformUI::simClearOpenedURLs();
        view.resize(480, 360);
        view.show();
    }
    QWebEngineView* engine() const {
        auto* page = qobject_cast<QRV_WebEnginePageView*>(view.pageView());
        return page ? page->engineView() : nullptr;
    }
    bool shows(const QString& url) {
        return QTest::qWaitFor([&] { return engine() && engine()->url().toString() == url; }, 20000);
    }
    // Waits until the page of that address is the view's document and has loaded (the view starts on an
    // empty document that is complete at once, and a new load starts a moment after it is asked for).
    bool loaded(const QString& url) {
        return QTest::qWaitFor(
            [&] {
                if (!engine() || engine()->page()->isLoading() || engine()->url().toString() != url)
                    return false;
                bool ready = false;
                engine()->page()->runJavaScript(
                    QStringLiteral("document.readyState === 'complete' && location.href === '%1'").arg(url),
                    [&](const QVariant& v) { ready = v.toBool(); });
                QTest::qWait(20);
                return ready;
            },
            20000);
    }
    void run(const QString& script) { engine()->page()->runJavaScript(script); }

    QRV_Framework_Embedded_WebView view;
};

TEST(WebEnginePageView, TheEngineStartsOnlyWithTheFirstServerPage) {
    ASSERT_TRUE(QRV_Framework_HasPageViewFactory());
    WebViewRig rig;
    QTemporaryDir folder;
    QFile local(folder.filePath("help.html"));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write("<html><body><p>Local help</p></body></html>");
    local.close();

    // The program's own texts stay on the rich text.
    QRV_Framework_WebView_DisplayHTML(&rig.view, QStringLiteral("<p>Text of the program</p>"));
    QRV_Framework_WebView_DisplayURL(&rig.view, QUrl::fromLocalFile(local.fileName()).toString());
    EXPECT_EQ(rig.view.pageView(), nullptr);
    EXPECT_TRUE(rig.view.toPlainText().contains("Local help"));

    PageServer pages;
    QRV_Framework_WebView_DisplayURL(&rig.view, pages.url("/"));
    ASSERT_NE(rig.view.pageView(), nullptr);
    EXPECT_TRUE(rig.view.pageView()->isVisible());
    EXPECT_EQ(rig.view.pageView()->size(), rig.view.size());
    ASSERT_TRUE(rig.shows(pages.url("/")));

    // Text of the program again: the rich text comes back over the page.
    QRV_Framework_WebView_DisplayHTML(&rig.view, QStringLiteral("<p>Back</p>"));
    EXPECT_FALSE(rig.view.pageView()->isVisible());
    EXPECT_TRUE(rig.view.toPlainText().contains("Back"));
}

TEST(WebEnginePageView, AServerPageLoadsWithItsUserAgentAndItsLinksLoadInTheView) {
    PageServer pages;
    WebViewRig rig;
    rig.view.setProperty("customUserAgent", QStringLiteral("Mozilla/5.0 (Linux; U; Android 2.3.3)"));
    QRV_Framework_WebView_DisplayURL(&rig.view, pages.url("/"));
    ASSERT_TRUE(rig.loaded(pages.url("/")));
    ASSERT_TRUE(pages.requested("/"));
    EXPECT_EQ(pages.server.requests().first().header("User-Agent"), "Mozilla/5.0 (Linux; U; Android 2.3.3)");

    rig.run(QStringLiteral("document.getElementById('next').click()"));
    ASSERT_TRUE(rig.shows(pages.url("/next")));
    EXPECT_TRUE(pages.requested("/next"));
    EXPECT_TRUE(QRV_PlatformUI::simOpenedURLs().isEmpty()) << "a link of the page stays in the view";

    // An empty user agent is the engine's own again.
    rig.view.setProperty("customUserAgent", QString());
    pages.server.clearRequests();
    QRV_Framework_WebView_DisplayURL(&rig.view, pages.url("/"));
    ASSERT_TRUE(rig.loaded(pages.url("/")));
    ASSERT_FALSE(pages.server.requests().isEmpty());
    EXPECT_TRUE(pages.server.requests().first().header("User-Agent").contains("QtWebEngine"));
}

TEST(WebEnginePageView, NewWindowsReachTheUsersBrowserOnlyAsWebPages) {
    PageServer pages;
    WebViewRig rig;
    QRV_Framework_WebView_DisplayURL(&rig.view, pages.url("/"));
    ASSERT_TRUE(rig.loaded(pages.url("/")));

    struct Row {
        const char* name;
        QString script;
        QString opened; // empty: nothing
    };
    const Row rows[] = {
        {"a link with a target", "document.getElementById('blank').click()", pages.url("/out")},
        {"window.open of a web page", "window.open('https://shop.example/offer')",
         QStringLiteral("https://shop.example/offer")},
        {"a link with a target to a local file", "document.getElementById('blank-file').click()", {}},
        {"window.open of a script", "window.open('javascript:alert(1)')", {}},
        {"window.open of a local file", "window.open('file:///etc/passwd')", {}},
        {"a link to a local file", "document.getElementById('file').click()", {}},
        {"a script link", "document.getElementById('script').click()", {}},
        {"another scheme", "location.href = 'ftp://127.0.0.1/x'", {}},
    };
    QList<QUrl> expected;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rig.run(row.script);
        if (!row.opened.isEmpty()) expected << QUrl(row.opened);
        // A web page the page opens afterwards marks the end of what this row could have opened.
        const QUrl marker(QStringLiteral("https://marker.example/%1").arg(expected.size() + 1));
        rig.run(QStringLiteral("window.open('%1')").arg(marker.toString()));
        expected << marker;
        ASSERT_TRUE(QTest::qWaitFor([&] { return QRV_PlatformUI::simOpenedURLs().size() >= expected.size(); },
                                    20000));
        EXPECT_EQ(QRV_PlatformUI::simOpenedURLs(), expected);
    }
    // The view stayed on its page and loaded nothing the page sent elsewhere.
    EXPECT_EQ(rig.engine()->url().toString(), pages.url("/"));
    EXPECT_FALSE(pages.requested("/out"));
}

TEST(WebEnginePageView, AsRootTheEngineRunsWithoutItsSandboxAndSaysSoOnce) {
    // The sandbox switch follows the effective user the program started as.
    EXPECT_EQ(qEnvironmentVariable("QTWEBENGINE_DISABLE_SANDBOX") == QLatin1String("1"), geteuid() == 0);
    TestLogCapture log;
    PageServer pages;
    WebViewRig first;
    WebViewRig second;
    QRV_Framework_WebView_DisplayURL(&first.view, pages.url("/"));
    QRV_Framework_WebView_DisplayURL(&second.view, pages.url("/next"));
    ASSERT_TRUE(first.shows(pages.url("/")));
    ASSERT_TRUE(second.shows(pages.url("/next")));
    EXPECT_EQ(log.count(QStringLiteral("runs without its sandbox")), geteuid() == 0 ? 1 : 0);
}

} // namespace WebEnginePageViewTest
