// The small subpanels as a user works them: roaming and WLAN choices that follow their preferences from
// wherever they change; autostart through the launcher control (its description file and agent, in the
// test's own platform root); sounds mirrored to the SMS sound; the data-rate unit stored as an integer;
// automatic updates; and the SMS settings (validity items, the service centre from the modem).
#include "Sources/Settings/SettingsTestKit.h"

#include "Core/QRV_Framework_SystemVersion.h"
#include "GUI_Old/GUIBuildKit.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Platform/Agents/QRV_PlatformAgents.h"
#include "Platform/Foundation/QRV_UserDefaults.h"
#include "Sources/LowerPanel/Settings/ZQRSMSSettingsClass.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsGroups.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsKeys.h"
#include "System/QRV_Framework_Launcher.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

namespace SettingsOptionsTest {

QRV_GUI_TEST_ENVIRONMENTS();

using namespace SettingsTestKit;

QVariant stored(const QString& key) {
    return QRV_Framework_Preferences->objectForKey(key, true);
}

struct Fallback {
    explicit Fallback(const QVariantMap& defaults) { QRV_UserDefaults::standard().setFallback(defaults); }
    ~Fallback() { QRV_UserDefaults::standard().setFallback({}); }
};

TEST(SettingsRoamingAndWLAN, TheChoicesFollowTheirPreferencesFromAnywhere) {
    Fallback defaults({{ZQRPreferences_AllowRoaming_Key, true}, {ZQRPreferences_RoamingAlert_Key, false}});
    SettingsRig rig;
    struct Row {
        const char* box;
        const QString& key;
    };
    const Row rows[] = {{"Settings/Connection/Allow Roaming Checkbox", ZQRPreferences_AllowRoaming_Key},
                        {"Settings/Connection/Roaming Alert Checkbox", ZQRPreferences_RoamingAlert_Key}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.box);
        const bool byDefault = QRV::toBool(QRV_Framework_Preferences->objectForKey(row.key));
        // Set elsewhere, then removed: the box shows the value and then the bundle's default at once.
        QRV_Framework_Preferences->setBool(!byDefault, row.key);
        EXPECT_TRUE(eventually([&] { return boxState(row.box) == (byDefault ? 0 : 1); }));
        QRV_Framework_Preferences->removeObjectForKey(row.key);
        EXPECT_TRUE(eventually([&] { return boxState(row.box) == (byDefault ? 1 : 0); }));
        // A click stores the box's state as a boolean.
        click(row.box);
        EXPECT_EQ(stored(row.key), QVariant(!byDefault));
        click(row.box);
        EXPECT_EQ(stored(row.key), QVariant(byDefault));
        QRV_Framework_Preferences->removeObjectForKey(row.key);
    }

    auto* radio = object<QRV_Framework_RadioButtons>("Settings/Connection/WLAN Radio");
    ASSERT_TRUE(radio);
    const struct {
        QVariant value;
        int choice;
    } values[] = {{qint64(1), 1}, {qint64(0), 0}, {qint64(7), -1}, {true, 1}};
    for (const auto& value : values) {
        QRV_Framework_Preferences->setObject(value.value, ZQRPreferences_AutoConnect_Key);
        EXPECT_TRUE(eventually([&] { return radio->intValue() == value.choice; }))
            << value.value.toString().toStdString();
    }
    click("Settings/Connection/WLAN Radio: Manual");
    EXPECT_EQ(stored(ZQRPreferences_AutoConnect_Key), QVariant(qint64(0)));
    click("Settings/Connection/WLAN Radio: Automatic");
    EXPECT_EQ(stored(ZQRPreferences_AutoConnect_Key), QVariant(qint64(1)));
    QRV_Framework_Preferences->removeObjectForKey(ZQRPreferences_AutoConnect_Key);
}

