// Modem initialisation over the modem simulator: the commands a modem receives, in order, and the identity
// and vendor keys its node shows afterwards.
#include "Modules/QRV_Framework_Module_ModemInit.h"

#include "AT/QRV_Framework_Modem.h"
#include "Modules/ModemModuleTestKit.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "support/TestLogCapture.h"

#include <gtest/gtest.h>

namespace modeminit_test {

using namespace modem_module_kit;

// A modem thread over the simulator with an initialisation thread launched on it.
class InitRun {
public:
    explicit InitRun(const ModemScenario& scenario) : rig(scenario) {}
    ~InitRun() { stop(); }

    bool start(const std::function<void(ModemSimulator&)>& beforeLaunch = {}) {
        QString error;
        if (!rig.start(&error)) {
            ADD_FAILURE() << error.toStdString();
            return false;
        }
        if (beforeLaunch) beforeLaunch(rig.sim());
        init = std::make_shared<QRV_Framework_Module_ModemInit>(rig.record());
        return init->QRV_Framework_Thread_Launch();
    }
    bool waitInitialized(int timeoutMs = 10000) {
        return waitForValue(rig.node(), QRV_Framework_Modem_Initialized_Key, true, timeoutMs);
    }
    void stopInit() {
        if (!init) return;
        init->QRV_Framework_Thread_Quit();
        if (QThread* system = init->GetSystemThread()) system->wait();
        init.reset();
    }
    void stop() {
        stopInit();
        rig.stop();
    }
    QVariant value(const QString& key) { return rig.node()->objectForKey(key); }

