// The connection interface of the mobile modem. It follows the current modem (the main thread's current
// modem node, which the project's device selection sets), turns that node's keys into the answers the
// main window needs (registration and roaming, connection state, network name and technology, signal,
// traffic) and a device state for the settings ("ZQR Device State" in the node), starts and stops the
// modem's connections, and applies the user's technology choice to each modem it follows.
//
// Device state ("ZQR Device State"), from "Initialized" and "QRV SIM":
//   not initialised (or no modem) 0; SIM 1 (none) 2; SIM 3 (ready) 4; SIM 7 (PIN entry cancelled) 6;
//   SIM 8 (PUK entry cancelled) 7; any other SIM state 3.
// Interface state (GetInterfaceState), read by the status texts:
//   device state 0: 3 initialising with a modem, 5 without; 2: 1 no SIM; 3: 3 initialising;
//   4 with CREG 0 or 2: 4 searching; with 1 or 5: 6 registered; with 3 or 4: 9 denied or unknown;
//   with another CREG: 0; 6: 7 PIN entry cancelled; 7: 8 PUK entry cancelled; 1 (not responding): 10
//   not responding; any other: 0.
//
// Values of the lower layers arrive from outside the program: an operator record, statistics record or
// PIN state of the wrong kind is logged and ignored.
//
// Main thread only.
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"
#include "Sources/Interface/ZQRInterface.h"

class QRV_Framework_GUI_TextView;

// "ZQR Device State" (modem node): the device state above.
extern const QString ZQR_DeviceState_Key;
// Preferences: roaming allowed, and the roaming alert asked before a connection abroad.
extern const QString ZQR_AllowRoaming_Key;
extern const QString ZQR_RoamingAlert_Key;
// Root: 1 after a requested operator change failed.
extern const QString ZQR_MobileNetworkRoaming_Key;

class ZQRModemClass : public ZQRInterface {
public:
    // Device states.
    enum {
        DeviceNotInitialised = 0,
        // Not initialised, and the modem has stopped answering its synchronisation ("QRV Modem Not
        // Responding"): the status line says so, rather than "starting" for ever.
        DeviceNotResponding = 1,
        // Not responding as above, but what fails is the echo of its commands ("QRV Modem Does Not
        // Echo"): it answers, so the user is told that instead.
        DeviceNotEchoing = 5,
        DeviceNoSIM = 2,
        DeviceInitialised = 3,
        DeviceSIMReady = 4,
        DevicePINCancelled = 6,
        DevicePUKCancelled = 7
    };
    // Interface states.
    enum {
        StateUnknown = 0,
        StateNoSIM = 1,
        StateInitialising = 3,
        StateSearching = 4,
        StateNoModem = 5,
        StateRegistered = 6,
        StatePINCancelled = 7,
        StatePUKCancelled = 8,
        StateDenied = 9,
        StateNotResponding = 10,
        StateNotEchoing = 11
    };

    ZQRModemClass();
    ~ZQRModemClass() override;

    // The base's set-up, then the subscription to "/Modems" "Current Modem Changed" (kept for life); its
    // first notification, at once, follows the present modem.
    void init() override;

    // Ends the subscriptions to the previous modem and subscribes to the current one's keys and to the
    // preferences the modem interface follows.
    void DeviceChanged();
    // Recomputes "ZQR Device State" and writes it only when it changed.
    void UpdateDeviceState();

    // --- Answers --------------------------------------------------------------------------------------
    int InterfaceType() override { return TypeModem; }
    int ActiveTrackPosition() override { return 1; }
    int InactiveTrackPosition() override { return 2; }
    // A current modem exists.
    bool Available() override;
    // "QRV Connection Progress" (-1 to 16); 0 without a modem.
    int GetConnectionState();
    // Progress -1, 0: 0; 1-11: 1 connecting; 12, 13: 3 connected; 14-16: 4 disconnecting; other: 0.
    int ConnectionState() override;
    // CREG 1: 1 home; 5: 2 roaming; other: 0.
    int RoamingState() override;
    // NO while CREG is 0, 2, 3 or 4; YES for every other value (1 home, 5 roaming among them).
    bool CanConnect() override;
    bool CanDisconnect() override { return true; }
    // "QRV Network Type"; 0 without a modem.
    int NetworkProtocol();
    // "Percent" of "QRV CSQ", 0.0 when absent.
    double SignalStrength() override;
    // {"Start Time", "Bytes In", "Bytes Out"} of "QRV Connection Running Statistics"; none without it.
    std::optional<QVariantMap> TrafficStats() override;
    int GetInterfaceState() override;
    // "QRV CREG"; 0 without a modem.
    int GetCREG();

