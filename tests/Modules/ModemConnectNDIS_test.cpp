// The connect thread of a modem with an NDIS binding: the Huawei driver over the project's stand-in of the
// vendor library, which dials with "AT^NDISDUP" on a third port of the modem simulator, the interface's
// Ethernet service configured by a stand-in privileged service on the simulated network, and the
// interface's byte counters as sysfs files below the test's platform root. The connection comes up at 13
// without PPP, is sampled once a second from the counters (keeping the last counts when they cannot be
// read), goes down through 16 to 0, and a dial the network or the modem refuses ends at -1.
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/QRV_Framework_Module_ModemConnect.h"
#include "NDIS/QRV_Framework_NDIS_Huawei.h"
#include "NDIS/QRV_Framework_Netstat.h"
#include "Platform/Foundation/QRV_Value.h"

#include "support/ConnectTestRig.h"
#include "support/TestEnvironment.h"
#include "support/TestPaths.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <atomic>

namespace connect_ndis {

const QString kInterface = QStringLiteral("wwan0");
const QString kDriverPath = QStringLiteral("Contents/Resources/Drivers/Huawei/libNDIS.dylib");

// A Huawei modem with its application port, its modem port and the port the vendor library talks to.
ModemScenario huaweiScenario() {
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    EXPECT_TRUE(ModemScenario::withPersonality(QStringLiteral("huawei"), &scenario));
    scenario.ports = 3;
    scenario.urcPort = 0;
    return scenario;
}

// The netstat thread that samples the interface's counters into "/Netstat" for the driver's monitor.
struct NetstatThreadRun {
    NetstatThreadRun() {
        ensureCoreApplication();
        QRV_Framework_Storage::QRV_Framework_Init();
        EXPECT_TRUE(QRV_Framework_Netstat_Thread::QRV_Framework_Init());
    }
    ~NetstatThreadRun() { QRV_Framework_Netstat_Thread::_Reset(); }
};

// The rig with the driver bound as the device layer binds it, its library the stand-in on port 3.
struct NDISRoad {
    TestEnvironment environment; // the platform root that holds the interface's counters
    NetstatThreadRun netstat;
    ConnectTestRig rig{1, huaweiScenario()};
    std::shared_ptr<QRV_Framework_NDIS_Huawei> driver;

    NDISRoad() {
        rig.beforeConnectThread = [this](int) {
            const QString driverFile = rig.bundlePath() + "/" + kDriverPath;
            QDir().mkpath(QFileInfo(driverFile).path());
            EXPECT_TRUE(QFile::link(TestPaths::bundleDir() + "/" + kDriverPath, driverFile));
            qputenv("QRV_NDIS_SIM_PORT", rig.sim().slavePath(2).toLocal8Bit());
            driver = QRV_Framework_NDIS_Huawei::Create();
            driver->SetStorage(rig.node());
            driver->SetEthernet(kInterface);
            rig.record()->setValue(QStringLiteral("NDIS"),
                                   QVariantMap{{"Type", "Huawei"}, {"Instance", QRV::fromObject(driver)}});
        };
    }
    ~NDISRoad() { qunsetenv("QRV_NDIS_SIM_PORT"); }

    bool start() {
        QString error;
        const bool started = rig.start(&error);
        EXPECT_TRUE(started) << error.toStdString();
        // The interface's service has its router, with a lease of this connection.
        QRV_PlatformNetwork::ServiceState state;
        state.ipv4 = QVariantMap{{"Addresses", QVariantList{"10.64.64.64"}},
                                 {"Router", "10.64.64.1"},
                                 {"InterfaceName", kInterface}};
        state.dhcp = QVariantMap{{"LeaseStartTime", rig.clock->now()}};
        rig.network->setServiceState(rig.network->configureEthernetService(kInterface, {}), state);
        return started && rig.waitForProgress(-1);
    }

    // The interface's counters as the kernel shows them; negative: the counters are gone.
    void setCounters(qint64 in, qint64 out) const {
        const QString folder = environment.platformRoot() + "/sys/class/net/" + kInterface + "/statistics";
        QDir().mkpath(folder);
        for (const auto& [name, value] : {std::pair{"rx_bytes", in}, std::pair{"tx_bytes", out}}) {
            QFile file(folder + "/" + name);
            if (value < 0) {
                file.remove();
                continue;
            }
            EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray::number(value) + "\n");
        }
    }

    QVariantMap record(const QString& key = QRV_Framework_Connect_Statistics_Key) const {
        return rig.node()->objectForKey(key).toMap();
    }
    qint64 count(const QString& key, const QString& which) const {
        return QRV::toInt64(record(key).value(which), -1);
    }
    QList<QByteArray> commands(int port, const QByteArray& prefix) {
        QList<QByteArray> found;
        for (const auto& entry : rig.sim().commandLog())
            if (entry.port == port && entry.line.startsWith(prefix)) found.append(entry.line);
        return found;
    }
    QStringList privilegedCommands() const {
        QStringList commands;
        for (const QVariant& request : rig.privileged->requests())
            commands << request.toMap().value("Command").toString();
        return commands;
    }

