/*
 * Runs the profile editor window: it lists the offered profiles and the user's own, shows the
 * selected one in the entries, and lets the user create, edit, delete and activate profiles.
 * Modem, SIM and preference changes arrive as storage notifications and lead to LoadProfiles or
 * UpdateActiveProfile, which refill the dropdown and settle the active profile. Control actions
 * arrive in GUIAction, where New, Edit and Delete pass PINProtectedAction first. EditMode,
 * NewProfile and EditedProfileID say what the entries stand for; ValidateNewProfile derives the
 * Save button and the status line from them. Controls are looked up by name and may be missing.
 */
#include "SubApp/ProfileEditor/QRV_Framework_Profile_Editor.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"
#include "Core/QRV_Framework_UniqueID.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/QRV_Framework_Profiles.h"
#include "Modules/QRV_Framework_SIM_Keys.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

#include <mutex>

using QRV_Framework_ProfileValidation::ProxyMode;
using QRV_Framework_ProfileValidation::ProxyModeHTTP;
using QRV_Framework_ProfileValidation::ProxyModePAC;

// The order must match the enum below entry for entry, because gui and GUIAction use the enum
// values as indexes into this list.
const QStringList QRV_Framework_Profile_GUI = {
    QStringLiteral("QRV Profile Editor: Active Profile Text"),
    QStringLiteral("QRV Profile Editor: Use Profile Button"),
    QStringLiteral("QRV Profile Editor: Profiles View"),
    QStringLiteral("QRV Profile Editor: Profiles Dropdown"),
    QStringLiteral("QRV Profile Editor: New Profile Button"),
    QStringLiteral("QRV Profile Editor: Edit Profile Button"),
    QStringLiteral("QRV Profile Editor: Delete Profile Button"),
    QStringLiteral("QRV Profile Editor: Save Profile Changes Button"),
    QStringLiteral("QRV Profile Editor: Discard Profile Changes Button"),
    QStringLiteral("QRV Profile Editor: Display Name View"),
    QStringLiteral("QRV Profile Editor: Display Name Entry"),
    QStringLiteral("QRV Profile Editor: APN Entry"),
    QStringLiteral("QRV Profile Editor: Ask Credentials Checkbox"),
    QStringLiteral("QRV Profile Editor: User Entry"),
    QStringLiteral("QRV Profile Editor: Password Entry"),
    QStringLiteral("QRV Profile Editor: Automatic DNS Checkbox"),
    QStringLiteral("QRV Profile Editor: Manual DNS Checkbox"),
    QStringLiteral("QRV Profile Editor: DNS Entry View"),
    QStringLiteral("QRV Profile Editor: DNS1 Entry"),
    QStringLiteral("QRV Profile Editor: DNS2 Entry"),
    QStringLiteral("QRV Profile Editor: Proxy Entry"),
    QStringLiteral("QRV Profile Editor: Proxy Port Entry"),
    QStringLiteral("QRV Profile Editor: Proxy Mode Dropdown"),
    QStringLiteral("QRV Profile Editor: Proxy Mode HTTP Checkbox"),
    QStringLiteral("QRV Profile Editor: Proxy Mode PAC Checkbox"),
};

namespace {

// A new control goes to the same place here and in QRV_Framework_Profile_GUI. ObjAPNEntry to
// ObjProxyModePACCheckbox must stay one unbroken run, since SetEditMode enables and disables that
// range in a loop.
enum {
    ObjActiveProfileText,
    ObjUseProfileButton,
    ObjProfilesView,
    ObjProfilesDropdown,
    ObjNewProfileButton,
    ObjEditProfileButton,
    ObjDeleteProfileButton,
    ObjSaveButton,
    ObjDiscardButton,
    ObjDisplayNameView,
    ObjDisplayNameEntry,
    ObjAPNEntry,
    ObjAskCredentialsCheckbox,
    ObjUserEntry,
    ObjPasswordEntry,
    ObjAutomaticDNSCheckbox,
    ObjManualDNSCheckbox,
    ObjDNSEntryView,
    ObjDNS1Entry,
    ObjDNS2Entry,
    ObjProxyEntry,
    ObjProxyPortEntry,
    ObjProxyModeDropdown,
    ObjProxyModeHTTPCheckbox,
    ObjProxyModePACCheckbox,
};

const QString kProfileEditorGUIFile = QStringLiteral("ProfileEditor.plist");
const QString kProfileEditorWindow = QStringLiteral("QRV Profile Editor: Window");
const QString kProfileEditorStatusText = QStringLiteral("QRV Profile Editor: Status Text");
const QString kModems = QStringLiteral("/Modems");
const QString kCurrentModemChanged = QStringLiteral("Current Modem Changed");

// The same string, -801, is the placeholder of the display name entry, so a profile without a name
// reads alike in the list and in the field.
QString profileNameOrUntitled(const QVariantMap& profile) {
    const QString name = profile.value(QRV_Framework_Proflle_Name_Key).toString();
    return name.isEmpty() ? QRV_Framework_GetString(-801) : name;
}

void setButtonChecked(QAbstractButton* button, bool on) {
    if (button) button->setChecked(on);
}

} // namespace

// Without a usable IMSI (no modem, no string, or an empty one) the whole project table is offered;
// with one, only what is found for it. The answer is always present, though perhaps empty, and
// LoadProfiles relies on that when it dereferences it.
std::optional<QVariantList>
_QRV_Framework_ProfileEditor_DefaultDelegate::QRV_Framework_Profile_Editor_GetApplicationProfiles() {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    const QVariant imsi = modem ? modem->objectForKey(QRV_Framework_SIM_CIMI_Key) : QVariant();
    if (!QRV::isString(imsi) || imsi.toString().isEmpty())
        return MakeProfiles(QRV_Framework_GetProjectProfiles());
    // A SIM whose network the tables do not know is offered no predefined profile, not some other
    // network's.
    const QVariant profile = QRV_Framework_GetProfile(imsi.toString());
    // A single profile is wrapped in a one-entry table so that MakeProfiles handles both cases
    // alike.
    return MakeProfiles(profile.isValid() ? QVariantMap{{imsi.toString(), profile}} : QVariantMap());
}

