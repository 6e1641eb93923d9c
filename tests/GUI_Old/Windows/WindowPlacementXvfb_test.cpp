// Windows on a real screen (an X server of 1440 x 900 without window manager): a saved position is
// restored where it was saved, a titled window saved off the screen comes back onto it, a frameless window
// that would lie off the screen is brought back onto it, dragging a skinned window stops at the top of the
// screen, and a frameless skinned window is cut to its skin's shape (screenshot
// test-output/Windows/SkinnedWindowOnScreen.png) and drawn opaque: without a compositor a translucent
// window's half-clear pixels are darkened towards black.
#include "GUI_Old/Windows/WindowsTestKit.h"

#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Views/QRV_Framework_SkinnedView.h"
#include "GUI_Old/Windows/QRV_Framework_CustomWindow.h"
#include "GUI_Old/Windows/QRV_Framework_MultiskinWindow.h"

#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtTest/QTest>

#include <functional>
#include <memory>

namespace gui_windows_xvfb_test {

QRV_GUI_TEST_ENVIRONMENTS();

// The window's place as the X server has it (no window manager: the frame is the content area).
QRect onScreen(const QWidget* window) {
    return window->windowHandle()->geometry();
}

bool settlesAt(const QWidget* window, const QRect& geometry) {
    return pumpUntil([&] { return onScreen(window) == geometry; });
}

class PositionSavingWindowXvfb : public WindowsClockTest {
protected:
    void SetUp() override {
        WindowsClockTest::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1440, 900));
    }
};

TEST_F(PositionSavingWindowXvfb, ASavedTopLeftCornerIsRestoredWithThePresentSize) {
    const QString name = QStringLiteral("Main.plist: Main Window");
    // Left edge 120, top edge 800 measured upwards from the bottom of the screen.
    store(name, QStringLiteral("120 800"));
    QRV_Framework_PositionSavingWindow window(QSizeF(400, 300));
    window.SetPositionSaveName(name);
    window.Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(QRV_Geometry::frame(&window), QRectF(120, 500, 400, 300));
    EXPECT_TRUE(settlesAt(&window, QRect(120, 100, 400, 300))) << onScreen(&window).y();

    // Moved on the screen, the window is saved y-up again, and a new window of another height opens with
    // the same top-left corner.
    window.windowHandle()->setPosition(300, 250);
    ASSERT_TRUE(pumpUntil([&] { return window.pos() == QPoint(300, 250); }));
    advance(1000);
    EXPECT_EQ(stored(name), QVariant(QStringLiteral("300 650")));
    window.hide();

    QRV_Framework_PositionSavingWindow taller(QSizeF(400, 500));
    taller.SetPositionSaveName(name);
    taller.Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&taller));
    EXPECT_TRUE(settlesAt(&taller, QRect(300, 250, 400, 500))) << onScreen(&taller).y();
}

TEST_F(PositionSavingWindowXvfb, ATitledWindowSavedOffTheScreenIsBroughtBack) {
    struct Case {
        const char* label;
        const char* saved; // top-left corner, y-up
        QRect expected;    // Qt's screen coordinates
    };
    const Case cases[] = {
        {"saved on a screen to the upper right that is gone", "3000 2500", QRect(1040, 0, 400, 300)},
        {"saved on a screen to the lower left that is gone", "-2000 -800", QRect(0, 600, 400, 300)},
        {"its title above the top edge", "100 910", QRect(100, 0, 400, 300)},
        {"mostly beyond the right edge, its title still graspable", "1300 800", QRect(1300, 100, 400, 300)},
        {"on the screen", "120 800", QRect(120, 100, 400, 300)},
    };
    for (const Case& c : cases) {
        const QString name = QStringLiteral("Main.plist: ") + QLatin1String(c.label);
        store(name, QLatin1String(c.saved));
        QRV_Framework_PositionSavingWindow window(QSizeF(400, 300));
        window.SetPositionSaveName(name);
        window.Open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << c.label;
        EXPECT_TRUE(settlesAt(&window, c.expected))
            << c.label << ": " << onScreen(&window).x() << "," << onScreen(&window).y();
    }
}

