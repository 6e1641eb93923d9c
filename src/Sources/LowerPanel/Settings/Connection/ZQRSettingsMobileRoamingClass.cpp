/*
 * Keeps the two roaming checkboxes and their preferences in step in both directions. A click
 * stores the box's state under its key, and a report for either key sets the box again from the
 * preferences, so the stored value decides what is shown. Settings_Store and Settings_Load hand
 * the same two keys to shared helpers, and the object keeps no copy of the values.
 */
#include "Sources/LowerPanel/Settings/Connection/ZQRSettingsMobileRoamingClass.h"

#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/Toolkit/QRV_Button.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsKeys.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsTransfer.h"
#include "Sources/ZQRGlobals.h"

namespace ZQRSettingsMobileRoamingClassLocal {

const QString kAllowRoaming = QStringLiteral("Settings/Connection/Allow Roaming Checkbox");
const QString kRoamingAlert = QStringLiteral("Settings/Connection/Roaming Alert Checkbox");

} // namespace ZQRSettingsMobileRoamingClassLocal
using namespace ZQRSettingsMobileRoamingClassLocal;

ZQRSettingsMobileRoamingClass::ZQRSettingsMobileRoamingClass() : ZQRSettingsSubpanelClass(ViewName()) {
    GrabGUIObjects({kAllowRoaming, kRoamingAlert});
    SubscribePreferences({ZQRPreferences_AllowRoaming_Key, ZQRPreferences_RoamingAlert_Key});
}

ZQRSettingsMobileRoamingClass::~ZQRSettingsMobileRoamingClass() = default;

QString ZQRSettingsMobileRoamingClass::ViewName() {
    return QStringLiteral("Settings/Connection/Roaming View");
}

void ZQRSettingsMobileRoamingClass::GUIAction(QObject* sender) {
    auto* box = qobject_cast<QRV_Button*>(sender);
    // The cast gives null for a null sender and for an object that is not a QRV_Button, so below
    // this line a control whose lookup fails cannot match the sender.
    if (!box || !QRV_Framework_Preferences) return;
    if (sender == ZQR_GUIObject<QObject>(kAllowRoaming))
        QRV_Framework_Preferences->setBool(box->state() == 1, ZQRPreferences_AllowRoaming_Key);
    else if (sender == ZQR_GUIObject<QObject>(kRoamingAlert))
        QRV_Framework_Preferences->setBool(box->state() == 1, ZQRPreferences_RoamingAlert_Key);
}

void ZQRSettingsMobileRoamingClass::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant&) {
    // The key name alone does not identify a preference, so reports from other storage nodes are
    // dropped first.
    if (node != QRV_Framework_Preferences) return;
    if (element == ZQRPreferences_AllowRoaming_Key)
        SetCheckbox_fromPreferences(kAllowRoaming, element);
    else if (element == ZQRPreferences_RoamingAlert_Key)
        SetCheckbox_fromPreferences(kRoamingAlert, element);
}

QVariantMap ZQRSettingsMobileRoamingClass::Settings_Store() {
    return ZQRSettings_StoreKeys({ZQRPreferences_AllowRoaming_Key, ZQRPreferences_RoamingAlert_Key});
}

bool ZQRSettingsMobileRoamingClass::Settings_Load(const QVariantMap& settings, const QVariant&) {
    return ZQRSettings_LoadKeys(settings, {ZQRPreferences_AllowRoaming_Key, ZQRPreferences_RoamingAlert_Key});
}
