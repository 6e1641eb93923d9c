// The main window's status: which connect button, status line, network name, technology, roaming mark and
// signal bars the active interface shows. The interface objects ask for a redraw (UpdateGUIState) on
// every change of a key they follow.
#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Modules/QRV_Framework_Operator_Keys.h"
#include "Modules/QRV_Framework_Profiles.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Sources/Interface/NetworkNamesMapping.h"
#include "Sources/Interface/ZQRInterface.h"
#include "Sources/Interface/ZQRModemClass.h"
#include "Sources/Interface/ZQROperatorCodes.h"
#include "Sources/Interface/ZQRWLANClass.h"
#include "Sources/LowerPanel/Profiles/ZQR_Profile_Editor.h"
#include "Sources/LowerPanel/Statistics/ZQRSpeedFormat.h"
#include "Sources/QRV_Project.h"
#include "Sources/StatusHelper.h"
#include "Sources/ZQRGlobals.h"

#include <QtGui/QFontMetrics>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>

namespace {

const QString kMiniStatus = QStringLiteral("Mini Connection Status Text");
const QString kMiniButtonText = QStringLiteral("Mini Connection Button Text");
const QString kMiniButtonView = QStringLiteral("Mini Connect/Disconnect Buton View");
const QString kMiniStatusImage = QStringLiteral("Mini Connection Status Image");
const QString kMiniSignal = QStringLiteral("Main Mini Signal Strength Image");
const QString kMiniProtocol = QStringLiteral("Mini Network Protocol Text");
const QString kMiniNetworkName = QStringLiteral("Mini Network Name");
const QString kLongMiniNetworkName = QStringLiteral("Long Mini Network Name");
const QString kNetworkProtocol = QStringLiteral("Network Protocol Text");
const QString kRoaming = QStringLiteral("Roaming Info Text");
const QString kMiniRoaming = QStringLiteral("Mini Roaming Info Text");
const QString kWlanInfoImage = QStringLiteral("Wlan Info Image");
const QString kWlanProtocol = QStringLiteral("Wlan Protocol Text");
const QString kOtherConnections = QStringLiteral("Mobile Info Other Connections Text");
const QString kNoInterfaceView = QStringLiteral("No Interface View");

// Texts of the Strings table.
enum Text {
    // The values are keys into the string table and not an order, so a new entry takes the number
    // its text has there. FailedText serves both the popup and the status line.
    NoModemText = 1,
    NoWLANText = 2,
    RegistrationDeniedText = 3,
    DisconnectText = 63,
    ConnectText = 64,
    NotAvailableText = 69,
    WLANText = 119,
    UnknownNameText = 201,
    ConnectedShortText = 219,
    ConnectedModemText = 220,
    ConnectedWLANText = 221,
    IdleText = 222,
    DisconnectingText = 223,
    ConnectingText = 224,
    LANConnectedText = 226,
    WLANConnectedText = 227,
    WLANAvailableText = 228,
    ConnectingMessage = 343,
    ConnectedMessage = 344,
    DisconnectingMessage = 345,
    Connecting2Message = 346,
    InitialisingMessage = 347,
    NotReadyMessage = 348,
    SearchingMessage = 349,
    RegisteredMessage = 350,
    WLANNeedsPasswordText = 1226,
    NoSIMMessage = 351,
    NotRespondingMessage = 352,
    NotEchoingMessage = 358,
    PINCancelledMessage = 353,
    PUKCancelledMessage = 354,
    PhoneLockedMessage = 357,
    FailedText = 576,
    ProductNameText = 577,
    PartnerNetworkText = 586,
};
// Connected names from 22 characters on are cut to 21 and "...".
constexpr int kLongConnectedName = 22;
// Network names longer than this use the long name objects.
constexpr int kShortNetworkName = 8;
// Connected names shorter than this fit the mini status.
constexpr int kMiniStatusName = 6;

// Set while an attempt is under way, cleared once the interface is idle or its current connection
// is up. The Disconnecting state reads it to tell a failed attempt from a connection that was
// ended.
bool g_showConnectFailureAlert = false;
// The failure popup was shown for the present failure: a failure is told once, not at every redraw.
bool g_connectFailureShown = false;
// The traffic samples of the running speed display, oldest first.
std::optional<QList<QVariantMap>> g_savedTrafficStats;
const QString kTimestamp = QStringLiteral("ZQR Timestamp");
const QString kBytesIn = QStringLiteral("Bytes In");
const QString kBytesOut = QStringLiteral("Bytes Out");
// Samples more than this much older than a new one leave the list (seconds).
constexpr double kSampleWindow = 3.0;

QString text(int number) {
    return QRV_Framework_GetString(number);
}

const QString kStatisticsSpeed = QStringLiteral("Statistics/Active/Speed");
const QString kStatisticsMaxSpeed = QStringLiteral("Statistics/Active/MaxSpeed");

// A null tool tip leaves the one on the view untouched, while an empty one removes it. A name
// without a view is skipped, so callers need not check whether the object has been built.
void setText(const QString& name, const QString& string, const QString& toolTip = QString()) {
    auto* view = ZQR_GUIObject<QRV_Framework_GUI_TextView>(name);
    if (!view) return;
    view->setString(string);
    if (!toolTip.isNull()) view->setToolTip(toolTip);
}

void setTextWithToolTip(const QString& name, const QString& string) {
    setText(name, string, string);
}

// The status methods run at every redraw, so a page already showing is not displayed again.
void showPage(const QString& name, int page) {
    if (auto* view = ZQR_GUIObject<QRV_Framework_SwitchView>(name)) {
        if (view->intValue() != page) view->QRV_Framework_SwitchView_Display(page);
    }
}

void setShown(const QString& name, bool shown) {
    if (auto* view = ZQR_GUIObject<QWidget>(name)) view->setHidden(!shown);
}

// The operator-change status of the current modem: 1 or 2 while a change is tried, 3 reached, 4 failed.
int operatorChangeStatus() {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    if (!modem) return 0;
    const QVariant status = modem->objectForKey(QRV_Framework_Network_GuessedOperatorChange_Key);
    return QRV::isNumber(status) ? int(QRV::toInt64(status, 0)) : 0;
}

// A record of the modem node that must be a dictionary: one of another kind comes from outside the
// program and is logged and read as absent.
std::optional<QVariantMap> modemRecord(const QString& key) {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    if (!modem) return std::nullopt;
    const QVariant value = modem->objectForKey(key);
    if (QRV::isAbsent(value)) return std::nullopt;
    if (!QRV::isDictionary(value)) {
        QRV_Log(QRV_Log_Error, "\"%@\" of the modem is not a record: %@", key, value);
        return std::nullopt;
    }
    return value.toMap();
}

QString statusString(const QVariant& value) {
    return QRV::isString(value) ? value.toString() : QString();
}

// The WLAN is switched off ("QRV State" 1 of "/WLAN").
bool wlanOff() {
    // A missing node or state reads as 0 and so counts as not switched off.
    const QRV_Framework_StorageRef wlan = QRV_Framework_Storage::Class_GetNode(QStringLiteral("/WLAN"));
    return wlan && QRV::toInt64(wlan->objectForKey(QStringLiteral("QRV State")), 0) == 1;
}

bool lanConnected() {
    return ZQRMain && ZQRMain->ZQRLAN && ZQRMain->ZQRLAN->ConnectionState() == ZQRInterface::Connected;
}

// A sub-brand SIM registered on the operator's own network.
bool subBrandOnHomeNetwork() {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    // Two comparisons have to hold: the SIM's own IMSI against the sub-brand's, and the IMSI in
    // the network record against the operator's. Without a modem or a network record the answer is
    // no.
    const std::optional<QVariantMap> cops = modemRecord(QRV_Framework_Network_COPS_Key);
    if (!modem || !cops) return false;
    return CompareIMSI(ZQRWuGSIM, statusString(modem->objectForKey(QRV_Framework_SIM_CIMI_Key))) &&
           CompareIMSI(ZQR_W9_IMSI, statusString(cops->value(QStringLiteral("IMSI"))));
}

// A name of 22 characters becomes 21 plus three dots, 24 in all; one of 21 stays whole.
QString cutConnectedName(const QString& name) {
    return name.size() >= kLongConnectedName ? name.left(kLongConnectedName - 1) + QStringLiteral("...")
                                             : name;
}

} // namespace

