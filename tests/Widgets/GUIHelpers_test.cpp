// The HTML view and the wiring of windows, as a user meets them offscreen: HTML shown without loading
// what it names, links clicked with the mouse (only web links reach the browser), local and web pages,
// and controls of a window set routed to their owner.
#include "Platform/UI/QRV_HTMLPageBounds.h"
#include "Platform/UI/QRV_HTMLView.h"
#include "Platform/UI/QRV_PlatformUI.h"
#include "Widgets/QRV_AttributedString.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"
#include "Widgets/QRV_Framework_URLGuessing.h"
#include "support/TestHttpServer.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QStringListModel>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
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

// Widgets cannot be built before a QApplication exists, so it is set up as a test environment
// rather than inside single tests.
QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QApplication>);

// Clicks the middle of the first occurrence of the text in the view.
void clickText(QRV_HTMLView& view, const QString& text) {
    // The search starts at the top of the document and gives a cursor that selects the match, or a
    // null cursor when the text is absent.
    const QTextCursor found = view.document()->find(text);
    // A failed ASSERT returns from this helper, not from the calling test: the failure is
    // recorded, no click is sent and the test goes on.
    ASSERT_FALSE(found.isNull()) << qPrintable(text);
    QTextCursor middle(view.document());
    // Aiming inside the match keeps the click off the edge of a link. For "scripted", 8 characters
    // long, the cursor lands 4 characters after the start.
    middle.setPosition(found.selectionStart() + int(text.size() / 2));
    // cursorRect() answers in viewport coordinates, which is why the click goes to the viewport
    // and not to the view itself. Text scrolled out of sight would give a point outside it.
    const QPoint point = view.cursorRect(middle).center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, point);
}

// Without a holder the caller owns the view; the tests put it in a unique_ptr. With one, the
// parent widget deletes it.
QRV_HTMLView* shownView(QWidget* holder = nullptr) {
    auto* view = new QRV_HTMLView(holder);
    view->resize(500, 300);
    view->show();
    // EXPECT is used because the ASSERT macros cannot appear in a function that returns a value.
    // The wait matters since the clicks need a view that is laid out and shown.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view));
    return view;
}

// The picture is encoded at run time so that the resource tests have bytes that really decode as
// an image. A refused load then cannot be mistaken for a broken file.
QByteArray pngOfOneRedPixel() {
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    // The buffer writes into png without owning it, so png is declared first and outlives it.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Whether the view's document got the resource's bytes (a refusal leaves it without any).
bool loaded(QRV_HTMLView& view, const QUrl& name) {
    // resource() looks in the document's cache and otherwise asks for the resource to be loaded,
    // so a name can be tried here even if the page shown does not mention it.
    const QVariant resource = view.document()->resource(QTextDocument::ImageResource, name);
    // A picture may already be decoded in the cache. A null image counts as not loaded.
    if (resource.canConvert<QImage>() && !resource.value<QImage>().isNull()) return true;
    // Otherwise the raw file bytes count, provided there are some; an invalid variant or an empty
    // array means the load was refused.
    return resource.typeId() == QMetaType::QByteArray && !resource.toByteArray().isEmpty();
}

} // namespace

TEST(HTMLView, OnlyWebLinksReachTheBrowser) {
    // The list of opened URLs outlives a single test, so it is emptied before the clicks whose
    // result is compared as a whole.
    QRV_PlatformUI::simClearOpenedURLs();
    std::unique_ptr<QRV_HTMLView> view(shownView());
    QRV_Framework_WebView_DisplayHTML(view.get(), "<p><a href=\"javascript:alert(1)\">scripted</a></p>"
                                                  "<p><a href=\"file:///etc/passwd\">local</a></p>"
                                                  "<p><a href=\"https://www.example.org/page\">web</a></p>"
                                                  "<p><a href=\"mailto:a@example.org\">mail</a></p>");
    // One paragraph per link puts each on its own line, so a click meets a single link.
    for (const char* text : {"scripted", "local", "mail", "web"})
        clickText(*view, text);
    // Comparing the whole list checks both sides at once: the web link opened exactly once, and
    // the script, file and mail links added nothing.
    EXPECT_EQ(QRV_PlatformUI::simOpenedURLs(), QList<QUrl>{QUrl("https://www.example.org/page")});
    // Clicking never navigates the view itself.
    EXPECT_TRUE(view->toPlainText().contains("scripted"));
    // last() on an empty list is invalid, so the test stops here if nothing was recorded.
    ASSERT_FALSE(QRV_HTMLView::simDisplayed().isEmpty());
    EXPECT_EQ(QRV_HTMLView::simDisplayed().last().first, "HTML");
}

