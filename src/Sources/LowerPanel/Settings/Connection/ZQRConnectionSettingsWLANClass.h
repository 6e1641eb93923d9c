// The WLAN subpanel of the settings' connection group: whether the application connects on its own
// ("ZQRPreferences_AutoConnect", the radio group's value; 0 means never).
//
// Main thread only.
#pragma once

#include "Sources/LowerPanel/Settings/ZQRSettingsSubpanelClass.h"

class ZQRConnectionSettingsWLANClass : public ZQRSettingsSubpanelClass,
                                       public ZQRPanelClass_Settings_Protocol {
    Q_OBJECT
public:
    ZQRConnectionSettingsWLANClass();
    ~ZQRConnectionSettingsWLANClass() override;
    static QString ViewName();

    void GUIAction(QObject* sender) override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;
    QVariantMap Settings_Store() override;
    bool Settings_Load(const QVariantMap& settings, const QVariant& info) override;
};