// Flattens a table whose values are either one profile or a list of profiles into one list, in key
// order. Works on copies, so the table itself keeps its records without the added name and ID.
QVariantList _QRV_Framework_ProfileEditor_DefaultDelegate::MakeProfiles(const QVariantMap& table) {
    QVariantList result;
    for (auto it = table.begin(); it != table.end(); ++it) {
        const QVariantList profiles =
            it.value().typeId() == QMetaType::QVariantList ? it.value().toList() : QVariantList{it.value()};
        for (const QVariant& value : profiles) {
            QVariantMap copy = value.toMap();
            if (copy.value(QRV_Framework_Proflle_Name_Key).toString().isEmpty())
                copy.insert(QRV_Framework_Proflle_Name_Key, QRV_Framework_GetString(-300));
            // The ID is built from the profile's content, so reloading the same table gives the
            // same ID and a remembered selection or active profile is found again. IMSI "00101"
            // and name "Web" give "QRV ID: Default 00101:Web". The name must be filled in before
            // this. The two-argument arg replaces both places in one pass, so a "%1" inside a
            // value is left alone.
            copy.insert(QRV_Framework_Profile_ProfileID_Key,
                        QStringLiteral("QRV ID: Default %1:%2")
                            .arg(copy.value(QRV_Framework_Proflle_IMSI_Key).toString(),
                                 copy.value(QRV_Framework_Proflle_Name_Key).toString()));
            result << copy;
        }
    }
    return result;
}

QRV_Framework_Profile_Editor::QRV_Framework_Profile_Editor() = default;

// Subscriptions go first so that no notification starts work on an editor being torn down, and the
// PIN query is withdrawn because nobody is left to take its answer.
QRV_Framework_Profile_Editor::~QRV_Framework_Profile_Editor() {
    GlobalSubscriptions.clear();
    ModemSubscriptions.clear();
    WithdrawPINQuery();
    if (GUIObjects)
        if (QWidget* window = GUIObjects->object<QWidget>(kProfileEditorWindow)) window->close();
}

// Answers null when the file or its window is missing. The caller owns the editor, and destroying
// it closes the window.
std::unique_ptr<QRV_Framework_Profile_Editor>
QRV_Framework_Profile_Editor::OpenWindow(QRV_Framework_Profile_Editor_Protocol* delegate, bool pinProtected) {
    const auto objects = QRV_Framework_SkinnedGUI_Create(kProfileEditorGUIFile);
    QWidget* window = objects ? objects->object<QWidget>(kProfileEditorWindow) : nullptr;
    if (!window) {
        QRV_Log(QRV_Log_Error, "%@ cannot be loaded: there is no profile editor window",
                kProfileEditorGUIFile);
        return nullptr;
    }
    auto editor = std::make_unique<QRV_Framework_Profile_Editor>();
    // Must come before InitWithGUIObjects, whose ModemChanged subscribes to the PIN lock state
    // only when protection is on.
    editor->SetPINProtected(pinProtected);
    editor->InitWithGUIObjects(objects, delegate);
    window->show();
    return editor;
}

// Null until InitWithGUIObjects has set GUIObjects. Callers test the result, since a window file
// may leave controls out.
template <class T> T* QRV_Framework_Profile_Editor::gui(int index) const {
    return GUIObjects ? GUIObjects->object<T>(QRV_Framework_Profile_GUI.at(index)) : nullptr;
}

// A missing field reads as empty text. For validation that means a window without an APN entry
// cannot be saved, while missing DNS entries count as valid.
QString QRV_Framework_Profile_Editor::fieldText(int index) const {
    const auto* field = gui<QLineEdit>(index);
    return field ? field->text() : QString();
}

void QRV_Framework_Profile_Editor::setFieldText(int index, const QString& text) {
    // QLineEdit::setText also resets the field's modified flag, which SaveProfileChanges uses to
    // tell the user's own change from text put in here.
    if (auto* field = gui<QLineEdit>(index)) field->setText(text);
}

void QRV_Framework_Profile_Editor::InitWithGUIObjects(const QRV_Framework_GUIObjectsRef& objects,
                                                      QRV_Framework_Profile_Editor_Protocol* delegate) {
    // Delegate, ProfileList and GUIObjects are set before anything else, because SetEditMode and
    // ModemChanged below work with all three.
    Delegate = delegate;
    ProfileList = _QRV_Framework_ProfileEditor_ProfileList::init();
    GUIObjects = objects;
    // The dropdown may be missing, but an object of that name must be a QComboBox.
    QRV_Assert(!GUIObjects->object(QRV_Framework_Profile_GUI.at(ObjProfilesDropdown)) ||
               gui<QComboBox>(ObjProfilesDropdown));
    QRV_Framework_GrabGUIObjects(GUIObjects->toVariantMap(), QRV_Framework_Profile_GUI, this);
    if (auto* name = gui<QLineEdit>(ObjDisplayNameEntry))
        name->setPlaceholderText(QRV_Framework_GetString(-801));
    // The password is only ever shown masked, whatever the window file says.
    if (auto* password = gui<QLineEdit>(ObjPasswordEntry)) password->setEchoMode(QLineEdit::Password);
    SetEditMode(false);
    // Must come before ModemChanged, which subscribes to the modem only when GlobalSubscriptions
    // is not empty.
    InitSubscriptions();
    // The subscriptions' first notifications repeat this; the window is not shown empty meanwhile.
    ModemChanged();
}

void QRV_Framework_Profile_Editor::InitSubscriptions() {
    GlobalSubscriptions.clear();
    // The window still works without subscriptions: ModemChanged fills it once, and because
    // GlobalSubscriptions stays empty it adds none for the modem either.
    if (!QRV_Framework_Thread::currentThread()) {
        QRV_Log(QRV_Log_Error, "The profile editor is not on a framework thread: it does not follow the "
                               "current modem and the active profile");
        return;
    }
    if (const QRV_Framework_StorageRef modems = QRV_Framework_Storage::Class_CreateNode(kModems))
        GlobalSubscriptions.push_back(modems->Subscribe(kCurrentModemChanged));
    if (QRV_Framework_Preferences)
        GlobalSubscriptions.push_back(
            QRV_Framework_Preferences->Subscribe(QRV_Framework_Profile_ActiveProfile_Key));
    QRV_Framework_DivertSubscriptions(GlobalSubscriptions, this);
}

