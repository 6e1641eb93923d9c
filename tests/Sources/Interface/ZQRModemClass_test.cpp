// The modem interface over a modem on the simulator: it follows the project's current modem, derives the
// device state ("ZQR Device State") and the interface state from the node's keys, names the network and
// its technology, connects with the roaming guard and the profile, disconnects with a reason, and takes
// lower-layer values of the wrong kind without stopping. The window parts it names are a small window set
// of the test's own.
#include "Sources/Interface/InterfaceTestKit.h"
#include "Sources/Interface/ZQRModemClass.h"

#include "AT/QRV_Framework_Modem.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/QRV_Framework_Module_ModemConnect.h"
#include "Modules/QRV_Framework_Module_ModemInit.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Modules/QRV_Framework_Operator_Keys.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "support/ConnectTestRig.h"
#include "support/ModemModulesTestRig.h"
#include "support/TestLogCapture.h"

#include <gtest/gtest.h>

namespace modem_state_test {

int deviceState(const QRV_Framework_StorageRef& node) {
    return int(QRV::toInt64(node->objectForKey(ZQR_DeviceState_Key), -1));
}

// Waits until the modem interface follows the node: it has written the node's device state.
bool follows(const QRV_Framework_StorageRef& node) {
    return QTest::qWaitFor(
        [&] { return QRV_Framework_GetModem() == node && node->objectForKey(ZQR_DeviceState_Key).isValid(); },
        10000);
}

} // namespace modem_state_test

using namespace modem_state_test;

