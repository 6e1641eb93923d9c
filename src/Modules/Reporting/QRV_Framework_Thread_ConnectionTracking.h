// Connection tracking: every modem and WLAN connection is reported to the operator's management server
// in two stages, a first report when it starts (answered with the server's identifier of the
// connection, "s") and a final one with duration, volumes and reason once it has ended.
//
// The tracking thread (a framework thread) makes one `ConnectionInfo` record per connection from the
// modems' "QRV Connection Statistics" and the WLAN's "QRV Traffic", keeps the records in the user file
// "Connections.plist" (0600: it names the SIM and the modem) until both stages are delivered, and
// follows the root's "QRV Internet Reachable". The upload thread (a plain thread it owns) sends one
// record at a time over HTTPS to the configured base URLs (QRV_Framework_ManagementServer.h) while the
// internet is reachable, and after a failed send waits 10 seconds (the first three times), 30 (up to the
// tenth) or 300, counted on QRV_Clock; a due retry is sent even while the internet is reported down.
//
// A WLAN connection is reported only when the project's ConnectionTracking_ReportWLAN hook allows it for
// its SSID; otherwise its record is private: never sent, deleted once the connection has ended.
//
// Locks: `Condition`'s mutex guards the records, the condition bits and the file writes; the upload
// thread never holds it while it talks to the server. The send-failure records belong to the upload
// thread alone.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Core/QRV_Framework_Thread.h"
#include "Modules/Reporting/QRV_Framework_ConnectionInfo.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QRV_Framework_Thread_ConnectionTracking : public QRV_Framework_Thread {
public:
    // The condition bits: the internet is reachable; there may be records to send.
    enum : int { ConditionReachable = 1, ConditionRecords = 2 };

    // The class-table set-up: makes and launches the one thread; NO when that fails. A second call is a
    // programming error.
    static bool QRV_Framework_Init();
    static void RegisterClass();
    static std::shared_ptr<QRV_Framework_Thread_ConnectionTracking> Instance();
    // Quits the thread (ending the upload thread, its request cancelled, before the object goes) and
    // forgets it.
    static void _Reset();

    bool QRV_Framework_Thread_Setup() override;
    void QRV_Framework_Thread_Cleanup() override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

    // A copy of the records (connection ID → `ConnectionInfo`).
    QVariantMap CopyConnections();

    // The parts of a record, each filling what it can (public for the tests' tables).
    static void FillSystemData(QVariantMap& record);
    static void FillModemData(QVariantMap& record, const QRV_Framework_StorageRef& modem);
    static void FillModemVariableData(QVariantMap& record, const QRV_Framework_StorageRef& modem);
    static void FillProfileData(QVariantMap& record, const QRV_Framework_StorageRef& modem);
    static void FillConnectionTrafficData(QVariantMap& record, const QVariantMap& statistics);
    static void AddRSSI(const QVariant& rssi, QVariantMap& record);

private:
    struct SendFailure {
        int Count = 0;
        QDateTime NextAttempt;    // for the log
        qint64 NextAttemptMs = 0; // QRV_Clock's monotonic time
    };

    void UpdateConnectionInfo(const QVariantMap& statistics, const QRV_Framework_StorageRef& modem);
    // Writes "Connections.plist"; the caller holds the condition's mutex.
    void StoreConnections();
    QRV_Framework_ConnectionInfo_Action ConnectionNeedsSending(const QString& id, const QVariantMap& record,
                                                               std::optional<qint64>& nextAttemptMs);
    std::optional<QByteArray> SendConnection(const QVariantMap& record, unsigned stage);
    void DeleteConnection(const QString& id);
    void UploadThread();
    bool HandleFirstAnswer(const QString& id, const std::optional<QByteArray>& answer);
    void SetCondition(int set, int clear);

    QRV_Framework_StorageRef ModemStorage;
    QRV_Framework_Storage_SubscriptionSet Subscriptions;
    QString ConnectionsPath;
    QVariantMap Connections;
    std::map<QString, SendFailure> SendFails;
    // IDs whose records were delivered or deleted: a later notice of the same ended connection (its
    // statistics record stays in the node) must not make a second report.
    QSet<QString> Finished;
    std::mutex ConditionLock;
    std::condition_variable ConditionChanged;
    int Condition = 0;
    std::atomic<bool> QuitThread{false};
    std::thread Upload;
};
