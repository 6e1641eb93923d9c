/*
 * Asks for the password of a WLAN network in a sheet over the main window, hands it to the WLAN
 * module and follows the join until the network has answered. One shared object, made by the first
 * OpenKeysDialog, serves one network at a time and outlives closing, so the loaded sheet and its
 * subscriptions are used again. Input arrives through GUIAction and controlTextDidChange, the
 * progress of a join through notifications of the WLAN node's state and current network. m_ssid,
 * m_isOpen and m_joining tie these paths together. An association that falls back to inactive also
 * opens the sheet without a request from a caller.
 */
#include "Sources/Interface/WLANKeysWindow.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Toolkit/QRV_Button.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/WLAN/QRV_Framework_WLAN.h"
#include "Modules/WLAN/QRV_Framework_WLAN_Keys.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Project/QRV_Framework_Project.h"
#include "Sources/Interface/ZQRWLANClass.h"
#include "Sources/Interface/ZQRWLANSettingsSecureEntryClass.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtGui/QColor>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

namespace WLANKeysWindowLocal {

const QString kWindowFile = QStringLiteral("WlanKeys.plist");
const QString kSheet = QStringLiteral("WLAN Keys: Sheet");
const QString kPasswordSwitch = QStringLiteral("WLAN Keys Entry: Password Entry Switch");
const QString kConfirmSwitch = QStringLiteral("WLAN Keys Entry: Confirm Password Entry Switch");
const QString kHideCheckbox = QStringLiteral("WLAN Keys Entry: Hide Characters Checkbox");
const QString kOKButton = QStringLiteral("WLAN Keys Entry: OK Button");
const QString kCancelButton = QStringLiteral("WLAN Keys Entry: Cancel Button");
const QString kNetworkText = QStringLiteral("WLAN Keys: Network Text");
const QString kConfirmLabel = QStringLiteral("WLAN Keys: Confirm Label");
const QString kMessageText = QStringLiteral("WLAN Keys: Message Text");
constexpr int kTextNeedsPassword = 1226;
constexpr int kTextWrongPassword = 1227;
constexpr int kTextJoining = 1228;
constexpr int kTextCouldNotJoin = 1229;
constexpr int kTextPassphraseRule = 5465;
constexpr int kTextWEPKeyRule = 5466;
constexpr int kTextPasswordRule = 5467;
const QColor kMessageColor(100, 116, 139);
const QColor kErrorColor(204, 0, 0);
// States of the WLAN node that the sheet reacts to. A state not listed, such as 4, matches no
// branch of the notification handler.
constexpr int kKeysStateOff = 1;
constexpr int kKeysStateInactive = 2;
constexpr int kKeysStateRefused = 3;
constexpr int kKeysStateAssociating = 5;
constexpr int kKeysStateAuthenticating = 6;
constexpr int kKeysStateConnected = 7;
constexpr int kReturnCodeClosed = 2;

// Holds the shared window. It is empty until OpenKeysDialog fills it and again after Release, so
// callers have to expect null.
std::unique_ptr<WLANKeysWindow>& instance() {
    static std::unique_ptr<WLANKeysWindow> window;
    return window;
}

} // namespace WLANKeysWindowLocal
using namespace WLANKeysWindowLocal;

WLANKeysWindow::WLANKeysWindow() {
    const QRV_Framework_StorageRef wlan =
        QRV_Framework_Storage::Class_GetNode(QRV_Framework_WLAN_Node, true, std::nullopt, false);
    // The state tells how a join goes, the current network which one was joined. Either may change
    // last, so ConnectedToSheetNetwork is asked again on both.
    Subscriptions.push_back(wlan->Subscribe(QRV_Framework_WLAN_State_Key));
    Subscriptions.push_back(wlan->Subscribe(QRV_Framework_WLAN_CurrentNetwork_Key));
    QRV_Framework_DivertSubscriptions(Subscriptions, this);
}

WLANKeysWindow::~WLANKeysWindow() = default;

WLANKeysWindow* WLANKeysWindow::Instance() {
    return instance().get();
}