void QRV_Framework_Profile_Editor::ModemChanged() {
    // The subscriptions to the previous modem are dropped before Modem changes; the new modem gets
    // its own below.
    ModemSubscriptions.clear();
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    // The same modem can be reported again, as by a first notification; a PIN query under way then
    // goes on.
    if (modem != Modem) {
        // A PIN asked for the SIM that went is no proof for the one that came.
        WithdrawPINQuery();
        PINProtected.Action = nullptr;
    }
    Modem = modem;
    if (Modem && !GlobalSubscriptions.empty()) {
        ModemSubscriptions.push_back(Modem->Subscribe(QRV_Framework_SIM_CIMI_Key));
        if (PINProtection) ModemSubscriptions.push_back(Modem->Subscribe(QRV_Framework_SIM_PINEnabled_Key));
        QRV_Framework_DivertSubscriptions(ModemSubscriptions, this);
    }
    LoadProfiles();
}

// Routes a notification by its node and element. Comparing the node with Modem makes a late SIM
// notification from a modem that was replaced go without effect.
void QRV_Framework_Profile_Editor::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant& value) {
    if (!node || element.isNull()) return;
    if (node == QRV_Framework_Preferences && element == QRV_Framework_Profile_ActiveProfile_Key) {
        UpdateActiveProfile();
    } else if (node == Modem && element == QRV_Framework_SIM_CIMI_Key) {
        LoadProfiles();
    } else if (node == Modem && element == QRV_Framework_SIM_PINEnabled_Key && PINProtection) {
        // An action waiting for the PIN may run inside this call and change the edit mode, so the
        // buttons are updated after it.
        PINStateChanged(value);
        UpdateNewEditDeleteButtons();
    } else if (element == kCurrentModemChanged && node->GetPath() == kModems) {
        ModemChanged();
    }
}

// Only profiles in ProfileList can be edited or deleted; those offered by the application are for
// selecting and using.
bool QRV_Framework_Profile_Editor::isUserProfile(const QString& profileID) const {
    return !profileID.isEmpty() && ProfileList->FindProfile(profileID).has_value();
}

bool QRV_Framework_Profile_Editor::isInDropdown(const QString& profileID) const {
    // A null ID has to be refused here, because GetProfile would take it for the active profile.
    if (profileID.isNull()) return false;
    if (const auto* dropdown = gui<QComboBox>(ObjProfilesDropdown)) return dropdown->findData(profileID) >= 0;
    // Without a dropdown, being in one of the two lists that would fill it counts instead.
    return GetProfile(profileID).has_value();
}

std::optional<QVariantMap> QRV_Framework_Profile_Editor::GetProfile(const QString& profileID) const {
    QString id = profileID;
    // A null ID stands for the active profile; an empty but non-null one does not and is looked up
    // as it is.
    if (id.isNull() && QRV_Framework_Preferences)
        id = QRV_Framework_Preferences->objectForKey(QRV_Framework_Profile_ActiveProfile_Key).toString();
    // The user's list is searched first, so it wins should an ID be in both.
    if (auto profile = ProfileList->FindProfile(id)) return profile;
    return _QRV_Framework_ProfileEditor_ProfileList::FindProfile(id, ApplicationProfiles);
}

QString QRV_Framework_Profile_Editor::CurrentSelectedProfileID() const {
    const auto* dropdown = gui<QComboBox>(ObjProfilesDropdown);
    return dropdown && dropdown->currentIndex() >= 0 ? dropdown->currentData().toString() : QString();
}

std::optional<QVariantMap> QRV_Framework_Profile_Editor::CurrentSelectedProfile() const {
    const QString id = CurrentSelectedProfileID();
    // Without this check a null ID would make GetProfile answer the active profile although
    // nothing is selected.
    if (id.isEmpty()) return std::nullopt;
    return GetProfile(id);
}

// On false the selection and the entries are unchanged, which lets LoadProfiles and
// SelectInitialProfileID go on to their next candidate.
bool QRV_Framework_Profile_Editor::SelectProfileInDropdown(const QString& profileID) {
    auto* dropdown = gui<QComboBox>(ObjProfilesDropdown);
    if (!dropdown || profileID.isNull()) return false;
    const int index = dropdown->findData(profileID);
    if (index < 0) return false;
    dropdown->setCurrentIndex(index);
    // While editing, the fields hold the user's edit: a reload (a new SIM, say) must not overwrite it.
    if (!EditMode) DisplayProfile(std::nullopt);
    return true;
}

// Tries candidates in order: the delegate's default ID, the default delegate's, the first
// application profile, and the first dropdown entry, which serves when only the user's own
// profiles are there.
void QRV_Framework_Profile_Editor::SelectInitialProfileID() {
    std::optional<QString> id;
    if (Delegate)
        if (auto answer = Delegate->QRV_Framework_Profile_Editor_GetDefaultProfileID(ApplicationProfiles))
            id = *answer;
    // The default delegate's choice counts only when the application's delegate supplies no
    // profile list of its own; otherwise the default would be picked from a list it did not make.
    if (!id && !(Delegate && Delegate->QRV_Framework_Profile_Editor_GetApplicationProfiles()))
        id = *DefaultDelegate.QRV_Framework_Profile_Editor_GetDefaultProfileID(ApplicationProfiles);
    // A chosen ID that the dropdown does not hold falls through to the candidates below.
    if (id && SelectProfileInDropdown(*id)) return;
    if (!ApplicationProfiles.isEmpty())
        SelectProfileInDropdown(
            ApplicationProfiles.first().toMap().value(QRV_Framework_Profile_ProfileID_Key).toString());
    else if (auto* dropdown = gui<QComboBox>(ObjProfilesDropdown); dropdown && dropdown->count() > 0)
        SelectProfileInDropdown(dropdown->itemData(0).toString());
}

