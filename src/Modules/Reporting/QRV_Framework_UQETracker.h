// The usage tracker: a persistent queue of report requests to the operator's management server. A caller
// hands it a ready parameter string, a tracking key, the base URLs and optionally the name of a judge
// class; the tracker keeps the request in the user file "UQE Statistics.xml" (0600) and sends it with an
// HTTP GET whenever the root's "QRV Internet Reachable" is YES, in the order of arrival per key, until
// the judge accepts the answer (no judge: any answer will do).
//
// A head entry whose answer the judge refuses stays first and blocks its key only for a while: every
// pass that leaves requests behind arms a retry (5 minutes on QRV_Clock, kRetryIntervalMs), and after
// kMaxRefusals refused answers the entry is given up (logged) so the key's later requests go out.
//
// A stored key whose base URLs or judge differ from a new request's (the file may come from another
// version) takes the new ones (logged); stored entries that are not well-formed are dropped at load.
//
// The table belongs to the tracker's thread alone; callers reach it through AddEntry.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Core/QRV_Framework_Thread.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <memory>

class QRV_ClockTimer;

class QRV_Framework_UQETracker : public QRV_Framework_Thread {
public:
    static constexpr qint64 kRetryIntervalMs = 5 * 60 * 1000;
    static constexpr int kMaxRefusals = 10;
    // Time allowed to each base URL.
    static constexpr double kRequestTimeout = 10.0;

    // The class-table set-up: reads "UQE Statistics.xml", makes and launches the one thread. NO when
    // that fails; a second call is a programming error.
    static bool QRV_Framework_Init();
    static void RegisterClass();
    static std::shared_ptr<QRV_Framework_UQETracker> Instance();
    static void _Reset();

    // Queues the request: params is appended to each base URL as it stands (the base carries any "?").
    // userData (a property-list value or absent) travels with the entry to the judge; reportTo names a
    // registered class answering QRV_Framework_UQETracker_SentEntryOperation (empty: no judge; a name
    // that answers no judge operation is a programming error). With wait, returns once the entry is
    // stored and one send pass has run. Answers NO only when there is no tracker.
    static bool AddEntry(const QString& params, const QString& trackingKey, const QStringList& baseURLs,
                         const QVariant& userData, const QString& reportTo, bool wait);

    bool QRV_Framework_Thread_Setup() override;
    void QRV_Framework_Thread_Cleanup() override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

    // A copy of the tracking table (tests, diagnostics), taken on the tracker's thread.
    QVariantMap CopyTable();

private:
    QVariant AddTrackingEntry(const QVariantMap& command);
    void SendTracking();
    // Sends the key's first URL entry; YES when an answer came (stored as its "Result").
    bool SendTrackingEntry(QVariantMap& urlEntry, const QStringList& baseURLs);
    void Save();

    QRV_Framework_Storage_SubscriptionSet Subscriptions;
    QVariantMap Table;
    QString Path;
    QRV_ClockTimer* RetryTimer = nullptr;
};

// Reads a tracking table as stored: keys that are not well-formed entries and URL entries without a text
// "Params" are dropped (each logged). Public for the tests.
QVariantMap QRV_Framework_UQETracker_CleanTable(const QVariant& stored);
