// The SIM state of a web-interface modem over the simulated device, with every module of such a modem on
// its combined thread: the device's PIN state becomes "QRV SIM", and once the PIN is accepted the IMSI the
// device tells makes the SIM ready, as on an AT modem.
#include "Core/QRV_Framework_CommandPackage.h"
#include "Core/QRV_Framework_Invocation.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "HuaweiHTTP/QRV_Framework_HuaweiHTTP_Modules.h"
#include "Modules/QRV_Framework_Module_ModemPIN.h"
#include "Modules/QRV_Framework_PIN_Common.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "support/WebModemRig.h"

#include <gtest/gtest.h>

namespace web_sim_test {

constexpr const char* kIMSI = "262011234567890";

class HuaweiHTTPSIM : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QRV_Framework_HuaweiHTTP_RegisterModules();
        QRV_Framework_PIN_Common::RegisterModule();
        WebModemRig::SetUpClasses(true);
    }

    static bool shows(const QRV_Framework_StorageRef& node, const QString& key, const QVariant& value) {
        return webEventually([&] { return QRV::equal(node->objectForKey(key), value); });
    }

    // Waits until the modem's combined thread has handled everything sent to it so far.
    static void drainCombined(WebModemRig& rig, const std::shared_ptr<FrameworkTestThread>& client) {
        const auto combined =
            QRV::objectAs<QRV_Framework_Thread>(rig.node()->objectForKey(QRV_Framework_SIM_PINThread_Key));
        ASSERT_TRUE(combined);
        client->run([&] {
            combined->QRV_Framework_Thread_RunCommand(QRV_Framework_MakeCommand(
                QRV_Framework_Command_RunInvocation, "Invocation", QRV_Framework_MakeInvocation([] {})));
        });
    }
};

TEST_F(HuaweiHTTPSIM, TheDevicesPINStateBecomesTheSIMState) {
    struct Row {
        const char* what;
        const char* simState; // null: the status read fails
        const char* imsi;
        int cpin;
        int sim;
        bool imsiRead; // the IMSI is asked for once the PIN is accepted
    };
    const Row rows[] = {
        {"ready", "257", kIMSI, 2, 3, true},
        {"ready, but the device tells no IMSI", "257", "", 2, 2, true},
        {"PIN needed", "260", kIMSI, 3, 5, false},
        {"PUK needed", "261", kIMSI, 4, 6, false},
        {"no SIM", "255", kIMSI, 1, 1, false},
        {"status unreadable", nullptr, kIMSI, 0, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        WebModemRig rig;
        if (row.simState)
            rig.modem.set("api/pin/status", "SimState", row.simState);
        else
            rig.modem.answerError("api/pin/status", WebModemSimulator::kErrorUnknown);
        rig.modem.set("api/device/information", "Imsi", row.imsi);
        ASSERT_TRUE(rig.start());
        const QRV_Framework_StorageRef node = rig.node();
        ASSERT_TRUE(node);
        ASSERT_TRUE(shows(node, QRV_Framework_SIM_State_Key, row.sim));
        EXPECT_EQ(node->objectForKey(QRV_Framework_SIM_CPIN_Key), QVariant(row.cpin));
        if (row.imsiRead) {
            ASSERT_TRUE(rig.modem.waitForRequests("api/device/information", 2));
        }
        drainCombined(rig, rig.client());

        // The identity read at start, and a second read for the IMSI only once the PIN is accepted.
        EXPECT_EQ(rig.modem.requests("api/device/information").size(), row.imsiRead ? 2 : 1);
        EXPECT_EQ(node->objectForKey(QRV_Framework_SIM_State_Key), QVariant(row.sim));
        const QVariant imsi = row.sim == 3 ? QVariant(QString::fromLatin1(kIMSI)) : QVariant();
        EXPECT_EQ(node->objectForKey(QRV_Framework_SIM_CIMI_Key), imsi);
        EXPECT_EQ(node->objectForKey(QRV_Framework_SIM_OriginalCIMI_Key), imsi);
    }
}

TEST_F(HuaweiHTTPSIM, ThreeWrongPINsBlockTheSIMAndThePUKMakesItReady) {
    WebModemRig rig;
    rig.modem.set("api/pin/status", "SimState", "260");
    rig.modem.setPIN("4826", "87654321");
    ASSERT_TRUE(rig.start());
    const QRV_Framework_StorageRef node = rig.node();
    ASSERT_TRUE(shows(node, QRV_Framework_SIM_State_Key, 5));

    // What a subscriber of the two keys is told from here on (the current values first).
    const auto watcher = FrameworkTestThread::start();
    QRV_Framework_Storage_SubscriptionSet subscriptions;
    watcher->run([&] {
        subscriptions.push_back(node->Subscribe(QRV_Framework_SIM_CPIN_Key));
        subscriptions.push_back(node->Subscribe(QRV_Framework_SIM_State_Key));
    });
    const auto pinThread =
        QRV::objectAs<QRV_Framework_Thread>(node->objectForKey(QRV_Framework_SIM_PINThread_Key));
    ASSERT_TRUE(pinThread);
    auto client = rig.client();
    for (const char* wrong : {"1111", "2222", "3333"}) {
        client->run([&] {
            pinThread->QRV_Framework_Thread_RunCommand(QRV_Framework_MakeCommand(
                QRV_Framework_Command_SetPIN, QRV_Framework_Command_PIN_Key, QString::fromLatin1(wrong)));
        });
    }
    ASSERT_TRUE(shows(node, QRV_Framework_SIM_State_Key, 6));
    EXPECT_EQ(node->objectForKey("QRV PIN Count"), QVariant(QVariantMap{{"Max", 3}, {"Used", 3}}));

    // The PUK window waits for the answer; the new PIN is the SIM's from then on.
    client->run(
        [&] { QRV_Framework_Modem_SendPUK(node, QStringLiteral("87654321"), QStringLiteral("2468")); });
    ASSERT_TRUE(shows(node, QRV_Framework_SIM_State_Key, 3));
    EXPECT_EQ(node->objectForKey(QRV_Framework_SIM_CIMI_Key), QVariant(QString::fromLatin1(kIMSI)));
    EXPECT_EQ(node->objectForKey("QRV PIN Count"), QVariant(QVariantMap{{"Max", 3}, {"Used", 0}}));
    EXPECT_EQ(node->objectForKey("QRV PUK Count"), QVariant(QVariantMap{{"Max", 10}, {"Used", 0}}));

    watcher->drain();
    QStringList told;
    for (const auto& n : watcher->notifications())
        if (n.value.isValid()) told << n.element + "=" + QRV::description(n.value);
    // Each wrong PIN is told again (the PIN window opens again), then the PUK, then ready with the IMSI.
    EXPECT_EQ(told,
              QStringList({"QRV CPIN=3", "QRV SIM=5", "QRV CPIN=3", "QRV SIM=5", "QRV CPIN=3", "QRV SIM=5",
                           "QRV CPIN=4", "QRV SIM=6", "QRV CPIN=2", "QRV SIM=2", "QRV SIM=3"}));
    watcher->run([&] { subscriptions.clear(); });
    watcher->stop();
}

} // namespace web_sim_test
