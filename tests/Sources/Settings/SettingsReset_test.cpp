// The reset to defaults: refused while the modem interface connects or is connected (nothing changes and
// the status line says why); otherwise every setting goes back, the allow-roaming key only when its box is
// on, the operator choice stays automatic, and the status line says so for five seconds.
#include "Sources/Settings/SettingsTestKit.h"

#include "Core/QRV_Framework_SystemVersion.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/GUIBuildKit.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Modules/QRV_Framework_Technology_Keys.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_UserDefaults.h"
#include "Sources/LowerPanel/Settings/ZQRNetworkTechnologySetting.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsKeys.h"
#include "System/QRV_Framework_Launcher.h"

#include <gtest/gtest.h>

namespace SettingsResetTest {

QRV_GUI_TEST_ENVIRONMENTS();

using namespace SettingsTestKit;

const char* const kAllowRoamingBox = "Settings/Connection/Allow Roaming Checkbox";

// What the user changed before the reset.
void changeEverything() {
    const QVariantMap values{
        {QRV_ZQR_ProfileEditor_Prefs_ActiveProfile, QStringLiteral("Work")},
        {ZQRPreferences_MobileNetworkTechnology_Key, qint64(3)},
        {ZQRPreferences_RoamingAlert_Key, false},
        {QRV_Framework_Preferences_EnableAutoUpdate, false},
        {ZQRPreferences_AlwaysInFront_Key, true},
        {ZQRPreferences_PlaySounds_Key, true},
        {ZQRPreferences_DataRate_Key, qint64(3)},
        {ZQRPreferences_SMS_Validity_Period_Key, qint64(4)},
        {ZQR_SMS_Preference_RequestStatusReports, true},
    };
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        QRV_Framework_Preferences->setObject(it.value(), it.key());
}

QVariant stored(const QString& key) {
    return QRV_Framework_Preferences->objectForKey(key, true);
}

// Counts the actions of the operator radio group.
struct RadioActions : QRV_Framework_GUIOwner {
    void GUIAction(QObject*) override { ++count; }
    int count = 0;
};

struct ResetRig {
    ResetRig() {
        QRV_Clock::install(clock);
        EXPECT_TRUE(_QRV_Framework_SystemVersion_Init());
        QRV_Framework_Launcher::_ForgetLaunchdInfo();
        QRV_UserDefaults::standard().setFallback({{ZQRPreferences_AllowRoaming_Key, false}});
        settings.settings->MakeActive();
        status = object<QRV_Framework_GUI_TextView>("Lower Panel Status Info");
    }
    ~ResetRig() {
        forgetWhatTheResetWrote();
        QRV_UserDefaults::standard().setFallback({});
        ZQRModem.reset();
        QRV_Clock::install(nullptr);
    }
    void reset() {
        click("Settings/Profile/ResetToDefaults");
        settle();
    }
    std::shared_ptr<QRV_ManualClock> clock = std::make_shared<QRV_ManualClock>();
    SettingsRig settings;
    QRV_Framework_GUI_TextView* status = nullptr;
};

TEST(SettingsReset, RefusedWhileTheModemConnects) {
    ResetRig rig;
    for (const int state : {int(FakeModem::Connected), 1 /* connecting */}) {
        auto modem = std::make_shared<FakeModem>();
        modem->state = state;
        ZQRModem = modem;
        if (!ZQRModem->IsConnected()) continue;
        changeEverything();
        QRV_Framework_Preferences->setBool(true, ZQRPreferences_AllowRoaming_Key);
        settle();
        rig.status->setString(QStringLiteral("as it was"));
        rig.reset();
        // Nothing changed, and the user is told why.
        EXPECT_EQ(rig.status->string(), text(5460)) << state;
        EXPECT_EQ(stored(ZQRPreferences_MobileNetworkTechnology_Key), QVariant(qint64(3))) << state;
        EXPECT_EQ(stored(ZQRPreferences_AllowRoaming_Key), QVariant(true));
        EXPECT_EQ(stored(ZQRPreferences_PlaySounds_Key), QVariant(true));
        EXPECT_EQ(stored(QRV_ZQR_ProfileEditor_Prefs_ActiveProfile), QVariant(QStringLiteral("Work")));
    }
}

TEST(SettingsReset, EverySettingGoesBack) {
    ResetRig rig;
    auto* radio = object<QRV_Framework_RadioButtons>("Settings/Connection/Connection Radio");
    ASSERT_TRUE(radio);
    ASSERT_EQ(radio->intValue(), 0);
    RadioActions actions;
    QRV_Framework_GUI_SetTarget(radio, &actions);
    QRV_Framework_GUI_SetAction(radio, &QRV_Framework_GUIAction);

    struct Row {
        const char* what;
        bool roamingBoxOn;
        QVariant allowRoamingAfter; // the stored value; invalid: removed
    };
    const Row rows[] = {
        {"allow-roaming box on: the key goes", true, QVariant()},
        {"allow-roaming box off: the key stays", false, QVariant(false)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        changeEverything();
        QRV_Framework_Preferences->setBool(row.roamingBoxOn, ZQRPreferences_AllowRoaming_Key);
        ASSERT_TRUE(eventually([&] { return boxState(kAllowRoamingBox) == (row.roamingBoxOn ? 1 : 0); }));
        rig.reset();

        for (const QString& key :
             {QRV_ZQR_ProfileEditor_Prefs_ActiveProfile, ZQRPreferences_RoamingAlert_Key})
            EXPECT_FALSE(stored(key).isValid()) << key.toStdString();
        // Removed; the technology menu then stores the setting in effect, the default.
        EXPECT_EQ(
            QRV::toInt64(QRV_Framework_Preferences->objectForKey(ZQRPreferences_MobileNetworkTechnology_Key)),
            0);
        EXPECT_EQ(stored(ZQRPreferences_AllowRoaming_Key), row.allowRoamingAfter);
        EXPECT_EQ(stored(QRV_Framework_Preferences_EnableAutoUpdate), QVariant(true));
        EXPECT_EQ(stored(ZQRPreferences_AlwaysInFront_Key), QVariant(false));
        EXPECT_EQ(stored(ZQRPreferences_PlaySounds_Key), QVariant(false));
        // An integer, as the statistics read it.
        EXPECT_EQ(stored(ZQRPreferences_DataRate_Key), QVariant(qint64(0)));
        EXPECT_EQ(stored(ZQRPreferences_SMS_Validity_Period_Key), QVariant(qint64(25)));
        EXPECT_EQ(stored(ZQR_SMS_Preference_RequestStatusReports), QVariant(false));
        EXPECT_EQ(QRV::toInt64(stored(QRV_Framework_Preferences_Launcher_Mode_Key)), 1);
        // The controls show it.
        EXPECT_EQ(boxState("Settings: Options: Application: Autostart Device Checkbox"), 1);
        EXPECT_EQ(boxState("Settings: Options: Application: Autostart Login Checkbox"), 0);
        EXPECT_EQ(boxState("Settings/Options/Update : AutoUpdate Checkbox"), 1);
        EXPECT_EQ(boxState("Settings/Options/Display: AlwaysInFront Checkbox"), 0);
        EXPECT_EQ(boxState("Settings/Options/Display: PlaySounds Checkbox"), 0);
        EXPECT_EQ(boxState("ZQR SMS Settings: Delivery Reports Checkbox"), 0);
        EXPECT_EQ(object<QComboBox>("Settings/Options/DataRate Dropdown")->currentIndex(), 0);
        auto* validity = object<QComboBox>("Settings/SMS/Validity Dropdown");
        EXPECT_EQ(validity->currentIndex(), 25);
        EXPECT_EQ(validity->currentText(), "03 " + text(198));
        // The choice stays automatic: the radio raises no action.
        EXPECT_EQ(radio->intValue(), 0);
        EXPECT_EQ(actions.count, 0);
        // The status line says so, in black, for five seconds.
        EXPECT_EQ(rig.status->string(), text(76));
        EXPECT_EQ(rig.status->textColor(), ZQR_BlackTextColor);
        rig.clock->advance(4900);
        settle();
        EXPECT_EQ(rig.status->string(), text(76));
        rig.clock->advance(200);
        settle();
        EXPECT_EQ(rig.status->string(), QString());
    }
}

// The defaults put back a technology the user had chosen: the modem's report of the setting that follows
// shows no text over the defaults' confirmation, which stays its five seconds. A technology the user
// chooses afterwards is confirmed as before.
TEST(SettingsReset, TheConfirmationOutlastsTheModemsReportOfTheTechnologyItReset) {
    ResetRig rig;
    const QRV_Framework_StorageRef& node = rig.settings.modem;
    const auto group = [](int mask, int bits) {
        return QVariantMap{{QStringLiteral("Mask"), mask}, {QStringLiteral("Bits"), bits}};
    };
    node->setObject(QVariantMap{{QStringLiteral("Technology"), group(148, 148)},
                                {QStringLiteral("Generation"), group(28, 28)}},
                    QStringLiteral("QRV Network Type Support"));
    switchModem(node);
    settle();
    auto* menu = object<QComboBox>("Settings/Connection/Connection Dropdown");
    ASSERT_TRUE(menu);
    const auto choose = [&](int item, int reported) {
        menu->setCurrentIndex(item);
        emit menu->activated(item);
        node->setObject(QRV::number(reported), QRV_Framework_ModemStorage_ConfiguredTechnologyGeneration);
        return eventually([&] { return rig.status->string() == text(135); });
    };
    ASSERT_TRUE(choose(3, 2)) << "3G only is confirmed";

    rig.reset();
    EXPECT_EQ(menu->currentIndex(), 0);
    ASSERT_EQ(rig.status->string(), text(76));
    // The modem interface applies the default and the modem reports it.
    node->setObject(QRV::number(83), QRV_Framework_ModemStorage_ConfiguredTechnologyGeneration);
    settle();
    EXPECT_EQ(rig.status->string(), text(76));
    rig.clock->advance(4900);
    settle();
    EXPECT_EQ(rig.status->string(), text(76));
    rig.clock->advance(200);
    settle();
    EXPECT_EQ(rig.status->string(), QString());

    EXPECT_TRUE(choose(5, 1)) << "2G only is confirmed after the defaults too";
    switchModem(nullptr);
}

} // namespace SettingsResetTest
