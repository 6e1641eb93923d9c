// The sheet on the main window that asks for a Wi-Fi network's password ("WlanKeys.plist"). It opens when
// the WLAN module asks the project for a password and by itself when an association attempt fell back to
// inactive; OK hands the typed password to the WLAN module for that network and joins it, and the sheet
// waits for the network: joined it closes, a refused password is said in it. Cancel drops
// the pending join. While the sheet is open for a network, asking again for that network changes nothing
// (what the user types stays); another network takes the sheet over. The sheet closes by itself once its
// question has gone: the network joined without it, or the WLAN switched off.
//
// The password is never logged and never kept here. One instance, made on first use. Main thread only.
#pragma once

#include "Core/QRV_Framework_Storage_Subscription.h"
#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <memory>
#include <optional>

class ZQRWLANSettingsSecureEntryClass;

class WLANKeysWindow : public QRV_Framework_GUIOwner {
    Q_OBJECT
public:
    WLANKeysWindow();
    ~WLANKeysWindow() override;

    // The SSID is the WLAN module's value for it (text, or data for octets that are no UTF-8).
    static void OpenKeysDialog(const QVariant& ssid);
    static void CloseKeysDialog();
    // The instance, or nullptr before the first OpenKeysDialog.
    static WLANKeysWindow* Instance();
    // Lets the instance and its window go (the project's clean-up, before the application object goes).
    static void Release();

    void OpenDialog(const QVariant& ssid);
    void CloseDialog();
    void LoadGUI();
    void PerformOpen();
    void GrabGUIControl(const QString& name);
    void UpdateOkButton();
    // Hands the password to the WLAN module; NO without a network or a password.
    bool DoSave();
    // Joins the network of the sheet when the WLAN is the active interface; answers whether it did.
    bool ReconnectWLAN();
    void GUIAction(QObject* sender) override;
    void controlTextDidChange(QObject* field) override;
    void SheetDidEnd(int returnCode);
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value);

    bool IsOpen() const { return m_isOpen; }
    std::optional<QVariant> SSID() const { return m_ssid; }
    const QRV_Framework_GUIObjectsRef& GUIObjects() const { return m_guiObjects; }
    ZQRWLANSettingsSecureEntryClass* KeyEntry() const { return m_keyEntry.get(); }
    bool IsJoining() const { return m_joining; }

private:
    void ShowMessage(const QString& text, bool error);
    // What a password of the sheet's network must be, by its security.
    QString PasswordRuleText() const;
    void StartJoining();
    void JoinFailed(int text);
    bool JoinRequested() const;
    bool ConnectedToSheetNetwork() const;

private:
    std::optional<QVariant> m_ssid;
    QRV_Framework_GUIObjectsRef m_guiObjects;
    bool m_isOpen = false;
    std::unique_ptr<ZQRWLANSettingsSecureEntryClass> m_keyEntry;
    QRV_Framework_Storage_SubscriptionSet Subscriptions;
    bool OpenIfFailed = false;
    // OK was pressed and the network has not answered yet: the sheet waits, its entry disabled.
    bool m_joining = false;
    bool m_sawAssociation = false;
    // The security of the sheet's network as the scan last reported it.
    int m_security = -1;
};
