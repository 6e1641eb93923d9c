// The Huawei NDIS driver over the project's stand-in library, which dials with "AT^NDISDUP" on a modem
// simulator's port and reports "^NDISSTAT" on its own thread; root commands go to a recording stand-in
// of the privileged service, the IPv4 state comes from the simulated network.
#include "NDISTestKit.h"

#include "NDIS/QRV_Framework_NDIS_Huawei.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "support/ModemSimulator.h"
#include "support/TestLogCapture.h"
#include "support/TestPaths.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstring>

namespace {

// A modem that answers the vendor's NDIS commands, reporting the given state to "AT^NDISSTATQRY?".
struct HuaweiNDISModem {
    ModemSimulator sim;
    QTemporaryDir dir;

    // Sets up all that the driver meets when it loads: replies of the modem, port and dial block
    // path in the environment, and the bundle path. The tests build the modem before calling
    // makeHuawei() for that reason. Environment and bundle path hold for the whole process, so a
    // later modem replaces an earlier one's settings.
    explicit HuaweiNDISModem(int state = 0) {
        EXPECT_TRUE(sim.start());
        setState(state);
        sim.addRule(ModemReplyRule::answer("AT^NDISDUP=1,0", {}));
        ModemReplyRule dial;
        // A pattern rather than a fixed command, since the dial carries APN, user and password.
        // The caret is escaped because a bare one would anchor the expression. The rule answers a
        // bare OK and sends no "^NDISSTAT"; link reports come from the tests.
        dial.regex = QStringLiteral("AT\\^NDISDUP=1,1,.*");
        dial.hasAnswer = true;
        dial.result = QStringLiteral("OK");
        sim.addRule(dial);
        qputenv("QRV_NDIS_SIM_PORT", sim.slavePath().toLocal8Bit());
        qputenv("QRV_NDIS_SIM_DIALBLOCK", dialBlockPath().toLocal8Bit());
        QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
    }
    // Adds a rule for the query instead of editing one. The test with the failing query adds
    // another for the same command after this one and counts on the newer answer being used.
    void setState(int state) {
        sim.addRule(ModemReplyRule::answer("AT^NDISSTATQRY?",
                                           {QStringLiteral("^NDISSTATQRY: %1,,,\"IPV4\"").arg(state)}));
    }
    QString dialBlockPath() const { return dir.path() + "/dialblock"; }
    // A file that is missing or cannot be read gives an empty array, which a test then sees as a
    // wrong block size.
    QByteArray dialBlock() const {
        QFile file(dialBlockPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The prefix includes the second "1", so hang-ups, "AT^NDISDUP=1,0", are not counted as dials.
    QList<QByteArray> dials() const {
        QList<QByteArray> found;
        for (const QByteArray& line : sim.receivedCommands())
            if (line.startsWith("AT^NDISDUP=1,1")) found.append(line);
        return found;
    }
};

const QVariantMap kHuaweiGPRS{{"APN", "internet"}, {"User", "user"}, {"Password", "secret"}};

// EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value. The
// driver may thus be null, and callers assert it before use.
std::shared_ptr<QRV_Framework_NDIS_Huawei> makeHuawei() {
    auto driver = QRV_Framework_NDIS_Huawei::Create();
    EXPECT_TRUE(driver) << "the stand-in library must load from the built bundle";
    return driver;
}

// The connect thread's steps for one connection, as far as the driver takes part.
int connectHuawei(NDISTestWorld& world, const std::shared_ptr<QRV_Framework_NDIS_Huawei>& driver,
                  const QVariantMap& gprs = kHuaweiGPRS) {
    // No test expects -100, so it shows that the function never got as far as setting a result.
    int result = -100;
    world.connect->run([&] {
        driver->StopEthernetTrafficMonitor();
        // A refusal here ends the attempt before the dial. Connect_Init can return Connect_NoNDIS
        // as well, so that result alone doesn't tell which step gave up.
        if (!driver->ConfigEthernet({}, gprs)) {
            result = QRV_Framework_NDIS::Connect_NoNDIS;
            return;
        }
        driver->StartEthernetTrafficMonitor();
        result = driver->Connect_Init({}, gprs);
    });
    return result;
}

// The default of -100 keeps a state that was never stored apart from -1, which the driver stores
// for an error.
int huaweiNodeState(NDISTestWorld& world) {
    return int(QRV::toInt64(world.node->objectForKey(QRV_Framework_NDIS_Huawei::ConnectionStateKey), -100));
}

} // namespace

TEST(NDISHuawei, LibraryThatCannotOpenLeavesTheModemToPPP) {
    NDISTestWorld world;
    HuaweiNDISModem modem;
    // Has to be in place before bind(): ConnectThreadSetup runs there, and the ERROR to the state
    // query is what leaves the driver without the library.
    modem.sim.addRule(ModemReplyRule::answer("AT^NDISSTATQRY?", {}, QStringLiteral("ERROR")));
    auto driver = makeHuawei();
    ASSERT_TRUE(driver);
    world.bind(driver);
    EXPECT_FALSE(driver->OwnsLibrary());
    EXPECT_EQ(connectHuawei(world, driver), QRV_Framework_NDIS::Connect_NoNDIS);
    EXPECT_TRUE(modem.dials().isEmpty());
    // Cleanup belongs on the connect thread, like the setup in bind(), and has to run while the
    // world's thread is still alive.
    world.connect->run([&] { driver->ConnectThreadCleanup(); });
}

TEST(NDISHuawei, ConnectedWithAGoodAddressReportsConnected) {
    NDISTestWorld world;
    HuaweiNDISModem modem(1);
    // The lease starts at the manual clock's present time, so it counts as one of this connection
    // and not as a leftover of an earlier one.
    world.setServiceState(true, world.clock->now());
    auto driver = makeHuawei();
    ASSERT_TRUE(driver);
    world.bind(driver);
    ASSERT_TRUE(driver->OwnsLibrary());

    TestLogCapture log;
    EXPECT_EQ(connectHuawei(world, driver), QRV_Framework_NDIS::Connect_Done);
    EXPECT_EQ(world.connect->progress().back(), 13) << log.messages().join("\n").toStdString();
    EXPECT_EQ(huaweiNodeState(world), 13);
    // Comparing the whole list also proves that there was just one dial. The closing 3 is not in
    // the settings map; it is the authentication value the driver puts in the dial block.
    EXPECT_EQ(modem.dials(), QList<QByteArray>{"AT^NDISDUP=1,1,\"internet\",\"user\",\"secret\",3"});
    const QVariantList config = world.privileged->requests("Config Ethernet");
    ASSERT_EQ(config.size(), 1);
    EXPECT_EQ(config[0].toMap().value("BSDName").toString(), "wwan0");
    bool connected = false;
    world.connect->run([&] { connected = driver->IsConnected(); });
    EXPECT_TRUE(connected);

    // The library reports the link's end on a thread of its own; the connect thread follows.
    modem.sim.injectUnsolicited("^NDISSTAT: 0,,,\"IPV4\"");
    EXPECT_TRUE(world.connect->waitForProgress(0));
    EXPECT_EQ(huaweiNodeState(world), 0);
    world.connect->run([&] { driver->ConnectThreadCleanup(); });
}

TEST(NDISHuawei, ConnectedWithoutRouterWaitsAtConnectingAndRefreshesDHCPOnce) {
    NDISTestWorld world;
    HuaweiNDISModem modem(1);
    world.setServiceState(false);
    auto driver = makeHuawei();
    ASSERT_TRUE(driver);
    world.bind(driver);

    EXPECT_EQ(connectHuawei(world, driver), QRV_Framework_NDIS::Connect_Done);
    // Two values part here: the node holds 13 for the link the library reports, while the connect
    // thread is told 11 until the service has a router.
    EXPECT_EQ(world.connect->progress().back(), 11);
    EXPECT_EQ(huaweiNodeState(world), 13);
    EXPECT_TRUE(world.privileged->requests("Update DHCP").isEmpty());

    world.clock->advance(999);
    // run() waits for this empty function, which gives the connect thread a turn to act on the
    // moved clock before the list is checked.
    world.connect->run([] {});
    EXPECT_TRUE(world.privileged->requests("Update DHCP").isEmpty());
    // 999 + 1 makes the full 1000 ms after which the refresh is due. The request is recorded on
    // the privileged thread, hence the wait that follows.
    world.clock->advance(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !world.privileged->requests("Update DHCP").isEmpty(); }, 10000));
    EXPECT_EQ(world.privileged->requests("Update DHCP").value(0).toMap().value("BSDName").toString(),
              "wwan0");
    EXPECT_EQ(
        world.privileged->requests("Clear Interface State").value(0).toMap().value("Service").toString(),
        NDISTestWorld::serviceID());
    // A further minute without a router must not bring a second refresh, so the count stays at 1.
    world.clock->advance(60000);
    world.connect->run([] {});
    EXPECT_EQ(world.privileged->requests("Update DHCP").size(), 1);

