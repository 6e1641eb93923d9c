// The ZTE NDIS driver over the project's stand-in QMI library, which attaches the device on a thread of
// its own, connects with "AT+CGACT" on a modem simulator's port and reports events from another thread.
#include "NDISTestKit.h"

#include "NDIS/QRV_Framework_NDIS_ZTE_Dylib.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "support/ModemSimulator.h"
#include "support/TestPaths.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <thread>

namespace {

// Runs the driver's connect, disconnect and event paths against a simulated modem and checks them
// by the traces they leave: the AT commands the simulator received, the lines in the library's
// record file, and the progress and state on the connect thread and the storage node. The modem
// fixture has to exist before the driver is created, because it sets the bundle path and the
// environment the library runs with. Driver calls go through the connect thread, while the test
// thread waits for the traces, since attaching goes on after the connect step has returned.
struct ZTEQMIModem {
    ModemSimulator sim;
    QTemporaryDir dir;

    explicit ZTEQMIModem(bool alreadyConnected = false) {
        EXPECT_TRUE(sim.start());
        // This answer decides whether the library dials: after "1,0" it sends "AT+CGACT=1,1",
        // after "1,1" it does not.
        sim.addRule(ModemReplyRule::answer("AT+CGACT?", {alreadyConnected ? "+CGACT: 1,1" : "+CGACT: 1,0"}));
        for (const char* command : {"AT+CGACT=1,1", "AT+CGACT=0,1"})
            sim.addRule(ModemReplyRule::answer(command, {}));
        ModemReplyRule setup;
        // One rule takes both commands with whatever parameters follow, so a wrong APN or password
        // is still answered with OK; only the exact counts in the tests catch it.
        setup.regex = QStringLiteral("AT\\+CG(DCONT|AUTH)=1,.*");
        setup.hasAnswer = true;
        setup.result = QStringLiteral("OK");
        sim.addRule(setup);
        qputenv("QRV_NDIS_SIM_PORT", sim.slavePath().toLocal8Bit());
        qputenv("QRV_NDIS_SIM_RECORD", recordPath().toLocal8Bit());
        QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
    }
    QString recordPath() const { return dir.path() + "/library"; }
    // Reads the file anew on each call. A file that is not there yet gives an empty list, so
    // waiting may start before the library has written anything.
    QStringList record() const {
        QFile file(recordPath());
        return file.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                   : QStringList();
    }
    // Compares whole lines, so "attach 0" is not satisfied by "attach 9". It returns as soon as
    // the line appears; the 30 seconds are only the upper limit.
    bool waitForRecord(const QString& line) const {
        return QTest::qWaitFor([&] { return record().contains(line); }, 30000);
    }
    int count(const QByteArray& command) const { return int(sim.receivedCommands().count(command)); }
};

// The first test looks for these values inside the AT commands, so a changed APN, user or password
// must be changed there too.
const QVariantMap kZTEGPRS{
    {"APN", "internet"}, {"User", "user"}, {"Password", "secret"}, {"Authentication", 1}};

// A failed load is recorded here, but the null driver is still returned; callers therefore assert
// on it before they use it.
std::shared_ptr<QRV_Framework_NDIS_ZTE_Dylib> makeZTE() {
    auto driver = QRV_Framework_NDIS_ZTE_Dylib::Create();
    EXPECT_TRUE(driver) << "the stand-in library must load from the built bundle";
    return driver;
}

int zteConnect(NDISTestConnectThread& thread, const std::shared_ptr<QRV_Framework_NDIS_ZTE_Dylib>& driver) {
    // Stays -100 if the step never ran, which the callers' comparisons then show.
    int result = -100;
    thread.run([&] {
        // A refused ConfigEthernet ends the step as Connect_NoNDIS, and Connect_Init is not
        // called.
        if (!driver->ConfigEthernet({}, kZTEGPRS)) {
            result = QRV_Framework_NDIS::Connect_NoNDIS;
            return;
        }
        driver->StartEthernetTrafficMonitor();
        result = driver->Connect_Init({}, kZTEGPRS);
    });
    return result;
}

// A node without a state reads as -100, which is none of the states the tests expect (13, -1 and
// 99).
int zteNodeState(const QRV_Framework_StorageRef& node) {
    return int(QRV::toInt64(node->objectForKey(QRV_Framework_NDIS_ZTE_Dylib::ConnectionStateKey), -100));
}

} // namespace

