// The skinned web view with the browser engine, against pages served on 127.0.0.1: the engine's module is
// loaded and the engine starts only with the first server page; a server page loads in the engine with the
// user agent set for it and its links load inside the view; a page's new windows (a link with a target,
// window.open) reach the user's browser (the sim record) only on a real click and only as http or https
// pages, and links to other schemes go nowhere; a view held to some sites refuses every navigation elsewhere
// (a redirect, a script, a link, a frame), and its WebSockets reach only the hosts of those sites; no page
// makes real-time connections (STUN, TURN) to any host.
#include "GUI_Old/Views/QRV_Framework_Embedded_WebView.h"
#include "Platform/UI/QRV_PlatformUI.h"
#include "Project/QRV_Framework_Application.h"
#include "WebEngine/QRV_WebEngineLoader.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"
#include "support/QtTestSupport.h"
#include "support/TestHttpServer.h"
#include "support/TestLogCapture.h"
#include "support/TestPaths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QNetworkDatagram>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QTest>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>

#include <unistd.h>

#include <memory>

namespace WebEnginePageViewTest {

// The engine's set-up belongs before the application object exists: at the program's start, as the
// application's main() does it.
const bool engineInstalled = [] {
    // The module as the build put it into the bundle, loaded as the application loads it.
    QRV_WebEngine_Install(TestPaths::bundleDir() + QStringLiteral("/Contents/PlugIns/QRV_WebEngine.so"));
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
                     TestHttpServer::Response::text(200, R"html(<html><body>
<a id="next" href="/next">next</a>
<a id="blank" target="_blank" href="/out">out</a>
<a id="blank-file" target="_blank" href="file:///etc/passwd">file</a>
<a id="file" href="file:///etc/passwd">file</a>
<a id="script" href="javascript:void(location.href='file:///etc/passwd')">script</a>
<button id="open-web" onclick="window.open('https://shop.example/offer')">open</button>
<button id="open-file" onclick="window.open('file:///etc/passwd')">open file</button>
<button id="marker" onclick="window.open('https://marker.example/' + (++window.markers))">marker</button>
<script>window.markers = 0;</script>
</body></html>)html",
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
        QWidget* page = view.pageView();
        return page ? page->findChild<QWebEngineView*>() : nullptr;
    }
    bool shows(const QString& url) {
        return QTest::qWaitFor([&] { return engine() && engine()->url().toString() == url; }, 20000);
    }
    // A script's result as the engine hands it over: on the main thread, whenever the renderer gets to it,
    // which under load may be long after the wait that asked has returned. So the answer goes to state of
    // its own that the callback holds, never to the asking frame's locals.
    struct Answer {
        bool done = false;
        QVariant value;
    };
    std::shared_ptr<const Answer> ask(const QString& script) {
        auto answer = std::make_shared<Answer>();
        engine()->page()->runJavaScript(script, [answer](const QVariant& v) {
            answer->value = v;
            answer->done = true;
        });
        return answer;
    }
    // Waits until the page of that address is the view's document and has loaded (the view starts on an
    // empty document that is complete at once, and a new load starts a moment after it is asked for). One
    // question is out at a time; an answer asked before the view last left that page does not count.
    bool loaded(const QString& url) {
        const QString script =
            QStringLiteral("document.readyState === 'complete' && location.href === '%1'").arg(url);
        std::shared_ptr<const Answer> asked;
        return QTest::qWaitFor(
            [&] {
                if (!engine() || engine()->page()->isLoading() || engine()->url().toString() != url) {
                    asked.reset();
                    return false;
                }
                if (asked && asked->done && asked->value.toBool()) return true;
                if (!asked || asked->done) asked = ask(script);
                return false;
            },
            20000);
    }
    void run(const QString& script) { engine()->page()->runJavaScript(script); }
    // The script's result, or an invalid value when none came in time.
    QVariant evaluate(const QString& script) {
        const std::shared_ptr<const Answer> answer = ask(script);
        // An answer that did not come in time leaves the value invalid, which the caller checks.
        (void)QTest::qWaitFor([&] { return answer->done; }, 20000);
        return answer->value;
    }
    // The renderer drops input until it has shown the page; a click on an empty corner is repeated until
    // the page saw one, so that the clicks after it each arrive once.
    bool takesClicks() {
        evaluate(
            QStringLiteral("window.seenClicks = 0;"
                           " document.addEventListener('mousedown', () => ++window.seenClicks, true); 0"));
        const QPoint corner(engine()->width() - 4, engine()->height() - 4);
        return QTest::qWaitFor(
            [&] {
                if (!engine()->focusProxy()) return false;
                QTest::mouseClick(engine()->focusProxy(), Qt::LeftButton, {}, corner);
                return QTest::qWaitFor(
                    [&] { return evaluate(QStringLiteral("window.seenClicks")).toInt() > 0; }, 1000);
            },
            20000);
    }
    // A real click of the mouse in the middle of the element: a user's gesture, which no script can make.
    bool click(const QString& id) {
        const QVariantList point =
            evaluate(
                QStringLiteral("(function() { const e = document.getElementById('%1'); if (!e) return null;"
                               " const r = e.getBoundingClientRect();"
                               " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                    .arg(id))
                .toList();
        if (point.size() != 2 || !engine()->focusProxy()) return false;
        QTest::mouseClick(engine()->focusProxy(), Qt::LeftButton, {},
                          QPoint(int(point[0].toDouble()), int(point[1].toDouble())));
        return true;
    }

    QRV_Framework_Embedded_WebView view;
};

// Whether the engine's module is loaded into this process.
bool engineModuleLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/PlugIns/QRV_WebEngine.so");
}

TEST(WebEnginePageView, TheEngineStartsOnlyWithTheFirstServerPage) {
    ASSERT_TRUE(QRV_Framework_HasPageViewFactory());
    EXPECT_FALSE(engineModuleLoaded());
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
    EXPECT_FALSE(engineModuleLoaded());

    PageServer pages;
    QRV_Framework_WebView_DisplayURL(&rig.view, pages.url("/"));
    ASSERT_NE(rig.view.pageView(), nullptr);
    EXPECT_TRUE(engineModuleLoaded());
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

TEST(WebEnginePageView, NewWindowsReachTheUsersBrowserOnlyOnAClickAndAsWebPages) {
    PageServer pages;
    WebViewRig rig;
    QRV_Framework_WebView_DisplayURL(&rig.view, pages.url("/"));
    ASSERT_TRUE(rig.loaded(pages.url("/")));
    ASSERT_TRUE(rig.takesClicks());

    struct Row {
        const char* name;
        QString clicked; // the element clicked; empty: the script runs without a click
        QString script;
        QString opened; // empty: nothing
    };
    const Row rows[] = {
        {"a click on a link with a target", "blank", {}, pages.url("/out")},
        {"window.open of a web page on a click",
         "open-web",
         {},
         QStringLiteral("https://shop.example/offer")},
        {"window.open of a web page without a click", {}, "window.open('https://shop.example/offer')", {}},
        {"a link with a target clicked by a script", {}, "document.getElementById('blank').click()", {}},
        {"a click on a link with a target to a local file", "blank-file", {}, {}},
        {"window.open of a local file on a click", "open-file", {}, {}},
        {"window.open of a script", {}, "window.open('javascript:alert(1)')", {}},
        {"a link to a local file", "file", {}, {}},
        {"a script link", "script", {}, {}},
        {"another scheme", {}, "location.href = 'ftp://127.0.0.1/x'", {}},
    };
    QList<QUrl> expected;
    int markers = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.clicked.isEmpty())
            ASSERT_TRUE(rig.click(row.clicked));
        else
            rig.run(row.script);
        if (!row.opened.isEmpty()) expected << QUrl(row.opened);
        // A window the user opens afterwards marks the end of what this row could have opened.
        ASSERT_TRUE(rig.click(QStringLiteral("marker")));
        expected << QUrl(QStringLiteral("https://marker.example/%1").arg(++markers));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QRV_PlatformUI::simOpenedURLs().size() >= expected.size(); },
                                    20000));
        EXPECT_EQ(QRV_PlatformUI::simOpenedURLs(), expected);
    }
    // The view stayed on its page and loaded nothing the page sent elsewhere.
    EXPECT_EQ(rig.engine()->url().toString(), pages.url("/"));
    EXPECT_FALSE(pages.requested("/out"));
}

