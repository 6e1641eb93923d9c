// Signal strength over the modem simulator: the vendor's report road chosen by probing, "AT+CSQ" polling
// with its two intervals on a manual clock, the `SignalStrength` record, and no record while the SIM is
// not ready.
#include "Modules/QRV_Framework_Module_ModemCSQ.h"

#include "AT/QRV_Framework_Modem.h"
#include "Modules/ModemModuleTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace modemcsq_test {

using namespace modem_module_kit;
using Module = ModuleOnClient<QRV_Framework_Module_ModemCSQ>;
using Type = QRV_Framework_Module_ModemCSQ::Type;

const QString kCSQ = QStringLiteral("QRV CSQ");
const QString kSIM = QStringLiteral("QRV SIM");

QVariant record(int raw) {
    QVariantMap map{{QStringLiteral("Raw"), raw}};
    if (raw >= 0 && raw <= 31) {
        map.insert(QStringLiteral("dBm"), 2 * raw - 113);
        map.insert(QStringLiteral("Percent"), raw / 31.0);
    }
    return map;
}

ModemScenario scenarioOf(const char* personality) {
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    EXPECT_TRUE(ModemScenario::withPersonality(QString::fromLatin1(personality), &scenario));
    return scenario;
}

Type typeOf(Module& module) {
    return module.onThread<Type>([](QRV_Framework_Module_ModemCSQ& m) { return m.ModemType(); });
}

TEST(ModemCSQ, PolledValuesChooseTheNextInterval) {
    ManualClock time;
    ModemThreadTestRig rig;
    ASSERT_TRUE(rig.start());
    rig.sim().setSignal(20);
    Module module(rig);
    rig.node()->setInteger(3, kSIM);
    ASSERT_TRUE(waitForValue(rig.node(), kCSQ, record(20)));
    // typeOf waits for the module's thread, so the poll has re-armed the timer before the clock moves.
    EXPECT_EQ(typeOf(module), Type::Polling);

    // After the first poll (a large change from "none"): 2.5 seconds.
    rig.sim().setSignal(22);
    time.clock->advance(2499);
    module.client->drain();
    EXPECT_EQ(commandCount(rig.sim(), "AT+CSQ"), 1);
    time.clock->advance(1);
    ASSERT_TRUE(waitForValue(rig.node(), kCSQ, record(22)));
    module.client->drain();
    // 20 to 22 is small: 5 seconds.
    rig.sim().setSignal(30);
    time.clock->advance(4999);
    module.client->drain();
    EXPECT_EQ(commandCount(rig.sim(), "AT+CSQ"), 2);
    time.clock->advance(1);
    ASSERT_TRUE(waitForValue(rig.node(), kCSQ, record(30)));
    module.client->drain();
    // 22 to 30 is large again: 2.5 seconds.
    time.clock->advance(2500);
    EXPECT_TRUE(waitForCommandCount(rig.sim(), "AT+CSQ", 4));
}

TEST(ModemCSQ, RecordCarriesDBmAndFractionForKnownValuesOnly) {
    ManualClock time;
    ModemThreadTestRig rig;
    ASSERT_TRUE(rig.start());
    rig.sim().setSignal(31);
    Module module(rig);
    rig.node()->setInteger(3, kSIM);
    ASSERT_TRUE(waitForValue(rig.node(), kCSQ, record(31)));
    module.client->drain();
    EXPECT_TRUE(QRV::equal(rig.node()->objectForKey(kCSQ), QVariantMap{{QStringLiteral("Raw"), 31},
                                                                       {QStringLiteral("dBm"), -51},
                                                                       {QStringLiteral("Percent"), 1.0}}));
    rig.sim().setSignal(0);
    time.clock->advance(2500);
    ASSERT_TRUE(waitForValue(rig.node(), kCSQ, record(0)));
    module.client->drain();
    rig.sim().setSignal(99);
    time.clock->advance(2500);
    ASSERT_TRUE(waitForValue(rig.node(), kCSQ, QVariantMap{{QStringLiteral("Raw"), 99}}));
}