TEST(NDISZTE, ConnectsThroughTheLibraryAndDisconnects) {
    NDISTestWorld world;
    ZTEQMIModem modem;
    world.setServiceState(true, world.clock->now());
    auto driver = makeZTE();
    ASSERT_TRUE(driver);
    world.bind(driver);

    EXPECT_EQ(zteConnect(*world.connect, driver), QRV_Framework_NDIS::Connect_Done);
    // The number is the library's status: 0 is "Success" in dc_status2str. Connect_Done alone does
    // not show that the link is up, hence the waits for this line and for progress 13.
    ASSERT_TRUE(modem.waitForRecord("attach 0"));
    EXPECT_TRUE(world.connect->waitForProgress(13));
    EXPECT_EQ(zteNodeState(world.node), 13);
    EXPECT_EQ(driver->InterfaceName(), "wwan0");
    EXPECT_EQ(modem.count("AT+CGDCONT=1,\"IP\",\"internet\""), 1);
    EXPECT_EQ(modem.count("AT+CGAUTH=1,1,\"user\",\"secret\""), 1);
    EXPECT_EQ(modem.count("AT+CGACT=1,1"), 1);

    world.connect->run([&] { driver->Disconnect(); });
    EXPECT_TRUE(modem.waitForRecord("detach"));
    EXPECT_EQ(modem.count("AT+CGACT=0,1"), 1);
    EXPECT_EQ(world.connect->progress().back(), 0);
    // One copy, so that begin and end below belong to the same list.
    const auto progress = world.connect->progress();
    EXPECT_NE(std::find(progress.begin(), progress.end(), 16), progress.end());
    world.connect->run([&] { driver->ConnectThreadCleanup(); });
}

TEST(NDISZTE, DeviceAlreadyConnectedIsNotDialledAgain) {
    NDISTestWorld world;
    ZTEQMIModem modem(true);
    auto driver = makeZTE();
    ASSERT_TRUE(driver);
    world.bind(driver);
    EXPECT_EQ(zteConnect(*world.connect, driver), QRV_Framework_NDIS::Connect_Done);
    ASSERT_TRUE(modem.waitForRecord("attach 0"));
    // The single state query below already showed an active context, so dialling is left out.
    EXPECT_EQ(modem.count("AT+CGACT=1,1"), 0);
    EXPECT_EQ(modem.count("AT+CGACT?"), 1);
    world.connect->run([&] {
        driver->Disconnect();
        driver->ConnectThreadCleanup();
    });
}

TEST(NDISZTE, DeviceGoneDuringConnectEndsTheAttemptsAtOnce) {
    NDISTestWorld world;
    ZTEQMIModem modem;
    // Keeps the library waiting inside the dial, so that the device can be taken away in the
    // middle of it.
    modem.sim.setNeverAnswer("AT+CGACT=1,1");
    auto driver = makeZTE();
    ASSERT_TRUE(driver);
    world.bind(driver);
    // The step succeeds even here; the failure comes later, as status 9 in the record and progress
    // -1.
    EXPECT_EQ(zteConnect(*world.connect, driver), QRV_Framework_NDIS::Connect_Done);
    ASSERT_TRUE(modem.sim.waitForCommand("AT+CGACT=1,1", 30000));
    modem.sim.stop(); // the device leaves while the library waits for the connection
    ASSERT_TRUE(modem.waitForRecord("attach 9"));
    // Counted after the attach has ended, so a repeated dial before that would show as 2.
    EXPECT_EQ(modem.count("AT+CGACT=1,1"), 1) << "no further attempt";
    EXPECT_TRUE(world.connect->waitForProgress(-1));
    EXPECT_EQ(zteNodeState(world.node), -1);
    world.connect->run([&] { driver->ConnectThreadCleanup(); });
}

