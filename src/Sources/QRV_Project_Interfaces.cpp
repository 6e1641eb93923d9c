// The project's side of the interface objects: which interface is the active one, the automatic WLAN
// connection, the connect and disconnect buttons, and the quit confirmation.
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Buttons/QRV_Framework_Button_Help.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/UI/QRV_PlatformUI.h"
#include "Project/QRV_Framework_Application.h"
#include "Sources/Interface/WLANKeysWindow.h"
#include "Sources/Interface/ZQRInterface.h"
#include "Sources/Interface/ZQRModemClass.h"
#include "Sources/Interface/ZQRWLANClass.h"
#include "Sources/QRV_Project.h"
#include "Sources/Requesters/ZQRConnectionSwitchover.h"
#include "Sources/Requesters/ZQRUpdatedConnectionsClass.h"
#include "Sources/ZQRGlobals.h"
#include "Sources/ZQRPanelClass.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

namespace {

// These strings are keys into the stored preferences and the root storage, so changing one makes
// the program lose sight of the value a user already has.
const QString kChoicePriority = QStringLiteral("ZQR Priority");
const QString kChoiceAutoConnect = QStringLiteral("ZQRPreferences_AutoConnect");
const QString kChoiceSleep = QStringLiteral("QRV Sleep");
const QString kMiniPortalLink = QStringLiteral("RoamingLinkURLKey");
constexpr int kMiniPortalAddressText = 294;

// The quit confirmation sheet of the main window set.
const QString kQuitSheet = QStringLiteral("Conformation Entry: Sheet");
const QString kQuitSheetText = QStringLiteral("Information Alert Text");
const QString kQuitSheetTitle = QStringLiteral("InfoRoamingTitle");
const QString kQuitSheetOK = QStringLiteral("Information Alert: OK Button");
const QString kQuitSheetYes = QStringLiteral("Information Alert: Yes Button");
const QString kQuitSheetNo = QStringLiteral("Information Alert: No Button");
const QString kQuitSheetClose = QStringLiteral("closebuttonConformationSheet");
constexpr int kQuitSaveChangedText = 563;
constexpr int kQuitApplicationNameText = -100;

// Disconnect reasons.
constexpr int kDisconnectByUser = 1;
constexpr int kDisconnectForSwitch = 2;

QString stringValue(const QVariant& value) {
    return QRV::isString(value) ? value.toString() : QString();
}

// A null pointer is a normal argument, since SetActiveInterface also logs the step to no active
// interface. A type outside the list trips the assertion and, should execution go on, yields a
// null name.
QString typeName(const ZQRInterface* interface) {
    if (!interface) return QStringLiteral("None");
    switch (const_cast<ZQRInterface*>(interface)->InterfaceType()) {
    case ZQRInterface::TypeNone:
        return QStringLiteral("Unknown");
    case ZQRInterface::TypeLAN:
        return QStringLiteral("LAN");
    case ZQRInterface::TypeModem:
        return QStringLiteral("Modem");
    case ZQRInterface::TypeWLAN:
        return QStringLiteral("WLAN");
    default:
        QRV_AssertObject(false, qint64(const_cast<ZQRInterface*>(interface)->InterfaceType()));
        return QString();
    }
}

bool sleeping() {
    return QRV_Framework_Root_Storage && QRV_Framework_Root_Storage->boolForKey(kChoiceSleep);
}

// The sheet's buttons take a plain function as their action, so this one hands the click on to
// ButtonAction, which tells the buttons apart by sender. A click without a project object is
// dropped.
void quitSheetAction(QObject* target, QObject* sender) {
    Q_UNUSED(target);
    if (ZQRMain) ZQRMain->ButtonAction(sender);
}

} // namespace

// Looked up in the root storage at each call, where SetActiveInterface puts it or removes it;
// callers must expect null.
ZQRInterfaceRef QRV_Project::ActiveInterface() {
    return QRV_Framework_Root_Storage ? QRV::objectAs<ZQRInterface>(
                                            QRV_Framework_Root_Storage->objectForKey(ZQR_ActiveInterface_Key))
                                      : nullptr;
}

