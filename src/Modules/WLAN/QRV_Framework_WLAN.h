// The WLAN module: one framework thread ("WLAN") that owns the backend (QRV_Framework_WLAN_Interface)
// and publishes in "/WLAN" the interface state ("QRV State"), the application state ("QRV AppState", 5
// exactly while the state is 7), the associated network ("QRV Current Network"), the networks of the
// periodic scans ("/WLAN/Scanned Networks", one child per SSID, named by QRV_Framework_WLAN_SSIDName) and
// the traffic of the running WLAN connection ("QRV Traffic", "QRV Connection ID"). It joins the network
// the user picked ("QRV Framework WLAN Connect to SSID") with a typed password ("/WLAN/Passwords") or the
// one the system keeps, disconnects on request ("Disconnect") and answers which scanned networks have a
// password ("KnownNetworks").
//
// The application writes only "Enable scan" in "/WLAN" and calls the functions below. Nothing under
// "/WLAN" is saved. Typed passwords live in "/WLAN/Passwords" as secret objects (their description never
// shows the text) until the network took them (they are then the system's) or refused them.
//
// The current network and the state are read when the thread starts, when the interface watcher
// publishes the interface, after each association attempt and whenever the WLAN service reports a change.
#pragma once

#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Core/QRV_Framework_Thread.h"
#include "Modules/WLAN/QRV_Framework_WLAN_Interface.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Project/QRV_Framework_Project.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>
#include <vector>

class QRV_ClockTimer;
class QRV_Framework_Netstat;

extern QRV_Framework_StorageRef QRV_Framework_WLAN_Storage;                 // "/WLAN"
extern QRV_Framework_StorageRef QRV_Framework_WLAN_ScannedNetworks_Storage; // "/WLAN/Scanned Networks"
extern QRV_Framework_StorageRef QRV_Framework_WLAN_Passwords_Storage;       // "/WLAN/Passwords"
extern int QRV_Framework_WLAN_ScanInterval;                                 // seconds between scans (30)
// Scans that may miss the network of a connect request before the request is dropped (3).
extern int QRV_Framework_WLAN_ScansBeforeNotFound;

// A typed password in "/WLAN/Passwords": the text travels only inside; every description of it is masked.
class QRV_Framework_WLAN_Secret : public QRV_Object {
public:
    explicit QRV_Framework_WLAN_Secret(QString password) : m_password(std::move(password)) {}
    const QString& password() const { return m_password; }
    QString description() const override { return QStringLiteral("<password>"); }

private:
    QString m_password;
};

// Queues "Disconnect" with the reason to the WLAN thread, without a reply; nothing without a thread.
void QRV_Framework_WLAN_Disconnect(int reason);
// The name of an "QRV AppState" value ("Unknown" .. "Logoff", "???" for any other).
const char* QRV_Framework_WLAN_AppState_String(int state);
// The optional project WLAN class ("QRV_Framework_Project_WLAN"), looked up once; nullptr without one.
QRV_Framework_ClassRef QRV_Framework_WLAN_GetAppClass();
// Joins the network (its SSID as text, or as data for octets that are no UTF-8) from any thread; nothing
// without a WLAN thread.
void QRV_Framework_WLAN_Connect(const QVariant& ssid);
// Keeps the typed password for the next association to the network (absent removes it), from any thread.
void QRV_Framework_WLAN_SetPassword(const QVariant& ssid, const std::optional<QString>& password);
// SSID name (QRV_Framework_WLAN_SSIDName) -> password state (0 none, 1 stored but not readable, 2 readable,
// 3 open) of every scanned network. Asks the WLAN thread and waits; from the main thread use the form with
// a completion, which never blocks. Absent without a WLAN thread.
std::optional<QVariantMap> QRV_Framework_WLAN_GetKnownNetworks();
void QRV_Framework_WLAN_GetKnownNetworks(std::function<void(const std::optional<QVariantMap>&)> completion);
// The password the system keeps for the network, readable by this user; absent when none.
std::optional<QString> QRV_Framework_WLAN_FindPassword(const QVariant& ssid);
// 3 when the scanned network is open, else 2, 1 or 0 as the system keeps its password (never asks).
int QRV_Framework_WLAN_CheckPassword(const QVariant& ssid);
// Stores the password as the WLAN backend does (the system keeps it for the network); NO without a
// backend or when it could not be kept.
bool QRV_Framework_WLAN_StorePassword(const QVariant& ssid, const QString& password);
// The cell text of the WLAN list for the column identifier ("SSID", "RSSI %", "RSSI Raw", "Encryption").
QVariant QRV_Framework_WLAN_FillNetworkListview(const QVariant& column, const QVariantMap& network);

