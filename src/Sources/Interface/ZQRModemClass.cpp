/*
 * Presents the current modem's storage node as a connection interface. DeviceChanged rebuilds the
 * subscriptions whenever the current modem changes; after that, notifications are sorted by node
 * and key and lead to a new device state, a redraw or a roaming check. The answers keep no copies:
 * each query fetches the current modem and reads its node again, so it must cope with there being
 * no modem. Connecting passes the roaming and profile checks before the framework is called, and
 * its progress comes back through the same node.
 */
#include "Sources/Interface/ZQRModemClass.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/QRV_Framework_ModemNetworkModeConfiguration.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/QRV_Framework_Module_ModemConnect.h"
#include "Modules/QRV_Framework_NetworkMode_Parse.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Modules/QRV_Framework_Operator_Keys.h"
#include "Modules/QRV_Framework_Profiles.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Sources/Interface/NetworkNamesMapping.h"
#include "Sources/LowerPanel/Profiles/ZQR_Profile_Editor.h"
#include "Sources/LowerPanel/Settings/ZQRNetworkTechnologySetting.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsClass.h"
#include "Sources/QRV_Project.h"
#include "Sources/ZQRGlobals.h"
#include "Sources/ZQRPanelClass.h"

#include <QtWidgets/QWidget>

#include <mutex>

// The four keys live on different nodes: the device state on the modem's own node, the two roaming
// choices in the preferences and the mobile network roaming mark on the root.
const QString ZQR_DeviceState_Key = QStringLiteral("ZQR Device State");
const QString ZQR_AllowRoaming_Key = QStringLiteral("ZQR Allow Roaming");
const QString ZQR_RoamingAlert_Key = QStringLiteral("ZQR Roaming Alert");
const QString ZQR_MobileNetworkRoaming_Key = QStringLiteral("ZQR Mobile Network Roaming");

namespace {

const QString kModems = QStringLiteral("/Modems");
const QString kCurrentModemChanged = QStringLiteral("Current Modem Changed");

const QString kMobileSwitchView = QStringLiteral("Mobile Switch View");
const QString kMiniMobileSwitchView = QStringLiteral("Mini Mobile Switch View");
const QString kSliderSwitchMobile = QStringLiteral("SliderSwitchMobile");
const QString kMiniSliderSwitchMobile = QStringLiteral("Mini SliderSwitchMobile");
const QString kSwitchButton = QStringLiteral("Switch Modem-Wifi Button");
const QString kMiniSwitchButton = QStringLiteral("Mini Switch Modem-Wifi Button");
const QString kLowerPanelStatusInfo = QStringLiteral("Lower Panel Status Info");
const QString kRoamingInfoText = QStringLiteral("Roaming Info Text");
const QString kMiniRoamingInfoText = QStringLiteral("Mini Roaming Info Text");

// The statistics record's fields as the window names them.
const QString kTrafficStartTime = QStringLiteral("Start Time");
const QString kTrafficBytesIn = QStringLiteral("Bytes In");
const QString kTrafficBytesOut = QStringLiteral("Bytes Out");

// "QRV SIM" values the device state tells apart.
constexpr int kSIMNone = 1;
constexpr int kSIMReady = 3;
constexpr int kSIMPINCancelled = 7;
constexpr int kSIMPUKCancelled = 8;
// "QRV CPIN" of a ready SIM.
constexpr int kCPINReady = 2;
// "Guessed operator change status": the requested operator was reached, or not.
constexpr int kOperatorChangeReached = 3;
constexpr int kOperatorChangeFailed = 4;

constexpr double kStatusTextSeconds = 5.0;
constexpr int kTextUnknownName = 201;
constexpr int kTextDisplayName = 202;
constexpr int kTextRoamingNotAllowed = 355;
constexpr int kTextNoProfile = 356;

// A missing value or one of another kind gives the fallback. Callers pass -1 where 0 must not be
// mistaken for a real value.
int intOf(const QVariant& value, int fallback = 0) {
    return QRV::isNumber(value) ? int(QRV::toInt64(value)) : fallback;
}

// A number 26201 becomes the text "26201"; anything that is neither text nor number gives a null
// text, which NetworkName treats as no name.
QString textOf(const QVariant& value) {
    if (QRV::kindOf(value) == QRV::Kind::String) return value.toString();
    // A web-interface modem may publish a network code as a number.
    if (QRV::kindOf(value) == QRV::Kind::Number) return QString::number(QRV::toInt64(value));
    return QString();
}

// The technology's short name of a display class (network type 23 is dual-carrier HSPA+). The window's
// card and the texts that name the connection (the interface change question) use the same name.
const char* technologyOf(int networkType) {
    // Several display classes share a name, and class 10 is split by the raw type: 23 gives
    // "HSPA+DC", any other type of that class "HSPA+". An unknown class gives nullptr, which
    // TechnologyName replaces with the localized placeholder.
    switch (QRV_Framework_GetNetworkCommonDisplay(networkType)) {
    case 2:
    case 3:
        return "GPRS";
    case 4:
        return "EDGE";
    case 5:
        return "CDMA";
    case 6:
        return "UMTS";
    case 7:
        return "HSDPA";
    case 8:
    case 9:
        return "HSPA";
    case 10:
        return networkType == 23 ? "HSPA+DC" : "HSPA+";
    case 11:
        return "WiMAX";
    case 12:
        return "LTE";
    default:
        return nullptr;
    }
}

} // namespace