void QRV_Framework_Profile_Editor::LoadProfiles() {
    // Read before the dropdown is cleared, so that the selection can be restored afterwards.
    const QString selected = CurrentSelectedProfileID();
    std::optional<QVariantList> offered;
    if (Delegate) offered = Delegate->QRV_Framework_Profile_Editor_GetApplicationProfiles();
    // Only an absent answer brings in the default list. An empty list from the delegate is an
    // answer and stays empty.
    if (!offered) offered = DefaultDelegate.QRV_Framework_Profile_Editor_GetApplicationProfiles();
    ApplicationProfiles = *offered;
    if (auto* dropdown = gui<QComboBox>(ObjProfilesDropdown)) {
        // Clearing and refilling moves the current index several times; the blocker keeps those
        // steps from being signalled as selections.
        const QSignalBlocker quiet(dropdown);
        dropdown->clear();
        // Application profiles come first, then the user's own.
        for (const QVariantList* list : {&std::as_const(ApplicationProfiles), &ProfileList->GetProfiles()})
            for (const QVariant& value : *list) {
                const QVariantMap profile = value.toMap();
                dropdown->addItem(profileNameOrUntitled(profile),
                                  profile.value(QRV_Framework_Profile_ProfileID_Key));
            }
    }
    // The blocker's scope has ended and the list is complete, but nothing is selected on purpose
    // yet: the selection is settled in the next step from what the dropdown then holds.
    if (Delegate) Delegate->QRV_Framework_Profile_Editor_DidUpdateDropdown(this);
    // Keeps the previous selection if it is still offered. On the first load there is none, so the
    // initial profile is chosen.
    if (!SelectProfileInDropdown(selected)) SelectInitialProfileID();
    UpdateActiveProfile();
}

void QRV_Framework_Profile_Editor::UseProfile() {
    const QString id = CurrentSelectedProfileID();
    if (id.isEmpty() || !QRV_Framework_Preferences) return;
    {
        // The lock covers only the comparison and is released before setObject. An ID that is
        // already active is not written again.
        const std::lock_guard lock(QRV_Framework_Preferences->ElementLock());
        if (QRV_Framework_Preferences->objectForKey(QRV_Framework_Profile_ActiveProfile_Key).toString() == id)
            return;
    }
    QRV_Framework_Preferences->setObject(id, QRV_Framework_Profile_ActiveProfile_Key);
    // UpdateActiveProfile may itself have called UseProfile. The round ends there, because the ID
    // just stored comes from the dropdown and is found at once.
    UpdateActiveProfile();
}

void QRV_Framework_Profile_Editor::UpdateActiveProfile() {
    auto* text = gui<QRV_Framework_GUI_TextView>(ObjActiveProfileText);
    const QVariant stored =
        QRV_Framework_Preferences
            ? QRV_Framework_Preferences->objectForKey(QRV_Framework_Profile_ActiveProfile_Key)
            : QVariant();
    // A stored value that is no string counts as no active profile.
    const QString active = QRV::isString(stored) ? stored.toString() : QString();
    if (isInDropdown(active)) {
        const auto profile = GetProfile(active);
        if (text) text->setString(profile ? profileNameOrUntitled(*profile) : QString());
        return;
    }
    if (text) text->setString(QString());
    // The active profile is gone (another SIM, or deleted): the initial one takes its place. Not while
    // editing, where the selection names the profile being edited.
    if (EditMode) return;
    // Choosing and activating belong together: UseProfile stores whatever SelectInitialProfileID
    // has selected, and does nothing when the dropdown stayed without a selection.
    SelectInitialProfileID();
    UseProfile();
}

void QRV_Framework_Profile_Editor::DisplayProfile(const std::optional<QVariantMap>& shown) {
    // An absent argument shows the selected profile, while an empty map, as CreateNewProfile
    // passes, clears the entries.
    const QVariantMap profile = shown ? *shown : CurrentSelectedProfile().value_or(QVariantMap());
    const QVariantMap gprs = profile.value(QRV_Framework_Profile_GPRS_Key).toMap();
    setFieldText(ObjDisplayNameEntry, profile.value(QRV_Framework_Proflle_Name_Key).toString());
    setFieldText(ObjAPNEntry, gprs.value(QRV_Framework_Profile_GPRS_APN_Key).toString());
    setFieldText(ObjUserEntry, gprs.value(QRV_Framework_Profile_GPRS_User_Key).toString());
    setFieldText(ObjPasswordEntry, gprs.value(QRV_Framework_Profile_GPRS_Password_Key).toString());
    setButtonChecked(gui<QAbstractButton>(ObjAskCredentialsCheckbox),
                     gprs.value(QRV_Framework_Profile_GPRS_AskCredentials_Key).toBool());
    // A proxy file takes precedence over an HTTP proxy. Its URL is shown whole, including a port,
    // so the port entry is emptied rather than filled by SetProxy.
    if (gprs.contains(QRV_Framework_Profile_GPRS_ProxyFile_Key)) {
        SetProxyEntryMode(ProxyModePAC);
        setFieldText(ObjProxyEntry, gprs.value(QRV_Framework_Profile_GPRS_ProxyFile_Key).toString());
        setFieldText(ObjProxyPortEntry, QString());
    } else {
        SetProxyEntryMode(ProxyModeHTTP);
        SetProxy(gprs.value(QRV_Framework_Profile_GPRS_HTTPProxy_Key).toString());
    }
    const QStringList dns = gprs.value(QRV_Framework_Profile_GPRS_DNS_Key).toStringList();
    const QStringList shownDNS = gprs.contains(QRV_Framework_Profile_GPRS_DNS_Key)
                                     ? dns
                                     : gprs.value(QRV_Framework_Profile_GPRS_DisabledDNS_Key).toStringList();
    if (auto* manual = gui<QAbstractButton>(ObjManualDNSCheckbox))
        manual->setChecked(!dns.isEmpty());
    else
        setButtonChecked(gui<QAbstractButton>(ObjAutomaticDNSCheckbox), dns.isEmpty());
    // value answers an empty string past the end of the list, which clears an entry that has no
    // address.
    setFieldText(ObjDNS1Entry, shownDNS.value(0));
    setFieldText(ObjDNS2Entry, shownDNS.value(1));
    // Runs after the entries are filled, since these three derive the enabled fields, the buttons
    // and the status line from what the controls now hold.
    UpdateDNSEntryFields();
    UpdateNewEditDeleteButtons();
    ValidateNewProfile();
}

