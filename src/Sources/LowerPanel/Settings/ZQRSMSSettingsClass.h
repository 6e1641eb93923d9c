// The SMS group of the settings panel ("Settings SMS Subpanel", menu button "Settings Menu: SMS Button"):
// the current SIM's service centre number (shown, not edited, and kept in "ZQR SMS Service Center"), the
// validity period of sent messages ("ZQR SMS Validity Period", an item index 0 to 29) and delivery reports
// ("ZQR SMS Request Status Reports").
//
// Main thread only.
#pragma once

#include "Sources/LowerPanel/Settings/ZQRSettingsSubpanelClass.h"

class ZQRSMSSettingsClass : public ZQRSettingsSubpanelClass {
    Q_OBJECT
public:
    ZQRSMSSettingsClass();
    ~ZQRSMSSettingsClass() override;
    static QString ViewName();

    void GUIAction(QObject* sender) override;
    void PanelButtonPressed() override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;
    void LoadValidityPeriodDropdown();
    void UpdateSCNumber();

    // The 30 validity items: 1 hour, 2 to 24 hours, 2 to 7 days.
    static QStringList ValidityItems();

protected:
    void DeviceChanged() override;
};
