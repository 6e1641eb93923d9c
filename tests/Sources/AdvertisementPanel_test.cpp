// The sliding advertisement and web panel in the shipped main window: a new advertisement opens the panel
// on its image, which opens the advertisement's web link (and nothing else) when clicked; a new
// advertisement takes the place of a page; changing the window's size carries the open panel over, and a
// page the mini view does not show keeps the mini panel in; a modem plugged in after start-up brings an
// advertisement from the server on 127.0.0.1 each time its connection comes up. On an X server of its own:
// opening twice widens the window once and closing gives the window back its exact place and size
// (pictures in test-output/Advertisement/).
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Toolkit/QRV_ImageView.h"
#include "GUI_Old/Windows/QRV_Framework_MultipartWindow.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/UI/QRV_PlatformUI.h"
#include "Sources/Advertisement/ZQRAdvertisementLoaderClass.h"
#include "Sources/MainWindowTestKit.h"
#include "support/TestHttpServer.h"
#include "support/TestPicture.h"

#include <QtCore/QBuffer>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtTest/QTest>

namespace AdvertisementPanelTest {

QRV_GUI_TEST_ENVIRONMENTS();

using namespace MainWindowTestKit;

const QString kOpen = QStringLiteral("ZQR AdvertisementPanelOpen");
const QString kLink = QStringLiteral("ZQR LinkToOpenForSpecialSMS");
const QString kMini = QStringLiteral("ZQR ShowWebViewInMiniVersion");
const QString kExtended = QStringLiteral("Extended Main View");
const QString kMiniView = QStringLiteral("Mini Main View");
// The shipped window set: the window's width, the panels' widths.
constexpr double kWindowWidth = 460;
constexpr double kMainPanelWidth = 320;
constexpr double kMiniPanelWidth = 250;

// Lets the main thread's notifications and posted events run (the project is the main thread's framework
// thread, but no event loop of its own runs it here).
void settle() {
    for (int i = 0; i < 5; ++i) {
        if (const QRV_Framework_ThreadRef main = QRV_Framework_Thread::currentThread())
            main->QRV_Framework_Thread_Process();
        QCoreApplication::processEvents();
    }
}

QImage banner(QColor colour) {
    QImage image(278, 468, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QVariantMap record(const QVariant& link = QStringLiteral("https://shop.example/offer"),
                   QColor colour = QColor(37, 99, 235)) {
    QVariantMap record{{ZQRAdvertisementObjectTitle_Key, QStringLiteral("Offer")},
                       {ZQRAdvertisementObjectData_Key, banner(colour)}};
    if (link.isValid()) record.insert(ZQRAdvertisingKey_URL, link);
    return record;
}

// Pages on 127.0.0.1 for the panel to show.
class PageServer {
public:
    PageServer() {
        QString error;
        EXPECT_TRUE(server.start(&error)) << error.toStdString();
        server.route(
            "GET", "/*",
            TestHttpServer::Response::text(200, "<html><body><p>A page</p></body></html>", "text/html"));
    }
    QString url(const char* path) const { return server.url(QString::fromLatin1(path)).toString(); }
    TestHttpServer server;
};

// The shipped main window open in its extended view, and the panel as the project makes it.
class PanelRig : public StatusRig {
public:
    explicit PanelRig(bool withModem = true) {
        clearKeys();
        QRV_PlatformUI::simClearOpenedURLs();
        if (!withModem) QRV_Framework_SetModem(nullptr);
        window = QRV_Project::MainWindow();
        EXPECT_TRUE(window);
        window->QRV_Framework_MultipartWindow_SelectConfiguration(kExtended);
        window->Open();
        panel = project->MakeAdvertisementPanel();
        settle();
    }
    ~PanelRig() {
        project->ReleaseAdvertisementPanel();
        clearKeys();
    }
    static void clearKeys() {
        for (const QString& key : {kOpen, kLink, kMini, ZQRAdvertisementData_Key})
            QRV_Framework_Root_Storage->removeObjectForKey(key);
    }
    void publish(const QVariantMap& advertisement) {
        QRV_Framework_Root_Storage->setObject(advertisement, ZQRAdvertisementData_Key);
        settle();
    }
    template <class T = QWidget> T* object(const char* name) const {
        return ZQR_GUIObject<T>(QString::fromLatin1(name));
    }
    // Whether a user can see the view: shown, and in the window as it is now.
    bool visible(const char* name) const {
        const QWidget* view = object(name);
        return view && view->window() == window && view->isVisibleTo(window);
    }
    // A click on a button the user can see.
    void click(const char* name) {
        ASSERT_TRUE(visible(name)) << name;
        ASSERT_TRUE(QRV_Framework_GUI_PerformClick(object<QObject>(name))) << name;
        settle();
    }
    double width() const { return QRV_Geometry::frame(window).width(); }
    bool open() const { return QRV::toInt64(QRV_Framework_Root_Storage->objectForKey(kOpen)) != 0; }

    QRV_Framework_MultipartWindow* window = nullptr;
    ZQRAdvertisementPanelClass* panel = nullptr;
};

TEST(AdvertisementPanel, ANewAdvertisementOpensThePanelOnItsImage) {
    PanelRig rig;
    EXPECT_FALSE(rig.open());
    EXPECT_FALSE(rig.visible("add slide right")) << "nothing to show yet";
    EXPECT_FALSE(rig.visible("Main Advertisement panel"));

    rig.publish(record());
    EXPECT_TRUE(rig.open());
    EXPECT_TRUE(rig.panel->MainPanelOpened());
    EXPECT_TRUE(rig.visible("Main Advertisement panel"));
    EXPECT_TRUE(rig.visible("Main Advertisement Panel: Image"));
    EXPECT_FALSE(rig.visible("Web Browser View"));
    EXPECT_FALSE(rig.visible("add slide right"));
    EXPECT_TRUE(rig.visible("add slide left"));
    EXPECT_EQ(rig.width(), kWindowWidth + kMainPanelWidth);
    auto* image = rig.object<QRV_ImageView>("Main Advertisement Panel: Image");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->imageScaling(), QRV_ImageView::ScaleProportionallyUpOrDown);
    EXPECT_EQ(image->image().size(), QSize(278, 468));
    // The panel lies right of the window's own parts, over the window's whole height.
    const QRectF panelFrame = QRV_Geometry::frame(rig.object("Main Advertisement panel"));
    EXPECT_EQ(panelFrame, QRectF(kWindowWidth, 0, kMainPanelWidth, QRV_Geometry::frame(rig.window).height()));

    // Slid back in: the window is as narrow as before and the open button is back.
    rig.click("add slide left");
    EXPECT_FALSE(rig.open());
    EXPECT_FALSE(rig.visible("Main Advertisement panel"));
    EXPECT_TRUE(rig.visible("add slide right"));
    EXPECT_EQ(rig.width(), kWindowWidth);
    rig.click("add slide right");
    EXPECT_TRUE(rig.visible("Main Advertisement panel"));
    EXPECT_EQ(rig.width(), kWindowWidth + kMainPanelWidth);
}

TEST(AdvertisementPanel, ClickingTheImageOpensOnlyTheAdvertisementsWebLink) {
    struct Row {
        const char* name;
        QVariant link;
        QList<QUrl> opened;
    };
    const Row rows[] = {
        {"a web link",
         QStringLiteral("https://shop.example/offer?id=7"),
         {QUrl(QStringLiteral("https://shop.example/offer?id=7"))}},
        {"no link", QVariant(), {}},
        {"an empty link", QString(), {}},
        {"a script", QStringLiteral("javascript:alert(1)"), {}},
        {"a local file", QStringLiteral("file:///etc/passwd"), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PanelRig rig;
        rig.publish(record(row.link));
        for (const char* name : {"Main Advertisement Panel: Image"}) {
            ASSERT_TRUE(rig.visible(name));
            QTest::mouseClick(rig.object(name), Qt::LeftButton);
            settle();
        }
        EXPECT_EQ(QRV_PlatformUI::simOpenedURLs(), row.opened);
    }
}

TEST(AdvertisementPanel, ANewAdvertisementTakesThePlaceOfAShownPage) {
    PageServer pages;
    PanelRig rig;
    rig.panel->ShowPage(pages.url("/care"), QString(), true);
    settle();
    EXPECT_TRUE(rig.visible("Main Advertisement panel"));
    EXPECT_TRUE(rig.visible("Web Browser View"));
    EXPECT_FALSE(rig.visible("Main Advertisement Panel: Image"));
    EXPECT_EQ(rig.width(), kWindowWidth + kMainPanelWidth);

    rig.publish(record());
    EXPECT_FALSE(QRV_Framework_Root_Storage->objectForKey(kLink).isValid());
    EXPECT_TRUE(rig.open());
    EXPECT_TRUE(rig.visible("Main Advertisement Panel: Image"));
    EXPECT_FALSE(rig.visible("Web Browser View"));
    EXPECT_EQ(rig.width(), kWindowWidth + kMainPanelWidth) << "the panel is attached once";
}

TEST(AdvertisementPanel, ChangingTheWindowsSizeCarriesTheOpenPanelOver) {
    PanelRig rig;
    rig.publish(record());
    ASSERT_EQ(rig.width(), kWindowWidth + kMainPanelWidth);

    rig.click("SwitchToMiniVersion");
    EXPECT_TRUE(rig.window->QRV_Framework_MultipartWindow_IsCurrent(kMiniView));
    EXPECT_FALSE(rig.panel->MainPanelOpened());
    EXPECT_TRUE(rig.panel->MiniPanelOpened());
    EXPECT_TRUE(rig.visible("Mini Advertisement panel"));
    EXPECT_TRUE(rig.visible("Mini Advertisement Panel: Image"));
    EXPECT_FALSE(rig.visible("Main Advertisement panel"));
    EXPECT_EQ(rig.width(), kWindowWidth + kMiniPanelWidth);
    auto* miniImage = rig.object<QRV_ImageView>("Mini Advertisement Panel: Image");
    EXPECT_EQ(miniImage->image().size(), QSize(278, 468));
    // The tall offer in the low strip keeps its proportions: drawn as high as the strip, centred, as wide
    // as that height asks (within a pixel of smoothing), on what lay there before.
    QImage drawn(miniImage->size(), QImage::Format_RGB32);
    drawn.fill(Qt::white);
    miniImage->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    const int middle = drawn.height() / 2;
    int left = -1, right = -1;
    for (int x = 0; x < drawn.width(); ++x)
        if (drawn.pixelColor(x, middle) == QColor(37, 99, 235)) {
            if (left < 0) left = x;
            right = x;
        }
    const double expectedWidth = drawn.height() * 278.0 / 468.0;
    EXPECT_NEAR(right - left + 1, expectedWidth, 2.0) << left << ".." << right;
    EXPECT_NEAR((left + right + 1) / 2.0, drawn.width() / 2.0, 2.0);
    EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, 0), QColor(37, 99, 235)) << "as high as the strip";

    rig.click("SwitchToMainVersion");
    EXPECT_TRUE(rig.window->QRV_Framework_MultipartWindow_IsCurrent(kExtended));
    EXPECT_TRUE(rig.panel->MainPanelOpened());
    EXPECT_FALSE(rig.panel->MiniPanelOpened());
    EXPECT_TRUE(rig.visible("Main Advertisement panel"));
    EXPECT_EQ(rig.width(), kWindowWidth + kMainPanelWidth);

    // Closed in the extended view, the mini view comes up closed with its open button.
    rig.click("add slide left");
    rig.click("SwitchToMiniVersion");
    EXPECT_FALSE(rig.panel->MiniPanelOpened());
    EXPECT_EQ(rig.width(), kWindowWidth);
    rig.click("mini:add slide right");
    EXPECT_TRUE(rig.visible("Mini Advertisement panel"));
    EXPECT_EQ(rig.width(), kWindowWidth + kMiniPanelWidth);
    rig.click("mini:add slide left");
    EXPECT_FALSE(rig.visible("Mini Advertisement panel"));
    EXPECT_TRUE(rig.visible("mini:add slide right"));
    EXPECT_EQ(rig.width(), kWindowWidth);
}

TEST(AdvertisementPanel, APageTheMiniViewDoesNotShowKeepsTheMiniPanelIn) {
    PageServer pages;
    PanelRig rig;
    rig.panel->ShowPage(pages.url("/buy"), QStringLiteral("Mozilla/5.0"), false);
    settle();
    EXPECT_TRUE(rig.visible("Web Browser View"));
    EXPECT_EQ(rig.object<QObject>("Web Browser View")->property("customUserAgent").toString(), "Mozilla/5.0");

    rig.click("SwitchToMiniVersion");
    EXPECT_TRUE(rig.open()) << "the switch stays on for the extended view";
    EXPECT_FALSE(rig.panel->MiniPanelOpened());
    EXPECT_FALSE(rig.visible("Mini Advertisement panel"));
    EXPECT_FALSE(rig.visible("mini:add slide right"));
    EXPECT_EQ(rig.width(), kWindowWidth);

    rig.click("SwitchToMainVersion");
    EXPECT_TRUE(rig.visible("Main Advertisement panel"));
    EXPECT_TRUE(rig.visible("Web Browser View"));
    EXPECT_EQ(rig.width(), kWindowWidth + kMainPanelWidth);
}

TEST(AdvertisementPanel, WithNothingToShowThePanelStaysIn) {
    PanelRig rig;
    QRV_Framework_Root_Storage->setObject(QRV::number(1), kOpen);
    settle();
    EXPECT_FALSE(rig.visible("Main Advertisement panel"));
    EXPECT_EQ(rig.width(), kWindowWidth);
    rig.click("SwitchToMiniVersion");
    EXPECT_FALSE(rig.visible("Mini Advertisement panel"));
    EXPECT_FALSE(rig.visible("mini:add slide right"));
    EXPECT_EQ(rig.width(), kWindowWidth);
}

// The advertisement server on 127.0.0.1, configured in the bundle.
class AdvertisementServer {
public:
    AdvertisementServer() {
        QString error;
        EXPECT_TRUE(server.start(&error)) << error.toStdString();
        server.route("GET", "/banner.png",
                     {200, {}, {{"Content-Type", "image/png"}}, pngOf(banner(Qt::red))});
        server.route("GET", "/ads.xml",
                     TestHttpServer::Response::text(
                         200,
                         "<ADS><ITEM><IMGLINK>https://shop.example/offer</IMGLINK><IMGURL>" +
                             server.url(QStringLiteral("/banner.png")).toString().toUtf8() +
                             "</IMGURL></ITEM></ADS>",
                         "text/xml"));
        EXPECT_TRUE(QRV_PropertyList::writeFile(
            path(),
            QVariantList{QVariantMap{{"ServerAddress", server.url(QStringLiteral("/ads.xml")).toString()}}}));
    }
    ~AdvertisementServer() { QFile::remove(path()); }
    static QString path() {
        return GUIBundleEnvironment::bundle().resourcesPath() + QLatin1Char('/') +
               ZQRAdvertisementPreferences_FileName;
    }
    TestHttpServer server;
};

TEST(AdvertisementPanel, AModemPluggedInLaterBringsAnAdvertisementOnEachConnection) {
    AdvertisementServer ads;
    PanelRig rig(false);
    const QRV_Framework_StorageRef modems =
        QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems"));
    const QString changed = QStringLiteral("Current Modem Changed");

    // Plugged in after start-up: the project makes it the current modem and says so.
    const QRV_Framework_StorageRef late =
        QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems/Late"));
    QRV_Framework_SetModem(late);
    modems->setObject(QStringLiteral("Late"), changed);
    settle();
    for (const int step : {1, 5, 11}) {
        late->setObject(QRV::number(step), QRV_Framework_Connect_Progress_Key);
        settle();
    }
    QTest::qWait(200);
    EXPECT_EQ(ads.server.requestCount(), 0) << "no fetch before the connection is up";

    for (const int step : {12, 13, 12}) {
        late->setObject(QRV::number(step), QRV_Framework_Connect_Progress_Key);
        settle();
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            settle();
            return rig.visible("Main Advertisement panel");
        },
        20000));
    EXPECT_EQ(
        rig.object<QRV_ImageView>("Main Advertisement Panel: Image")->image().toImage().pixelColor(5, 5),
        QColor(Qt::red));
    QTest::qWait(300);
    EXPECT_EQ(ads.server.requestCount(), 2) << "one reply and one image for one connection";

    // The modem that was current before no longer counts; the next connection of the new one does.
    rig.modem->setObject(QRV::number(12), QRV_Framework_Connect_Progress_Key);
    late->setObject(QRV::number(0), QRV_Framework_Connect_Progress_Key);
    settle();
    QTest::qWait(200);
    EXPECT_EQ(ads.server.requestCount(), 2);
    late->setObject(QRV::number(13), QRV_Framework_Connect_Progress_Key);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            settle();
            return ads.server.requestCount() >= 4;
        },
        20000));
    QRV_Framework_SetModem(nullptr);
}

