/*
 * Builds the settings panel from the views present in the loaded window set, leads the user to a
 * given subpanel, and puts the settings back to their defaults. The panel owns its groups, and the
 * two group classes at the end add the subpanels they hold. Construction goes from the reset
 * button over the options, profile and connection groups to the SMS group, and a group whose view
 * is absent stays null, so later code has to test for it. A reset changes preferences and visible
 * controls side by side, because a control may be missing while its preference still counts.
 */
#include "Sources/LowerPanel/Settings/ZQRSettingsClass.h"

#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Buttons/QRV_Framework_Button_Help.h"
#include "GUI_Old/Buttons/QRV_Framework_RadioButtons.h"
#include "GUI_Old/Toolkit/QRV_Button.h"
#include "GUI_Old/Toolkit/QRV_ScrollView.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Sources/Interface/ZQRModemClass.h"
#include "Sources/LowerPanel/Settings/Connection/ZQRConnectionSettingsWLANClass.h"
#include "Sources/LowerPanel/Settings/Connection/ZQRSettingsMobileNetworkClass.h"
#include "Sources/LowerPanel/Settings/Connection/ZQRSettingsMobileRoamingClass.h"
#include "Sources/LowerPanel/Settings/Options/ZQRSettingsOptionsApplicationClass.h"
#include "Sources/LowerPanel/Settings/Options/ZQRSettingsOptionsDisplayClass.h"
#include "Sources/LowerPanel/Settings/Options/ZQRSettingsOptionsSecurityClass.h"
#include "Sources/LowerPanel/Settings/Options/ZQRSettingsOptionsUpdateClass.h"
#include "Sources/LowerPanel/Settings/ZQRNetworkTechnologySetting.h"
#include "Sources/LowerPanel/Settings/ZQRSMSSettingsClass.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsClass.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsGroups.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsKeys.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsSubpanelClass.h"
#include "Sources/ZQRGlobals.h"
#include "System/QRV_Framework_Launcher.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QScrollArea>

const QString ZQRSettings_ResetButton = QStringLiteral("Settings/Profile/ResetToDefaults");

namespace ZQRSettingsClassLocal {

const QString kSettingsView = QStringLiteral("Settings Panel");
const QString kSettingsButton = QStringLiteral("Main Settings Button");
const QString kProfileGroup = QStringLiteral("Settings Profile Subpanel");
const QString kProfileButton = QStringLiteral("Settings Menu: Profile Button");
// The text that says the settings are back to their defaults.
constexpr int kResetDoneText = 76;
// The text that says why nothing was reset while connected.
constexpr int kResetRefusedText = 5460;
// The distance of the menu's items.
constexpr int kMenuStep = 28;

// The factory lives in a function so that it is constructed on first use; it can then be
// registered from another file's static initialisation, whatever order that runs in.
ZQRSettingsClass::ProfileGroupFactory& profileGroupFactory() {
    static ZQRSettingsClass::ProfileGroupFactory factory;
    return factory;
}

// A plain function serves as the button's action, so the target arrives as a QObject. The cast
// gives null for any other class, and the press is then ignored.
void settingsResetAction(QObject* target, QObject* sender) {
    if (auto* panel = qobject_cast<ZQRSettingsClass*>(target)) panel->GUIAction(sender);
}

template <class T> T* object(const char* name) {
    return ZQR_GUIObject<T>(QString::fromLatin1(name));
}

// Changes the control only; the caller writes the matching preference itself. A box that is not in
// the window set is passed over.
void resetSetBox(const char* name, bool on) {
    if (auto* box = object<QRV_Button>(name)) box->setState(on ? 1 : 0);
}

} // namespace ZQRSettingsClassLocal
using namespace ZQRSettingsClassLocal;

// Has to be called before Make: the constructor asks for the factory once, and a panel that
// already exists gains no profile group later. An empty function means no profile editor.
void ZQRSettingsClass::SetProfileGroupFactory(ProfileGroupFactory factory) {
    profileGroupFactory() = std::move(factory);
}