// A view held to the pages of 127.0.0.1; "localhost" reaches a second server on the same machine that the
// view must never load from.
class RuledPages {
public:
    RuledPages() {
        QString error;
        EXPECT_TRUE(elsewhere.start(&error)) << error.toStdString();
        EXPECT_TRUE(allowed.start(&error)) << error.toStdString();
        elsewhere.route(
            "*", "/*",
            TestHttpServer::Response::text(200, "<html><body>elsewhere</body></html>", "text/html"));
        const QByteArray away = far("/away").toUtf8();
        allowed.route("GET", "/",
                      TestHttpServer::Response::text(200, R"(<html><body>
<a id="inside" href="/next">inside</a>
<a id="away" href=")" + away + R"(">away</a>
<a id="away-blank" target="_blank" href=")" + away + R"(">away in a window</a>
</body></html>)",
                                                     "text/html"));
        allowed.route("GET", "/next",
                      TestHttpServer::Response::text(200, "<html><body>next</body></html>", "text/html"));
        allowed.route("GET", "/done", TestHttpServer::Response::text(200, "done"));
        TestHttpServer::Response moved = TestHttpServer::Response::text(302, "");
        moved.headers.append(qMakePair(QByteArray("Location"), QByteArray(far("/redirected").toUtf8())));
        allowed.route("GET", "/redirect", moved);
    }
    QString url(const char* path) const { return allowed.url(QString::fromLatin1(path)).toString(); }
    QString far(const char* path) const {
        return QStringLiteral("http://localhost:%1%2").arg(elsewhere.port()).arg(QLatin1String(path));
    }
    bool requested(const QByteArray& path) const {
        for (const auto& request : allowed.requests())
            if (request.path == path) return true;
        return false;
    }
    TestHttpServer allowed;
    TestHttpServer elsewhere;
};