void QRV_Framework_Profile_Editor::SetProxy(const QString& proxy) {
    // Only a panel with a port entry gets the proxy split: "proxy.example:8080" becomes
    // "proxy.example" and "8080". Otherwise the text stays whole in the proxy entry.
    const QRV_Framework_ProfileValidation::ProxyEntry entry =
        QRV_Framework_ProfileValidation::SplitProxy(proxy, gui<QLineEdit>(ObjProxyPortEntry) != nullptr);
    setFieldText(ObjProxyEntry, entry.proxy);
    setFieldText(ObjProxyPortEntry, entry.port);
}

std::optional<QString> QRV_Framework_Profile_Editor::GetProxy() const {
    // Absent means the panel has no port entry, so a port may stand in the proxy text; an empty
    // text means the entry is there but unfilled.
    std::optional<QString> port;
    if (gui<QLineEdit>(ObjProxyPortEntry)) port = fieldText(ObjProxyPortEntry);
    // The proxy text is trimmed here because the host name check refuses blanks.
    return QRV_Framework_ProfileValidation::GetProxy(fieldText(ObjProxyEntry).trimmed(), port,
                                                     GetProxyEntryMode());
}

// The first control the window has decides: the dropdown, where index 1 is the proxy file, then
// the HTTP checkbox, then the PAC checkbox. Without one of them the mode is HTTP.
ProxyMode QRV_Framework_Profile_Editor::GetProxyEntryMode() const {
    if (const auto* dropdown = gui<QComboBox>(ObjProxyModeDropdown))
        return dropdown->currentIndex() == 1 ? ProxyModePAC : ProxyModeHTTP;
    if (const auto* http = gui<QAbstractButton>(ObjProxyModeHTTPCheckbox))
        return http->isChecked() ? ProxyModeHTTP : ProxyModePAC;
    if (const auto* pac = gui<QAbstractButton>(ObjProxyModePACCheckbox))
        return pac->isChecked() ? ProxyModePAC : ProxyModeHTTP;
    return ProxyModeHTTP;
}

void QRV_Framework_Profile_Editor::SetProxyEntryMode(ProxyMode mode) {
    QRV_Assert(mode == ProxyModeHTTP || mode == ProxyModePAC);
    if (auto* dropdown = gui<QComboBox>(ObjProxyModeDropdown)) {
        // The change comes from the program, so the dropdown does not signal it; the delegate is
        // told directly below.
        const QSignalBlocker quiet(dropdown);
        // The enum values double as dropdown positions: HTTP is 0 and PAC is 1, as
        // GetProxyEntryMode expects.
        dropdown->setCurrentIndex(int(mode));
    }
    setButtonChecked(gui<QAbstractButton>(ObjProxyModeHTTPCheckbox), mode == ProxyModeHTTP);
    setButtonChecked(gui<QAbstractButton>(ObjProxyModePACCheckbox), mode == ProxyModePAC);
    if (Delegate) Delegate->QRV_Framework_Profile_Editor_DidChangeProxyEntryMode(mode);
}

void QRV_Framework_Profile_Editor::UpdateProxyEntryMode() {
    // The user's click has already changed the control, so the mode is only read back and passed
    // on.
    if (Delegate) Delegate->QRV_Framework_Profile_Editor_DidChangeProxyEntryMode(GetProxyEntryMode());
}

// The two checkboxes mean opposite things; the manual one is asked first, as DisplayProfile sets
// it first. A window with neither uses automatic DNS.
bool QRV_Framework_Profile_Editor::IsManualDNS() const {
    if (const auto* manual = gui<QAbstractButton>(ObjManualDNSCheckbox)) return manual->isChecked();
    if (const auto* automatic = gui<QAbstractButton>(ObjAutomaticDNSCheckbox)) return !automatic->isChecked();
    return false;
}

void QRV_Framework_Profile_Editor::UpdateDNSEntryFields() {
    auto* checkbox = gui<QAbstractButton>(ObjManualDNSCheckbox);
    if (!checkbox) checkbox = gui<QAbstractButton>(ObjAutomaticDNSCheckbox);
    // Without a DNS checkbox the address entries keep the state SetEditMode gave them.
    if (!checkbox) return;
    // SetEditMode disables the checkbox outside editing, so testing it here ties the address
    // entries to edit mode as well as to manual DNS.
    const bool on = IsManualDNS() && checkbox->isEnabled();
    for (int index : {ObjDNS1Entry, ObjDNS2Entry})
        if (auto* field = gui<QWidget>(index)) field->setEnabled(on);
    if (auto* view = gui<QWidget>(ObjDNSEntryView)) view->setVisible(on);
}

void QRV_Framework_Profile_Editor::UpdateNewEditDeleteButtons() {
    auto enable = [this](int index, bool on) {
        if (auto* button = gui<QWidget>(index)) button->setEnabled(on);
    };
    // With PIN protection nothing is allowed until the SIM's PIN lock state is known.
    const bool allowed =
        !PINProtection || (Modem && Modem->objectForKey(QRV_Framework_SIM_PINEnabled_Key).isValid());
    // While editing, Delete stays available for the profile being edited or the new one, and New
    // and Edit wait until editing ends.
    if (EditMode) {
        enable(ObjDeleteProfileButton, allowed);
        enable(ObjEditProfileButton, false);
        enable(ObjNewProfileButton, false);
    } else {
        const bool user = isUserProfile(CurrentSelectedProfileID());
        enable(ObjNewProfileButton, allowed);
        enable(ObjEditProfileButton, allowed && user);
        enable(ObjDeleteProfileButton, allowed && user);
    }
}

