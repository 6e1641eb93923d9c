// The connect thread of a modem: one per plugged modem, AT and web-interface modems alike. It owns the
// modem's data connection: it takes "Connect", "Roaming Ok", "Credentials Ok" and "Disconnect", asks the
// application (through the progress) before connecting while roaming or when the profile wants its
// credentials typed in, brings the link up and down (PPP over the coupled modem port for AT modems, the
// NDIS driver, or the modem's web interface), publishes "QRV Connection Progress" (-1..16) and keeps the
// connection's statistics record. Only this thread writes the progress.
//
// Everything runs on this thread: commands, the PPP connection's status callbacks, the statistics and
// "NO CARRIER" timers (QRV_Clock), storage notifications and the NDIS driver's progress. The link set-up
// holds the modem lock while it talks to the modem, so commands queued meanwhile wait until it returns.
// Parse functions: QRV_Framework_ModemConnect_Parse.h; keys: QRV_Framework_Connect_Keys.h.
#pragma once

#include "AT/QRV_Framework_Modem_UnsolicitedHandler.h"
#include "AT/_QRV_Framework_SerialPort.h"
#include "Core/QRV_Framework_CompletionInvocation.h"
#include "Core/QRV_Framework_Invocation.h"
#include "Devices/QRV_Framework_Thread_Device_All.h"
#include "NDIS/QRV_Framework_NDIS.h"
#include "Platform/Network/QRV_PlatformPPP.h"
#include "Project/QuitHandler.h"

#include <QtCore/QVariantMap>

#include <atomic>
#include <memory>
#include <optional>

class QRV_ClockTimer;

class QRV_Framework_Module_ModemConnect : public QRV_Framework_Thread_Device_All,
                                          public QRV_Framework_NDIS_ConnectThread,
                                          public QRV_Framework_QuitParticipant {
public:
    explicit QRV_Framework_Module_ModemConnect(DeviceRecordRef record);
    ~QRV_Framework_Module_ModemConnect() override;

    bool QRV_Framework_Thread_Setup() override;
    void QRV_Framework_Thread_PrepareRun() override;
    void QRV_Framework_Thread_Cleanup() override;
    bool QRV_Framework_Thread_ExecuteCommandPackage(const QRV_Framework_CommandPackageRef& package) override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

    // The progress (on this thread); also the NDIS driver's reports.
    void SetProgress(int progress) override;
    // Answers the owed request (if any) with the reply and forgets it.
    void SendReply(const QVariant& reply);

    // {"Command": "Disconnect", "Disconnect Reason": reason} to this thread, with the completion.
    QVariantMap QRV_Framework_Module_ModemConnect_Disconnect_Reason(QRV_Framework_Completion completion,
                                                                    int reason);

    // Quit participation: a connection under way asks for "Later" and ends itself first.
    bool RespondsToQuitHook(QRV_Framework_QuitHook hook) const override;
    int QRV_Frmaework_Project_ShouldQuit(const QVariant& userData) override;
    void QRV_Frmaework_Project_CleanupForQuit_Key(const QVariant& userData,
                                                  const QuitHandlerRef& key) override;
    QString QuitParticipantDescription() const override;

    // Adds the class to the class registry (its class-table set-up enters both per-device tables).
    static void RegisterClass();

    // The disconnect the thresholds ask for when a limit is reached: reason 9, no completion.
    static void ThresholdDisconnect(const QRV_Framework_StorageRef& modem);

    // Seconds the dial waits for "CONNECT"; seconds the end of PPP waits for "NO CARRIER".
    static constexpr double kDialTimeoutSeconds = 30.0;
    static constexpr qint64 kNoCarrierWaitMs = 2000;
    static constexpr qint64 kStatisticsIntervalMs = 1000;
    // The longest wait for an earlier PPP connection of the service to end before a new one starts.
    static constexpr int kIdleWaitSeconds = 10;

private:
    void Connect(const QRV_Framework_CommandPackageRef& package);
    void RoamingOk(const QRV_Framework_CommandPackageRef& package);
    void CredentialsOk(const QRV_Framework_CommandPackageRef& package);
    void Disconnect(const QRV_Framework_CommandPackageRef& package);

    void SetupConnectionWithRoamingCheck();
    void SetupConnectionWithCredentialRequest();
    void PerformDisconnect();
    void CleanupConnection();
    void UpdateQuit(int progress);
    int Progress() const;

    // Link set-up and tear-down.
    void SetupConnection();
    bool SetPDPContext(const QVariantMap& gprs);
    bool SetupConnection_PrepLink(const QVariantMap& gprs);
    bool SetupConnection_PrepPPP(const QVariantMap& gprs, const _QRV_Framework_SerialPort::Ref& port);
    bool SetupConnection_StartLink(const QVariantMap& profile);
    bool SetupConnection_StartPPP();
    void ConnectionStatus(int status);
    void CleanupConnection_StopPPP();
    void PPP_Disconnected();
    void CleanupConnection_CleanupPPP();
    void InstallUnsolicitedHandler();
    void ModemPortUnsolicitedMessage(const QByteArray& line);
    void NoCarrierTimerFire();
    void NoCarrierCleanup();
    void CreateConnectionID();
    bool ConnectHuaweiHTTP(const QVariantMap& profile);
    void DisconnectHuaweiHTTP();
    void HuaweiHTTPNewConnectionStatus(const QVariant& status);
    bool HasHuaweiHTTPThread() const;

    // Statistics.
    QVariantMap MakeInitialStatsDict() const;
    void AddTraffic(QVariantMap& record);
    void AddDataClass(QVariantMap& record) const;
    void UpdateTraffic();
    void JustConnecting();
    void JustConnected();
    void StateNotConnected();
    void StatisticsTimerFire();
    void StopStatisticsTimer();
    void CheckThreshold(const QVariantMap& sample);

    QRV_Framework_NDISRef m_ndis;
    QRV_Framework_CommandPackageRef m_package;
    std::optional<QVariantMap> m_connectionSetupReply;
    int m_pdpContext = 0;
    bool m_privSetup = false;
    bool m_atd = false;
    QRV_Framework_Modem_UnsolicitedHandlerRef m_unsolicitedHandler;
    _QRV_Framework_SerialPort::Ref m_modemPort;
    std::unique_ptr<QRV_ClockTimer> m_noCarrierTimer;
    std::unique_ptr<QRV_ClockTimer> m_statisticsTimer;
    bool m_connectionError = false;
    std::optional<int> m_disconnectReason;
    std::unique_ptr<QRV_PlatformPPPConnection> m_connection;
    int m_currentConnectionStatus = -1;
    std::optional<QVariantMap> m_lastStatistics;
    // The NDIS interface's counts of this connection as last read: a read that gives nothing (the
    // counters gone, the driver already reporting the end) keeps them.
    std::optional<QVariantMap> m_lastEthernetTraffic;
    // The threshold class when the build has one (looked up once the thread runs); without it no
    // threshold checks are made.
    QRV_Framework_ClassRef m_thresholdClass;
    int m_currentAction = 0;
    QuitHandlerRef m_quitKey;
    std::atomic<bool> m_quitRequested{false};
    bool m_delayedDisconnect = false;
    // The attempt got to progress 3 (the link set-up began) and has not fallen back to -1 or 0.
    bool m_linkStarted = false;
    // The profile of the connection under way, typed credentials included (the node's copy has none).
    QVariantMap m_profile;
};

