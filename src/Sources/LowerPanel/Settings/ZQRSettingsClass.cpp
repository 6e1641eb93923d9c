#include "Sources/LowerPanel/Settings/ZQRSettingsClass.h"

#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Buttons/QRV_Framework_Button_Help.h"
#include "GUI_Old/Buttons/QRV_Framework_RadioButtons.h"
#include "GUI_Old/Toolkit/QRV_Button.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Sources/Interface/ZQRModemClass.h"
#include "Sources/LowerPanel/Settings/ZQRNetworkTechnologySetting.h"
#include "Sources/LowerPanel/Settings/ZQRSMSSettingsClass.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsGroups.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsKeys.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsSubpanelClass.h"
#include "Sources/ZQRGlobals.h"
#include "System/QRV_Framework_Launcher.h"

#include <QtWidgets/QComboBox>

const QString ZQRSettings_ResetButton = QStringLiteral("Settings/Profile/ResetToDefaults");

namespace ZQRSettingsClassLocal {

const QString kSettingsView = QStringLiteral("Settings Panel");
const QString kSettingsButton = QStringLiteral("Main Settings Button");
const QString kProfileGroup = QStringLiteral("Settings Profile Subpanel");
const QString kProfileButton = QStringLiteral("Settings Menu: Profile Button");
// The text that says the settings are back to their defaults.
constexpr int kResetDoneText = 76;

ZQRSettingsClass::ProfileGroupFactory& profileGroupFactory() {
    static ZQRSettingsClass::ProfileGroupFactory factory;
    return factory;
}

void settingsResetAction(QObject* target, QObject* sender) {
    if (auto* panel = qobject_cast<ZQRSettingsClass*>(target)) panel->GUIAction(sender);
}

template <class T> T* object(const char* name) {
    return ZQR_GUIObject<T>(QString::fromLatin1(name));
}

void setBox(const char* name, bool on) {
    if (auto* box = object<QRV_Button>(name)) box->setState(on ? 1 : 0);
}

} // namespace ZQRSettingsClassLocal
using namespace ZQRSettingsClassLocal;

void ZQRSettingsClass::SetProfileGroupFactory(ProfileGroupFactory factory) {
    profileGroupFactory() = std::move(factory);
}

std::unique_ptr<ZQRSettingsClass> ZQRSettingsClass::Make() {
    if (!GUIObjects || !GUIObjects->contains(kSettingsView)) return nullptr;
    return std::unique_ptr<ZQRSettingsClass>(new ZQRSettingsClass);
}

ZQRSettingsClass::ZQRSettingsClass() : ZQRPanelClass(kSettingsView, kSettingsButton) {
    if (QObject* reset = ZQR_GUIObject<QObject>(ZQRSettings_ResetButton)) {
        QRV_Framework_GUI_SetTarget(reset, this);
        QRV_Framework_GUI_SetAction(reset, &settingsResetAction);
    }
    if (GUIObjects->contains(ZQROptionsSettingsClass::ViewName()))
        m_options = std::make_unique<ZQROptionsSettingsClass>();
    if (profileGroupFactory() && GUIObjects->contains(kProfileGroup)) m_profile = profileGroupFactory()();
    // Without the profile editor its menu item would lead nowhere.
    if (!m_profile)
        for (const QString& name : {kProfileButton, kProfileButton + QStringLiteral(" Text")})
            if (auto* item = ZQR_GUIObject<QWidget>(name)) item->hide();
    if (GUIObjects->contains(ZQRConnectionSettingsClass::ViewName()))
        m_connection = std::make_unique<ZQRConnectionSettingsClass>();
    // Without the profile editor the connection group comes first: it holds what a new user needs.
    if (ZQRPanelClass* first = m_profile ? m_profile.get() : m_connection.get()) first->MakeActive();
    if (GUIObjects->contains(ZQRSMSSettingsClass::ViewName()))
        m_sms = std::make_unique<ZQRSMSSettingsClass>();
    const bool showReset =
        QRV_Framework_Preferences &&
        QRV::toBool(QRV_Framework_Preferences->objectForKey(QRV_ZQR_RESET_SETTINGS), false);
    if (auto* reset = ZQR_GUIObject<QWidget>(ZQRSettings_ResetButton)) reset->setVisible(showReset);
}

