/*
 * Connects the controls of three options subpanels with the settings behind them: the launcher
 * mode, the display options and the automatic update. Each constructor grabs its controls by name,
 * subscribes to its keys and fills the controls from the current values. From then on GUIAction
 * carries a click to the setting, and the storage notification carries a change of the setting
 * back to the control. The launcher boxes differ in that they are read from and written to the
 * launcher control, with the preference key serving only as the signal to read again.
 */
#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/Toolkit/QRV_Button.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Sources/LowerPanel/Settings/Options/ZQRSettingsOptionsApplicationClass.h"
#include "Sources/LowerPanel/Settings/Options/ZQRSettingsOptionsDisplayClass.h"
#include "Sources/LowerPanel/Settings/Options/ZQRSettingsOptionsUpdateClass.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsKeys.h"
#include "Sources/QRV_Project.h"
#include "Sources/ZQRGlobals.h"
#include "SubApp/Update/QRV_Framework_Update_GUI.h"
#include "System/QRV_Framework_Launcher.h"

#include <QtWidgets/QComboBox>
#include <climits>

namespace ZQRSettingsOptionsApplicationLocal {

const QString kLoginBox = QStringLiteral("Settings: Options: Application: Autostart Login Checkbox");
const QString kDeviceBox = QStringLiteral("Settings: Options: Application: Autostart Device Checkbox");

// A box that cannot be found reads as 0, so UpdateLauncher leaves its bit out of the mode.
int applicationBoxState(const QString& name) {
    auto* box = ZQR_GUIObject<QRV_Button>(name);
    return box ? box->state() : 0;
}

void applicationSetBox(const QString& name, bool on) {
    if (auto* box = ZQR_GUIObject<QRV_Button>(name)) box->setState(on ? 1 : 0);
}

} // namespace ZQRSettingsOptionsApplicationLocal
using namespace ZQRSettingsOptionsApplicationLocal;

ZQRSettingsOptionsApplicationClass::ZQRSettingsOptionsApplicationClass()
    : ZQRSettingsSubpanelClass(ViewName()) {
    GrabGUIObjects({kLoginBox, kDeviceBox});
    UpdateLauncherCheckbox();
    SubscribePreferences({QRV_Framework_Preferences_Launcher_Mode_Key});
}

ZQRSettingsOptionsApplicationClass::~ZQRSettingsOptionsApplicationClass() = default;

QString ZQRSettingsOptionsApplicationClass::ViewName() {
    return QStringLiteral("Settings/Options/Application Panel");
}

void ZQRSettingsOptionsApplicationClass::UpdateLauncherCheckbox() {
    // The mode is a set of bits read once, so both boxes show the same answer; a mode of 0 turns
    // both off.
    const int mode = QRV_Framework_Launcher::CurrentMode();
    applicationSetBox(kDeviceBox, mode & QRV_Framework_Launcher::Mode_Device);
    applicationSetBox(kLoginBox, mode & QRV_Framework_Launcher::Mode_Login);
}

// Builds the whole mode from both boxes, because SetMode takes one value for the two choices. With
// the device box on and the login box off, the mode is Mode_Device alone; with both off it is 0.
void ZQRSettingsOptionsApplicationClass::UpdateLauncher() {
    int mode = 0;
    if (applicationBoxState(kDeviceBox) == 1) mode |= QRV_Framework_Launcher::Mode_Device;
    if (applicationBoxState(kLoginBox) == 1) mode |= QRV_Framework_Launcher::Mode_Login;
    QRV_Framework_Launcher::SetMode(mode);
    // The boxes show what the launcher control took, not what was asked.
    UpdateLauncherCheckbox();
}

// Either box leads to the same full rebuild, so it does not matter which was clicked. The null
// test comes first because a failed lookup is also null and would match.
void ZQRSettingsOptionsApplicationClass::GUIAction(QObject* sender) {
    if (sender &&
        (sender == ZQR_GUIObject<QObject>(kLoginBox) || sender == ZQR_GUIObject<QObject>(kDeviceBox)))
        UpdateLauncher();
}

void ZQRSettingsOptionsApplicationClass::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant&) {
    // The reported value is not used: the launcher control is asked for the mode instead.
    if (node == QRV_Framework_Preferences && element == QRV_Framework_Preferences_Launcher_Mode_Key)
        UpdateLauncherCheckbox();
}

