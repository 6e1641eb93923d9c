/*
 * Keeps a radio group and the stored auto-connect preference in step. A click stores the group's
 * value; a change of the preference, wherever it was made, comes back as a notification and sets
 * the group. The same key is used to export and import the setting.
 */
#include "Sources/LowerPanel/Settings/Connection/ZQRConnectionSettingsWLANClass.h"

#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/Buttons/QRV_Framework_RadioButtons.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsKeys.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsTransfer.h"
#include "Sources/ZQRGlobals.h"

#include <climits>

namespace ZQRConnectionSettingsWLANClassLocal {

const QString kRadio = QStringLiteral("Settings/Connection/WLAN Radio");

} // namespace ZQRConnectionSettingsWLANClassLocal
using namespace ZQRConnectionSettingsWLANClassLocal;

ZQRConnectionSettingsWLANClass::ZQRConnectionSettingsWLANClass() : ZQRSettingsSubpanelClass(ViewName()) {
    GrabGUIObjects({kRadio});
    // The subscription is what brings changes made elsewhere, such as a loaded settings set, to
    // the radio group.
    SubscribePreferences({ZQRPreferences_AutoConnect_Key});
}

ZQRConnectionSettingsWLANClass::~ZQRConnectionSettingsWLANClass() = default;

QString ZQRConnectionSettingsWLANClass::ViewName() {
    return QStringLiteral("Settings/Connection/WLAN Panel");
}

void ZQRConnectionSettingsWLANClass::GUIAction(QObject* sender) {
    auto* radio = qobject_cast<QRV_Framework_RadioButtons*>(sender);
    // The sender must be this panel's own group, and the preferences must exist; otherwise nothing
    // is stored.
    if (!radio || sender != ZQR_GUIObject<QObject>(kRadio) || !QRV_Framework_Preferences) return;
    QRV_Framework_Preferences->setObject(QRV::number(radio->intValue()), ZQRPreferences_AutoConnect_Key);
}

void ZQRConnectionSettingsWLANClass::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant&) {
    if (node != QRV_Framework_Preferences || element != ZQRPreferences_AutoConnect_Key) return;
    auto* radio = ZQR_GUIObject<QRV_Framework_RadioButtons>(kRadio);
    if (!radio) return;
    // Read from the node: a removed key reports no value but reads its default. A value outside the
    // choices clears the selection.
    const qint64 stored = QRV::toInt64(QRV_Framework_Preferences->objectForKey(element), 0);
    // The range is tested on the 64-bit value before the cast. Without it 4294967296 would usually
    // be cut to 0 and show as the choice "never"; here it gives -1, no selection.
    radio->setIntValue(stored >= INT_MIN && stored <= INT_MAX ? int(stored) : -1);
}

QVariantMap ZQRConnectionSettingsWLANClass::Settings_Store() {
    return ZQRSettings_StoreKeys({ZQRPreferences_AutoConnect_Key});
}

bool ZQRConnectionSettingsWLANClass::Settings_Load(const QVariantMap& settings, const QVariant&) {
    return ZQRSettings_LoadKeys(settings, {ZQRPreferences_AutoConnect_Key});
}
