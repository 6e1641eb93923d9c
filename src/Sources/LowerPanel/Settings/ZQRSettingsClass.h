// The settings panel ("Settings Panel", button "Main Settings Button"): four groups share its area, each a
// panel with its own menu button: options, profiles, connection and SMS. It creates them (the profile group
// only when the application's profile editor registered a factory for it), makes the profile group (or,
// without one, the connection group) the active group, and runs the reset to defaults of
// "Settings/Profile/ResetToDefaults".
//
// Main thread only.
#pragma once

#include "Sources/ZQRPanelClass.h"

#include <functional>
#include <memory>

class ZQRSettingsSubpanelClass;

class ZQRSettingsClass : public ZQRPanelClass {
    Q_OBJECT
public:
    // Makes the profile group ("Settings Profile Subpanel"); nullptr when it cannot be made.
    using ProfileGroupFactory = std::function<std::unique_ptr<ZQRPanelClass>()>;
    // Set once, before the settings panel is created, by the code that builds the profile editor.
    static void SetProfileGroupFactory(ProfileGroupFactory factory);

    // nullptr when the main window set has no "Settings Panel".
    static std::unique_ptr<ZQRSettingsClass> Make();
    ~ZQRSettingsClass() override;

    void GUIAction(QObject* sender) override;
    // The panel's button also shows the reset button.
    void PanelButtonPressed() override;
    void ShowHelp() override;
    // Refused (nothing changes, nothing is shown) while the modem interface is connected or connecting.
    void ResetToDefaults();

    ZQRPanelClass* OptionsSettings() const { return m_options.get(); }
    ZQRPanelClass* ProfileSettings() const { return m_profile.get(); }
    ZQRPanelClass* ConnectionSettings() const { return m_connection.get(); }
    ZQRPanelClass* SMSSettings() const { return m_sms.get(); }

    // Makes the named group (or subpanel) active inside the settings panel, the settings panel included.
    static bool ShowSettings(const QString& viewName);

private:
    ZQRSettingsClass();

    std::unique_ptr<ZQRPanelClass> m_options;
    std::unique_ptr<ZQRPanelClass> m_profile;
    std::unique_ptr<ZQRPanelClass> m_connection;
    std::unique_ptr<ZQRPanelClass> m_sms;
};

// "Settings/Profile/ResetToDefaults"
extern const QString ZQRSettings_ResetButton;
// Shows the reset button (a group's menu button does, the profile editor hides it while it edits).
void ZQRSettings_ShowResetButton();
