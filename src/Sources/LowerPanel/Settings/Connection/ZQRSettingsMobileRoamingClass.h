// The roaming subpanel of the settings' connection group: whether connections are allowed while roaming
// ("ZQR Allow Roaming") and whether the user is asked first ("ZQR Roaming Alert"). Its checkboxes follow
// the preferences, so a change made elsewhere (the reset, the roaming alert) shows at once.
//
// Main thread only.
#pragma once

#include "Sources/LowerPanel/Settings/ZQRSettingsSubpanelClass.h"

class ZQRSettingsMobileRoamingClass : public ZQRSettingsSubpanelClass,
                                      public ZQRPanelClass_Settings_Protocol {
    Q_OBJECT
public:
    ZQRSettingsMobileRoamingClass();
    ~ZQRSettingsMobileRoamingClass() override;
    static QString ViewName();

    void GUIAction(QObject* sender) override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;
    QVariantMap Settings_Store() override;
    bool Settings_Load(const QVariantMap& settings, const QVariant& info) override;
};