TEST(NDISZTE, TwoModemsConnectingAtOnceLeaveOneToPPP) {
    NDISTestWorld world;
    ZTEQMIModem modem;
    world.setServiceState(true, world.clock->now());
    auto first = makeZTE();
    auto second = makeZTE();
    ASSERT_TRUE(first && second);
    world.bind(first);
    // The second driver has its own thread, node and interface; what the two compete for is the
    // library.
    auto otherThread = NDISTestConnectThread::start();
    auto otherNode = QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems/NDIS Other"));
    second->SetStorage(otherNode);
    second->SetEthernet(QStringLiteral("wwan1"));
    otherThread->run([&] { second->ConnectThreadSetup(); });

    int results[2] = {-100, -100};
    std::thread a([&] { results[0] = zteConnect(*world.connect, first); });
    std::thread b([&] { results[1] = zteConnect(*otherThread, second); });
    a.join();
    b.join();
    // Either thread may win, so the results are sorted before the comparison. This relies on
    // Connect_Done being the smaller value; a step that never ran would put -100 first and fail
    // the check.
    std::sort(std::begin(results), std::end(results));
    EXPECT_EQ(results[0], QRV_Framework_NDIS::Connect_Done);
    EXPECT_EQ(results[1], QRV_Framework_NDIS::Connect_NoNDIS);
    ASSERT_TRUE(modem.waitForRecord("attach 0"));
    EXPECT_EQ(modem.count("AT+CGACT=1,1"), 1);

    // Which driver won is not known here, so both are disconnected and cleaned up, each on its own
    // thread.
    world.connect->run([&] {
        first->Disconnect();
        first->ConnectThreadCleanup();
    });
    otherThread->run([&] {
        second->Disconnect();
        second->ConnectThreadCleanup();
    });
    otherThread->stop();
}

TEST(NDISZTE, EventsFromTheLibraryFindNoDriverOnceItIsGone) {
    NDISTestWorld world;
    ZTEQMIModem modem;
    world.setServiceState(true, world.clock->now());
    auto driver = makeZTE();
    ASSERT_TRUE(driver);
    world.bind(driver);
    EXPECT_EQ(zteConnect(*world.connect, driver), QRV_Framework_NDIS::Connect_Done);
    ASSERT_TRUE(modem.waitForRecord("attach 0"));
    EXPECT_TRUE(world.connect->waitForProgress(13));

    // The network ends the link: the library reports it on its own thread.
    modem.sim.injectUnsolicited("+CGEV: NW DEACT \"IP\", \"10.64.64.64\", 1");
    EXPECT_TRUE(world.connect->waitForProgress(0));
    world.connect->run([&] { driver->ConnectThreadCleanup(); });

    // The driver goes without disconnecting; the library detaches the device meanwhile.
    driver.reset();
    // The detach has to be over before the node is marked, or its own reports could be taken for a
    // late one.
    EXPECT_TRUE(modem.waitForRecord("detach"));
    // No event gives 99, so a report stored after this would be visible.
    world.node->setInteger(99, QRV_Framework_NDIS_ZTE_Dylib::ConnectionStateKey);
    modem.sim.injectUnsolicited("+CGEV: NW ACT \"IP\", \"10.64.64.64\", 1");
    // An empty job: a report already queued on the connect thread has its turn before the node is
    // read.
    world.connect->run([] {});
    EXPECT_EQ(zteNodeState(world.node), 99) << "no driver to store the report";
}

TEST(NDISZTE, EventTableAndStatusTexts) {
    struct EventCase {
        std::uint32_t type;
        std::uint8_t data;
        std::optional<int> progress;
    };
    // The same data means different things under the two types that give progress: 5 is -1 under
    // type 16 but 11 under type 32. Types 1, 4 and 64 give no value at all, which is not the same
    // as progress 0.
    const EventCase events[] = {{16, 1, 0},           {16, 2, 13},          {16, 3, 13}, {16, 4, 11},
                                {16, 5, -1},          {16, 9, -1},          {32, 1, 0},  {32, 2, 13},
                                {32, 5, 11},          {32, 6, 16},          {32, 3, -1}, {1, 1, std::nullopt},
                                {4, 2, std::nullopt}, {64, 2, std::nullopt}};
    for (const EventCase& c : events)
        EXPECT_EQ(QRV_Framework_NDIS_ZTE_Dylib::ProgressForEvent(c.type, c.data), c.progress)
            << c.type << "/" << int(c.data);
    EXPECT_STREQ(QRV_Framework_NDIS_ZTE_Dylib::dc_status2str(0), "Success");
    EXPECT_STREQ(QRV_Framework_NDIS_ZTE_Dylib::dc_status2str(9), "Device not connected");
    // 17 is the last status with a text of its own; 18 and -1 check both sides of the table's
    // range.
    EXPECT_STREQ(QRV_Framework_NDIS_ZTE_Dylib::dc_status2str(17), "Bad state");
    EXPECT_STREQ(QRV_Framework_NDIS_ZTE_Dylib::dc_status2str(18), "Unknown error");
    EXPECT_STREQ(QRV_Framework_NDIS_ZTE_Dylib::dc_status2str(-1), "Unknown error");
}
