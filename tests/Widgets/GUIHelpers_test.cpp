// The HTML view and the wiring of windows, as a user meets them offscreen: HTML shown without loading
// what it names, links clicked with the mouse (only web links reach the browser), local and web pages,
// and controls of a window set routed to their owner.
#include "Platform/UI/QRV_HTMLView.h"
#include "Platform/UI/QRV_PlatformUI.h"
#include "Widgets/QRV_AttributedString.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"
#include "Widgets/QRV_Framework_URLGuessing.h"
#include "support/TestHttpServer.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStringListModel>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

#include "support/QtTestSupport.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace {

QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QApplication>);

// Clicks the middle of the first occurrence of the text in the view.
void clickText(QRV_HTMLView& view, const QString& text) {
    const QTextCursor found = view.document()->find(text);
    ASSERT_FALSE(found.isNull()) << qPrintable(text);
    QTextCursor middle(view.document());
    middle.setPosition(found.selectionStart() + int(text.size() / 2));
    const QPoint point = view.cursorRect(middle).center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, point);
}

QRV_HTMLView* shownView(QWidget* holder = nullptr) {
    auto* view = new QRV_HTMLView(holder);
    view->resize(500, 300);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view));
    return view;
}

QByteArray pngOfOneRedPixel() {
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Whether the view's document got the resource's bytes (a refusal leaves it without any).
bool loaded(QRV_HTMLView& view, const QUrl& name) {
    const QVariant resource = view.document()->resource(QTextDocument::ImageResource, name);
    if (resource.canConvert<QImage>() && !resource.value<QImage>().isNull()) return true;
    return resource.typeId() == QMetaType::QByteArray && !resource.toByteArray().isEmpty();
}

} // namespace

TEST(HTMLView, OnlyWebLinksReachTheBrowser) {
    QRV_PlatformUI::simClearOpenedURLs();
    std::unique_ptr<QRV_HTMLView> view(shownView());
    QRV_Framework_WebView_DisplayHTML(view.get(), "<p><a href=\"javascript:alert(1)\">scripted</a></p>"
                                                  "<p><a href=\"file:///etc/passwd\">local</a></p>"
                                                  "<p><a href=\"https://www.example.org/page\">web</a></p>"
                                                  "<p><a href=\"mailto:a@example.org\">mail</a></p>");
    for (const char* text : {"scripted", "local", "mail", "web"})
        clickText(*view, text);
    EXPECT_EQ(QRV_PlatformUI::simOpenedURLs(), QList<QUrl>{QUrl("https://www.example.org/page")});
    // Clicking never navigates the view itself.
    EXPECT_TRUE(view->toPlainText().contains("scripted"));
    ASSERT_FALSE(QRV_HTMLView::simDisplayed().isEmpty());
    EXPECT_EQ(QRV_HTMLView::simDisplayed().last().first, "HTML");
}

TEST(HTMLView, LinksFoundInAMessageAreEscapedAndOpenable) {
    QRV_PlatformUI::simClearOpenedURLs();
    const QString message = QStringLiteral("<a href=\"file:///x\">trap</a> www.x-example.org/a?b=1&c=2 ok");
    const QRV_AttributedString linked =
        QRV_Framework_String_AddLinks(message, QRV_Framework_String_FindLinks(message));
    std::unique_ptr<QRV_HTMLView> view(shownView());
    view->displayHTML(linked.toHtml());
    // The message's own markup is text, not a link.
    EXPECT_TRUE(view->toPlainText().startsWith("<a href=\"file:///x\">trap</a>"))
        << qPrintable(view->toPlainText());
    clickText(*view, "trap");
    clickText(*view, "x-example");
    EXPECT_EQ(QRV_PlatformUI::simOpenedURLs(), QList<QUrl>{QUrl("http://www.x-example.org/a?b=1&c=2")});
}

TEST(HTMLView, HTMLTextLoadsNothingItNames) {
    QTemporaryDir dir;
    writeTestFile(dir.filePath("red.png"), pngOfOneRedPixel());
    std::unique_ptr<QRV_HTMLView> view(shownView());
    const QUrl image = QUrl::fromLocalFile(dir.filePath("red.png"));
    view->displayHTML("<img src=\"" + image.toString() + "\"><img src=\"red.png\">");
    EXPECT_FALSE(loaded(*view, image));
    EXPECT_FALSE(loaded(*view, QUrl("red.png")));
}