// The order of the list is the order of preference: UpdateGUIState takes the first interface that
// passes a test, so 0 favours the WLAN and 1 the modem. A missing preference reads as 0. Any other
// number gives an empty list, and then no interface is picked.
std::vector<ZQRInterfaceRef> QRV_Project::GetInterfaces() {
    const qint64 priority = QRV_Framework_Preferences
                                ? QRV::toInt64(QRV_Framework_Preferences->objectForKey(kChoicePriority), 0)
                                : 0;
    std::vector<ZQRInterfaceRef> order;
    if (priority == 0)
        order = {ZQRWLAN, ZQRModem};
    else if (priority == 1)
        order = {ZQRModem, ZQRWLAN};
    // An interface object that does not exist drops out here, which is why the loops over the list
    // call methods without a null check.
    std::erase(order, nullptr);
    return order;
}

// A connecting modem moves to first place only while the WLAN is not idle. With the WLAN connected
// the result is 1; with the WLAN disconnected the second store puts 0 back. If neither test holds,
// the stored order stays.
void QRV_Project::SwitchPrioritiesForConnection() {
    if (!ZQRModem || !ZQRWLAN || !QRV_Framework_Preferences) return;
    if (ZQRModem->ConnectionState() == ZQRInterface::Connecting) StorePriority(1);
    // Both tests run: an idle WLAN always leaves the WLAN first.
    if (ZQRWLAN->ConnectionState() == ZQRInterface::Disconnected) StorePriority(0);
}

void QRV_Project::StorePriority(int priority) {
    if (!QRV_Framework_Preferences) return;
    // Stored at start and at every change of an interface's state, nearly always as it is: each store
    // writes and flushes the user defaults, at start in the way of the first paint. Nothing subscribes
    // to the key, so a store left out tells nobody less.
    const QVariant value = QRV::number(priority);
    const QVariant stored = QRV_Framework_Preferences->objectForKey(kChoicePriority, true);
    // The types are compared as well as the values, so a priority kept in another type is replaced
    // by a number even where both would count as equal.
    if (stored.metaType() == value.metaType() && QRV::equal(stored, value)) return;
    QRV_Framework_Preferences->setObject(value, kChoicePriority);
}

ZQRInterfaceRef QRV_Project::FindConnectedInterface(const std::vector<ZQRInterfaceRef>& interfaces,
                                                    bool disconnectOthers) {
    Q_UNUSED(disconnectOthers);
    for (const ZQRInterfaceRef& interface : interfaces) {
        if (!interface->IsConnected()) continue;
        QRV_Log(QRV_Log_Calls, "Connected Interface Type:%@", interface->NetworkName());
        return interface;
    }
    return nullptr;
}

// Chooses the interface the main window presents. The tests run from the strongest claim to the
// weakest: connected, ready to connect, a network on offer, signs of life. Once a candidate is
// found the later picks do nothing, and within one test the order from GetInterfaces decides.
void QRV_Project::UpdateGUIState(ZQRInterface* changed) {
    ZQRInterfaceRef active = ActiveInterface();
    // An active interface that is no longer available counts as none, so a replacement is taken
    // even after the user's own choice has switched automatic changes off.
    if (active && !active->Available()) active.reset();
    // Must come before GetInterfaces, which reads the priority this call may store.
    SwitchPrioritiesForConnection();
    const std::vector<ZQRInterfaceRef> interfaces = GetInterfaces();

    ZQRInterfaceRef candidate = FindConnectedInterface(interfaces, false);
    QString reason = candidate ? QStringLiteral("is connected") : QStringLiteral("nothing found");
    const auto pick = [&](auto test, const char* why) {
        if (candidate) return;
        for (const ZQRInterfaceRef& interface : interfaces) {
            if (!test(interface)) continue;
            candidate = interface;
            reason = QString::fromLatin1(why);
            return;
        }
    };
    // Connectable without asking the user: a stranger's locked network is not.
    pick([](const ZQRInterfaceRef& i) { return i->IsReadyToConnect() && !i->IsConnected(); },
         "is connectable");
    pick([](const ZQRInterfaceRef& i) { return i->HasNetworkToOffer(); }, "has a network");
    const auto lifesigns = [](const ZQRInterfaceRef& i) {
        const int state = i->GetInterfaceState();
        return state == ZQRModemClass::StateInitialising || state == ZQRModemClass::StateSearching ||
               state == ZQRModemClass::StateRegistered;
    };
    // A modem coming up goes before a WLAN that has nothing to offer but networks it cannot join without
    // a password; with nothing else alive the WLAN still shows its list.
    pick(
        [&](const ZQRInterfaceRef& i) {
            // Example: the WLAN stands first and is searching but offers no network, while the
            // modem is initialising. The WLAN fails the second half of the test and the modem is
            // taken. Without a live modem this pass finds nothing and the next one accepts the
            // WLAN.
            return lifesigns(i) && (i->InterfaceType() != ZQRInterface::TypeWLAN || i->HasNetworkToOffer());
        },
        "lifesigns detected");
    pick(lifesigns, "lifesigns detected");

    // Finding no candidate leaves the stored interface in place. SetActiveInterface redraws the
    // window itself, hence the return.
    if (candidate && candidate != active && (AllowAutomaticSwitch || !active)) {
        SetActiveInterface(candidate, reason);
        return;
    }
    // A change of the interface not on display brings only a try at the automatic connection. A
    // change of the wired one goes on to the redraw, because the connect button and the line about
    // other connections depend on it.
    if (changed && active && changed != active.get() && changed != ZQRLAN.get()) {
        AutoConnect();
        return;
    }
    RefreshGUI();
}

