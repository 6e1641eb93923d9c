// The operator modules over the modem simulator: the current operator as "QRV COPS", the SIM's operator
// names read through "AT+CRSM", and the network scan as "QRV COPS Networks". The modules are made on a
// client thread whose current modem is the simulated one, as the combined thread makes them; a handover
// runs through the registration module and the combined thread as a plugged modem's does.
#include "Modules/QRV_Framework_Module_ModemCOPS.h"

#include "Devices/QRV_Framework_Thread_Device_Combined_AT.h"
#include "Modules/QRV_Framework_Module_ModemCREG.h"
#include "Modules/QRV_Framework_Operator_Keys.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "support/FrameworkTestThread.h"
#include "support/ModemModulesTestRig.h"
#include "support/ModemThreadTestRig.h"
#include "support/TestLogCapture.h"

#include <QtCore/QDateTime>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace operator_e2e {

const QByteArray kPNNTest = "430584D4F29C0EFFFF";     // "Test"
const QByteArray kPNNUCS2 = "430790042104420441FFFF"; // "Стс" in UCS2
// The last byte of an OPL record is the number of the PNN record it points to, counted from 1. 01
// and 02 therefore pick the first and second name, while the 00 and 09 of the two records further
// down point outside a list of two names.
const QByteArray kOPL23410 = "32F4010000FFFE01";      // 234 10 → PNN 1
const QByteArray kOPL23415 = "32F4510000FFFE02";      // 234 15 → PNN 2
const QByteArray kOPLIndex0 = "62F2100000FFFE00";     // 262 01 → PNN 0
const QByteArray kOPLBeyond = "62F2200000FFFE09";     // 262 02 → PNN 9

// The three networks differ in status and technology, so that the scan test can tell the fields
// apart. The last two numbers of an entry are the status and the technology as the modem gives
// them: technologies 2, 7 and 0 come out of the scan as RAT 3, 4 and 2.
ModemScenario operatorScenario() {
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    scenario.operators = {
        {QStringLiteral("Home Net"), QStringLiteral("Home"), QStringLiteral("23410"), 2, 2},
        {QStringLiteral("Other (B)"), QStringLiteral("Other"), QStringLiteral("23415"), 1, 7},
        {QStringLiteral("Barred"), QStringLiteral("Barred"), QStringLiteral("23420"), 3, 0}};
    return scenario;
}

QVariantMap mapAt(const QRV_Framework_StorageRef& node, const QString& key) {
    return node->objectForKey(key).toMap();
}

