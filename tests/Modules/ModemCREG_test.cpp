// Registration over the modem simulator: the report modes a modem is asked for, the reports and answers it
// sends becoming "QRV CREG" and "QRV CREG Cell" (the best of its circuit, packet and LTE registrations),
// the polling of modems without reports, and the testers' home/roaming swap.
#include "Modules/QRV_Framework_Module_ModemCREG.h"

#include "Debugging/QRV_Framework_Debugger.h"
#include "Devices/QRV_Framework_Device_Base.h"
#include "Modules/ModemModuleTestKit.h"
#include "Modules/QRV_Framework_Testing_CREG.h"
#include "TinyXML/QRV_Framework_XML_Document.h"
#include "support/ModemModulesTestRig.h"
#include "support/TestLogCapture.h"

#include <gtest/gtest.h>

namespace modemcreg_test {

using namespace modem_module_kit;
using Module = ModuleOnClient<QRV_Framework_Module_ModemCREG>;

const QString kCREG = QStringLiteral("QRV CREG");
const QString kOriginal = QStringLiteral("QRV Original CREG");
const QString kCell = QStringLiteral("QRV CREG Cell");
const QString kSIM = QStringLiteral("QRV SIM");

QVariantMap cell(const char* lac, const char* ci) {
    return {{QStringLiteral("lac"), QString::fromLatin1(lac)},
            {QStringLiteral("ci"), QString::fromLatin1(ci)}};
}

// Every form of the commands matching the pattern is answered with the result.
ModemReplyRule refuse(const char* pattern, const char* result = "ERROR") {
    ModemReplyRule rule;
    rule.regex = QString::fromLatin1(pattern);
    rule.result = QString::fromLatin1(result);
    rule.hasAnswer = true;
    return rule;
}

// A modem of circuit-switched registration only: the lines a test sends are the only registration.
ModemScenario circuitOnlyScenario() {
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    scenario.vendor = {refuse("AT\\+CGREG.*"), refuse("AT\\+CEREG.*", "+CME ERROR: 4")};
    return scenario;
}

TEST(ModemCREG, ReportsInEveryFormBecomeStateAndCell) {
    ModemThreadTestRig rig(circuitOnlyScenario());
    ASSERT_TRUE(rig.start());
    Module module(rig);
    rig.node()->setInteger(3, kSIM);
    // Reports with cell are switched on, and the answer to the query is read like a report.
    ASSERT_TRUE(waitForValue(rig.node(), kCell, cell("00C3", "C3D4")));
    EXPECT_TRUE(QRV::equal(rig.node()->objectForKey(kCREG), 1));
    EXPECT_EQ(commandCount(rig.sim(), "AT+CREG=2"), 1);
    EXPECT_EQ(commandCount(rig.sim(), "AT+CREG?"), 1);

    struct Row {
        const char* line;
        int state;
        QVariant cell; // absent: removed
    };
    const Row rows[] = {
        {"+CREG: 2,1,00C3,0B2C3D4", 1, cell("00C3", "C3D4")},
        {"+CREG: 2,5,\"00C3\",\"0B2C3D4\"", 5, cell("00C3", "C3D4")},
        {"+CREG: 1,\"1A2B\",\"00FF\"", 1, cell("1A2B", "00FF")},
        {"+CREG: 1,C3,1F2B", 1, QVariant()},
        {"+CREG: 0,5", 5, QVariant()},
        {"+CREG: 5", 5, QVariant()},
        {"+CREG: 2", 2, QVariant()},
        {"+CREG: 2,8", 2, QVariant()},
        // several digits and leading zeros
        {"+CREG: 2,10", 5, QVariant()},
        {"+CREG:002,001,\"18d8\",\"ffff\"", 1, cell("18d8", "ffff")},
        {"+CREG: 0011,\"0001\",\"0010\",000", 2, cell("0001", "0010")},
        {"+CREG: 11", 2, QVariant()},
    };
    for (const Row& row : rows) {
        // A different state between the rows, so each row's result is seen arrive.
        rig.sim().injectUnsolicited("+CREG: 2,3,\"FFFF\",\"FFFF\"");
        ASSERT_TRUE(waitForValue(rig.node(), kCREG, 3)) << row.line;
        rig.sim().injectUnsolicited(row.line);
        EXPECT_TRUE(waitForValue(rig.node(), kCREG, row.state)) << row.line;
        EXPECT_TRUE(waitForValue(rig.node(), kCell, row.cell)) << row.line;
        EXPECT_TRUE(QRV::equal(rig.node()->objectForKey(kOriginal), row.state)) << row.line;
    }

    TestLogCapture log;
    rig.sim().injectUnsolicited("+CREG: ERROR");
    ASSERT_TRUE(log.waitFor(QStringLiteral("Unsupported CREG result format")));
    EXPECT_TRUE(QRV::equal(rig.node()->objectForKey(kCREG), 2));
}

TEST(ModemCREG, DataOnlyLTERegistrationIsPublishedAsRegistered) {
    struct Row {
        const char* what;
        QList<ModemReplyRule> rules;
    };
    const Row rows[] = {
        {"all three answer", {}},
        {"packet registration refused", {refuse("AT\\+CGREG.*", "+CME ERROR: 3")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Registered in LTE only: +CREG and +CGREG say 0, +CEREG 1 with the tracking area and cell.
        ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
        scenario.vendor = row.rules;
        scenario.act = 7;
        scenario.domainStat[int(ModemRegDomain::CS)] = 0;
        scenario.domainStat[int(ModemRegDomain::PS)] = 0;
        ModemThreadTestRig rig(scenario);
        ASSERT_TRUE(rig.start());
        Module module(rig);
        rig.node()->setInteger(3, kSIM);
        EXPECT_TRUE(waitForValue(rig.node(), kCREG, 1));
        EXPECT_TRUE(waitForValue(rig.node(), kCell, cell("00C3", "C3D4")));
        EXPECT_EQ(commandCount(rig.sim(), "AT+CEREG=2"), 1);
        EXPECT_EQ(commandCount(rig.sim(), "AT+CEREG?"), 1);
        EXPECT_EQ(commandCount(rig.sim(), "AT+CREG?"), 1);

        // The LTE reports that follow move the published state; the circuit 0 never pulls it down.
        rig.sim().setRegistration(2);
        EXPECT_TRUE(waitForValue(rig.node(), kCREG, 2));
        EXPECT_TRUE(waitForValue(rig.node(), kCell, QVariant()));
        rig.sim().setRegistration(5, QStringLiteral("1A2B"), QStringLiteral("01A2B3C4"));
        EXPECT_TRUE(waitForValue(rig.node(), kCREG, 5));
        EXPECT_TRUE(waitForValue(rig.node(), kCell, cell("1A2B", "B3C4")));
        // Searching beats a denied circuit registration.
        rig.sim().injectUnsolicited("+CREG: 3");
        rig.sim().injectUnsolicited("+CEREG: 2");
        EXPECT_TRUE(waitForValue(rig.node(), kCREG, 2));
        rig.sim().injectUnsolicited("+CEREG: 5,\"1A2B\",\"01A2B3C4\",7");
        EXPECT_TRUE(waitForValue(rig.node(), kCREG, 5));

        // The circuit registration coming back takes over the cell: it comes first among equals.
        rig.sim().setDomainRegistration(ModemRegDomain::CS, -1);
        EXPECT_TRUE(waitForValue(rig.node(), kCREG, 5));
        rig.sim().injectUnsolicited("+CREG: 5,\"4C4C\",\"00AB12\"");
        EXPECT_TRUE(waitForValue(rig.node(), kCell, cell("4C4C", "AB12")));
    }
}

TEST(ModemCREG, AFiveGModemRegisteredOnlyInItsFiveGCoreIsRegistered) {
    // +CREG, +CGREG and +CEREG say 0; +C5GREG 1 with its three-octet area and 36-bit cell.
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    scenario.c5greg = true;
    scenario.act = 11;
    scenario.lac = QStringLiteral("00A1B2");
    scenario.ci = QStringLiteral("0123456789");
    for (const ModemRegDomain domain : {ModemRegDomain::CS, ModemRegDomain::PS, ModemRegDomain::EPS})
        scenario.domainStat[int(domain)] = 0;
    ModemThreadTestRig rig(scenario);
    ASSERT_TRUE(rig.start());
    Module module(rig);
    rig.node()->setInteger(3, kSIM);
    EXPECT_TRUE(waitForValue(rig.node(), kCREG, 1));
    EXPECT_TRUE(waitForValue(rig.node(), kCell, cell("A1B2", "6789")));
    EXPECT_EQ(commandCount(rig.sim(), "AT+C5GREG=2"), 1);
    EXPECT_EQ(commandCount(rig.sim(), "AT+C5GREG?"), 1);

    // Its reports move the published state like the others'.
    rig.sim().setRegistration(2);
    EXPECT_TRUE(waitForValue(rig.node(), kCREG, 2));
    EXPECT_TRUE(waitForValue(rig.node(), kCell, QVariant()));
    rig.sim().injectUnsolicited("+C5GREG: 5,\"00C0DE\",\"0FEDCBA98\",11");
    EXPECT_TRUE(waitForValue(rig.node(), kCREG, 5));
    EXPECT_TRUE(waitForValue(rig.node(), kCell, cell("C0DE", "BA98")));
    // An LTE registration coming back is preferred among equals.
    rig.sim().injectUnsolicited("+CEREG: 5, 1F00, 20 ,79D903 ,7");
    EXPECT_TRUE(waitForValue(rig.node(), kCell, cell("1F00", "D903")));
}

TEST(ModemCREG, AModemWithoutFiveGIsAskedForItOnce) {
    // The generic simulated modem answers every AT+C5GREG with ERROR.
    ModemThreadTestRig rig(ModemThreadTestRig::twoPortScenario());
    ASSERT_TRUE(rig.start());
    Module module(rig);
    rig.node()->setInteger(3, kSIM);
    ASSERT_TRUE(waitForValue(rig.node(), kCREG, 1));
    ASSERT_TRUE(waitForCommandCount(rig.sim(), "AT+C5GREG?", 1));
    module.client->run([&] { module.module->PerformCREG(); });
    EXPECT_EQ(commandCount(rig.sim(), "AT+CREG?"), 2);
    EXPECT_EQ(commandCount(rig.sim(), "AT+CEREG?"), 2);
    EXPECT_EQ(commandCount(rig.sim(), "AT+C5GREG?"), 1);
    EXPECT_TRUE(QRV::equal(rig.node()->objectForKey(kCREG), 1));
}

TEST(ModemCREG, AnLTEModemRegisteredForDataOnlyIsRegisteredOnceItsSIMIsReady) {
    // The whole road of a plugged modem's SIM area and registration: PIN thread, SIM state, combined
    // modules; the modem reports +CREG 0 and +CGREG 0, and +CEREG 1.
    QRV_Framework_Module_ModemCREG::RegisterModule();
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    scenario.act = 7;
    scenario.domainStat[int(ModemRegDomain::CS)] = 0;
    scenario.domainStat[int(ModemRegDomain::PS)] = 0;
    ModemModulesTestRig rig(scenario);
    QString error;
    ASSERT_TRUE(rig.start(&error)) << error.toStdString();
    rig.node()->setBool(true, QStringLiteral("Initialized"));
    ASSERT_TRUE(rig.waitFor(kSIM, 3));
    EXPECT_TRUE(rig.waitFor(kCREG, 1));
    EXPECT_TRUE(rig.waitFor(kCell, cell("00C3", "C3D4")));
    rig.stop();
}

TEST(ModemCREG, KeysAreAbsentWhileTheSIMIsNotReady) {
    ModemThreadTestRig rig;
    ASSERT_TRUE(rig.start());
    Module module(rig);
    rig.node()->setInteger(3, kSIM);
    ASSERT_TRUE(waitForValue(rig.node(), kCREG, 1));
    rig.node()->setInteger(1, kSIM);
    ASSERT_TRUE(waitForValue(rig.node(), kCREG, QVariant()));
    EXPECT_FALSE(rig.node()->objectForKey(kOriginal).isValid());

    // A report the modem still sends is not published...
    TestLogCapture log;
    rig.sim().injectUnsolicited("+CREG: 5");
    rig.sim().injectUnsolicited("+CREG: bad");
    ASSERT_TRUE(log.waitFor(QStringLiteral("Unsupported CREG result format")));
    EXPECT_FALSE(rig.node()->objectForKey(kCREG).isValid());
    // ...and the set-up runs again when the SIM is back.
    rig.node()->setInteger(3, kSIM);
    EXPECT_TRUE(waitForValue(rig.node(), kCREG, 1));
    EXPECT_EQ(commandCount(rig.sim(), "AT+CREG=2"), 2);
}

TEST(ModemCREG, ReportModeFallsBackPerRegistrationAndTheQuirkSkipsCellReports) {
    const QString error = QStringLiteral("ERROR");
    struct Row {
        const char* what;
        QList<ModemReplyRule> rules;
        bool quirk;
        QList<QByteArray> expectedSetUp; // the "=" commands
    };
    const Row rows[] = {
        {"reports with cell", {}, false, {"AT+CEREG=2", "AT+CGREG=2", "AT+CREG=2"}},
        {"circuit reports without cell",
         {ModemReplyRule::answer("AT+CREG=2", {}, error)},
         false,
         {"AT+CEREG=2", "AT+CGREG=2", "AT+CREG=1", "AT+CREG=2"}},
        {"no packet or LTE registration",
         {refuse("AT\\+CGREG.*"), refuse("AT\\+CEREG.*", "+CME ERROR: 4")},
         false,
         {"AT+CEREG=1", "AT+CEREG=2", "AT+CGREG=1", "AT+CGREG=2", "AT+CREG=2"}},
        {"\"CREG2_broken\"", {}, true, {"AT+CEREG=1", "AT+CGREG=1", "AT+CREG=1"}},
    };
    for (const Row& row : rows) {
        ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
        scenario.vendor = row.rules;
        ModemThreadTestRig rig(scenario);
        ASSERT_TRUE(rig.start());
        if (row.quirk) {
            const QRV_Framework_XML_ElementRef device = QRV_Framework_XML_Document_LoadFromString(
                QStringLiteral("<Device><Quirks><CREG2_broken/></Quirks></Device>"));
            ASSERT_TRUE(device);
            rig.node()->setObject(QRV_Framework_Device_Base::BuildQuirkTable(device, nullptr),
                                  QStringLiteral("Modem Quirks"));
        }
        Module module(rig);
        rig.node()->setInteger(3, kSIM);
        ASSERT_TRUE(waitForCommandCount(rig.sim(), "AT+CREG?", 1)) << row.what;
        ASSERT_TRUE(waitForValue(rig.node(), kCREG, 1)) << row.what;
        QList<QByteArray> setUp = commandsStartingWith(rig.sim(), "AT+CREG=");
        setUp += commandsStartingWith(rig.sim(), "AT+CGREG=");
        setUp += commandsStartingWith(rig.sim(), "AT+CEREG=");
        std::sort(setUp.begin(), setUp.end());
        EXPECT_EQ(setUp, row.expectedSetUp) << row.what;
        EXPECT_FALSE(module.onThread<bool>([](QRV_Framework_Module_ModemCREG& m) { return m.UsesTimer(); }))
            << row.what;
    }
}

TEST(ModemCREG, ModemWithoutReportsIsPolledWhileTheSIMIsReady) {
    ManualClock time;
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    // No report mode at all, and no LTE registration: its query is not repeated once refused.
    scenario.vendor = {refuse("AT\\+C(G)?REG=[12]"), refuse("AT\\+CEREG.*", "+CME ERROR: 4")};
    ModemThreadTestRig rig(scenario);
    ASSERT_TRUE(rig.start());
    Module module(rig);
    rig.node()->setInteger(3, kSIM);
    ASSERT_TRUE(waitForCommandCount(rig.sim(), "AT+CREG?", 1));
    ASSERT_TRUE(waitForValue(rig.node(), kCREG, 1));
    time.clock->advance(4999);
    module.client->drain();
    EXPECT_EQ(commandCount(rig.sim(), "AT+CREG?"), 1);
    time.clock->advance(1);
    ASSERT_TRUE(waitForCommandCount(rig.sim(), "AT+CREG?", 2));
    ASSERT_TRUE(waitForCommandCount(rig.sim(), "AT+CGREG?", 2));
    module.client->drain(); // the poll has re-armed the timer
    rig.sim().setRegistration(5);
    time.clock->advance(5000);
    EXPECT_TRUE(waitForValue(rig.node(), kCREG, 5));
    EXPECT_EQ(commandCount(rig.sim(), "AT+CEREG?"), 1);

    rig.node()->setInteger(1, kSIM);
    ASSERT_TRUE(waitForValue(rig.node(), kCREG, QVariant()));
    const int polled = commandCount(rig.sim(), "AT+CREG?");
    time.clock->advance(20000);
    module.client->drain();
    EXPECT_EQ(commandCount(rig.sim(), "AT+CREG?"), polled);

    rig.node()->setInteger(3, kSIM);
    EXPECT_TRUE(waitForCommandCount(rig.sim(), "AT+CREG?", polled + 1));
    EXPECT_TRUE(waitForValue(rig.node(), kCREG, 5));
    EXPECT_TRUE(waitForCommandCount(rig.sim(), "AT+CEREG?", 2));
}

TEST(ModemCREG, SwapOptionExchangesHomeAndRoaming) {
    const auto debugger = QRV_Framework_Debugger::_Create();
    ModemThreadTestRig rig(circuitOnlyScenario());
    ASSERT_TRUE(rig.start());
    Module module(rig);
    rig.node()->setInteger(3, kSIM);
    ASSERT_TRUE(waitForValue(rig.node(), kCREG, 1));

    debugger->QRV_Framework_Debugger_Set(true, QStringLiteral("QRV invert CREG"));
    QRV_Framework_Testing_CREG::InvertCREGAction(nullptr);
    EXPECT_TRUE(QRV::equal(rig.node()->objectForKey(kCREG), 5));
    EXPECT_TRUE(QRV::equal(rig.node()->objectForKey(kOriginal), 1));
    rig.sim().injectUnsolicited("+CREG: 5");
    EXPECT_TRUE(waitForValue(rig.node(), kOriginal, 5));
    EXPECT_TRUE(QRV::equal(rig.node()->objectForKey(kCREG), 1));
    rig.sim().injectUnsolicited("+CREG: 2");
    EXPECT_TRUE(waitForValue(rig.node(), kCREG, 2));

    rig.sim().injectUnsolicited("+CREG: 1");
    ASSERT_TRUE(waitForValue(rig.node(), kOriginal, 1));
    debugger->QRV_Framework_Debugger_Set(QVariant(), QStringLiteral("QRV invert CREG"));
    QRV_Framework_Testing_CREG::InvertCREGAction(nullptr);
    EXPECT_TRUE(QRV::equal(rig.node()->objectForKey(kCREG), 1));
    QRV_Framework_Debugger::_Destroy();
}

} // namespace modemcreg_test