ZQRModemClass::ZQRModemClass() = default;
ZQRModemClass::~ZQRModemClass() = default;

void ZQRModemClass::init() {
    ZQRInterface::init();
    const QRV_Framework_StorageRef modems = QRV_Framework_Storage::Class_CreateNode(kModems);
    // Held apart from Subscriptions, because DeviceChanged empties that set and would otherwise
    // drop the very subscription that calls it.
    m_currentModemSubscription =
        QRV_Framework_DivertSubscription(modems->Subscribe(kCurrentModemChanged), this);
}

void ZQRModemClass::DeviceChanged() {
    // The old modem's subscriptions go first, so that its later changes no longer arrive here. The
    // preference subscriptions go with them and are made again only when there is a modem.
    Subscriptions.clear();
    if (const QRV_Framework_StorageRef modem = QRV_Framework_GetModem()) {
        // A key added here also needs a branch in ModemNotification, which ignores elements it
        // does not know.
        for (const QString& key :
             {QRV_Framework_Network_CREG_Key, QRV_Framework_Network_NetworkType_Key,
              QRV_Framework_Connect_Progress_Key, QRV_Framework_Network_COPS_Key,
              QRV_Framework_Modem_Initialized_Key, QRV_Framework_Modem_NotResponding_Key,
              QRV_Framework_Modem_NoEcho_Key, QRV_Framework_SIM_State_Key,
              QRV_Framework_Connect_RunningStatistics_Key, QRV_Framework_Network_CSQ_Key,
              QRV_Framework_Network_GuessedOperatorChange_Key, QRV_Framework_SIM_CPIN_Key})
            Subscriptions.push_back(modem->Subscribe(key));
        if (QRV_Framework_Preferences)
            for (const QString& key :
                 {ZQRPreferences_MobileNetworkTechnology_Key, ZQR_AllowRoaming_Key, ZQR_RoamingAlert_Key})
                Subscriptions.push_back(QRV_Framework_Preferences->Subscribe(key));
        // Diverted once, after the set is full, so that the modem's and the preferences'
        // subscriptions are all covered.
        QRV_Framework_DivertSubscriptions(Subscriptions, this);
    } else {
        // With no modem there will be no progress notification to run these two, so they are run
        // directly.
        UpdateRoamingAlert();
        UpdateCredentialQuery();
    }
    // The device state is written before the redraw, because GetInterfaceState and NetworkName
    // read it from the node. Without a modem the first call does nothing and the redraw still
    // takes place.
    UpdateDeviceState();
    UpdateGUIState();
}

// Condenses four modem values into one device state. Initialized wins over everything else, and
// only then does the SIM state count. A missing echo matters only for a modem that is also marked
// as not responding; a modem with neither mark stays DeviceNotInitialised.
void ZQRModemClass::UpdateDeviceState() {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    if (!modem) return;
    int state = DeviceNotInitialised;
    if (QRV::equal(modem->objectForKey(QRV_Framework_Modem_Initialized_Key), QRV::boolean(true))) {
        switch (intOf(modem->objectForKey(QRV_Framework_SIM_State_Key), -1)) {
        case kSIMNone:
            state = DeviceNoSIM;
            break;
        case kSIMReady:
            state = DeviceSIMReady;
            break;
        case kSIMPINCancelled:
            state = DevicePINCancelled;
            break;
        case kSIMPUKCancelled:
            state = DevicePUKCancelled;
            break;
        // An initialised modem whose SIM state is missing (-1) or is not one of the four above
        // lands here, and GetInterfaceState reports it as still initialising.
        default:
            state = DeviceInitialised;
            break;
        }
    } else if (QRV::equal(modem->objectForKey(QRV_Framework_Modem_NotResponding_Key), QRV::boolean(true))) {
        state = QRV::equal(modem->objectForKey(QRV_Framework_Modem_NoEcho_Key), QRV::boolean(true))
                    ? DeviceNotEchoing
                    : DeviceNotResponding;
    }
    // Other threads read the node: the comparison and the write are one step, and subscribers hear of
    // real changes only.
    std::lock_guard<std::recursive_mutex> lock(modem->ElementLock());
    const QVariant stored = modem->objectForKey(ZQR_DeviceState_Key);
    if (!QRV::equal(stored, QRV::number(state))) modem->setObject(QRV::number(state), ZQR_DeviceState_Key);
}