// CurrentInterface is fetched here, and the Update methods below use it without a null check, so
// they may run only after the test. Their order matters too: the network name comes before the
// protocol name, which reads NoMobileNetworkDisplay, and before the padlock, which is placed by
// the visible name.
void QRV_Project::RefreshGUI() {
    if (!GUIObjects) return;
    CurrentInterface =
        QRV::objectAs<ZQRInterface>(QRV_Framework_Root_Storage->objectForKey(ZQR_ActiveInterface_Key));
    // The status card says so while no interface is active.
    setShown(kNoInterfaceView, !CurrentInterface);
    if (!CurrentInterface) return;
    // The active interface's status page lies above the other's, so that its buttons take the clicks.
    if (QRV_Framework_SwitchView* display = CurrentInterface->GetDisplaySwitchView()) display->raise();
    UpdateGUIStatus();
    UpdateGUISignalStrength();
    UpdateGUINetworkName();
    UpdateGUIProtocolName();
    UpdateGUIRoaming();
    UpdateWlanGUISecurity();
    UpdateMobilePrioritiesNetworks();
    LogShownStatus();
    AutoConnect();
}

void QRV_Project::LogShownStatus() {
    // What the window shows, logged when it changes once the window is on screen (the terminal of
    // scripts/run reports it).
    if (!m_mainWindowDrawn) return;
    // The text of a hidden view counts as empty, so joining the short and the long network name
    // below gives whichever of the two is on screen.
    const auto shown = [](const QString& name) {
        auto* view = ZQR_GUIObject<QRV_Framework_GUI_TextView>(name);
        return view && view->isVisibleTo(view->window()) ? view->string() : QString();
    };
    const QString name =
        GUIObjectMobil_GUIObjectWlan(QStringLiteral("Network Name"), QStringLiteral("Wlan Network Name"));
    const QString longName = GUIObjectMobil_GUIObjectWlan(QStringLiteral("Long Network Name"),
                                                          QStringLiteral("Long Wlan Network Name"));
    const QString info = GUIObjectMobil_GUIObjectWlan(QStringLiteral("Connected Info Text"),
                                                      QStringLiteral("Wlan Connected Info Text"));
    const QString technology = GUIObjectMobil_GUIObjectWlan(kNetworkProtocol, kWlanProtocol);
    auto* signal = ZQR_GUIObject<QRV_Framework_SwitchView>(GUIObjectMobil_GUIObjectWlan(
        QStringLiteral("Mobile Signal Strength Image"), QStringLiteral("Wlan Signal Strength Image")));
    const QString summary =
        QRV_Format("\"%@\", %@, %d of 5 bars, \"%@\"", shown(name) + shown(longName), shown(technology),
                   qint64(signal ? signal->intValue() : 0), shown(info));
    // An empty info line is neither logged nor remembered, so the next full status is still
    // compared with the last one logged.
    if (summary == m_shownStatus || shown(info).isEmpty()) return;
    m_shownStatus = summary;
    QRV_Log(QRV_Log_Milestone, "Main window status: %@", summary);
}