// Destroys the object together with its sheet and subscriptions, where CloseKeysDialog merely
// hides the sheet. A later OpenKeysDialog starts with a new object.
void WLANKeysWindow::Release() {
    instance().reset();
}

void WLANKeysWindow::OpenKeysDialog(const QVariant& ssid) {
    if (!instance()) instance() = std::make_unique<WLANKeysWindow>();
    instance()->OpenDialog(ssid);
}

void WLANKeysWindow::CloseKeysDialog() {
    if (instance()) instance()->CloseDialog();
}

// Also switches a sheet that is already open to another network: the text, key rule and field are
// replaced while the sheet stays up. LoadGUI has to come first, because the steps after it do
// nothing without the loaded objects.
void WLANKeysWindow::OpenDialog(const QVariant& ssid) {
    // Asked again for the network it already asks about: what the user is typing stays.
    if (m_isOpen && m_ssid && ZQRWLANClass_SameSSID(*m_ssid, ssid)) return;
    m_ssid = ssid;
    m_joining = false;
    LoadGUI();
    ShowMessage(QString(), false);
    if (!m_isOpen) PerformOpen();
    if (m_guiObjects)
        if (auto* text = m_guiObjects->object<QRV_Framework_GUI_TextView>(kNetworkText))
            text->setString(QRV_Format(QRV_Framework_GetString(kTextNeedsPassword).toUtf8().constData(),
                                       ZQRWLANClass_SSIDDisplayText(ssid)));
    if (m_keyEntry) {
        // A password typed for another network is never offered to this one.
        m_keyEntry->ClearStringAndSetPlaceholder(QString());
        // StartJoining locks the entry and CloseDialog does not unlock it, so a sheet closed in
        // the middle of a join would otherwise come back locked.
        m_keyEntry->setEnabled(true);
        // A network that left the scan keeps the key rule of the last one.
        if (const QRV_Framework_StorageRef node = ZQRWLANClass_ScannedNode(ssid)) {
            // Kept as well as passed on: PasswordRuleText picks its explanation by the same number
            // that the entry is given.
            m_security = int(QRV::toInt64(node->objectForKey(QRV_Framework_WLAN_Security_Key)));
            m_keyEntry->SetSecurityType(m_security);
        }
    }
    // Runs last, since it depends on the join flag, the cleared text and the key rule set above.
    // With the field just emptied, OK starts out greyed.
    UpdateOkButton();
}

// Builds the sheet once and keeps it for later openings. After a failure m_guiObjects stays null,
// so the next opening tries again and the other methods, which test for null, do nothing.
void WLANKeysWindow::LoadGUI() {
    if (m_guiObjects) return;
    m_guiObjects = QRV_Framework_SkinnedGUI_Create(kWindowFile);
    if (!m_guiObjects) {
        QRV_Log(QRV_Log_Error, "No password sheet: the window file \"%@\" could not be built", kWindowFile);
        return;
    }
    auto* checkbox = m_guiObjects->object<QRV_Button>(kHideCheckbox);
    // Characters are hidden until the user asks to see them (the checkbox shows them).
    if (checkbox) checkbox->setChecked(false);
    // The password of a network that exists is typed once: it is checked by the network, not by a
    // second copy.
    for (const QString& name : {kConfirmSwitch, kConfirmLabel})
        if (auto* widget = m_guiObjects->object<QWidget>(name)) widget->hide();
    // The null argument stands where a confirmation field would go, matching the confirm controls
    // hidden above.
    m_keyEntry = std::make_unique<ZQRWLANSettingsSecureEntryClass>(
        m_guiObjects->object<QRV_Framework_SwitchView>(kPasswordSwitch), nullptr, checkbox);
    m_keyEntry->SetCheckboxShowsCharacters(true);
    // The entry acts like a button here: its action reaches GUIAction with the entry itself as
    // sender, and as its delegate this object hears of typing in controlTextDidChange.
    m_keyEntry->setAction(&QRV_Framework_GUIAction);
    m_keyEntry->setTarget(this);
    m_keyEntry->setDelegate(this);
    GrabGUIControl(kOKButton);
    GrabGUIControl(kCancelButton);
}

