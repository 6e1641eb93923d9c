// The functionality level over the modem simulator: the "AT+CFUN=" commands a modem receives for each
// level and what "QRV CFUN" shows afterwards.
#include "Modules/QRV_Framework_Module_ModemCFUN.h"

#include "AT/QRV_Framework_Modem.h"
#include "Modules/ModemModuleTestKit.h"

#include <gtest/gtest.h>

namespace modemcfun_test {

using namespace modem_module_kit;

// Each row starts a simulated modem at a given level, runs one operation on a client thread, and
// compares the commands sent and the level published. Two scales meet here. The modem's raw levels
// appear in the commands, while "QRV CFUN" holds 0 for unknown, 1 for off (raw 0), 2 for on (raw
// 1) and 3 for flight mode (raw 4, or 5 for "huawei"). The raw and published start values are set
// separately, so a row can make them disagree and show which one an operation follows.
struct CFUNRow {
    const char* what;
    QString manufacturer; // "QRV CGMI" of the node
    int radio;            // the modem's raw level at the start
    QVariant published;   // "QRV CFUN" at the start (absent: none)
    std::function<void()> act;
    QList<QByteArray> expectedCommands; // the "AT+CFUN=" commands, in order
    int expectedLevel;                  // "QRV CFUN" afterwards
};

// Every row has a rig of its own, so no level or recorded command carries over. If a rig fails to
// start, the ASSERT leaves the function and the remaining rows are not run.
void runRows(const std::vector<CFUNRow>& rows) {
    for (const CFUNRow& row : rows) {
        ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
        scenario.cfun = row.radio;
        scenario.cfunLevels = {0, 1, 4, 5};
        ModemThreadTestRig rig(scenario);
        QString error;
        ASSERT_TRUE(rig.start(&error)) << error.toStdString();
        rig.node()->setString(row.manufacturer, QStringLiteral("QRV CGMI"));
        // An invalid variant leaves the key absent, which is a different start from a published 0.
        if (row.published.isValid()) rig.node()->setObject(row.published, QStringLiteral("QRV CFUN"));
        auto client = rig.makeClient();
        client->run(row.act);
        client->stop();
        // The "=" keeps the query "AT+CFUN?" out of the comparison; an empty list means no level
        // was set, not that the modem was never asked.
        EXPECT_EQ(commandsStartingWith(rig.sim(), "AT+CFUN="), row.expectedCommands) << row.what;
        EXPECT_TRUE(QRV::equal(rig.node()->objectForKey(QStringLiteral("QRV CFUN")), row.expectedLevel))
            << row.what << ": "
            << QRV::description(rig.node()->objectForKey(QStringLiteral("QRV CFUN"))).toStdString();
        rig.stop();
    }
}

TEST(ModemCFUN, FlightModeIsTheVendorsLevel) {
    const QString huawei = QStringLiteral("huawei");
    const QString other = QStringLiteral("Simulated Modems");
    const auto flight = [] { QRV_Framework_Modem_SetCFUN(nullptr, 3); };
    // From raw 0 a "huawei" modem gets 1 and then 5; from raw 1 the 5 is enough. The name is
    // compared exactly, so "Huawei" is treated like any other manufacturer and gets 4.
    runRows({
        {"huawei with the radio off: on first", huawei, 0, 1, flight, {"AT+CFUN=1", "AT+CFUN=5"}, 3},
        {"huawei with the radio on", huawei, 1, 2, flight, {"AT+CFUN=5"}, 3},
        {"another manufacturer", other, 1, 2, flight, {"AT+CFUN=4"}, 3},
        {"a manufacturer that only resembles it", QStringLiteral("Huawei"), 0, 1, flight, {"AT+CFUN=4"}, 3},
        {"already at the level: nothing sent", other, 4, 3, flight, {}, 3},
    });
}

TEST(ModemCFUN, RestoreSetsThePublishedLevelAndSwitchesAnUnknownOneOn) {
    const QString other = QStringLiteral("Simulated Modems");
    const auto restore = [] { QRV_Framework_Module_ModemCFUN::RestoreCFUN(); };
    // The published level decides, not the raw one: raw 1 with a published 1 sends 0 and switches
    // the radio off. A published 0 and an absent level both end with the radio on.
    runRows({
        {"flight mode", other, 0, 3, restore, {"AT+CFUN=4"}, 3},
        {"off", other, 1, 1, restore, {"AT+CFUN=0"}, 1},
        {"unknown", other, 4, 0, restore, {"AT+CFUN=1"}, 2},
        {"never published", other, 0, QVariant(), restore, {"AT+CFUN=1"}, 2},
    });
}

TEST(ModemCFUN, InitialisationSwitchesTheRadioOn) {
    const QString other = QStringLiteral("Simulated Modems");
    const auto init = [] { QRV_Framework_Module_ModemCFUN::InitCFUN(); };
    // With nothing published, the modem's own level decides: at raw 1 no command is sent, yet 2 is
    // published.
    runRows({
        {"off", other, 0, QVariant(), init, {"AT+CFUN=1"}, 2},
        {"flight", other, 4, QVariant(), init, {"AT+CFUN=1"}, 2},
        {"on", other, 1, QVariant(), init, {}, 2},
    });
}

TEST(ModemCFUN, UnreadableLevelIsUnknown) {
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    scenario.vendor = {ModemReplyRule::answer("AT+CFUN?", {}, QStringLiteral("+CME ERROR: 3"))};
    ModemThreadTestRig rig(scenario);
    ASSERT_TRUE(rig.start());
    auto client = rig.makeClient();
    // Each variable starts with a value the check below would reject, so a query that never ran
    // cannot pass.
    int plain = 0, level = -1;
    client->run([&] {
        plain = QRV_Framework_Module_ModemCFUN::QueryCFUNPlain();
        level = QRV_Framework_Module_ModemCFUN::QueryCFUN();
    });
    client->stop();
    // The raw query needs -1 for failure because 0 is a real raw level, radio off; on the
    // published scale 0 itself means unknown.
    EXPECT_EQ(plain, -1);
    EXPECT_EQ(level, 0);
}

} // namespace modemcfun_test