// Picks the object name for the active interface's half of the window. With no interface, or with
// one that is neither modem nor WLAN, the result is a null name.
QString QRV_Project::GUIObjectMobil_GUIObjectWlan(const QString& mobile, const QString& wlan) const {
    const int type = CurrentInterface ? CurrentInterface->InterfaceType() : ZQRInterface::TypeNone;
    if (type == ZQRInterface::TypeModem) return mobile;
    if (type == ZQRInterface::TypeWLAN) return wlan;
    return QString();
}

// Tells whether the network's details may be shown and a connection offered. Anything but a
// roaming modem passes at once; a roaming one needs at least a network record and the roaming
// preference. The call also fetches CurrentInterface anew, so a caller that goes on using the
// interface should hold its own shared pointer.
bool QRV_Project::UpdateGUIForCOPS() {
    CurrentInterface =
        QRV::objectAs<ZQRInterface>(QRV_Framework_Root_Storage->objectForKey(ZQR_ActiveInterface_Key));
    if (!CurrentInterface) return false;
    if (CurrentInterface->InterfaceType() != ZQRInterface::TypeModem) return true;
    if (CurrentInterface->RoamingState() != 2) return true;
    // Roaming: the network's details are shown only where roaming is allowed.
    const std::optional<QVariantMap> cops = modemRecord(QRV_Framework_Network_COPS_Key);
    if (!cops) return false;
    if (!QRV_Framework_Preferences || !QRV_Framework_Preferences->boolForKey(ZQR_AllowRoaming_Key))
        return false;
    // A sub-brand SIM is at home on the operator's own network, wherever else it roams.
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    if (modem && CompareIMSI(ZQRWuGSIM, statusString(modem->objectForKey(QRV_Framework_SIM_CIMI_Key))))
        return !CompareIMSI(ZQR_W9_IMSI, statusString(cops->value(QStringLiteral("IMSI"))));
    return true;
}