TEST_F(PositionSavingWindowXvfb, AFramelessWindowOffTheScreenIsBroughtBackOnOpen) {
    struct Case {
        const char* label;
        const char* saved; // top-left corner, y-up
        QRect expected;    // Qt's screen coordinates
    };
    // The skin is 240 x 140.
    const Case cases[] = {
        {"beyond the right and top edges", "1400 1000", QRect(1200, 0, 240, 140)},
        {"beyond the left and bottom edges", "-300 60", QRect(0, 760, 240, 140)},
        {"on the screen", "500 600", QRect(500, 300, 240, 140)},
    };
    for (const Case& c : cases) {
        const QString name = QStringLiteral("Skin.plist: ") + QLatin1String(c.label);
        store(name, QLatin1String(c.saved));
        std::unique_ptr<QRV_Framework_CustomWindow> window(
            QRV_Framework_CustomWindow::QRV_Framework_CustomWindow_InitWithImage(windowSkin("extended.png"),
                                                                                 QString()));
        ASSERT_TRUE(window);
        window->SetPositionSaveName(name);
        window->Open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get())) << c.label;
        EXPECT_TRUE(settlesAt(window.get(), c.expected)) << c.label;
    }

    // Moved off the screen later, it comes back when opened again.
    std::unique_ptr<QRV_Framework_CustomWindow> window(
        QRV_Framework_CustomWindow::QRV_Framework_CustomWindow_InitWithImage(windowSkin("mini.png"),
                                                                             QString()));
    window->Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->move(-120, 870);
    ASSERT_TRUE(settlesAt(window.get(), QRect(-120, 870, 160, 60)));
    window->hide();
    window->Open();
    EXPECT_TRUE(settlesAt(window.get(), QRect(0, 840, 160, 60)));
}

TEST_F(PositionSavingWindowXvfb, DraggingASkinnedWindowStopsAtTheTopOfTheScreenOnly) {
    std::unique_ptr<QRV_Framework_CustomWindow> window(
        QRV_Framework_CustomWindow::QRV_Framework_CustomWindow_InitWithImage(windowSkin("extended.png"),
                                                                             QString()));
    window->Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->move(600, 400);
    ASSERT_TRUE(settlesAt(window.get(), QRect(600, 400, 240, 140)));

    // The mouse is held at the face's point (50, 70) and moved to screen points.
    const QPoint grip(50, 70);
    QTest::mousePress(window.get(), Qt::LeftButton, {}, grip);
    const auto dragTo = [&](QPoint global) {
        QTest::mouseMove(window.get(), global - window->pos());
        return settlesAt(window.get(), QRect(global - grip, QSize(240, 140)));
    };
    EXPECT_TRUE(dragTo({700, 300}));
    // Upwards past the top: the top edge stays at the screen's top.
    QTest::mouseMove(window.get(), QPoint(700, 20) - window->pos());
    EXPECT_TRUE(settlesAt(window.get(), QRect(650, 0, 240, 140))) << onScreen(window.get()).y();
    // Off the left and the bottom edges: allowed.
    EXPECT_TRUE(dragTo({10, 880}));
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(10, 880) - window->pos());
    // Released, the mouse no longer moves the window.
    QTest::mouseMove(window.get(), QPoint(20, 20));
    QCoreApplication::processEvents();
    EXPECT_EQ(onScreen(window.get()).topLeft(), QPoint(10, 880) - grip);
}

class SkinnedWindowXvfb : public PositionSavingWindowXvfb {};