// --- Answers -------------------------------------------------------------------------------------------

bool ZQRModemClass::Available() {
    return QRV_Framework_GetModem() != nullptr;
}

// The raw progress number of the connect module; ConnectionState folds it into the four states of
// the base class. Without a modem it is 0, which reads as disconnected.
int ZQRModemClass::GetConnectionState() {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    return modem ? intOf(modem->objectForKey(QRV_Framework_Connect_Progress_Key)) : 0;
}

// Progress 5 is Connecting, 12 is Connected and 15 is Disconnecting. Zero, negative numbers and
// anything above 16 count as Disconnected, so a new progress value must be added to one of these
// ranges.
int ZQRModemClass::ConnectionState() {
    const int progress = GetConnectionState();
    if (progress >= 1 && progress <= 11) return Connecting;
    if (progress == 12 || progress == 13) return Connected;
    if (progress >= 14 && progress <= 16) return Disconnecting;
    return Disconnected;
}

int ZQRModemClass::GetCREG() {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    return modem ? intOf(modem->objectForKey(QRV_Framework_Network_CREG_Key)) : 0;
}

int ZQRModemClass::RoamingState() {
    switch (GetCREG()) {
    case 1:
        return 1;
    case 5:
        // Registration 5 is roaming by itself, but a SIM that IsWugInW9Network() accepts is
        // reported as at home, so PerformConnect does not stop it for roaming.
        return IsWugInW9Network() ? 1 : 2;
    default:
        return 0;
    }
}

// Without a modem, or before the first registration value, GetCREG() is 0 and the answer is NO.
// Only the listed values refuse; 1 and 5 are the ones that GetInterfaceState calls registered.
bool ZQRModemClass::CanConnect() {
    const int creg = GetCREG();
    return !(creg == 0 || creg == 2 || creg == 3 || creg == 4);
}

int ZQRModemClass::NetworkProtocol() {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    return modem ? intOf(modem->objectForKey(QRV_Framework_Network_NetworkType_Key)) : 0;
}

double ZQRModemClass::SignalStrength() {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    if (!modem) return 0.0;
    const QVariant csq = modem->objectForKey(QRV_Framework_Network_CSQ_Key);
    // The value is a dictionary holding the percentage entry; any other kind, or an entry that is
    // missing, reads as no signal.
    if (!QRV::isDictionary(csq)) return 0.0;
    return QRV::toDouble(csq.toMap().value(QRV_Framework_SignalStrength_Percent_Key), 0.0);
}

std::optional<QVariantMap> ZQRModemClass::TrafficStats() {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    if (!modem) return std::nullopt;
    const QVariant statistics = modem->objectForKey(QRV_Framework_Connect_RunningStatistics_Key);
    if (!QRV::isDictionary(statistics)) return std::nullopt;
    const QVariantMap record = statistics.toMap();
    // Renames the connect module's fields to the names the window uses. A field missing from the
    // record is still inserted, with an invalid value, so readers must check the values and not
    // just the keys.
    QVariantMap traffic;
    traffic.insert(kTrafficStartTime, record.value(QRV_Framework_Statistics_StartTime));
    traffic.insert(kTrafficBytesIn, record.value(QRV_Framework_Statistics_BytesIn));
    traffic.insert(kTrafficBytesOut, record.value(QRV_Framework_Statistics_BytesOut));
    return traffic;
}