std::unique_ptr<ZQRSettingsClass> ZQRSettingsClass::Make() {
    // The constructor uses GUIObjects without testing it, so this check is its precondition.
    // Callers must be ready for a null result.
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
    // The profile group needs both a registered factory and its view, and the factory may still
    // return null; the code below therefore asks for the group itself and not for these
    // conditions.
    if (profileGroupFactory() && GUIObjects->contains(kProfileGroup)) m_profile = profileGroupFactory()();
    // Without the profile editor its menu item would lead nowhere: it goes, and the items below move up.
    if (!m_profile) {
        // The button and its caption are separate widgets, the caption's name being the button's
        // plus " Text", so both have to be hidden, and below both have to be moved.
        for (const QString& name : {kProfileButton, kProfileButton + QStringLiteral(" Text")})
            if (auto* item = ZQR_GUIObject<QWidget>(name)) item->hide();
        // Only these two items move, each by one step of 28, which closes the gap the hidden item
        // leaves. An item added below the profile button must be listed here as well.
        for (const char* below : {"Settings Menu: Connection Button", "Settings Menu: SMS Button"})
            for (const QString& name : {QString::fromLatin1(below), QString::fromLatin1(below) + " Text"})
                if (auto* item = ZQR_GUIObject<QWidget>(name)) item->move(item->x(), item->y() - kMenuStep);
    }
    if (GUIObjects->contains(ZQRConnectionSettingsClass::ViewName()))
        m_connection = std::make_unique<ZQRConnectionSettingsClass>();
    // Without the profile editor the connection group comes first: it holds what a new user needs.
    if (ZQRPanelClass* first = m_profile ? m_profile.get() : m_connection.get()) first->MakeActive();
    if (GUIObjects->contains(ZQRSMSSettingsClass::ViewName()))
        m_sms = std::make_unique<ZQRSMSSettingsClass>();
    // The preference decides only whether the button is visible at the start; an absent value
    // hides it. Pressing the panel's button or that of a connection, options or SMS group shows it
    // regardless.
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
    // Shown settings are needed ones: a panel not made yet is made now.
    ZQRPanelClass* settings = Panel(kSettingsView);
    // Either lookup may fail, for instance for an unknown view name. Both are checked before
    // anything is switched, so a false result leaves the displayed page as it was.
    ZQRPanelClass* inner = Panel(viewName);
    QWidget* view = inner ? inner->PanelView() : nullptr;
    if (!settings || !view) return false;
    settings->MakeActive();
    // Every switch view on the way shows the branch that leads to the subpanel (its group, its page).
    QWidget* child = view;
    // Walks from the subpanel up to the window. The child trails one step behind its parent, so at
    // a switch view it is the direct page that contains the subpanel, which is what the switch
    // view must display. With nested switch views, the inner one gets its page first and the outer
    // one then gets the group. A page already on display is not shown again.
    for (QWidget* parent = view->parentWidget(); parent; child = parent, parent = parent->parentWidget())
        if (auto* pages = qobject_cast<QRV_Framework_SwitchView*>(parent);
            pages && pages->QRV_Framework_SwitchView_Current() != child)
            pages->QRV_Framework_SwitchView_DisplayView(child);
    UpdatePanelStates();
    // Scrolling comes after the switching, when the subpanel's branch is the one displayed. Only
    // the nearest scroll area around the subpanel is moved, with no extra margin.
    for (QWidget* parent = view->parentWidget(); parent; parent = parent->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(parent)) {
            scroll->ensureWidgetVisible(view, 0, 0);
            break;
        }
    return true;
}

