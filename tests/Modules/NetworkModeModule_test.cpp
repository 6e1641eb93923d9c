// The network technology module over the modem simulator: which vendor answers, what the modem node
// shows, and when the modem is polled.
#include "AT/QRV_Framework_Modem.h"
#include "Modules/QRV_Framework_Module_NetworkMode.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "TechnologyTestKit.h"

#include <QtTest/QTest>

namespace networkmode_module_test {

using technology_kit::scenarioOf;
using technology_kit::TechnologyRig;

struct NetworkModeRow {
    const char* what;
    ModemScenario scenario;
    QVariant expected; // absent: the key is removed
};

ModemScenario withTechnology(const QString& vendor, const std::function<void(ModemScenario&)>& change) {
    ModemScenario scenario = scenarioOf(vendor);
    change(scenario);
    return scenario;
}

TEST(NetworkModeModule, EachVendorsReportBecomesTheNetworkType) {
    const NetworkModeRow rows[] = {
        {"ZTE HSPA+", withTechnology("zte", [](ModemScenario& s) { s.technology.network = "HSPA+"; }), 20},
        {"ZTE GPRS/EDGE", withTechnology("zte", [](ModemScenario& s) { s.technology.network = "GPRS/EDGE"; }),
         3},
        {"Alcatel DC-HSPA+",
         withTechnology("alcatel", [](ModemScenario& s) { s.technology.network = "DC-HSPA+"; }), 23},
        {"Huawei sub-mode 46", withTechnology("huawei", [](ModemScenario& s) { s.technology.submode = 46; }),
         23},
        {"Huawei unknown sub-mode, system mode 3",
         withTechnology("huawei",
                        [](ModemScenario& s) {
                            s.technology.submode = 99;
                            s.technology.sysmode = 3;
                        }),
         16},
        {"Huawei without SYSINFOEX",
         withTechnology("huawei",
                        [](ModemScenario& s) {
                            s.technology.sysinfoEx = false;
                            s.technology.sysinfoSubmode = 17;
                        }),
         21},
        {"Huawei answering neither",
         withTechnology("huawei",
                        [](ModemScenario& s) {
                            s.technology.sysinfoEx = false;
                            s.overrides = {ModemReplyRule::answer("AT^SYSINFO", {}, "ERROR")};
                        }),
         QVariant()},
        {"D-Link HSDPA", withTechnology("dlink", [](ModemScenario& s) { s.technology.erat = 4; }), 17},
    };
    for (const NetworkModeRow& row : rows) {
        TechnologyRig rig(row.scenario);
        ASSERT_TRUE(rig.start<QRV_Framework_Module_NetworkMode>()) << row.what;
        rig.node()->setInteger(1, QStringLiteral("QRV Network Type")); // a stale value from before
        rig.node()->setInteger(3, QStringLiteral("QRV SIM"));
        if (row.expected.isValid())
            EXPECT_TRUE(rig.shows(QStringLiteral("QRV Network Type"), row.expected)) << row.what;
        else
            EXPECT_TRUE(technology_kit::eventually([&] {
                return rig.count("AT^SYSINFO") >= 1 &&
                       !rig.node()->objectForKey("QRV Network Type").isValid();
            })) << row.what;
    }
}

TEST(NetworkModeModule, AModemWithoutVendorCommandsFollowsTheOperator) {
    TechnologyRig rig(scenarioOf(QString()));
    ASSERT_TRUE(rig.start<QRV_Framework_Module_NetworkMode>());
    rig.node()->setObject(QVariantMap{{QStringLiteral("Protocol"), 30}}, QStringLiteral("QRV COPS"));
    rig.node()->setInteger(3, QStringLiteral("QRV SIM"));
    EXPECT_TRUE(rig.shows(QStringLiteral("QRV Network Type"), 30));
    rig.node()->setObject(QVariantMap{{QStringLiteral("Protocol"), 16}}, QStringLiteral("QRV COPS"));
    EXPECT_TRUE(rig.shows(QStringLiteral("QRV Network Type"), 16));
    // Every vendor was asked once and none claimed the modem.
    for (const QByteArray command : {"AT+ZPAS?", "AT^CURC?", "AT_OCTI=1", "AT+SSND?", "AT+ERAT?"})
        EXPECT_EQ(rig.count(command), 1) << command.constData();
}

// Every vendor's road: the type goes when the SIM leaves the ready state, nothing the vendor reports while
// it is away brings it back (the collector's keys, a pending operator update, a vendor line, polling), and
// once the SIM is ready again the modem is read afresh.
TEST(NetworkModeModule, TheTypeGoesWithTheReadySIMForEveryVendorAndComesBackWithIt) {
    const QString type = QStringLiteral("QRV Network Type");
    const QString sim = QStringLiteral("QRV SIM");
    const QString cops = QStringLiteral("QRV COPS");
    auto setCOPS = [cops](TechnologyRig& rig, int protocol) {
        rig.node()->setObject(QVariantMap{{QStringLiteral("Protocol"), protocol}}, cops);
    };
    auto leave = [sim](TechnologyRig& rig) { rig.node()->setInteger(1, sim); };
    struct Row {
        const char* vendor;
        std::function<void(TechnologyRig&)> beforeReady;
        int ready;
        // Done around the SIM leaving (which it does itself): what could publish a type while it is away,
        // and a change of the modem's technology that only a fresh reading shows.
        std::function<void(TechnologyRig&)> whileAway;
        int readyAgain;
    };
    const Row rows[] = {
        {"generic", [&](TechnologyRig& rig) { setCOPS(rig, 30); }, 30,
         [&](TechnologyRig& rig) {
             leave(rig);
             setCOPS(rig, 16);
         },
         16},
        {"huawei",
         {},
         23,
         [&](TechnologyRig& rig) {
             leave(rig);
             rig.sim().modifyState([](ModemSimulatorState& s) { s.technology.submode = 41; });
             // The initialisation thread's collector writes what the modem reports, SIM or not.
             rig.node()->setObject(QVariant(QByteArray("^MODE:5,4")),
                                   QStringLiteral("Huawei Unsolicited MODE"));
         },
         16},
        {"option",
         [&](TechnologyRig& rig) {
             rig.sim().modifyState([](ModemSimulatorState& s) { s.act = 3; }); // "_OCTI:" reports EDGE
             setCOPS(rig, 2);
         },
         4,
         [&](TechnologyRig& rig) {
             // The operator changes right before the SIM leaves: its half-second update is still pending.
             setCOPS(rig, 16);
             leave(rig);
             rig.sim().modifyState([](ModemSimulatorState& s) { s.technology.owcti = 2; });
         },
         17},
        {"zte",
         {},
         20,
         [&](TechnologyRig& rig) {
             leave(rig);
             rig.sim().modifyState(
                 [](ModemSimulatorState& s) { s.technology.network = QStringLiteral("UMTS"); });
             rig.sim().injectUnsolicited("+ZPAS: \"HSDPA\",\"CS_PS\"");
         },
         16},
        {"alcatel",
         {},
         20,
         [&](TechnologyRig& rig) {
             leave(rig);
             rig.sim().modifyState(
                 [](ModemSimulatorState& s) { s.technology.network = QStringLiteral("UMTS"); });
         },
         16},
        {"dlink",
         {},
         16,
         [&](TechnologyRig& rig) {
             leave(rig);
             rig.sim().modifyState([](ModemSimulatorState& s) { s.technology.erat = 4; });
             rig.sim().injectUnsolicited("+PSBEARER: 1");
         },
         17},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.vendor);
        auto clock = std::make_shared<QRV_ManualClock>();
        QRV_Clock::install(clock);
        struct ClockReset {
            ~ClockReset() { QRV_Clock::install(nullptr); }
        } clockReset;
        TechnologyRig rig(scenarioOf(QString::fromLatin1(row.vendor)));
        ASSERT_TRUE(rig.start<QRV_Framework_Module_NetworkMode>());
        if (row.beforeReady) row.beforeReady(rig);
        // Ready: probed; the vendor lines the probe brought handed over (the modem thread delivers them
        // after the answer, and in order: one more command through it is a barrier); then the pending
        // updates (the operator's half second) are let run.
        auto becomeReady = [&] {
            rig.node()->setInteger(3, sim);
            rig.host->drain();
            auto client = rig.rig.makeClient();
            client->run([] { QRV_Framework_Modem_Send("AT"); });
            client->stop();
            rig.host->drain();
            clock->advance(600);
        };
        // The module times its update when it hears of the SIM, which can come after the clock moved on:
        // the clock is moved on again until the type shows (or a few seconds of it have passed).
        auto showsOnTheClock = [&](const QVariant& value) {
            for (int step = 0; step < 10; ++step) {
                if (QTest::qWaitFor([&] { return QRV::equal(rig.node()->objectForKey(type), value); }, 1000))
                    return true;
                clock->advance(600);
            }
            return false;
        };
        becomeReady();
        ASSERT_TRUE(showsOnTheClock(row.ready))
            << QRV::description(rig.node()->objectForKey(type)).toStdString();

        row.whileAway(rig);
        rig.host->drain();
        // Long enough for any timer of the module (the operator update, fast and slow polling) to fire.
        clock->advance(6000);
        rig.host->drain();
        rig.host->drain();
        EXPECT_FALSE(rig.node()->objectForKey(type).isValid())
            << QRV::description(rig.node()->objectForKey(type)).toStdString();

        becomeReady();
        EXPECT_TRUE(showsOnTheClock(row.readyAgain))
            << QRV::description(rig.node()->objectForKey(type)).toStdString();
    }
}

