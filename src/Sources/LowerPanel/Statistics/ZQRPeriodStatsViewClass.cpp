/*
 * Adds up traffic and duration of one data class since the last monthly restart day and writes the
 * sums into the page's text views. One class serves both pages; the names table and the data class
 * passed to the constructor make the difference. The restart day is kept in the drop-down, filled
 * from the threshold settings at construction and written back when the user changes it. Each
 * refresh reads the day from the drop-down, turns it into a start midnight and goes through the
 * records again, so no running totals are kept.
 */
#include "Sources/LowerPanel/Statistics/ZQRPeriodStatsViewClass.h"

#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/Threshold/QRV_Framework_Module_Threshold.h"
#include "Modules/Threshold/QRV_Framework_Threshold_Keys.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Sources/LowerPanel/Statistics/ZQRStringSizeFormat.h"
#include "Sources/ZQRGUIFunctions.h"
#include "Sources/ZQRGlobals.h"
#include "Text/QRV_Framework_Calendar.h"
#include "Text/QRV_Framework_SizeString.h"

#include <QtCore/QLocale>
#include <QtWidgets/QComboBox>

namespace ZQRPeriodStatsViewLocal {

void showPeriodValue(const QString& name, const QString& text) {
    // A view that the GUI does not have is passed over.
    if (auto* view = ZQR_GUIObject<QRV_Framework_GUI_TextView>(name)) view->setString(text);
}

QString name(const char* text) {
    return QString::fromLatin1(text);
}

// The two members of the family (GUI object names).
const ZQRPeriodStatsViewClass::Names kMonthlyNames = {
    "Statistics Panel:Monthly Statistics View",
    "Statistics Panel:Monthly Statistics Button",
    "Statistics/Monthly/Auto Reset Dropdown",
    "Statistics/Monthly/Reset Button",
    "Statistics/Monthly/Upload",
    "Statistics/Monthly/Download",
    "Statistics/Monthly/Total",
    "Statistics/Monthly/Duration",
    "Statistics/Monthly/Period Text",
};
// The roaming member (GUI object names).
const ZQRPeriodStatsViewClass::Names kRoamingNames = {
    "Statistics Panel:Roaming Statistics View",
    "Statistics Panel:Roaming Statistics Button",
    "Statistics/Roaming/Auto Reset Dropdown",
    "Statistics/Roaming/Reset Button",
    "Statistics/Roaming/Upload",
    "Statistics/Roaming/Download",
    "Statistics/Roaming/Total",
    "Statistics/Roaming/Duration",
    "Statistics/Roaming/Period Text",
};

QString shortDate(QDate date) {
    // A locale that writes 3/17/24 shows 3.17.24; other separators stay as they are.
    return QLocale().toString(date, QLocale::ShortFormat).replace(QLatin1Char('/'), QLatin1Char('.'));
}

} // namespace ZQRPeriodStatsViewLocal
using namespace ZQRPeriodStatsViewLocal;

// The base is built before the members, so it must read the parameter and not m_names. m_names is
// a reference: the table has to outlive the page, as the constant tables above do. The drop-down
// is filled before the stored day is selected, because an index can only be selected once its item
// exists.
ZQRPeriodStatsViewClass::ZQRPeriodStatsViewClass(const Names& names, const QString& dataClass)
    : ZQRPanelClass(name(names.view), name(names.button)), m_names(names), m_dataClass(dataClass) {
    GrabExistingGUIObjects({name(m_names.dropdown), name(m_names.reset)}, this);
    UpdateAutoResetDropdown();
    UpdateResetDate();
}

ZQRPeriodStatsViewClass::~ZQRPeriodStatsViewClass() = default;

ZQRMonthlyStatsViewClass::ZQRMonthlyStatsViewClass()
    : ZQRPeriodStatsViewClass(kMonthlyNames, QRV_Framework_DataClass_Local) {}

ZQRRoamingStatsViewClass::ZQRRoamingStatsViewClass()
    : ZQRPeriodStatsViewClass(kRoamingNames, QRV_Framework_DataClass_Roaming) {}

void ZQRPeriodStatsViewClass::GUIAction(QObject* sender) {
    // A lookup of an absent control gives null, which a null sender would otherwise match.
    if (!sender) return;
    if (sender == ZQR_GUIObject<QObject>(name(m_names.reset)))
        ResetStatistics();
    else if (sender == ZQR_GUIObject<QObject>(name(m_names.dropdown)))
        SaveResetDate();
}

void ZQRPeriodStatsViewClass::UpdateAutoResetDropdown() {
    auto* popup = ZQR_GUIObject<QComboBox>(name(m_names.dropdown));
    if (!popup) return;
    popup->clear();
    // The item's index is the day less one; the methods below that read or set the index rely on
    // it.
    for (int day = 1; day <= 31; ++day)
        popup->addItem(QString::number(day));
}