// A null reason marks the user's choice, so automatic callers have to pass a text. A null
// interface removes the key and leaves none active.
void QRV_Project::SetActiveInterface(const ZQRInterfaceRef& interface, const QString& reason) {
    QString why = reason;
    if (why.isNull()) {
        why = QStringLiteral("user selection");
        // The user's choice stands until the next start.
        AllowAutomaticSwitch = false;
    }
    QRV_Log(QRV_Log_Milestone, "New active interface: %@ (%@)", typeName(interface.get()), why);
    if (interface)
        QRV_Framework_Root_Storage->setObject(QRV::wrap(interface), ZQR_ActiveInterface_Key);
    else
        QRV_Framework_Root_Storage->removeObjectForKey(ZQR_ActiveInterface_Key);
    UpdateTraffic(nullptr);
    // Drops the saved samples, so that the next speed is not worked out between the byte counters
    // of two different interfaces.
    ShowTraffic(std::nullopt);
    RefreshGUI();
}

// A connected WLAN passes too, because UpdateGUIStatus still offers the connect button when that
// connection is not the current one. A null pointer is ignored, which covers the mini button while
// no interface is active.
void QRV_Project::PerformConnect(ZQRInterface* interface) {
    if (!interface || !interface->CanConnect()) return;
    const int state = interface->ConnectionState();
    if (state == ZQRInterface::Disconnected ||
        (state == ZQRInterface::Connected && interface->InterfaceType() == ZQRInterface::TypeWLAN))
        interface->PerformConnect();
}

void QRV_Project::PerformDisconnect(ZQRInterface* interface) {
    if (!interface || !interface->CanDisconnect()) return;
    const int state = interface->ConnectionState();
    // The range takes in the states between the two names, so an attempt under way can also be
    // broken off. It depends on the enumerators standing in rising order.
    if (state >= ZQRInterface::Connecting && state <= ZQRInterface::Connected)
        interface->PerformDisconnect(kDisconnectByUser);
}

// Returns the WLAN or nothing; the modem is not connected automatically here. A modem that is up
// or on its way rules the WLAN out, so no second connection opens beside it. Finding the WLAN
// connected has a side effect: it arms AllowReconnect, which AutoConnect spends later.
ZQRInterfaceRef QRV_Project::FindAutoconnectInterface() {
    if (sleeping()) return nullptr;
    if (ZQRModem) {
        const int modem = ZQRModem->ConnectionState();
        if (modem != ZQRInterface::Disconnected && modem != ZQRInterface::Disconnecting) return nullptr;
    }
    if (!ZQRWLAN) return nullptr;
    switch (ZQRWLAN->ConnectionState()) {
    case ZQRInterface::Disconnected:
        // Only a network the user joined before, never a stranger's.
        return ZQRWLAN->CanAutoConnect() ? ZQRWLAN : nullptr;
    case ZQRInterface::Connected:
        // A connection that exists may be made again once after it is lost.
        AllowReconnect = true;
        return nullptr;
    default:
        return nullptr;
    }
}