    // The router arrives with a lease of this connection: connected.
    world.setServiceState(true, world.clock->now());
    EXPECT_TRUE(world.connect->waitForProgress(13));
    world.connect->run([&] { driver->ConnectThreadCleanup(); });
}

// The limit is met from both sides: 127 bytes are dialled once, while 128 fail before anything is
// sent and leave -1 on the node. The APN is plain ASCII, so characters and bytes count alike.
TEST(NDISHuawei, ApnUpTo127BytesIsDialledLongerFails) {
    struct ApnCase {
        int length;
        int result;
    };
    for (const ApnCase c :
         {ApnCase{127, QRV_Framework_NDIS::Connect_Done}, ApnCase{128, QRV_Framework_NDIS::Connect_Failed}}) {
        SCOPED_TRACE(c.length);
        // One library per process: each case owns it in turn.
        NDISTestWorld world;
        HuaweiNDISModem modem(2);
        world.setServiceState(true, world.clock->now());
        auto driver = makeHuawei();
        ASSERT_TRUE(driver);
        world.bind(driver);
        QVariantMap gprs = kHuaweiGPRS;
        gprs["APN"] = QString(c.length, QLatin1Char('a'));
        EXPECT_EQ(connectHuawei(world, driver, gprs), c.result);
        EXPECT_EQ(modem.dials().size(), c.result == QRV_Framework_NDIS::Connect_Done ? 1 : 0);
        if (c.result == QRV_Framework_NDIS::Connect_Failed) {
            EXPECT_EQ(huaweiNodeState(world), -1);
        }
        // Gives the library up, so that the driver of the next round can own it.
        world.connect->run([&] { driver->ConnectThreadCleanup(); });
    }
}

