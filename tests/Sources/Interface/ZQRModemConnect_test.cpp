// Connecting and disconnecting through the modem interface, with the modem and its connect thread on the
// simulator: the roaming guard (text 355 in the status line for five seconds and no "Connect"), the
// profile the connection takes (the profile editor's active one), a connect without a profile, a disconnect
// with its reason, and a sub-brand SIM at home on the operator's network. Whether a "Connect" reached the
// connect thread is read from the thread itself: a "Disconnect" sent afterwards is answered only once
// everything queued before it was handled.
#include "Sources/Interface/InterfaceTestKit.h"
#include "Sources/Interface/ZQRModemClass.h"
#include "Sources/LowerPanel/Profiles/ZQR_Profile_Editor.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/QRV_Framework_ConnectionHistory.h"
#include "Modules/QRV_Framework_Module_ModemConnect.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Modules/QRV_Framework_Profiles.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Modules/Threshold/QRV_Framework_Module_Threshold.h"
#include "Modules/Threshold/QRV_Framework_Module_Threshold_Old.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "support/ConnectTestRig.h"
#include "support/TestLogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace modem_connect_test {

QString text(int number) {
    return QRV_Framework_GetString(number);
}

// The modem and its connect thread on the simulator, followed by a modem interface; the texts and the
// operator tables are the built bundle's.
class ConnectScenario {
public:
    ConnectScenario(InterfaceTestProject& project, ModemWindowParts& parts, ConnectTestRig& rig, int creg)
        : project(project), parts(parts), rig(rig) {
        QString error;
        started = rig.start(&error, creg);
        EXPECT_TRUE(started) << error.toStdString();
        if (!started) return;
        node = rig.node();
        node->setObject(kInterfaceTestIMSI, QRV_Framework_SIM_CIMI_Key);
        modem = ZQRInterface::Make<ZQRModemClass>();
        started = QTest::qWaitFor([&] { return modem->Available() && modem->GetCREG() == creg; }, 10000);
        EXPECT_TRUE(started);
        // The profile editor chooses the profile to connect with: the SIM's predefined default one.
        editor = std::make_unique<ZQR_Profile_Editor>();
        ZQRSettings_ProfileEditor = editor.get();
        editor->InitWithGUIObjects(GUIObjects, nullptr);
    }
    ~ConnectScenario() { editor.reset(); }

    void setRoamingPreferences(bool allow, bool alert) {
        QRV_Framework_Preferences->setBool(allow, ZQR_AllowRoaming_Key);
        QRV_Framework_Preferences->setBool(alert, ZQR_RoamingAlert_Key);
    }

    // Sends a "Disconnect" of its own and waits for its answer: everything sent to the connect thread
    // before has been handled then.
    bool fence() {
        bool answered = false;
        QRV_Framework_Disconnect(
            node, [&](const QVariant&) { answered = true; }, 1);
        return QTest::qWaitFor([&] { return answered; }, 10000);
    }

    bool connectReached() const { return node->objectForKey(QRV_Framework_Connect_Profile_Key).isValid(); }
    QString connectedProfileName() const {
        return node->objectForKey(QRV_Framework_Connect_Profile_Key)
            .toMap()
            .value(QRV_Framework_Proflle_Name_Key)
            .toString();
    }
    void forgetConnect() {
        node->removeObjectForKey(QRV_Framework_Connect_Profile_Key);
        rig.clearProgressSeen();
    }

    InterfaceTestProject& project;
    ModemWindowParts& parts;
    ConnectTestRig& rig;
    QRV_Framework_StorageRef node;
    std::shared_ptr<ZQRModemClass> modem;
    std::unique_ptr<ZQR_Profile_Editor> editor;
    bool started = false;
};

// The rig makes a bundle of its own the main bundle; the texts and operator tables must come from the
// built one, which the project's start reads first.
std::unique_ptr<ConnectTestRig> makeRig() {
    auto rig = std::make_unique<ConnectTestRig>();
    QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
    return rig;
}

} // namespace modem_connect_test

using namespace modem_connect_test;

TEST(ModemInterfaceConnect, RoamingWithoutPermissionShowsText355ForFiveSecondsAndSendsNothing) {
    ProjectTestKit<InterfaceTestProject> kit;
    ModemWindowParts parts;
    auto rig = makeRig();
    bool done = false;
    runInProject(kit, [&](InterfaceTestProject& project) {
        ConnectScenario s(project, parts, *rig, 5);
        ASSERT_TRUE(s.started);
        s.setRoamingPreferences(false, false);
        parts.status->setTextColor(Qt::red);

        s.modem->PerformConnect();
        EXPECT_EQ(parts.status->string(), textNumber(355));
        EXPECT_NE(textNumber(355), QStringLiteral("???"));
        EXPECT_EQ(parts.status->textColor(), ZQR_BlackTextColor);
        ASSERT_TRUE(s.fence());
        EXPECT_FALSE(s.connectReached());
        EXPECT_FALSE(s.rig.progressSeen().contains(1));
        const QList<QByteArray> commands = s.rig.sim().receivedCommands();
        EXPECT_TRUE(std::none_of(commands.begin(), commands.end(),
                                 [](const QByteArray& command) { return command.startsWith("ATD"); }));

        // Shown for five seconds of the clock, then cleared.
        rig->clock->advance(4900);
        QTest::qWait(20);
        EXPECT_EQ(parts.status->string(), textNumber(355));
        rig->clock->advance(200);
        EXPECT_TRUE(QTest::qWaitFor([&] { return parts.status->string().isEmpty(); }, 5000));
        done = true;
    });
    EXPECT_TRUE(done);
}