TEST(HTMLView, LinksFoundInAMessageAreEscapedAndOpenable) {
    QRV_PlatformUI::simClearOpenedURLs();
    // The message mixes markup typed by its sender with a bare web address, and the address holds
    // an ampersand that has to survive being escaped for HTML and read back.
    const QString message = QStringLiteral("<a href=\"file:///x\">trap</a> www.x-example.org/a?b=1&c=2 ok");
    // The links are searched in the plain message first, and the ranges found there are then
    // turned into an attributed string. Escaping happens later, in toHtml(), so it cannot shift
    // those positions.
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
    // The picture exists under this absolute URL, so a missing file cannot be the reason why no
    // bytes arrive.
    const QUrl image = QUrl::fromLocalFile(dir.filePath("red.png"));
    // The same picture is named once by its full file URL and once relatively, since the two forms
    // may be resolved in different ways.
    view->displayHTML("<img src=\"" + image.toString() + "\"><img src=\"red.png\">");
    EXPECT_FALSE(loaded(*view, image));
    EXPECT_FALSE(loaded(*view, QUrl("red.png")));
}

TEST(HTMLView, ALocalPageReadsResourcesOnlyFromItsOwnFolder) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("help/img"));
    writeTestFile(dir.filePath("help/img/red.png"), pngOfOneRedPixel());
    // This picture lies one level above the page's folder and is as valid as the one inside, so
    // the place is what makes the difference.
    writeTestFile(dir.filePath("secret.png"), pngOfOneRedPixel());
    writeTestFile(dir.filePath("help/index.html"),
                  "<h1>Help</h1><img src=\"img/red.png\"><img src=\"../secret.png\">");
    QDir().mkpath(dir.filePath("help/img2"));
    // The link's own path is inside the help folder while its target is outside. Comparing path
    // text alone would let it through; the link has to be resolved first.
    ASSERT_TRUE(QFile::link(dir.filePath("secret.png"), dir.filePath("help/img2/link.png")));

    std::unique_ptr<QRV_HTMLView> view(shownView());
    // The spy is connected before the page is requested because a local page reports its end
    // during the call.
    QSignalSpy finished(view.get(), &QRV_HTMLView::loadFinished);
    QRV_Framework_WebView_DisplayURL(view.get(),
                                     QUrl::fromLocalFile(dir.filePath("help/index.html")).toString());
    // No event loop runs between the call and this check, so the signal for a local page must come
    // synchronously, and once.
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_TRUE(view->toPlainText().contains("Help"));
    EXPECT_TRUE(loaded(*view, QUrl("img/red.png")));
    // The three refusals take different routes to the same outside file: a parent step, a link
    // inside the folder, and the absolute URL.
    EXPECT_FALSE(loaded(*view, QUrl("../secret.png")));
    EXPECT_FALSE(loaded(*view, QUrl("img2/link.png")));
    EXPECT_FALSE(loaded(*view, QUrl::fromLocalFile(dir.filePath("secret.png"))));

    // Pages of other kinds are not shown, and a missing file changes nothing.
    EXPECT_FALSE(view->displayURL(QUrl("ftp://example.org/index.html")));
    // A refused or failed displayURL() returns false and leaves the former page in place, which
    // the last check of this test relies on.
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
    // For a web page, true means only that the load has begun. Whether it worked comes later as
    // the first argument of loadFinished.
    ASSERT_TRUE(view->displayURL(server.url("/news")));
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_EQ(view->toPlainText(), "Fresh news");
    // Displays are recorded as pairs of kind and content; for a page shown by address the content
    // is the URL, not the HTML fetched.
    EXPECT_EQ(QRV_HTMLView::simDisplayed().last(), qMakePair(QString("URL"), server.url("/news").toString()));

    ASSERT_TRUE(view->displayURL(server.url("/missing")));
    ASSERT_TRUE(finished.wait(10000));
    // The same spy is still collecting, so index 1 is the second load. An answer of 404 counts as
    // a failure, and its body "gone" does not replace the page shown.
    EXPECT_FALSE(finished.at(1).at(0).toBool());
    EXPECT_EQ(view->toPlainText(), "Fresh news");
}

