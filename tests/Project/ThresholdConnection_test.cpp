// A traffic limit on a modem connection over the simulator, as the running program meets it: the
// connect thread's samples reach the threshold thread, a warning limit is told to the project once on
// the main thread, the disconnecting limit ends the connection with reason 9, and the totals are in the
// preferences file afterwards and back after a restart of the thresholds.
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Globals.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/Threshold/QRV_Framework_Module_Threshold.h"
#include "Modules/Threshold/QRV_Framework_Module_Threshold_Old.h"
#include "Platform/Foundation/QRV_UserDefaults.h"
#include "Platform/Network/QRV_PlatformPPP.h"
#include "ProjectTestKit.h"

#include "support/ConnectTestRig.h"
#include "support/TestLogCapture.h"

#include <gtest/gtest.h>

namespace threshold_connection {

struct Warning {
    int reached;
    quint32 index;
    QString dataClass;
    bool disconnect;
    bool onMainThread;
};

class WarnedProject : public QRV_Framework_Project {
public:
    bool RespondsTo(QRV_Framework_ProjectHook hook) const override {
        return hook == QRV_Framework_ProjectHook::Threshold_Warning_Index_forClass_Disconnect ||
               QRV_Framework_Project::RespondsTo(hook);
    }
    void QRV_Framework_Threshold_Warning_Index_forClass_Disconnect(int reached, quint32 index,
                                                                   const QString& dataClass,
                                                                   bool disconnect) override {
        warnings.push_back({reached, index, dataClass, disconnect, QRV_Framework_IsMainThread()});
    }
    std::vector<Warning> warnings; // main thread only
};

constexpr qint64 kMegabyte = 1024 * 1024;

quint64 localTraffic() {
    const auto thread = QRV_Framework_Module_Threshold_Old::Instance();
    return thread ? thread->Data().value("QRV Local").toMap().value("QRV Traffic").toULongLong() : 0;
}

// Bytes from the network to the modem's PPP link, in frames the link takes whole.
void receive(ConnectTestRig& rig, qint64 bytes) {
    for (qint64 sent = 0; sent < bytes; sent += 50000)
        rig.sim().sendData(QRV_SimPPPFrame::encode({"IP", QByteArray(50000, 'x')}), 1);
}

TEST(ThresholdConnection, AOneMegabyteLimitWarnsOnceAndDisconnectsWithReasonNine) {
    ProjectTestKit<WarnedProject> kit;
    // Limit 0 disconnects at 1 MB; limit 1 warns at half of it.
    QRV_Framework_Threshold_SetSettings(QVariantMap{
        {"QRV Local",
         QVariantMap{
             {"QRV Limits",
              QVariantList{QVariantMap{{"QRV Use", 2}, {"QRV Traffic", kMegabyte}, {"QRV Disconnect", true}},
                           QVariantMap{{"QRV Use", 2}, {"QRV Traffic", kMegabyte / 2}}}}}}});
    QRV_Framework_Module_Threshold::RegisterClasses();
    ASSERT_TRUE(QRV_Framework_Module_Threshold::QRV_Framework_Init());
    ConnectTestRig rig;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.waitForProgress(-1));

    TestLogCapture log;
    const bool ran = kit.run([&](WarnedProject& project) {
        const auto advanceUntil = [&](const std::function<bool()>& done) {
            return QTest::qWaitFor(
                [&] {
                    if (done()) return true;
                    rig.clock->advance(1000);
                    return done();
                },
                30000);
        };
        rig.caller()->run([&] { QRV_Framework_Connect(rig.node(), rig.profile(), nullptr); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.progress() == 12; }, 30000));

        receive(rig, 600 * 1024);
        ASSERT_TRUE(advanceUntil([&] { return !project.warnings.empty(); })) << localTraffic();
        EXPECT_GE(localTraffic(), quint64(kMegabyte / 2));
        EXPECT_LT(localTraffic(), quint64(kMegabyte));
        // More samples over the warning limit: no second warning, no disconnect.
        for (int i = 0; i < 3; ++i)
            rig.clock->advance(1000);
        QTest::qWait(200);
        ASSERT_EQ(project.warnings.size(), 1u);
        EXPECT_EQ(rig.progress(), 12);
        EXPECT_EQ(project.warnings[0].index, 1u);
        EXPECT_EQ(project.warnings[0].reached, 2);
        EXPECT_EQ(project.warnings[0].dataClass, "QRV Local");
        EXPECT_FALSE(project.warnings[0].disconnect);
        EXPECT_TRUE(project.warnings[0].onMainThread);

        receive(rig, 600 * 1024);
        ASSERT_TRUE(advanceUntil([&] { return rig.progress() == 0; })) << localTraffic();
        EXPECT_GE(localTraffic(), quint64(kMegabyte));
        ASSERT_TRUE(QTest::qWaitFor([&] { return project.warnings.size() >= 2; }, 5000));
        for (int i = 0; i < 3; ++i)
            rig.clock->advance(1000);
        QTest::qWait(200);
        ASSERT_EQ(project.warnings.size(), 2u) << "each limit is told once";
        EXPECT_EQ(project.warnings[1].index, 0u);
        EXPECT_TRUE(project.warnings[1].disconnect);
        kit.application().terminate();
    });
    EXPECT_TRUE(ran);
    const QVariantMap closed = rig.node()->objectForKey(QRV_Framework_Connect_Statistics_Key).toMap();
    EXPECT_EQ(QRV::toInt64(closed.value("Disconnect Reason"), -1), QRV_Framework_DisconnectReason_Threshold);
    EXPECT_EQ(log.count("Threshold reached: disconnecting"), 1) << "the connect thread is asked once";

    // The totals are in the preferences file once the thresholds end, and a new start has them.
    const quint64 counted = localTraffic();
    QRV_Framework_Module_Threshold::_Reset();
    const QVariantMap stored = QRV_UserDefaults(QRV_UserDefaults::standard().filePath())
                                   .objectForKey("QRV Threshold Data")
                                   .toMap()
                                   .value("QRV Local")
                                   .toMap();
    EXPECT_EQ(stored.value("QRV Traffic").toULongLong(), counted);
    EXPECT_GT(stored.value("QRV Duration").toDouble(), 0.0);
    QRV_Framework_Thread::_AllowLaunching(); // the application has ended: a later start of the thresholds
    ASSERT_TRUE(QRV_Framework_Module_Threshold::QRV_Framework_Init());
    EXPECT_EQ(localTraffic(), counted);
    QRV_Framework_Module_Threshold::_Reset();
    QRV_Framework_ClassRegistry::Unregister(QRV_Framework_Threshold_ClassName);
    QRV_Framework_ClassRegistry::Unregister(QStringLiteral("QRV_Framework_Module_Threshold_Old"));
}

} // namespace threshold_connection