void WLANKeysWindow::GrabGUIControl(const QString& name) {
    QObject* control = m_guiObjects ? m_guiObjects->object(name) : nullptr;
    if (!control) return;
    QRV_Framework_GUI_SetTarget(control, this);
    QRV_Framework_GUI_SetAction(control, &QRV_Framework_GUIAction);
}

// m_isOpen becomes true only once a sheet has really been opened. Without a sheet it stays false,
// and a repeated request for the same network is not cut short in OpenDialog.
void WLANKeysWindow::PerformOpen() {
    auto* sheet = m_guiObjects ? m_guiObjects->object<QWidget>(kSheet) : nullptr;
    if (!sheet) return;
    const QRV_Framework_ProjectRef project = QRV_Framework_Project::CurrentProject();
    QWidget* main = project ? project->QRV_Framework_Project_Get_MainWindow() : nullptr;
    QRV_Assert(main != nullptr);
    // Qt applies a changed modality when a window is next shown, so it is set before the sheet
    // opens.
    sheet->setWindowModality(Qt::WindowModal);
    QRV_Framework_OpenOver(sheet, main);
    sheet->activateWindow();
    m_isOpen = true;
}

void WLANKeysWindow::SheetDidEnd(int returnCode) {
    QRV_Log(QRV_Log_Calls, "%d", qint64(returnCode));
    if (auto* sheet = m_guiObjects ? m_guiObjects->object<QWidget>(kSheet) : nullptr) sheet->hide();
}

// May be called on a closed sheet; then it just clears the state. Without m_ssid, both
// JoinRequested and ConnectedToSheetNetwork answer false.
void WLANKeysWindow::CloseDialog() {
    if (m_isOpen) SheetDidEnd(kReturnCodeClosed);
    m_ssid.reset();
    m_isOpen = false;
    m_joining = false;
    // Nothing of the password stays in the fields.
    if (m_keyEntry) m_keyEntry->ClearStringAndSetPlaceholder(QString());
}

// To be called after a change to anything it reads: the join flag, the text or the key rule.
// Without an entry the button is disabled.
void WLANKeysWindow::UpdateOkButton() {
    auto* ok = m_guiObjects ? m_guiObjects->object<QWidget>(kOKButton) : nullptr;
    if (ok)
        ok->setEnabled(!m_joining && m_keyEntry && !m_keyEntry->stringValue().isEmpty() &&
                       m_keyEntry->IsValid());
}

void WLANKeysWindow::ShowMessage(const QString& text, bool error) {
    auto* message = m_guiObjects ? m_guiObjects->object<QRV_Framework_GUI_TextView>(kMessageText) : nullptr;
    if (!message) return;
    message->setTextColor(error ? kErrorColor : kMessageColor);
    message->setString(text);
}

void WLANKeysWindow::StartJoining() {
    m_joining = true;
    // An inactive state reported before this join has begun to associate must not count as its
    // failure. With states 2, 5, 6, 2 the first 2 is ignored and the last one fails the join.
    m_sawAssociation = false;
    if (m_keyEntry) m_keyEntry->setEnabled(false);
    ShowMessage(QRV_Framework_GetString(kTextJoining), false);
    UpdateOkButton();
}

// Takes the number of the text to show and gives the sheet back to the user for another try; the
// sheet stays open.
void WLANKeysWindow::JoinFailed(int text) {
    m_joining = false;
    QRV_Log(QRV_Log_Milestone, "Password sheet: %@", QRV_Framework_GetString(text));
    if (m_keyEntry) {
        // Comes before the focus is set below, because Qt gives no focus to a disabled widget.
        m_keyEntry->setEnabled(true);
        // What was typed stays, selected, so that the next try replaces it with one key press.
        QLineEdit* field = m_keyEntry->secureEntry() &&
                                   m_keyEntry->secureEntry()->isVisibleTo(m_keyEntry->secureEntry()->window())
                               ? m_keyEntry->secureEntry()
                               : m_keyEntry->openEntry();
        // The field is the hidden-characters one if it is shown within its window, otherwise the
        // one with readable text.
        if (field) {
            field->selectAll();
            field->setFocus();
        }
    }
    ShowMessage(QRV_Framework_GetString(text), true);
    UpdateOkButton();
}

