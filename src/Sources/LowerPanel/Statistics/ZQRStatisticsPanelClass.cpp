/*
 * Keeps the list of modem connections and feeds the session page and the two period pages from it.
 * The history is read in full at construction; after that, notifications from the root storage
 * merge the running connections into the same maps. Data moves from raw entries to parsed records,
 * then to a sorted ID list, and last to the pages. ReloadDisplay sorts and redraws, while
 * RefreshDisplay only redraws, so a change of membership or times needs the former.
 */
#include "Sources/LowerPanel/Statistics/ZQRStatisticsPanelClass.h"

#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "Modules/QRV_Framework_ConnectionHistory.h"
#include "Modules/Threshold/QRV_Framework_Threshold_Keys.h"
#include "Sources/LowerPanel/Statistics/ZQRActiveSessionViewClass.h"
#include "Sources/LowerPanel/Statistics/ZQRHistoryQuery.h"
#include "Sources/LowerPanel/Statistics/ZQRPeriodStatsViewClass.h"
#include "Sources/ZQRGUIFunctions.h"
#include "Sources/ZQRGlobals.h"

#include <QtWidgets/QWidget>

#include <algorithm>
#include <vector>

namespace ZQRStatisticsPanelLocal {

const QString kPanelView = QStringLiteral("Statistics Panel");
const QString kPanelButton = QStringLiteral("Main Statistics Button");
const QString kMonthlyPreference = QStringLiteral("ZQR Monthly Statistics");
const QString kRoamingPreference = QStringLiteral("ZQR Roaming Statistics");
const char* const kMonthlyControls[] = {"Statistics Panel:Monthly Statistics Button",
                                        "Statistics Panel:Monthy Statistics Label"};
const char* const kRoamingControls[] = {"Statistics Panel:Roaming Statistics Button",
                                        "Statistics Panel:Roaming Statistics Label"};

void showControls(const char* const (&names)[2], bool shown) {
    for (const char* name : names)
        if (auto* view = ZQR_GUIObject<QWidget>(QString::fromLatin1(name))) view->setVisible(shown);
}

} // namespace ZQRStatisticsPanelLocal
using namespace ZQRStatisticsPanelLocal;

ZQRStatisticsPanelClass::ZQRStatisticsPanelClass() : ZQRPanelClass(kPanelView, kPanelButton) {
    // The pages come before the subscriptions and the first load, since RefreshDisplay uses all
    // three without a null check.
    m_sessionView = std::make_unique<ZQRActiveSessionViewClass>();
    m_monthlyView = std::make_unique<ZQRMonthlyStatsViewClass>();
    m_roamingView = std::make_unique<ZQRRoamingStatsViewClass>();
    m_currentSubscription = QRV_Framework_DivertSubscription_Selector(
        QRV_Framework_Root_Storage->Subscribe(QRV_Framework_ConnectionHistory_Current_Key), this,
        &ZQRStatisticsPanelClass::ConnectionHistoryNotification);
    if (QRV_Framework_Preferences)
        m_thresholdSubscription = QRV_Framework_DivertSubscription_Selector(
            QRV_Framework_Preferences->Subscribe(QRV_Framework_Threshold_Settings_Key), this,
            &ZQRStatisticsPanelClass::ThresholdNotification);
    m_sessionView->ShowAsFirstPage();
    UpdateStatisticsPreferences();
    UpdateConnections();
}

// Defined here, where the page classes are complete types; the header only declares them, and
// unique_ptr needs the full type to delete them.
ZQRStatisticsPanelClass::~ZQRStatisticsPanelClass() = default;

void ZQRStatisticsPanelClass::GUIAction(QObject* sender) {
    if (sender && sender == ZQR_GUIObject<QObject>(kPanelButton)) MakeActive();
}

void ZQRStatisticsPanelClass::UpdateStatisticsPreferences() {
    // A missing preference, or no preferences at all, hides the page's controls. The totals behind
    // them are still updated.
    const auto offered = [](const QString& key) {
        return QRV_Framework_Preferences && QRV::toBool(QRV_Framework_Preferences->objectForKey(key), false);
    };
    showControls(kMonthlyControls, offered(kMonthlyPreference));
    showControls(kRoamingControls, offered(kRoamingPreference));
}

// The order matters: GetConnections leaves the sorted list as it was, and ReloadDisplay rebuilds
// it from the new records.
void ZQRStatisticsPanelClass::UpdateConnections() {
    GetConnections();
    ReloadDisplay();
}

