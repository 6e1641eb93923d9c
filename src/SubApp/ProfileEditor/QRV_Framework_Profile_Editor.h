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
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"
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
};

// The predefined profiles of the project's network table, each copied with an ID of its own.
class _QRV_Framework_ProfileEditor_DefaultDelegate : public QRV_Framework_Profile_Editor_Protocol {
public:
    std::optional<QVariantList> QRV_Framework_Profile_Editor_GetApplicationProfiles() override;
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
    OpenWindow(QRV_Framework_Profile_Editor_Protocol* delegate = nullptr);

    void InitWithGUIObjects(const QRV_Framework_GUIObjectsRef& objects,
                            QRV_Framework_Profile_Editor_Protocol* delegate);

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

    void GUIAction(QObject* sender) override;
    void controlTextDidChange(QObject* field) override;

    bool IsEditMode() const { return EditMode; }
    // Why the input cannot be saved; empty while it is valid.
    QString InvalidReason() const { return Reason; }
    // The IDs whose passwords the last save could not put into the secret store.
    QStringList FailedPasswords() const { return ProfileList->FailedPasswords(); }
    const QVariantList& Applicationprofiles() const { return ApplicationProfiles; }
    QRV_Framework_GUIObjectsRef GetGUIObjects() const { return GUIObjects; }

private:
    template <class T> T* gui(int index) const;
    QString fieldText(int index) const;
    void setFieldText(int index, const QString& text);
    bool isUserProfile(const QString& profileID) const;

    QRV_Framework_Profile_Editor_Protocol* Delegate = nullptr;
    _QRV_Framework_ProfileEditor_DefaultDelegate DefaultDelegate;
    std::shared_ptr<_QRV_Framework_ProfileEditor_ProfileList> ProfileList;
    QRV_Framework_GUIObjectsRef GUIObjects;
    QVariantList ApplicationProfiles;
    bool EditMode = false;
    bool NewProfile = false;
    QString Reason;
};