int ZQRModemClass::GetInterfaceState() {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    // No modem is treated as not initialised here, and the first case then tells the two apart by
    // the modem pointer.
    const int device = modem ? intOf(modem->objectForKey(ZQR_DeviceState_Key)) : DeviceNotInitialised;
    switch (device) {
    case DeviceNotInitialised:
        return modem ? StateInitialising : StateNoModem;
    case DeviceNotResponding:
        return StateNotResponding;
    case DeviceNotEchoing:
        return StateNotEchoing;
    case DeviceNoSIM:
        return StateNoSIM;
    case DeviceInitialised:
        return StateInitialising;
    case DeviceSIMReady:
        // Registration counts only once the SIM is ready; in the other device states the device's
        // own condition is reported, whatever the registration says. With a ready SIM,
        // registration 2 gives StateSearching, 5 StateRegistered and 3 StateDenied.
        switch (GetCREG()) {
        case 0:
        case 2:
            return StateSearching;
        case 1:
        case 5:
            return StateRegistered;
        case 3:
        case 4:
            return StateDenied;
        default:
            return StateUnknown;
        }
    case DevicePINCancelled:
        return StatePINCancelled;
    case DevicePUKCancelled:
        return StatePUKCancelled;
    default:
        return StateUnknown;
    }
}

// --- Texts ---------------------------------------------------------------------------------------------

QString ZQRModemClass::NetworkName() {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    if (!modem) return QRV_Framework_GetString(kTextUnknownName);
    const QVariant cops = modem->objectForKey(QRV_Framework_Network_COPS_Key);
    QString name;
    // A record of another kind was logged as it arrived; the window asks for the name at every redraw.
    if (QRV::isDictionary(cops)) {
        const QVariantMap record = cops.toMap();
        name =
            NetworkNamesMapping::NameForNetwork_SIM(textOf(record.value(QRV_Framework_Operator_IMSI_Key)),
                                                    textOf(modem->objectForKey(QRV_Framework_SIM_CIMI_Key)));
        // An empty name is no name: some modems answer an empty short name.
        if (name.isEmpty()) name = textOf(record.value(QRV_Framework_Operator_ShortName_Key));
        if (name.isEmpty()) name = textOf(record.value(QRV_Framework_Operator_DisplayName_Key));
    }
    if (name.isEmpty() || intOf(modem->objectForKey(ZQR_DeviceState_Key)) != DeviceSIMReady)
        return QRV_Framework_GetString(kTextUnknownName);
    return name;
}

QString ZQRModemClass::TechnologyName(int networkType) {
    const char* name = technologyOf(networkType);
    return name ? QString::fromLatin1(name) : QRV_Framework_GetString(kTextUnknownName);
}

QString ZQRModemClass::DisplayName() {
    // Text 202 is a format that takes the technology first and the network name second, and its
    // translations have to fit that order. The temporary UTF-8 buffer lives until the end of this
    // expression, which is long enough for the call.
    return QRV_Format(QRV_Framework_GetString(kTextDisplayName).toUtf8().constData(),
                      TechnologyName(NetworkProtocol()), NetworkName());
}

QString ZQRModemClass::NetworkProtocolName() {
    return TechnologyName(NetworkProtocol());
}

std::optional<QVariantMap> ZQRModemClass::GetProfile() {
    // The profile the user chose in the profile editor; it may first ask for a user name and password.
    ZQR_Profile_Editor* editor = ZQRSettings_NeededProfileEditor();
    if (!editor) return std::nullopt;
    // No value can mean that no profile is chosen or that the editor is now asking for
    // credentials; PerformConnect tells the two apart.
    return editor->GetProfile();
}

// --- Connecting ----------------------------------------------------------------------------------------

void ZQRModemClass::ShowStatusText(int text) {
    auto* status = ZQR_GUIObject<QRV_Framework_GUI_TextView>(kLowerPanelStatusInfo);
    if (!status) return;
    // The colour is set with each text, so that it does not depend on what the status line showed
    // before.
    status->setTextColor(ZQR_BlackTextColor);
    status->setString(QRV_Framework_GetString(text));
    status->SetTimer(kStatusTextSeconds, QString());
    // Said of the connect button, not of a panel: a switch of panels within its seconds keeps it.
    ZQRPanelClass::KeepStatusTextOverPanelSwitches();
}