TEST(SettingsApplication, AutostartGoesThroughTheLauncherControl) {
    // As start-up leaves it: the launcher control writes its description only on a known system.
    ASSERT_TRUE(_QRV_Framework_SystemVersion_Init());
    SettingsRig rig;
    QRV_Framework_Launcher::_ForgetLaunchdInfo();
    QRV_PlatformAgents::simClearEvents();
    const QString description = QRV_Framework_Launcher::GetLaunchdInfo().Path;
    const char* login = "Settings: Options: Application: Autostart Login Checkbox";
    const char* device = "Settings: Options: Application: Autostart Device Checkbox";
    ASSERT_TRUE(object<QWidget>(login) && object<QWidget>(device));
    EXPECT_EQ(boxState(login), 0);
    EXPECT_EQ(boxState(device), 0);

    struct Step {
        const char* click;
        qint64 mode;
        bool described; // the autostart entry exists
        bool loaded;    // the agent runs, watching for modems
    };
    const Step steps[] = {
        {login, 2, true, false},  {device, 3, true, true}, {device, 2, true, false},
        {login, 0, false, false}, {device, 1, true, true}, {device, 0, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.click) + " -> " + std::to_string(step.mode));
        click(step.click);
        EXPECT_EQ(QRV::toInt64(stored(QRV_Framework_Preferences_Launcher_Mode_Key)), step.mode);
        EXPECT_EQ(QFileInfo::exists(description), step.described);
        EXPECT_EQ(QRV_PlatformAgents::simLoaded().contains(description), step.loaded);
        EXPECT_EQ(boxState(login), step.mode & 2 ? 1 : 0);
        EXPECT_EQ(boxState(device), step.mode & 1 ? 1 : 0);
    }
    // A mode the launcher control does not take shows both boxes off.
    for (const qint64 odd : {128, 5}) {
        QRV_Framework_Preferences->setObject(odd, QRV_Framework_Preferences_Launcher_Mode_Key);
        EXPECT_TRUE(eventually([&] { return boxState(login) == 0 && boxState(device) == 0; })) << odd;
    }
    QRV_Framework_Preferences->removeObjectForKey(QRV_Framework_Preferences_Launcher_Mode_Key);
}

TEST(SettingsDisplay, SoundsDataRateAndUpdates) {
    ASSERT_TRUE(QRV_Framework_Storage::QRV_Framework_Init());
    QRV_Framework_Preferences->setBool(true, ZQRPreferences_PlaySounds_Key);
    QRV_Framework_Preferences->setBool(false, QRV_Framework_Preferences_SMS_Beep);
    SettingsRig rig;
    // At start the SMS sound is brought in line with the connection sounds.
    EXPECT_TRUE(eventually([] { return stored(QRV_Framework_Preferences_SMS_Beep) == QVariant(true); }));
    EXPECT_EQ(boxState("Settings/Options/Display: PlaySounds Checkbox"), 1);
    // Whoever writes it.
    QRV_Framework_Preferences->setBool(false, ZQRPreferences_PlaySounds_Key);
    EXPECT_TRUE(eventually([] { return stored(QRV_Framework_Preferences_SMS_Beep) == QVariant(false); }));
    EXPECT_EQ(boxState("Settings/Options/Display: PlaySounds Checkbox"), 0);
    click("Settings/Options/Display: PlaySounds Checkbox");
    EXPECT_TRUE(eventually([] { return stored(QRV_Framework_Preferences_SMS_Beep) == QVariant(true); }));

    auto* rate = object<QComboBox>("Settings/Options/DataRate Dropdown");
    ASSERT_TRUE(rate);
    EXPECT_EQ(rate->count(), 4);
    rate->setCurrentIndex(2);
    emit rate->activated(2);
    EXPECT_EQ(stored(ZQRPreferences_DataRate_Key), QVariant(qint64(2)));
    // The main window's rates show the new unit at once, not at their next sample.
    EXPECT_TRUE(eventually([&] { return rig.string("Connection Mobile MBits Text") == "0.0 Mbit/s"; }))
        << rig.string("Connection Mobile MBits Text").toStdString();
    EXPECT_EQ(rig.string("Mini KBits Text"), "0.0 Mbit/s");
    // An older NO selects the first unit.
    QRV_Framework_Preferences->setBool(false, ZQRPreferences_DataRate_Key);
    EXPECT_TRUE(eventually([&] { return rate->currentIndex() == 0; }));
    EXPECT_TRUE(eventually([&] { return rig.string("Connection Mobile MBits Text") == "0.0 kbit/s"; }));

    click("Settings/Options/Display: AlwaysInFront Checkbox");
    EXPECT_EQ(stored(ZQRPreferences_AlwaysInFront_Key), QVariant(true));
    click("Settings/Options/Display: AlwaysInFront Checkbox");
    EXPECT_EQ(stored(ZQRPreferences_AlwaysInFront_Key), QVariant(false));

    QRV_Framework_Preferences->setBool(false, QRV_Framework_Preferences_EnableAutoUpdate);
    EXPECT_TRUE(eventually([] { return boxState("Settings/Options/Update : AutoUpdate Checkbox") == 0; }));
    click("Settings/Options/Update : AutoUpdate Checkbox");
    EXPECT_EQ(stored(QRV_Framework_Preferences_EnableAutoUpdate), QVariant(true));
    for (const QString& key :
         {ZQRPreferences_PlaySounds_Key, QRV_Framework_Preferences_SMS_Beep, ZQRPreferences_DataRate_Key,
          ZQRPreferences_AlwaysInFront_Key, QRV_Framework_Preferences_EnableAutoUpdate})
        QRV_Framework_Preferences->removeObjectForKey(key);
}

