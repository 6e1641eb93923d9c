// The settings panel's profile entry: shows the profile editor when its menu button is pressed, creates
// the one application profile editor (ZQRSettings_ProfileEditor) and is its delegate, which supplies a
// green SIM's stored DSL credentials from the recovery plug-in.
//
// Main thread only.
#pragma once

#include "Sources/LowerPanel/Profiles/M2RecoveryClass.h"
#include "Sources/LowerPanel/Profiles/ZQR_Profile_Editor.h"
#include "Sources/ZQRPanelClass.h"

#include <memory>

class ZQRProfileSettingsClass : public ZQRPanelClass, public ZQR_Profile_Editor_Delegate {
    Q_OBJECT
public:
    ZQRProfileSettingsClass();
    ~ZQRProfileSettingsClass() override;

    // The subpanel of the main window set, made once when the window has its view.
    static void MakeShared();
    static void ReleaseShared();
    static ZQRProfileSettingsClass* Shared();

    void GUIAction(QObject* sender) override;
    void DeviceChanged();

    bool ImplementsRetrieveProfileCredentials() const override { return true; }
    std::optional<QVariantMap> RetrieveProfileCredentials() override;

    ZQR_Profile_Editor* Editor() const { return ProfileEditor.get(); }

private:
    M2RecoveryClass Recovery;
    std::unique_ptr<ZQR_Profile_Editor> ProfileEditor;
};