TEST(ModemInterfaceState, DeviceAndInterfaceStateFollowTheModemsKeys) {
    ProjectTestKit<InterfaceTestProject> kit;
    ModemWindowParts parts;
    ModemThreadTestRig rig;
    bool done = false;
    runInProject(kit, [&](InterfaceTestProject& project) {
        auto modem = ZQRInterface::Make<ZQRModemClass>();
        // No modem yet: every answer is the empty one.
        EXPECT_FALSE(modem->Available());
        EXPECT_EQ(modem->GetInterfaceState(), ZQRModemClass::StateNoModem);
        EXPECT_EQ(modem->NetworkName(), textNumber(201));
        EXPECT_FALSE(modem->CanConnect());

        QString error;
        ASSERT_TRUE(rig.start(&error)) << error.toStdString();
        const QRV_Framework_StorageRef node = rig.node();
        ASSERT_TRUE(follows(node));
        EXPECT_TRUE(modem->Available());
        EXPECT_EQ(deviceState(node), 0);
        EXPECT_EQ(modem->GetInterfaceState(), ZQRModemClass::StateInitialising);

        // Count the device state's changes as a subscriber of the node sees them.
        int deviceStateChanges = 0;
        const auto watch = node->Subscribe(ZQR_DeviceState_Key);
        watch->SetInvocation(
            [&](const QRV_Framework_StorageRef&, const QString&, const QVariant&) { ++deviceStateChanges; });

        const QVariant absent;
        const QVariant yes = QRV::boolean(true);
        struct Row {
            QVariant initialized, sim, creg;
            int device, interface;
            QVariant notResponding = {}, noEcho = {};
        };
        const Row rows[] = {
            {absent, 3, 1, 0, 3}, // not initialised, with a modem: initialising
            {QRV::boolean(false), 3, 1, 0, 3},
            {yes, 1, absent, 2, 1}, // no SIM
            {yes, 3, 0, 4, 4},      // SIM ready, not registered: searching
            {yes, 3, 2, 4, 4},
            {yes, 3, absent, 4, 4}, // no registration yet reads as 0
            {yes, 3, 1, 4, 6},      // home
            {yes, 3, 5, 4, 6},      // roaming
            {yes, 3, 3, 4, 9},      // denied
            {yes, 3, 4, 4, 9},      // unknown
            {yes, 3, 7, 4, 0},      // a state the table does not know
            {yes, 7, 1, 6, 7},      // PIN entry cancelled
            {yes, 8, 1, 7, 8},      // PUK entry cancelled
            {yes, 2, 1, 3, 3},      // a SIM that is not ready yet
            {yes, 5, 1, 3, 3},      // PIN wanted
            {yes, absent, 1, 3, 3},
            {yes, QStringLiteral("3"), 1, 3, 3}, // a text is not a SIM state
            {QRV::number(1), 3, 1, 4, 6},        // YES as the number 1
            // The synchronisation fails: the modem does not answer, or answers without echo.
            {absent, 3, 1, 1, 10, yes},
            {absent, 3, 1, 5, 11, yes, yes},
            {absent, 3, 1, 0, 3, absent, yes},
            {yes, 3, 1, 4, 6, yes, yes}, // initialised after all
        };
        int expectedChanges = 1; // the subscription's first notification
        int previous = deviceState(node);
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message()
                         << "Initialized " << QRV::description(row.initialized).toStdString() << ", SIM "
                         << QRV::description(row.sim).toStdString() << ", CREG "
                         << QRV::description(row.creg).toStdString());
            setOrRemove(node, QRV_Framework_Modem_Initialized_Key, row.initialized);
            setOrRemove(node, QRV_Framework_SIM_State_Key, row.sim);
            setOrRemove(node, QRV_Framework_Network_CREG_Key, row.creg);
            setOrRemove(node, QRV_Framework_Modem_NotResponding_Key, row.notResponding);
            setOrRemove(node, QRV_Framework_Modem_NoEcho_Key, row.noEcho);
            ASSERT_TRUE(settle(project, node));
            EXPECT_EQ(deviceState(node), row.device);
            EXPECT_EQ(modem->GetInterfaceState(), row.interface);
            // Written only when it changed.
            if (row.device != previous) ++expectedChanges;
            previous = row.device;
            // The write is heard after the notification that caused it: waited for, and a surplus one
            // shows at the latest at the next row.
            EXPECT_TRUE(QTest::qWaitFor([&] { return deviceStateChanges >= expectedChanges; }, 5000));
            EXPECT_EQ(deviceStateChanges, expectedChanges);
        }
        ASSERT_TRUE(settle(project, node));
        EXPECT_EQ(deviceStateChanges, expectedChanges);

        // The modem goes: the interface falls back to its empty answers.
        rig.stop();
        QRV_Framework_Storage::Class_RemoveNode(node->GetPath());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !modem->Available(); }, 10000));
        EXPECT_EQ(modem->GetInterfaceState(), ZQRModemClass::StateNoModem);
        EXPECT_EQ(modem->ConnectionState(), ZQRInterface::Disconnected);
        EXPECT_EQ(modem->NetworkName(), textNumber(201));
        EXPECT_FALSE(modem->CanConnect());
        done = true;
    });
    EXPECT_TRUE(done);
}

TEST(ModemInterfaceState, DeviceStateFollowsTheSimulatedSIM) {
    const struct {
        const char* simStatus;
        int device, interface;
    } rows[] = {{"ready", 4, 6}, {"absent", 2, 1}, {"pin", 3, 3}};
    ProjectTestKit<InterfaceTestProject> kit;
    ModemWindowParts parts;
    bool done = false;
    runInProject(kit, [&](InterfaceTestProject&) {
        auto modem = ZQRInterface::Make<ZQRModemClass>();
        for (const auto& row : rows) {
            SCOPED_TRACE(row.simStatus);
            ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
            scenario.simStatus = QString::fromLatin1(row.simStatus);
            ModemModulesTestRig rig(scenario);
            QString error;
            ASSERT_TRUE(rig.start(&error)) << error.toStdString();
            const QRV_Framework_StorageRef node = rig.node();
            ASSERT_TRUE(follows(node));
            // As modem initialisation and registration would: the SIM modules read the SIM from here on.
            node->setBool(true, QRV_Framework_Modem_Initialized_Key);
            node->setInteger(1, QRV_Framework_Network_CREG_Key);
            EXPECT_TRUE(QTest::qWaitFor([&] { return deviceState(node) == row.device; }, 20000))
                << "device state " << deviceState(node) << ", SIM "
                << QRV::description(node->objectForKey(QRV_Framework_SIM_State_Key)).toStdString();
            EXPECT_EQ(modem->GetInterfaceState(), row.interface);
            rig.stop();
            QRV_Framework_Storage::Class_RemoveNode(node->GetPath());
            ASSERT_TRUE(QTest::qWaitFor([&] { return !modem->Available(); }, 10000));
        }
        done = true;
    });
    EXPECT_TRUE(done);
}