TEST(HTMLView, AWebPageFollowsRedirectsOnlyOnItsOwnHostAndWithinItsBound) {
    TestHttpServer server;
    TestHttpServer elsewhere;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(elsewhere.start());
    // The other server answers whatever path it is asked for, so a redirect that was followed
    // would succeed visibly and raise its request count.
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
    // This address redirects to itself, so the load ends only if something bounds the chain of
    // redirects.
    server.route("GET", "/loop", redirect("/loop"));
    server.route("GET", "/file", redirect("file:///etc/passwd"));
    // A page past the bound, announced or not.
    server.route("GET", "/large", TestHttpServer::Response::text(200, QByteArray(9 << 20, 'x'), "text/html"));
    // Sent in chunks, the body has no announced length, so its size can be noticed only while it
    // arrives: 9 MiB in pieces of 64 KiB makes 144 chunks.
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
        // Known text is put back before each row, so a page left over from the row before cannot
        // pass for the result of this one.
        view->displayHTML(QStringLiteral("<p>Before</p>"));
        // A new spy per row makes index 0 the signal of this row's load.
        QSignalSpy finished(view.get(), &QRV_HTMLView::loadFinished);
        ASSERT_TRUE(view->displayURL(server.url(QString::fromLatin1(row.path))));
        ASSERT_TRUE(finished.wait(30000));
        EXPECT_EQ(finished.at(0).at(0).toBool(), row.shown);
        EXPECT_EQ(view->toPlainText(), row.shown ? "Fresh news" : "Before");
    }
    // Showing nothing from the other host is not enough: the redirect must be refused before a
    // request is sent there.
    EXPECT_EQ(elsewhere.requestCount(), 0);
}

TEST(HTMLView, AWebPageHasOneTimeBoundAcrossItsRedirectsAndStaysOnItsOrigin) {
    TestHttpServer server;
    TestHttpServer otherPort;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(otherPort.start());
    otherPort.route("*", "/*", TestHttpServer::Response::text(200, "<p>Other port</p>", "text/html"));
    const auto redirect = [](const QByteArray& location, int delayMs = 0) {
        TestHttpServer::Response moved = TestHttpServer::Response::text(302, "");
        moved.headers.append(qMakePair(QByteArray("Location"), location));
        moved.delayMs = delayMs;
        return moved;
    };
    // Each hop alone answers well within the bound; all of them together do not.
    constexpr int Hop = 900;
    // The path /slow waits three times, at two redirects and at the page itself: 3 x 900 = 2700 ms
    // against a bound of 2000 ms, while a single wait of 900 ms stays well below it.
    constexpr int Bound = 2000;
    TestHttpServer::Response slowPage = TestHttpServer::Response::text(200, "<p>Slow news</p>", "text/html");
    slowPage.delayMs = Hop;
    server.route("GET", "/slow", redirect("/slower", Hop));
    server.route("GET", "/slower", redirect("/slow-page", Hop));
    server.route("GET", "/slow-page", slowPage);
    server.route("GET", "/news", TestHttpServer::Response::text(200, "<p>Fresh news</p>", "text/html"));
    // An absolute Location that points back to the same scheme, host and port is accepted, so the
    // refusals below come from the changed origin and not from the form of the address.
    server.route("GET", "/absolute", redirect(server.url("/news").toEncoded()));
    // This redirect leaves the server for another port, and the next one changes the scheme.
    // Either is enough to make it another origin.
    server.route("GET", "/other-port",
                 redirect(QStringLiteral("http://127.0.0.1:%1/offer").arg(otherPort.port()).toUtf8()));
    server.route("GET", "/other-scheme",
                 redirect(QStringLiteral("https://127.0.0.1:%1/news").arg(server.port()).toUtf8()));

    struct Row {
        const char* path;
        QString shown; // empty: not shown
    };
    const Row rows[] = {
        {"/absolute", "Fresh news"},
        {"/slow", {}},
        {"/other-port", {}},
        {"/other-scheme", {}},
    };
    std::unique_ptr<QRV_HTMLView> view(shownView());
    // The shorter bound is set once and holds for the loads of all rows.
    view->setPageTimeout(Bound);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        view->displayHTML(QStringLiteral("<p>Before</p>"));
        QSignalSpy finished(view.get(), &QRV_HTMLView::loadFinished);
        // The clock starts before the request. With a bound renewed at each hop, /slow would take
        // at least 2700 ms and fail the limit of 3 * Hop; with one bound it ends near 2000 ms.
        QElapsedTimer took;
        took.start();
        ASSERT_TRUE(view->displayURL(server.url(QString::fromLatin1(row.path))));
        ASSERT_TRUE(finished.wait(30000));
        EXPECT_EQ(finished.at(0).at(0).toBool(), !row.shown.isEmpty());
        EXPECT_EQ(view->toPlainText(), row.shown.isEmpty() ? "Before" : row.shown);
        // One bound for the page, not one per hop.
        EXPECT_LT(took.elapsed(), 3 * Hop);
    }
    EXPECT_EQ(otherPort.requestCount(), 0);
}