// Whether the WLAN node already holds a request to join this sheet's network. It lets the sheet
// wait for a join that ReconnectWLAN did not start itself.
bool WLANKeysWindow::JoinRequested() const {
    const QRV_Framework_StorageRef wlan = QRV_Framework_Storage::Class_GetNode(QRV_Framework_WLAN_Node);
    const QVariant request = wlan ? wlan->objectForKey(QRV_Framework_WLAN_ConnectToSSID_Key) : QVariant();
    return m_ssid && request.isValid() && ZQRWLANClass_SameSSID(request, *m_ssid);
}

bool WLANKeysWindow::ConnectedToSheetNetwork() const {
    const QRV_Framework_StorageRef wlan = QRV_Framework_Storage::Class_GetNode(QRV_Framework_WLAN_Node);
    if (!wlan || !m_ssid) return false;
    // A missing state reads as -1 and so counts as not connected.
    if (QRV::toInt64(wlan->objectForKey(QRV_Framework_WLAN_State_Key), -1) != kKeysStateConnected)
        return false;
    // A value that is not a map becomes an empty one, which leaves the SSID invalid and the answer
    // false. The raw SSID data is preferred, the SSID entry is the fallback.
    const QVariantMap current = wlan->objectForKey(QRV_Framework_WLAN_CurrentNetwork_Key).toMap();
    QVariant ssid = current.value(QRV_Framework_WLAN_SSIDData_Key);
    if (!ssid.isValid()) ssid = current.value(QRV_Framework_WLAN_SSID_Key);
    return ssid.isValid() && ZQRWLANClass_SameSSID(ssid, *m_ssid);
}

// During a join the message about joining stays. Otherwise an empty field clears the message, and
// a text that is not yet valid brings up the rule for the network's security.
void WLANKeysWindow::controlTextDidChange(QObject* field) {
    if (!m_keyEntry || field != m_keyEntry.get()) return;
    UpdateOkButton();
    if (m_joining) return;
    // What is typed now replaces the last answer of the network; a password the network could not take
    // says what one needs, so that a greyed Join is never left unexplained.
    const bool incomplete = !m_keyEntry->stringValue().isEmpty() && !m_keyEntry->IsValid();
    ShowMessage(incomplete ? PasswordRuleText() : QString(), false);
}

QString WLANKeysWindow::PasswordRuleText() const {
    switch (m_security) {
    case 2:
    case 3:
        return QRV_Framework_GetString(kTextWEPKeyRule);
    case 4:
    case 5:
        return QRV_Framework_GetString(kTextPassphraseRule);
    default:
        return QRV_Framework_GetString(kTextPasswordRule);
    }
}

// False means that nothing was handed over; GUIAction then closes the sheet without trying to
// join.
bool WLANKeysWindow::DoSave() {
    if (!m_ssid || !m_keyEntry) return false;
    const QString password = m_keyEntry->stringValue();
    if (password.isEmpty()) return false;
    // The module tries it for the next join and forgets it when the network refuses it; the system keeps
    // it once the network took it.
    QRV_Framework_WLAN_SetPassword(*m_ssid, password);
    return true;
}

// Starts the join only if the active interface is a WLAN one that is at rest, either disconnected
// or connected. In a state between these it declines, and GUIAction falls back on JoinRequested.
bool WLANKeysWindow::ReconnectWLAN() {
    const auto active =
        QRV::objectAs<ZQRWLANClass>(QRV_Framework_Root_Storage->objectForKey(ZQR_ActiveInterface_Key));
    if (!active || active->InterfaceType() != ZQRInterface::TypeWLAN || !m_ssid) return false;
    const int state = active->ConnectionState();
    if (state != ZQRInterface::Disconnected && state != ZQRInterface::Connected) return false;
    // The network whose password was typed, whatever the list shows first.
    active->PerformConnectTo(*m_ssid);
    return true;
}