void ZQRSettingsClass::ResetToDefaults() {
    // This test stands before the first change, so a refused reset leaves everything untouched
    // instead of stopping halfway.
    if (ZQRModem && ZQRModem->IsConnected()) {
        // Nothing changes while a connection runs or is made (the network settings are locked then).
        ZQRSettingsSubpanelClass::ShowStatus(QRV_Framework_GetString(kResetRefusedText), ZQR_BlackTextColor,
                                             5.0);
        return;
    }
    if (!QRV_Framework_Preferences) return;
    const auto& prefs = QRV_Framework_Preferences;
    prefs->removeObjectForKey(QRV_ZQR_ProfileEditor_Prefs_ActiveProfile);
    // Removed before the network subpanel is told to reset below: with the key absent, the
    // technology setting is worked out from index 0, that is 4G, 3G, 2G as far as the modem
    // supports them.
    prefs->removeObjectForKey(ZQRPreferences_MobileNetworkTechnology_Key);
    // The roaming permission is withdrawn only if the box is present and ticked; otherwise the
    // stored value stays as it is.
    if (auto* roaming = object<QRV_Button>("Settings/Connection/Allow Roaming Checkbox");
        roaming && roaming->state() == 1)
        prefs->removeObjectForKey(ZQRPreferences_AllowRoaming_Key);
    prefs->removeObjectForKey(ZQRPreferences_RoamingAlert_Key);
    // The operator is chosen automatically again and the technology menu shows the default; the subpanel
    // sends what that needs without progress texts or a technology confirmation, so this confirmation
    // stays.
    if (auto* group = dynamic_cast<ZQRSettingsGroupClass*>(m_connection.get()))
        for (const auto& subpanel : group->Subpanels())
            if (auto* network = dynamic_cast<ZQRSettingsMobileNetworkClass*>(subpanel.get())) {
                network->ResetTechnologyChoice();
                network->ResetOperatorChoice();
            }
    QRV_Framework_Launcher::SetMode(QRV_Framework_Launcher::Mode_Device);
    // The mode is read back after being set, so the two boxes show what is in effect and not
    // merely what was asked for. The modes are bits: each box tests its own.
    const int mode = QRV_Framework_Launcher::CurrentMode();
    resetSetBox("Settings: Options: Application: Autostart Device Checkbox",
                mode & QRV_Framework_Launcher::Mode_Device);
    resetSetBox("Settings: Options: Application: Autostart Login Checkbox",
                mode & QRV_Framework_Launcher::Mode_Login);
    resetSetBox("Settings/Options/Update : AutoUpdate Checkbox", true);
    prefs->setBool(true, QRV_Framework_Preferences_EnableAutoUpdate);
    resetSetBox("Settings/Options/Display: AlwaysInFront Checkbox", false);
    prefs->setBool(false, ZQRPreferences_AlwaysInFront_Key);
    resetSetBox("Settings/Options/Display: PlaySounds Checkbox", false);
    prefs->setBool(false, ZQRPreferences_PlaySounds_Key);
    if (auto* rate = object<QComboBox>("Settings/Options/DataRate Dropdown")) rate->setCurrentIndex(0);
    // An integer, as the display subpanel writes it (the statistics read it as one).
    prefs->setObject(QRV::number(0), ZQRPreferences_DataRate_Key);
    // 25 is an index into ZQRSMSSettingsClass::ValidityItems, not a number of hours: 0 is 1 hour,
    // 1 to 23 are 2 to 24 hours, 24 is 2 days, and so 25 is 3 days. Changing that list means
    // changing this number too.
    prefs->setObject(QRV::number(25), ZQRPreferences_SMS_Validity_Period_Key);
    if (auto* validity = object<QComboBox>("Settings/SMS/Validity Dropdown"))
        validity->setCurrentIndex(
            int(QRV::toInt64(prefs->objectForKey(ZQRPreferences_SMS_Validity_Period_Key))));
    resetSetBox("ZQR SMS Settings: Delivery Reports Checkbox", false);
    prefs->setBool(false, ZQR_SMS_Preference_RequestStatusReports);
    ZQRSettingsSubpanelClass::ShowStatus(QRV_Framework_GetString(kResetDoneText), ZQR_BlackTextColor, 5.0);
}

// --- The connection and the options group -----------------------------------------------------------

ZQRSettingsGroupClass::ZQRSettingsGroupClass(const QString& viewName, const QString& buttonName)
    : ZQRPanelClass(viewName, buttonName) {
    // The group's subpanels scroll inside the panel's card, which draws the frame.
    if (QWidget* view = ZQR_GUIObject<QWidget>(viewName))
        for (auto* scroll : view->findChildren<QRV_ScrollView*>())
            scroll->setBorderType(QRV_ScrollView::NoBorder);
}

ZQRSettingsGroupClass::~ZQRSettingsGroupClass() = default;

void ZQRSettingsGroupClass::GUIAction(QObject* sender) {
    // The sender is tested first because a button missing from the window set is looked up as
    // null, and a null sender would then match it.
    if (sender && sender == ZQR_GUIObject<QObject>(PanelButton())) PanelButtonPressed();
}

void ZQRSettingsGroupClass::PanelButtonPressed() {
    ZQRSettings_ShowResetButton();
    MakeActive();
}

bool ZQRSettingsGroupClass::HasView(const QString& name) {
    return GUIObjects && GUIObjects->contains(name);
}

ZQRConnectionSettingsClass::ZQRConnectionSettingsClass()
    : ZQRSettingsGroupClass(ViewName(), QStringLiteral("Settings Menu: Connection Button")) {
    Add<ZQRSettingsMobileNetworkClass>();
    Add<ZQRSettingsMobileRoamingClass>();
    Add<ZQRConnectionSettingsWLANClass>();
}

QString ZQRConnectionSettingsClass::ViewName() {
    return QStringLiteral("Settings Connection Subpanel");
}

ZQROptionsSettingsClass::ZQROptionsSettingsClass()
    : ZQRSettingsGroupClass(ViewName(), QStringLiteral("Settings Menu: Options Button")) {
    Add<ZQRSettingsOptionsApplicationClass>();
    Add<ZQRSettingsOptionsSecurityClass>();
    Add<ZQRSettingsOptionsDisplayClass>();
    Add<ZQRSettingsOptionsUpdateClass>();
    // Done once the subpanels exist, so that the group opens on its first page and not on the PIN
    // change, which is page 1 of this switch view.
    if (auto* pages = ZQR_GUIObject<QRV_Framework_SwitchView>(QStringLiteral("Options Panel Switch")))
        pages->QRV_Framework_SwitchView_Display(0);
}

QString ZQROptionsSettingsClass::ViewName() {
    return QStringLiteral("Settings Options Subpanel");
}
