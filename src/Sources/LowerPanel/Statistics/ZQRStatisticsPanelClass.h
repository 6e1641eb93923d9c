// The statistics panel: what the modem connections moved and how long they ran. Three pages: the current
// session (ZQRActiveSessionViewClass) and the home and roaming periods since their monthly restart day
// (ZQRMonthlyStatsViewClass, ZQRRoamingStatsViewClass). The connection list comes from the connection
// history (every stored modem connection, loaded once at start-up) and grows with the running
// connections the history publishes in the root node ("QRV Connection History Current").
//
// Main thread only.
#pragma once

#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Sources/LowerPanel/Statistics/ZQRConnectionRecord.h"
#include "Sources/ZQRPanelClass.h"

#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <memory>

class ZQRActiveSessionViewClass;
class ZQRPeriodStatsViewClass;

class ZQRStatisticsPanelClass : public ZQRPanelClass {
    Q_OBJECT
public:
    ZQRStatisticsPanelClass();
    ~ZQRStatisticsPanelClass() override;

    void GUIAction(QObject* sender) override;
    void UpdateStatisticsPreferences();
    void UpdateConnections();
    void GetConnections();
    void UpdateCurrent();
    void ReloadDisplay();
    void RefreshDisplay();
    void ConnectionHistoryNotification(const QRV_Framework_StorageRef& node, const QString& element,
                                       const QVariant& value);
    void ThresholdNotification(const QRV_Framework_StorageRef& node, const QString& element,
                               const QVariant& value);

    const QVariantMap& Connections() const { return m_connections; }
    const QStringList& SortedConnections() const { return m_sortedConnections; }
    ZQRActiveSessionViewClass* SessionView() const { return m_sessionView.get(); }
    ZQRPeriodStatsViewClass* MonthlyView() const { return m_monthlyView.get(); }
    ZQRPeriodStatsViewClass* RoamingView() const { return m_roamingView.get(); }

private:
    // Puts the entry under its ID; NO when it is no valid entry.
    bool Store(const QString& connectionID, const QVariant& entry);

    QVariantMap m_connections;
    ZQRConnectionRecords m_records;
    QStringList m_sortedConnections;
    // The IDs the history announces as running now (modem and WLAN alike).
    QSet<QString> m_running;
    std::unique_ptr<ZQRActiveSessionViewClass> m_sessionView;
    std::unique_ptr<ZQRPeriodStatsViewClass> m_monthlyView;
    std::unique_ptr<ZQRPeriodStatsViewClass> m_roamingView;
    QRV_Framework_Storage_SubscriptionRef m_currentSubscription;
    QRV_Framework_Storage_SubscriptionRef m_thresholdSubscription;
};