// Works through its checks in a fixed order: modem, roaming, profile, connect. It does not ask
// CanConnect(), so a caller that needs a registered network has to check that first.
void ZQRModemClass::PerformConnect() {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    if (!modem) return;
    // Without a preferences node both choices read as NO, so a roaming connection is refused.
    const bool allowRoaming =
        QRV_Framework_Preferences && QRV_Framework_Preferences->boolForKey(ZQR_AllowRoaming_Key);
    const bool roamingAlert =
        QRV_Framework_Preferences && QRV_Framework_Preferences->boolForKey(ZQR_RoamingAlert_Key);
    // Refuses only when the modem is roaming and both choices are off. With registration 5 and
    // just the roaming alert switched on, the attempt goes on; with registration 1 neither choice
    // matters.
    if (RoamingState() == 2 && !allowRoaming && !roamingAlert) {
        QRV_Log(QRV_Log_Milestone, "Not connecting %@: roaming is not allowed", modem->GetNodeName());
        ShowStatusText(kTextRoamingNotAllowed);
        // The text sends the user to the roaming settings: they are shown.
        ZQRSettingsClass::ShowSettings(QStringLiteral("Settings/Connection/Roaming View"));
        return;
    }
    // Comes after the roaming check, so that no credentials are asked for a connection that would
    // be refused anyway. It must also come before the IsAskingForCredentials() test, because this
    // call may be what opens that question.
    const std::optional<QVariantMap> profile = GetProfile();
    // The profile asks for its user name and password first: the editor connects after OK.
    if (!profile && ZQRSettings_ProfileEditor && ZQRSettings_ProfileEditor->IsAskingForCredentials()) return;
    if (!profile) {
        // Said, not swallowed: a connect button that does nothing leaves the user guessing.
        QRV_Log(QRV_Log_Milestone, "Not connecting %@: no connection profile is selected",
                modem->GetNodeName());
        ShowStatusText(kTextNoProfile);
        ZQRSettingsClass::ShowSettings(QStringLiteral("Settings Profile Subpanel"));
        return;
    }
    // The call's outcome is not examined here; the connect progress key, followed since
    // DeviceChanged, brings the later states to ModemNotification.
    QRV_Framework_Connect(modem, profile, nullptr);
}

// The reason is passed on unchanged and the connection state is not checked first. Without a modem
// the request is logged and then dropped.
void ZQRModemClass::PerformDisconnect(int reason) {
    QRV_Log(QRV_Log_Milestone, "Modem Disconnect Reason : %d", reason);
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    if (!modem) return;
    QRV_Framework_Disconnect(modem, nullptr, reason);
}

// --- The main window's parts ---------------------------------------------------------------------------

QWidget* ZQRModemClass::GetSliderBackground() {
    // The window's parts are looked up by name at each call and not stored, so no pointer can
    // outlive its window. UpdateTabButton checks each one for null before using it.
    return ZQR_GUIObject<QWidget>(kSliderSwitchMobile);
}
QWidget* ZQRModemClass::GetMiniSliderBackground() {
    return ZQR_GUIObject<QWidget>(kMiniSliderSwitchMobile);
}
QRV_Framework_SwitchView* ZQRModemClass::GetDisplaySwitchView() {
    return ZQR_GUIObject<QRV_Framework_SwitchView>(kMobileSwitchView);
}
QRV_Framework_SwitchView* ZQRModemClass::GetDisplayMiniSwitchView() {
    return ZQR_GUIObject<QRV_Framework_SwitchView>(kMiniMobileSwitchView);
}
SwitchButtonControl* ZQRModemClass::InterfaceButton() {
    // The name belongs to the one switch that serves both the modem and the WLAN, so a click on it
    // also reaches this object when the user chose the other side.
    return ZQR_GUIObject<SwitchButtonControl>(kSwitchButton);
}
SwitchButtonControl* ZQRModemClass::InterfaceButtonMini() {
    return ZQR_GUIObject<SwitchButtonControl>(kMiniSwitchButton);
}

// --- Notifications -------------------------------------------------------------------------------------

void ZQRModemClass::QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                                const QString& element,
                                                                const QVariant& value) {
    if (element.isNull()) return;
    // Compared with the modem that is current now, so a late notification from a replaced modem
    // matches no branch and is dropped.
    if (node && node == QRV_Framework_GetModem()) {
        ModemNotification(element, value);
    } else if (node && node == QRV_Framework_Preferences) {
        PreferencesNotification(element);
    } else if (node && element == kCurrentModemChanged && node->GetPath() == kModems) {
        // The modem list is recognised by its path, since its node is not kept after init().
        DeviceChanged();
    }
}

