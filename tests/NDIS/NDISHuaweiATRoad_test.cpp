// The Huawei NDIS driver without the vendor library: the modem dials its network interface with
// "AT^NDISDUP" through its own AT engine (a modem thread over the simulator's ptys) and reports the link
// with "^NDISSTAT"; the lease on the interface is asked of a recording stand-in of the privileged service.
#include "NDISTestKit.h"

#include "NDIS/QRV_Framework_NDIS_Huawei.h"
#include "NDIS/QRV_Framework_NDIS_HuaweiAT.h"
#include "NDIS/QRV_Framework_NDIS_HuaweiATRoad.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "support/ModemThreadTestRig.h"

#include <QtCore/QTemporaryDir>

#include <cstring>

namespace huawei_at_road {

const QVariantMap kGPRS{{"APN", "internet"}, {"User", "user"}, {"Password", "secret"}};
const QByteArray kDial = "AT^NDISDUP=1,1,\"internet\",\"user\",\"secret\",3";

ModemScenario scenario(const char* personality = "huawei") {
    ModemScenario s = ModemThreadTestRig::twoPortScenario();
    EXPECT_TRUE(ModemScenario::withPersonality(QString::fromLatin1(personality), &s));
    return s;
}

// A modem thread on the simulator whose device record carries the driver as its NDIS binding, and the
// driver bound to the world's connect thread with the modem as its node.
struct Road {
    NDISTestWorld world;
    ModemThreadTestRig rig;
    std::shared_ptr<QRV_Framework_NDIS_Huawei> driver;

    explicit Road(const char* personality = "huawei",
                  std::shared_ptr<QRV_Framework_NDIS_Huawei> made =
                      std::make_shared<QRV_Framework_NDIS_Huawei>(QRV_Framework_NDIS_HuaweiATRoad::Library()))
        : rig(scenario(personality)), driver(std::move(made)) {
        QString error;
        EXPECT_TRUE(rig.start(&error)) << error.toStdString();
        if (!driver) return;
        rig.record()->setValue(QStringLiteral("NDIS"),
                               QVariantMap{{"Type", "Huawei"}, {"Instance", QRV::fromObject(driver)}});
        world.adoptNode(rig.node());
        world.bind(driver);
    }
    ~Road() {
        if (driver) world.connect->run([&] { driver->ConnectThreadCleanup(); });
    }

    int connect(const QVariantMap& gprs = kGPRS) {
        int result = -100;
        world.connect->run([&] {
            driver->StopEthernetTrafficMonitor();
            if (!driver->ConfigEthernet({}, gprs)) return;
            driver->StartEthernetTrafficMonitor();
            result = driver->Connect_Init({}, gprs);
        });
        return result;
    }
    QList<QByteArray> commands(const QByteArray& start) {
        QList<QByteArray> found;
        for (const QByteArray& line : rig.sim().receivedCommands())
            if (line.startsWith(start)) found.append(line);
        return found;
    }
    int nodeState() {
        return int(
            QRV::toInt64(world.node->objectForKey(QRV_Framework_NDIS_Huawei::ConnectionStateKey), -100));
    }
    bool waitForNodeState(int state) {
        return QTest::qWaitFor([&] { return nodeState() == state; }, 10000);
    }
    QStringList leaseRequests() const {
        QStringList interfaces;
        for (const QVariant& request : world.privileged->requests("Update DHCP"))
            interfaces.append(request.toMap().value("BSDName").toString());
        return interfaces;
    }
};

} // namespace huawei_at_road

using namespace huawei_at_road;

