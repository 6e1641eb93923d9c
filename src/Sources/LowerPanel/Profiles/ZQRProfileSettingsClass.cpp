/*
 * Connects the settings panel's profile page with the profile editor and the recovery plug-in. The
 * constructor makes the editor, publishes it in ZQRSettings_ProfileEditor and gives it the
 * controls and itself as delegate. From then on device changes pass down to the editor, while its
 * requests for stored credentials come back here and are answered from Recovery.
 */
#include "Sources/LowerPanel/Profiles/ZQRProfileSettingsClass.h"

#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsClass.h"
#include "Sources/ZQRGlobals.h"

#include <QtWidgets/QWidget>

namespace ProfileSettingsNames {

const QString kProfileSubpanel = QStringLiteral("Settings Profile Subpanel");
const QString kProfileMenuButton = QStringLiteral("Settings Menu: Profile Button");
const QString kProfileSubpanelSwitch = QStringLiteral("Connection Profile Switch");

} // namespace ProfileSettingsNames

using namespace ProfileSettingsNames;

ZQRProfileSettingsClass::ZQRProfileSettingsClass()
    : ZQRSettingsSubpanelClass(kProfileSubpanel, kProfileMenuButton, 0, Follows::Modem) {
    if (auto* pages = ZQR_GUIObject<QRV_Framework_SwitchView>(kProfileSubpanelSwitch)) pages->setIntValue(0);
    ProfileEditor = std::make_unique<ZQR_Profile_Editor>();
    // Set before InitWithGUIObjects, so that whatever this call sets off already finds the editor
    // through the global pointer.
    ZQRSettings_ProfileEditor = ProfileEditor.get();
    ProfileEditor->InitWithGUIObjects(GUIObjects, this);
    const std::pair<const char*, int> tips[] = {
        {"ZQR Profile Editor: New Profile Button", 252},
        {"ZQR Profile Editor: Copy Profile Button", 253},
        {"ZQR Profile Editor: Edit Profile Button", 254},
        {"ZQR Profile Editor: Delete Profile Button", 255},
    };
    for (const auto& [name, text] : tips)
        if (auto* button = ZQR_GUIObject<QWidget>(QString::fromLatin1(name)))
            button->setToolTip(QRV_Framework_GetString(text));
}

ZQRProfileSettingsClass::~ZQRProfileSettingsClass() {
    // Destroyed here, while its delegate, this object, is still whole.
    ProfileEditor.reset();
}

QString ZQRProfileSettingsClass::ViewName() {
    return kProfileSubpanel;
}

void ZQRProfileSettingsClass::PanelButtonPressed() {
    ZQRSettings_ShowResetButton();
    MakeActive();
}

void ZQRProfileSettingsClass::GUIAction(QObject* sender) {
    // A null sender is ruled out first, as it would equal the result of a lookup that finds no
    // button.
    if (sender && sender == ZQR_GUIObject<QObject>(kProfileMenuButton)) PanelButtonPressed();
}

void ZQRProfileSettingsClass::DeviceChanged() {
    if (ProfileEditor) ProfileEditor->DeviceChanged();
}

std::optional<QVariantMap> ZQRProfileSettingsClass::RetrieveProfileCredentials() {
    const QString user = Recovery.UserName();
    const QString password = Recovery.Password();
    // Half a pair is of no use: a user name with an empty password gives nothing, just as a
    // missing plug-in does.
    if (user.isEmpty() || password.isEmpty()) return std::nullopt;
    return QVariantMap{{QStringLiteral("UserName"), user}, {QStringLiteral("Password"), password}};
}