// The switch over the connection state proposes a button page, a picture and whether the button is
// enabled. The steps after it can only take enabled away, and the result is applied to the views
// near the end. A new restriction belongs between the two, under connectShown, so that it cannot
// block disconnecting.
void QRV_Project::UpdateGUIStatus() {
    // The local shared pointer keeps the same interface alive throughout, although
    // UpdateGUIForCOPS may replace CurrentInterface on the way.
    const std::shared_ptr<ZQRInterface> interface = CurrentInterface;
    const bool modem = interface->InterfaceType() == ZQRInterface::TypeModem;
    const QString infoText = GUIObjectMobil_GUIObjectWlan(QStringLiteral("Connected Info Text"),
                                                          QStringLiteral("Wlan Connected Info Text"));
    const QString buttonText = GUIObjectMobil_GUIObjectWlan(QStringLiteral("Mobile Connection Button Text"),
                                                            QStringLiteral("Wlan Connection Button Text"));
    StatusHelper status;
    int buttonPage = 0;
    int picture = 0;
    bool enabled = false;
    const auto setButtonTexts = [&](int number) {
        setText(buttonText, text(number));
        setText(kMiniButtonText, text(number));
    };
    const auto setInfoTexts = [&](const QString& string) {
        setTextWithToolTip(infoText, string);
        setTextWithToolTip(kMiniStatus, string);
    };

    switch (interface->ConnectionState()) {
    case ZQRInterface::Disconnected:
        g_showConnectFailureAlert = false;
        // The WLAN's button is offered unless the WLAN is off, even where CanConnect would refuse;
        // PerformConnect tests that again at the click.
        enabled = modem ? interface->CanConnect() : !wlanOff();
        setButtonTexts(ConnectText);
        setText(infoText, text(IdleText), modem ? text(IdleText) : QString());
        setText(kMiniStatus, text(IdleText), modem ? text(IdleText) : QString());
        if (modem) {
            // The top speed belongs to one modem connection, so it starts again from 0 once the
            // modem is idle, and the statistics text is redrawn to match.
            SetModemConnectionMaxSpeed(0);
            ShowTraffic_MaxSpeed();
        }
        break;
    case ZQRInterface::Connecting:
        g_showConnectFailureAlert = true;
        // A new attempt forgets that the last failure was told, so that its own failure opens the
        // popup again.
        g_connectFailureShown = false;
        picture = 1;
        setInfoTexts(text(ConnectingText));
        status.SetMessageID(ConnectingMessage, 1);
        break;
    // A further connecting state with a message of its own; for the failure popup it counts like
    // the one above.
    case 2:
        g_showConnectFailureAlert = true;
        g_connectFailureShown = false;
        picture = 1;
        setInfoTexts(text(ConnectingText));
        status.SetMessageID(Connecting2Message, 1);
        break;
    case ZQRInterface::Connected: {
        picture = 2;
        // When the connection that is up is not the current one, the page stays on the connect
        // button. The page number 0 then also lets the restrictions further down apply.
        if (interface->IsCurrentConnected()) {
            g_showConnectFailureAlert = false;
            buttonPage = 1;
            enabled = interface->CanDisconnect();
            setButtonTexts(DisconnectText);
        } else {
            enabled = modem ? interface->CanConnect() : true;
            setButtonTexts(ConnectText);
        }
        // The product name in the string table selects between editions. One takes the modem's
        // name from the profile selected in the editor, and has an empty name without a profile;
        // another shows the lead text alone.
        const QString edition = text(ProductNameText).toLower();
        QString name = modem ? interface->NetworkName() : interface->ConnectedNetworkName();
        if (modem && edition == QLatin1String("selmorin")) {
            const std::optional<QVariantMap> profile =
                ZQRSettings_NeededProfileEditor() ? ZQRSettings_ProfileEditor->CurrentSelectedProfile()
                                                  : std::nullopt;
            name = profile ? statusString(profile->value(QRV_Framework_Proflle_Name_Key)) : QString();
        }
        const QString lead = text(modem ? ConnectedModemText : ConnectedWLANText);
        // The tool tip carries the full name, the visible line the cut one. The mini status has
        // room for the whole line only with a name of up to 5 characters; from 6 on it shows the
        // short connected text.
        const QString toolTip = QRV_Format("%@ %@", lead, name);
        const QString shown = modem && edition == QLatin1String("ortavin")
                                  ? QRV_Format("%@", lead)
                                  : QRV_Format("%@ %@", lead, cutConnectedName(name));
        setText(infoText, shown, toolTip);
        setText(kMiniStatus, name.size() < kMiniStatusName ? shown : text(ConnectedShortText), toolTip);
        if (subBrandOnHomeNetwork()) {
            setText(infoText, text(PartnerNetworkText), text(PartnerNetworkText));
            setText(kMiniStatus, text(ConnectedShortText), text(PartnerNetworkText));
        }
        status.SetMessageID(ConnectedMessage, 1);
        break;
    }
    case ZQRInterface::Disconnecting:
        picture = 1;
        // With the flag still set, the attempt ended before a current connection was seen; with
        // the flag cleared, a connection that was up is being ended.
        if (!g_showConnectFailureAlert) {
            status.SetMessageID(DisconnectingMessage, 1);
            setInfoTexts(text(DisconnectingText));
        } else {
            // A connection attempt ended before it was up. The popup tells it once; the status line
            // keeps saying it while the state lasts.
            if (!g_connectFailureShown) {
                // Set before the popup opens, so that a redraw arriving while it is on screen does
                // not open another.
                g_connectFailureShown = true;
                ShowInformationAlert(text(FailedText));
            }
            status.SetMessageID(FailedText, 1);
            setInfoTexts(text(FailedText));
        }
        break;
    default:
        break;
    }

    showPage(GUIObjectMobil_GUIObjectWlan(QStringLiteral("Connect/Disconnect Mobile Buton View"),
                                          QStringLiteral("Connect/Disconnect Wlan Buton View")),
             buttonPage);
    showPage(kMiniButtonView, buttonPage);

    // What keeps the connect button off never keeps the user from ending a connection that is up (and
    // may cost money): it applies only while the connect button is shown.
    const bool connectShown = buttonPage == 0;
    // A network scan in progress keeps the modem from connecting.
    if (modem && connectShown) {
        // Only a Status of 1 counts as a scan in progress. A missing record, or a missing Status
        // read as 0, leaves the button as it was.
        if (const auto scan = modemRecord(QRV_Framework_Network_COPSNetworks_Key);
            scan && QRV::toInt64(scan->value(QStringLiteral("Status")), 0) == 1)
            enabled = false;
    }

    // A SIM locked to another network or device: no PIN of the user's opens it, which the line says
    // before anything else of the device.
    if (modem) {
        const QRV_Framework_StorageRef node = QRV_Framework_GetModem();
        if (node && QRV::toInt64(node->objectForKey(QRV_Framework_SIM_State_Key), -1) ==
                        QRV_Framework_SIM_State_PhoneLocked)
            status.SetMessageID(PhoneLockedMessage, 0);
    }
    // A Wi-Fi network that would first ask for its password (one nobody gave it, a sheet cancelled) is not
    // ready to connect: the line says what it needs.
    if (const auto wlan = std::dynamic_pointer_cast<ZQRWLANClass>(interface);
        wlan && connectShown && wlan->Available() && wlan->ConnectionState() == ZQRInterface::Disconnected &&
        wlan->DisplayNetworkIsProtected() && !wlan->IsReadyToConnect() && !wlan->NetworkName().isNull())
        status.SetMessage(QRV_Format(text(WLANNeedsPasswordText).toUtf8().constData(), wlan->NetworkName()),
                          0);
    // The state numbers of ZQRModemClass are used for the WLAN as well. State 0 and StateNoModem
    // share a branch: with a modem node present the line says not ready, without one it says that
    // there is no modem.
    switch (interface->GetInterfaceState()) {
    case 0:
    case ZQRModemClass::StateNoModem:
        if (modem)
            status.SetMessageID(QRV_Framework_GetModem() ? NotReadyMessage : NoModemText, 0);
        else if (interface->InterfaceType() == ZQRInterface::TypeWLAN)
            status.SetMessageID(NoWLANText, 0);
        break;
    case ZQRModemClass::StateNoSIM:
        status.SetMessageID(NoSIMMessage, 0);
        break;
    case ZQRModemClass::StateInitialising:
        status.SetMessageID(InitialisingMessage, 0);
        break;
    case ZQRModemClass::StateSearching:
        status.SetMessageID(SearchingMessage, 0);
        break;
    case ZQRModemClass::StateRegistered:
        status.SetMessageID(RegisteredMessage, 0);
        break;
    case ZQRModemClass::StatePINCancelled:
        status.SetMessageID(PINCancelledMessage, 0);
        break;
    case ZQRModemClass::StatePUKCancelled:
        status.SetMessageID(PUKCancelledMessage, 0);
        break;
    case ZQRModemClass::StateDenied:
        status.SetMessageID(RegistrationDeniedText, 0);
        break;
    case ZQRModemClass::StateNotResponding:
        status.SetMessageID(NotRespondingMessage, 0);
        break;
    case ZQRModemClass::StateNotEchoing:
        status.SetMessageID(NotEchoingMessage, 0);
        break;
    default:
        break;
    }

    if (modem) {
        // While a change is tried (1 or 2) the connect button is off and the line reads searching.
        // A failed change (4) gives the text for a denied registration, and 0 and 3 alter nothing.
        const int change = operatorChangeStatus();
        if (change == 1 || change == 2) {
            if (connectShown) enabled = false;
            status.SetMessageID(SearchingMessage, 0);
        } else if (change == 4) {
            status.SetMessageID(RegistrationDeniedText, 0);
        }
    }
    const int type = interface->InterfaceType();
    // A wired connection takes the traffic: no second connection beside it.
    if (connectShown && (type == ZQRInterface::TypeModem || type == ZQRInterface::TypeWLAN) &&
        lanConnected() && interface->ConnectionState() != ZQRInterface::Connected)
        enabled = false;
    // Asked only while the button is still enabled: assigned without that test, a true answer
    // would turn on a button that an earlier step had switched off.
    if (modem && connectShown && enabled) enabled = UpdateGUIForCOPS();

    for (const QString& name :
         {GUIObjectMobil_GUIObjectWlan(QStringLiteral("Connect/Disconnect Mobile Buton View"),
                                       QStringLiteral("Connect/Disconnect Wlan Buton View")),
          kMiniButtonView}) {
        if (auto* view = ZQR_GUIObject<QRV_Framework_SwitchView>(name)) view->setEnabled(enabled);
    }
    showPage(GUIObjectMobil_GUIObjectWlan(QStringLiteral("Mobile Connected Image"),
                                          QStringLiteral("Wlan Connected Image")),
             picture);
    showPage(kMiniStatusImage, picture);

    // The speeds go back to 0 and the saved samples are dropped, so the next connection is not
    // measured from old counters.
    if (interface->ConnectionState() != ZQRInterface::Connected) ShowTraffic(std::nullopt);

    // An absent message becomes an empty string that is not null: setText then clears the old tool
    // tip, where a null one would leave it standing.
    const QString message = status.GetMessage().isNull() ? QStringLiteral("") : status.GetMessage();
    // The helper's message replaces what the connection switch wrote. One that reads the same as
    // the short connected text is left out, which keeps the fuller line with the network's name.
    if (message != text(ConnectedShortText)) setInfoTexts(message);

    // Written after the other button texts so that it wins: a modem that is absent, or set aside
    // by a wired connection, reads as not available unless it is connected itself.
    if (modem && (!QRV_Framework_GetModem() || lanConnected()) && !(ZQRModem && ZQRModem->IsConnected()) &&
        !interface->IsConnected())
        setButtonTexts(NotAvailableText);
    if (type == ZQRInterface::TypeWLAN && wlanOff()) {
        setText(QStringLiteral("Wlan Connection Button Text"), text(NotAvailableText));
        setText(kMiniButtonText, text(NotAvailableText));
    }
}

