// The statistics panel's current-session page.
//
// Main thread only.
#pragma once

#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Sources/LowerPanel/Statistics/ZQRConnectionRecord.h"
#include "Sources/ZQRPanelClass.h"

#include <QtCore/QDateTime>
#include <QtCore/QSet>
#include <QtCore/QStringList>

// The current session: the bytes and the duration of the running modem connection.
class ZQRActiveSessionViewClass : public ZQRPanelClass {
    Q_OBJECT
public:
    ZQRActiveSessionViewClass();
    ~ZQRActiveSessionViewClass() override;

    void GUIAction(QObject* sender) override;
    // The page's button shows it and starts from the reset texts unless the modem is connected.
    void PanelButtonPressed() override;
    void ResetActiveSessiondata();
    // Shows the newest connection while it runs on the connected modem; an ended connection (no longer in
    // running) is never shown as the session, whatever the interface still reports.
    void RefreshDataForConnections(const ZQRConnectionRecords& records, const QStringList& sorted,
                                   const QSet<QString>& running);
    void SettingNotification(const QRV_Framework_StorageRef& node, const QString& element,
                             const QVariant& value);

    const QDateTime& ResetTime() const { return m_resetTime; }

private:
    // The texts of "no session", whatever the interface reports.
    void ShowNoSession();

    QDateTime m_resetTime;
    QRV_Framework_Storage_SubscriptionRef m_dataRateSubscription;
    QRV_Framework_Storage_SubscriptionRef m_modemSubscription;
};