TEST_F(SkinnedWindowXvfb, AFramelessSkinnedWindowHasTheShapeOfItsSkin) {
    // A plain backdrop behind, so that what the window's shape leaves out shows as the backdrop.
    QWidget backdrop;
    backdrop.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    backdrop.setStyleSheet(QStringLiteral("background: rgb(230, 40, 60);"));
    backdrop.setGeometry(0, 0, 1440, 900);
    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));

    std::unique_ptr<QRV_Framework_CustomWindow> window(
        QRV_Framework_CustomWindow::QRV_Framework_CustomWindow_InitWithImage(windowSkin("extended.png"),
                                                                             QString()));
    window->Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->move(100, 100);
    ASSERT_TRUE(settlesAt(window.get(), QRect(100, 100, 240, 140)));
    window->raise();

    const QColor backdropColor(230, 40, 60);
    QImage shot;
    const auto at = [&](int x, int y) { return shot.pixelColor(x + 20, y + 20); }; // face point
    // Wait until the skin has been drawn on the screen.
    ASSERT_TRUE(pumpUntil([&] {
        shot = QGuiApplication::primaryScreen()->grabWindow(0, 80, 80, 280, 180).toImage();
        return at(120, 70) != backdropColor;
    }));
    const QString folder = TestPaths::binaryDir() + QStringLiteral("/test-output/Windows");
    QDir().mkpath(folder);
    ASSERT_TRUE(shot.save(folder + QStringLiteral("/SkinnedWindowOnScreen.png"), "PNG"));

    const QColor face = windowSkin("extended.png").toImage().pixelColor(120, 70);
    EXPECT_EQ(at(120, 70), face);           // the middle of the face
    EXPECT_EQ(at(1, 1), backdropColor);     // a rounded-off corner
    EXPECT_EQ(at(238, 138), backdropColor); // the opposite corner
    EXPECT_EQ(at(120, 135), backdropColor); // the notch in the bottom edge
    EXPECT_NE(at(90, 135), backdropColor);  // beside the notch: the face
    EXPECT_EQ(at(-10, 70), backdropColor);  // outside the window
}

// A face of 200 x 100 in one blue, its top-left corner clear (cut out of the shape) and a band of white at
// 60 % opacity along its bottom: a window drawn translucent shows that band grey-black on a display
// without a compositor, an opaque one light.
QPixmap halfClearSkin() {
    QImage face(200, 100, QImage::Format_ARGB32);
    face.fill(QColor(40, 90, 170));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            face.setPixelColor(x, y, Qt::transparent);
    for (int y = 80; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            face.setPixelColor(x, y, QColor(255, 255, 255, 153));
    return QPixmap::fromImage(face);
}

TEST_F(SkinnedWindowXvfb, CustomAndMultiskinWindowsAreOpaqueWhereTheirSkinIsHalfClear) {
    QWidget backdrop;
    backdrop.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    backdrop.setStyleSheet(QStringLiteral("background: rgb(230, 40, 60);"));
    backdrop.setGeometry(0, 0, 1440, 900);
    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
    const QColor backdropColor(230, 40, 60);

    struct Case {
        const char* kind;
        std::function<std::unique_ptr<QWidget>()> open;
    } cases[] = {
        {"custom",
         [] {
             std::unique_ptr<QRV_Framework_CustomWindow> window(
                 QRV_Framework_CustomWindow::QRV_Framework_CustomWindow_InitWithImage(halfClearSkin(),
                                                                                      QString()));
             if (window) window->Open();
             return std::unique_ptr<QWidget>(std::move(window));
         }},
        {"multiskin",
         [] {
             auto window =
                 std::make_unique<QRV_Framework_MultiskinWindow>(QStringLiteral("Skins"), QString());
             window->QRV_Framework_MultiskinWindow_SetSkin(halfClearSkin(), QStringLiteral("Face"));
             window->QRV_Framework_MultiskinWindow_SetCurrent(QStringLiteral("Face"));
             window->QRV_Framework_MultiskinWindow_Open();
             return std::unique_ptr<QWidget>(std::move(window));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::unique_ptr<QWidget> window = c.open();
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->move(300, 300);
        ASSERT_TRUE(settlesAt(window.get(), QRect(300, 300, 200, 100)));
        window->raise();
        QImage shot;
        const auto at = [&](int x, int y) { return shot.pixelColor(x + 10, y + 10); }; // face point
        ASSERT_TRUE(pumpUntil([&] {
            shot = QGuiApplication::primaryScreen()->grabWindow(0, 290, 290, 220, 120).toImage();
            return at(100, 40) == QColor(40, 90, 170);
        }));
        EXPECT_EQ(at(5, 5), backdropColor) << "the clear corner is out of the shape";
        const QColor band = at(100, 90);
        EXPECT_GT(band.lightness(), 200) << band.name().toStdString();
        window->hide();
    }
}

} // namespace gui_windows_xvfb_test