    ModemThreadTestRig rig;
    std::shared_ptr<QRV_Framework_Module_ModemInit> init;
};

ModemScenario scenarioOf(const char* personality) {
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    EXPECT_TRUE(ModemScenario::withPersonality(QString::fromLatin1(personality), &scenario)) << personality;
    return scenario;
}

TEST(ModemInit, SynchronisesThenSendsTheSequenceInOrder) {
    ManualClock time;
    ModemScenario scenario = scenarioOf("huawei");
    scenario.cfun = 0; // the radio is off: initialisation switches it on
    InitRun run(scenario);
    ASSERT_TRUE(run.start([](ModemSimulator& sim) { sim.setNeverAnswer("ATZE1", 1); }));
    // Attempt 1 gets no answer within its 5 seconds.
    ASSERT_TRUE(run.rig.sim().waitForCommand("ATZE1", 5000));
    time.clock->advance(5001);
    ASSERT_TRUE(run.waitInitialized());

    const QList<QByteArray> expected = {
        "ATZE1",     "AT",        "ATZE1",         "AT",       "AT+CMEE=1", "AT^CURC=1", "AT+CREG=0",
        "AT+EIND=0", "AT+ECSQ=0", "AT+PSBEARER=0", "AT+CGMI",  "AT+CGMM",   "AT+CFUN?",  "AT+CFUN=1",
        "AT+CFUN?",  "AT+CGSN",   "AT+CGMR",       "AT^HWVER",
    };
    const QList<QByteArray> received = run.rig.sim().receivedCommands();
    ASSERT_GE(received.size(), expected.size());
    EXPECT_EQ(received.mid(0, expected.size()), expected);
    // The second attempt's "AT" ends with Ctrl-Z, which ends a text prompt and never reaches a command line.
    EXPECT_TRUE(
        run.rig.sim().receivedBytes(0).startsWith(QByteArray("ATZE1\rAT") + char(0x1A) + "\rATZE1\rAT\r"))
        << run.rig.sim().receivedBytes(0).left(40).toStdString();

    EXPECT_TRUE(QRV::equal(run.value(QStringLiteral("QRV CGMI")), QStringLiteral("huawei")));
    EXPECT_TRUE(QRV::equal(run.value(QStringLiteral("QRV CGMM")), QStringLiteral("E1750")));
    EXPECT_TRUE(QRV::equal(run.value(QStringLiteral("QRV CGMR")), QStringLiteral("11.126.85.00.209")));
    EXPECT_TRUE(QRV::equal(run.value(QStringLiteral("QRV IMEI")), QStringLiteral("351234567890123")));
    EXPECT_TRUE(QRV::equal(run.value(QStringLiteral("QRV Hardware Version")), QStringLiteral("CD1E3531SM")));
    EXPECT_TRUE(QRV::equal(run.value(QStringLiteral("QRV CFUN")), 2));
    EXPECT_TRUE(run.rig.sim().state().cfun == 1);
    const QVariant phone = run.value(QStringLiteral("QRV UQE Phone"));
    EXPECT_TRUE(QRV::isDictionary(phone) && phone.toMap().contains(QStringLiteral("UQE ID")))
        << QRV::description(phone).toStdString();
    EXPECT_FALSE(run.value(QStringLiteral("QRV Serial Number")).isValid());
}

TEST(ModemInit, IdentityAnswersBecomeTheKeys) {
    const QString hw = QStringLiteral("QRV Hardware Version");
    const QString imei = QStringLiteral("QRV IMEI");
    const QString serial = QStringLiteral("QRV Serial Number");
    struct Row {
        const char* what;
        QList<ModemReplyRule> rules;
        QVariantMap expected; // key -> value; an absent value: the key must be absent
    };
    const Row rows[] = {
        {"manufacturer with its prefix",
         {ModemReplyRule::answer("AT+CGMI", {QStringLiteral("+CGMI: huawei")})},
         {{QStringLiteral("QRV CGMI"), QStringLiteral("huawei")}}},
        {"two plain lines, trimmed",
         {ModemReplyRule::answer("AT+CGMM",
                                 {QStringLiteral("  First line "), QStringLiteral("Second line\t")})},
         {{QStringLiteral("QRV CGMM"), QStringLiteral("First line\nSecond line")}}},
        {"IMEI and serial number",
         {ModemReplyRule::answer("AT+CGSN", {QStringLiteral("356938035643809,SN12345")})},
         {{imei, QStringLiteral("356938035643809")}, {serial, QStringLiteral("SN12345")}}},
        {"an answer beginning with a letter",
         {ModemReplyRule::answer("AT+CGSN", {QStringLiteral("A356938035643809,SN12345")})},
         {{imei, QVariant()}, {serial, QVariant()}}},
        {"a refused identity query",
         {ModemReplyRule::answer("AT+CGMR", {}, QStringLiteral("+CME ERROR: 4"))},
         {{QStringLiteral("QRV CGMR"), QVariant()}}},
        {"hardware version in quotes",
         {ModemReplyRule::answer("AT^HWVER", {QStringLiteral("^HWVER:\"CH1E3531SM\"")})},
         {{hw, QStringLiteral("CH1E3531SM")}}},
        {"two-line hardware version: the other vendor's query decides",
         {ModemReplyRule::answer("AT^HWVER",
                                 {QStringLiteral("^HWVER:\"A\""), QStringLiteral("^HWVER:\"B\"")}),
          ModemReplyRule::answer("AT_OHWV", {QStringLiteral("_OHWV: 2.1")})},
         {{hw, QStringLiteral("2.1")}}},
        {"a lone double quote is kept",
         {ModemReplyRule::answer("AT^HWVER", {QStringLiteral("^HWVER:\"")})},
         {{hw, QStringLiteral("\"")}}},
        {"no vendor knows the hardware version", {}, {{hw, QVariant()}}},
    };
    for (const Row& row : rows) {
        ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
        scenario.vendor = row.rules;
        InitRun run(scenario);
        ASSERT_TRUE(run.start()) << row.what;
        ASSERT_TRUE(run.waitInitialized()) << row.what;
        for (auto it = row.expected.constBegin(); it != row.expected.constEnd(); ++it) {
            const QVariant value = run.value(it.key());
            EXPECT_TRUE(it.value().isValid() ? QRV::equal(value, it.value()) : !value.isValid())
                << row.what << ": " << it.key().toStdString() << " is "
                << QRV::description(value).toStdString();
        }
    }
}

TEST(ModemInit, TheSameVendorLineNotifiesItsSubscribersOnce) {
    InitRun run(scenarioOf("huawei"));
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitInitialized());
    auto watcher = FrameworkTestThread::start();
    QRV_Framework_Storage_SubscriptionRef subscription;
    const QRV_Framework_StorageRef node = run.rig.node();
    watcher->run([&] { subscription = node->Subscribe(QStringLiteral("Huawei Unsolicited RSSI")); });
    ASSERT_TRUE(watcher->waitForNotifications(1)); // the value now: none