void QRV_Project::UpdateGUISignalStrength() {
    const double strength = CurrentInterface->SignalStrength();
    // Rounds to the nearest sixth and stops at 5: a strength of 0.5 gives int(3.5), so 3 bars, and
    // 0.75 gives int(5.0), so 5. Below about 0.083 no bar is left, and a negative strength is
    // raised to 0 before it is shown.
    const int bars = std::min(5, int(6 * strength + 0.5));
    showPage(GUIObjectMobil_GUIObjectWlan(QStringLiteral("Mobile Signal Strength Image"),
                                          QStringLiteral("Wlan Signal Strength Image")),
             std::max(0, bars));
    showPage(kMiniSignal, std::max(0, bars));
    SetSignalStrengthToolTip(int(100 * strength));
}

// 0 has a text of its own; 1 to 24, 25 to 49, 50 to 74 and 75 upwards share one each, so 25 picks
// 249. A negative percentage leaves the old tool tip.
void QRV_Project::SetSignalStrengthToolTip(int percent) {
    if (percent < 0) return;
    const int number = percent == 0   ? 247
                       : percent < 25 ? 248
                       : percent < 50 ? 249
                       : percent < 75 ? 250
                                      : 251;
    const QString tip = QRV_Format(text(number).toUtf8().constData(), qint64(percent), QStringLiteral("%"));
    const int type = CurrentInterface ? CurrentInterface->InterfaceType() : ZQRInterface::TypeNone;
    QStringList names{kMiniSignal};
    if (type == ZQRInterface::TypeModem) names << QStringLiteral("Mobile Signal Strength Image");
    if (type == ZQRInterface::TypeWLAN) names << QStringLiteral("Wlan Signal Strength Image");
    for (const QString& name : names)
        if (auto* view = ZQR_GUIObject<QWidget>(name)) view->setToolTip(tip);
}