namespace ZQRSettingsOptionsDisplayLocal {

const QString kSoundsBox = QStringLiteral("Settings/Options/Display: PlaySounds Checkbox");
const QString kInFrontBox = QStringLiteral("Settings/Options/Display: AlwaysInFront Checkbox");
const QString kDataRateMenu = QStringLiteral("Settings/Options/DataRate Dropdown");

} // namespace ZQRSettingsOptionsDisplayLocal
using namespace ZQRSettingsOptionsDisplayLocal;

ZQRSettingsOptionsDisplayClass::ZQRSettingsOptionsDisplayClass() : ZQRSettingsSubpanelClass(ViewName()) {
    GrabGUIObjects({kSoundsBox, kInFrontBox, kDataRateMenu});
    // This subscription refreshes the controls. The play sounds key gets a second one below with
    // its own handler, which keeps the SMS setting in step apart from what is on screen.
    SubscribePreferences(
        {ZQRPreferences_AlwaysInFront_Key, ZQRPreferences_PlaySounds_Key, ZQRPreferences_DataRate_Key});
    // Its first report brings "QRV SMS Beep" in line at every start.
    if (QRV_Framework_Preferences)
        m_soundsSubscription = QRV_Framework_DivertSubscription_Selector(
            QRV_Framework_Preferences->Subscribe(ZQRPreferences_PlaySounds_Key), this,
            &ZQRSettingsOptionsDisplayClass::CS_Storage_NotificationFor_Value);
    LoadDefaults();
}

ZQRSettingsOptionsDisplayClass::~ZQRSettingsOptionsDisplayClass() = default;

QString ZQRSettingsOptionsDisplayClass::ViewName() {
    return QStringLiteral("Settings/Options/Display Panel");
}

// Puts the stored values into the three controls, then has the window level applied once, so that
// the preference takes effect without a click.
void ZQRSettingsOptionsDisplayClass::LoadDefaults() {
    SetCheckbox_fromPreferences(kInFrontBox, ZQRPreferences_AlwaysInFront_Key);
    SetCheckbox_fromPreferences(kSoundsBox, ZQRPreferences_PlaySounds_Key);
    SelectDataRate();
    UpdateWindowZOrder();
}

void ZQRSettingsOptionsDisplayClass::SelectDataRate() {
    auto* menu = ZQR_GUIObject<QComboBox>(kDataRateMenu);
    if (!menu || !QRV_Framework_Preferences) return;
    // An older NO reads as item 0; what is not a number or not an item selects nothing.
    const QVariant stored = QRV_Framework_Preferences->objectForKey(ZQRPreferences_DataRate_Key);
    const qint64 index = QRV::isNumber(stored) ? QRV::toInt64(stored) : 0;
    // The range is tested in 64 bits before the cast, so a huge number cannot wrap into a valid
    // item: 4294967296 would become 0 as an int but gives -1 here. With three items, 2 selects the
    // last one and 3 clears the selection.
    menu->setCurrentIndex(index >= 0 && index < menu->count() ? int(index) : -1);
}

void ZQRSettingsOptionsDisplayClass::UpdateWindowZOrder() {
    // The project keeps the window's level in step with the preference whenever it changes.
    if (ZQRMain) ZQRMain->UpdateWindowZOrder();
}

void ZQRSettingsOptionsDisplayClass::GUIAction(QObject* sender) {
    if (!sender || !QRV_Framework_Preferences) return;
    if (sender == ZQR_GUIObject<QObject>(kDataRateMenu)) {
        // An index of -1 means that nothing is selected, and it is not stored, so an unselected
        // menu leaves the saved unit as it was.
        if (auto* menu = qobject_cast<QComboBox*>(sender); menu && menu->currentIndex() >= 0)
            QRV_Framework_Preferences->setObject(QRV::number(menu->currentIndex()),
                                                 ZQRPreferences_DataRate_Key);
    } else if (sender == ZQR_GUIObject<QObject>(kInFrontBox)) {
        if (auto* box = qobject_cast<QRV_Button*>(sender))
            QRV_Framework_Preferences->setBool(box->state() == 1, ZQRPreferences_AlwaysInFront_Key);
        // Comes after the write, because the window's level follows the stored preference and not
        // the box.
        UpdateWindowZOrder();
    } else if (sender == ZQR_GUIObject<QObject>(kSoundsBox)) {
        if (auto* box = qobject_cast<QRV_Button*>(sender))
            QRV_Framework_Preferences->setBool(box->state() == 1, ZQRPreferences_PlaySounds_Key);
    }
}

