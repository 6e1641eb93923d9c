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

TEST(ConnectQuit, QuitDuringNegotiationWaitsUntilTheLinkIsDown) {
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

        // The peer answers: the link comes up and is taken down at once; at 0 the application goes.
        rig.sim().sendData(QRV_SimPPPFrame::encode({"LCP", "ConfAck"}), 1);
        rig.sim().sendData(QRV_SimPPPFrame::encode({"PAP", "AuthAck"}), 1);
        rig.sim().sendData(QRV_SimPPPFrame::encode({"IPCP", "ConfAck", "10.64.64.9", "10.64.64.1"}), 1);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                rig.clock->advance(100);
                return application.isTerminating();
            },
            30000));
        EXPECT_EQ(rig.progress(), 0);
    });
    EXPECT_TRUE(ran);
    const QList<int> seen = rig.progressSeen();
    const qsizetype twelve = seen.indexOf(12);
    ASSERT_GE(twelve, 0);
    EXPECT_EQ(seen.mid(twelve), (QList<int>{12, 14, 15, 0}));
    EXPECT_EQ(
        QRV::toInt64(
            rig.node()->objectForKey(QRV_Framework_Connect_Statistics_Key).toMap().value("Disconnect Reason"),
            -1),
        QRV_Framework_DisconnectReason_Quit);
}

} // namespace
