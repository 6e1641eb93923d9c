// The user's technology choice: the index in effect for the current modem (narrowed to what it supports),
// and the modem interface applying the choice to a simulated Huawei modem through its combined thread,
// seen in the commands the modem receives.
#include "Sources/Interface/InterfaceTestKit.h"
#include "Sources/Interface/ZQRModemClass.h"
#include "Sources/LowerPanel/Settings/ZQRNetworkTechnologySetting.h"

#include "AT/QRV_Framework_Modem.h"
#include "Devices/QRV_Framework_Thread_Device_Combined_AT.h"
#include "Modules/QRV_Framework_ModemNetworkModeConfiguration.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Modules/QRV_Framework_Technology_Keys.h"
#include "support/ModemThreadTestRig.h"

#include <gtest/gtest.h>

namespace modem_technology_test {

// The modem's "QRV Network Type Support": the generations of the bits, over GSM, WCDMA and LTE.
QVariantMap generationSupport(int bits) {
    const auto group = [](int mask, int bits) {
        return QVariantMap{{QStringLiteral("Mask"), mask},
                           {QRV_Framework_Modem_NetworkTechnology_Support_Bits, bits}};
    };
    return {{QRV_Framework_Modem_NetworkTechnology_Support_Technology, group(148, 148)},
            {QRV_Framework_Modem_NetworkTechnology_Support_Generation, group(28, bits)}};
}

void storeSetting(const QVariant& value) {
    setOrRemove(QRV_Framework_Preferences, ZQRPreferences_MobileNetworkTechnology_Key, value);
}

} // namespace modem_technology_test

using namespace modem_technology_test;

TEST(NetworkTechnologySetting, TheFrameworkCodeOfEachIndex) {
    const int codes[] = {83, 3, 90, 2, 209, 1};
    for (int index = 0; index < 6; ++index)
        EXPECT_EQ(ZQR_NetworkModeSettingToFrameworkMode(index), codes[index]) << index;
    for (const int index : {-1, 6, 7, 100})
        EXPECT_EQ(ZQR_NetworkModeSettingToFrameworkMode(index), -1) << index;
}

TEST(NetworkTechnologySetting, TheIndexInEffectFollowsWhatTheModemSupports) {
    ProjectTestKit<InterfaceTestProject> kit;
    ModemThreadTestRig rig;
    bool done = false;
    runInProject(kit, [&](InterfaceTestProject&) {
        const QVariant absent;
        struct Row {
            QVariant stored;
            int index;
        };
        // Without a modem nothing is narrowed; a stored 7 has no code, so the default's decides.
        const Row withoutModem[] = {{absent, 0}, {1, 1}, {2, 2}, {3, 3},
                                    {4, 4},      {5, 5}, {7, 0}, {QStringLiteral("2"), 0}};
        for (const Row& row : withoutModem) {
            storeSetting(row.stored);
            EXPECT_EQ(ZQRPreferences_GetNetworkTechnologySetting(), row.index)
                << "no modem, stored " << QRV::description(row.stored).toStdString();
        }

        ASSERT_TRUE(rig.start());
        const QRV_Framework_StorageRef node = rig.node();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QRV_Framework_GetModem() == node; }, 10000));
        const struct {
            QVariant support; // the "Generation" bits; absent: no support record
            QVariant stored;
            int index;
        } rows[] = {
            {28, 1, 1},
            {28, 2, 2},
            {28, 4, 4},
            {28, 5, 5},
            {28, absent, 0},
            {12, 1, 2}, // 2G and 3G only, 4G only wanted: 3G first
            {12, 0, 2},
            {12, 3, 3},
            {12, 5, 5},
            {4, 7, 5}, // 2G only, an index without a code: the
                       // default narrowed to 2G
            {4, 0, 5},
            {16, 4, 1},
            {absent, 1, 1}, // no support record: every code loses everything, the
                            // stored index stays
            {absent, 4, 4},
        };
        for (const auto& row : rows) {
            if (row.support.isValid())
                node->setObject(generationSupport(int(QRV::toInt64(row.support))),
                                QRV_Framework_Modem_NetworkTechnology_Support);
            else
                node->removeObjectForKey(QRV_Framework_Modem_NetworkTechnology_Support);
            storeSetting(row.stored);
            EXPECT_EQ(ZQRPreferences_GetNetworkTechnologySetting(), row.index)
                << "support " << QRV::description(row.support).toStdString() << ", stored "
                << QRV::description(row.stored).toStdString();
        }
        done = true;
    });
    EXPECT_TRUE(done);
}

TEST(NetworkTechnologySetting, TheModemInterfaceAppliesTheChoiceToTheModem) {
    ProjectTestKit<InterfaceTestProject> kit;
    ModemWindowParts parts;
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    ASSERT_TRUE(ModemScenario::withPersonality(QStringLiteral("huawei"), &scenario));
    scenario.technology.acquisitionOrder = QStringLiteral("030201");
    ModemThreadTestRig rig(scenario);
    std::shared_ptr<QRV_Framework_Thread_Device_Combined_AT> combined;
    bool done = false;
    runInProject(kit, [&](InterfaceTestProject& project) {
        ASSERT_TRUE(rig.start());
        const QRV_Framework_StorageRef node = rig.node();
        node->setObject(generationSupport(28), QRV_Framework_Modem_NetworkTechnology_Support);
        node->setInteger(3, QRV_Framework_SIM_State_Key);
        QRV_Framework_Technology_RegisterClasses();
        combined = std::make_shared<QRV_Framework_Thread_Device_Combined_AT>(rig.record());
        ASSERT_TRUE(combined->QRV_Framework_Thread_Launch());
        const QString configured = QRV_Framework_ModemStorage_ConfiguredTechnologyGeneration;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return QRV::toInt64(node->objectForKey(configured)) == 83; }, 20000));

        // Following the modem applies the stored choice (none: 4G, 3G, 2G, which the modem has already).
        auto modem = ZQRInterface::Make<ZQRModemClass>();
        ASSERT_TRUE(QTest::qWaitFor([&] { return modem->Available(); }, 10000));
        ASSERT_TRUE(settle(project, node));
        const struct {
            int setting;
            qint64 code;
            QByteArray write;
        } rows[] = {
            {1, 3, "AT^SYSCFGEX=\"03\","}, {5, 1, "AT^SYSCFGEX=\"01\","}, {2, 90, "AT^SYSCFGEX=\"020301\","}};
        for (const auto& row : rows) {
            SCOPED_TRACE(row.setting);
            rig.sim().clearReceivedCommands();
            QRV_Framework_Preferences->setInteger(row.setting, ZQRPreferences_MobileNetworkTechnology_Key);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return QRV::toInt64(node->objectForKey(configured)) == row.code; }, 20000))
                << QRV::toInt64(node->objectForKey(configured));
            const QList<QByteArray> sent = rig.sim().receivedCommands();
            EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [&](const QByteArray& c) {
                return c.startsWith(row.write);
            })) << QByteArrayList(sent).join(" | ").toStdString();
        }
        done = true;
    });
    if (combined) {
        combined->QRV_Framework_Thread_Quit();
        if (QThread* system = combined->GetSystemThread()) system->wait(60000);
    }
    EXPECT_TRUE(done);
}