TEST(ModemInterfaceState, ConnectionStateFollowsTheProgress) {
    ProjectTestKit<InterfaceTestProject> kit;
    ModemWindowParts parts;
    ModemThreadTestRig rig;
    bool done = false;
    runInProject(kit, [&](InterfaceTestProject& project) {
        auto modem = ZQRInterface::Make<ZQRModemClass>();
        ASSERT_TRUE(rig.start());
        const QRV_Framework_StorageRef node = rig.node();
        ASSERT_TRUE(follows(node));
        const struct {
            int progress, state;
            bool connectedUpdate;
        } rows[] = {{-1, 0, false}, {0, 0, false},  {1, 1, false}, {6, 1, false},
                    {11, 1, false}, {12, 3, true},  {13, 3, true}, {14, 4, false},
                    {16, 4, false}, {17, 0, false}, {12, 3, true}, {0, 0, false}};
        for (const auto& row : rows) {
            SCOPED_TRACE(testing::Message() << "progress " << row.progress);
            const int updates = project.connectedUpdates;
            node->setInteger(row.progress, QRV_Framework_Connect_Progress_Key);
            ASSERT_TRUE(settle(project, node));
            EXPECT_EQ(modem->GetConnectionState(), row.progress);
            EXPECT_EQ(modem->ConnectionState(), row.state);
            EXPECT_EQ(modem->IsConnected(), row.state == 1 || row.state == 3);
            // The project hears of each new connection once.
            EXPECT_EQ(project.connectedUpdates, updates + (row.connectedUpdate ? 1 : 0));
        }

        const struct {
            QVariant creg;
            int roaming;
            bool canConnect;
        } registrations[] = {{0, 0, false}, {1, 1, true}, {2, 0, false}, {3, 0, false},
                             {4, 0, false}, {5, 2, true}, {6, 0, true},  {QVariant(), 0, false}};
        for (const auto& row : registrations) {
            setOrRemove(node, QRV_Framework_Network_CREG_Key, row.creg);
            EXPECT_EQ(modem->RoamingState(), row.roaming) << QRV::description(row.creg).toStdString();
            EXPECT_EQ(modem->CanConnect(), row.canConnect) << QRV::description(row.creg).toStdString();
        }
        done = true;
    });
    EXPECT_TRUE(done);
}

