// The web view as a user clicks through it: links that would open a window, local files and scripts;
// only http and https addresses reach the browser, and the view itself never leaves its page.
#include "GUI_Old/Views/QRV_Framework_Embedded_WebView.h"
#include "Platform/UI/QRV_PlatformUI.h"
#include "ViewsTestKit.h"
#include "support/TestHttpServer.h"

#include <QtTest/QSignalSpy>

#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

namespace web_view_test {

using namespace views_test_kit;

QRV_GUI_TEST_ENVIRONMENTS();

// Clicks the middle of the first occurrence of the text.
void clickText(QRV_Framework_Embedded_WebView* view, const QString& text) {
    const QTextCursor found = view->document()->find(text);
    ASSERT_FALSE(found.isNull()) << text.toStdString();
    QTextCursor middle(view->document());
    middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
    const QRect at = view->cursorRect(middle);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at.center());
}

TEST(WebView, OnlyHttpAndHttpsLinksOpenAndOnlyInTheBrowser) {
    const auto objects = buildGUI(
        QStringLiteral("Web.plist"),
        window("W", "400x300", object("WebView", "Page", str("Location", "0,0") + str("Size", "400x300"))));
    ASSERT_TRUE(objects);
    auto* view = objects->object<QRV_Framework_Embedded_WebView>(QStringLiteral("Page"));
    ASSERT_TRUE(view);
    EXPECT_EQ(QRV_Geometry::frame(view), QRectF(0, 0, 400, 300));
    view->displayHTML(
        QStringLiteral("<p><a href=\"https://www.example.org/tariffs\" target=\"_blank\">NewWindow</a></p>"
                       "<p><a href=\"http://www.example.org/help\">Plain</a></p>"
                       "<p><a href=\"file:///etc/passwd\">LocalFile</a></p>"
                       "<p><a href=\"javascript:window.open('https://www.example.org/popup')\">Script</a></p>"
                       "<p><a href=\"ftp://files.example.org/x\">Ftp</a></p>"));
    ASSERT_TRUE(showWindow(objects->object<QRV_Window>(QStringLiteral("W"))));
    QRV_PlatformUI::simClearOpenedURLs();
    const QString page = view->toPlainText();

    for (const char* link : {"NewWindow", "Plain", "LocalFile", "Script", "Ftp"})
        clickText(view, QString::fromLatin1(link));
    EXPECT_EQ(QRV_PlatformUI::simOpenedURLs(),
              (QList<QUrl>{QUrl("https://www.example.org/tariffs"), QUrl("http://www.example.org/help")}));
    // The view stays on its page.
    EXPECT_EQ(view->toPlainText(), page);
    delete objects->object<QRV_Window>(QStringLiteral("W"));
}

// Without the browser engine server pages are shown on the rich text: the view's sites hold there as well,
// for the first page and for where its server sends the view.
TEST(WebView, WithoutTheEngineAViewHeldToSomeSitesLoadsNothingElsewhere) {
    TestHttpServer allowed;
    TestHttpServer elsewhere;
    ASSERT_TRUE(allowed.start());
    ASSERT_TRUE(elsewhere.start());
    elsewhere.route("*", "/*", TestHttpServer::Response::text(200, "<p>Elsewhere</p>", "text/html"));
    const QString far = QStringLiteral("http://localhost:%1/offer").arg(elsewhere.port());
    allowed.route("GET", "/offer", TestHttpServer::Response::text(200, "<p>Offer</p>", "text/html"));
    TestHttpServer::Response moved = TestHttpServer::Response::text(302, "");
    moved.headers.append(qMakePair(QByteArray("Location"), far.toUtf8()));
    allowed.route("GET", "/redirect", moved);

    QRV_Framework_Embedded_WebView view;
    view.resize(400, 300);
    view.show();
    ASSERT_FALSE(QRV_Framework_HasPageViewFactory());
    QRV_Framework_PageRule rule;
    rule.domains = QStringList{QStringLiteral("127.0.0.1")};
    view.setPageRule(rule);

    EXPECT_FALSE(view.displayPage(QUrl(far)));
    QSignalSpy finished(&view, &QRV_HTMLView::loadFinished);
    ASSERT_TRUE(view.displayPage(allowed.url(QStringLiteral("/redirect"))));
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    ASSERT_TRUE(view.displayPage(allowed.url(QStringLiteral("/offer"))));
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_TRUE(finished.at(1).at(0).toBool());
    EXPECT_EQ(view.toPlainText(), QStringLiteral("Offer"));
    EXPECT_EQ(elsewhere.requestCount(), 0);
}

} // namespace web_view_test