TEST(ModemInterfaceConnect, TheRoamingGuardLetsThroughWhatThePreferencesAllow) {
    ProjectTestKit<InterfaceTestProject> kit;
    ModemWindowParts parts;
    auto rig = makeRig();
    bool done = false;
    runInProject(kit, [&](InterfaceTestProject& project) {
        ConnectScenario s(project, parts, *rig, 5);
        ASSERT_TRUE(s.started);
        const struct {
            int creg;
            bool allow, alert, sent;
        } rows[] = {
            {5, false, false, false},
            {5, false, true, true}, // the alert decides once the connect thread asks
            {5, true, false, true},
            {5, true, true, true},
            {1, false, false, true}, // at home the roaming preferences do not matter
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(testing::Message()
                         << "CREG " << row.creg << ", allow " << row.allow << ", alert " << row.alert);
            s.node->setInteger(row.creg, QRV_Framework_Network_CREG_Key);
            s.setRoamingPreferences(row.allow, row.alert);
            s.forgetConnect();
            parts.status->setString(QString());
            s.modem->PerformConnect();
            EXPECT_EQ(parts.status->string(), row.sent ? QString() : textNumber(355));
            if (row.sent && row.creg == 5) {
                // Roaming: the connect thread stops at its question to the application.
                EXPECT_TRUE(s.rig.waitForProgress(1, 10000));
            }
            ASSERT_TRUE(s.fence());
            EXPECT_EQ(s.connectReached(), row.sent);
            if (row.sent) {
                EXPECT_EQ(s.connectedProfileName(), QStringLiteral("Nordwelle Mobil Data"));
            }
        }
        done = true;
    });
    EXPECT_TRUE(done);
}

TEST(ModemInterfaceConnect, WithoutAProfileTheStatusLineSaysSo) {
    ProjectTestKit<InterfaceTestProject> kit;
    ModemWindowParts parts;
    auto rig = makeRig();
    bool done = false;
    runInProject(kit, [&](InterfaceTestProject& project) {
        ConnectScenario s(project, parts, *rig, 1);
        ASSERT_TRUE(s.started);
        // No profile editor, so no profile to connect with.
        s.editor.reset();
        TestLogCapture log;
        // A SIM of a network the operator tables do not know, then a SIM not read yet.
        for (const QVariant& imsi : {QVariant(QStringLiteral("001011234567890")), QVariant()}) {
            SCOPED_TRACE(QRV::description(imsi).toStdString());
            if (imsi.isValid())
                s.node->setObject(imsi, QRV_Framework_SIM_CIMI_Key);
            else
                s.node->removeObjectForKey(QRV_Framework_SIM_CIMI_Key);
            parts.status->setString(QString());
            s.modem->PerformConnect();
            EXPECT_EQ(parts.status->string(), textNumber(356));
            EXPECT_NE(textNumber(356), QStringLiteral("???"));
            EXPECT_TRUE(parts.status->IsTimed());
            ASSERT_TRUE(s.fence());
            EXPECT_FALSE(s.connectReached());
        }
        EXPECT_EQ(log.count("no connection profile is selected"), 2);
        done = true;
    });
    EXPECT_TRUE(done);
}

TEST(ModemInterfaceConnect, DisconnectTellsItsReason) {
    ProjectTestKit<InterfaceTestProject> kit;
    ModemWindowParts parts;
    auto rig = makeRig();
    bool done = false;
    runInProject(kit, [&](InterfaceTestProject& project) {
        ConnectScenario s(project, parts, *rig, 5);
        ASSERT_TRUE(s.started);
        s.setRoamingPreferences(true, true);
        TestLogCapture log;
        s.modem->PerformConnect();
        ASSERT_TRUE(s.rig.waitForProgress(1, 10000));
        EXPECT_EQ(s.modem->ConnectionState(), ZQRInterface::Connecting);
        s.modem->PerformDisconnect(5);
        EXPECT_EQ(log.count("Modem Disconnect Reason : 5"), 1);
        // The attempt ends: the connect thread falls back from its question.
        EXPECT_TRUE(QTest::qWaitFor([&] { return s.rig.progress() == -1 || s.rig.progress() == 0; }, 10000));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return s.modem->ConnectionState() == ZQRInterface::Disconnected; }, 5000));
        done = true;
    });
    EXPECT_TRUE(done);
}