// Runs only for the current modem's node, so the pointer fetched here is used for the log lines
// without a null check.
void ZQRModemClass::ModemNotification(const QString& element, const QVariant& value) {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    if (element == QRV_Framework_Modem_Initialized_Key || element == QRV_Framework_Modem_NotResponding_Key ||
        element == QRV_Framework_Modem_NoEcho_Key || element == QRV_Framework_SIM_State_Key) {
        UpdateDeviceState();
        // The status line speaks of the device (starting, not responding, no SIM) as it changes.
        UpdateGUIState();
    } else if (element == QRV_Framework_Network_CREG_Key) {
        ForceWUGNotRoaming();
        UpdateGUIState();
        UpdateXOLState();
    } else if (element == QRV_Framework_Connect_Progress_Key) {
        // The redraw comes first, so the sounds and the status already follow the new progress
        // when the roaming alert and the credential query are updated.
        UpdateGUIState();
        UpdateRoamingAlert();
        UpdateCredentialQuery();
        const int progress = intOf(value, -1);
        // 12 and 13 are the values that ConnectionState() counts as Connected. A missing value
        // became -1 and matches neither.
        if ((progress == 12 || progress == 13) && ZQRMain) ZQRMain->UpdateConnectedInterfaces();
    } else if (element == QRV_Framework_Network_GuessedOperatorChange_Key) {
        // Any status other than reached or failed, a missing one included, changes nothing.
        const int status = intOf(value, -1);
        if (status == kOperatorChangeReached) {
            UpdateGUIState();
        } else if (status == kOperatorChangeFailed) {
            // Set even for a sub-brand SIM on the home network; only its alert is skipped.
            QRV_Framework_Root_Storage->setObject(QRV::number(1), ZQR_MobileNetworkRoaming_Key);
            if (!IsWugInW9Network()) UpdateRoamingAlert();
            UpdateGUIState();
        }
    } else if (element == QRV_Framework_Network_NetworkType_Key || element == QRV_Framework_Network_CSQ_Key) {
        UpdateGUIState();
    } else if (element == QRV_Framework_Network_COPS_Key) {
        // An invalid value means the record was removed and is no error. The redraw below runs for
        // a wrong kind as well, and NetworkName() then falls back to the placeholder.
        if (value.isValid() && !QRV::isDictionary(value))
            QRV_Log(QRV_Log_Error, "Ignoring an operator record of %@ that is not a dictionary: %@",
                    modem->GetNodeName(), value);
        UpdateGUIState();
    } else if (element == QRV_Framework_Connect_RunningStatistics_Key) {
        if (value.isValid() && !QRV::isDictionary(value)) {
            QRV_Log(QRV_Log_Error, "Ignoring running statistics of %@ that are not a dictionary: %@",
                    modem->GetNodeName(), value);
            // A record of the wrong kind leaves the traffic display as it is. A removed record
            // goes on to UpdateTraffic, and TrafficStats() then answers with no value.
            return;
        }
        if (ZQRMain) ZQRMain->UpdateTraffic(this);
    } else if (element == QRV_Framework_SIM_CPIN_Key) {
        if (!value.isValid()) return;
        if (!QRV::isNumber(value)) {
            QRV_Log(QRV_Log_Error, "Ignoring a PIN state of %@ that is not a number: %@",
                    modem->GetNodeName(), value);
            return;
        }
        // Other PIN states are ignored here; the device state follows the SIM state key, not this
        // one.
        if (intOf(value) == kCPINReady) UpdateXOLState();
    }
}

void ZQRModemClass::PreferencesNotification(const QString& element) {
    if (element == ZQRPreferences_MobileNetworkTechnology_Key) {
        // The modem is given the new setting at once. The setting is read through its getter and
        // translated to the framework's mode, as the notification's own value is not passed in.
        if (const QRV_Framework_StorageRef modem = QRV_Framework_GetModem())
            QRV_Framework_Modem_ConfigureNetworkTechnologyGeneration(
                modem, ZQR_NetworkModeSettingToFrameworkMode(ZQRPreferences_GetNetworkTechnologySetting()));
    } else if (element == ZQR_AllowRoaming_Key) {
        // Hidden before the redraw, so the redraw has the last word on these texts. In Qt,
        // isHidden() is false for a widget whose window merely is not on screen, so the text of
        // the window not in use is hidden too.
        for (const QString& name : {kMiniRoamingInfoText, kRoamingInfoText})
            if (QWidget* text = ZQR_GUIObject<QWidget>(name); text && !text->isHidden()) text->hide();
        UpdateGUIState();
        UpdateRoamingAlert();
    } else if (element == ZQR_RoamingAlert_Key) {
        // Unlike the roaming permission above, this choice leaves the roaming texts as they are
        // and only redraws and checks the alert again.
        UpdateGUIState();
        UpdateRoamingAlert();
    }
}