void ZQRSettingsOptionsDisplayClass::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant&) {
    if (node != QRV_Framework_Preferences) return;
    if (element == ZQRPreferences_AlwaysInFront_Key)
        SetCheckbox_fromPreferences(kInFrontBox, element);
    else if (element == ZQRPreferences_PlaySounds_Key)
        SetCheckbox_fromPreferences(kSoundsBox, element);
    else if (element == ZQRPreferences_DataRate_Key) {
        SelectDataRate();
        // The main window's rates take the new unit now, not at their next sample.
        if (ZQRMain) ZQRMain->UpdateTraffic(nullptr);
    }
}

// Copies the play sounds setting to the SMS key in one direction. Its subscription covers the play
// sounds key alone, so the write made here does not call this handler again.
void ZQRSettingsOptionsDisplayClass::CS_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                                      const QString& element,
                                                                      const QVariant&) {
    if (node != QRV_Framework_Preferences || element != ZQRPreferences_PlaySounds_Key) return;
    // Read from the node: a removed key reports no value but reads its default.
    QRV_Framework_Preferences->setBool(QRV::toBool(QRV_Framework_Preferences->objectForKey(element), false),
                                       QRV_Framework_Preferences_SMS_Beep);
}

namespace ZQRSettingsOptionsUpdateLocal {

const QString kAutoUpdateBox = QStringLiteral("Settings/Options/Update : AutoUpdate Checkbox");
const QString kManualButton = QStringLiteral("Settings/Options/Update : Manual Update Button");

} // namespace ZQRSettingsOptionsUpdateLocal
using namespace ZQRSettingsOptionsUpdateLocal;

ZQRSettingsOptionsUpdateClass::ZQRSettingsOptionsUpdateClass() : ZQRSettingsSubpanelClass(ViewName()) {
    GrabGUIObjects({kAutoUpdateBox, kManualButton});
    SubscribePreferences({QRV_Framework_Preferences_EnableAutoUpdate});
    UpdateAutoUpdate();
}

ZQRSettingsOptionsUpdateClass::~ZQRSettingsOptionsUpdateClass() = default;

QString ZQRSettingsOptionsUpdateClass::ViewName() {
    return QStringLiteral("Settings/Options : Update Panel");
}

void ZQRSettingsOptionsUpdateClass::UpdateAutoUpdate() {
    SetCheckbox_fromPreferences(kAutoUpdateBox, QRV_Framework_Preferences_EnableAutoUpdate);
}

// Any state other than 0 is stored as on, while the display boxes count only state 1 as on. If the
// box or the preferences are absent, nothing is written.
void ZQRSettingsOptionsUpdateClass::ApplyAutoUpdateChange() {
    auto* box = ZQR_GUIObject<QRV_Button>(kAutoUpdateBox);
    if (box && QRV_Framework_Preferences)
        QRV_Framework_Preferences->setBool(box->state() != 0, QRV_Framework_Preferences_EnableAutoUpdate);
}

void ZQRSettingsOptionsUpdateClass::CheckForUpdate() {
    QRV_Framework_Update_ShowAndCheck();
}

void ZQRSettingsOptionsUpdateClass::GUIAction(QObject* sender) {
    // Without this test a null sender would equal a failed lookup, and a missing manual button
    // could then start an update check.
    if (!sender) return;
    if (sender == ZQR_GUIObject<QObject>(kAutoUpdateBox))
        ApplyAutoUpdateChange();
    else if (sender == ZQR_GUIObject<QObject>(kManualButton))
        CheckForUpdate();
}

// The report is only a signal: UpdateAutoUpdate reads the preference itself, the same way as at
// construction.
void ZQRSettingsOptionsUpdateClass::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant&) {
    if (node == QRV_Framework_Preferences && element == QRV_Framework_Preferences_EnableAutoUpdate)
        UpdateAutoUpdate();
}