TEST(HTMLView, ALocalPageReadsResourcesOnlyFromItsOwnFolder) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("help/img"));
    writeTestFile(dir.filePath("help/img/red.png"), pngOfOneRedPixel());
    writeTestFile(dir.filePath("secret.png"), pngOfOneRedPixel());
    writeTestFile(dir.filePath("help/index.html"),
                  "<h1>Help</h1><img src=\"img/red.png\"><img src=\"../secret.png\">");
    QDir().mkpath(dir.filePath("help/img2"));
    ASSERT_TRUE(QFile::link(dir.filePath("secret.png"), dir.filePath("help/img2/link.png")));

    std::unique_ptr<QRV_HTMLView> view(shownView());
    QSignalSpy finished(view.get(), &QRV_HTMLView::loadFinished);
    QRV_Framework_WebView_DisplayURL(view.get(),
                                     QUrl::fromLocalFile(dir.filePath("help/index.html")).toString());
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_TRUE(view->toPlainText().contains("Help"));
    EXPECT_TRUE(loaded(*view, QUrl("img/red.png")));
    EXPECT_FALSE(loaded(*view, QUrl("../secret.png")));
    EXPECT_FALSE(loaded(*view, QUrl("img2/link.png")));
    EXPECT_FALSE(loaded(*view, QUrl::fromLocalFile(dir.filePath("secret.png"))));

    // Pages of other kinds are not shown, and a missing file changes nothing.
    EXPECT_FALSE(view->displayURL(QUrl("ftp://example.org/index.html")));
    EXPECT_FALSE(view->displayURL(QUrl("javascript:alert(1)")));
    EXPECT_FALSE(view->displayURL(QUrl::fromLocalFile(dir.filePath("none.html"))));
    EXPECT_TRUE(view->toPlainText().contains("Help"));
}

TEST(HTMLView, AWebPageIsFetchedAndShown) {
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    server.route("GET", "/news",
                 TestHttpServer::Response::text(200, "<p>Fresh <b>news</b></p>", "text/html"));
    server.route("GET", "/missing", TestHttpServer::Response::text(404, "gone"));

    std::unique_ptr<QRV_HTMLView> view(shownView());
    QSignalSpy finished(view.get(), &QRV_HTMLView::loadFinished);
    ASSERT_TRUE(view->displayURL(server.url("/news")));
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_EQ(view->toPlainText(), "Fresh news");
    EXPECT_EQ(QRV_HTMLView::simDisplayed().last(), qMakePair(QString("URL"), server.url("/news").toString()));

    ASSERT_TRUE(view->displayURL(server.url("/missing")));
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(finished.at(1).at(0).toBool());
    EXPECT_EQ(view->toPlainText(), "Fresh news");
}

TEST(HTMLView, AWebPageFollowsRedirectsOnlyOnItsOwnHostAndWithinItsBound) {
    TestHttpServer server;
    TestHttpServer elsewhere;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(elsewhere.start());
    elsewhere.route("*", "/*", TestHttpServer::Response::text(200, "<p>Elsewhere</p>", "text/html"));
    const auto redirect = [](const QByteArray& location) {
        TestHttpServer::Response moved = TestHttpServer::Response::text(302, "");
        moved.headers.append(qMakePair(QByteArray("Location"), location));
        return moved;
    };
    server.route("GET", "/news", TestHttpServer::Response::text(200, "<p>Fresh news</p>", "text/html"));
    server.route("GET", "/moved", redirect("/news"));
    // "localhost" is the same machine under another host name: another host for the view.
    server.route("GET", "/away",
                 redirect(QStringLiteral("http://localhost:%1/offer").arg(elsewhere.port()).toUtf8()));
    server.route("GET", "/loop", redirect("/loop"));
    server.route("GET", "/file", redirect("file:///etc/passwd"));
    // A page past the bound, announced or not.
    server.route("GET", "/large", TestHttpServer::Response::text(200, QByteArray(9 << 20, 'x'), "text/html"));
    TestHttpServer::Response endless =
        TestHttpServer::Response::text(200, QByteArray(9 << 20, 'y'), "text/html");
    endless.chunked = true;
    endless.chunkSize = 64 * 1024;
    server.route("GET", "/endless", endless);

    struct Row {
        const char* path;
        bool shown;
    };
    const Row rows[] = {{"/moved", true}, {"/away", false},  {"/loop", false},
                        {"/file", false}, {"/large", false}, {"/endless", false}};
    std::unique_ptr<QRV_HTMLView> view(shownView());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        view->displayHTML(QStringLiteral("<p>Before</p>"));
        QSignalSpy finished(view.get(), &QRV_HTMLView::loadFinished);
        ASSERT_TRUE(view->displayURL(server.url(QString::fromLatin1(row.path))));
        ASSERT_TRUE(finished.wait(30000));
        EXPECT_EQ(finished.at(0).at(0).toBool(), row.shown);
        EXPECT_EQ(view->toPlainText(), row.shown ? "Fresh news" : "Before");
    }
    EXPECT_EQ(elsewhere.requestCount(), 0);
}

