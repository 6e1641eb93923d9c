// The display subpanel of the settings' options group: the main window in front of other windows
// ("ZQR AlwaysInFront"), connection sounds ("ZQR Play Sounds", mirrored to the SMS sound setting
// "QRV SMS Beep" whoever writes it) and the unit of data rates ("ZQR DataRate", an item index stored as an
// integer).
//
// Main thread only.
#pragma once

#include "Sources/LowerPanel/Settings/ZQRSettingsSubpanelClass.h"

class ZQRSettingsOptionsDisplayClass : public ZQRSettingsSubpanelClass {
    Q_OBJECT
public:
    ZQRSettingsOptionsDisplayClass();
    ~ZQRSettingsOptionsDisplayClass() override;
    static QString ViewName();

    void GUIAction(QObject* sender) override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;
    void CS_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node, const QString& element,
                                          const QVariant& value);
    void LoadDefaults();
    // The main window's level follows "ZQR AlwaysInFront".
    void UpdateWindowZOrder();

private:
    void SelectDataRate();
    QRV_Framework_Storage_SubscriptionRef m_soundsSubscription;
};
