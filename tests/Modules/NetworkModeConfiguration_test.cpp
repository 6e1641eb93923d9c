// The technology support check and the configuration module over the modem simulator: what the modem
// node shows, what the modem is sent for a request, and what the requester is answered.
#include "Modules/QRV_Framework_ModemNetworkModeConfiguration.h"
#include "TechnologyTestKit.h"
#include "support/TestLogCapture.h"

namespace networkmode_configuration_test {

using technology_kit::scenarioOf;
using technology_kit::TechnologyRig;

// In both maps bit n stands for number n of the families and generations that the parser tests
// count. Technology 148 is 128 + 16 + 4, so families 7, 4 and 2; generation 28 is 16 + 8 + 4, so
// 4G, 3G and 2G.
QVariantMap supportRecord(int technologyMask, int technologyBits, int generationMask, int generationBits) {
    return {{QStringLiteral("Technology"),
             QVariantMap{{QStringLiteral("Mask"), technologyMask}, {QStringLiteral("Bits"), technologyBits}}},
            {QStringLiteral("Generation"), QVariantMap{{QStringLiteral("Mask"), generationMask},
                                                       {QStringLiteral("Bits"), generationBits}}}};
}

// An invalid QVariant leaves the key out altogether, which lets a test send a request that has no
// technology at all.
QVariantMap configure(const QVariant& technology) {
    QVariantMap command{{QStringLiteral("Command"), QStringLiteral("ConfigureTechnology")}};
    if (technology.isValid()) command.insert(QStringLiteral("Technology"), technology);
    return command;
}

// An accepted request is answered with an invalid QVariant, so the tests tell success from failure
// by validity or by comparing with this map.
const QVariant kFailed = QVariantMap{{QStringLiteral("Failed"), true}};

// Runs the support check on a client of the rig's modem.
void checkSupport(TechnologyRig& rig) {
    rig.host->run([] { QRV_Framework_NetworkTypeSupport::Check(); });
}

// No module is started here, so the record under test comes from the check alone. Each row gets
// its own rig, which keeps one modem's record from being taken for the next one's.
TEST(NetworkModeConfiguration, TheSupportRecordOfEachKindOfModem) {
    struct Row {
        const char* what;
        ModemScenario scenario;
        QVariant expected; // absent: nothing written
    };
    ModemScenario huawei = scenarioOf(QStringLiteral("huawei"));
    // Code 00 adds no bit of its own: the other three give the families 7, 4 and 2, whatever their
    // order in the list.
    huawei.technology.acquisitionCodes = {"00", "03", "02", "01"};
    ModemScenario cdma = scenarioOf(QStringLiteral("huawei"));
    // Codes 04 and 05 become families 3 and 5, bits 8 + 32 = 40. These belong to generations 2 and
    // 3, hence 4 + 8 = 12 in the generation bits.
    cdma.technology.acquisitionCodes = {"00", "04", "05"};
    ModemScenario alcatel = scenarioOf(QStringLiteral("alcatel"));
    // The value 40 is the lowest one tested that adds the LTE bit; the next row stays just below
    // it with 39. The technology mask is 148 in both, and only the bits drop from 148 to 20.
    alcatel.technology.sysselHighest = 40;
    ModemScenario alcatel3G = scenarioOf(QStringLiteral("alcatel"));
    alcatel3G.technology.sysselHighest = 39;
    ModemScenario pin = scenarioOf(QStringLiteral("huawei"));
    // A locked SIM must not be mistaken for a modem that lacks the command. The latter gets the
    // fallback record 20/20 and 12/12, while this error leaves the key unwritten.
    pin.overrides = {ModemReplyRule::answer("AT^SYSCFGEX=?", {}, QStringLiteral("+CME ERROR: 11"))};
    const Row rows[] = {
        {"Huawei 2G/3G/4G", huawei, supportRecord(252, 148, 28, 28)},
        {"Huawei CDMA", cdma, supportRecord(252, 40, 28, 12)},
        {"Alcatel with LTE modes", alcatel, supportRecord(148, 148, 28, 28)},
        {"Alcatel without", alcatel3G, supportRecord(148, 20, 28, 12)},
        {"no vendor command", scenarioOf(QString()), supportRecord(20, 20, 12, 12)},
        {"SIM PIN required", pin, QVariant()},
    };
    for (const Row& row : rows) {
        TechnologyRig rig(row.scenario);
        ASSERT_TRUE(rig.start<>()) << row.what;
        checkSupport(rig);
        EXPECT_TRUE(
            QRV::equal(rig.node()->objectForKey(QStringLiteral("QRV Network Type Support")), row.expected))
            << row.what << ": "
            << QRV::description(rig.node()->objectForKey(QStringLiteral("QRV Network Type Support")))
                   .toStdString();
    }
}

TEST(NetworkModeConfiguration, APreferenceIsRestrictedWrittenAndReadBack) {
    ModemScenario scenario = scenarioOf(QStringLiteral("huawei"));
    scenario.technology.acquisitionCodes = {"00", "01", "02", "03"};
    TechnologyRig rig(scenario);
    ASSERT_TRUE(rig.start<QRV_Framework_ModemNetworkModeConfiguration>());
    checkSupport(rig);
    // The value 3 is the ready state of the SIM. The test then waits for -1, so the modem's
    // initial setting has been read before a preference is sent.
    rig.node()->setInteger(3, QStringLiteral("QRV SIM"));
    ASSERT_TRUE(rig.shows(QStringLiteral("QRV Configured Technology Generation"), -1));

    EXPECT_FALSE(rig.command(configure(83)).isValid());
    // The digits of 83 in base eight, lowest first, are 3, 2 and 1 (3 + 2*8 + 1*64), which matches
    // the order 03, 02, 01 in the command.
    EXPECT_TRUE(
        rig.sim().receivedCommands().contains(R"(AT^SYSCFGEX="030201",3fffffff,2,4,7fffffffffffffff,,)"));
    EXPECT_TRUE(rig.shows(QStringLiteral("QRV Configured Technology Generation"), 83));
    EXPECT_EQ(rig.sim().state().technology.acquisitionOrder, QStringLiteral("030201"));

    // The setting in force is not sent again.
    const int writes = int(rig.sent("AT^SYSCFGEX=\"").size());
    // The opening quote in the search text counts only writes, since a query such as AT^SYSCFGEX=?
    // has none. The repeated request still succeeds, though nothing is sent.
    EXPECT_FALSE(rig.command(configure(83)).isValid());
    EXPECT_EQ(rig.sent("AT^SYSCFGEX=\"").size(), writes);
}

TEST(NetworkModeConfiguration, A4GChoiceOnA3GModemBecomes3GThen2G) {
    ModemScenario scenario = scenarioOf(QStringLiteral("zte"));
    scenario.technology.mode = 0;
    scenario.technology.preference = 0;
    TechnologyRig rig(scenario);
    ASSERT_TRUE(rig.start<QRV_Framework_ModemNetworkModeConfiguration>());
    // The request comes first; the support record and the modem's setting come later.
    EXPECT_FALSE(rig.command(configure(83)).isValid());
    // The valid request was accepted but is being held: a successful answer does not mean that the
    // modem has been written to yet.
    EXPECT_TRUE(rig.sent("AT+ZSNT=").isEmpty());
    checkSupport(rig);
    rig.node()->setInteger(3, QStringLiteral("QRV SIM"));
    // With 4G dropped from 83, the choices 2 and 1 move up: 2 + 1*8 = 10.
    EXPECT_TRUE(rig.shows(QStringLiteral("QRV Configured Technology Generation"), 10));
    EXPECT_EQ(rig.sent("AT+ZSNT="), QList<QByteArray>{"AT+ZSNT=0,0,2"});
}

TEST(NetworkModeConfiguration, RequestsWithoutAPreferenceAreRefused) {
    TechnologyRig rig(scenarioOf(QStringLiteral("huawei")));
    ASSERT_TRUE(rig.start<QRV_Framework_ModemNetworkModeConfiguration>());
    checkSupport(rig);
    rig.node()->setInteger(3, QStringLiteral("QRV SIM"));
    ASSERT_TRUE(rig.shows(QStringLiteral("QRV Configured Technology Generation"), -1));
    // A missing value, 0 and 4 name no usable preference, and the text "83" is refused too,
    // although a QVariant could convert it to a number.
    for (const QVariant& technology :
         {QVariant(), QVariant(0), QVariant(4), QVariant(QStringLiteral("83"))}) {
        // A fresh capture for each request makes the count of one hold per refusal, not for the
        // whole loop.
        TestLogCapture log;
        EXPECT_TRUE(QRV::equal(rig.command(configure(technology)), kFailed))
            << technology.toString().toStdString();
        EXPECT_EQ(log.messages(QRV_Log_Error).filter("ConfigureTechnology refused").size(), 1);
    }
    EXPECT_TRUE(rig.sent("AT^SYSCFGEX=\"").isEmpty());
}

TEST(NetworkModeConfiguration, ARefusedWriteIsReportedAndTheKeptSettingPublished) {
    ModemScenario scenario = scenarioOf(QStringLiteral("huawei"));
    scenario.technology.acquisitionOrder = QStringLiteral("0201");
    scenario.overrides = {ModemReplyRule{}};
    // The quote limits the rule to writes, so the module can still read the setting through the
    // same command.
    scenario.overrides[0].regex = QStringLiteral(R"(AT\^SYSCFGEX=".*)");
    scenario.overrides[0].result = QStringLiteral("+CME ERROR: 3");
    scenario.overrides[0].hasAnswer = true;
    TechnologyRig rig(scenario);
    ASSERT_TRUE(rig.start<QRV_Framework_ModemNetworkModeConfiguration>());
    checkSupport(rig);
    rig.node()->setInteger(3, QStringLiteral("QRV SIM"));
    ASSERT_TRUE(rig.shows(QStringLiteral("QRV Configured Technology Generation"), 10));
    TestLogCapture log;
    EXPECT_TRUE(QRV::equal(rig.command(configure(2)), kFailed));
    // The refused write is followed by an attempt with AT^SYSCFG; the request is reported as
    // failed only after that.
    EXPECT_TRUE(rig.sim().receivedCommands().contains("AT^SYSCFG=14,0,2000004F80380,2,4"));
    EXPECT_EQ(log.messages(QRV_Log_Error).filter("refused the technology 3G").size(), 1);
    // No waiting is needed here: the published value must still be 10, the order 0201 that the
    // modem kept, and not the requested 2.
    EXPECT_TRUE(
        QRV::equal(rig.node()->objectForKey(QStringLiteral("QRV Configured Technology Generation")), 10));
}

TEST(NetworkModeConfiguration, TheRadioIsRestoredAroundANokiaSettingEvenWhenItsLevelIsUnknown) {
    struct Row {
        const char* what;
        QList<ModemReplyRule> overrides;
        int cfunAfter;
    } rows[] = {
        {"level read", {}, 1},
        {"level unreadable", {ModemReplyRule::answer("AT+CFUN?", {}, QStringLiteral("ERROR"))}, 1},
    };
    for (const Row& row : rows) {
        ModemScenario scenario = scenarioOf(QStringLiteral("nokia"));
        scenario.technology.mode = 5;
        scenario.overrides = row.overrides;
        TechnologyRig rig(scenario);
        ASSERT_TRUE(rig.start<QRV_Framework_ModemNetworkModeConfiguration>()) << row.what;
        checkSupport(rig);
        rig.node()->setInteger(3, QStringLiteral("QRV SIM"));
        ASSERT_TRUE(rig.shows(QStringLiteral("QRV Configured Technology Generation"), -1)) << row.what;
        EXPECT_FALSE(rig.command(configure(10)).isValid()) << row.what;
        EXPECT_TRUE(rig.shows(QStringLiteral("QRV Configured Technology Generation"), 10)) << row.what;
        const QList<QByteArray> sent = rig.sim().receivedCommands();
        const qsizetype off = sent.indexOf("AT+CFUN=4");
        // indexOf gives -1 when the radio was never switched off; stopping here keeps the slice
        // below from starting at a meaningless position.
        ASSERT_GE(off, 0) << row.what;
        // Three neighbouring commands are compared, so the setting must fall between radio off and
        // radio on with nothing else in between.
        EXPECT_EQ(sent.mid(off, 3), (QList<QByteArray>{"AT+CFUN=4", "AT%IPSYS=3,4", "AT+CFUN=1"}))
            << row.what;
        EXPECT_EQ(rig.sim().state().cfun, row.cfunAfter) << row.what;
    }
}

} // namespace networkmode_configuration_test