    for (const char* line : {"^RSSI:17", "^RSSI:17", "^RSSI:18"})
        run.rig.sim().injectUnsolicited(line);
    ASSERT_TRUE(watcher->waitForNotifications(3));
    // A fourth, for the second "^RSSI:17", would have come before the one for 18.
    const auto notifications = watcher->notifications();
    ASSERT_EQ(notifications.size(), 3u);
    EXPECT_FALSE(notifications[0].value.isValid());
    EXPECT_TRUE(QRV::equal(notifications[1].value, QByteArray("^RSSI:17")));
    EXPECT_TRUE(QRV::equal(notifications[2].value, QByteArray("^RSSI:18")));
    watcher->run([&] { subscription.reset(); });
    watcher->stop();
}

TEST(ModemInit, RefusedReportSwitchInstallsNoCollector) {
    ModemScenario scenario = scenarioOf("huawei");
    scenario.vendor = {ModemReplyRule::answer("AT^CURC=1", {}, QStringLiteral("ERROR"))};
    InitRun run(scenario);
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitInitialized());
    // Without the collector the line stays an ordinary one, part of the answer it came in.
    run.rig.sim().addRule(
        ModemReplyRule::answer("AT+CSQ", {QStringLiteral("^RSSI:17"), QStringLiteral("+CSQ: 17,99")}));
    auto client = run.rig.makeClient();
    QList<QByteArray> lines;
    client->run([&] { lines = QRV_Framework_Modem_Send("AT+CSQ").informationLines(); });
    client->stop();
    EXPECT_EQ(lines, (QList<QByteArray>{"^RSSI:17", "+CSQ: 17,99"}));
    EXPECT_FALSE(run.value(QStringLiteral("Huawei Unsolicited RSSI")).isValid());
}

TEST(ModemInit, VendorLinesAreSwallowedOnlyOnAModemOfThatManufacturer) {
    struct Row {
        const char* what;
        const char* personality;
        QList<ModemReplyRule> rules;
        bool swallowed;
    };
    const Row rows[] = {
        {"\"ZTE CORPORATION\"", "zte", {}, true},
        {"another manufacturer", "generic", {}, false},
        {"the name in other case",
         "zte",
         {ModemReplyRule::answer("AT+CGMI", {QStringLiteral("zte corporation")})},
         false},
        {"no manufacturer", "zte", {ModemReplyRule::answer("AT+CGMI", {}, QStringLiteral("ERROR"))}, false},
    };
    for (const Row& row : rows) {
        ModemScenario scenario = scenarioOf(row.personality);
        scenario.vendor = row.rules;
        InitRun run(scenario);
        ASSERT_TRUE(run.start()) << row.what;
        ASSERT_TRUE(run.waitInitialized()) << row.what;
        run.rig.sim().addRule(
            ModemReplyRule::answer("AT+CSQ", {QStringLiteral("+ZSTI: 1,1"), QStringLiteral("+CSQ: 20,99")}));
        auto client = run.rig.makeClient();
        QList<QByteArray> lines;
        client->run([&] { lines = QRV_Framework_Modem_Send("AT+CSQ").informationLines(); });
        client->stop();
        const QList<QByteArray> expected =
            row.swallowed ? QList<QByteArray>{"+CSQ: 20,99"} : QList<QByteArray>{"+ZSTI: 1,1", "+CSQ: 20,99"};
        EXPECT_EQ(lines, expected) << row.what;
    }
}

