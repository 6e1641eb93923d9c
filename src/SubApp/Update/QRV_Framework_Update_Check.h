// The update check: the framework thread that asks the management server which updates exist for this
// product, release, system and modem, and keeps the answer as the entries of "/Updater" (saved as
// "Updates.xml" in the bundle's updates folder through the privileged service).
//
// It checks on "Check Now" (the update window's button) and automatically, at most once a calendar day,
// when the root key "QRV Internet Reachable/No roaming" turns YES while the preference "QRV Enable Auto
// Update" is on. An automatic check that got no answer is tried at the next change to YES.
#pragma once

#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Core/QRV_Framework_Thread.h"

#include <QtCore/QDateTime>

class QRV_Framework_Update_Check : public QRV_Framework_Thread {
public:
    // The class-table set-up: makes "/Updater" (it must not exist), adds the debugger options, loads
    // "Updates.xml", launches the thread and stores it as "Checker". NO when any of it fails.
    static bool QRV_Framework_Init();
    static void RegisterClass();
    static std::shared_ptr<QRV_Framework_Update_Check> Instance();
    // Tests: quits the thread and forgets it and "/Updater".
    static void _Reset();

    QRV_Framework_Update_Check();

    bool QRV_Framework_Thread_Setup() override;
    void QRV_Framework_Thread_Cleanup() override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

    // Whether an automatic check is due (at most one a calendar day).
    bool TestLastCheck();
    // One complete check; YES when an answer was received and merged.
    bool CheckUpdates();
    // Merges an answer's entries into "/Updater" and saves when something changed.
    void ProcessUpdateCheck(const QVariantList& entries, const QDateTime& stamp);

private:
    QVariant CheckNowCommand(const QVariantMap& command);

    bool PrevInternetReachable = false;
    QRV_Framework_Storage_SubscriptionSet Subscriptions;
};