TEST(WebEnginePageView, AViewHeldToSomeSitesRefusesEveryNavigationElsewhere) {
    RuledPages pages;
    WebViewRig rig;
    QRV_Framework_PageRule rule;
    rule.domains = QStringList{QStringLiteral("127.0.0.1")};
    rig.view.setPageRule(rule);
    TestLogCapture log;

    // A page elsewhere is not shown at all.
    EXPECT_FALSE(rig.view.displayPage(QUrl(pages.far("/first"))));

    struct Row {
        const char* name;
        QString clicked;  // a real click on this element, or
        QString script;   // this script, or
        const char* page; // this page of the allowed server shown
        QString refused;  // the address refused
    };
    const Row rows[] = {
        {"a redirect of the server", {}, {}, "/redirect", pages.far("/redirected")},
        {"a script's navigation",
         {},
         QStringLiteral("location.href = '%1'").arg(pages.far("/script")),
         nullptr,
         pages.far("/script")},
        {"a form",
         {},
         QStringLiteral("const f = document.createElement('form'); f.method = 'post'; f.action = '%1';"
                        " document.body.appendChild(f); f.submit()")
             .arg(pages.far("/form")),
         nullptr,
         pages.far("/form")},
        {"a frame",
         {},
         QStringLiteral("const i = document.createElement('iframe'); i.src = '%1';"
                        " document.body.appendChild(i)")
             .arg(pages.far("/frame")),
         nullptr,
         pages.far("/frame")},
        {"a click on a link", QStringLiteral("away"), {}, nullptr, pages.far("/away")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A page that is shown already is not loaded again: a script must not race a new load.
        if (row.page || !rig.engine() || rig.engine()->url().toString() != pages.url("/")) {
            ASSERT_TRUE(rig.view.displayPage(QUrl(pages.url(row.page ? row.page : "/"))));
        }
        if (!row.page) {
            ASSERT_TRUE(rig.loaded(pages.url("/")));
            if (!row.clicked.isEmpty()) {
                ASSERT_TRUE(rig.takesClicks());
                ASSERT_TRUE(rig.click(row.clicked));
            } else
                rig.run(row.script);
        }
        const QString line = QStringLiteral("Not loading \"%1\"").arg(row.refused);
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.count(line) >= 1; }, 20000)) << line.toStdString();
        // The view is still on the allowed server, and the page elsewhere got no request.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.engine()->page()->isLoading(); }, 20000));
        EXPECT_NE(rig.engine()->url().host(), QStringLiteral("localhost"));
        EXPECT_EQ(pages.elsewhere.requestCount(), 0);
    }

    // A window elsewhere without a click opens nothing; with a click it goes to the user's browser, never
    // into the view. The view is still on the page of the last row.
    ASSERT_TRUE(rig.loaded(pages.url("/")));
    rig.run(QStringLiteral("window.open('%1'); fetch('/done')").arg(pages.far("/popup")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pages.requested("/done"); }, 20000));
    // The window the user opens next comes after any the script could have opened: it is the only one.
    ASSERT_TRUE(rig.takesClicks());
    ASSERT_TRUE(rig.click(QStringLiteral("away-blank")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QRV_PlatformUI::simOpenedURLs().isEmpty(); }, 20000));
    EXPECT_EQ(QRV_PlatformUI::simOpenedURLs(), QList<QUrl>{QUrl(pages.far("/away"))});
    EXPECT_EQ(pages.elsewhere.requestCount(), 0);

    // Within the sites, links work as ever.
    ASSERT_TRUE(rig.click(QStringLiteral("inside")));
    ASSERT_TRUE(rig.shows(pages.url("/next")));
}