// The bound only ends a test whose effect never comes; it is generous for a loaded machine.
template <class Predicate> bool eventuallyTrue(Predicate predicate, int timeoutMs = 60000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!predicate()) {
        // The deadline is looked at after a failed check, so the predicate runs at least once,
        // even with a timeout of 0.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A test calls start() before performCOPS() or scan(), which need the client it makes. What the
// modules publish stays on the rig's node after they are released, and the tests read it there.
class ModemOperatorTest : public ::testing::Test {
protected:
    void start(const ModemScenario& scenario, int registration, bool simReady) {
        rig = std::make_unique<ModemThreadTestRig>(scenario);
        QString error;
        ASSERT_TRUE(rig->start(&error)) << error.toStdString();
        // The registration is on the node before a client exists, so a module made there finds it
        // at its first reading. With simReady false the SIM state is not written here, which gives
        // a test a modem whose SIM names must not be read yet.
        rig->node()->setInteger(registration, QRV_Framework_Network_CREG_Key);
        if (simReady) rig->node()->setInteger(3, QRV_Framework_SIM_State_Key);
        client = rig->makeClient();
    }
    // Makes the operator module on the client, reads the operator once and releases the module.
    void performCOPS() {
        client->run([] {
            const auto module = std::make_shared<QRV_Framework_Module_ModemCOPS>();
            module->PerformCOPS();
        });
    }
    void scan() {
        // Returns when the scan has ended, as the tests read the finished record right after it.
        // The operator module is kept alive beside the scanning one until then, though nothing is
        // called on it.
        client->run([] {
            const auto cops = std::make_shared<QRV_Framework_Module_ModemCOPS>();
            const auto networks = std::make_shared<QRV_Framework_Module_ModemNetworks>();
            networks->ScanNetworks();
        });
    }
    // The client goes before the rig it was made from. Both checks are needed: tests that loop
    // over scenarios call this by hand and reset the pointers, so the framework's own call finds
    // them empty, and the combined thread test makes no client at all.
    void TearDown() override {
        if (client) client->stop();
        if (rig) rig->stop();
    }
    std::unique_ptr<ModemThreadTestRig> rig;
    std::shared_ptr<FrameworkTestThread> client;
};

TEST_F(ModemOperatorTest, RegisteredModemGivesNamesCodeTechnologyAndMode) {
    start(operatorScenario(), 1, false);
    performCOPS();
    // The whole record is compared, so an extra key fails as well. There is no SIM Operator Name
    // because the SIM was not set ready, and Display Name falls back to the network's long name.
    const QVariantMap expected{{"Name", "Home Net"}, {"Short Name", "Home"},
                               {"IMSI", "23410"},    {"Protocol", qint64(16)},
                               {"Mode", qint64(1)},  {"Display Name", "Home Net"}};
    EXPECT_TRUE(QRV::equal(rig->node()->objectForKey(QStringLiteral("QRV COPS")), expected))
        << QRV::description(rig->node()->objectForKey(QStringLiteral("QRV COPS"))).toStdString();
    const QList<QByteArray> sent = rig->sim().receivedCommands();
    // AT+COPS=3,n sets just the format of the answers, 0 for the long name, 1 for the short one
    // and 2 for the code, and leaves the registration alone. One full reading therefore takes
    // three queries, the number the traffic test counts with.
    for (const char* command : {"AT+CSCS=\"GSM\"", "AT+COPS=3,0", "AT+COPS=3,1", "AT+COPS=3,2"})
        EXPECT_TRUE(sent.contains(command)) << command;
    // The modem is left in numeric format for everyone else.
    EXPECT_EQ(rig->sim().state().copsFormat, 2);
}

TEST_F(ModemOperatorTest, NotRegisteredAsksOnlyTheNumericFormatAndGivesTheMode) {
    ModemScenario scenario = operatorScenario();
    scenario.regStat = 0;
    start(scenario, 0, false);
    performCOPS();
    // The name and code keys are missing altogether, not present with empty text.
    EXPECT_TRUE(
        QRV::equal(rig->node()->objectForKey(QStringLiteral("QRV COPS")), QVariantMap{{"Mode", qint64(1)}}))
        << QRV::description(rig->node()->objectForKey(QStringLiteral("QRV COPS"))).toStdString();
    const QList<QByteArray> sent = rig->sim().receivedCommands();
    EXPECT_TRUE(sent.contains("AT+COPS=3,2"));
    EXPECT_FALSE(sent.contains("AT+COPS=3,0"));
    EXPECT_FALSE(sent.contains("AT+COPS=3,1"));
}

TEST_F(ModemOperatorTest, ModemThatRefusesTheCharacterSetLosesItsOperator) {
    ModemScenario scenario = operatorScenario();
    scenario.vendor = {ModemReplyRule::answer("AT+CSCS=\"GSM\"", {}, QStringLiteral("ERROR"))};
    start(scenario, 1, false);
    // An old record is planted first. Without it the key would be absent anyway, and the check
    // below would pass even if the module did nothing.
    rig->node()->setObject(QVariantMap{{"IMSI", "99999"}}, QStringLiteral("QRV COPS"));
    performCOPS();
    EXPECT_FALSE(rig->node()->objectForKey(QStringLiteral("QRV COPS")).isValid());
    EXPECT_FALSE(rig->sim().receivedCommands().contains("AT+COPS?"));
}

TEST_F(ModemOperatorTest, TheSIMsNameWinsAndIsReadOncePerModem) {
    ModemScenario scenario = operatorScenario();
    // The two unusable OPL records stand between the good ones, so 23415 gets its name only if the
    // reading goes on past them.
    scenario.simFiles = {{28613, {kPNNTest, kPNNUCS2}},
                         {28614, {kOPL23410, kOPLIndex0, kOPLBeyond, kOPL23415}}};
    start(scenario, 1, true);
    TestLogCapture log;
    performCOPS();
    const QVariantMap cops = mapAt(rig->node(), QStringLiteral("QRV COPS"));
    EXPECT_EQ(cops.value("SIM Operator Name").toString(), QStringLiteral("Test"));
    EXPECT_EQ(cops.value("Name").toString(), QStringLiteral("Home Net"));
    EXPECT_EQ(cops.value("Display Name").toString(), QStringLiteral("Test"));
    // Records naming PNN 0 or one beyond the list are logged and skipped; the table goes on after them.
    const QVariantMap expectedNames{{"23410", "Test"}, {"23415", QString::fromUtf16(u"Стс")}};
    EXPECT_TRUE(QRV::equal(rig->node()->objectForKey(QStringLiteral("QRV PNN/OPL")), expectedNames))
        << QRV::description(rig->node()->objectForKey(QStringLiteral("QRV PNN/OPL"))).toStdString();
    EXPECT_EQ(log.count(QStringLiteral("OPL record with IMSI 26201 has index 0 outside PNN array")), 1);
    EXPECT_EQ(log.count(QStringLiteral("OPL record with IMSI 26202 has index 9 outside PNN array")), 1);

    // Cleared so that the reads of the first pass do not count. The second pass uses a new module
    // object, so what spares the SIM a second reading is not kept in the object itself.
    rig->sim().clearReceivedCommands();
    performCOPS();
    for (const QByteArray& command : rig->sim().receivedCommands())
        EXPECT_FALSE(command.startsWith("AT+CRSM")) << command.constData();
}

TEST_F(ModemOperatorTest, SIMNamesWaitForAReadySIMAndRecordReadingIsCapped) {
    ModemScenario scenario = operatorScenario();
    // A modem that answers every record number with a name.
    ModemReplyRule endless;
    // The pattern leaves the record number open, so no answer ever tells the module that the file
    // has ended.
    endless.regex = QStringLiteral("AT\\+CRSM=178,28613,\\d+,4,255");
    endless.lines = {QStringLiteral("+CRSM: 144,0,\"430584D4F29C0EFFFF\"")};
    endless.result = QStringLiteral("OK");
    endless.hasAnswer = true;
    scenario.vendor = {endless};
    start(scenario, 1, false);
    performCOPS();
    // A SIM that is not ready must leave no table behind, not even an empty one, and must not
    // count as read: the second call below still has to ask it for its names.
    EXPECT_FALSE(rig->node()->objectForKey(QStringLiteral("QRV PNN/OPL")).isValid());
    EXPECT_FALSE(rig->sim().receivedCommands().contains("AT+CRSM=178,28613,1,4,255"));

    rig->node()->setInteger(3, QRV_Framework_SIM_State_Key);
    performCOPS();
    int pnnReads = 0;
    for (const QByteArray& command : rig->sim().receivedCommands())
        pnnReads += command.startsWith("AT+CRSM=178,28613,") ? 1 : 0;
    // Without the cap this SIM would be read for ever. Reaching it is not treated as a failure,
    // since a table is still published.
    EXPECT_EQ(pnnReads, 255);
    EXPECT_TRUE(rig->node()->objectForKey(QStringLiteral("QRV PNN/OPL")).isValid());
}

TEST_F(ModemOperatorTest, ScanListsEveryNetworkNamedWithItsStatusAndGeneration) {
    start(operatorScenario(), 1, false);
    scan();
    const QVariantMap record = mapAt(rig->node(), QStringLiteral("QRV COPS Networks"));
    EXPECT_EQ(record.value("Status").toInt(), 3);
    EXPECT_TRUE(record.value("Last Checked").toDateTime().isValid());
    const QVariantList networks = record.value("Networks").toList();
    // Ends the test on a wrong count, because the loop below takes entries 0 to 2 with at(), which
    // must not go past the end.
    ASSERT_EQ(networks.size(), 3) << QRV::description(record).toStdString();
    struct Expected {
        const char* code;
        const char* display;
        int status;
        int rat;
    } expected[] = {{"23410", "Home Net", 2, 3}, {"23415", "Other (B)", 1, 4}, {"23420", "Barred", 3, 2}};
    for (int i = 0; i < 3; ++i) {
        const QVariantMap network = networks.at(i).toMap();
        EXPECT_EQ(network.value("IMSI").toString(), QLatin1String(expected[i].code)) << i;
        EXPECT_EQ(network.value("Display Name").toString(), QString::fromUtf8(expected[i].display)) << i;
        EXPECT_EQ(network.value("Status").toInt(), expected[i].status) << i;
        EXPECT_EQ(network.value("RAT").toInt(), expected[i].rat) << i;
        EXPECT_FALSE(network.contains("Mode")) << i;
    }
}

TEST_F(ModemOperatorTest, AScanOverSeveralLinesOrWithABadEntryKeepsTheGoodEntries) {
    struct Row {
        const char* what;
        QStringList lines;
        QStringList codes; // of the published networks, in order
        QList<int> rats;
    };
    // In the first row the second entry breaks off inside its name and is dropped, while the first
    // stays. In the second row technology 6 gives RAT 3 and technology 3 gives RAT 2, the entry
    // with the code 2x is dropped, the text junk is skipped, and the closing ranges (0-4) and
    // (0-2), the modes and formats the modem supports, must not be taken for networks.
    const Row rows[] = {
        {"cut off after the first entry",
         {QStringLiteral("+COPS: (2,\"Home Net\",\"Home\",\"23410\",2),(1,\"Oth")},
         {QStringLiteral("23410")},
         {3}},
        {"several lines, empty unquoted names, HSPA and EGPRS",
         {QStringLiteral("+COPS: (2,\"Home Net\",\"Home\",\"23410\",6) junk,"),
          QStringLiteral("(1,,,\"23415\",3),(1,\"Bad\",\"B\",\"2x\",2)"), QStringLiteral(",,(0-4),(0-2)")},
         {QStringLiteral("23410"), QStringLiteral("23415")},
         {3, 2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ModemScenario scenario = operatorScenario();
        scenario.vendor = {ModemReplyRule::answer("AT+COPS=?", row.lines)};
        start(scenario, 1, false);
        scan();
        const QVariantList networks =
            mapAt(rig->node(), QStringLiteral("QRV COPS Networks")).value("Networks").toList();
        QStringList codes;
        QList<int> rats;
        for (const QVariant& network : networks) {
            codes << network.toMap().value("IMSI").toString();
            rats << network.toMap().value("RAT").toInt();
        }
        EXPECT_EQ(codes, row.codes);
        EXPECT_EQ(rats, row.rats);
        // Each row needs a modem with its own answer, so the fixture is taken down inside the
        // loop, the client again before the rig.
        TearDown();
        client.reset();
        rig.reset();
    }
}

TEST_F(ModemOperatorTest, ARecordOfAnotherLengthIsReadAgainWithTheLengthTheSIMNames) {
    // A reply of 103 means a wrong length and carries the right one, 144,0 is success, and 106,131
    // says there is no such record. PNN record 1 is refused with 255, read with 9 and gives Test;
    // record 2 ends the list. The OPL file goes the same way with length 8, and its one record
    // ties 23410 to PNN 1.
    ModemScenario scenario = operatorScenario();
    // The SIM refuses 255 and names 9, then answers in lower case; its OPL file is empty.
    scenario.vendor = {
        ModemReplyRule::answer("AT+CRSM=178,28613,1,4,255", {QStringLiteral("+CRSM: 103,9")}),
        ModemReplyRule::answer("AT+CRSM=178,28613,1,4,9",
                               {QStringLiteral("+CRSM: 144,0,\"430584d4f29c0effff\"")}),
        ModemReplyRule::answer("AT+CRSM=178,28613,2,4,255", {QStringLiteral("+CRSM: 103,9")}),
        ModemReplyRule::answer("AT+CRSM=178,28613,2,4,9", {QStringLiteral("+CRSM: 106,131")}),
        ModemReplyRule::answer("AT+CRSM=178,28614,1,4,255", {QStringLiteral("+CRSM: 103,8")}),
        ModemReplyRule::answer("AT+CRSM=178,28614,1,4,8",
                               {QStringLiteral("+CRSM: 144,0,\"32f4010000fffe01\"")}),
        ModemReplyRule::answer("AT+CRSM=178,28614,2,4,255", {QStringLiteral("+CRSM: 103,8")}),
        ModemReplyRule::answer("AT+CRSM=178,28614,2,4,8", {QStringLiteral("+CRSM: 106,131")}),
    };
    start(scenario, 1, true);
    performCOPS();
    EXPECT_TRUE(
        QRV::equal(rig->node()->objectForKey(QStringLiteral("QRV PNN/OPL")), QVariantMap{{"23410", "Test"}}))
        << QRV::description(rig->node()->objectForKey(QStringLiteral("QRV PNN/OPL"))).toStdString();
    EXPECT_EQ(mapAt(rig->node(), QStringLiteral("QRV COPS")).value("Display Name").toString(),
              QStringLiteral("Test"));
    // Once each: a SIM that keeps refusing is not asked in a loop.
    EXPECT_EQ(rig->sim().receivedCommands().count("AT+CRSM=178,28613,2,4,9"), 1);
}

TEST_F(ModemOperatorTest, FailedScansPublishADoneRecordWithoutNetworks) {
    const QStringList answers[] = {
        {QStringLiteral("+COPS: what")},
        {},
    };
    for (const QStringList& lines : answers) {
        ModemScenario scenario = operatorScenario();
        // The empty list plays a modem that refuses the scan with an error; the other answer ends
        // in OK but holds no entry.
        scenario.vendor = {ModemReplyRule::answer(
            "AT+COPS=?", lines, lines.isEmpty() ? QStringLiteral("+CME ERROR: 30") : QStringLiteral("OK"))};
        start(scenario, 1, false);
        scan();
        const QVariantMap record = mapAt(rig->node(), QStringLiteral("QRV COPS Networks"));
        // Status 3 means the scan is over, whatever came of it, so a reader is not left waiting on
        // a failed one. The failure shows in the missing Networks key, not in an empty list.
        EXPECT_EQ(record.value("Status").toInt(), 3) << lines.value(0).toStdString();
        EXPECT_FALSE(record.contains("Networks")) << lines.value(0).toStdString();
        TearDown();
        client.reset();
        rig.reset();
    }
}

TEST_F(ModemOperatorTest, ASlowScanShowsScanningUntilItEnds) {
    start(operatorScenario(), 1, false);
    rig->sim().setDelay("AT+COPS=?", 3000);
    // scan() blocks until the modem has answered, so it needs a thread of its own. The async
    // policy matters: a deferred call would not begin before get(), and the wait for the command
    // would run out. If that wait fails, the future's destructor still waits for the scan before
    // the rig is stopped.
    auto done = std::async(std::launch::async, [this] { scan(); });
    ASSERT_TRUE(rig->sim().waitForCommand("AT+COPS=?", 10000));
    // The scan record says "scanning" while the modem has not answered.
    EXPECT_EQ(mapAt(rig->node(), QStringLiteral("QRV COPS Networks")).value("Status").toInt(), 1);
    done.get();
    const QVariantMap record = mapAt(rig->node(), QStringLiteral("QRV COPS Networks"));
    EXPECT_EQ(record.value("Status").toInt(), 3);
    EXPECT_EQ(record.value("Networks").toList().size(), 3);
}

TEST_F(ModemOperatorTest, TheCombinedThreadFollowsTheRegistrationAndScansOnRequest) {
    rig = std::make_unique<ModemThreadTestRig>(operatorScenario());
    QString error;
    ASSERT_TRUE(rig->start(&error)) << error.toStdString();
    const QRV_Framework_StorageRef node = rig->node();
    QRV_Framework_Operator_RegisterModules();
    auto combined = std::make_shared<QRV_Framework_Thread_Device_Combined_AT>(rig->record());
    ASSERT_TRUE(combined->QRV_Framework_Thread_Launch());
    const auto imsi = [&] { return mapAt(node, QStringLiteral("QRV COPS")).value("IMSI").toString(); };
    ASSERT_TRUE(
        eventuallyTrue([&] { return node->objectForKey(QStringLiteral("QRV COPS Module")).isValid(); }));

    node->setInteger(1, QRV_Framework_Network_CREG_Key);
    EXPECT_TRUE(eventuallyTrue([&] { return imsi() == QLatin1String("23410"); })) << imsi().toStdString();

    // The modem changes first and the key after it. The other way round, the module could ask
    // while the simulator still names the old operator.
    rig->sim().modifyState([](ModemSimulatorState& state) {
        state.currentOperator = QStringLiteral("23415");
        state.regStat = 5;
    });
    node->setInteger(5, QRV_Framework_Network_CREG_Key);
    EXPECT_TRUE(eventuallyTrue([&] { return imsi() == QLatin1String("23415"); })) << imsi().toStdString();

    // From another thread the update runs on the combined thread and is done when the call returns.
    rig->sim().modifyState([](ModemSimulatorState& state) {
        state.currentOperator = QStringLiteral("23410");
        state.regStat = 1;
    });
    // The test does not write the registration key this time. It relies on this call for the new
    // code and compares it at once, without waiting.
    QRV_Framework_Module_ModemCOPS::ForceUpdate(node);
    EXPECT_EQ(imsi(), QStringLiteral("23410"));

    QRV_Framework_Modem_UpdateNetworks(node);
    EXPECT_TRUE(eventuallyTrue([&] {
        return mapAt(node, QStringLiteral("QRV COPS Networks")).value("Networks").toList().size() == 3;
    }));

    combined->QRV_Framework_Thread_Quit();
    // The keys are checked after the thread has ended, since quitting and having ended are two
    // different moments.
    ASSERT_TRUE(combined->GetSystemThread()->wait(60000));
    EXPECT_FALSE(node->objectForKey(QStringLiteral("QRV COPS Module")).isValid());
    EXPECT_FALSE(node->objectForKey(QStringLiteral("QRV Combined Device Thread")).isValid());
}

TEST(ModemOperatorTraffic, TheOperatorIsAskedOncePerChangeOfTheRegistration) {
    // Each domain's answer and report publishes the registration again; the operator is asked (three
    // formats while registered) once per change of state or cell, not at every publication.
    QRV_Framework_Module_ModemCREG::RegisterModule();
    QRV_Framework_Operator_RegisterModules();
    ModemModulesTestRig rig(operatorScenario());
    QString error;
    ASSERT_TRUE(rig.start(&error)) << error.toStdString();
    const QRV_Framework_StorageRef node = rig.node();
    const auto imsi = [&] { return mapAt(node, QStringLiteral("QRV COPS")).value("IMSI").toString(); };
    const auto asked = [&] { return int(rig.sim().receivedCommands().count("AT+COPS?")); };
    // An update is forced through the thread's event loop, while storage notifications come in its queue
    // of packages: a package sent after the registration was published is handled after its notification.
    const auto handled = [&] {
        const auto thread = QRV::objectAs<QRV_Framework_Thread_Device_Combined_AT>(
            node->objectForKey(QRV_Framework_Modem_CombinedThread_Key));
        ASSERT_TRUE(thread);
        thread->QRV_Framework_Thread_RunCommand({{"Command", "Nothing"}});
    };
    node->setBool(true, QStringLiteral("Initialized"));
    ASSERT_TRUE(rig.waitFor(QRV_Framework_SIM_State_Key, 3));
    ASSERT_TRUE(eventuallyTrue([&] { return imsi() == QLatin1String("23410"); })) << imsi().toStdString();
    // The last registration query has been answered and what its answers brought is handled.
    ASSERT_TRUE(rig.sim().waitForCommand("AT+C5GREG?", 20000));
    ASSERT_TRUE(eventuallyTrue([&] { return rig.sim().receivedCommands().count("AT+CEREG?") == 1; }));
    handled();
    QRV_Framework_Module_ModemCOPS::ForceUpdate(node);
    // The first 3 are the reading after the registration, the other 3 the forced update, which
    // asks even when nothing has changed. One needless reading after a repeated publication would
    // raise the count to 9.
    EXPECT_EQ(asked(), 3 + 3);

    // Roaming: every domain reports the new state, and the operator is asked once more.
    rig.sim().modifyState([](ModemSimulatorState& state) {
        state.currentOperator = QStringLiteral("23415");
        state.regStat = 5;
    });
    // Waiting here keeps the two changes apart: if the cell changed before the roaming had been
    // read, one reading could serve for both and the count below would come out too low.
    ASSERT_TRUE(eventuallyTrue([&] { return imsi() == QLatin1String("23415"); })) << imsi().toStdString();
    // A new cell of the same network.
    rig.sim().modifyState([](ModemSimulatorState& state) { state.ci = QStringLiteral("0B2C3D5"); });
    // The ci is published with its last four digits: 0B2C3D5 becomes C3D5.
    ASSERT_TRUE(rig.waitFor(QRV_Framework_Network_CREGCell_Key,
                            QVariantMap{{QStringLiteral("lac"), QStringLiteral("00C3")},
                                        {QStringLiteral("ci"), QStringLiteral("C3D5")}}));
    handled();
    QRV_Framework_Module_ModemCOPS::ForceUpdate(node);
    // 6 from before, 3 for roaming, 3 for the new cell and 3 for the forced update make 15.
    EXPECT_EQ(asked(), 6 + 3 + 3 + 3);
    rig.stop();
}

TEST(ModemOperatorHandover, EveryValueTheOperatorKeyTakesNamesAWholeOperator) {
    // The whole road of a handover: the modem reports a new cell, the registration module republishes
    // "QRV CREG" and the operator module reads the new operator. A window that redraws at any of these
    // notifications must find a complete record, never none and never one without its names.
    QRV_Framework_Module_ModemCREG::RegisterModule();
    QRV_Framework_Operator_RegisterModules();
    ModemModulesTestRig rig(operatorScenario());
    QString error;
    ASSERT_TRUE(rig.start(&error)) << error.toStdString();
    const QRV_Framework_StorageRef node = rig.node();
    const auto imsi = [&] { return mapAt(node, QStringLiteral("QRV COPS")).value("IMSI").toString(); };
    node->setBool(true, QStringLiteral("Initialized"));
    ASSERT_TRUE(rig.waitFor(QRV_Framework_SIM_State_Key, 3));
    ASSERT_TRUE(eventuallyTrue([&] { return imsi() == QLatin1String("23410"); })) << imsi().toStdString();

    // The subscription is made and released on the watcher's thread. It begins after the first
    // operator is known, so even the value given on subscribing has to be a full record.
    const auto watcher = FrameworkTestThread::start();
    QRV_Framework_Storage_SubscriptionRef subscription;
    watcher->run([&] { subscription = node->Subscribe(QStringLiteral("QRV COPS")); });
    const int handovers = 10;
    for (int i = 0; i < handovers; ++i) {
        // The start is 23410, so the first pass goes to 23415 and the next one home again, and
        // each of the ten is a real change. The cell changes along with the operator, while the
        // test leaves the registration state as it is.
        const bool home = i % 2;
        rig.sim().modifyState([home](ModemSimulatorState& state) {
            state.currentOperator = home ? QStringLiteral("23410") : QStringLiteral("23415");
            state.ci = home ? QStringLiteral("C3D4") : QStringLiteral("C3D5");
        });
        const QString expected = home ? QStringLiteral("23410") : QStringLiteral("23415");
        ASSERT_TRUE(eventuallyTrue([&] { return imsi() == expected; })) << i << " " << imsi().toStdString();
    }
    watcher->drain();
    const std::vector<FrameworkTestThread::Notification> seen = watcher->notifications();
    // The value when subscribing and at least one new record per handover.
    EXPECT_GT(seen.size(), std::size_t(handovers));
    for (const FrameworkTestThread::Notification& notification : seen) {
        const QString shown = QRV::description(notification.value);
        // A removed key would arrive as a value that is no dictionary. This catches an operator
        // that vanishes for a moment between two records, which the polling in the loop above
        // could miss.
        ASSERT_TRUE(QRV::isDictionary(notification.value)) << shown.toStdString();
        const QVariantMap record = notification.value.toMap();
        EXPECT_TRUE(QStringList({"23410", "23415"}).contains(record.value("IMSI").toString()))
            << shown.toStdString();
        for (const char* key : {"Name", "Short Name", "Display Name"})
            EXPECT_FALSE(record.value(key).toString().isEmpty()) << key << " " << shown.toStdString();
    }
    watcher->run([&] { subscription.reset(); });
    watcher->stop();
    rig.stop();
}

} // namespace operator_e2e
