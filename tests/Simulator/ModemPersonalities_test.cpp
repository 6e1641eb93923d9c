// The simulator's vendor personalities seen from the serial line: which vendor commands each answers, and
// the vendor signal reports that follow a signal change once switched on.
#include "support/ModemSimulator.h"
#include "support/PtyTestClient.h"

#include <gtest/gtest.h>

namespace modem_personalities_test {

struct Started {
    explicit Started(const char* personality) {
        ModemScenario scenario;
        EXPECT_TRUE(ModemScenario::withPersonality(QString::fromLatin1(personality), &scenario))
            << personality;
        sim = std::make_unique<ModemSimulator>(scenario);
        EXPECT_TRUE(sim->start());
        client.open(sim->slavePath());
        client.command("ATE0");
    }
    std::unique_ptr<ModemSimulator> sim;
    PtyTestClient client;
};

TEST(ModemPersonalities, EachKnowsOnlyItsVendorsCommands) {
    struct Row {
        const char* personality;
        QByteArray command;
        QByteArray answer;   // empty lines dropped
        QByteArray before{}; // sent first when given
    };
    const Row rows[] = {
        {"generic", "AT^CURC?", "ERROR"},
        {"generic", "AT^HWVER", "ERROR"},
        {"generic", "AT+CGMI", "Simulated Modems OK"},
        {"huawei", "AT+CGMI", "huawei OK"},
        {"huawei", "AT^CURC?", "^CURC: 0 OK"},
        {"huawei", "AT^HWVER", "^HWVER:\"CD1E3531SM\" OK"},
        {"huawei", "AT_OHWV", "ERROR"},
        {"zte", "AT+CGMI", "ZTE CORPORATION OK"},
        {"zte", "AT+ZPAS?", "+ZPAS: \"UMTS\",\"CS_PS\" OK"},
        {"zte", "AT^CURC=1", "ERROR"},
        {"option", "AT_OHWV", "_OHWV: 1.0 OK"},
        {"option", "AT_OCTI?", "_OCTI: 0,2 OK"},
        {"nokia", "AT*TUNSOL=\"SQ\",1", "OK"},
        {"nokia", "AT+ECSQ=1", "ERROR"},
        {"dlink", "AT+ECSQ=1", "OK"},
        {"dlink", "AT*TUNSOL=\"SQ\",1", "ERROR"},
        // Technology commands
        {"generic", "AT+ZSNT?", "ERROR"},
        {"zte", "AT^SYSINFO", "ERROR"},
        {"zte", "AT+ZSNT?", "+ZSNT: 1,0,2 OK", "AT+ZSNT=1,0,2"},
        {"huawei", "AT^SYSINFOEX", "^SYSINFOEX:2,3,0,1,,3,\"MODE\",46,\"SUBMODE\" OK"},
        {"huawei", "AT^SYSCFGEX=\"0599\",3fffffff,2,4,7fffffffffffffff,,", "+CME ERROR: 50"},
        {"huawei", "AT^SYSCFGEX?", "^SYSCFGEX: \"0201\",3fffffff,1,2,7fffffffffffffff,, OK",
         "AT^SYSCFGEX=\"0201\",3fffffff,2,4,7fffffffffffffff,,"},
        {"option", "AT_OCTI?", "_OCTI: 1,2 OK", "AT_OCTI=1"},
        {"option", "AT_OPSYS?", "_OPSYS: 3,2 OK", "AT_OPSYS=3,2"},
        {"alcatel", "AT+SSND?", "+SSND: UMTS OK"},
        {"alcatel", "AT+SYSSEL=?", "+SYSSEL: (0-40),(0-5),(0-2),(0-1) OK"},
        {"nokia", "AT%IPSYS=1", "ERROR"}, // taken only with the radio off
        {"nokia", "AT%IPSYS?", "%IPSYS: 1, 4 OK", "AT+CFUN=4;%IPSYS=1"},
        {"dlink", "AT+ERAT?", "+ERAT: 2,0,0,0 OK"},
    };
    for (const Row& row : rows) {
        Started modem(row.personality);
        if (!row.before.isEmpty())
            EXPECT_EQ(PtyTestClient::lines(modem.client.command(row.before)).join(' '), "OK")
                << row.personality << " " << row.before.constData();
        const QList<QByteArray> lines = PtyTestClient::lines(modem.client.command(row.command));
        EXPECT_EQ(lines.join(' '), row.answer) << row.personality << " " << row.command.constData();
    }
    EXPECT_FALSE(ModemScenario::withPersonality(QStringLiteral("acme"), nullptr));
}

TEST(ModemPersonalities, SignalChangesSendTheVendorsReportsOnceSwitchedOn) {
    struct Row {
        const char* personality;
        QByteArray switchOn;
        QByteArray report; // for rssi 17, ber 99
    };
    const Row rows[] = {
        {"huawei", "AT^CURC=1", "^RSSI:17"},
        {"nokia", "AT*TUNSOL=\"SQ\",1", "*TSQN: 17,99"},
        {"dlink", "AT+ECSQ=1", "+ECSQ: 17, 99"},
    };
    for (const Row& row : rows) {
        Started modem(row.personality);
        // Not switched on yet: a change sends nothing of the vendor's.
        modem.sim->setSignal(12);
        EXPECT_EQ(modem.client.command("AT"), "\r\nOK\r\n") << row.personality;
        EXPECT_EQ(PtyTestClient::lines(modem.client.command(row.switchOn)).join(' '), "OK")
            << row.personality;
        modem.sim->setSignal(17);
        const QByteArray report = modem.client.readUntil(row.report + "\r\n");
        EXPECT_TRUE(report.contains(row.report)) << row.personality << ": " << report.constData();
    }
}

TEST(ModemPersonalities, ScenarioFileNamesThePersonality) {
    ModemScenario scenario;
    QString error;
    ASSERT_TRUE(ModemScenario::fromJson(R"({"personality": "zte", "identity": {"model": "MF626"}})",
                                        &scenario, &error))
        << error.toStdString();
    EXPECT_EQ(scenario.personality, QStringLiteral("zte"));
    EXPECT_EQ(scenario.manufacturer, QStringLiteral("ZTE CORPORATION"));
    EXPECT_EQ(scenario.model, QStringLiteral("MF626"));
    EXPECT_FALSE(ModemScenario::fromJson(R"({"personality": "acme"})", &scenario, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("personality"))) << error.toStdString();
}

} // namespace modem_personalities_test