TEST(WebEnginePageView, APlainViewsWebSocketsFollowTheRuleOfTheirHost) {
    RuledPages pages;
    WebViewRig rig;
    QRV_Framework_PageRule rule;
    rule.domains = QStringList{QStringLiteral("127.0.0.1")};
    rig.view.setPageRule(rule);
    TestLogCapture log;
    pages.allowed.route("*", "/own/*", TestHttpServer::Response::text(200, "own"));
    ASSERT_TRUE(rig.view.displayPage(QUrl(pages.url("/"))));
    ASSERT_TRUE(rig.loaded(pages.url("/")));
    // A ws address is held to the rule as the http page of its host: the view's own host is reached, the
    // other host is not.
    const QString far = QStringLiteral("ws://localhost:%1/socket").arg(pages.elsewhere.port());
    rig.run(QStringLiteral("new WebSocket('%1'); new WebSocket('ws://127.0.0.1:%2/own/socket')")
                .arg(far)
                .arg(pages.allowed.port()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pages.requested("/own/socket"); }, 20000));
    const QString line = QStringLiteral("Not requesting \"%1\"").arg(far);
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.count(line) >= 1; }, 20000)) << line.toStdString();
    EXPECT_EQ(pages.elsewhere.requestCount(), 0);
}

// Another host on this machine (127.0.0.2) that counts what reaches it: UDP datagrams (STUN, TURN over UDP)
// on one port and TCP connections (TURN over TCP) on another.
class FarHost {
public:
    FarHost() {
        const QHostAddress far(QStringLiteral("127.0.0.2"));
        EXPECT_TRUE(udp.bind(far, 0)) << udp.errorString().toStdString();
        EXPECT_TRUE(tcp.listen(far, 0)) << tcp.errorString().toStdString();
        QObject::connect(&udp, &QUdpSocket::readyRead, [this] {
            while (udp.hasPendingDatagrams())
                received << udp.receiveDatagram().data();
        });
        QObject::connect(&tcp, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = tcp.nextPendingConnection()) {
                ++connections;
                QObject::connect(socket, &QTcpSocket::readyRead,
                                 [this, socket] { received << socket->readAll(); });
            }
        });
    }
    int arrivals() const { return int(received.size()) + connections; }
    std::string what() const {
        QByteArray all;
        for (const QByteArray& data : received)
            all += data.toHex() + ' ';
        return QStringLiteral("%1 connections, data: %2")
            .arg(connections)
            .arg(QString::fromLatin1(all))
            .toStdString();
    }

    QUdpSocket udp;
    QTcpServer tcp;
    QList<QByteArray> received;
    int connections = 0;
};