ZQRSettingsClass::~ZQRSettingsClass() = default;

void ZQRSettingsClass::GUIAction(QObject* sender) {
    if (!sender) return;
    if (sender == ZQR_GUIObject<QObject>(ZQRSettings_ResetButton)) ResetToDefaults();
}

void ZQRSettings_ShowResetButton() {
    if (auto* reset = ZQR_GUIObject<QWidget>(ZQRSettings_ResetButton)) reset->show();
}

void ZQRSettingsClass::PanelButtonPressed() {
    ZQRSettings_ShowResetButton();
    MakeActive();
}

void ZQRSettingsClass::ShowHelp() {
    QRV_Framework_ShowHelp(QStringLiteral("ZQRSettings"));
}

bool ZQRSettingsClass::ShowSettings(const QString& viewName) {
    ZQRPanelClass* settings = Panels().value(kSettingsView);
    ZQRPanelClass* inner = Panels().value(viewName);
    if (!settings || !inner) return false;
    settings->MakeActive();
    inner->MakeActive();
    return true;
}

void ZQRSettingsClass::ResetToDefaults() {
    if (ZQRModem && ZQRModem->IsConnected()) return;
    if (!QRV_Framework_Preferences) return;
    const auto& prefs = QRV_Framework_Preferences;
    prefs->removeObjectForKey(QRV_ZQR_ProfileEditor_Prefs_ActiveProfile);
    prefs->removeObjectForKey(ZQRPreferences_MobileNetworkTechnology_Key);
    if (auto* roaming = object<QRV_Button>("Settings/Connection/Allow Roaming Checkbox");
        roaming && roaming->state() == 1)
        prefs->removeObjectForKey(ZQRPreferences_AllowRoaming_Key);
    prefs->removeObjectForKey(ZQRPreferences_RoamingAlert_Key);
    // A change of choice is the radio group's action: the mobile network subpanel takes it as the user's.
    if (auto* radio = object<QRV_Framework_RadioButtons>("Settings/Connection/Connection Radio"))
        radio->setIntValue(1);
    QRV_Framework_Launcher::SetMode(QRV_Framework_Launcher::Mode_Device);
    const int mode = QRV_Framework_Launcher::CurrentMode();
    setBox("Settings: Options: Application: Autostart Device Checkbox",
           mode & QRV_Framework_Launcher::Mode_Device);
    setBox("Settings: Options: Application: Autostart Login Checkbox",
           mode & QRV_Framework_Launcher::Mode_Login);
    setBox("Settings/Options/Update : AutoUpdate Checkbox", true);
    prefs->setBool(true, QRV_Framework_Preferences_EnableAutoUpdate);
    setBox("Settings/Options/Display: AlwaysInFront Checkbox", false);
    prefs->setBool(false, ZQRPreferences_AlwaysInFront_Key);
    setBox("Settings/Options/Display: PlaySounds Checkbox", false);
    prefs->setBool(false, ZQRPreferences_PlaySounds_Key);
    if (auto* rate = object<QComboBox>("Settings/Options/DataRate Dropdown")) rate->setCurrentIndex(0);
    // An integer, as the display subpanel writes it (the statistics read it as one).
    prefs->setObject(QRV::number(0), ZQRPreferences_DataRate_Key);
    prefs->setObject(QRV::number(25), ZQRPreferences_SMS_Validity_Period_Key);
    if (auto* validity = object<QComboBox>("Settings/SMS/Validity Dropdown"))
        validity->setCurrentIndex(
            int(QRV::toInt64(prefs->objectForKey(ZQRPreferences_SMS_Validity_Period_Key))));
    setBox("ZQR SMS Settings: Delivery Reports Checkbox", false);
    prefs->setBool(false, ZQR_SMS_Preference_RequestStatusReports);
    ZQRSettingsSubpanelClass::ShowStatus(QRV_Framework_GetString(kResetDoneText), ZQR_BlackTextColor, 5.0);
}