// On a real screen (an X server of its own without window manager): the window's place and size as the
// X server has them.
class AdvertisementPanelXvfb : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")); }
    static QRect onScreen(const QWidget* window) { return window->windowHandle()->geometry(); }
    static bool settlesAt(const QWidget* window, const QRect& geometry) {
        return QTest::qWaitFor([&] { return onScreen(window) == geometry; }, 5000);
    }
    // The window drawn at the scale into test-output/Advertisement/<name>-<scale>x.png.
    static void picture(QWidget* window, const QString& name, int scale) {
        TestPicture(window, QStringLiteral("Advertisement"), name, scale);
    }
};

TEST_F(AdvertisementPanelXvfb, OpeningTwiceWidensTheWindowOnceAndClosingRestoresItExactly) {
    PanelRig rig;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.window));
    const QRect before = onScreen(rig.window);
    ASSERT_EQ(before.width(), int(kWindowWidth));

    rig.publish(record());
    const QRect wide(before.topLeft(), QSize(before.width() + int(kMainPanelWidth), before.height()));
    EXPECT_TRUE(settlesAt(rig.window, wide)) << onScreen(rig.window).width();
    // Opened again, by the switch and directly: still one panel's width more.
    QRV_Framework_Root_Storage->setObject(QRV::number(1), kOpen);
    settle();
    rig.panel->OpenMainAdvertisement();
    settle();
    QTest::qWait(100);
    EXPECT_EQ(onScreen(rig.window), wide);
    for (int scale : {1, 2})
        picture(rig.window, QStringLiteral("MainPanelOpen"), scale);

    rig.click("add slide left");
    EXPECT_TRUE(settlesAt(rig.window, before)) << onScreen(rig.window).width();
    rig.panel->CloseMainAdvertisement();
    settle();
    QTest::qWait(100);
    EXPECT_EQ(onScreen(rig.window), before) << "closed twice, narrowed once";
    for (int scale : {1, 2})
        picture(rig.window, QStringLiteral("MainPanelClosed"), scale);

    // Each change of size starts the window centred on its screen; the mini view's panel then widens it
    // to the right and narrows it back the same way.
    const QPoint screenCentre = rig.window->screen()->availableGeometry().center();
    const auto centred = [&] {
        return (onScreen(rig.window).center() - screenCentre).manhattanLength() <= 2;
    };
    rig.click("SwitchToMiniVersion");
    EXPECT_TRUE(QTest::qWaitFor(centred, 5000)) << onScreen(rig.window).center().x();
    const QRect miniAlone = onScreen(rig.window);
    rig.click("mini:add slide right");
    const QRect mini(miniAlone.topLeft(),
                     QSize(miniAlone.width() + int(kMiniPanelWidth), miniAlone.height()));
    EXPECT_TRUE(settlesAt(rig.window, mini)) << onScreen(rig.window).width();
    EXPECT_EQ(mini.width(), int(kWindowWidth + kMiniPanelWidth));
    for (int scale : {1, 2})
        picture(rig.window, QStringLiteral("MiniPanelOpen"), scale);
    rig.click("mini:add slide left");
    EXPECT_TRUE(settlesAt(rig.window, miniAlone));
    rig.click("SwitchToMainVersion");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return centred() && onScreen(rig.window).size() == before.size(); }, 5000))
        << onScreen(rig.window).width();
}

} // namespace AdvertisementPanelTest
