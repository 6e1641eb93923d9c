// The simulator's vendor personalities seen from the serial line: which vendor commands each answers, and
// the vendor signal reports that follow a signal change once switched on.
#include "support/ModemSimulator.h"
#include "support/PtyTestClient.h"

#include <gtest/gtest.h>

namespace modem_personalities_test {

// Checks what a simulated modem says over its serial line, by running small tables of commands and
// expected replies. Started does the set-up for the table rows: it turns a personality name into a
// scenario, starts a simulator on it, opens the simulator's slave path and sends ATE0, because the
// comparisons expect replies without the echoed command. Failures in its constructor are recorded
// but do not stop the test, since a fatal assertion cannot return from a constructor. The client
// is declared after the simulator, so it is destroyed first. Scenario files are parsed without
// starting a simulator.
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
        // The reply lines are joined with one space, so "^CURC: 0" followed by "OK" is written
        // here as "^CURC: 0 OK".
        QByteArray answer;   // empty lines dropped
        // Sets up state in the same session before the command under test. The default lets rows
        // without a preparation leave it out.
        QByteArray before{}; // sent first when given
    };
    // A prepared row need not read back what it sent: AT^SYSCFGEX is set with 2,4 after the mask
    // but queried as 1,2.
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
        // The network interface's connection
        {"zte", "AT^NDISSTATQRY?", "ERROR"},
        {"generic", "AT^NDISDUP=1,1,\"internet\"", "ERROR"},
        {"huawei", "AT^NDISSTATQRY?", "^NDISSTATQRY: 0,,,\"IPV4\" OK"},
        {"huawei", "AT^NDISDUP=?", "^NDISDUP: (1-16),(0-1) OK"},
        {"huawei", "AT^NDISDUP=1,1,\"internet\",\"u\",\"p\",4", "+CME ERROR: 50"},
    };
    for (const Row& row : rows) {
        // A new simulator for each row keeps settings made by one row, such as AT_OCTI=1, from
        // changing the answer of another.
        Started modem(row.personality);
        if (!row.before.isEmpty()) {
            EXPECT_EQ(PtyTestClient::lines(modem.client.command(row.before)).join(' '), "OK")
                << row.personality << " " << row.before.constData();
        }
        const QList<QByteArray> lines = PtyTestClient::lines(modem.client.command(row.command));
        EXPECT_EQ(lines.join(' '), row.answer) << row.personality << " " << row.command.constData();
    }
    // An unknown name has to be refused even when the caller passes no scenario to fill.
    EXPECT_FALSE(ModemScenario::withPersonality(QStringLiteral("acme"), nullptr));
}

// The network interface's connection: the dial is answered at once and its outcome reported after.
TEST(ModemPersonalities, HuaweiInterfaceConnectionIsReported) {
    struct Row {
        const char* what;
        // Zero lets the dial through. Another value comes back in the second field of the report,
        // as 33 does in "0,33", while the later state query leaves that field empty.
        int refusal;
        QByteArray report;
        QByteArray state;
    };
    const Row rows[] = {
        {"accepted", 0, "^NDISSTAT: 1,,,\"IPV4\"", "^NDISSTATQRY: 1,,,\"IPV4\""},
        {"refused", 33, "^NDISSTAT: 0,33,,\"IPV4\"", "^NDISSTATQRY: 0,,,\"IPV4\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Started modem("huawei");
        // Has to be set before the dial, whose outcome depends on it.
        modem.sim->modifyState([&](ModemSimulatorState& s) { s.ndisRefusal = row.refusal; });
        QByteArray answer = modem.client.command("AT^NDISDUP=1,1,\"internet\",\"u\",\"p\",3");
        // Only the first line is compared, because the report may already have arrived in the same
        // read. For an empty answer value(0) gives an empty array, so the check fails without an
        // out-of-range access.
        EXPECT_EQ(PtyTestClient::lines(answer).value(0), "OK");
        // Reads on only if the report is not here yet; waiting for one already consumed would be
        // waiting for a second that is not expected.
        if (!answer.contains(row.report)) answer += modem.client.readUntil(row.report);
        EXPECT_TRUE(answer.contains(row.report)) << answer.constData();
        EXPECT_EQ(PtyTestClient::lines(modem.client.command("AT^NDISSTATQRY?")).value(0), row.state);
    }
    // Hanging up a connection reports its end.
    Started modem("huawei");
    QByteArray answer = modem.client.command("AT^NDISDUP=1,1,\"internet\"");
    // The connection report is taken off the line before hanging up, so that it cannot be mixed
    // into the answer to the next command.
    if (!answer.contains("^NDISSTAT: 1")) modem.client.readUntil("^NDISSTAT: 1");
    answer = modem.client.command("AT^NDISDUP=1,0");
    if (!answer.contains("^NDISSTAT: 0")) answer += modem.client.readUntil("^NDISSTAT: 0");
    // The empty second field tells an ordinary end from a refused dial, which would carry its code
    // there.
    EXPECT_TRUE(answer.contains("^NDISSTAT: 0,,,\"IPV4\"")) << answer.constData();
}

// Each row changes the signal twice, to 12 before the switch-on command and to 17 after it, so the
// second call is a real change and its report cannot be confused with one for the first.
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
        // Compares the raw bytes of the whole reply, so a vendor report sent ahead of the OK would
        // make this fail.
        EXPECT_EQ(modem.client.command("AT"), "\r\nOK\r\n") << row.personality;
        EXPECT_EQ(PtyTestClient::lines(modem.client.command(row.switchOn)).join(' '), "OK")
            << row.personality;
        modem.sim->setSignal(17);
        // Waiting for the line ending as well takes in the report's complete line, not just its
        // beginning.
        const QByteArray report = modem.client.readUntil(row.report + "\r\n");
        EXPECT_TRUE(report.contains(row.report)) << row.personality << ": " << report.constData();
    }
}

TEST(ModemPersonalities, ScenarioFileNamesThePersonality) {
    ModemScenario scenario;
    QString error;
    // The file gives a model but no manufacturer: the model is taken from the file, and the
    // manufacturer is filled in from the personality. The assertion is fatal because the checks
    // below read the parsed scenario.
    ASSERT_TRUE(ModemScenario::fromJson(R"({"personality": "zte", "identity": {"model": "MF626"}})",
                                        &scenario, &error))
        << error.toStdString();
    EXPECT_EQ(scenario.personality, QStringLiteral("zte"));
    EXPECT_EQ(scenario.manufacturer, QStringLiteral("ZTE CORPORATION"));
    EXPECT_EQ(scenario.model, QStringLiteral("MF626"));
    EXPECT_FALSE(ModemScenario::fromJson(R"({"personality": "acme"})", &scenario, &error));
    // The message has to mention the key at fault, so that someone editing a scenario file can
    // find it.
    EXPECT_TRUE(error.contains(QStringLiteral("personality"))) << error.toStdString();
}

} // namespace modem_personalities_test