TEST(ModemInterfaceTexts, TechnologyNamesAndTheDisplayName) {
    ProjectTestKit<InterfaceTestProject> kit;
    ModemWindowParts parts;
    ModemThreadTestRig rig;
    bool done = false;
    runInProject(kit, [&](InterfaceTestProject& project) {
        auto modem = ZQRInterface::Make<ZQRModemClass>();
        ASSERT_TRUE(rig.start());
        const QRV_Framework_StorageRef node = rig.node();
        ASSERT_TRUE(follows(node));
        node->setBool(true, QRV_Framework_Modem_Initialized_Key);
        node->setInteger(3, QRV_Framework_SIM_State_Key);
        node->setObject(kInterfaceTestIMSI, QRV_Framework_SIM_CIMI_Key);
        node->setObject(QVariantMap{{QRV_Framework_Operator_Name_Key, "Simulated Net"},
                                    {QRV_Framework_Operator_ShortName_Key, "SimNet"},
                                    {QRV_Framework_Operator_IMSI_Key, "26201"}},
                        QRV_Framework_Network_COPS_Key);
        ASSERT_TRUE(settle(project, node));
        ASSERT_EQ(modem->NetworkName(), QStringLiteral("SimNet"));

        const QString unknown = textNumber(201);
        // The connection's name (the interface change question) names the technology as the card does.
        const struct {
            QVariant type;
            const char* name; // nullptr: text 201
        } rows[] = {
            {0, nullptr},          {1, nullptr},
            {2, "GPRS"},           {3, "GPRS"},
            {4, "EDGE"},           {5, "CDMA"},
            {15, "CDMA"},          {16, "UMTS"},
            {17, "HSDPA"},         {18, "HSPA"},
            {19, "HSPA"},          {20, "HSPA+"},
            {22, "HSPA+"},         {23, "HSPA+DC"},
            {24, "UMTS"},          {28, "HSPA+"},
            {29, "WiMAX"},         {30, "LTE"},
            {31, nullptr},         {-1, nullptr},
            {QVariant(), nullptr}, {QStringLiteral("30"), nullptr},
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(QRV::description(row.type).toStdString());
            setOrRemove(node, QRV_Framework_Network_NetworkType_Key, row.type);
            const QString name = row.name ? QString::fromLatin1(row.name) : unknown;
            EXPECT_EQ(modem->NetworkProtocolName(), name);
            EXPECT_EQ(modem->DisplayName(), QStringLiteral("%1 · SimNet").arg(name));
        }

        // The name needs a ready SIM; the operator's own name for its SIMs comes first; an empty short
        // name gives way to the display name.
        node->setInteger(30, QRV_Framework_Network_NetworkType_Key);
        node->setInteger(5, QRV_Framework_SIM_State_Key);
        ASSERT_TRUE(settle(project, node));
        EXPECT_EQ(modem->NetworkName(), unknown);
        EXPECT_EQ(modem->DisplayName(), QStringLiteral("LTE · %1").arg(unknown));
        node->setInteger(3, QRV_Framework_SIM_State_Key);
        node->setObject(QStringLiteral("262015512345678"), QRV_Framework_SIM_CIMI_Key);
        ASSERT_TRUE(settle(project, node));
        EXPECT_EQ(modem->NetworkName(), QStringLiteral("Nordwelle Go"));
        node->setObject(kInterfaceTestIMSI, QRV_Framework_SIM_CIMI_Key);
        node->setObject(QVariantMap{{QRV_Framework_Operator_ShortName_Key, ""},
                                    {QRV_Framework_Operator_DisplayName_Key, "Simulated Network"},
                                    {QRV_Framework_Operator_IMSI_Key, "26201"}},
                        QRV_Framework_Network_COPS_Key);
        EXPECT_EQ(modem->NetworkName(), QStringLiteral("Simulated Network"));
        done = true;
    });
    EXPECT_TRUE(done);
}