TEST(HTMLPageBounds, APageIsReducedToWhatLaysOutInABoundedTimeOrRefused) {
    using namespace QRV_HTMLPageBounds;
    const auto repeat = [](const QString& piece, int times) {
        QString all;
        for (int i = 0; i < times; ++i)
            all += piece;
        return all;
    };
    const QString zwsp(QChar(0x200B));
    // This word is exactly as long as an unbroken run may be, so a single further character calls
    // for a break.
    const QString word = QString(MaximumRun, u'a');
    struct Row {
        const char* name;
        QString html;
        std::optional<QString> expected; // nullopt: refused
    };
    // A dropped table tag becomes one space: two levels too many, of three tags each, leave six
    // spaces. A closing tag is dropped along with its opening tag, so the depth is right again for
    // the next table. Spans count by their product: if the limit were 10, the row span would be 10
    // / 3 + 1 = 4, and 4 x 3 = 12 cells exceed it. A quoted '>' does not end a tag, and text
    // inside a script is not read as markup.
    const Row rows[] = {
        {"an ordinary page", "<p>Fresh <b>news</b> &amp; more</p>",
         QString("<p>Fresh <b>news</b> &amp; more</p>")},
        {"tables as deep as allowed", repeat("<table><tr><td>", MaximumTableDepth) + "x",
         repeat("<table><tr><td>", MaximumTableDepth) + "x"},
        {"deeper tables lose their markup", repeat("<table><tr><td>", MaximumTableDepth + 2) + "x",
         repeat("<table><tr><td>", MaximumTableDepth) + repeat("   ", 2) + "x"},
        {"closed deep tables close again",
         repeat("<table>", MaximumTableDepth + 1) + "x" + repeat("</table>", MaximumTableDepth + 1) +
             "<table>",
         repeat("<table>", MaximumTableDepth) + " x " + repeat("</table>", MaximumTableDepth) + "<table>"},
        {"a long word gets break opportunities", word + word + "a b", word + zwsp + word + zwsp + "a b"},
        {"an entity is one character of a word", word + "&amp;", word + zwsp + "&amp;"},
        {"pictures and comments go", "<p>a<img src='x.png' alt='>'><!-- <table> -->b</p>",
         QString("<p>ab</p>")},
        {"scripts pass as they are", "<script>if (a < b) x = '<table>';</script>",
         QString("<script>if (a < b) x = '<table>';</script>")},
        {"a tag's quoted '>'", "<a title='>'>x</a>", QString("<a title='>'>x</a>")},
        {"too much text", QString(MaximumText + 1, u' '), std::nullopt},
        {"too many tags", repeat("<b>", MaximumTags + 1), std::nullopt},
        {"too many cells", "<table><tr>" + repeat("<td>c</td>", MaximumCells + 1), std::nullopt},
        {"cells that span too much", "<table><tr><td colspan=\"100000\">x</td></tr></table>", std::nullopt},
        {"rows and columns both count",
         QStringLiteral("<table><tr><td ROWSPAN=%1 colspan='3'>x</td></tr></table>")
             .arg(MaximumCells / 3 + 1),
         std::nullopt},
        {"a span allowed", "<table><tr><td colspan=4>x</td></tr></table>",
         QString("<table><tr><td colspan=4>x</td></tr></table>")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<QString> result = bounded(row.html);
        // This must stop the test on a mismatch, because the comparison below dereferences both
        // optionals.
        ASSERT_EQ(result.has_value(), row.expected.has_value());
        if (result) {
            EXPECT_EQ(*result, *row.expected);
        }
    }
    // The flag is already set when the call starts, so even a harmless page gives nullopt. Being
    // atomic, it can be set from another thread while the work runs.
    std::atomic<bool> cancel{true};
    EXPECT_EQ(bounded("<p>x</p>", &cancel), std::nullopt);
}

TEST(HTMLView, AHostilePageNeverHoldsTheWindow) {
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    // The tables are left open on purpose, and the word "deep" sits at the innermost level, where
    // it shows whether the text survives when markup is dropped.
    const auto nested = [](int levels) {
        QByteArray html;
        for (int i = 0; i < levels; ++i)
            html += "<table><tr><td>";
        return html + "deep";
    };
    server.route("GET", "/nested-25", TestHttpServer::Response::text(200, nested(25), "text/html"));
    server.route("GET", "/nested-100", TestHttpServer::Response::text(200, nested(100), "text/html"));
    // One word as large as a page may be.
    server.route("GET", "/word",
                 TestHttpServer::Response::text(200, QByteArray((8 << 20) - 16, 'w'), "text/html"));
    struct Row {
        const char* path;
        bool shown;
    };
    // Deep nesting is expected to be shown, since the surplus markup can go and the text stay. The
    // single word of 8388592 bytes is expected to be refused, leaving the former text.
    const Row rows[] = {{"/nested-25", true}, {"/nested-100", true}, {"/word", false}};
    std::unique_ptr<QRV_HTMLView> view(shownView());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        view->displayHTML(QStringLiteral("<p>Before</p>"));
        QSignalSpy finished(view.get(), &QRV_HTMLView::loadFinished);
        // The longest time the GUI thread did not get to its timer: first for half a second with nothing to
        // do, which is what the machine's other work costs it, then while the page loaded and showed.
        qint64 longest = 0;
        QElapsedTimer sinceTick;
        QTimer tick;
        tick.setInterval(5);
        // restart() returns the time since the last tick and begins the next measurement, so
        // longest keeps the widest gap between two ticks. On a free GUI thread that is about the
        // interval of 5 ms.
        QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
        sinceTick.start();
        tick.start();
        QTest::qWait(500);
        // The gap still open at this moment counts too, as no tick has closed it yet. The result
        // raises the limit below: with 20 ms idle, the page may hold the window for less than 270
        // ms.
        const qint64 idle = std::max(longest, sinceTick.elapsed());
        // Both values start afresh, so the idle phase does not leak into the measurement of the
        // page.
        longest = 0;
        sinceTick.restart();
        ASSERT_TRUE(view->displayURL(server.url(QString::fromLatin1(row.path))));
        // The wait runs the event loop, so the timer keeps ticking unless loading or layout blocks
        // the GUI thread.
        ASSERT_TRUE(finished.wait(60000));
        // The view laid out what it shows before this, and paints it now.
        view->repaint();
        // The timer gets a chance to fire after the painting, which turns the time spent there
        // into a measured gap.
        QTest::qWait(50);
        longest = std::max(longest, sinceTick.elapsed());
        tick.stop();
        EXPECT_EQ(finished.at(0).at(0).toBool(), row.shown);
        EXPECT_EQ(view->toPlainText().contains("deep"), row.shown);
        if (!row.shown) {
            EXPECT_EQ(view->toPlainText(), "Before");
        }
        ::testing::Test::RecordProperty(std::string("longest gap (ms) ") + row.path, int(longest));
        ::testing::Test::RecordProperty(std::string("longest idle gap (ms) ") + row.path, int(idle));
        // The sanitized build on a machine with cores to spare answered within 25 ms; laying out the
        // shown pages took up to 130 ms on two cores that four sanitized tests shared. A window held by the
        // page did not answer for seconds.
        EXPECT_LT(longest, 250 + idle)
            << "the window did not answer for " << longest << " ms (" << idle << " ms with nothing to do)";
    }
}

