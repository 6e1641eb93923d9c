// The connection history: one entry for every connection the program has made, modem and WLAN alike,
// kept in the user file "Connection History.plist" (an XML property list: connection ID -> entry
// {"Start Time", "End Time", "BytesIn", "BytesOut", "Data Class"}, each copied from the connection's
// latest statistics record). Entries are added and updated, never removed. The connections the history
// counts as running are published in the root node as "QRV Connection History Current" (connection ID ->
// entry), a new dictionary at every change.
//
// The history thread learns of connections only through storage: "QRV Connection Running Statistics"
// and "QRV Connection Progress" of every modem under "/Modems", "QRV Traffic" and "QRV AppState" of
// "/WLAN" (WLAN connections enter only when the project's ConnectionHistory_AddWLAN hook answers YES for
// their network). A connection ends for the history when its modem's progress falls to -1, 0 or 14 to
// 16, or when the WLAN is no longer connected or has another connection.
//
// Saving: the file is written whole and atomically (mode 0600), at once when a connection ends, else
// when the last unsaved change is 10 seconds old (also without a further change) or the last save 120
// seconds old, so a running connection (one record a second) rewrites it at most every two minutes.
// A failed write is logged and tried again at the next save. Without a user data folder the history is
// kept in memory only.
//
// Quitting: the history is a quit participant that always asks for "Later" and completes once no modem
// connection of a modem that still has its connect thread is running; what is unsaved is saved first.
#pragma once

#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Core/QRV_Framework_Thread.h"
#include "Project/QuitHandler.h"

#include <QtCore/QDateTime>
#include <QtCore/QSet>
#include <QtCore/QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QRV_ClockTimer;

inline const QString QRV_Framework_ConnectionHistory_Current_Key =
    QStringLiteral("QRV Connection History Current");
inline const QString QRV_Framework_ConnectionHistory_FileName = QStringLiteral("Connection History.plist");

class QRV_Framework_ConnectionHistory : public QRV_Framework_Thread, public QRV_Framework_QuitParticipant {
public:
    QRV_Framework_ConnectionHistory();
    ~QRV_Framework_ConnectionHistory() override;

    static void RegisterClass();
    // The class-table set-up: makes and launches the one history thread; a second call answers YES, a
    // failed launch NO (and forgets the thread).
    static bool QRV_Framework_Init();
    static std::shared_ptr<QRV_Framework_ConnectionHistory> Instance();
    // Tests: quits the thread (which saves what is unsaved), waits for its end and forgets it.
    static void _Reset();

    // Calls the function once for every stored connection (ID, entry) while holding the history's lock,
    // on the caller's thread. Nothing without a history thread.
    static void
    GetConnections(const std::function<void(const QString& connectionID, const QVariantMap& entry)>& call);

    // The history of the file (connection ID -> entry); entries that are no dictionary are logged and
    // left out. Empty when the file is missing or unreadable (logged when it exists). A file that cannot
    // be read, or holds entries left out, is copied aside ("<file>.unreadable-<yyyyMMdd-HHmmss>") before
    // the next save replaces it; writable is NO when no copy could be made and the file must not be
    // written over.
    static QVariantMap LoadHistory(const QString& path, bool* writable = nullptr);
    // Writes the whole history atomically; NO (logged) when it could not be written.
    static bool SaveHistory(const QString& path, const QVariantMap& history);

    bool QRV_Framework_Thread_Setup() override;
    void QRV_Framework_Thread_PrepareRun() override;
    void QRV_Framework_Thread_Cleanup() override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

    bool RespondsToQuitHook(QRV_Framework_QuitHook hook) const override;
    int QRV_Frmaework_Project_ShouldQuit(const QVariant& userData) override;
    void QRV_Frmaework_Project_CleanupForQuit_Key(const QVariant& userData,
                                                  const QuitHandlerRef& key) override;
    QString QuitParticipantDescription() const override;

private:
    void ModemUpdate(const QRV_Framework_StorageRef& modem, const QVariant& statistics);
    void ModemEndCheck(const QRV_Framework_StorageRef& modem, const QVariant& progress);
    void WLANUpdate();
    void WLANEndCheck(const QVariant& state);
    void SetCurrentWLAN(const QString& connectionID);
    void TakeOver(const QString& connectionID, const QVariantMap& statistics);
    // Removes the connection from the running ones, publishes and saves at once.
    void EndConnection(const QString& connectionID);
    void PublishCurrent();
    void Save(bool forced);
    void CleanupForQuit();
    void WatchWLAN(const QRV_Framework_StorageRef& wlan);

    QRV_Framework_Storage_SubscriptionSet Subscriptions;
    // Guards History (GetConnections reads it on other threads); everything else is the thread's own.
    mutable std::mutex MyMutex;
    QString HistoryPath;
    QVariantMap History;
    QDateTime LastSaved;
    std::optional<QDateTime> LastUpdate;
    QVariant LastData;
    QSet<QString> PendingSaves;
    QVariantMap CurrentConnections;
    QString CurrentWLAN;
    // Connections that have ended: a record of theirs that arrives late updates the entry but does not
    // make them running again.
    QSet<QString> EndedConnections;
    QuitHandlerRef QuitKey;
    std::atomic<bool> QuitRequested{false};
    bool QuitCompleted = false;
    QRV_Framework_StorageRef m_modems;
    QRV_Framework_StorageRef m_wlan;
    QRV_ClockTimer* m_saveTimer = nullptr;
};