// --- Wiring ----------------------------------------------------------------------------------------------

namespace {

class RecordingOwner : public QRV_Framework_GUIOwner {
public:
    QStringList events;
    QStringListModel model{QStringList{"one", "two"}};

    void GUIAction(QObject* sender) override { events << "action " + sender->objectName(); }
    void controlTextDidChange(QObject* field) override { events << "text " + field->objectName(); }
    QAbstractItemModel* tableViewDataSource(QAbstractItemView*) override { return &model; }
    void tableViewSelectionDidChange(QAbstractItemView* view) override {
        events << "selection " + view->objectName();
    }
};

template <class W> W* named(QWidget* parent, const char* name) {
    auto* widget = new W(parent);
    widget->setObjectName(name);
    return widget;
}

} // namespace

TEST(GUIWiring, NamedControlsReportToTheirOwner) {
    QWidget window;
    auto* button = named<QPushButton>(&window, "OK Button");
    auto* field = named<QLineEdit>(&window, "Entry");
    auto* choice = named<QComboBox>(&window, "Choice");
    auto* list = named<QListView>(&window, "List");
    auto* ignored = named<QPushButton>(&window, "Not Grabbed");
    choice->addItems({"a", "b"});
    field->move(0, 40);
    list->setGeometry(0, 80, 200, 100);
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QVariantMap objects{{"OK Button", QVariant::fromValue<QObject*>(button)},
                              {"Entry", QVariant::fromValue<QObject*>(field)},
                              {"Choice", QVariant::fromValue<QObject*>(choice)},
                              {"List", QVariant::fromValue<QObject*>(list)},
                              {"Not Grabbed", QVariant::fromValue<QObject*>(ignored)},
                              {"Text", QString("not an object")}};
    RecordingOwner first;
    RecordingOwner owner;
    QRV_Framework_GrabGUIObjects(objects, {"OK Button", "Entry", "Choice", "List", "Missing", "Text"},
                                 &first);
    // Grabbing again hands the controls to another owner; the first hears nothing more.
    QRV_Framework_GrabGUIObjects(objects, {"OK Button", "Entry", "Choice", "List"}, &owner);
    EXPECT_EQ(list->model(), &owner.model);

    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(ignored, Qt::LeftButton);
    QTest::keyClicks(field, "ab");
    QTest::keyClick(field, Qt::Key_Return);
    choice->setFocus();
    QTest::keyClick(choice, Qt::Key_Down);
    list->setCurrentIndex(owner.model.index(1, 0));
    EXPECT_EQ(owner.events, (QStringList{"action OK Button", "text Entry", "text Entry", "action Entry",
                                         "action Choice", "selection List"}));
    EXPECT_TRUE(first.events.isEmpty()) << qPrintable(first.events.join(", "));
}

TEST(GUIWiring, AnOwnerThatIsGoneHearsNothing) {
    QPushButton button;
    button.show();
    auto owner = std::make_unique<RecordingOwner>();
    QRV_Framework_GrabGUIObjects({{"B", QVariant::fromValue<QObject*>(&button)}}, {"B"}, owner.get());
    owner.reset();
    QTest::mouseClick(&button, Qt::LeftButton); // must not reach the deleted owner
    RecordingOwner next;
    QRV_Framework_GrabGUIObjects({{"B", QVariant::fromValue<QObject*>(&button)}}, {"B"}, &next);
    button.setObjectName("B");
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(next.events, QStringList{"action B"});
}

TEST(GUIWiring, RemovingAllItemsOfAMenu) {
    QMenu menu;
    menu.addAction("one");
    menu.addSeparator();
    menu.addMenu("sub")->addAction("inner");
    QRV_Framework_Menu_removeAllItems(&menu);
    EXPECT_TRUE(menu.actions().isEmpty());
    QRV_Framework_Menu_removeAllItems(nullptr);
}