TEST(WebEnginePageView, NoPageReachesAnotherHostThroughRealTimeConnections) {
    FarHost far;
    PageServer pages;
    // Every road a page has to a peer connection: its own window; the first, empty document of a frame,
    // reached through the frame, through the window's index and by the frame's name, and of a frame added
    // with a method borrowed from another frame's window; a frame of text it writes; a frame of its own
    // site. Each road reports how it ended; a connection it made ends when it has gathered its candidates,
    // which takes asking the servers.
    const QByteArray servers =
        QStringLiteral("{iceServers: [{urls: 'stun:127.0.0.2:%1'},"
                       " {urls: ['turn:127.0.0.2:%1?transport=udp', 'turn:127.0.0.2:%2?transport=tcp'],"
                       " username: 'text of the page', credential: 'secret'}]}")
            .arg(far.udp.localPort())
            .arg(far.tcp.serverPort())
            .toUtf8();
    pages.server.route("GET", "/rtc",
                       TestHttpServer::Response::text(200, R"html(<html><body>
<iframe name="parsed"></iframe>
<script>
window.outcomes = {};
window.connections = [];
function connectFrom(w, road) {
  const C = w.RTCPeerConnection || w.webkitRTCPeerConnection;
  if (!C) { window.outcomes[road] = 'none'; return; }
  try {
    const pc = new C()html" + servers + R"html();
    window.connections.push(pc);
    pc.onicegatheringstatechange = () => {
      if (pc.iceGatheringState === 'complete') window.outcomes[road] = 'gathered';
    };
    pc.createDataChannel('d');
    pc.createOffer().then(o => pc.setLocalDescription(o)).catch(e => { window.outcomes[road] = e.name; });
  } catch (e) { window.outcomes[road] = e.name; }
}
connectFrom(window, 'window');
connectFrom(window.parsed, 'frame by its name');
document.body.insertAdjacentHTML('beforeend', '<iframe></iframe>');
connectFrom(window[window.length - 1], 'frame by its index');
window.parsed.Node.prototype.appendChild.call(document.body, document.createElement('iframe'));
connectFrom(window[window.length - 1], 'frame added by a borrowed method');
const empty = document.createElement('iframe');
document.body.appendChild(empty);
connectFrom(empty.contentWindow, 'empty frame');
const written = document.createElement('iframe');
written.srcdoc = '<p>written</p>';
written.onload = () => connectFrom(written.contentWindow, 'written frame');
document.body.appendChild(written);
const own = document.createElement('iframe');
own.src = '/next';
own.onload = () => connectFrom(own.contentWindow, 'frame of the site');
document.body.appendChild(own);
</script></body></html>)html",
                                                      "text/html"));
    WebViewRig rig;
    QRV_Framework_PageRule rule;
    rule.domains = QStringList{QStringLiteral("127.0.0.1")};
    rig.view.setPageRule(rule);
    ASSERT_TRUE(rig.view.displayPage(QUrl(pages.url("/rtc"))));
    ASSERT_TRUE(rig.loaded(pages.url("/rtc")));
    // Every road has ended (a connection that was made has asked its servers by then), or something reached
    // the other host.
    QVariantMap outcomes;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            outcomes = rig.evaluate(QStringLiteral("window.outcomes")).toMap();
            return outcomes.size() == 7 || far.arrivals() > 0;
        },
        60000))
        << QJsonDocument::fromVariant(outcomes).toJson().toStdString();
    EXPECT_EQ(far.arrivals(), 0) << far.what() << QJsonDocument::fromVariant(outcomes).toJson().toStdString();
    for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it)
        EXPECT_EQ(it.value().toString(), QStringLiteral("none")) << it.key().toStdString();
}

TEST(WebEnginePageView, AViewHeldToHttpsShowsNoPlainPage) {
    PageServer pages;
    WebViewRig rig;
    QRV_Framework_PageRule rule;
    rule.domains = QStringList{QStringLiteral("127.0.0.1")};
    rule.httpsOnly = true;
    rig.view.setPageRule(rule);
    EXPECT_FALSE(rig.view.displayPage(QUrl(pages.url("/"))));
    EXPECT_EQ(pages.server.requestCount(), 0);
}

TEST(WebEnginePageRule, HostsMatchTheDomainsAndTheNamesBelowThemOnly) {
    QRV_Framework_PageRule rule;
    rule.domains = QStringList{QStringLiteral("shop.example")};
    const struct {
        const char* url;
        bool https;
        bool allowed;
    } cases[] = {
        {"https://shop.example/offer", true, true},
        {"https://www.shop.example/offer", true, true},
        {"https://SHOP.EXAMPLE/offer", true, true},
        {"http://shop.example/offer", true, false},
        {"http://shop.example/offer", false, true},
        {"https://evilshop.example/", true, false},
        {"https://shop.example.evil.test/", true, false},
        {"https://shop.example@evil.test/", true, false},
        {"https://user@shop.example/", true, false},
        {"ftp://shop.example/", false, false},
        {"file:///etc/passwd", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        rule.httpsOnly = c.https;
        EXPECT_EQ(rule.allows(QUrl(QString::fromLatin1(c.url))), c.allowed);
    }
    // Without domains every web page is allowed; with an empty list none.
    EXPECT_TRUE(QRV_Framework_PageRule{}.allows(QUrl(QStringLiteral("http://anywhere.test/"))));
    const QRV_Framework_PageRule none{QStringList{}, false};
    EXPECT_FALSE(none.allows(QUrl(QStringLiteral("http://anywhere.test/"))));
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