class QRV_Framework_WLAN : public QRV_Framework_Thread {
public:
    // The class-table rows: "_QRV_Framework_WLAN_Common", "QRV_Framework_WLAN_Device", "QRV_Framework_WLAN".
    static void RegisterClasses();
    // "_QRV_Framework_WLAN_Common": makes "/WLAN" (a second call is a programming error).
    static bool CommonInit();
    // "QRV_Framework_WLAN": makes the children and launches the thread; YES also when there is no
    // usable WLAN service (the thread then does not exist).
    static bool QRV_Framework_Init();
    static std::shared_ptr<QRV_Framework_WLAN> Instance();
    // Tests: quits the thread and forgets it and "/WLAN".
    static void _Reset();

    bool QRV_Framework_Thread_Setup() override;
    void QRV_Framework_Thread_PrepareRun() override;
    void QRV_Framework_Thread_Cleanup() override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

    // The interface watcher, on its thread: hands the description over as "DevicePublish".
    void DevicePublish(const QVariantMap& info);
    // Stores the password the way the backend does (category of the keychain).
    bool StorePassword_forSSID(const QString& password, const QByteArray& ssid);
    QRV_Framework_WLAN_Interface* Interface() const { return m_interface.get(); }
    // The SSID octets of a network record ("SSID Data", else "SSID"); absent for none. A record that is no
    // dictionary is a programming error.
    static std::optional<QByteArray> SSIDOfRecord(const QVariant& record);
    // The SSID of "QRV Current Network".
    static std::optional<QByteArray> CurrentSSID();

    struct AssociationAttempt {
        std::optional<QByteArray> SSID;
        std::optional<QString> Password;
        int Result = 0;
    };

private:
    friend void QRV_Framework_WLAN_Connect(const QVariant& ssid);

    // Thread and state
    QVariant DevicePublishCommand(const QVariantMap& command);
    QVariant DisconnectCommand(const QVariantMap& command);
    QVariant KnownNetworksCommand(const QVariantMap& command);
    void SetInfo(const std::optional<QVariantMap>& info);
    void Refresh();
    // Both store what the service answered; UpdateState answers whether the interface went on or off
    // while periodic scanning runs (the caller then scans at once).
    void UpdateCurrentNetwork(const std::optional<QVariantMap>& current);
    bool UpdateState(int state);
    void ChangeScanningMode();
    void ScanTimerFire();
    void ReportScannedNetworks(const std::optional<QVariantList>& networks);
    void PerformDisconnect(int reason);
    void CallAppHook(const QString& name);

    // Association
    void WLAN_Connect_Init();
    void WLAN_Connect_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                    const QString& element, const QVariant& value);
    void DoConnect(const QVariant& ssid);
    void TryAssociationChange(bool scanWhenMissing);
    std::optional<QByteArray> CheckAssociationChange();
    std::optional<QVariantMap> GetAssociationNetwork(const QByteArray& ssid);
    void AssociateWithNetwork(const QVariantMap& network);
    void RequestPassword(const QVariantMap& network);
    // Tells the project on the main thread, without waiting.
    void TellMainThread(const QVariant& ssid, QRV_Framework_ProjectHook hook);
    std::optional<QString> TypedPassword(const QByteArray& ssid);

    // Traffic
    void WLAN_Netstat_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                    const QString& element, const QVariant& value);
    std::optional<QVariantMap> Netstat_GetTraffic();
    void Netstat_UpdateTrafficMonitor();
    void Netstat_Stop();
    QString BSDName() const;

    std::unique_ptr<QRV_Framework_WLAN_Interface> m_interface;
    std::optional<QVariantMap> DeviceInfo;
    std::vector<QRV_Framework_Storage_SubscriptionRef> Subscriptions;
    QRV_ClockTimer* ScanTimer = nullptr;
    AssociationAttempt LastAssociationAttempt;
    // SSIDs whose password the user was asked for while the request is pending: asked once each.
    std::vector<QByteArray> m_passwordRequested;
    // Scans made or reported since the pending connect request was made that did not find its network.
    int m_scansForRequest = 0;
    struct {
        std::shared_ptr<QRV_Framework_Netstat> Handle;
        QRV_Framework_Storage_SubscriptionRef Subscription;
        std::optional<QByteArray> SSID;
        QString ConnectionID;
        // The counters start again when the interface is made anew (a driver reset): the monitor then takes
        // a new baseline. The bytes counted against the earlier baselines are carried, so the connection
        // keeps its totals and its start.
        QVariant Baseline;                     // "Start Time" of the monitor's current baseline
        QVariant StartTime;                    // of the connection's first baseline
        quint64 CarriedIn = 0, CarriedOut = 0; // bytes counted against earlier baselines
        quint64 LastIn = 0, LastOut = 0;       // the latest counts against the current baseline
        // The last record of the connection: its final record when the counters cannot give one at the
        // end (no sample since a reset, or the interface went with the association).
        std::optional<QVariantMap> LastRecord;
    } Netstat;
    std::unique_ptr<QRV_PlatformWLAN::Watch> m_serviceWatch;
    QRV_Framework_ClassRef m_thresholdClass;
};
