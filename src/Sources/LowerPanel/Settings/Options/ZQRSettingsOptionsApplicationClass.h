// The application subpanel of the settings' options group: whether the launcher agent starts the
// application when a modem is plugged in and at login ("QRV Launcher Mode", applied through the launcher
// control). The checkboxes always show the mode the launcher control reports.
//
// Main thread only.
#pragma once

#include "Sources/LowerPanel/Settings/ZQRSettingsSubpanelClass.h"

class ZQRSettingsOptionsApplicationClass : public ZQRSettingsSubpanelClass {
    Q_OBJECT
public:
    ZQRSettingsOptionsApplicationClass();
    ~ZQRSettingsOptionsApplicationClass() override;
    static QString ViewName();

    void GUIAction(QObject* sender) override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;
    void UpdateLauncherCheckbox();
    void UpdateLauncher();
};