// Each arming of AllowReconnect pays for one attempt. Since RefreshGUI ends with this call, a join
// that fails would otherwise be tried again at every redraw.
void QRV_Project::AutoConnect() {
    const ZQRInterfaceRef target = FindAutoconnectInterface();
    if (!target) return;
    if (!QRV_Framework_Preferences || !QRV_Framework_Preferences->boolForKey(kChoiceAutoConnect)) return;
    QRV_Log(QRV_Log_Milestone, "Performing %@", QStringLiteral("autoconnect"));
    if (target->ConnectionState() != ZQRInterface::Disconnected || !AllowReconnect) return;
    target->PerformAutoConnect();
    AllowReconnect = false;
}

// For a target other than the WLAN, the old connection is ended before the new one is started. For
// the WLAN the switchover object takes charge; storing it destroys the object of an earlier
// switch, and UpdateConnectedInterfaces consults it on later changes.
void QRV_Project::DoChangeConnectionFrom(const std::shared_ptr<ZQRInterface>& from,
                                         const std::shared_ptr<ZQRInterface>& to) {
    if (to && to->InterfaceType() == ZQRInterface::TypeWLAN) {
        // A working connection is not given up for a join that may fail or ask for a password.
        m_switchover = std::make_unique<ZQRConnectionSwitchover>(from, to);
        return;
    }
    if (from) from->PerformDisconnect(kDisconnectForSwitch);
    if (to) to->PerformSwitchConnect();
}

// The result says whether the sender was one of the buttons named here, not whether anything
// happened: a click that PerformConnect refuses still gives true.
bool QRV_Project::InterfaceAction(QObject* sender) {
    const auto is = [sender](const char* name) {
        return sender == ZQR_GUIObject<QObject>(QString::fromLatin1(name));
    };
    const ZQRInterfaceRef active = ActiveInterface();
    if (is("Connect Mobile Button"))
        PerformConnect(ZQRModem.get());
    else if (is("Disconnect Mobile Button"))
        PerformDisconnect(ZQRModem.get());
    else if (is("Connect Wlan Button"))
        PerformConnect(ZQRWLAN.get());
    else if (is("Disconnect Wlan Button"))
        PerformDisconnect(ZQRWLAN.get());
    else if (is("Mini Connect Button"))
        PerformConnect(active.get());
    else if (is("Mini Disconnect Button"))
        PerformDisconnect(active.get());
    else if (is("MiniInfoImage"))
        QRV_Framework_Button_Help::QRV_Framework_Button_Help_Action(sender, sender);
    else if (is("Mini Mein W9")) {
        // A preference that is unset or not a string falls back to the address in the string
        // table, which then has to pass the same scheme test.
        QString address = QRV_Framework_Preferences
                              ? stringValue(QRV_Framework_Preferences->objectForKey(kMiniPortalLink))
                              : QString();
        if (address.isEmpty()) address = QRV_Framework_GetString(kMiniPortalAddressText);
        const QUrl url(address);
        // Only web addresses: the preference is the user's to edit.
        if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
            QRV_PlatformUI::openURL(url);
        else
            QRV_Log(QRV_Log_Error, "Not a web address: %@", address);
    } else
        return false;
    return true;
}

// The answer is false on every path, because the window is not closed by its own event: quitting
// goes through TerminateApplication, and with unsaved profile changes the sheet's buttons decide.
bool QRV_Project::windowShouldClose(QWidget* window) {
    if (!window || window != QRV_Framework_Project_Get_MainWindow()) return false;
    ZQRPanelProfileEditor* editor = ZQRPanelClass::ProfileEditor();
    if (!editor || !editor->IsChangeDone()) {
        TerminateApplication();
        return false;
    }
    auto* sheet = ZQR_GUIObject<QWidget>(kQuitSheet);
    if (!sheet) return false;
    if (auto* text = ZQR_GUIObject<QRV_Framework_GUI_TextView>(kQuitSheetText))
        text->setString(QRV_Framework_GetString(kQuitSaveChangedText));
    if (auto* title = ZQR_GUIObject<QRV_Framework_GUI_TextView>(kQuitSheetTitle))
        title->setString(QRV_Framework_GetString(kQuitApplicationNameText));
    if (auto* ok = ZQR_GUIObject<QWidget>(kQuitSheetOK)) ok->hide();
    for (const QString& name : {kQuitSheetYes, kQuitSheetNo})
        if (auto* button = ZQR_GUIObject<QWidget>(name)) button->show();
    for (const QString& name : {kQuitSheetClose, kQuitSheetYes, kQuitSheetNo}) {
        QObject* button = ZQR_GUIObject<QObject>(name);
        // The action goes to the project whatever the target; the sheet is one that lives as long.
        QRV_Framework_GUI_SetTarget(button, sheet);
        QRV_Framework_GUI_SetAction(button, &quitSheetAction);
    }
    QWidget* main = QRV_Framework_Project_Get_MainWindow();
    QRV_Assert(main != nullptr);
    // Application modality blocks input to the program's other windows, so the profile cannot be
    // edited further while the question stands.
    sheet->setWindowModality(Qt::ApplicationModal);
    QRV_Framework_OpenOver(sheet, main);
    return false;
}