// --- Wiring ----------------------------------------------------------------------------------------------

namespace {

// Stands in for a window's owner by writing down each callback with the object name of its sender.
// One list for all callbacks keeps their order, so a test can compare the whole sequence.
class RecordingOwner : public QRV_Framework_GUIOwner {
public:
    QStringList events;
    // The model belongs to the owner and goes away with it. Its second row gives the test
    // something to select.
    QStringListModel model{QStringList{"one", "two"}};

    void GUIAction(QObject* sender) override { events << "action " + sender->objectName(); }
    void controlTextDidChange(QObject* field) override { events << "text " + field->objectName(); }
    // Whichever view asks gets the same model, so a view's model pointer tells which owner it is
    // wired to.
    QAbstractItemModel* tableViewDataSource(QAbstractItemView*) override { return &model; }
    void tableViewSelectionDidChange(QAbstractItemView* view) override {
        events << "selection " + view->objectName();
    }
};

// The parent owns the new widget. The object name is what RecordingOwner writes into its events.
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
    // The items go in before the controls are grabbed, because filling an empty combo box selects
    // its first item and would otherwise count as a change.
    choice->addItems({"a", "b"});
    field->move(0, 40);
    list->setGeometry(0, 80, 200, 100);
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The keys of this map are the names looked up when grabbing. "Text" holds a string instead of
    // an object, to try an entry that cannot be wired.
    const QVariantMap objects{{"OK Button", QVariant::fromValue<QObject*>(button)},
                              {"Entry", QVariant::fromValue<QObject*>(field)},
                              {"Choice", QVariant::fromValue<QObject*>(choice)},
                              {"List", QVariant::fromValue<QObject*>(list)},
                              {"Not Grabbed", QVariant::fromValue<QObject*>(ignored)},
                              {"Text", QString("not an object")}};
    RecordingOwner first;
    RecordingOwner owner;
    // "Missing" has no entry in the map and "Text" holds no object; both have to be passed over
    // without disturbing the other names.
    QRV_Framework_GrabGUIObjects(objects, {"OK Button", "Entry", "Choice", "List", "Missing", "Text"},
                                 &first);
    // Grabbing again hands the controls to another owner; the first hears nothing more.
    QRV_Framework_GrabGUIObjects(objects, {"OK Button", "Entry", "Choice", "List"}, &owner);
    // The second grab also replaces the list's data source, not just the receiver of its events.
    EXPECT_EQ(list->model(), &owner.model);

