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
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Sources/Interface/ZQRInterface.h"
#include "Sources/Interface/ZQRModemClass.h"
#include "Sources/QRV_Project.h"
#include "Sources/StatusHelper.h"
#include "Sources/ZQRGlobals.h"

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
    NoSIMMessage = 351,
    PINCancelledMessage = 353,
    PUKCancelledMessage = 354,
    FailedText = 576,
    ProductNameText = 577,
};
// Connected names from 22 characters on are cut to 21 and "...".
constexpr int kLongConnectedName = 22;
// Network names longer than this use the long name objects.
constexpr int kShortNetworkName = 8;
// Connected names shorter than this fit the mini status.
constexpr int kMiniStatusName = 6;

bool g_showConnectFailureAlert = false;

QString text(int number) {
    return QRV_Framework_GetString(number);
}

void setText(const QString& name, const QString& string, const QString& toolTip = QString()) {
    auto* view = ZQR_GUIObject<QRV_Framework_GUI_TextView>(name);
    if (!view) return;
    view->setString(string);
    if (!toolTip.isNull()) view->setToolTip(toolTip);
}

void setTextWithToolTip(const QString& name, const QString& string) {
    setText(name, string, string);
}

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

QString cutConnectedName(const QString& name) {
    return name.size() >= kLongConnectedName ? name.left(kLongConnectedName - 1) + QStringLiteral("...")
                                             : name;
}

} // namespace

void QRV_Project::UpdateGUIState(ZQRInterface* interface) {
    Q_UNUSED(interface);
    RefreshGUI();
}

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
}

void QRV_Project::LogShownStatus() {
    // What the window shows, logged when it changes (the terminal of scripts/run reports it).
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
    if (summary == m_shownStatus || shown(info).isEmpty()) return;
    m_shownStatus = summary;
    QRV_Log(QRV_Log_Milestone, "Main window status: %@", summary);
}

QString QRV_Project::GUIObjectMobil_GUIObjectWlan(const QString& mobile, const QString& wlan) const {
    const int type = CurrentInterface ? CurrentInterface->InterfaceType() : ZQRInterface::TypeNone;
    if (type == ZQRInterface::TypeModem) return mobile;
    if (type == ZQRInterface::TypeWLAN) return wlan;
    return QString();
}

bool QRV_Project::UpdateGUIForCOPS() {
    CurrentInterface =
        QRV::objectAs<ZQRInterface>(QRV_Framework_Root_Storage->objectForKey(ZQR_ActiveInterface_Key));
    if (!CurrentInterface) return false;
    if (CurrentInterface->InterfaceType() != ZQRInterface::TypeModem) return true;
    if (CurrentInterface->RoamingState() != 2) return true;
    // Roaming: the network's details are shown only where roaming is allowed.
    if (!modemRecord(QRV_Framework_Network_COPS_Key)) return false;
    return QRV_Framework_Preferences && QRV_Framework_Preferences->boolForKey(ZQR_AllowRoaming_Key);
}

void QRV_Project::UpdateGUIStatus() {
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
        enabled = modem ? interface->CanConnect() : true;
        setButtonTexts(ConnectText);
        setText(infoText, text(IdleText), modem ? text(IdleText) : QString());
        setText(kMiniStatus, text(IdleText), modem ? text(IdleText) : QString());
        break;
    case ZQRInterface::Connecting:
        g_showConnectFailureAlert = true;
        picture = 1;
        setInfoTexts(text(ConnectingText));
        status.SetMessageID(ConnectingMessage, 1);
        break;
    case 2:
        g_showConnectFailureAlert = true;
        picture = 1;
        setInfoTexts(text(ConnectingText));
        status.SetMessageID(Connecting2Message, 1);
        break;
    case ZQRInterface::Connected: {
        picture = 2;
        if (interface->IsCurrentConnected()) {
            g_showConnectFailureAlert = false;
            buttonPage = 1;
            enabled = interface->CanDisconnect();
            setButtonTexts(DisconnectText);
        } else {
            enabled = modem ? interface->CanConnect() : true;
            setButtonTexts(ConnectText);
        }
        const QString name = modem ? interface->NetworkName() : interface->ConnectedNetworkName();
        const QString lead = text(modem ? ConnectedModemText : ConnectedWLANText);
        const QString toolTip = QRV_Format("%@ %@", lead, name);
        const QString shown = QRV_Format("%@ %@", lead, cutConnectedName(name));
        setText(infoText, shown, toolTip);
        setText(kMiniStatus, name.size() < kMiniStatusName ? shown : text(ConnectedShortText), toolTip);
        status.SetMessageID(ConnectedMessage, 1);
        break;
    }
    case ZQRInterface::Disconnecting:
        picture = 1;
        if (!g_showConnectFailureAlert) {
            status.SetMessageID(DisconnectingMessage, 1);
            setInfoTexts(text(DisconnectingText));
        } else {
            // A connection attempt ended before it was up.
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

    // A network scan in progress keeps the modem from connecting.
    if (modem) {
        if (const auto scan = modemRecord(QRV_Framework_Network_COPSNetworks_Key);
            scan && QRV::toInt64(scan->value(QStringLiteral("Status")), 0) == 1)
            enabled = false;
    }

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
    default:
        break;
    }

    if (modem) {
        const int change = operatorChangeStatus();
        if (change == 1 || change == 2) {
            enabled = false;
            status.SetMessageID(SearchingMessage, 0);
        } else if (change == 4) {
            status.SetMessageID(RegistrationDeniedText, 0);
        }
        if (enabled) enabled = UpdateGUIForCOPS();
    }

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

    const QString message = status.GetMessage().isNull() ? QStringLiteral("") : status.GetMessage();
    if (message != text(ConnectedShortText)) setInfoTexts(message);

    if (modem && !QRV_Framework_GetModem() && !interface->IsConnected()) setButtonTexts(NotAvailableText);
}

