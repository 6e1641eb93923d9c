// Quitting while a modem connection is being made: the connect thread answers "Later", takes the link
// down as soon as it has come up, and lets the application go once the progress is back at 0.
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/QRV_Framework_Module_ModemConnect.h"
#include "Platform/Network/QRV_PlatformPPP.h"
#include "ProjectTestKit.h"

#include "support/ConnectTestRig.h"

#include <gtest/gtest.h>

namespace {

class ConnectQuitProject : public QRV_Framework_Project {};

// Quits while PPP negotiates (progress 8); then the link either comes up or negotiation fails. Either way
// the connect thread answers "Later" at once and lets the application go only when the link is down.
void quitDuringNegotiation(bool linkComesUp) {
    ProjectTestKit<ConnectQuitProject> kit;
    ConnectTestRig rig;
    ASSERT_TRUE(rig.start());
    SimPPPPeerSettings silent;
    silent.mode = SimPPPPeerSettings::Mode::Silent;
    rig.sim().setPPPPeer(silent);
    ASSERT_TRUE(rig.waitForProgress(-1));

    const bool ran = kit.run([&](ConnectQuitProject&) {
        QRV_Framework_Application& application = kit.application();
        rig.caller()->run([&] { QRV_Framework_Connect(rig.node(), rig.profile(), nullptr); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.progress() == 8; }, 30000));

        // The connect thread is asked and answers "Later": the quit waits.
        application.terminate();
        EXPECT_TRUE(application.isTerminationPending());
        EXPECT_FALSE(application.isTerminating());
        rig.thread()->QRV_Framework_Thread_RunCommand({{"Command", "Nothing"}}); // its disconnect is handled
        EXPECT_EQ(rig.progress(), 8) << "the link is still being made";
        EXPECT_FALSE(application.isTerminating());

        if (linkComesUp) {
            // The peer answers: the link comes up (12) after the quit request and is taken down at once.
            rig.sim().sendData(QRV_SimPPPFrame::encode({"LCP", "ConfAck"}), 1);
            rig.sim().sendData(QRV_SimPPPFrame::encode({"PAP", "AuthAck"}), 1);
            rig.sim().sendData(QRV_SimPPPFrame::encode({"IPCP", "ConfAck", "10.64.64.9", "10.64.64.1"}), 1);
        } else {
            rig.clock->advance(10000); // the silent peer: negotiation gives up
        }
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                rig.clock->advance(100);
                return application.isTerminating();
            },
            30000));
        EXPECT_EQ(rig.progress(), linkComesUp ? 0 : -1);
    });
    EXPECT_TRUE(ran);
    // The recorder hears of the progress on its own thread: let it catch up with the end.
    ASSERT_TRUE(rig.waitForSequence(linkComesUp ? QList<int>{12, 14, 15, 0} : QList<int>{8, -1}));
    const QList<int> seen = rig.progressSeen();
    const qsizetype twelve = seen.indexOf(12);
    if (linkComesUp) {
        ASSERT_GE(twelve, 0);
        EXPECT_EQ(seen.mid(twelve), (QList<int>{12, 14, 15, 0}));
    } else {
        EXPECT_LT(twelve, 0);
        EXPECT_EQ(seen.last(), -1);
    }
    EXPECT_EQ(
        QRV::toInt64(
            rig.node()->objectForKey(QRV_Framework_Connect_Statistics_Key).toMap().value("Disconnect Reason"),
            -1),
        QRV_Framework_DisconnectReason_Quit);
}

TEST(ConnectQuit, QuitDuringNegotiationTakesTheLinkDownWhenItReachesTwelve) {
    quitDuringNegotiation(true);
}

TEST(ConnectQuit, QuitDuringNegotiationEndsWhenNegotiationFails) {
    quitDuringNegotiation(false);
}

} // namespace
