// The security subpanel of the settings' options group: the SIM's PIN query on or off (through the PIN
// entry sheet, "SettingsPIN.plist") and the PIN change (page 1 of "Options Panel Switch"). The requests go
// to the modem's PIN lock module with a completion; a progress text shows only for requests that take
// longer than a second, the result by operation and outcome when they end, with the attempts left.
//
// Keys of the current modem's node: "ZQR Mobile Security" (the operation under way: 0 none, 1 query on,
// 2 query off, 3 PIN change) and "ZQR Mobile ChangePin" (1 after a success), written here; "ZQR Device
// State" (4: SIM ready), "QRV PIN Enabled" and "QRV PIN Count" read.
//
// Main thread only.
#pragma once

#include "Core/QRV_Framework_Storage_Subscription.h"
#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsSubpanelClass.h"

#include <memory>

class ZQRSettingsOptionsSecurityChangePINClass;
class ZQRSettingsOptionsSecurityXablePINClass;

extern const QString ZQRSecurityOperationInProgress; // "ZQR Mobile Security"
extern const QString ZQRSecurityChangePIN;           // "ZQR Mobile ChangePin"
// YES while the PIN entry sheet of the on/off function is in use.
extern bool bZQROptionsPanelDisableSecurityPanel;

class ZQRSettingsOptionsSecurityClass : public ZQRSettingsSubpanelClass {
    Q_OBJECT
public:
    ZQRSettingsOptionsSecurityClass();
    ~ZQRSettingsOptionsSecurityClass() override;
    static QString ViewName();

    void GUIAction(QObject* sender) override;
    void ShowHelp() override;
    static void SwitchOptionsView(int page);
    // The start of a request (operation 1 to 3).
    static void UpdateSecurityOperationStatus(int operation);
    // The end of a request: the completion the requests carry, with the module's result.
    static void UpdateSecurityOperationStatus(const QVariant& result, const QRV_Framework_StorageRef& modem,
                                              int operation);
    // The PIN entry sheet's window set (loaded with the subpanel; empty when it could not be).
    static QRV_Framework_GUIObjectsRef SheetObjects();

    ZQRSettingsOptionsSecurityXablePINClass* XablePIN() const { return m_xable.get(); }
    ZQRSettingsOptionsSecurityChangePINClass* ChangePIN() const { return m_change.get(); }

private:
    std::unique_ptr<ZQRSettingsOptionsSecurityXablePINClass> m_xable;
    std::unique_ptr<ZQRSettingsOptionsSecurityChangePINClass> m_change;
};

// The PIN change form.
class ZQRSettingsOptionsSecurityChangePINClass : public QRV_Framework_GUIOwner {
    Q_OBJECT
public:
    ZQRSettingsOptionsSecurityChangePINClass();
    ~ZQRSettingsOptionsSecurityChangePINClass() override;

    void GUIAction(QObject* sender) override;
    void controlTextDidChange(QObject* field) override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value);
    void ShowPin();
    // 2: the new PIN or its repetition is missing or invalid; 0 equal; 1 different.
    int ComparePINs() const;
    void UpdatePINChange();
    void PerformChangePIN();
    void DeviceChanged();

private:
    QRV_Framework_Storage_SubscriptionSet m_globalSubscriptions;
    QRV_Framework_Storage_SubscriptionSet m_subscriptions;
};

// The PIN query on/off.
class ZQRSettingsOptionsSecurityXablePINClass : public QRV_Framework_GUIOwner {
    Q_OBJECT
public:
    ZQRSettingsOptionsSecurityXablePINClass();
    ~ZQRSettingsOptionsSecurityXablePINClass() override;

    void GUIAction(QObject* sender) override;
    void controlTextDidChange(QObject* field) override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value);
    void UpdatePINXable();
    void UpdatePINXableButton();
    // YES turns the query off, NO on; the PIN comes from the sheet's entry.
    void XablePIN(bool off);
    void PerformXablePin();
    void DeviceChanged();
    void SwitchOptionsView(int page);
    static void OpenSheet();
    static void CloseSheet();

private:
    QRV_Framework_Storage_SubscriptionSet m_globalSubscriptions;
    QRV_Framework_Storage_SubscriptionSet m_subscriptions;
};

// A PIN: 4 to 8 decimal digits (fewer may be typed on the way).
bool ZQR_IsValidPIN(const QString& text);