TEST(NDISHuawei, DialBlockReachesTheLibraryByteForByte) {
    NDISTestWorld world;
    HuaweiNDISModem modem(2);
    auto driver = makeHuawei();
    ASSERT_TRUE(driver);
    world.bind(driver);
    const QString apn = QString(127, QLatin1Char('x'));
    QVariantMap gprs{{"APN", apn}, {"User", QString::fromUtf8("b\xc3\xa4r")}}; // no password: empty
    ASSERT_EQ(connectHuawei(world, driver, gprs), QRV_Framework_NDIS::Connect_Done);

    const QByteArray block = modem.dialBlock();
    ASSERT_EQ(block.size(), 1032);
    // Starting from zeros makes the comparison cover the unused bytes too: the APN fills offsets
    // 512 to 638, and 639 must be its NUL. The missing password must likewise leave nothing
    // behind.
    QByteArray expected(1032, '\0');
    expected.replace(512, 127, apn.toUtf8());
    // Four bytes for three characters, as the umlaut takes two in UTF-8. Each replacement is as
    // long as what it replaces, so the later offsets don't move.
    expected.replace(768, 4, QByteArray("b\xc3\xa4r"));
    const std::int32_t auth = 3, pdp = 255;
    // The two integers end the block at 1024 and 1028, four bytes each in the machine's own byte
    // order, which gives the 1032 in total.
    std::memcpy(expected.data() + 1024, &auth, 4);
    std::memcpy(expected.data() + 1028, &pdp, 4);
    for (int i = 0; i < 1032; ++i)
        ASSERT_EQ(int(quint8(block[i])), int(quint8(expected[i]))) << "offset " << i;
    world.connect->run([&] { driver->ConnectThreadCleanup(); });
}

TEST(NDISHuawei, UnknownLibraryStateIsLoggedAndStoredAsError) {
    NDISTestWorld world;
    HuaweiNDISModem modem(7);
    auto driver = makeHuawei();
    ASSERT_TRUE(driver);
    world.bind(driver);
    // Created after bind(), so the count below covers only what is logged from the connection
    // attempt on.
    TestLogCapture log;
    // The attempt still ends as done: the result tells that the dial was accepted, while the
    // unknown state shows only in the node and the progress, both -1.
    EXPECT_EQ(connectHuawei(world, driver), QRV_Framework_NDIS::Connect_Done);
    EXPECT_EQ(log.count("Unknown value: 7"), 1);
    EXPECT_EQ(huaweiNodeState(world), -1);
    EXPECT_EQ(world.connect->progress().back(), -1);
    world.connect->run([&] { driver->ConnectThreadCleanup(); });
}

TEST(NDISHuawei, OnlyOneDriverOwnsTheLibrary) {
    NDISTestWorld world;
    HuaweiNDISModem modem(1);
    auto first = makeHuawei();
    auto second = makeHuawei();
    ASSERT_TRUE(first && second);
    world.bind(first);
    EXPECT_TRUE(first->OwnsLibrary());
    // A second modem's driver, on a connect thread of its own.
    auto otherThread = NDISTestConnectThread::start();
    // Node, interface and thread are set by hand because bind() would give the second driver those
    // of the first.
    second->SetStorage(QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems/NDIS Other")));
    second->SetEthernet(QStringLiteral("wwan1"));
    int result = -100;
    otherThread->run([&] {
        second->ConnectThreadSetup();
        // Called without ConfigEthernet, so the refusal is Connect_Init's own.
        result = second->Connect_Init({}, kHuaweiGPRS);
        second->ConnectThreadCleanup();
    });
    EXPECT_FALSE(second->OwnsLibrary());
    EXPECT_EQ(result, QRV_Framework_NDIS::Connect_NoNDIS);
    otherThread->stop();

    // The owner gone, its reports reach no one.
    world.connect->run([&] { first->ConnectThreadCleanup(); });
    EXPECT_FALSE(first->OwnsLibrary());
    // Drops the test's reference before the report is injected, so the report comes when the
    // former owner has already cleaned up.
    first.reset();
    modem.sim.injectUnsolicited("^NDISSTAT: 1,,,\"IPV4\"");
    // Nothing is compared here; the turn on the connect thread gives a stray report the chance to
    // do harm while the test still runs.
    world.connect->run([] {});
}