// Times out, on the manual clock, each sending of the one command the modem never answers as expected,
// once the modem has received it: moving the clock while an answered command is on its way would time that
// one out instead.
class TimeOuts {
public:
    TimeOuts(ManualClock& time, const ModemSimulator& sim, QByteArray unanswered)
        : m_time(time), m_sim(sim), m_unanswered(std::move(unanswered)) {}

    bool until(const std::function<bool()>& done, int timeoutMs = 10000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            const int received = m_unanswered.isEmpty() ? 0 : unansweredSent();
            if (received > m_timedOut && (!m_answered || m_answered(received))) {
                m_timedOut = received;
                // At once: what the simulator answers after the time-out is the late answer of a command
                // given up, which the engine drops.
                m_time.clock->advance(5001);
            }
            QThread::msleep(5);
        }
        return true;
    }
    // Times a sending out only once this holds for the number of sendings so far (the modem's answer that
    // is not taken has come).
    void waitBeforeTimeOut(std::function<bool(int)> answered) { m_answered = std::move(answered); }

private:
    int unansweredSent() const {
        const QList<QByteArray> commands = m_sim.receivedCommands();
        int sent = 0;
        // The end of a text prompt ("AT" and Ctrl-Z, answered at once) reaches the simulator as "AT" too:
        // only the "AT" that follows "ATZE1" is the synchronisation's own, which the modem leaves unanswered.
        for (qsizetype i = 0; i < commands.size(); ++i)
            if (commands[i] == m_unanswered &&
                (m_unanswered != "AT" || (i > 0 && commands[i - 1] == "ATZE1")))
                ++sent;
        return sent;
    }

    ManualClock& m_time;
    const ModemSimulator& m_sim;
    QByteArray m_unanswered;
    int m_timedOut = 0;
    std::function<bool(int)> m_answered;
};

TEST(ModemInit, ModemThatNeverAnswersAsExpectedIsReportedWithTheCommandThatFailed) {
    const QString notResponding = QStringLiteral("QRV Modem Not Responding");
    ModemReplyRule noEcho;
    noEcho.regex = QStringLiteral("AT.*");
    noEcho.echo = false;
    struct Row {
        const char* what;
        ModemReplyRule rule;
        QByteArray unanswered; // the command whose time-out ends each attempt, if any
        const char* reported;  // the failed command and its own answer, as the report quotes them
        bool noEcho;           // what fails is the echo: the modem answers
    };
    const Row rows[] = {
        // The time-out may come before or after the echo: "TIMEOUT" or nothing.
        {"silent modem", ModemReplyRule::never("ATZE1"), "ATZE1", "\"ATZE1\" answered ", false},
        {"\"AT\" answered with ERROR",
         ModemReplyRule::answer("AT", {}, QStringLiteral("ERROR")),
         {},
         "\"AT\" answered \"ERROR\"",
         false},
        {"\"AT\" answered with a CME error",
         ModemReplyRule::answer("AT", {}, QStringLiteral("+CME ERROR: 100")),
         {},
         "\"AT\" answered \"+CME ERROR: 100\"",
         false},
        // Its "OK" without the echo is not taken for the answer, and the report says so.
        {"modem that never echoes", noEcho, "AT",
         "\"AT\" was not echoed: its answer \"OK\" came without the echo and was not taken", true},
    };
    const QString doesNotEcho = QStringLiteral("QRV Modem Does Not Echo");
    for (const Row& row : rows) {
        ManualClock time;
        TestLogCapture log;
        InitRun run(ModemThreadTestRig::twoPortScenario());
        ASSERT_TRUE(run.start([&](ModemSimulator& sim) { sim.addRule(row.rule); })) << row.what;
        TimeOuts timeOuts(time, run.rig.sim(), row.unanswered);
        // The answer without echo is dropped before the time-out, so the report can name it.
        if (!row.rule.echo)
            timeOuts.waitBeforeTimeOut(
                [&](int sent) { return log.count(QStringLiteral("Ignoring --- need echo")) >= sent; });
        const QString report = row.noEcho ? QStringLiteral("does not echo commands after 3 attempts")
                                          : QStringLiteral("does not respond after 3 attempts");
        ASSERT_TRUE(timeOuts.until([&] { return log.count(report) > 0; }))
            << row.what << "\n"
            << qPrintable(log.messages().join("\n"));
        const QStringList errors = log.messages(QRV_Log_Error).filter(report);
        ASSERT_EQ(errors.size(), 1) << row.what;
        EXPECT_TRUE(errors.first().contains(QString::fromLatin1(row.reported)))
            << row.what << ": " << qPrintable(errors.first());
        EXPECT_TRUE(QRV::equal(run.value(notResponding), true)) << row.what;
        // The window tells a modem that answers without echo from one that does not answer.
        if (row.noEcho)
            EXPECT_TRUE(QRV::equal(run.value(doesNotEcho), true)) << row.what;
        else
            EXPECT_FALSE(run.value(doesNotEcho).isValid()) << row.what;
        EXPECT_FALSE(run.value(QStringLiteral("Initialized")).isValid()) << row.what;
        // Every failed attempt names the command that failed, not the one before it.
        EXPECT_EQ(log.messages(QRV_Log_Trace).filter(QString::fromLatin1(row.reported)).size(), 2)
            << row.what;

        // The next rounds come paced, not as fast as the modem answers; the report is not repeated.
        const int sent = int(run.rig.sim().receivedCommands().size());
        QThread::msleep(100);
        EXPECT_EQ(int(run.rig.sim().receivedCommands().size()), sent) << row.what;
        time.clock->advance(10000);
        ASSERT_TRUE(timeOuts.until([&] { return log.count(QStringLiteral("attempt 4 failed")) > 0; }))
            << row.what;
        EXPECT_EQ(log.count(report), 1) << row.what;

        // A modem that comes to answer is initialised after all, and no longer reported.
        run.rig.sim().clearRules();
        time.clock->advance(10000);
        TimeOuts none(time, run.rig.sim(), {}); // every command is answered now
        ASSERT_TRUE(none.until([&] { return QRV::equal(run.value(QStringLiteral("Initialized")), true); }))
            << row.what;
        EXPECT_FALSE(run.value(notResponding).isValid()) << row.what;
        EXPECT_FALSE(run.value(doesNotEcho).isValid()) << row.what;
    }
}

