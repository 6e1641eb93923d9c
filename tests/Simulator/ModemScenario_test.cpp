// Scenario files: what a JSON scenario sets up, seen over the pty, and how mistakes are reported.
#include "support/ModemScenario.h"
#include "support/ModemSimulator.h"
#include "support/PtyTestClient.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Feeds JSON text to the scenario parser and checks both ways it can end: a refusal whose message
// names the offending key, or a filled scenario. The accepted scenario goes on to a running
// simulator, and a client on its pty sends commands whose exact answers show that each setting
// arrived. Those commands share one modem, so PIN attempts, registration and the data call carry
// over from one row to the next. The last test reads the same format from disk and checks the
// parsed fields directly.
TEST(ModemScenarioTest, RejectsMistakesWithThePlaceOfTheError) {
    struct Case {
        const char* json;
        const char* error; // a part of the message
    } cases[] = {
        {"[1]", "must be a JSON object"},
        {"{\"ports\": 2,}", "JSON error"},
        {"{\"echoo\": true}", "scenario.echoo: unknown key"},
        {"{\"ports\": 0}", "scenario.ports: expected a whole number from 1 to 8"},
        {"{\"cmee\": 1.5}", "scenario.cmee"},
        {"{\"sim\": {\"status\": \"locked\"}}", "scenario.sim.status"},
        {"{\"sim\": {\"pin\": 1234}}", "scenario.sim.pin: expected a string"},
        {"{\"operators\": [{\"long\": \"A\"}]}", "scenario.operators[0].numeric: required"},
        {"{\"vendor\": [{\"lines\": [\"x\"]}]}", "give exactly one of command and regex"},
        {"{\"vendor\": [{\"command\": \"AT\", \"regex\": \"AT\"}]}", "give exactly one of command and regex"},
        {"{\"overrides\": [{\"regex\": \"AT(\"}]}", "invalid regular expression"},
        {"{\"overrides\": [{\"command\": \"AT\", \"lines\": \"x\"}]}", "expected an array of strings"},
        {"{\"sms\": {\"memories\": [\"SM\", \"XX\"]}}", "memory XX names no storage"},
        {"{\"sms\": {\"messages\": [{\"storage\": \"SM\"}]}}", "scenario.sms.messages[0].pdu: required"},
        {"{\"ports\": 1, \"urcPort\": 1}", "urcPort"},
        {"{\"charset\": \"UCS2\", \"charsets\": [\"GSM\"]}", "charset"},
        {"{\"ussd\": {\"*100#\": 5}}", "scenario.ussd: expected an object of strings"},
        {"{\"ussd\": [\"*100#\"]}", "scenario.ussd: expected an object of strings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // A new scenario and error string for each row, so a message left from the row before
        // cannot satisfy the check on this one.
        ModemScenario s;
        QString error;
        EXPECT_FALSE(ModemScenario::fromJson(c.json, &s, &error));
        // The table holds only a part of each message, so the test looks for it anywhere in the
        // text and prints the whole message when it is missing.
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
    }
    ModemScenario s;
    QString error;
    // A file that cannot be opened must fail the same way as bad JSON: false, with a message. The
    // wording is left open here.
    EXPECT_FALSE(ModemScenario::fromFile(QStringLiteral("/nonexistent/scenario.json"), &s, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(ModemScenarioTest, AJsonScenarioSetsUpTheModem) {
    // In the raw string the backslashes belong to JSON: AT\\^CPIN\\? reaches the rule as the
    // expression AT\^CPIN\?. The ${cpin} and ${pinRetries} marks are filled in when the rule
    // answers, which is why the same rule gives 3 and later 2. The AT+CSQ rule sets only a delay
    // and leaves the built-in answer in place.
    const QByteArray json = R"({
        "echo": false,
        "identity": {"manufacturer": "huawei", "model": "E1750"},
        "sim": {"status": "pin", "pin": "0000", "imsi": "262029999999999", "ownNumber": "+4917012345"},
        "registration": {"stat": 5, "lac": "1A2B", "ci": "00F1", "act": 2, "ps": 2},
        "operators": [{"long": "Roam Net", "short": "Roam", "numeric": "20801", "status": 2, "act": 2}],
        "signal": {"rssi": 12},
        "sms": {
            "storages": [{"name": "SM", "size": 10}, {"name": "ME", "size": 50, "firstIndex": 0}],
            "memories": ["ME"],
            "messages": [{"storage": "ME", "index": 0, "stat": 0, "pdu": "0011000B914161232143F50000AA05E8329BFD06"}]
        },
        "phonebooks": [{"name": "SM", "size": 50, "entries": [{"index": 3, "number": "+4930123", "name": "Office"}]}],
        "pdp": {"contexts": [{"cid": 2, "type": "IP", "apn": "web"}], "address": "192.0.2.7"},
        "ussd": {"*100#": "Balance: 1.00"},
        "vendor": [
            {"command": "AT^CURC=1", "result": "OK"},
            {"regex": "AT\\^CPIN\\?", "lines": ["^CPIN: ${cpin},,10,${pinRetries},10,3"]},
            {"command": "AT+CSQ", "delayMs": 150}
        ],
        "overrides": [{"command": "AT+CGMR", "noAnswer": true, "times": 1}]
    })";
    ModemScenario scenario;
    QString error;
    ASSERT_TRUE(ModemScenario::fromJson(json, &scenario, &error)) << error.toStdString();
    ModemSimulator sim(scenario);
    // The simulator has to be started before its slave path is opened by the client.
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();
    PtyTestClient client(sim.slavePath());
    ASSERT_TRUE(client.isOpen());

    // The order of the rows matters. The wrong PIN takes the retry count from 3 to 2, which the
    // second AT^CPIN? shows, and the right PIN must come before AT+CIMI and the registration
    // queries can give the scenario's values.
    struct Case {
        const char* send;
        const char* expected;
    } cases[] = {
        {"AT+CGMI", "\r\nhuawei\r\n\r\nOK\r\n"},
        {"AT^CURC=1", "\r\nOK\r\n"},
        {"AT^CPIN?", "\r\n^CPIN: SIM PIN,,10,3,10,3\r\n\r\nOK\r\n"},
        {"AT+CREG?", "\r\n+CREG: 0,0\r\n\r\nOK\r\n"}, // not registered before the PIN
        {"AT+CPIN=\"1111\"", "\r\n+CME ERROR: 16\r\n"},
        {"AT^CPIN?", "\r\n^CPIN: SIM PIN,,10,2,10,3\r\n\r\nOK\r\n"},
        {"AT+CPIN=\"0000\"", "\r\nOK\r\n"},
        {"AT+CIMI", "\r\n262029999999999\r\n\r\nOK\r\n"},
        {"AT+CNUM", "\r\n+CNUM: \"\",\"+4917012345\",145\r\n\r\nOK\r\n"},
        {"AT+CREG=2;+CREG?", "\r\n+CREG: 2,5,\"1A2B\",\"00F1\"\r\n\r\nOK\r\n"},
        {"AT+CGREG?", "\r\n+CGREG: 0,2\r\n\r\nOK\r\n"}, // the packet domain's own state
        {"AT+CEREG?", "\r\n+CEREG: 0,5\r\n\r\nOK\r\n"},
        {"AT+COPS?", "\r\n+COPS: 0,0,\"Roam Net\",2\r\n\r\nOK\r\n"},
        {"AT+CSQ", "\r\n+CSQ: 12,99\r\n\r\nOK\r\n"},
        {"AT+CPMS?", "\r\n+CPMS: \"ME\",1,50,\"ME\",1,50,\"ME\",1,50\r\n\r\nOK\r\n"},
        {"AT+CMGL", "\r\n+CMGL: 0,0,,19\r\n0011000B914161232143F50000AA05E8329BFD06\r\n\r\nOK\r\n"},
        {"AT+CPBR=1,50", "\r\n+CPBR: 3,\"+4930123\",145,\"Office\"\r\n\r\nOK\r\n"},
        {"AT+CGDCONT?", "\r\n+CGDCONT: 2,\"IP\",\"web\",\"0.0.0.0\",0,0\r\n\r\nOK\r\n"},
        {"ATD*99#", "\r\nCONNECT\r\n"},
        {"+++", "\r\nOK\r\n"},
        {"AT+CGPADDR", "\r\n+CGPADDR: 2,\"192.0.2.7\"\r\n\r\nOK\r\n"},
        {"AT+CUSD=1,\"*100#\",15", "\r\nOK\r\n\r\n+CUSD: 0,\"Balance: 1.00\",15\r\n"},
        {"AT+CGMR", ""}, // the override: never answered, once
        {"AT+CGMR", "\r\n1.0.0\r\n\r\nOK\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.send);
        const QByteArray expected(c.expected);
        if (expected.isEmpty()) {
            // Silence has no ending to wait for, so an unanswered command is given 300 ms and must
            // have produced nothing by then.
            EXPECT_EQ(client.command(c.send, 300), expected);
        } else {
            // "+++" is data, not a command line; an unsolicited result may trail the final result.
            client.write(QByteArray(c.send) + (QByteArray(c.send) == "+++" ? "" : "\r"));
            // Eight bytes are enough to tell the real end from an earlier OK. For the USSD row
            // they are 00",15 with its CR LF, so reading goes on past the OK to the network's
            // answer. An expected text shorter than eight bytes is used whole.
            EXPECT_EQ(client.readUntil(expected.right(8)), expected);
        }
    }
    // Of the 24 rows 23 are logged. AT+CREG=2;+CREG? counts once because a line is logged as a
    // whole, and the AT+CGMR that got no answer counts too.
    EXPECT_EQ(sim.receivedCommands().size(), qsizetype(std::size(cases)) - 1); // "+++" is no command
}

TEST(ModemScenarioTest, ReadsAScenarioFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("modem.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"ports": 2, "urcPort": 1, "cfunLevels": [0, 1, 4, 5]})");
    // Closing flushes the buffered text to disk before fromFile reads it through its path.
    file.close();
    ModemScenario s;
    QString error;
    ASSERT_TRUE(ModemScenario::fromFile(path, &s, &error)) << error.toStdString();
    EXPECT_EQ(s.ports, 2);
    EXPECT_EQ(s.urcPort, 1);
    EXPECT_EQ(s.cfunLevels, QList<int>({0, 1, 4, 5}));
    EXPECT_EQ(s.operators.size(), 1); // untouched defaults stay
}

} // namespace
