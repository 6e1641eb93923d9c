// The framework's connection-profile panel: a drop-down of the predefined profiles and the user's own
// ("Profiles", through the one shared list), the selected profile's fields, and the commands that make a
// profile the active one and create, edit, validate, save and delete user profiles.
//
// The editor works on GUI objects its owner built (by the fixed names of QRV_Framework_Profile_GUI); every
// name is optional. OpenWindow() builds the framework's own window from "ProfileEditor.plist".
//
// Input is checked on every change with QRV_Framework_ProfileValidation: while it is invalid the save
// button stays disabled and the status text names the first faulty entry; nothing is ever stored
// unchecked. The password entry is a masked field; a stored password (from the secret store, through the
// list) is only ever put into that field. Main thread only.
//
// The editor follows storage for as long as it lives: "/Modems" "Current Modem Changed" (the current
// modem's "QRV CIMI" chooses the predefined profiles, so a new modem or SIM reloads the list) and the
// preference "QRV Active Profile" (another editor may change it). With PIN protection, New, Edit and
// Delete need the SIM PIN while the SIM's PIN lock is on (the PIN window's query); the build constant
// QRV_Framework_Profile_Editor_PINProtected is the default, an owner may turn it on for its editor.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"
#include "Modules/QRV_Framework_PIN_Window.h"
#include "SubApp/ProfileEditor/QRV_Framework_ProfileValidation.h"
#include "SubApp/ProfileEditor/_QRV_Framework_ProfileEditor_ProfileList.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

class QWidget;

// The GUI object names the editor knows, in their fixed order.
extern const QStringList QRV_Framework_Profile_GUI;
// The preference naming the profile the user chose to use.
inline const QString QRV_Framework_Profile_ActiveProfile_Key = QStringLiteral("QRV Active Profile");
// Whether creating, editing and deleting profiles needs the SIM PIN while the SIM's PIN lock is on.
inline constexpr bool QRV_Framework_Profile_Editor_PINProtected = false;

class QRV_Framework_Profile_Editor;

// What an owner may answer; each operation is optional (absent answers mean "not implemented").
class QRV_Framework_Profile_Editor_Protocol {
public:
    virtual ~QRV_Framework_Profile_Editor_Protocol() = default;
    virtual std::optional<QVariantList> QRV_Framework_Profile_Editor_GetApplicationProfiles() {
        return std::nullopt;
    }
    // The outer optional: whether the delegate answers; the inner: the ID or nil.
    virtual std::optional<std::optional<QString>>
    QRV_Framework_Profile_Editor_GetDefaultProfileID(const QVariantList&) {
        return std::nullopt;
    }
    virtual void QRV_Framework_Profile_Editor_WillSaveProfile(QVariantMap&) {}
    // After the drop-down was filled again.
    virtual void QRV_Framework_Profile_Editor_DidUpdateDropdown(QRV_Framework_Profile_Editor*) {}
    // After the proxy entry mode was set or changed.
    virtual void
    QRV_Framework_Profile_Editor_DidChangeProxyEntryMode(QRV_Framework_ProfileValidation::ProxyMode) {}
    // After every validation: whether another profile already has the name typed in. The delegate
    // decides what to show; saving is not blocked.
    virtual void QRV_Framework_Profile_Editor_hasDuplicateProfileName(QRV_Framework_Profile_Editor*, bool) {}
};

// The predefined profiles: with a current modem whose SIM's IMSI ("QRV CIMI") is known, the network
// profile for that IMSI (none when the tables have none); without an IMSI every profile of the project's
// network table. Each is copied with an ID of its own.
class _QRV_Framework_ProfileEditor_DefaultDelegate : public QRV_Framework_Profile_Editor_Protocol {
public:
    std::optional<QVariantList> QRV_Framework_Profile_Editor_GetApplicationProfiles() override;
    // The copies offered for a table from IMSI (prefix) to one profile or a list of profiles: a copy
    // without a name is named with text -300, and its "Profile ID" is "QRV ID: Default <IMSI>:<name>".
    static QVariantList MakeProfiles(const QVariantMap& table);
    std::optional<std::optional<QString>>
    QRV_Framework_Profile_Editor_GetDefaultProfileID(const QVariantList&) override {
        return std::optional<QString>();
    }
};

class QRV_Framework_Profile_Editor : public QRV_Framework_GUIOwner {
public:
    QRV_Framework_Profile_Editor();
    ~QRV_Framework_Profile_Editor() override;

    // Builds the framework's window from "ProfileEditor.plist" and an editor on it; nullptr when the
    // file cannot be loaded.
    static std::unique_ptr<QRV_Framework_Profile_Editor>
    OpenWindow(QRV_Framework_Profile_Editor_Protocol* delegate = nullptr,
               bool pinProtected = QRV_Framework_Profile_Editor_PINProtected);

