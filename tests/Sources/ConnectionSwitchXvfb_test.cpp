// The "Switch connection?" requester as a user meets it, with the whole program over its simulators (a
// USB modem on ptys that connects, the simulated Wi-Fi) on an X server of the test's own: after the mobile
// connection it offers only a network the program can join without asking (the home network joined
// before, never the stranger's locked network beside it), and a click on "Switch" whose join fails leaves
// the modem connected.
#include "ProgramSessionKit.h"

#include <gtest/gtest.h>

namespace connection_switch_xvfb_test {

using namespace program_session_kit;

// "Home" was joined before (its password is kept) but answers no join now (at the edge of reach); the
// stronger "Neighbour" is locked and was never joined.
const QByteArray kNetworks = R"({"Networks": [
    {"SSID": "Neighbour", "BSSID": "02:00:00:00:00:03", "Signal": -40, "Security": 5, "Password": "not-yours"},
    {"SSID": "Home", "BSSID": "02:00:00:00:00:02", "Signal": -61, "Security": 5, "Password": "home-secret",
     "Known": true, "Unreachable": true}
]})";

// The lines of the log from the first that contains the text on (empty when none does).
QString from(const QString& log, const QString& text) {
    const qsizetype at = log.indexOf(text);
    return at < 0 ? QString() : log.mid(at);
}

} // namespace connection_switch_xvfb_test

TEST(ConnectionSwitchXvfb, ASwitchWhoseJoinFailsLeavesTheModemConnected) {
    using namespace connection_switch_xvfb_test;
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb"))
        GTEST_SKIP() << "needs tests/run-test's X server";
    ProgramSession session(kNetworks);
    ModemScenario modem;
    modem.ports = 2;
    session.plugModem(modem);
    session.start({{"QRV_SIM_CONNECT", "1"}});

    // The requester comes after the mobile connection, offering the home network only.
    ASSERT_TRUE(session.waitForLog("Popup OnConnectionChange: ")) << session.log().toStdString();
    const QString offered = from(session.log(), "Popup OnConnectionChange: ").section(u'\n', 0, 0);
    EXPECT_TRUE(offered.endsWith("-> Wi-Fi · Home")) << offered.toStdString();
    EXPECT_FALSE(session.log().contains("-> Wi-Fi · Neighbour")) << session.log().toStdString();
    // The operator's name may come a moment after the connection (its query and the link race on a busy
    // machine): the window says so once it is known.
    EXPECT_TRUE(session.waitForLog("\"Connected to SimNet\"")) << session.log().toStdString();

    // The popup card (320 x 150, no title of its own) at the screen's right; "Switch" is its right button
    // (92 x 28, 14 points above its bottom edge and 14 from its right edge).
    const QList<XWindow> windows = session.waitForWindows(
        [](const QList<XWindow>& all) { return sized(all, QSize(320, 150)).has_value(); });
    const std::optional<XWindow> popup = sized(windows, QSize(320, 150));
    ASSERT_TRUE(popup) << session.log().toStdString();
    ASSERT_TRUE(click(*popup, QPoint(320 - 14 - 46, 150 - 14 - 14)));

    ASSERT_TRUE(session.waitForLog("Switching to the Wi-Fi network Home")) << session.log().toStdString();
    ASSERT_TRUE(session.waitForLog("Could not join the Wi-Fi network Home")) << session.log().toStdString();
    // A teardown of the modem's connection is asked for on the main thread, in the same answer that
    // ends the switch; the program then quits as Ctrl-C asks (which ends the connection by itself).
    // Between the click and the quit the modem's connection was never ended, and the window still
    // showed it.
    session.stop();
    const QString log = session.log();
    QString during = from(log, "Switching to the Wi-Fi network");
    during = during.left(during.indexOf("Termination signal"));
    EXPECT_FALSE(during.contains("Joined the Wi-Fi network")) << during.toStdString();
    EXPECT_FALSE(during.contains("Modem Disconnect Reason")) << during.toStdString();
    EXPECT_FALSE(during.contains("Disconnecting (")) << during.toStdString();
    const qsizetype lastStatus =
        log.left(log.indexOf("Termination signal")).lastIndexOf("Main window status: ");
    ASSERT_GE(lastStatus, 0);
    EXPECT_TRUE(log.mid(lastStatus).section(u'\n', 0, 0).contains("\"Connected to SimNet\""))
        << log.mid(lastStatus).section(u'\n', 0, 0).toStdString();
}