void ZQRStatisticsPanelClass::GetConnections() {
    ZQRHistoryQuery query;
    // A reference into the query, which therefore has to stay alive through the loop.
    const QVariantMap& result = query.PerformQuery();
    m_connections.clear();
    m_records.clear();
    m_records.reserve(result.size());
    for (auto it = result.constBegin(); it != result.constEnd(); ++it)
        Store(it.key(), it.value());
}

bool ZQRStatisticsPanelClass::Store(const QString& connectionID, const QVariant& entry) {
    ZQRConnectionRecord record;
    // Both maps are written together or not at all, so they hold the same IDs; a rejected entry
    // leaves an earlier one with that ID in place.
    if (!ZQRConnectionRecord::FromEntry(connectionID, entry, &record)) return false;
    m_connections.insert(connectionID, entry);
    m_records.insert(connectionID, record);
    return true;
}

void ZQRStatisticsPanelClass::ConnectionHistoryNotification(const QRV_Framework_StorageRef& node,
                                                            const QString& element, const QVariant&) {
    if (node != QRV_Framework_Root_Storage || element != QRV_Framework_ConnectionHistory_Current_Key) return;
    UpdateCurrent();
}

void ZQRStatisticsPanelClass::ThresholdNotification(const QRV_Framework_StorageRef&, const QString&,
                                                    const QVariant&) {
    RefreshDisplay();
}

void ZQRStatisticsPanelClass::UpdateCurrent() {
    const QVariant current =
        QRV_Framework_Root_Storage->objectForKey(QRV_Framework_ConnectionHistory_Current_Key);
    // The history writes a dictionary; anything else is logged and changes nothing.
    if (current.isValid() && !QRV::isDictionary(current)) {
        QRV_Log(QRV_Log_Error, "\"%@\" is no dictionary: %@", QRV_Framework_ConnectionHistory_Current_Key,
                current);
        return;
    }
    // A missing value gives an empty map, meaning that nothing runs.
    const QVariantMap running = current.toMap();
    // Kept for the comparison at the end: a connection that merely left the list sets neither flag
    // below.
    const QSet<QString> wasRunning = m_running;
    m_running.clear();
    for (auto it = running.constBegin(); it != running.constEnd(); ++it)
        m_running.insert(it.key());
    // Built anew for each update, so that its end follows the current day and a connection started
    // after midnight still fits.
    ZQRHistoryQuery query;
    bool added = false;
    bool changed = false;
    for (auto it = running.constBegin(); it != running.constEnd(); ++it) {
        if (m_connections.contains(it.key())) {
            // Copied, not referenced, because Store overwrites the record.
            const ZQRConnectionRecord before = m_records.value(it.key());
            if (!Store(it.key(), it.value())) continue;
            const ZQRConnectionRecord& after = m_records[it.key()];
            changed = true;
            // A new start or end time may move the connection in the list.
            if (after.start != before.start || after.end != before.end) added = true;
        } else if (QRV::isDictionary(it.value()) && query.CheckConnectionID(it.key(), it.value().toMap())) {
            // Store stands first so that it runs even when added is already true; the other way
            // round, a second new connection would be skipped.
            added = Store(it.key(), it.value()) || added;
        }
    }
    // A connection that left the running list has ended: the session page must let go of it at once.
    if (added)
        ReloadDisplay();
    else if (changed || m_running != wasRunning)
        RefreshDisplay();
}

void ZQRStatisticsPanelClass::ReloadDisplay() {
    // Sorted over the records themselves: a comparison by ID lookup costs two hash lookups per step.
    std::vector<std::pair<const ZQRConnectionRecord*, const QString*>> order;
    // The pointers lead into m_records, which must not change until the IDs have been copied out
    // below.
    order.reserve(m_records.size());
    for (auto it = m_records.constBegin(); it != m_records.constEnd(); ++it)
        order.emplace_back(&it.value(), &it.key());
    // Same order as CompareConnectionEntries, to be kept in step with it. IDs are unique keys, so
    // the last step leaves no ties and the result does not depend on the hash's order.
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        if (a.first->start != b.first->start) return a.first->start < b.first->start;
        if (a.first->end != b.first->end) return a.first->end < b.first->end;
        return *a.second < *b.second;
    });
    m_sortedConnections.clear();
    m_sortedConnections.reserve(qsizetype(order.size()));
    for (const auto& entry : order)
        m_sortedConnections.append(*entry.second);
    RefreshDisplay();
}

void ZQRStatisticsPanelClass::RefreshDisplay() {
    m_sessionView->RefreshDataForConnections(m_records, m_sortedConnections, m_running);
    m_monthlyView->RefreshDataForConnections(m_records);
    m_roamingView->RefreshDataForConnections(m_records);
}