void QRV_Project::UpdateGUINetworkName() {
    const std::shared_ptr<ZQRInterface> interface = CurrentInterface;
    const bool modem = interface->InterfaceType() == ZQRInterface::TypeModem;
    QString name = interface->NetworkName();
    // Measured before the name is replaced below: 8 characters use the short objects, 9 the long
    // ones. The text later goes into the set made visible here, even when a shorter placeholder
    // takes the name's place.
    const bool isLong = name.size() > kShortNetworkName;
    const struct {
        const char* shortName;
        const char* longName;
    } pairs[] = {{"Network Name", "Long Network Name"},
                 {"Wlan Network Name", "Long Wlan Network Name"},
                 {"Mini Network Name", "Long Mini Network Name"}};
    for (const auto& pair : pairs) {
        setShown(QString::fromLatin1(pair.shortName), !isLong);
        setShown(QString::fromLatin1(pair.longName), isLong);
    }
    // Must follow the loop above, which has just shown one object of each pair. A WLAN that is off
    // has no name to show, neither in its own half nor in the mini view.
    if (interface->InterfaceType() == ZQRInterface::TypeWLAN && wlanOff()) {
        for (const char* hidden :
             {"Wlan Network Name", "Long Wlan Network Name", "Mini Network Name", "Long Mini Network Name"})
            setShown(QString::fromLatin1(hidden), false);
        setText(kMiniProtocol, text(WLANText));
    }
    if (operatorChangeStatus() == 1 || operatorChangeStatus() == 2) name = text(UnknownNameText);
    if (name == QLatin1String("Wug")) name = QStringLiteral("wug");
    // Where the details may not be shown the name is emptied, not hidden. The string is not null,
    // so the tool tip goes with it.
    const QString shown = UpdateGUIForCOPS() ? name : QStringLiteral("");
    const QString picked = isLong ? GUIObjectMobil_GUIObjectWlan(QStringLiteral("Long Network Name"),
                                                                 QStringLiteral("Long Wlan Network Name"))
                                  : GUIObjectMobil_GUIObjectWlan(QStringLiteral("Network Name"),
                                                                 QStringLiteral("Wlan Network Name"));
    setTextWithToolTip(picked, shown);
    setTextWithToolTip(isLong ? kLongMiniNetworkName : kMiniNetworkName, shown);
    // Read by UpdateGUIProtocolName, which therefore has to run after this method. With the WLAN
    // active the value stays as it was, since the protocol method returns before reading it.
    if (modem) NoMobileNetworkDisplay = shown.isEmpty() || shown == text(UnknownNameText);
}