// Close counts as No: both discard the changes and quit. Yes quits only after a successful save.
void QRV_Project::ButtonAction(QObject* sender) {
    if (!sender) return;
    ZQRPanelProfileEditor* editor = ZQRPanelClass::ProfileEditor();
    const auto endSheet = [this] { SheetDidEnd(ZQR_GUIObject<QWidget>(kQuitSheet), 2); };
    if (sender == ZQR_GUIObject<QObject>(kQuitSheetClose) || sender == ZQR_GUIObject<QObject>(kQuitSheetNo)) {
        if (editor) editor->DiscardChangesProtected();
        endSheet();
        TerminateApplication();
    } else if (sender == ZQR_GUIObject<QObject>(kQuitSheetYes)) {
        // Stays false without an editor, after failed validation or after a failed save. The sheet
        // is hidden in each case, so the user gets back to the main window.
        bool saved = false;
        if (editor && editor->Validations(true)) saved = editor->SaveProfileButtonClick();
        endSheet();
        // Input that cannot be saved keeps the program open on the editor.
        if (saved) TerminateApplication();
    }
}

void QRV_Project::SheetDidEnd(QWidget* sheet, int returnCode) {
    QRV_Log(QRV_Log_Calls, "%d", qint64(returnCode));
    if (sheet) sheet->hide();
}

void QRV_Project::TerminateApplication() {
    if (QRV_Framework_Application* application = QRV_Framework_Application::shared())
        application->terminate();
}

// Resolve returning true ends the handling here; otherwise, or with no switch stored, the change
// goes to ZQRUpdateConnections.
void QRV_Project::UpdateConnectedInterfaces() {
    // A change that belongs to a switch under way is the switch's to handle: neither the question again
    // after a failed join nor the two-connections bubble just before the switch ends the first one.
    if (m_switchover && m_switchover->Resolve()) return;
    if (ZQRUpdateConnections) ZQRUpdateConnections->UpdateConnectedInterfaces();
}

bool QRV_Project::QRV_Framework_ConnectionTracking_ReportWLAN(const QString& ssid) {
    return ZQRWLANClass::IsOrvik(ssid);
}

bool QRV_Project::QRV_Framework_ConnectionHistory_AddWLAN(const QVariant& ssid) {
    return ZQRWLANClass::IsOrvik(ZQRWLANClass_SSIDDisplayText(ssid));
}

bool QRV_Project::QRV_Framework_Threshold_AddWLAN(const QVariant& ssid) {
    return ZQRWLANClass::IsOrvik(ZQRWLANClass_SSIDDisplayText(ssid));
}

bool QRV_Project::QRV_Framework_Connect_RoamingAtHome(const QRV_Framework_StorageRef& modem) {
    return ZQRModemClass::IsSubBrandOnHomeNetwork(modem);
}

void QRV_Project::QRV_Framework_Project_WLAN_RequestPasswordForNetwork(const QVariant& ssid) {
    WLANKeysWindow::OpenKeysDialog(ssid);
}

void QRV_Project::QRV_Framework_Project_WLAN_NetworkNotFound(const QVariant& ssid) {
    constexpr int kNetworkNotFoundText = 205;
    // The UTF-8 bytes live in a temporary that lasts until the end of the full expression, so the
    // pointer from constData holds for this call and must not be kept.
    ShowInformationAlert(QRV_Format(QRV_Framework_GetString(kNetworkNotFoundText).toUtf8().constData(),
                                    ZQRWLANClass_SSIDDisplayText(ssid)));
}