    // A request from the rig's caller thread; the completion counts its runs.
    std::shared_ptr<std::atomic<int>> connect() {
        auto count = std::make_shared<std::atomic<int>>(0);
        rig.caller()->run([&] {
            QRV_Framework_Connect(rig.node(), rig.profile(), [count](const QVariant&) { ++*count; });
        });
        return count;
    }
    std::shared_ptr<std::atomic<int>> disconnect(int reason) {
        auto count = std::make_shared<std::atomic<int>>(0);
        rig.caller()->run([&] {
            QRV_Framework_Disconnect(
                rig.node(), [count](const QVariant&) { ++*count; }, reason);
        });
        return count;
    }
    // Moves the clock by a second and waits for the sample it brings.
    void nextSample() {
        const QString running = QRV_Framework_Connect_RunningStatistics_Key;
        const QDateTime due =
            record(running).value(QRV_Framework_Statistics_EndTime).toDateTime().addMSecs(1000);
        rig.clock->advance(1000);
        EXPECT_TRUE(webEventually(
            [&] { return record(running).value(QRV_Framework_Statistics_EndTime).toDateTime() == due; }));
    }
    // The netstat thread samples on the same second as the connection: a connection sample may read
    // the counters of a tick before (more than one when the machine is busy). Samples until the
    // condition holds, at most six seconds.
    bool sampleUntil(const std::function<bool()>& condition) {
        for (int tick = 0; tick < 6 && !condition(); ++tick)
            nextSample();
        return condition();
    }
    // Moves the clock on until "/Netstat" holds the interface's counters.
    bool netstatShows(qint64 in, qint64 out) {
        const auto shows = [&] {
            const QVariantMap sample = QRV_Framework_Netstat_Storage->objectForKey(kInterface).toMap();
            return QRV::toInt64(sample.value("BytesIn"), -1) == in &&
                   QRV::toInt64(sample.value("BytesOut"), -1) == out;
        };
        for (int tick = 0; tick < 3 && !shows(); ++tick) {
            rig.clock->advance(1000);
            webEventually(shows);
        }
        // The connection's samples then catch up with the clock moved here, so that nextSample's one
        // second brings exactly the next of them.
        const QString running = QRV_Framework_Connect_RunningStatistics_Key;
        const bool caughtUp = webEventually([&] {
            return record(running).value(QRV_Framework_Statistics_EndTime).toDateTime() == rig.clock->now();
        });
        return shows() && caughtUp;
    }
};

TEST(ModemConnectNDIS, ConnectsThroughTheDriverCountsTheInterfaceAndDisconnects) {
    NDISRoad road;
    road.setCounters(10000, 2000);
    ASSERT_TRUE(road.start());
    ASSERT_TRUE(webEventually([&] { return road.driver->OwnsLibrary(); })) << "the stand-in opened its port";

    const auto connected = road.connect();
    ASSERT_TRUE(road.rig.waitForProgress(13));
    EXPECT_TRUE(webEventually([&] { return *connected == 1; }))
        << "the connect completes when the link is up";
    const QList<int> seen = road.rig.progressSeen();
    EXPECT_EQ(seen.mid(seen.indexOf(3)), (QList<int>{3, 11, 13})) << "no PPP steps";
    EXPECT_EQ(road.commands(2, "AT^NDISDUP"),
              QList<QByteArray>{"AT^NDISDUP=1,1,\"internet\",\"web\",\"s3cret\",3"});
    EXPECT_TRUE(road.commands(1, "ATD").isEmpty());
    EXPECT_TRUE(road.commands(0, "AT+CGDCONT=").isEmpty());
    EXPECT_TRUE(road.privilegedCommands().contains("Config Ethernet"));
    EXPECT_FALSE(road.privilegedCommands().contains("Connect")) << "no PPP service";
    EXPECT_TRUE(road.rig.node()
                    ->objectForKey(QRV_Framework_Connect_ConnectionID_Key)
                    .toString()
                    .startsWith("Modem "));

    // Opened at 11, completed at 13 with the counts since the counter started (written just after the
    // progress), then sampled each second.
    EXPECT_TRUE(webEventually([&] {
        return road.count(QRV_Framework_Connect_Statistics_Key, QRV_Framework_Statistics_BytesIn) == 0;
    })) << road.count(QRV_Framework_Connect_Statistics_Key, QRV_Framework_Statistics_BytesIn);
    const QVariantMap up = road.record();
    EXPECT_TRUE(up.value(QRV_Framework_Statistics_StartTime).toDateTime().isValid());
    EXPECT_EQ(up.value(QRV_Framework_Statistics_DataClass).toString(), QRV_Framework_DataClass_Local);
    road.setCounters(10000 + 4000, 2000 + 700);
    // The interface's own sampling first: on a busy machine its thread can lag the connection's
    // samples by more seconds than sampleUntil gives them.
    ASSERT_TRUE(road.netstatShows(10000 + 4000, 2000 + 700));
    const QString running = QRV_Framework_Connect_RunningStatistics_Key;
    EXPECT_TRUE(road.sampleUntil([&] {
        return road.count(running, QRV_Framework_Statistics_BytesIn) == 4000 &&
               road.count(running, QRV_Framework_Statistics_BytesOut) == 700;
    })) << road.count(running, QRV_Framework_Statistics_BytesIn)
        << " in, " << road.count(running, QRV_Framework_Statistics_BytesOut) << " out";

    // The counters cannot be read for a while (the interface is being renamed, say): the samples keep
    // the last counts, and only the time moves on.
    road.setCounters(-1, -1);
    const QDateTime before = road.record(running).value(QRV_Framework_Statistics_EndTime).toDateTime();
    road.nextSample();
    EXPECT_EQ(road.record(running).value(QRV_Framework_Statistics_EndTime).toDateTime(),
              before.addMSecs(1000));
    EXPECT_EQ(road.count(running, QRV_Framework_Statistics_BytesIn), 4000);
    EXPECT_EQ(road.count(running, QRV_Framework_Statistics_BytesOut), 700);

    // The end: hung up by the driver through 16; the record closes with the reason and the last counts.
    road.rig.clearProgressSeen();
    const auto off = road.disconnect(QRV_Framework_DisconnectReason_User);
    ASSERT_TRUE(road.rig.waitForProgress(0));
    EXPECT_TRUE(road.rig.waitForSequence({16, 0}));
    EXPECT_TRUE(webEventually([&] { return *off == 1; })) << "the disconnect completes at 0";
    EXPECT_EQ(road.commands(2, "AT^NDISDUP=1,0"), QList<QByteArray>{"AT^NDISDUP=1,0"});
    EXPECT_TRUE(webEventually([&] { return road.privilegedCommands().contains("Clear Interface State"); }));
    const QVariantMap closed = road.record();
    EXPECT_EQ(QRV::toInt64(closed.value(QRV_Framework_Statistics_DisconnectReason), -1),
              QRV_Framework_DisconnectReason_User);
    EXPECT_EQ(road.count(QRV_Framework_Connect_Statistics_Key, QRV_Framework_Statistics_BytesIn), 4000);
    EXPECT_EQ(road.count(QRV_Framework_Connect_Statistics_Key, QRV_Framework_Statistics_BytesOut), 700);
    EXPECT_EQ(*connected, 1);
}

