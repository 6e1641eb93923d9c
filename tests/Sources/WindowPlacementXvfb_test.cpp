// Where the program's windows open and what they carry, read back from an X server of the test's own
// without a window manager (the Ambrel executable against a simulated modem whose SIM asks for its PIN):
// the PIN window opens centred on the main window, not in the screen's corner, every window carries the
// application's icon (_NET_WM_ICON), and the PIN window's buttons are drawn in the skin (the cancel button
// white with a grey border, OK in the muted accent until a PIN is typed), not as grey system bevels, at
// the normal and at twice the scale. The test waits for the program's start as its log tells it before
// it reads the screen, since a sanitized build on two busy cores may take minutes to get there.
#include "ProgramSessionKit.h"

#include <gtest/gtest.h>

namespace window_placement_xvfb_test {

using namespace program_session_kit;

ModemScenario pinScenario() {
    ModemScenario s;
    s.ports = 2;
    s.simStatus = QStringLiteral("pin");
    return s;
}

} // namespace window_placement_xvfb_test

TEST(WindowPlacementXvfb, ThePINWindowOpensCentredOnTheMainWindowAndEveryWindowHasTheIcon) {
    using namespace window_placement_xvfb_test;
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb"))
        GTEST_SKIP() << "needs tests/run-test's X server";
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        ProgramSession session;
        session.plugModem(pinScenario());
        session.start({{"QT_SCALE_FACTOR", QString::number(scale)}});
        // First the program's start, as its log tells it: a sanitized build on two busy cores may take
        // minutes to get there, and a listing of the screen before then says nothing. Then the windows.
        ASSERT_TRUE(session.waitUntil(
            [&] {
                const QString log = session.log();
                return log.contains("Main window drawn") && log.contains("Asking for the SIM's PIN");
            },
            300000))
            << session.errors().toStdString() << "\n"
            << session.logTail().toStdString();
        const QList<XWindow> windows = session.waitForWindows(
            [](const QList<XWindow>& all) { return named(all, "Ambrel") && named(all, "SIM PIN"); }, 60000);
        const std::optional<XWindow> main = named(windows, "Ambrel");
        const std::optional<XWindow> pin = named(windows, "SIM PIN");
        QStringList seen;
        for (const XWindow& window : windows)
            seen << QStringLiteral("%1 \"%2\" %3")
                        .arg(window.id, window.title, window.viewable ? "shown" : "hidden");
        ASSERT_TRUE(main && pin) << seen.join(", ").toStdString() << "\n" << session.errors().toStdString();
        // Centred on the main window (within a pixel of rounding), so not at the screen's corner.
        EXPECT_LE(std::abs(pin->frame.center().x() - main->frame.center().x()), 2)
            << pin->frame.x() << "," << pin->frame.y() << " over " << main->frame.x() << ","
            << main->frame.y();
        EXPECT_LE(std::abs(pin->frame.center().y() - main->frame.center().y()), 2);
        EXPECT_NE(pin->frame.topLeft(), QPoint(0, 0));
        for (const XWindow& window : {*main, *pin}) {
            const QString icon = run("xprop", {"-id", window.id, "_NET_WM_ICON"});
            EXPECT_TRUE(icon.contains("Icon ("))
                << window.title.toStdString() << ": " << icon.left(200).toStdString();
        }

        // The buttons of the 400 x 236 window: Cancel (96 x 30) 180 points from the left, OK 288, both 10
        // above the bottom edge. Read at a point of each face beside its title and on the cancel button's
        // top edge.
        ASSERT_EQ(pin->frame.size(), QSize(400, 236) * scale);
        QImage shot;
        const auto at = [&](int x, int y) { return shot.pixelColor(QPoint(x, y) * scale); };
        const QColor white(255, 255, 255), border(203, 213, 225), mutedAccent(226, 232, 240);
        const int faceY = 236 - 10 - 15;
        EXPECT_TRUE(session.waitUntil(
            [&] {
                shot = picture(*pin, session.path() + "/pin.png");
                return !shot.isNull() && at(186, faceY) == white;
            },
            30000))
            << "the cancel button's face: "
            << (shot.isNull() ? "no picture" : at(186, faceY).name().toStdString());
        EXPECT_EQ(at(228, 236 - 10 - 30), border);
        EXPECT_EQ(at(294, faceY), mutedAccent) << "OK waits for a PIN";
    }
}