void QRV_Framework_Profile_Editor::SetEditMode(bool editMode) {
    // Set before the rest, because the three updates at the end read it.
    EditMode = editMode;
    if (auto* view = gui<QWidget>(ObjProfilesView)) view->setVisible(!editMode);
    if (auto* view = gui<QWidget>(ObjDisplayNameView)) view->setVisible(editMode);
    // Covers the run of enum values from the APN entry to the PAC checkbox. It also enables the
    // DNS entries, which UpdateDNSEntryFields then corrects to match the DNS choice, so that call
    // must follow.
    for (int index = ObjAPNEntry; index <= ObjProxyModePACCheckbox; ++index)
        if (auto* control = gui<QWidget>(index)) control->setEnabled(editMode);
    if (auto* button = gui<QWidget>(ObjDiscardButton)) button->setEnabled(editMode);
    if (auto* button = gui<QWidget>(ObjUseProfileButton)) button->setEnabled(!editMode);
    UpdateDNSEntryFields();
    UpdateNewEditDeleteButtons();
    // Sets the Save button, which the loop above leaves out.
    ValidateNewProfile();
}

// Reports the first entry that fails, in the order APN, DNS, proxy, and answers true only while
// editing. Outside edit mode Reason stays empty and Save is disabled.
bool QRV_Framework_Profile_Editor::ValidateNewProfile() {
    Reason.clear();
    if (EditMode) {
        // Trimmed as FillProfileData will store it, so that a blank at either end is no error.
        if (!QRV_Framework_ProfileValidation::ValidateAPN(fieldText(ObjAPNEntry).trimmed()))
            Reason = QStringLiteral("The APN must be a name such as \"internet\" or \"web.example.net\".");
        else if (IsManualDNS() && (!QRV_Framework_ProfileValidation::ValidateDNS(fieldText(ObjDNS1Entry)) ||
                                   !QRV_Framework_ProfileValidation::ValidateDNS(fieldText(ObjDNS2Entry))))
            Reason = QStringLiteral("A DNS server is four numbers from 0 to 255, such as 192.0.2.53.");
        else if (!GetProxy())
            Reason = GetProxyEntryMode() == ProxyModePAC
                         ? QStringLiteral("The configuration file must be an http or https address.")
                         : QStringLiteral("The proxy must be a host name; its port goes in the port field.");
    }
    const bool valid = EditMode && Reason.isEmpty();
    if (auto* button = gui<QWidget>(ObjSaveButton)) button->setEnabled(valid);
    // A password the secret store would not give is still stored there; the empty field must not read as
    // a profile without one.
    const QString shownID =
        EditMode ? (NewProfile ? QString() : EditedProfileID) : CurrentSelectedProfileID();
    // A new profile has an empty shownID and so does not get this hint; typing a password ends it
    // for the others.
    const bool unread = !shownID.isEmpty() && ProfileList &&
                        ProfileList->UnreadPasswords().contains(shownID) &&
                        fieldText(ObjPasswordEntry).isEmpty();
    // A reason against saving takes precedence over the password hint. With neither, the empty
    // Reason clears the line.
    if (auto* status =
            GUIObjects ? GUIObjects->object<QRV_Framework_GUI_TextView>(kProfileEditorStatusText) : nullptr)
        status->setString(!Reason.isEmpty() || !unread
                              ? Reason
                              : QStringLiteral("The password could not be read from the secret store; it "
                                               "stays stored there."));
    // A duplicate name is only reported to the delegate and does not keep the profile from being
    // saved.
    CheckDuplicateName();
    return valid;
}

bool QRV_Framework_Profile_Editor::CheckDuplicateName() {
    if (!Delegate) return false;
    // Compared as it would be stored (FillProfileData trims it).
    const QString name = fieldText(ObjDisplayNameEntry).trimmed();
    const bool duplicate =
        EditMode && !name.isEmpty() &&
        (CheckForName(name, ApplicationProfiles) || CheckForName(name, ProfileList->GetProfiles()));
    // The delegate hears the result on each validation, false included, so it can take back an
    // earlier warning.
    Delegate->QRV_Framework_Profile_Editor_hasDuplicateProfileName(this, duplicate);
    return duplicate;
}

bool QRV_Framework_Profile_Editor::CheckForName(const QString& name, const QVariantList& profiles) const {
    // The profile being edited does not count against itself; a new profile has no record yet, so the
    // profile that was selected before New counts like any other.
    const QString own = EditMode && !NewProfile ? EditedProfileID : QString();
    // Names must match exactly, including case. While profile A named "Home" is edited, A itself
    // is passed over, but another profile named "Home" counts.
    for (const QVariant& value : profiles) {
        const QVariantMap profile = value.toMap();
        const QVariant id = profile.value(QRV_Framework_Profile_ProfileID_Key);
        const QVariant other = profile.value(QRV_Framework_Proflle_Name_Key);
        if (QRV::isString(other) && other.toString() == name &&
            !(QRV::isString(id) && !own.isNull() && id.toString() == own))
            return true;
    }
    return false;
}

