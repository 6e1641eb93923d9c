// Registration over the modem simulator: the report mode a modem is asked for, the reports and answers it
// sends becoming "QRV CREG" and "QRV CREG Cell", the polling of modems without reports, and the testers'
// home/roaming swap.
#include "Modules/QRV_Framework_Module_ModemCREG.h"

#include "Debugging/QRV_Framework_Debugger.h"
#include "Devices/QRV_Framework_Device_Base.h"
#include "Modules/ModemModuleTestKit.h"
#include "Modules/QRV_Framework_Testing_CREG.h"
#include "TinyXML/QRV_Framework_XML_Document.h"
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

TEST(ModemCREG, ReportsInEveryFormBecomeStateAndCell) {
    ModemThreadTestRig rig;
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

TEST(ModemCREG, ReportModeFallsBackAndTheQuirkSkipsCellReports) {
    const QString error = QStringLiteral("ERROR");
    struct Row {
        const char* what;
        QList<ModemReplyRule> rules;
        bool quirk;
        QList<QByteArray> expectedSetUp; // the "=" commands, in order
    };
    const Row rows[] = {
        {"reports with cell", {}, false, {"AT+CREG=2"}},
        {"packet reports with cell",
         {ModemReplyRule::answer("AT+CREG=2", {}, error)},
         false,
         {"AT+CREG=2", "AT+CGREG=2"}},
        {"reports without cell",
         {ModemReplyRule::answer("AT+CREG=2", {}, error), ModemReplyRule::answer("AT+CGREG=2", {}, error)},
         false,
         {"AT+CREG=2", "AT+CGREG=2", "AT+CREG=1"}},
        {"\"CREG2_broken\"", {}, true, {"AT+CREG=1"}},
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
        std::sort(setUp.begin(), setUp.end());
        QList<QByteArray> expected = row.expectedSetUp;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(setUp, expected) << row.what;
        EXPECT_FALSE(module.onThread<bool>([](QRV_Framework_Module_ModemCREG& m) { return m.UsesTimer(); }))
            << row.what;
    }
}

TEST(ModemCREG, ModemWithoutReportsIsPolledWhileTheSIMIsReady) {
    ManualClock time;
    const QString error = QStringLiteral("ERROR");
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    scenario.vendor = {ModemReplyRule::answer("AT+CREG=2", {}, error),
                       ModemReplyRule::answer("AT+CGREG=2", {}, error),
                       ModemReplyRule::answer("AT+CREG=1", {}, error)};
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
    module.client->drain(); // the poll has re-armed the timer
    rig.sim().setRegistration(5);
    time.clock->advance(5000);
    EXPECT_TRUE(waitForValue(rig.node(), kCREG, 5));

    rig.node()->setInteger(1, kSIM);
    ASSERT_TRUE(waitForValue(rig.node(), kCREG, QVariant()));
    const int polled = commandCount(rig.sim(), "AT+CREG?");
    time.clock->advance(20000);
    module.client->drain();
    EXPECT_EQ(commandCount(rig.sim(), "AT+CREG?"), polled);

    rig.node()->setInteger(3, kSIM);
    EXPECT_TRUE(waitForCommandCount(rig.sim(), "AT+CREG?", polled + 1));
    EXPECT_TRUE(waitForValue(rig.node(), kCREG, 5));
}

TEST(ModemCREG, SwapOptionExchangesHomeAndRoaming) {
    const auto debugger = QRV_Framework_Debugger::_Create();
    ModemThreadTestRig rig;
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
