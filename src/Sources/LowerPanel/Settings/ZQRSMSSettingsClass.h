// The SMS group of the settings panel ("Settings SMS Subpanel", menu button "Settings Menu: SMS Button"):
// the current SIM's service centre number (shown, not edited, and kept in "ZQR SMS Service Center") and
// delivery reports ("ZQR SMS Request Status Reports"). The validity period ("ZQR SMS Validity Period", an
// item index 0 to 29) is kept and its menu filled, but the menu is hidden: messages are sent without one.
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

private:
    // The note beside the read-only number: read from the SIM (shown), or where it comes from.
    void ShowSCNumberNote(bool shown);
};