TEST(ModemInterfaceKeys, ValuesOfTheWrongKindAreLoggedAndIgnored) {
    ProjectTestKit<InterfaceTestProject> kit;
    ModemWindowParts parts;
    ModemThreadTestRig rig;
    bool done = false;
    runInProject(kit, [&](InterfaceTestProject& project) {
        auto modem = ZQRInterface::Make<ZQRModemClass>();
        ASSERT_TRUE(rig.start());
        const QRV_Framework_StorageRef node = rig.node();
        ASSERT_TRUE(follows(node));
        node->setBool(true, QRV_Framework_Modem_Initialized_Key);
        node->setInteger(3, QRV_Framework_SIM_State_Key);
        ASSERT_TRUE(settle(project, node)); // the first notifications of the new subscriptions are in
        TestLogCapture log;
        const qsizetype traffic = project.trafficUpdates.size();
        // An operator record, a statistics record and a PIN state as no module of ours writes them.
        node->setObject(QStringLiteral("Simulated Net"), QRV_Framework_Network_COPS_Key);
        node->setObject(QRV::number(5), QRV_Framework_Connect_RunningStatistics_Key);
        node->setObject(QStringLiteral("READY"), QRV_Framework_SIM_CPIN_Key);
        ASSERT_TRUE(settle(project, node));
        EXPECT_EQ(log.count("not a dictionary: Simulated Net"), 1);
        EXPECT_EQ(log.count("running statistics"), 1);
        EXPECT_EQ(log.count("not a number: READY"), 1);
        EXPECT_EQ(modem->NetworkName(), textNumber(201));
        EXPECT_FALSE(modem->TrafficStats().has_value());
        EXPECT_EQ(project.trafficUpdates.size(), traffic);

        // The next good values are taken as usual.
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        node->setObject(QVariantMap{{QRV_Framework_Statistics_StartTime, start},
                                    {QRV_Framework_Statistics_BytesIn, qint64(4096)},
                                    {QRV_Framework_Statistics_BytesOut, qint64(1024)}},
                        QRV_Framework_Connect_RunningStatistics_Key);
        node->setObject(QVariantMap{{QRV_Framework_Operator_ShortName_Key, "SimNet"},
                                    {QRV_Framework_Operator_IMSI_Key, "26201"}},
                        QRV_Framework_Network_COPS_Key);
        node->setInteger(2, QRV_Framework_SIM_CPIN_Key);
        ASSERT_TRUE(settle(project, node));
        EXPECT_EQ(project.trafficUpdates.size(), traffic + 1);
        const std::optional<QVariantMap> stats = modem->TrafficStats();
        ASSERT_TRUE(stats.has_value());
        EXPECT_EQ(
            *stats,
            (QVariantMap{{"Start Time", start}, {"Bytes In", qint64(4096)}, {"Bytes Out", qint64(1024)}}));
        EXPECT_EQ(modem->NetworkName(), QStringLiteral("SimNet"));
        EXPECT_DOUBLE_EQ(modem->SignalStrength(), 0.5); // the signal record settle() writes
        done = true;
    });
    EXPECT_TRUE(done);
}

TEST(ModemInterfaceKeys, OperatorChangeAndRoamingPreferences) {
    ProjectTestKit<InterfaceTestProject> kit;
    ModemWindowParts parts;
    ModemThreadTestRig rig;
    bool done = false;
    runInProject(kit, [&](InterfaceTestProject& project) {
        auto modem = ZQRInterface::Make<ZQRModemClass>();
        ASSERT_TRUE(rig.start());
        const QRV_Framework_StorageRef node = rig.node();
        ASSERT_TRUE(follows(node));

        // The requested operator was not reached: roaming is marked in the root.
        for (const int status : {0, 1, 2, 3}) {
            node->setInteger(status, QRV_Framework_Network_GuessedOperatorChange_Key);
            ASSERT_TRUE(settle(project, node));
            EXPECT_FALSE(QRV_Framework_Root_Storage->objectForKey(ZQR_MobileNetworkRoaming_Key).isValid())
                << status;
        }
        node->setInteger(4, QRV_Framework_Network_GuessedOperatorChange_Key);
        ASSERT_TRUE(settle(project, node));
        EXPECT_TRUE(QRV::equal(QRV_Framework_Root_Storage->objectForKey(ZQR_MobileNetworkRoaming_Key), 1));

        // A change of "ZQR Allow Roaming" hides the roaming texts of both windows and redraws (as its
        // first notification did when the modem was followed).
        EXPECT_TRUE(parts.roamingInfo->isHidden() && parts.miniRoamingInfo->isHidden());
        parts.roamingInfo->show();
        parts.miniRoamingInfo->show();
        const qsizetype refreshes = project.refreshes.size();
        QRV_Framework_Preferences->setBool(true, ZQR_AllowRoaming_Key);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return parts.roamingInfo->isHidden() && parts.miniRoamingInfo->isHidden(); }, 5000));
        EXPECT_GT(project.refreshes.size(), refreshes);
        done = true;
    });
    EXPECT_TRUE(done);
}