TEST(ModemCSQ, UnchangedValueIsWrittenOnce) {
    ManualClock time;
    ModemThreadTestRig rig;
    ASSERT_TRUE(rig.start());
    Module module(rig);
    // The module's start (no SIM yet: no value) is over before the watcher subscribes.
    module.client->drain();
    auto watcher = FrameworkTestThread::start();
    QRV_Framework_Storage_SubscriptionRef subscription;
    const QRV_Framework_StorageRef node = rig.node();
    watcher->run([&] { subscription = node->Subscribe(QStringLiteral("QRV CSQ")); });
    node->setInteger(3, kSIM);
    ASSERT_TRUE(waitForValue(node, kCSQ, record(20)));
    for (int poll = 2; poll <= 4; ++poll) {
        module.client->drain(); // the poll has re-armed the timer
        time.clock->advance(5000);
        ASSERT_TRUE(waitForCommandCount(rig.sim(), "AT+CSQ", poll));
    }
    module.client->drain();
    watcher->drain();
    // The value when subscribing (none) and the first reading.
    const auto seen = watcher->notifications();
    QStringList values;
    for (const auto& n : seen)
        values << QRV::description(n.value);
    EXPECT_EQ(seen.size(), 2u) << values.join(QStringLiteral(" | ")).toStdString();
    watcher->run([&] { subscription.reset(); });
    watcher->stop();
}

TEST(ModemCSQ, VendorReportsAreChosenOnlyWhenSwitchedOn) {
    struct Row {
        const char* what;
        const char* personality;
        std::function<void(ModemThreadTestRig&)> prepare;
        Type type;
        std::function<void(ModemThreadTestRig&)> report; // makes the modem report 14
    };
    const auto collect = [](ModemThreadTestRig& rig) {
        // What the initialisation's collector stores for the vendor's signal line.
        rig.node()->setObject(QByteArray("^RSSI:14"), QStringLiteral("Huawei Unsolicited RSSI"));
    };
    const auto signal = [](ModemThreadTestRig& rig) { rig.sim().setSignal(14); };
    const auto curcOn = [](ModemThreadTestRig& rig) {
        rig.sim().modifyState([](ModemSimulatorState& s) { s.curc = 1; });
    };
    const Row rows[] = {
        {"collected vendor reports", "huawei", curcOn, Type::Huawei, collect},
        {"vendor report switch off", "huawei", {}, Type::Polling, {}},
        {"*TSQN reports", "nokia", {}, Type::Nokia, signal},
        {"+ECSQ reports", "dlink", {}, Type::DLink, signal},
        {"none", "generic", {}, Type::Polling, {}},
    };
    for (const Row& row : rows) {
        ModemThreadTestRig rig(scenarioOf(row.personality));
        ASSERT_TRUE(rig.start()) << row.what;
        if (row.prepare) row.prepare(rig);
        Module module(rig);
        rig.node()->setInteger(3, kSIM);
        // One reading at once on every road.
        ASSERT_TRUE(waitForValue(rig.node(), kCSQ, record(20))) << row.what;
        EXPECT_EQ(typeOf(module), row.type) << row.what;
        if (row.report) {
            row.report(rig);
            EXPECT_TRUE(waitForValue(rig.node(), kCSQ, record(14))) << row.what;
            EXPECT_EQ(commandCount(rig.sim(), "AT+CSQ"), 1) << row.what;
        }
    }
}

TEST(ModemCSQ, NothingIsPublishedWhileTheSIMIsNotReady) {
    ModemThreadTestRig rig(scenarioOf("nokia"));
    ASSERT_TRUE(rig.start());
    Module module(rig);
    rig.node()->setInteger(3, kSIM);
    ASSERT_TRUE(waitForValue(rig.node(), kCSQ, record(20)));
    rig.node()->setInteger(4, kSIM);
    ASSERT_TRUE(waitForValue(rig.node(), kCSQ, QVariant()));

    // The vendor report still comes; a second listener tells when it has been handed out.
    auto listener = rig.makeClient();
    QRV_Framework_Modem_UnsolicitedHandlerRef handler;
    std::atomic<int> heard{0};
    listener->run([&] {
        handler = QRV_Framework_Modem_RegisterUnsolicitedHandlerEx(
            "*TSQN: ",
            [&heard](const QByteArray&, const QRV_Framework_Modem_UnsolicitedHandlerRef&,
                     const QList<QByteArray>*) { ++heard; },
            0);
    });
    rig.sim().setSignal(9);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (heard.load() == 0 && std::chrono::steady_clock::now() < deadline)
        listener->drain();
    ASSERT_EQ(heard.load(), 1);
    module.client->drain();
    EXPECT_FALSE(rig.node()->objectForKey(kCSQ).isValid());
    listener->run([&] { QRV_Framework_Modem_RemoveUnsolicitedHandler(handler); });
    listener->stop();

    // Back to ready: one reading at once, and the reports count again.
    rig.node()->setInteger(3, kSIM);
    ASSERT_TRUE(waitForValue(rig.node(), kCSQ, record(9)));
    rig.sim().setSignal(12);
    EXPECT_TRUE(waitForValue(rig.node(), kCSQ, record(12)));
    EXPECT_EQ(typeOf(module), Type::Nokia);
}

} // namespace modemcsq_test
