// The main window as a display without a compositor shows it: the Ambrel executable on an X server of the
// test's own (tests/run-test's Xvfb), its screenshot read back from the display. The window is opaque (no
// black band where it once was transparent), the buttons of panels this program does not have yet are
// greyed, the strip's arrows are hidden while every button fits, at 100 % and at 200 %. The screenshots
// stay in the test's folder.
#include "ProgramSessionKit.h"

#include <QtCore/QProcess>
#include <QtGui/QImage>

#include <gtest/gtest.h>

namespace main_window_xvfb_test {

using namespace program_session_kit;

// The shipped skin's colours (resources/Images/make_images.py).
const QColor kBackground(243, 245, 249);
const QColor kEnabledIcon(100, 116, 139);
const QColor kDisabledIcon(203, 213, 225);
const QColor kActiveIcon(37, 99, 235);
const QColor kBlack(0, 0, 0);

// Where the window's parts lie, in points from its top-left corner: header 52, status 196, panel strip
// 68, lower panels 236; the strip's buttons are 57 wide from x = 30, 2 below the strip's top.
constexpr int kStatusTop = 52;
constexpr int kStripTop = 52 + 196;
constexpr int kLowerTop = 52 + 196 + 68;
QRect panelButton(int index) {
    return QRect(30 + 57 * index, kStripTop + 2, 57, 58);
}

TEST(MainWindowXvfb, TheWindowIsOpaqueAndEveryPanelButtonIsLiveAtBothScales) {
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb"))
        GTEST_SKIP() << "needs tests/run-test's X server";
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        // No Wi-Fi in reach: the window shows the modem's card.
        ProgramSession session;
        const QString shotFile = session.path() + "/shot.png";
        session.start({{"QRV_SCREENSHOT", shotFile},
                       {"QRV_SCREENSHOT_DELAY", "3"},
                       {"QT_SCALE_FACTOR", QString::number(scale)}});
        ASSERT_TRUE(session.process().waitForFinished(120000));
        const QString errors = QString::fromUtf8(session.process().readAllStandardError());
        ASSERT_TRUE(errors.contains("Screenshot: wrote")) << errors.toStdString();
        // Qt's notices that a windowless platform does not stack windows belong to offscreen runs only.
        EXPECT_FALSE(errors.contains("does not support")) << errors.toStdString();
        const QImage shot = QImage(shotFile).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shot.size(), QSize(460, 552) * scale);

        // Where the window once was transparent (the status card's margins, the panel strip), a display
        // without a compositor showed black: now nothing between the header and the lower panels is.
        EXPECT_EQ(countIn(shot, scale, QRect(0, kStatusTop, 460, kLowerTop - kStatusTop), kBlack, 0), 0);
        EXPECT_TRUE(near(shot.pixelColor(QPoint(6, kStatusTop + 100) * scale), kBackground, 2));
        EXPECT_TRUE(near(shot.pixelColor(QPoint(6, kStripTop + 30) * scale), kBackground, 2));

        // The connection panel is shown; every other panel exists, so its icon is drawn in the enabled
        // slate as a live button is.
        EXPECT_GT(countIn(shot, scale, panelButton(0), kActiveIcon), 20 * scale * scale);
        for (int index = 1; index < 7; ++index) {
            SCOPED_TRACE(index);
            EXPECT_GT(countIn(shot, scale, panelButton(index), kEnabledIcon), 20 * scale * scale);
        }
        // Every button fits: no arrows beside the strip.
        for (const QRect arrow : {QRect(4, kStripTop + 2, 22, 58), QRect(434, kStripTop + 2, 22, 58)})
            EXPECT_EQ(countIn(shot, scale, arrow, kEnabledIcon, 30), 0);
    }
}

} // namespace main_window_xvfb_test

// The "?" at the bottom right of the window, clicked as a user's mouse clicks it on the display, opens the
// bundle's help page (the simulated desktop records what it was asked to open). At twice the scale the
// window is taller than this test's screen and the "?" lies below its edge, so it is clicked at 100 %.
TEST(MainWindowXvfb, ClickingTheQuestionMarkOpensTheHelpPage) {
    using namespace main_window_xvfb_test;
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb"))
        GTEST_SKIP() << "needs tests/run-test's X server";
    ProgramSession session;
    session.start();
    ASSERT_TRUE(session.waitForLog("Main window drawn")) << session.log().toStdString();
    const QList<XWindow> windows =
        session.waitForWindows([](const QList<XWindow>& all) { return named(all, "Ambrel").has_value(); });
    const std::optional<XWindow> main = named(windows, "Ambrel");
    ASSERT_TRUE(main);
    ASSERT_EQ(main->frame.size(), QSize(460, 552));
    EXPECT_TRUE(session.openedURLs().isEmpty()) << session.openedURLs().toStdString();
    // The 24-point button stands 40 points from the right edge, 11 above the bottom edge.
    ASSERT_TRUE(click(*main, QPoint(460 - 40 + 12, 552 - 11 - 12)));
    // The button's anchor leads to the help page that holds it: the one on connecting.
    EXPECT_TRUE(session.waitUntil(
        [&] { return session.openedURLs().contains("/en.lproj/Help/connecting.html#ZQRConnectionManager"); },
        30000))
        << session.openedURLs().toStdString() << session.log().toStdString();
    EXPECT_EQ(session.openedURLs().count(u'\n'), 1) << "one click, one page";
}