TEST(ModemInterfaceKeys, TheModemsTabFollowsTheActiveInterface) {
    ProjectTestKit<InterfaceTestProject> kit;
    ModemWindowParts parts;
    bool done = false;
    runInProject(kit, [&](InterfaceTestProject& project) {
        auto modem = ZQRInterface::Make<ZQRModemClass>();
        // Registered with the switches it found by name.
        EXPECT_EQ(parts.button.delegates, QList<SwitchButtonDelegate*>{modem.get()});
        EXPECT_EQ(parts.miniButton.delegates, QList<SwitchButtonDelegate*>{modem.get()});

        project.SetActiveInterface(modem, QStringLiteral("test"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return parts.view->intValue() == 0; }, 5000));
        EXPECT_EQ(parts.button.position, 1);
        EXPECT_EQ(parts.miniButton.position, 1);
        EXPECT_EQ(parts.miniView->intValue(), 0);
        EXPECT_TRUE(parts.slider->isVisible() && parts.miniSlider->isVisible());

        QRV_Framework_Root_Storage->removeObjectForKey(ZQR_ActiveInterface_Key);
        ASSERT_TRUE(QTest::qWaitFor([&] { return parts.view->intValue() == 1; }, 5000));
        EXPECT_EQ(parts.button.position, 2);
        EXPECT_FALSE(parts.slider->isVisible());

        // The user moves the switch to the modem's side.
        parts.button.click(1);
        ASSERT_EQ(project.activations.size(), 2);
        EXPECT_EQ(project.activations.last().interface, modem.get());
        done = true;
    });
    EXPECT_TRUE(done);
}

// A modem that answers its synchronisation with ERROR: once modem initialisation gives its report, the
// window shows a modem that does not respond instead of one initialising for ever (it is drawn anew as the
// report arrives); once the modem answers, it is initialising again.
TEST(ModemInterfaceState, AModemThatDoesNotRespondShowsAsNotResponding) {
    auto clock = std::make_shared<QRV_ManualClock>();
    QRV_Clock::install(clock);
    struct ClockReset {
        ~ClockReset() { QRV_Clock::install(nullptr); }
    } clockReset;
    ProjectTestKit<InterfaceTestProject> kit;
    ModemWindowParts parts;
    ModemThreadTestRig rig;
    std::shared_ptr<QRV_Framework_Module_ModemInit> init;
    bool done = false;
    runInProject(kit, [&](InterfaceTestProject& project) {
        auto modem = ZQRInterface::Make<ZQRModemClass>();
        QString error;
        ASSERT_TRUE(rig.start(&error)) << error.toStdString();
        const QRV_Framework_StorageRef node = rig.node();
        ASSERT_TRUE(follows(node));
        EXPECT_EQ(modem->GetInterfaceState(), ZQRModemClass::StateInitialising);

        rig.sim().addRule(ModemReplyRule::answer("AT", {}, QStringLiteral("ERROR")));
        const qsizetype drawnBefore = project.refreshes.size();
        init = std::make_shared<QRV_Framework_Module_ModemInit>(rig.record());
        ASSERT_TRUE(init->QRV_Framework_Thread_Launch());
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return deviceState(node) == ZQRModemClass::DeviceNotResponding; }, 10000))
            << deviceState(node);
        EXPECT_EQ(modem->GetInterfaceState(), ZQRModemClass::StateNotResponding);
        EXPECT_GT(project.refreshes.size(), drawnBefore);

        // The modem answers: the next round (after the pause) initialises it.
        // The clock moves on until the next round has begun (never far past it: its commands then wait
        // for their answers, not for a time-out).
        rig.sim().clearRules();
        const qsizetype resets = rig.sim().receivedCommands().count("ATZE1");
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                if (rig.sim().receivedCommands().count("ATZE1") > resets) return true;
                clock->advance(1000);
                return false;
            },
            20000));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return deviceState(node) == ZQRModemClass::DeviceInitialised; }, 10000))
            << deviceState(node);
        EXPECT_EQ(modem->GetInterfaceState(), ZQRModemClass::StateInitialising);
        init->QRV_Framework_Thread_Quit();
        init->GetSystemThread()->wait();
        done = true;
    });
    EXPECT_TRUE(done);
}