TEST(ModemConnectNDIS, ClosingRecordTakesTheLatestCounts) {
    NDISRoad road;
    road.setCounters(500, 500);
    ASSERT_TRUE(road.start());
    road.connect();
    ASSERT_TRUE(road.rig.waitForProgress(13));
    // The end reads the interface's latest sample, also when the connection's own sample has not.
    road.nextSample();
    road.setCounters(500 + 9000, 500 + 300);
    ASSERT_TRUE(road.netstatShows(500 + 9000, 500 + 300));
    road.disconnect(QRV_Framework_DisconnectReason_User);
    ASSERT_TRUE(road.rig.waitForProgress(0));
    EXPECT_EQ(road.count(QRV_Framework_Connect_Statistics_Key, QRV_Framework_Statistics_BytesIn), 9000);
    EXPECT_EQ(road.count(QRV_Framework_Connect_Statistics_Key, QRV_Framework_Statistics_BytesOut), 300);
}

TEST(ModemConnectNDIS, RefusedDialsEndAtError) {
    struct Case {
        const char* what;
        std::function<void(ModemSimulator&)> modem;
    };
    const Case cases[] = {
        {"the network refuses the activation",
         [](ModemSimulator& sim) { sim.modifyState([](ModemSimulatorState& s) { s.ndisRefusal = 33; }); }},
        {"the modem refuses the dial command",
         [](ModemSimulator& sim) {
             ModemReplyRule refuse;
             refuse.regex = QStringLiteral("AT\\^NDISDUP=1,1,.*");
             refuse.result = QStringLiteral("ERROR");
             refuse.hasAnswer = true;
             sim.addRule(refuse);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NDISRoad road;
        road.setCounters(0, 0);
        ASSERT_TRUE(road.start());
        c.modem(road.rig.sim());
        const auto call = road.connect();
        ASSERT_TRUE(road.rig.waitForSequence({3, -1}));
        EXPECT_TRUE(webEventually([&] { return *call == 1; })) << "the connect completes at -1";
        const QList<int> seen = road.rig.progressSeen();
        const QList<int> attempt = seen.mid(seen.indexOf(3));
        EXPECT_FALSE(attempt.contains(13));
        EXPECT_FALSE(attempt.contains(0)) << "an attempt that never came up ends as an error";
        EXPECT_EQ(road.rig.progress(), -1);
        EXPECT_EQ(road.commands(2, "AT^NDISDUP=1,1").size(), 1);
        EXPECT_TRUE(road.commands(1, "ATD").isEmpty()) << "a refused NDIS dial does not fall back to PPP";
        // The driver reported "connecting" before the end: the record it opened is closed with reason 0.
        EXPECT_EQ(QRV::toInt64(road.record().value(QRV_Framework_Statistics_DisconnectReason), -1), 0);
    }
}

} // namespace connect_ndis