    // The network's display name: the operator's name for this SIM (NetworkNamesMaps.plist), else the
    // operator record's "Short Name", else its "Display Name"; text 201 without a modem, without a name,
    // or while the SIM is not ready.
    QString NetworkName() override;
    // Text 202 with the technology's short name ("LTE", as the window's card shows it) and the network
    // name.
    QString DisplayName() override;
    // The technology's short name ("LTE"); text 201 for an unknown one.
    QString NetworkProtocolName();
    // The short name ("HSPA+DC") of a network type's technology; text 201 for types without one.
    static QString TechnologyName(int networkType);

    // The record to connect with: the active profile of the application's profile editor; until that
    // exists, the operator's network profile for the SIM ("QRV CIMI"). None when there is none.
    virtual std::optional<QVariantMap> GetProfile();

    // --- Connecting -------------------------------------------------------------------------------------
    // Roaming with both "ZQR Allow Roaming" and "ZQR Roaming Alert" off: text 355 in the status line for
    // 5 seconds, and no connection. Without a profile: text 356 there, and no connection. Otherwise asks
    // the modem's connect thread to connect with the profile.
    void PerformConnect() override;
    // Asks the connect thread to disconnect for the reason.
    void PerformDisconnect(int reason) override;

    // --- The main window's parts ---------------------------------------------------------------------
    QWidget* GetSliderBackground() override;
    QWidget* GetMiniSliderBackground() override;
    QRV_Framework_SwitchView* GetDisplaySwitchView() override;
    QRV_Framework_SwitchView* GetDisplayMiniSwitchView() override;
    SwitchButtonControl* InterfaceButton() override;
    SwitchButtonControl* InterfaceButtonMini() override;

    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value);

    // --- Modem alerts and SIM rules (ZQRModemClass_Alerts.cpp) ---------------------------------------------
    // The credentials window: open while the connect thread asks for them (progress 2); OK answers with
    // both entries (a missing one is refused with texts 26, 27 or 28 for 5 seconds), Cancel ends the
    // connect. The password entry is masked.
    virtual void UpdateCredentialQuery();
    void ShowCredentialQuery();
    void CloseCredentialQuery();
    void QueryCredentialsGUIAction(QObject* sender);
    // The roaming alert: the question before a connection abroad (progress 1 with "ZQR Roaming Alert" on)
    // and the note that an operator change ended abroad with roaming switched off.
    virtual void UpdateRoamingAlert();
    void ShowRoamingAlert();
    void CloseRoamingAlert();
    void RoamingGUIAction(QObject* sender);
    void OnRoamingNetworkButtonclicked();
    // A sub-brand SIM registered abroad ("QRV CREG" 5) on the operator's own network counts as at home:
    // RoamingState answers 1 and the connect thread is told to go on. "QRV CREG" itself keeps what the
    // modem reported.
    bool IsWugSIM();
    virtual bool IsWugInW9Network();
    // The rule itself for any modem's node (the connect and internet-detection threads ask it through the
    // project): a sub-brand SIM registered abroad on the operator's own network.
    static bool IsSubBrandOnHomeNetwork(const QRV_Framework_StorageRef& modem);
    virtual void ForceWUGNotRoaming();
    // The first SIM of the group member seen sends the user once to the profile settings.
    bool IsXOLSIM();
    virtual void UpdateXOLState();

protected:
    // The answers to the connect thread (tests record them).
    virtual void AnswerRoaming(bool proceed);
    virtual void AnswerCredentials(const std::optional<QString>& user, const std::optional<QString>& password,
                                   bool proceed);

    // The named objects of the roaming alert and of the credentials window, made on first use.
    QRV_Framework_GUIObjectsRef RoamingAlertGUI;
    QRV_Framework_GUIObjectsRef QueryCredentialsGUI;
    std::unique_ptr<QObject> m_alertsOwner;

private:
    void ModemNotification(const QString& element, const QVariant& value);
    void PreferencesNotification(const QString& element);
    // Shows the text in the status line in black for 5 seconds.
    void ShowStatusText(int text);

    QRV_Framework_Storage_SubscriptionRef m_currentModemSubscription;
};

using ZQRModemClassRef = std::shared_ptr<ZQRModemClass>;