    QTest::mouseClick(button, Qt::LeftButton);
    // This button is in the map but not among the requested names, so its click must leave no
    // event.
    QTest::mouseClick(ignored, Qt::LeftButton);
    // Two typed characters give two text events, one for each change; Return then gives a single
    // action.
    QTest::keyClicks(field, "ab");
    QTest::keyClick(field, Qt::Key_Return);
    choice->setFocus();
    // The key moves the choice from "a" to "b", which is one change and so one action.
    QTest::keyClick(choice, Qt::Key_Down);
    // Selecting from code, without the mouse, is reported to the owner as well.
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
    // The button is still wired at this point, so destroying the owner has to cut the connection
    // or make it harmless.
    owner.reset();
    QTest::mouseClick(&button, Qt::LeftButton); // must not reach the deleted owner
    RecordingOwner next;
    QRV_Framework_GrabGUIObjects({{"B", QVariant::fromValue<QObject*>(&button)}}, {"B"}, &next);
    // The grab found the button by its key in the map, not by its object name. The name is set now
    // because the recorded event contains it.
    button.setObjectName("B");
    QTest::mouseClick(&button, Qt::LeftButton);
    // Exactly one event shows that the button can be wired again after losing its owner and that
    // the earlier click was not delivered late.
    EXPECT_EQ(next.events, QStringList{"action B"});
}

TEST(GUIWiring, RemovingAllItemsOfAMenu) {
    QMenu menu;
    menu.addAction("one");
    menu.addSeparator();
    // A plain entry, a separator and a submenu are all actions of the menu, so the removal has to
    // cover the three kinds.
    menu.addMenu("sub")->addAction("inner");
    QRV_Framework_Menu_removeAllItems(&menu);
    EXPECT_TRUE(menu.actions().isEmpty());
    // A null menu is accepted and does nothing; reaching the end of the test is the check.
    QRV_Framework_Menu_removeAllItems(nullptr);
}
