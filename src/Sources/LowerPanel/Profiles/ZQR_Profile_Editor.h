// The application's connection-profile editor: the settings panel's table of profiles with its "Active"
// column, and the form that shows and edits one profile. Exactly one exists for the run
// (ZQRSettings_ProfileEditor); the modem interface asks it for the profile to connect with
// (GetProfile), the status texts read the selected profile, and the panel switching and the quit
// confirmation ask it about unsaved changes (it registers itself with the panels).
//
// The table shows the user's own profiles and, of the predefined ones that "DefaultProfiles.plist" put
// into "Profiles" once, those that fit the SIM in the current modem (the others are hidden in memory):
// the one green profile that fits the DSL user, or those whose "IMSI" prefix matches the SIM, or, when
// none does (also without a modem), those of the operator's own network. The active profile is kept in
// the preference "ZQR Active Profile".
//
// The editor works with whichever alternative controls the window has (manual or automatic DNS box; one
// password entry, or an open and a secure one behind "Show Password"); a name the window does not have
// is passed over. It keeps the selected profile's ID itself, so a window without the table still has a
// selection and an active profile.
//
// Main thread only; storage notifications arrive there.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"
#include "Modules/QRV_Framework_PIN_Window.h"
#include "Sources/LowerPanel/Profiles/ZQR_ProfileEditor_ProfileList.h"
#include "Sources/ZQRPanelClass.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLineEdit;
class QRV_Framework_GUI_Listview;
class ProfileKeysWindow;
class ZQR_Profile_Editor;

// The 28 names routed to the editor, in their fixed order.
extern const QStringList ZQR_Profile_GUI;
inline const QString ZQR_Profile_GUI_CopyProfileButton =
    QStringLiteral("ZQR Profile Editor: Copy Profile Button");
inline const QString ZQR_Profile_GUI_UseProxyCheckbox =
    QStringLiteral("ZQR Profile Editor: Use Proxy Checkbox");
inline const QString ZQR_Profile_GUI_ProtocolDropdown =
    QStringLiteral("ZQR Profile Editor: Protocol dropdown");

// Whether New, Edit, Delete and the panel switching's discard need the SIM PIN first (off in this build).
inline constexpr bool ZQR_Profile_Editor_PINProtected = false;

// What the editor asks its delegate (the profile settings subpanel).
class ZQR_Profile_Editor_Delegate {
public:
    virtual ~ZQR_Profile_Editor_Delegate() = default;
    // Whether it can answer RetrieveProfileCredentials at all.
    virtual bool ImplementsRetrieveProfileCredentials() const { return false; }
    // {"UserName", "Password"} of the green SIM's DSL access, or none.
    virtual std::optional<QVariantMap> RetrieveProfileCredentials() { return std::nullopt; }
};

// The one editor of the run.
extern ZQR_Profile_Editor* ZQRSettings_ProfileEditor;
// The editor, when it is needed: the settings panel that holds it is made now if it was not yet.
ZQR_Profile_Editor* ZQRSettings_NeededProfileEditor();

// The green user of the SIM in the current modem (its whole IMSI must be the remembered one), and
// remembering one; without an IMSI there is none and nothing is remembered.
QString GetGreenUser();
void SetGreenUser(const QString& user);

class ZQR_Profile_Editor : public QRV_Framework_GUIOwner, public ZQRPanelProfileEditor {
    Q_OBJECT
public:
    enum EditModes { EditModeView = 0, EditModeCredentials = 1, EditModeProfile = 2 };
    using Operation = void (ZQR_Profile_Editor::*)();

    ZQR_Profile_Editor();
    ~ZQR_Profile_Editor() override;

    // Whether New, Edit, Delete and the panel switching's discard ask for the SIM PIN while the SIM's PIN
    // lock is on (the build's switch by default); set before the set-up.
    void SetPINProtected(bool on) { PINProtection = on; }
    bool IsPINProtected() const { return PINProtection; }

    // Set-up on the main window's objects (or any dictionary with the editor's names).
    void InitWithGUIObjects(const QRV_Framework_GUIObjectsRef& objects,
                            ZQR_Profile_Editor_Delegate* delegate);

    // --- What other parts ask --------------------------------------------------------------------------
    // The record to connect with (nil: the active profile), or none: an unknown or hidden ID, or a
    // profile that must ask for credentials first (the credentials sheet opens).
    std::optional<QVariantMap> GetProfile(const QString& profileID = QString());
    // The credentials sheet is open, asking for a profile's user name and password.
    bool IsAskingForCredentials() const;
    QString CurrentSelectedProfileID() const;
    std::optional<QVariantMap> CurrentSelectedProfile() const;
    std::optional<QVariantMap> FindProfile(const QString& profileID) const;
    void DeviceChanged();
    bool IsChangeDone() override;
    bool Validations(bool show) override;
    bool SaveProfileButtonClick() override;
    void DiscardChangesProtected() override;
    void DiscardProfileChanges();
    void PINProtectedAction(Operation action);

    // --- The table and the active profile --------------------------------------------------------------
    void LoadProfiles();
    void SaveDefaultProfiles();
    void UpdatePredefinedProfiles();
    QStringList GetDefaultProfilesID(const QString& imsi);
    void KeepDefaultProfileID(const QStringList& ids);
    bool SelectProfile(const QString& imsi);
    bool SelectProfileInList(const QString& profileID);
    void SelectInitialProfileID();
    void UseProfile();
    void UpdateActiveProfile();
    void UpdateProfileList();
    void ModemChanged();
    int GetProfilesCount() const;
    int FindIndex(const QString& profileID) const;
    std::optional<QVariantMap> FindProfileWithNr(int row) const;
    // The "Active" column's mark of a row.
    bool IsRowMarkedActive(int row);