// A SIM of the operator's sub-brand registered abroad ("QRV CREG" 5) on the operator's own network is at
// home: the connect thread asks no roaming question, and the connection is home traffic in its records, in
// the history and for the limits. Another operator's SIM on the same registration is roaming.
TEST(ModemInterfaceConnect, ASubBrandSIMOnTheOperatorsNetworkConnectsAsHomeTraffic) {
    ProjectTestKit<InterfaceTestProject> kit;
    ModemWindowParts parts;
    auto rig = makeRig();
    bool done = false;
    runInProject(kit, [&](InterfaceTestProject& project) {
        // The limits and the history, started before the modem's connect thread looks for them.
        const QVariantMap classSettings{
            {"QRV Limits", QVariantList{QVariantMap{{"QRV Use", 1}, {"QRV Duration", 3600}}}}};
        QRV_Framework_Preferences->setObject(QVariantMap{{QRV_Framework_DataClass_Local, classSettings},
                                                         {QRV_Framework_DataClass_Roaming, classSettings}},
                                             QStringLiteral("QRV Threshold"));
        QRV_Framework_Module_Threshold::RegisterClasses();
        ASSERT_TRUE(QRV_Framework_Module_Threshold::QRV_Framework_Init());
        ASSERT_TRUE(QRV_Framework_ConnectionHistory::QRV_Framework_Init());
        const auto thresholdData = [] {
            const auto thresholds = QRV_Framework_Module_Threshold_Old::Instance();
            return thresholds ? thresholds->Data() : QVariantMap();
        };
        const auto historyEntry = [](const QString& id) {
            QVariantMap found;
            QRV_Framework_ConnectionHistory::GetConnections(
                [&](const QString& key, const QVariantMap& entry) {
                    if (key == id) found = entry;
                });
            return found;
        };

        ConnectScenario s(project, parts, *rig, 5);
        ASSERT_TRUE(s.started);
        s.setRoamingPreferences(false, true); // abroad the roaming alert asks
        const struct {
            const char* sim;
            QString dataClass;
        } rows[] = {
            {"262770123456789", QRV_Framework_DataClass_Local},
            {"208011234567890", QRV_Framework_DataClass_Roaming},
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.sim);
            s.node->setObject(QString::fromLatin1(row.sim), QRV_Framework_SIM_CIMI_Key);
            s.node->setObject(QVariantMap{{QStringLiteral("IMSI"), QStringLiteral("26201")}},
                              QRV_Framework_Network_COPS_Key);
            const bool home = row.dataClass == QRV_Framework_DataClass_Local;
            EXPECT_EQ(s.modem->RoamingState(), home ? 1 : 2);
            s.forgetConnect();
            // The test's own profile: the operator tables know none for these SIMs.
            QRV_Framework_Connect(s.node, rig->profile(), nullptr);
            if (!home) {
                ASSERT_TRUE(s.rig.waitForProgress(1, 10000)) << "abroad the connect thread asks";
                QRV_Framework_Connect_RoamingOk(s.node, true); // the user's answer to the alert
            }
            ASSERT_TRUE(s.rig.waitForProgress(12, 30000));
            EXPECT_EQ(s.rig.progressSeen().contains(1), !home) << "the roaming question";
            const QString id = s.node->objectForKey(QRV_Framework_Connect_ConnectionID_Key).toString();
            ASSERT_FALSE(id.isEmpty());
            rig->clock->advance(2000);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return thresholdData().value(row.dataClass).toMap().value("QRV Duration").toDouble() >=
                               2.0 &&
                           historyEntry(id).value(QRV_Framework_Statistics_DataClass) == row.dataClass;
                },
                10000))
                << "counted by the " << row.dataClass.toStdString() << " limits and so in the history";
            EXPECT_EQ(s.node->objectForKey(QRV_Framework_Connect_Statistics_Key)
                          .toMap()
                          .value(QRV_Framework_Statistics_DataClass),
                      row.dataClass);
            if (home) {
                EXPECT_FALSE(thresholdData().contains(QRV_Framework_DataClass_Roaming))
                    << "nothing as roaming";
            }
            QRV_Framework_Disconnect(s.node, nullptr, 1);
            ASSERT_TRUE(QTest::qWaitFor([&] { return s.rig.progress() == 0; }, 30000));
        }
        QRV_Framework_ConnectionHistory::_Reset();
        QRV_Framework_Module_Threshold::_Reset();
        QRV_Framework_ClassRegistry::Unregister(QRV_Framework_Threshold_ClassName);
        QRV_Framework_ClassRegistry::Unregister(QStringLiteral("QRV_Framework_Module_Threshold_Old"));
        done = true;
    });
    EXPECT_TRUE(done);
}