// Changes only the name and the GPRS map of the record and keeps its other keys. The GPRS map is
// built anew from the controls rather than merged with the stored one.
QVariantMap QRV_Framework_Profile_Editor::FillProfileData(QVariantMap record) const {
    QVariantMap gprs;
    auto put = [](QVariantMap& map, const QString& key, const QString& text) {
        // Empty text is stored as a missing key. For the name this also removes the old one that
        // the record brought along.
        if (text.isEmpty())
            map.remove(key);
        else
            map.insert(key, text);
    };
    put(record, QRV_Framework_Proflle_Name_Key, fieldText(ObjDisplayNameEntry).trimmed());
    put(gprs, QRV_Framework_Profile_GPRS_APN_Key, fieldText(ObjAPNEntry).trimmed());
    // User name and password are stored exactly as typed, since blanks may belong to them.
    put(gprs, QRV_Framework_Profile_GPRS_User_Key, fieldText(ObjUserEntry));
    put(gprs, QRV_Framework_Profile_GPRS_Password_Key, fieldText(ObjPasswordEntry));
    const auto* ask = gui<QAbstractButton>(ObjAskCredentialsCheckbox);
    if (ask && ask->isChecked()) gprs.insert(QRV_Framework_Profile_GPRS_AskCredentials_Key, true);
    // ValidateNewProfile has found GetProxy valid before SaveProfileChanges gets here, so the
    // fallback does not hide a bad entry there.
    const QString proxy = GetProxy().value_or(QString());
    // The mode is not stored by itself: DisplayProfile infers it from which of the two keys is
    // present. With an empty proxy neither key is stored, and the profile later shows in HTTP
    // mode.
    const bool pac = GetProxyEntryMode() == ProxyModePAC;
    gprs.remove(pac ? QRV_Framework_Profile_GPRS_HTTPProxy_Key : QRV_Framework_Profile_GPRS_ProxyFile_Key);
    put(gprs, pac ? QRV_Framework_Profile_GPRS_ProxyFile_Key : QRV_Framework_Profile_GPRS_HTTPProxy_Key,
        proxy);
    QVariantList dns; // a property list holds arrays, not string lists
    for (int index : {ObjDNS1Entry, ObjDNS2Entry})
        if (const QString address = fieldText(index).trimmed(); !address.isEmpty()) dns << address;
    // With automatic DNS the addresses are kept under the disabled key, so that they reappear in
    // the entries when the profile is shown again. With no address neither key is stored, and the
    // profile later reads as automatic.
    if (!dns.isEmpty())
        gprs.insert(IsManualDNS() ? QRV_Framework_Profile_GPRS_DNS_Key
                                  : QRV_Framework_Profile_GPRS_DisabledDNS_Key,
                    dns);
    record.insert(QRV_Framework_Profile_GPRS_Key, gprs);
    return record;
}

void QRV_Framework_Profile_Editor::CreateNewProfile() {
    if (EditMode) return;
    // A new profile has no ID until SaveProfileChanges makes one, so discarding it leaves nothing
    // to clean up.
    NewProfile = true;
    EditedProfileID.clear();
    // Clears the entries while edit mode is still off; SetEditMode then enables and validates them
    // in their empty state.
    DisplayProfile(QVariantMap());
    SetEditMode(true);
}

void QRV_Framework_Profile_Editor::EditProfile() {
    // Checked again here because the action may run only after the PIN was entered, when the
    // selection can be a different one.
    if (EditMode || !isUserProfile(CurrentSelectedProfileID())) return;
    NewProfile = false;
    // Remembered on its own, since a reload during editing can move the dropdown to another
    // profile. The entries already show this profile and need no refill.
    EditedProfileID = CurrentSelectedProfileID();
    SetEditMode(true);
}

void QRV_Framework_Profile_Editor::DeleteProfile() {
    // Read together with the ID before SetEditMode clears EditMode, on which both depend.
    const bool wasNew = EditMode && NewProfile;
    const QString id = EditMode ? EditedProfileID : CurrentSelectedProfileID();
    if (EditMode) SetEditMode(false);
    // A new profile is not in the list yet, so dropping it only means showing the selected profile
    // again.
    if (wasNew) {
        DisplayProfile(std::nullopt);
        return;
    }
    // If the profile is not the user's or the list does not delete it, the entries return to the
    // selected profile.
    if (isUserProfile(id) && ProfileList->DeleteProfile(id))
        LoadProfiles();
    else
        DisplayProfile(std::nullopt);
    UpdateActiveProfile();
}

bool QRV_Framework_Profile_Editor::SaveProfileChanges() {
    // Validates once more, so that saving does not depend on the button's state being up to date.
    if (!EditMode || !ValidateNewProfile()) return false;
    const QString id = NewProfile ? QRV_Framework_UniqueID() : EditedProfileID;
    if (id.isEmpty()) return false;
    // Starts from the stored record, if there is one, so that keys FillProfileData does not touch
    // survive the edit.
    QVariantMap record = ProfileList->FindProfile(id).value_or(QVariantMap());
    record.insert(QRV_Framework_Profile_ProfileID_Key, id);
    record = FillProfileData(record);
    // Emptying the field of a password that could not be read is the user removing it; a field left
    // untouched keeps it.
    if (const auto* password = gui<QLineEdit>(ObjPasswordEntry);
        password && password->isModified() && password->text().isEmpty())
        ProfileList->RemoveUnreadPassword(id);
    // The delegate gets the record completely filled in, ID included, just before it is stored.
    if (Delegate) Delegate->QRV_Framework_Profile_Editor_WillSaveProfile(record);
    const bool stored = ProfileList->StoreProfile(record);
    if (!stored)
        QRV_Log(QRV_Log_Error, "The profile %@ was not saved completely (passwords not stored: %@)", id,
                ProfileList->FailedPasswords().join(QStringLiteral(", ")));
    // Ends editing first, even after a failed save: in edit mode SelectProfileInDropdown would not
    // refresh the entries and UpdateActiveProfile would not replace a missing active profile.
    SetEditMode(false);
    LoadProfiles();
    // Must follow LoadProfiles, since a new profile's ID gets into the dropdown only there.
    SelectProfileInDropdown(id);
    // Has to precede the status text below: showing a profile runs ValidateNewProfile, which
    // rewrites the status line.
    UpdateActiveProfile();
    // The list keeps a refused password in memory and tries again at the next write; the user is told
    // that it is not stored yet rather than finding it gone after the next start.
    if (!stored)
        if (auto* status = GUIObjects
                               ? GUIObjects->object<QRV_Framework_GUI_TextView>(kProfileEditorStatusText)
                               : nullptr)
            status->setString(ProfileList->FailedPasswords().contains(id)
                                  ? QStringLiteral("The password is not in the secret store yet; "
                                                   "it is kept for now.")
                                  : QStringLiteral("The profile could not be saved."));
    return stored;
}

void QRV_Framework_Profile_Editor::DiscardProfileChanges() {
    if (!EditMode) return;
    SetEditMode(false);
    // The edit lived only in the entries, so showing the selected profile again is enough to undo
    // it. After New, that is the profile selected before.
    DisplayProfile(std::nullopt);
}

