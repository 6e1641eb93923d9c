// The settings panel's profile group: shows the profile editor when its menu button is pressed, creates
// the one application profile editor (ZQRSettings_ProfileEditor) and is its delegate, which supplies a
// green SIM's stored DSL credentials from the recovery plug-in. The settings container makes it (through
// the factory the project registers) and owns it.
//
// Main thread only.
#pragma once

#include "Sources/LowerPanel/Profiles/M2RecoveryClass.h"
#include "Sources/LowerPanel/Profiles/ZQR_Profile_Editor.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsSubpanelClass.h"

#include <memory>

class ZQRProfileSettingsClass : public ZQRSettingsSubpanelClass, public ZQR_Profile_Editor_Delegate {
    Q_OBJECT
public:
    ZQRProfileSettingsClass();
    ~ZQRProfileSettingsClass() override;

    static QString ViewName();

    // The menu button shows the settings' reset button and the group (after asking about unsaved
    // profile changes).
    void PanelButtonPressed() override;
    void GUIAction(QObject* sender) override;

    bool ImplementsRetrieveProfileCredentials() const override { return true; }
    std::optional<QVariantMap> RetrieveProfileCredentials() override;

    ZQR_Profile_Editor* Editor() const { return ProfileEditor.get(); }

protected:
    void DeviceChanged() override;

private:
    M2RecoveryClass Recovery;
    std::unique_ptr<ZQR_Profile_Editor> ProfileEditor;
};
