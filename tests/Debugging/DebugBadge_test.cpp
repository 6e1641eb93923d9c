// The debug badge: only in debug builds, over the whole window, letting clicks through, above content
// added later, and with its text turned so that it stays inside the window.
#include "DebuggerTestKit.h"

#include "Debugging/DebugWindow.h"

#include <QtGui/QImage>
#include <QtGui/QTransform>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

namespace {

QRV_TEST_ENVIRONMENT(DebuggerTestKit::Environment);

class Badge : public ::testing::Test {
protected:
    void TearDown() override { QRV_Bundle::setMainBundlePath(DebuggerTestKit::environment->bundle); }
};

TEST_F(Badge, NoBadgeOutsideDebugBuilds) {
    QRV_Bundle::setMainBundlePath(DebuggerTestKit::environment->bundle);
    QWidget window;
    EXPECT_EQ(QRV_Framework_Window_AddDebugIndicator(&window), nullptr);
    EXPECT_TRUE(window.findChildren<DebugWindow*>().isEmpty());
}

TEST_F(Badge, ADebugBuildMarksItsWindows) {
    QRV_Bundle::setMainBundlePath(DebuggerTestKit::environment->debugBundle);
    QWidget window;
    window.resize(400, 300);
    auto* button = new QPushButton("Under the badge", &window);
    button->setGeometry(150, 130, 100, 30);
    DebugWindow* badge = QRV_Framework_Window_AddDebugIndicator(&window);
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(QRV_Framework_Window_AddDebugIndicator(&window), badge); // once per window
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(badge->geometry(), window.rect());

    // Clicks pass through to what lies beneath.
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(200, 145));
    EXPECT_EQ(clicks, 1);

    // It follows the window's size and stays above content added later.
    window.resize(500, 200);
    EXPECT_EQ(badge->geometry(), QRect(0, 0, 500, 200));
    auto* later = new QWidget(&window);
    later->show();
    EXPECT_EQ(window.children().last(), badge);

    // The text is drawn in faint red over the window.
    const QImage image = window.grab().toImage();
    bool reddish = false;
    for (int y = 0; y < image.height() && !reddish; ++y)
        for (int x = 0; x < image.width() && !reddish; ++x) {
            const QColor c = image.pixelColor(x, y);
            reddish = c.red() > c.green() + 15 && c.red() > c.blue() + 15;
        }
    EXPECT_TRUE(reddish);
}

TEST_F(Badge, TheTurnedTextStaysInsideTheWindow) {
    struct Case {
        QSizeF content;
        QSizeF text;
    } cases[] = {{{400, 300}, {50, 30}},
                 {{600, 95}, {50, 30}},
                 {{100, 1000}, {50, 30}},
                 {{1000, 100}, {50, 30}},
                 {{300, 300}, {60, 30}}};
    for (const Case& c : cases) {
        const DebugWindow::Layout layout = DebugWindow::ComputeLayout(c.content, c.text);
        EXPECT_GE(layout.angle, 0);
        EXPECT_LE(layout.angle, 45);
        // The text fills 80 percent of the width or of the height.
        const double fill = std::max((layout.textView.width() - 10) / c.content.width(),
                                     layout.textView.height() / c.content.height());
        EXPECT_NEAR(fill, 0.8, 1e-9);
        // Turned about the centre, the corners stay within the window.
        QTransform turn;
        turn.translate(c.content.width() / 2, c.content.height() / 2);
        turn.rotate(-layout.angle);
        const QRectF view(-layout.textView.width() / 2, -layout.textView.height() / 2,
                          layout.textView.width(), layout.textView.height());
        const QRectF bounds = turn.mapRect(view);
        EXPECT_GE(bounds.left(), -1e-6) << c.content.width() << "x" << c.content.height();
        EXPECT_GE(bounds.top(), -1e-6) << c.content.width() << "x" << c.content.height();
        EXPECT_LE(bounds.right(), c.content.width() + 1e-6) << c.content.width() << "x" << c.content.height();
        EXPECT_LE(bounds.bottom(), c.content.height() + 1e-6)
            << c.content.width() << "x" << c.content.height();
    }
    EXPECT_NEAR(DebugWindow::ComputeLayout({400, 300}, {50, 30}).angle, 16.43, 0.01);
}

} // namespace