    static bool IsGreenSIM(const QString& imsi);
    static bool ProfileIsGreen(const QVariantMap& profile);
    static bool ProfileIsTolvek(const QVariantMap& profile);
    bool IsGreenProfile() const;
    QString GetGreenProfileID(const QString& user) const;
    bool SelectGreenProfile(const QString& user);
    void UpdateGreenProfiles();
    void SaveGreenUser(const QString& user, const QString& password);
    void SaveProfile(const QString& user, const QString& password);
    void OpenCredentialWindow();
    void OpenGreenCredentialWindow();
    bool CheckCredentials(const QString& profileID) const;

    // --- The form --------------------------------------------------------------------------------------
    void DisplayProfile(const std::optional<QVariantMap>& profile);
    QVariantMap FillProfileData(QVariantMap record) const;
    void SetProtocolName(const QVariantMap& gprs);
    int GetProtocolValue() const;
    void SetEditMode(int mode);
    int GetEditMode() const { return EditMode; }
    bool IsNewProfile() const { return NewProfile; }
    void SwitchToEditMode(bool edit);
    void SwitchPasswordEntryEditField();
    void UpdateDNSEntryFields();
    void UpdateHTTPProxyEnabled();
    void UpdateNewEditDeleteButtons();
    // Whether the profile may be edited or deleted now (the rule of the Edit and Delete buttons), and the
    // profile the Delete button asks about: the one being edited, else the selected one.
    bool MayEditProfile(const QString& profileID) const;
    bool MayDeleteProfile(const QString& profileID) const;
    QString DeleteCandidateID() const;
    bool IsManualDNS() const;
    // The password entry the user sees.
    QLineEdit* VisiblePasswordEntry() const;

    void CreateNewProfile();
    void EditProfile();
    void CopyProfile();
    void DeleteCurrentProfile();
    void DeleteProfile();
    bool SaveProfileChanges();
    void DiscardChanges();
    void InvokePINProtectedAction();
    void PINQueryComplete(int result);
    void PINStateChanged(const QVariant& enabled);

    // --- Validation ------------------------------------------------------------------------------------
    void ValidateNewProfile();
    static bool ValidateProfileName(const QString& name);
    static bool ValidateAPN(const QString& apn);
    static bool ValidateDNS(const QString& dns);
    static bool ValidateProxy(const QString& proxy);
    static std::optional<QVariantMap> ParseHostname(const QString& text);

    // --- Events ----------------------------------------------------------------------------------------
    void GUIAction(QObject* sender) override;
    void controlTextDidChange(QObject* field) override;
    void tableViewSelectionDidChange(QAbstractItemView* view) override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value);

    const std::shared_ptr<ZQR_ProfileEditor_ProfileList>& GetProfileList() const { return ProfileList; }
    const std::optional<QVariantList>& GetDefaultProfiles() const { return DefaultProfiles; }
    ProfileKeysWindow* GetProfileWindow() const { return ProfileWindow.get(); }
    QRV_Framework_GUI_Listview* ProfilesTable() const;
    // For tests: the value the column of the row shows (the name, or whether the row is marked active).
    QVariant objectValue(const QString& column, int row);

private:
    template <class T> T* gui(const QString& name) const;
    QString entryText(const QString& name) const;
    void setEntryText(const QString& name, const QString& text);
    void LoadDefaultProfiles();
    void InitSubscriptions();
    void InitGUI();
    void InitListView();
    void ShowStatus(int text, bool failure);
    void ShowStatusText(const QString& text, bool failure);
    bool PINOk() const;
    bool BeginSheet(int text);
    void EndSheet();
    QStringList FormTexts() const;

    ZQR_Profile_Editor_Delegate* Delegate = nullptr;
    std::shared_ptr<ZQR_ProfileEditor_ProfileList> ProfileList;
    QRV_Framework_GUIObjectsRef GUIObjects;
    std::unique_ptr<ProfileKeysWindow> ProfileWindow;
    std::optional<QVariantList> DefaultProfiles;
    int EditMode = EditModeView;
    bool NewProfile = false;
    QRV_Framework_Storage_SubscriptionSet GlobalSubscriptions;
    QRV_Framework_Storage_SubscriptionSet ModemSubscriptions;
    QRV_Framework_StorageRef Modem;
    bool PINProtection = ZQR_Profile_Editor_PINProtected;
    struct {
        Operation Action = nullptr;
        QRV_Framework_PINQueryClientRef Query;
        quint64 Serial = 0;
    } PINProtected;

    // The table's model and its rows' selection (kept here, so the editor works without a table).
    QAbstractTableModel* TableModel = nullptr;
    QString SelectedID;
    int nRow = -1;
    // The profile the credentials sheet of GetProfile asks for, and whether a connect asked (it goes on
    // after OK).
    QString CredentialsProfileID;
    bool ConnectAfterCredentials = false;
    // The stored profile the form edits (captured when editing began).
    QString EditedProfileID;
    // The profile the open delete question names (captured when asked).
    QString DeleteQuestionID;
    bool bDeleteButtonClicked = false;
    bool ChangesDone = false;
    bool SheetShown = false;
    // The top-level keys of the record last shown, which the form has no controls for.
    QVariant BuffProfileIMSI, BuffProfileEditable, BufProfileAskCredentials, BufProfileDefaultProfile;
    // The damaged "Profiles" file was reported once.
    bool ReadFailureReported = false;
};