// --- The system's connect interface (any framework thread) -----------------------------------------------

// Asks the modem's connect thread to connect with the profile (nil: the default profile of the node's
// "QRV CIMI"); the completion runs when the attempt has ended, also when none could be made. Answers the
// command sent, or nothing when no request could be made (no connect thread: the completion runs on the
// caller's next turn; without a profile the thread reports the error itself and answers at once).
std::optional<QVariantMap> QRV_Framework_Connect(const QRV_Framework_StorageRef& modem,
                                                 const std::optional<QVariantMap>& profile,
                                                 QRV_Framework_Completion completion);
// Asks the connect thread to disconnect; nothing when the node has no connect thread.
std::optional<QVariantMap> QRV_Framework_Disconnect(const QRV_Framework_StorageRef& modem,
                                                    QRV_Framework_Completion completion, int reason);
// The answers to the roaming and credentials questions (nullptr: the calling thread's current modem).
void QRV_Framework_Connect_RoamingOk(const QRV_Framework_StorageRef& modem, bool proceed);
void QRV_Framework_Connect_CredentialsOk(const QRV_Framework_StorageRef& modem,
                                         const std::optional<QString>& user,
                                         const std::optional<QString>& password, bool proceed);

// A disconnect-all run (before system sleep): every modem between progress 1 and 13 is asked to
// disconnect (reason 2); the completion is made with the run's record, on the calling thread (which must
// run its event loop), once every one of them has reached -1 or 0, or on the next turn when there were
// none. Answers the record (wrapped), or absent without "/Modems".
class QRV_Framework_DisconnectAllRecord : public QRV_Object {
public:
    // Node names of the modems still being waited for.
    QStringList Modems() const;
    QString description() const override;

    // (The run's own steps.)
    void Notification(const QRV_Framework_StorageRef& node, const QString& element, const QVariant& value);
    void Finish();

    std::shared_ptr<QRV_Framework_CompletionInvocation> m_completion;
    struct Entry {
        QRV_Framework_StorageRef storage;
        QRV_Framework_Storage_SubscriptionRef subscription;
    };
    QMap<QString, Entry> m_modems;
    std::shared_ptr<QRV_Framework_DisconnectAllRecord> m_self; // kept alive until the completion
};
QVariant QRV_Framework_Module_ModemConnect_DisconnectAll(
    const std::shared_ptr<QRV_Framework_CompletionInvocation>& completion);

// The hang-up step: selects port 1 for the calling thread's next commands and restores the selection at
// once (it sends no command).
void _QRV_Framework_Modem_Hangup();