TEST(SettingsSMS, ValidityItemsAndTheServiceCentreFromTheModem) {
    const QStringList items = ZQRSMSSettingsClass::ValidityItems();
    ASSERT_EQ(items.size(), 30);
    const struct {
        int index;
        QString text;
    } rows[] = {{0, "01 " + text(200)},  {1, "02 " + text(199)},  {23, "24 " + text(199)},
                {24, "02 " + text(198)}, {25, "03 " + text(198)}, {29, "07 " + text(198)}};
    for (const auto& row : rows)
        EXPECT_EQ(items.value(row.index), row.text) << row.index;

    SettingsRig rig;
    QRV_Framework_Preferences->setObject(QStringLiteral("+4900"), ZQRPreferencesSMSServiceCenter);
    switchModem(nullptr);
    settle();
    auto* number = object<QLineEdit>("ZQR SMS Settings: SCNumber Entry");
    ASSERT_TRUE(number);
    EXPECT_FALSE(number->isEnabled());
    // Opened without a modem: no number, and the last one is kept.
    rig.settings->MakeActive();
    click("Settings Menu: SMS Button");
    EXPECT_EQ(number->text(), QString());
    EXPECT_EQ(stored(ZQRPreferencesSMSServiceCenter), QVariant(QStringLiteral("+4900")));
    // The entry is never typed into: beside it and on it, where its number comes from.
    EXPECT_EQ(rig.string("ZQR SMS Settings: SCNumber Note"), text(5464));
    EXPECT_EQ(number->toolTip(), text(5464));

    // A modem whose SIM reports its centre: entry and preference follow without the entry being opened again.
    rig.modem->setObject(QVariantMap{{"Number", "+491720000000"}, {"Type", 145}}, QStringLiteral("QRV CSCA"));
    switchModem(rig.modem);
    EXPECT_TRUE(eventually([&] { return number->text() == "+491720000000"; }));
    EXPECT_FALSE(number->isEnabled());
    EXPECT_EQ(rig.string("ZQR SMS Settings: SCNumber Note"), text(5463));
    EXPECT_EQ(number->toolTip(), text(5463));
    EXPECT_EQ(stored(ZQRPreferencesSMSServiceCenter), QVariant(QStringLiteral("+491720000000")));
    // A record of another kind is passed over.
    rig.modem->setObject(QStringLiteral("+4911"), QStringLiteral("QRV CSCA"));
    settle();
    EXPECT_EQ(stored(ZQRPreferencesSMSServiceCenter), QVariant(QStringLiteral("+491720000000")));

    auto* validity = object<QComboBox>("Settings/SMS/Validity Dropdown");
    ASSERT_TRUE(validity);
    // Sent messages carry no validity period: the choice is not offered.
    EXPECT_TRUE(validity->isHidden());
    validity->setCurrentIndex(5);
    emit validity->activated(5);
    EXPECT_EQ(stored(ZQRPreferences_SMS_Validity_Period_Key), QVariant(qint64(5)));
    click("ZQR SMS Settings: Delivery Reports Checkbox");
    EXPECT_EQ(stored(ZQR_SMS_Preference_RequestStatusReports), QVariant(true));
    for (const QString& key : {ZQRPreferencesSMSServiceCenter, ZQRPreferences_SMS_Validity_Period_Key,
                               ZQR_SMS_Preference_RequestStatusReports})
        QRV_Framework_Preferences->removeObjectForKey(key);
}

} // namespace SettingsOptionsTest