TEST(NetworkModeModule, ARegistrationChangeSpeedsUpPollingForTenSeconds) {
    auto clock = std::make_shared<QRV_ManualClock>();
    QRV_Clock::install(clock);
    struct ClockReset {
        ~ClockReset() { QRV_Clock::install(nullptr); }
    } clockReset;

    TechnologyRig rig(scenarioOf(QStringLiteral("alcatel")));
    ASSERT_TRUE(rig.start<QRV_Framework_Module_NetworkMode>());
    rig.node()->setInteger(3, QStringLiteral("QRV SIM"));
    ASSERT_TRUE(rig.shows(QStringLiteral("QRV Network Type"), 20));
    int polls = rig.count("AT+SSND?");
    ASSERT_EQ(polls, 1);
    // The next poll has been sent and the module has armed the one after it.
    auto polled = [&] {
        const bool seen = technology_kit::eventually([&] { return rig.count("AT+SSND?") == polls + 1; });
        rig.host->drain();
        ++polls;
        return seen;
    };
    auto quiet = [&] {
        rig.host->drain();
        return rig.count("AT+SSND?") == polls;
    };

    // Without a trigger: every five seconds.
    clock->advance(4999);
    EXPECT_TRUE(quiet());
    clock->advance(1);
    ASSERT_TRUE(polled());

    // A registration change: a poll at once, then one a second for ten seconds.
    rig.node()->setInteger(5, QStringLiteral("QRV CREG"));
    ASSERT_TRUE(polled());
    for (int second = 1; second <= 10; ++second) {
        clock->advance(1000);
        ASSERT_TRUE(polled()) << second;
    }
    // The fast period is over: the next poll comes five seconds after the last.
    clock->advance(4000);
    EXPECT_TRUE(quiet());
    clock->advance(1000);
    EXPECT_TRUE(polled());
}

} // namespace networkmode_module_test