TEST(NDISHuaweiATRoad, DialCommandCarriesTheDialBlockAndRefusesWhatWouldBreakTheQuotes) {
    struct Case {
        const char* what;
        QByteArray apn, user, password;
        int auth;
        QByteArray command; // empty: refused
    };
    const Case cases[] = {
        {"plain", "internet", "user", "secret", 3, kDial},
        {"empty texts", "", "", "", 3, "AT^NDISDUP=1,1,\"\",\"\",\"\",3"},
        {"UTF-8 and spaces", "web.example", "b\xc3\xa4r x", "p;w", 0,
         "AT^NDISDUP=1,1,\"web.example\",\"b\xc3\xa4r x\",\"p;w\",0"},
        {"quote", "inter\"net", "", "", 3, ""},
        {"carriage return", "internet", "user\r", "", 3, ""},
        {"line feed", "internet", "", "se\ncret", 3, ""},
        {"backslash", "internet", "", "a\\22", 3, ""},
        {"authentication out of range", "internet", "", "", 255, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QRV_Framework_NDIS_tagNDISDIALPARAMS block{};
        std::memcpy(block.strApnName, c.apn.constData(), size_t(c.apn.size()));
        std::memcpy(block.strUsername, c.user.constData(), size_t(c.user.size()));
        std::memcpy(block.strPassword, c.password.constData(), size_t(c.password.size()));
        block.iAuthPref = c.auth;
        block.iPDPType = 255;
        EXPECT_EQ(QRV_Framework_NDIS_HuaweiAT_DialCommand(block).value_or(QByteArray()), c.command);
    }
    // A field without its NUL is not read past its end.
    QRV_Framework_NDIS_tagNDISDIALPARAMS unterminated{};
    std::memset(unterminated.strApnName, 'a', sizeof unterminated.strApnName);
    unterminated.iAuthPref = 3;
    EXPECT_FALSE(QRV_Framework_NDIS_HuaweiAT_DialCommand(unterminated));
}

TEST(NDISHuaweiATRoad, StateOfReportsAndAnswers) {
    struct Case {
        QByteArray line, prefix;
        std::optional<int> state;
    };
    const Case cases[] = {
        {"^NDISSTAT: 1,,,\"IPV4\"", "^NDISSTAT:", 1},
        {"^NDISSTAT:0,33,,\"IPV4\"", "^NDISSTAT:", 0},
        {"^NDISSTAT: 2", "^NDISSTAT:", 2},
        {"^NDISSTAT: 7,,,\"IPV4\"", "^NDISSTAT:", 7},
        {"^NDISSTAT: x,,,\"IPV4\"", "^NDISSTAT:", -1},
        {"^NDISSTAT: 0,,,\"IPV6\"", "^NDISSTAT:", std::nullopt},
        {"^NDISSTATQRY: 1,,,\"IPV4\",0,,,\"IPV6\"", "^NDISSTATQRY:", 1},
        {"^NDISSTATQRY: 1,,,\"IPV4\"", "^NDISSTAT:", std::nullopt},
        {"^RSSI:20", "^NDISSTAT:", std::nullopt},
        // the IPv4 group wherever it stands, the prefix in any case
        {"^NDISSTATQRY: 0,33,,\"IPV6\",1,,,\"IPV4\"", "^NDISSTATQRY:", 1},
        {"^NDISSTATQry: 1,,,\"IPV4\"", "^NDISSTATQRY:", 1},
        {"^ndisstat: 0,,,ipv4", "^NDISSTAT:", 0},
        {"^NDISSTATQRY: 0,,,\"IPV6\",1,,,\"IPV6\"", "^NDISSTATQRY:", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(QRV_Framework_NDIS_HuaweiAT_ParseState(c.line, c.prefix), c.state);
    }

    struct QueryCase {
        const char* what;
        QList<QByteArray> lines;
        std::optional<int> state;
    };
    const QueryCase queries[] = {
        {"one line", {"^NDISSTATQRY: 1,,,\"IPV4\""}, 1},
        {"a line per PDP type", {"^NDISSTATQRY: 1,,,\"IPV4\"", "^NDISSTATQRY: 0,33,,\"IPV6\""}, 1},
        {"IPv6 first", {"^NDISSTATQRY: 1,,,\"IPV6\"", "^NDISSTATQRY: 0,,,\"IPV4\""}, 0},
        {"mixed case", {"^NDISSTATQry: 0,,,\"IPV4\"", "^NDISSTATQry: 0,,,\"IPV6\""}, 0},
        {"IPv6 only", {"^NDISSTATQRY: 1,,,\"IPV6\""}, std::nullopt},
        {"another answer", {"COMMAND NOT SUPPORT"}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const QueryCase& c : queries)
        EXPECT_EQ(QRV_Framework_NDIS_HuaweiAT_ParseQueryState(c.lines), c.state) << c.what;
}

TEST(NDISHuaweiATRoad, ConnectDialsThroughTheModemAndTheDropIsFollowed) {
    Road road;
    road.world.setServiceState(true, road.world.clock->now());
    ASSERT_TRUE(road.driver->OwnsLibrary());

    EXPECT_EQ(road.connect(), QRV_Framework_NDIS::Connect_Done);
    EXPECT_EQ(road.commands("AT^NDISDUP"), QList<QByteArray>{kDial});
    EXPECT_EQ(road.nodeState(), 13);
    EXPECT_EQ(road.world.connect->progress().back(), 13);
    // The link came up: the interface gets a lease at once, not only with the refresh a second later.
    EXPECT_EQ(road.leaseRequests(), QStringList{"wwan0"});

    // The network ends the connection: the modem's report reaches the connect thread.
    road.rig.sim().modifyState([](ModemSimulatorState& s) { s.ndisStat = 0; });
    road.rig.sim().injectUnsolicited("^NDISSTAT: 0,,,\"IPV4\"");
    EXPECT_TRUE(road.world.connect->waitForProgress(0));
    EXPECT_EQ(road.nodeState(), 0);
    bool connected = true;
    road.world.connect->run([&] { connected = road.driver->IsConnected(); });
    EXPECT_FALSE(connected);

    // A link that comes up again is given a fresh lease again.
    road.rig.sim().modifyState([](ModemSimulatorState& s) { s.ndisStat = 1; });
    road.rig.sim().injectUnsolicited("^NDISSTAT: 1,,,\"IPV4\"");
    EXPECT_TRUE(road.waitForNodeState(13));
    EXPECT_EQ(road.leaseRequests(), (QStringList{"wwan0", "wwan0"}));
}

TEST(NDISHuaweiATRoad, AStateAnsweredALinePerPDPTypeInMixedCaseIsFollowed) {
    Road road;
    // A modem that reports the IPv6 row first and spells the prefix its own way.
    ModemReplyRule query;
    query.command = "AT^NDISSTATQRY?";
    query.lines = {QStringLiteral("^NDISSTATQry: 0,,,\"IPV6\""),
                   QStringLiteral("^NDISSTATQry: ${ndisStat},,,\"IPV4\"")};
    query.result = QStringLiteral("OK");
    query.hasAnswer = true;
    road.rig.sim().addRule(query);
    EXPECT_EQ(road.connect(), QRV_Framework_NDIS::Connect_Done);
    EXPECT_EQ(road.commands("AT^NDISDUP"), QList<QByteArray>{kDial});
    EXPECT_TRUE(road.waitForNodeState(13)) << road.nodeState();
    // The link ends without a report: the query tells it.
    road.rig.sim().modifyState([](ModemSimulatorState& s) { s.ndisStat = 0; });
    std::int32_t state = -100;
    road.world.connect->run([&] { state = QRV_Framework_NDIS_HuaweiATRoad::Library()->NdisGetConnState(); });
    EXPECT_EQ(state, 0);
}

TEST(NDISHuaweiATRoad, RefusedConnections) {
    struct Case {
        const char* what;
        std::function<void(ModemSimulatorState&)> network;
        int result;
        int state; // the node's state once the modem has answered and reported
    };
    const Case cases[] = {
        // The modem takes the command but the network refuses the activation and the modem says so.
        {"network refuses", [](ModemSimulatorState& s) { s.ndisRefusal = 33; },
         QRV_Framework_NDIS::Connect_Done, 0},
        // The modem refuses the command itself.
        {"not registered", [](ModemSimulatorState& s) { s.regStat = 0; }, QRV_Framework_NDIS::Connect_Failed,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Road road;
        road.rig.sim().modifyState(c.network);
        EXPECT_EQ(road.connect(), c.result);
        EXPECT_EQ(road.commands("AT^NDISDUP").size(), 1);
        EXPECT_TRUE(road.waitForNodeState(c.state)) << road.nodeState();
        EXPECT_NE(road.world.connect->progress().back(), 13);
        EXPECT_TRUE(road.leaseRequests().isEmpty());
    }
}

TEST(NDISHuaweiATRoad, TextsThatCannotBeQuotedAreNeverSent) {
    Road road;
    QVariantMap gprs = kGPRS;
    gprs["Password"] = QStringLiteral("x\"\r\nAT+CFUN=0");
    EXPECT_EQ(road.connect(gprs), QRV_Framework_NDIS::Connect_Failed);
    EXPECT_TRUE(road.commands("AT^NDISDUP").isEmpty());
    EXPECT_TRUE(road.commands("AT+CFUN").isEmpty());
    EXPECT_EQ(road.nodeState(), -1);
}

TEST(NDISHuaweiATRoad, DisconnectHangsUpAndEndsAtDisconnected) {
    Road road;
    road.world.setServiceState(true, road.world.clock->now());
    ASSERT_EQ(road.connect(), QRV_Framework_NDIS::Connect_Done);
    bool connected = false;
    road.world.connect->run([&] {
        connected = road.driver->IsConnected();
        road.driver->Disconnect();
    });
    EXPECT_TRUE(connected);
    EXPECT_EQ(road.commands("AT^NDISDUP=1,0"), QList<QByteArray>{"AT^NDISDUP=1,0"});
    EXPECT_EQ(road.rig.sim().state().ndisStat, 0);
    EXPECT_EQ(road.nodeState(), 0);
    EXPECT_EQ(road.world.connect->progress().back(), 0);
    road.world.connect->run([&] { connected = road.driver->IsConnected(); });
    EXPECT_FALSE(connected);
}

TEST(NDISHuaweiATRoad, WithoutTheLibraryTheDriverTakesTheModemsRoad) {
    struct Case {
        const char* personality;
        bool owns;
        int result;
    };
    // A modem without the vendor's interface commands leaves the connection to PPP.
    for (const Case c : {Case{"huawei", true, QRV_Framework_NDIS::Connect_Done},
                         Case{"generic", false, QRV_Framework_NDIS::Connect_NoNDIS}}) {
        SCOPED_TRACE(c.personality);
        QTemporaryDir bundle; // no Drivers folder: the vendor library cannot load
        ASSERT_TRUE(bundle.isValid());
        QRV_Bundle::setMainBundlePath(bundle.path());
        qunsetenv("QRV_NDIS_SIM_PORT");
        auto driver = QRV_Framework_NDIS_Huawei::Create();
        ASSERT_TRUE(driver);
        Road road(c.personality, driver);
        EXPECT_EQ(road.driver->OwnsLibrary(), c.owns);
        road.world.setServiceState(true, road.world.clock->now());
        EXPECT_EQ(road.connect(), c.result);
        EXPECT_EQ(road.commands("AT^NDISDUP").size(), c.owns ? 1 : 0);
    }
}