namespace SettingsOptionsTest {

TEST(SettingsTransfer, ASubpanelsSettingsGoOutAndComeBackAsOneDictionary) {
    SettingsRig rig;
    auto* group = dynamic_cast<ZQRSettingsGroupClass*>(rig.settings->ConnectionSettings());
    ASSERT_TRUE(group);
    std::vector<ZQRPanelClass_Settings_Protocol*> transfers;
    for (const auto& subpanel : group->Subpanels())
        if (auto* transfer = dynamic_cast<ZQRPanelClass_Settings_Protocol*>(subpanel.get()))
            transfers.push_back(transfer);
    // The mobile network, roaming and WLAN subpanels.
    ASSERT_EQ(transfers.size(), 3u);
    QRV_Framework_Preferences->setBool(true, ZQRPreferences_AllowRoaming_Key);
    QRV_Framework_Preferences->removeObjectForKey(ZQRPreferences_RoamingAlert_Key);
    QRV_Framework_Preferences->setObject(qint64(1), ZQRPreferences_AutoConnect_Key);
    QVariantMap all;
    for (auto* transfer : transfers) {
        const QVariantMap part = transfer->Settings_Store();
        for (auto it = part.constBegin(); it != part.constEnd(); ++it)
            all.insert(it.key(), it.value());
    }
    // A key without a value of the user's is absent.
    EXPECT_EQ(all.value(ZQRPreferences_AllowRoaming_Key), QVariant(true));
    EXPECT_FALSE(all.contains(ZQRPreferences_RoamingAlert_Key));
    EXPECT_EQ(all.value(ZQRPreferences_AutoConnect_Key), QVariant(qint64(1)));

    // Loading sets what the dictionary has and removes what it lacks.
    QRV_Framework_Preferences->setBool(false, ZQRPreferences_RoamingAlert_Key);
    QVariantMap incoming = all;
    incoming.remove(ZQRPreferences_AutoConnect_Key);
    incoming.insert(ZQRPreferences_AllowRoaming_Key, false);
    for (auto* transfer : transfers)
        EXPECT_TRUE(transfer->Settings_Load(incoming, QVariant()));
    EXPECT_EQ(stored(ZQRPreferences_AllowRoaming_Key), QVariant(false));
    EXPECT_FALSE(stored(ZQRPreferences_RoamingAlert_Key).isValid());
    EXPECT_FALSE(stored(ZQRPreferences_AutoConnect_Key).isValid());
    EXPECT_TRUE(eventually([] { return boxState("Settings/Connection/Allow Roaming Checkbox") == 0; }));
}

} // namespace SettingsOptionsTest