void ZQRPeriodStatsViewClass::UpdateResetDate() {
    auto* popup = ZQR_GUIObject<QComboBox>(name(m_names.dropdown));
    if (!popup) return;
    // The settings are the user's file: whatever is missing or of another kind means day 1.
    const QVariant entry = QRV_Framework_Threshold_GetSettings().value(m_dataClass);
    const QVariant reset =
        QRV::isDictionary(entry) ? entry.toMap().value(QRV_Framework_Threshold_Reset_Key) : QVariant();
    const QVariant day =
        QRV::isDictionary(reset) ? reset.toMap().value(QRV_Framework_Threshold_Day_Key) : QVariant();
    const qint64 chosen = QRV::isNumber(day) && !QRV::isBool(day) ? QRV::toInt64(day, 1) : 1;
    // The range is checked in 64 bits before the cast, so a huge stored number cannot wrap into a
    // valid day. Day 17 selects index 16.
    popup->setCurrentIndex(chosen >= 1 && chosen <= 31 ? int(chosen - 1) : 0);
}

int ZQRPeriodStatsViewClass::SelectedDay() const {
    const auto* popup = ZQR_GUIObject<QComboBox>(name(m_names.dropdown));
    const int index = popup ? popup->currentIndex() : 0;
    // No drop-down or no selection (index -1) gives day 1.
    return index >= 0 && index <= 30 ? index + 1 : 1;
}

void ZQRPeriodStatsViewClass::SaveResetDate() {
    const auto* popup = ZQR_GUIObject<QComboBox>(name(m_names.dropdown));
    if (!popup) return;
    // Starts from the whole settings map and replaces only this class's restart entry, so the
    // other class and the other values of this one survive.
    QVariantMap settings = QRV_Framework_Threshold_GetSettings();
    const QVariant old = settings.value(m_dataClass);
    QVariantMap entry = QRV::isDictionary(old) ? old.toMap() : QVariantMap();
    QVariantMap reset;
    const int index = popup->currentIndex();
    // Without a selection an empty restart entry is stored, which UpdateResetDate reads as day 1.
    if (index >= 0 && index <= 30) {
        reset.insert(QRV_Framework_Threshold_Mode_Key, QRV::number(1));
        reset.insert(QRV_Framework_Threshold_Day_Key, QRV::number(index + 1));
    }
    entry.insert(QRV_Framework_Threshold_Reset_Key, reset);
    settings.insert(m_dataClass, entry);
    QRV_Framework_Threshold_SetSettings(settings);
}

void ZQRPeriodStatsViewClass::ResetStatistics() {
    auto* popup = ZQR_GUIObject<QComboBox>(name(m_names.dropdown));
    if (!popup) return;
    const QDate today = QRV_Framework_CalendarForTimezone().dayOf(QRV_Clock::current().now());
    // On the 17th this selects index 16; GetLastResetDate then finds the 17th already reached and
    // answers today.
    popup->setCurrentIndex(today.day() - 1);
    SaveResetDate();
}

QDateTime ZQRPeriodStatsViewClass::GetLastResetDate() const {
    const QRV_Framework_Calendar calendar = QRV_Framework_CalendarForTimezone();
    const QDate today = calendar.dayOf(QRV_Clock::current().now());
    // With day 20 chosen, 25 May gives 20 May and 10 May gives 20 April.
    return calendar.startOf(ZQR_LastResetDate(SelectedDay(), today));
}

void ZQRPeriodStatsViewClass::RefreshDataForConnections(const ZQRConnectionRecords& records) {
    const QDateTime now = QRV_Clock::current().now();
    const QDateTime fromDate = GetLastResetDate();
    const qint64 from = fromDate.toMSecsSinceEpoch();
    const qint64 to = QRV_Framework_BeginningOfNextDay(now).toMSecsSinceEpoch();
    const int dataClass = m_dataClass == QRV_Framework_DataClass_Roaming ? ZQRConnectionRecord::Roaming
                                                                         : ZQRConnectionRecord::Local;
    quint64 sent = 0;
    quint64 received = 0;
    qint64 milliseconds = 0;
    // A connection counts, whole, in the period in which it ended (or runs now): one that began before
    // the restart day is not lost from both periods, and none counts twice.
    for (const ZQRConnectionRecord& record : records) {
        if (record.dataClass != dataClass || record.end < from || record.end > to) continue;
        sent += record.bytesOut;
        received += record.bytesIn;
        // If the clock went back and the end lies before the start, the bytes count but the time
        // does not.
        if (record.end > record.start) milliseconds += record.end - record.start;
    }
    showPeriodValue(name(m_names.upload), ZQR_StringFromSize(double(sent), ZQR_SizeMode_Binary));
    showPeriodValue(name(m_names.download), ZQR_StringFromSize(double(received), ZQR_SizeMode_Binary));
    showPeriodValue(name(m_names.total), ZQR_StringFromSize(double(sent + received), ZQR_SizeMode_Binary));
    // Summed in whole milliseconds and divided once here, so fractions of a second are not lost
    // per connection.
    showPeriodValue(name(m_names.duration), QRV_Framework_StringFromDuration(milliseconds / 1000.0));
    const QRV_Framework_Calendar calendar = QRV_Framework_CalendarForTimezone();
    showPeriodValue(name(m_names.period), shortDate(calendar.dayOf(fromDate)) + QStringLiteral(" - ") +
                                              shortDate(calendar.dayOf(now)));
}