    // Whether New, Edit and Delete ask for the PIN while the SIM's PIN lock is on; set before the set-up.
    void SetPINProtected(bool on) { PINProtection = on; }
    bool IsPINProtected() const { return PINProtection; }

    void InitWithGUIObjects(const QRV_Framework_GUIObjectsRef& objects,
                            QRV_Framework_Profile_Editor_Protocol* delegate);
    void InitSubscriptions();
    void ModemChanged();

    std::optional<QVariantMap> GetProfile(const QString& profileID) const;
    QString CurrentSelectedProfileID() const;
    std::optional<QVariantMap> CurrentSelectedProfile() const;
    bool SelectProfileInDropdown(const QString& profileID);
    void SelectInitialProfileID();
    void LoadProfiles();
    void UseProfile();
    void UpdateActiveProfile();
    void DisplayProfile(const std::optional<QVariantMap>& profile);
    QVariantMap FillProfileData(QVariantMap record) const;
    void SetEditMode(bool editMode);
    void CreateNewProfile();
    void EditProfile();
    void DeleteProfile();
    // NO when nothing was stored (invalid input, or the list could not write everything).
    bool SaveProfileChanges();
    void DiscardProfileChanges();
    bool ValidateNewProfile();
    std::optional<QString> GetProxy() const;
    void SetProxy(const QString& proxy);
    QRV_Framework_ProfileValidation::ProxyMode GetProxyEntryMode() const;
    void SetProxyEntryMode(QRV_Framework_ProfileValidation::ProxyMode mode);
    bool IsManualDNS() const;
    void UpdateDNSEntryFields();
    void UpdateNewEditDeleteButtons();
    void UpdateProxyEntryMode();
    // Answers the flag it reported to the delegate (NO without a delegate).
    bool CheckDuplicateName();
    bool CheckForName(const QString& name, const QVariantList& profiles) const;

    // New, Edit and Delete go through here: without PIN protection the operation runs on the next pass
    // of the main loop; with it, after the PIN window's query was answered right (at once while the PIN
    // lock is off).
    using Operation = void (QRV_Framework_Profile_Editor::*)();
    void PINProtectedAction(Operation action);
    void InvokePINProtectedAction();
    // The PIN window's answer: 0 right (the operation runs), 1 wrong (asked again), 2 cancelled (the
    // operation is forgotten).
    void PINQueryComplete(int result);
    // "QRV PIN Enabled" of the current modem changed (absent: the value disappeared).
    void PINStateChanged(const QVariant& enabled);
    bool IsPINQueryPending() const { return PINProtected.Query != nullptr; }
    bool HasPendingAction() const { return PINProtected.Action != nullptr; }

    void GUIAction(QObject* sender) override;
    void controlTextDidChange(QObject* field) override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value);

    bool IsEditMode() const { return EditMode; }
    // Why the input cannot be saved; empty while it is valid.
    QString InvalidReason() const { return Reason; }
    // The IDs whose passwords the last save could not put into the secret store.
    QStringList FailedPasswords() const { return ProfileList->FailedPasswords(); }
    QStringList UnreadPasswords() const { return ProfileList->UnreadPasswords(); }
    const QVariantList& Applicationprofiles() const { return ApplicationProfiles; }
    QRV_Framework_GUIObjectsRef GetGUIObjects() const { return GUIObjects; }

private:
    template <class T> T* gui(int index) const;
    QString fieldText(int index) const;
    void setFieldText(int index, const QString& text);
    bool isUserProfile(const QString& profileID) const;
    bool isInDropdown(const QString& profileID) const;
    void AskForPIN();
    void WithdrawPINQuery();

    QRV_Framework_Profile_Editor_Protocol* Delegate = nullptr;
    _QRV_Framework_ProfileEditor_DefaultDelegate DefaultDelegate;
    std::shared_ptr<_QRV_Framework_ProfileEditor_ProfileList> ProfileList;
    QRV_Framework_GUIObjectsRef GUIObjects;
    QVariantList ApplicationProfiles;
    bool EditMode = false;
    bool NewProfile = false;
    // The user profile an open edit of an existing profile will replace.
    QString EditedProfileID;
    QString Reason;
    QRV_Framework_Storage_SubscriptionSet GlobalSubscriptions;
    QRV_Framework_Storage_SubscriptionSet ModemSubscriptions;
    // The modem whose keys ModemSubscriptions follow.
    QRV_Framework_StorageRef Modem;
    bool PINProtection = QRV_Framework_Profile_Editor_PINProtected;
    struct {
        Operation Action = nullptr;
        QRV_Framework_PINQueryClientRef Query;
        // Raised with every query, so that the answer to a withdrawn one is not taken for the next.
        quint64 Serial = 0;
    } PINProtected;
};
