// The update subpanel of the settings' options group: the daily automatic update check
// ("QRV Enable Auto Update") and the button that opens the update window.
//
// Main thread only.
#pragma once

#include "Sources/LowerPanel/Settings/ZQRSettingsSubpanelClass.h"

class ZQRSettingsOptionsUpdateClass : public ZQRSettingsSubpanelClass {
    Q_OBJECT
public:
    ZQRSettingsOptionsUpdateClass();
    ~ZQRSettingsOptionsUpdateClass() override;
    static QString ViewName();

    void GUIAction(QObject* sender) override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;
    void UpdateAutoUpdate();
    void ApplyAutoUpdateChange();
    void CheckForUpdate();
};