void QRV_Project::UpdateGUISignalStrength() {
    const double strength = CurrentInterface->SignalStrength();
    const int bars = std::min(5, int(6 * strength + 0.5));
    showPage(GUIObjectMobil_GUIObjectWlan(QStringLiteral("Mobile Signal Strength Image"),
                                          QStringLiteral("Wlan Signal Strength Image")),
             std::max(0, bars));
    showPage(kMiniSignal, std::max(0, bars));
    SetSignalStrengthToolTip(int(100 * strength));
}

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
    if (modem && (operatorChangeStatus() == 1 || operatorChangeStatus() == 2)) name = text(UnknownNameText);
    if (name == QLatin1String("Wug")) name = QStringLiteral("wug");
    const QString shown = UpdateGUIForCOPS() ? name : QStringLiteral("");
    const QString picked = isLong ? GUIObjectMobil_GUIObjectWlan(QStringLiteral("Long Network Name"),
                                                                 QStringLiteral("Long Wlan Network Name"))
                                  : GUIObjectMobil_GUIObjectWlan(QStringLiteral("Network Name"),
                                                                 QStringLiteral("Wlan Network Name"));
    setTextWithToolTip(picked, shown);
    setTextWithToolTip(isLong ? kLongMiniNetworkName : kMiniNetworkName, shown);
    if (modem) NoMobileNetworkDisplay = shown.isEmpty() || shown == text(UnknownNameText);
}

void QRV_Project::UpdateGUIProtocolName() {
    const int type = CurrentInterface->InterfaceType();
    if (type == ZQRInterface::TypeWLAN) {
        setText(kMiniProtocol, text(WLANText));
        return;
    }
    auto* modem = dynamic_cast<ZQRModemClass*>(CurrentInterface.get());
    if (!modem) {
        setShown(kMiniProtocol, false);
        return;
    }
    setShown(kMiniProtocol, true);
    QString name = modem->NetworkProtocolName();
    if (name.isNull()) return;
    const int change = operatorChangeStatus();
    if (change == 1 || change == 2 || !UpdateGUIForCOPS() || NoMobileNetworkDisplay)
        name = text(UnknownNameText);
    setText(kNetworkProtocol, name);
    setText(kMiniProtocol, name);
}

void QRV_Project::UpdateGUIRoaming() {
    const bool shown = CurrentInterface->RoamingState() == 2 && UpdateGUIForCOPS();
    setShown(kRoaming, shown);
    setShown(kMiniRoaming, shown);
}

void QRV_Project::UpdateWlanGUISecurity() {
    if (CurrentInterface->InterfaceType() == ZQRInterface::TypeWLAN) setShown(kWlanInfoImage, true);
    setText(kWlanProtocol, text(WLANText));
}

void QRV_Project::UpdateMobilePrioritiesNetworks() {
    QString line = QStringLiteral("");
    if (CurrentInterface->InterfaceType() == ZQRInterface::TypeModem && CurrentInterface->Available()) {
        if (ZQRWLAN && ZQRWLAN->Available()) {
            if (ZQRWLAN->ConnectionState() == ZQRInterface::Connected)
                line = text(WLANConnectedText);
            else if (ZQRWLAN->CanConnect())
                line = text(WLANAvailableText);
        }
    }
    setText(kOtherConnections, line);
}
