// The statistics panel's session page over a real connection: the modem simulator answers the dial, the
// sim platform's PPP link carries data, the connect thread reads the link's byte counters into the modem
// node's running statistics, the connection history announces the running connection, and the session
// page shows the bytes the counters counted and the connection's duration until Disconnect.
#include "Core/QRV_Framework_Configuration.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/QRV_Framework_ConnectionHistory.h"
#include "Platform/Network/QRV_PlatformPPP.h"
#include "Project/ProjectTestKit.h"
#include "Sources/LowerPanel/Statistics/ZQRActiveSessionViewClass.h"
#include "Sources/LowerPanel/Statistics/ZQRStatisticsPanelClass.h"
#include "Sources/LowerPanel/Statistics/ZQRStringSizeFormat.h"
#include "Sources/MainWindowTestKit.h"
#include "Text/QRV_Framework_SizeString.h"
#include "support/ConnectTestRig.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <algorithm>

namespace session_connect_test {

using History = QRV_Framework_ConnectionHistory;

class SessionProject : public QRV_Framework_Project {};

QVariantMap current() {
    return QRV_Framework_Root_Storage->objectForKey(QRV_Framework_ConnectionHistory_Current_Key).toMap();
}

// The built bundle's window set and texts, copied into the rig's bundle (the main bundle now).
void copyResources(const QString& to) {
    const QString from = TestPaths::bundleDir() + "/Contents/Resources";
    for (const char* name : {"GUI/Main.plist", "GUI/Colors.plist", "en.lproj/Strings"}) {
        const QString target = to + "/Contents/Resources/" + name;
        QDir().mkpath(QFileInfo(target).path());
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(from + "/" + name, target)) << name;
    }
}

QString shown(const char* name) {
    auto* view = ZQR_GUIObject<QRV_Framework_GUI_TextView>(QString::fromLatin1(name));
    return view ? view->string() : QStringLiteral("<missing>");
}

TEST(StatisticsSession, CountsTheBytesTheSimulatedConnectionMovedAndItsDuration) {
    ProjectTestKit<SessionProject> kit;
    ConnectTestRig rig;
    copyResources(rig.bundlePath());
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(History::QRV_Framework_Init());
    ASSERT_TRUE(rig.waitForProgress(-1));

    GUIObjects = QRV_Framework_SkinnedGUI_CreateMulti({QStringLiteral("Main.plist")});
    ASSERT_TRUE(GUIObjects);
    auto modem = std::make_shared<MainWindowTestKit::FakeModem>();
    QRV_Framework_Root_Storage->setObject(QRV::wrap(modem), ZQR_ActiveInterface_Key);
    auto panel = std::make_unique<ZQRStatisticsPanelClass>();
    const QDateTime viewMade = panel->SessionView()->ResetTime();
    const auto pump = [&](const std::function<bool()>& done) {
        return QTest::qWaitFor(
            [&] {
                if (const QRV_Framework_ThreadRef main = QRV_Framework_Thread::currentThread())
                    main->QRV_Framework_Thread_Process();
                return done();
            },
            30000);
    };

    rig.caller()->run([&] { QRV_Framework_Connect(rig.node(), rig.profile(), nullptr); });
    ASSERT_TRUE(rig.waitForProgress(12)) << rig.progress();
    modem->state = ZQRInterface::Connected;
    const QString id = rig.node()->objectForKey(QRV_Framework_Connect_ConnectionID_Key).toString();
    rig.sim().sendData(QRV_SimPPPFrame::encode({"IP", QByteArray(150000, 'x')}), 1);
    ASSERT_TRUE(pump([&] {
        rig.clock->advance(1000);
        return current().value(id).toMap().value("BytesIn").toLongLong() > 150000;
    }));
    rig.clock->advance(5000);
    ASSERT_TRUE(pump([&] {
        const QVariantMap counted =
            rig.node()->objectForKey(QRV_Framework_Connect_RunningStatistics_Key).toMap();
        const QVariantMap announced = current().value(id).toMap();
        return counted.value("End Time") == announced.value("End Time") &&
               panel->Connections().value(id).toMap().value("End Time") == announced.value("End Time");
    }));

    // What the link's counters counted, as the connect thread read them.
    const QVariantMap counted = rig.node()->objectForKey(QRV_Framework_Connect_RunningStatistics_Key).toMap();
    const qint64 in = counted.value("BytesIn").toLongLong();
    const qint64 out = counted.value("BytesOut").toLongLong();
    ASSERT_GT(in, 150000);
    ASSERT_GT(out, 0);
    const QDateTime start = counted.value("Start Time").toDateTime();
    const QDateTime end = counted.value("End Time").toDateTime();
    const double seconds = std::max(start, viewMade).msecsTo(end) / 1000.0;
    EXPECT_GE(seconds, 1);
    // The page follows the history's notices on the main thread's next pass, not at the moment the
    // history stores them: it is read once it shows the last one.
    EXPECT_TRUE(pump([&] {
        return shown("Statistics/Active/Duration") == QRV_Framework_StringFromDuration(seconds) &&
               shown("Statistics/Active/Total") == ZQR_StringFromSize(double(in + out), ZQR_SizeMode_Binary);
    })) << shown("Statistics/Active/Duration").toStdString();
    EXPECT_EQ(shown("Statistics/Active/Download"), ZQR_StringFromSize(double(in), ZQR_SizeMode_Binary));
    EXPECT_EQ(shown("Statistics/Active/Upload"), ZQR_StringFromSize(double(out), ZQR_SizeMode_Binary));
    EXPECT_EQ(shown("Statistics/Active/Total"), ZQR_StringFromSize(double(in + out), ZQR_SizeMode_Binary));
    EXPECT_TRUE(shown("Statistics/Active/Download").endsWith("KByte"))
        << shown("Statistics/Active/Download").toStdString();
    EXPECT_EQ(shown("Statistics/Active/Duration"), QRV_Framework_StringFromDuration(seconds));
    EXPECT_EQ(shown("Statistics/DurationMain"), QRV_Framework_StringFromDuration(seconds));

    rig.caller()->run(
        [&] { QRV_Framework_Disconnect(rig.node(), nullptr, QRV_Framework_DisconnectReason_User); });
    ASSERT_TRUE(rig.waitForProgress(0, 30000, 100));
    // The session page lets go of the ended connection at once, though the interface here still reports
    // it connected.
    EXPECT_TRUE(pump([&] { return shown("Statistics/Active/Download") == QRV_Framework_GetString(269); }))
        << shown("Statistics/Active/Download").toStdString();
    EXPECT_EQ(shown("Statistics/Active/Duration"), QRV_Framework_GetString(271));
    EXPECT_EQ(shown("Statistics/DurationMain"), QRV_Framework_GetString(271));
    panel.reset();
    QRV_Framework_Root_Storage->removeObjectForKey(ZQR_ActiveInterface_Key);
    GUIObjects.reset();
    History::_Reset();
}

} // namespace session_connect_test