void QRV_Project::UpdateGUIProtocolName() {
    const int type = CurrentInterface->InterfaceType();
    if (type == ZQRInterface::TypeWLAN) {
        setText(kMiniProtocol, text(WLANText));
        return;
    }
    // An interface that is neither WLAN nor modem has no protocol to show, so the mini text is
    // hidden; the modem's branch shows it again.
    auto* modem = dynamic_cast<ZQRModemClass*>(CurrentInterface.get());
    if (!modem) {
        setShown(kMiniProtocol, false);
        return;
    }
    setShown(kMiniProtocol, true);
    QString name = modem->NetworkProtocolName();
    // A null name leaves the texts already on display. An empty one is written like any other.
    if (name.isNull()) return;
    const int change = operatorChangeStatus();
    if (change == 1 || change == 2 || !UpdateGUIForCOPS() || NoMobileNetworkDisplay)
        name = text(UnknownNameText);
    setText(kNetworkProtocol, name);
    setText(kMiniProtocol, name);
}

void QRV_Project::UpdateGUIRoaming() {
    // A RoamingState of 2 means roaming, as in UpdateGUIForCOPS. The mark stays hidden where the
    // details of the roaming network are withheld.
    const bool shown = CurrentInterface->RoamingState() == 2 && UpdateGUIForCOPS();
    setShown(kRoaming, shown);
    setShown(kMiniRoaming, shown);
}

void QRV_Project::UpdateWlanGUISecurity() {
    // The padlock says the shown network is protected: beside its name, and never for an open network.
    auto* lock = ZQR_GUIObject<QWidget>(kWlanInfoImage);
    const auto wlan = std::dynamic_pointer_cast<ZQRWLANClass>(CurrentInterface);
    const bool locked = wlan && wlan->DisplayNetworkIsProtected();
    if (lock) {
        // The short name is tried first, the long one if the short is hidden. Asking isVisibleTo
        // the window gives the right answer even while the window itself is not yet on screen,
        // when isVisible would say no for both.
        auto* name = ZQR_GUIObject<QRV_Framework_GUI_TextView>(QStringLiteral("Wlan Network Name"));
        if (!name || !name->isVisibleTo(name->window()))
            name = ZQR_GUIObject<QRV_Framework_GUI_TextView>(QStringLiteral("Long Wlan Network Name"));
        // Positions count from the parent widget, so the padlock is moved only if both have the
        // same one. A name at x 20 with 60 pixels of text in a label 100 wide puts it at 20 + 60 +
        // 8 = 88; text wider than the label counts as the label's width.
        if (name && name->parentWidget() == lock->parentWidget()) {
            const int width =
                std::min(name->width(), QFontMetrics(name->font()).horizontalAdvance(name->string()));
            lock->move(name->x() + width + 8, name->y() + (name->height() - lock->height()) / 2);
        }
        lock->setVisible(locked && name && !name->string().isEmpty());
    }
    setText(kWlanProtocol, text(WLANText));
}

// The hint beside an available modem: a wired connection goes before a joined WLAN, and that
// before one that could be joined. In other cases the line is emptied, so that an old hint does
// not stay.
void QRV_Project::UpdateMobilePrioritiesNetworks() {
    QString line = QStringLiteral("");
    if (CurrentInterface->InterfaceType() == ZQRInterface::TypeModem && CurrentInterface->Available()) {
        if (lanConnected()) {
            line = text(LANConnectedText);
        } else if (ZQRWLAN && ZQRWLAN->Available()) {
            if (ZQRWLAN->ConnectionState() == ZQRInterface::Connected)
                line = text(WLANConnectedText);
            else if (ZQRWLAN->CanConnect())
                line = text(WLANAvailableText);
        }
    }
    setText(kOtherConnections, line);
}

// A null argument means whichever interface is active. A report from another interface is ignored,
// so its counters do not mix into the display.
void QRV_Project::UpdateTraffic(ZQRInterface* interface) {
    const ZQRInterfaceRef active = ActiveInterface();
    if (interface && interface != active.get()) return;
    std::optional<QVariantMap> sample = active ? active->TrafficStats() : std::nullopt;
    if (!active) {
        ShowTraffic(std::nullopt);
        return;
    }
    // An active interface without counters still yields a record with the time alone.
    // ShowTraffic_Speed finds no number in it and shows a speed of 0.
    QVariantMap stamped = sample.value_or(QVariantMap());
    stamped.insert(kTimestamp, QRV_Clock::current().now());
    ShowTraffic(stamped);
}