void QRV_Framework_Profile_Editor::GUIAction(QObject* sender) {
    // Finds the control by comparing object pointers in the order of the name list, so the result
    // can be used as an enum value. An unknown sender gives -1 and is ignored.
    const int index = [&] {
        for (int i = 0; i < QRV_Framework_Profile_GUI.size(); ++i)
            if (GUIObjects && GUIObjects->object(QRV_Framework_Profile_GUI.at(i)) == sender) return i;
        return -1;
    }();
    switch (index) {
    case ObjUseProfileButton:
        UseProfile();
        break;
    case ObjProfilesDropdown:
        // The dropdown already has its new selection, so only the entries need to follow.
        DisplayProfile(std::nullopt);
        break;
    case ObjNewProfileButton:
        // New, Edit and Delete need the PIN when protection is on. Save and Discard do not,
        // because edit mode is entered only through the first two.
        PINProtectedAction(&QRV_Framework_Profile_Editor::CreateNewProfile);
        break;
    case ObjEditProfileButton:
        PINProtectedAction(&QRV_Framework_Profile_Editor::EditProfile);
        break;
    case ObjDeleteProfileButton:
        PINProtectedAction(&QRV_Framework_Profile_Editor::DeleteProfile);
        break;
    case ObjSaveButton:
        SaveProfileChanges();
        break;
    case ObjDiscardButton:
        DiscardProfileChanges();
        break;
    case ObjManualDNSCheckbox:
    case ObjAutomaticDNSCheckbox:
        // The address fields follow the checkbox first; validation then checks them only if DNS is
        // manual.
        UpdateDNSEntryFields();
        ValidateNewProfile();
        break;
    case ObjProxyModeDropdown:
    case ObjProxyModeHTTPCheckbox:
    case ObjProxyModePACCheckbox:
        UpdateProxyEntryMode();
        // The mode decides which proxy texts are valid, so a host name that was fine for HTTP can
        // disable Save after a switch to a proxy file.
        ValidateNewProfile();
        break;
    default:
        break;
    }
}

void QRV_Framework_Profile_Editor::controlTextDidChange(QObject*) {
    // Keeps the Save button, the status line and the duplicate name report in step with the
    // typing.
    ValidateNewProfile();
}

// --- Protected actions -----------------------------------------------------------------------------------

void QRV_Framework_Profile_Editor::PINProtectedAction(Operation action) {
    // Only one action can wait; a newer one replaces it.
    PINProtected.Action = action;
    if (!PINProtection) {
        // The control's own action finishes first.
        QTimer::singleShot(0, this, [this] { InvokePINProtectedAction(); });
        return;
    }
    // An older query is withdrawn so that its answer cannot release the action just set.
    WithdrawPINQuery();
    // Without a modem there is no SIM to check the PIN against, so the action does not run.
    if (!Modem) return;
    if (QRV::toBool(Modem->objectForKey(QRV_Framework_SIM_PINEnabled_Key)))
        AskForPIN();
    else
        InvokePINProtectedAction();
}

void QRV_Framework_Profile_Editor::InvokePINProtectedAction() {
    // Cleared before the call, so the action runs at most once. A delayed call finds null and does
    // nothing if ModemChanged has dropped the action meanwhile.
    const Operation action = std::exchange(PINProtected.Action, nullptr);
    if (action) (this->*action)();
}

void QRV_Framework_Profile_Editor::AskForPIN() {
    // Each query has its own number, and withdrawing raises it too. If query 5 is withdrawn the
    // count is 6 and the next query is 7, so a late answer to 5 no longer matches and is dropped.
    const quint64 serial = ++PINProtected.Serial;
    // The answer can come after the editor is gone; QPointer then reads as null.
    const QPointer<QRV_Framework_Profile_Editor> self(this);
    PINProtected.Query = QRV_Framework_PINWindow_QueryPIN([self, serial](int result) {
        if (self && self->PINProtected.Query && self->PINProtected.Serial == serial)
            self->PINQueryComplete(result);
    });
}

void QRV_Framework_Profile_Editor::WithdrawPINQuery() {
    // Raised, and Query cleared, before the cancel call, so an answer caused by the cancelling
    // itself is not accepted. Action is left to the callers: ModemChanged drops it,
    // PINStateChanged may still run it.
    ++PINProtected.Serial;
    if (const QRV_Framework_PINQueryClientRef query = std::exchange(PINProtected.Query, nullptr))
        QRV_Framework_PINWindow_QueryPIN_Cancel(query);
}

void QRV_Framework_Profile_Editor::PINQueryComplete(int result) {
    // Cleared first, because the query is finished and a wrong PIN starts a new one below.
    PINProtected.Query.reset();
    switch (result) {
    case QRV_Framework_PIN_Window::QueryRight:
        QRV_Log(QRV_Log_Trace, "%s", "Ok");
        InvokePINProtectedAction();
        break;
    case QRV_Framework_PIN_Window::QueryWrong:
        QRV_Log(QRV_Log_Trace, "%s", "Wrong");
        // Action is kept, so the right PIN on a later try still runs it.
        AskForPIN();
        break;
    case QRV_Framework_PIN_Window::QueryCancelled:
        QRV_Log(QRV_Log_Trace, "%s", "Cancel");
        PINProtected.Action = nullptr;
        break;
    default:
        // An answer the query does not give: nothing was proven, so nothing runs.
        QRV_Log(QRV_Log_Trace, "%s", "???");
        PINProtected.Action = nullptr;
        break;
    }
}

void QRV_Framework_Profile_Editor::PINStateChanged(const QVariant& enabled) {
    // A change of the lock state matters only while a PIN is being asked for. If the lock is still
    // on, the query simply goes on.
    if (!PINProtected.Query) return;
    // With the state unknown again the question is withdrawn and the waiting action is not run.
    if (!enabled.isValid()) {
        WithdrawPINQuery();
    } else if (!QRV::toBool(enabled)) {
        // The lock was switched off meanwhile: there is no PIN to prove any more.
        WithdrawPINQuery();
        // WithdrawPINQuery has left Action in place, so the waiting action runs now.
        InvokePINProtectedAction();
    }
}