TEST(ModemInit, SilentModemStopsWhenTold) {
    ManualClock time;
    TestLogCapture log;
    InitRun run(ModemThreadTestRig::twoPortScenario());
    ASSERT_TRUE(run.start([](ModemSimulator& sim) { sim.setNeverAnswer("ATZE1"); }));
    TimeOuts timeOuts(time, run.rig.sim(), "ATZE1");
    ASSERT_TRUE(timeOuts.until([&] { return log.count(QStringLiteral("does not respond")) > 0; }));
    // Told to quit in the pause between rounds: it ends within a second, without another round.
    const int sent = commandCount(run.rig.sim(), "ATZE1");
    run.init->QRV_Framework_Thread_Quit();
    time.clock->advance(1000);
    ASSERT_TRUE(run.init->GetSystemThread()->wait(5000));
    EXPECT_EQ(commandCount(run.rig.sim(), "ATZE1"), sent);
    EXPECT_FALSE(run.value(QStringLiteral("Initialized")).isValid());
}

TEST(ModemInit, SynchronisationEndsWhenTheModemGoes) {
    TestLogCapture log;
    InitRun run(ModemThreadTestRig::twoPortScenario());
    ASSERT_TRUE(run.start([](ModemSimulator& sim) { sim.setNeverAnswer("ATZE1"); }));
    ASSERT_TRUE(waitForCommandCount(run.rig.sim(), "ATZE1", 1));
    // The modem thread ends (the modem was unplugged); the command in flight is answered with nothing.
    run.rig.thread()->QRV_Framework_Thread_Quit();
    ASSERT_TRUE(log.waitFor(QStringLiteral("Modem synchronisation given up: the modem is gone")));
    run.init->GetSystemThread()->wait();
    EXPECT_FALSE(run.value(QStringLiteral("Initialized")).isValid());
}

} // namespace modeminit_test