// Turns one sample into speed texts and keeps it for later ones. An absent sample is the reset:
// the texts go to 0 and the list is dropped. The WLAN, mobile and mini texts all get the same
// sample, whichever interface is active.
void QRV_Project::ShowTraffic(const std::optional<QVariantMap>& sample) {
    const struct {
        const QString& key;
        const char* object;
    } rows[] = {{kBytesIn, "Connection Wlan MBits Text"},
                {kBytesOut, "Connection Wlan KBits Text"},
                {kBytesIn, "Connection Mobile MBits Text"},
                {kBytesOut, "Connection Mobile KBits Text"},
                {kBytesIn, "Mini MBits Text"},
                {kBytesOut, "Mini KBits Text"}};
    // The speeds are worked out before the new sample joins the list, against the oldest one kept
    // so far.
    for (const auto& row : rows)
        ShowTraffic_Speed(sample, row.key, QString::fromLatin1(row.object));
    ShowStatisticsTraffic(sample);
    if (!sample) {
        g_savedTrafficStats.reset();
        return;
    }
    if (!g_savedTrafficStats) g_savedTrafficStats.emplace();
    const QDateTime now = sample->value(kTimestamp).toDateTime();
    // One older sample always stays, so there is something to measure from after a pause. With a
    // sample each second, the one at 4 is measured against 0, then 0 is removed, and the one at 5
    // is measured against 1.
    while (g_savedTrafficStats->size() >= 2 &&
           g_savedTrafficStats->first().value(kTimestamp).toDateTime().msecsTo(now) > kSampleWindow * 1000)
        g_savedTrafficStats->removeFirst();
    g_savedTrafficStats->append(*sample);
}

void QRV_Project::ShowStatisticsTraffic(const std::optional<QVariantMap>& sample) {
    // The statistics panel's texts, once it is made (it redraws them as it is made).
    if (!GUIObjects || !GUIObjects->builtObject(kStatisticsSpeed)) return;
    // These texts are about the modem, so with another interface active they stay as they are.
    const ZQRInterfaceRef active = ActiveInterface();
    if (active && active->InterfaceType() == ZQRInterface::TypeModem) {
        ShowTraffic_Speed(sample, kBytesIn, kStatisticsSpeed);
        ShowTraffic_MaxSpeed();
    }
}

// Redraws the panel between two samples: the last one is shown again without joining the list a
// second time. With nothing saved the speed reads 0.
void QRV_Project::ShowStatisticsTraffic() {
    ShowStatisticsTraffic(g_savedTrafficStats && !g_savedTrafficStats->isEmpty()
                              ? std::optional<QVariantMap>(g_savedTrafficStats->last())
                              : std::nullopt);
}

// The speed is an average since the oldest saved sample, not since the last one. From 1,000,000 to
// 1,600,000 bytes in 3 seconds gives 200,000 a second. The text stays at 0 when a sample, a date
// or a number is missing.
void QRV_Project::ShowTraffic_Speed(const std::optional<QVariantMap>& sample, const QString& key,
                                    const QString& object) {
    QString shown = SpeedText(0.0);
    if (sample && g_savedTrafficStats && !g_savedTrafficStats->isEmpty()) {
        const QVariantMap& oldest = g_savedTrafficStats->first();
        const QVariant then = oldest.value(kTimestamp);
        const QVariant now = sample->value(kTimestamp);
        if (QRV::isDate(then) && QRV::isDate(now) && QRV::isNumber(oldest.value(key)) &&
            QRV::isNumber(sample->value(key))) {
            const double dt = then.toDateTime().msecsTo(now.toDateTime()) / 1000.0;
            // Dividing by a tiny or zero interval would give wild speeds. The test also catches a
            // clock that was set back, which makes the interval negative.
            if (dt >= 1.0) {
                // The counters are unsigned, so they are compared before subtracting; a smaller
                // later value would wrap round to a huge difference.
                const quint64 before = oldest.value(key).toULongLong();
                const quint64 after = sample->value(key).toULongLong();
                // A counter that went backwards (a reset, a new connection) is no negative speed.
                const double speed = after >= before ? double(after - before) / dt : 0.0;
                const ZQRInterfaceRef active = ActiveInterface();
                // Both directions pass through here, so either received or sent traffic can raise
                // the modem's maximum.
                if (speed > GetModemConnectionMaxSpeed() && active &&
                    active->InterfaceType() == ZQRInterface::TypeModem)
                    SetModemConnectionMaxSpeed(speed);
                shown = SpeedText(speed);
            }
        }
    }
    setText(object, shown);
}

void QRV_Project::ShowTraffic_MaxSpeed() {
    // The statistics panel's text, once it is made (it redraws it as it is made).
    if (!GUIObjects || !GUIObjects->builtObject(kStatisticsMaxSpeed)) return;
    // The maximum is kept apart from the samples, so it outlasts the trimming of the list and
    // falls back to 0 when UpdateGUIStatus finds the modem disconnected.
    const double highest = GetModemConnectionMaxSpeed();
    setText(kStatisticsMaxSpeed, SpeedText(highest));
}