void WLANKeysWindow::GUIAction(QObject* sender) {
    if (!sender || !m_guiObjects) return;
    // The entry's own action counts as OK only with a valid, non-empty text, because greying the
    // button does not stop an action sent by the entry.
    const bool ok = sender == m_guiObjects->object(kOKButton) ||
                    (m_keyEntry && sender == m_keyEntry.get() && m_keyEntry->IsValid() &&
                     !m_keyEntry->stringValue().isEmpty());
    if (ok) {
        if (m_joining) return;
        // The sheet stays while the network decides, so that a refused password is said where it was
        // typed; without a join to wait for it closes at once.
        const bool saved = DoSave();
        // The order matters: the password has to be stored before the join that will use it, and
        // JoinRequested is asked only if ReconnectWLAN declined.
        const bool joining = saved && (ReconnectWLAN() || JoinRequested());
        if (joining)
            StartJoining();
        else
            CloseKeysDialog();
    } else if (sender == m_guiObjects->object(kCancelButton)) {
        // Withdrawing the request also keeps the sheet from coming back: the failure branch of the
        // notification handler reopens it only while this key holds a network.
        if (const QRV_Framework_StorageRef wlan =
                QRV_Framework_Storage::Class_GetNode(QRV_Framework_WLAN_Node))
            wlan->removeObjectForKey(QRV_Framework_WLAN_ConnectToSSID_Key);
        CloseKeysDialog();
    }
}

void WLANKeysWindow::QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                                 const QString& element,
                                                                 const QVariant& value) {
    if (!node) return;
    // The question goes with its network: joined (also without this sheet, the network's password known
    // by now), or no WLAN left to join with (switched off, its device gone).
    if (m_isOpen && ConnectedToSheetNetwork()) {
        // Logged before closing, since CloseDialog resets m_ssid.
        QRV_Log(QRV_Log_Milestone, "Password sheet: joined %@", ZQRWLANClass_SSIDDisplayText(*m_ssid));
        CloseKeysDialog();
        return;
    }
    // Covers 1, 0 and a missing value, which reads as -1.
    if (m_isOpen && element == QRV_Framework_WLAN_State_Key && QRV::toInt64(value, -1) <= kKeysStateOff) {
        QRV_Log(QRV_Log_Milestone, "Password sheet: the WLAN is off, nothing to join");
        CloseKeysDialog();
        return;
    }
    if (m_joining && m_isOpen) {
        // A refusal (3) blames the password at once. Falling back to inactive (2) counts only
        // after 5 or 6 was seen, and then the text says that the network could not be joined.
        if (element == QRV_Framework_WLAN_State_Key) {
            const qint64 now = QRV::toInt64(value, -1);
            if (now == kKeysStateAssociating || now == kKeysStateAuthenticating)
                m_sawAssociation = true;
            else if (now == kKeysStateRefused)
                JoinFailed(kTextWrongPassword);
            else if (now == kKeysStateInactive && m_sawAssociation)
                JoinFailed(kTextCouldNotJoin);
        }
    }
    if (element != QRV_Framework_WLAN_State_Key) return;
    const qint64 state = QRV::toInt64(value, -1);
    // Works with the sheet closed too: 5 arms the flag, and a following 2 asks for the password of
    // the requested network. If the sheet is already open for that network, OpenDialog returns at
    // once, so the typed text and the message from JoinFailed stay.
    if (state == kKeysStateAssociating) {
        OpenIfFailed = true;
        QRV_Log(QRV_Log_Trace, "WLAN Authenticating");
    } else if (state == kKeysStateInactive && OpenIfFailed) {
        const QVariant ssid = node->objectForKey(QRV_Framework_WLAN_ConnectToSSID_Key);
        QRV_Log(QRV_Log_Trace, "WLAN Authenticating Failed. SSID:%@", ZQRWLANClass_SSIDDisplayText(ssid));
        if (ssid.isValid()) OpenKeysDialog(ssid);
        // One failed association asks once; another 2 without a new 5 before it opens nothing.
        OpenIfFailed = false;
    }
}
