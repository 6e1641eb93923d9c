// The statistics panel's period pages.
//
// Main thread only.
#pragma once

#include "Sources/LowerPanel/Statistics/ZQRConnectionRecord.h"
#include "Sources/ZQRPanelClass.h"

#include <QtCore/QDateTime>

// A period since the monthly restart day: the home network's or the roaming one's (the two differ only in
// the data class they count, which is also their class key in the threshold settings, and in their names).
class ZQRPeriodStatsViewClass : public ZQRPanelClass {
    Q_OBJECT
public:
    ~ZQRPeriodStatsViewClass() override;

    void GUIAction(QObject* sender) override;
    void UpdateAutoResetDropdown();
    void UpdateResetDate();
    void SaveResetDate();
    // Midnight (local time) of the period's first day.
    QDateTime GetLastResetDate() const;
    // The restart button: the period starts today, and the monthly restart moves to this day.
    void ResetStatistics();
    void RefreshDataForConnections(const ZQRConnectionRecords& records);

    const QString& DataClass() const { return m_dataClass; }
    // The restart day the drop-down shows (1 to 31).
    int SelectedDay() const;

    // The GUI names of one member of the family.
    struct Names {
        const char* view;
        const char* button;
        const char* dropdown;
        const char* reset;
        const char* upload;
        const char* download;
        const char* total;
        const char* duration;
        const char* period;
    };

protected:
    // dataClass: "QRV Local" or "QRV Roaming".
    ZQRPeriodStatsViewClass(const Names& names, const QString& dataClass);

private:
    const Names& m_names;
    QString m_dataClass;
};

class ZQRMonthlyStatsViewClass : public ZQRPeriodStatsViewClass {
    Q_OBJECT
public:
    ZQRMonthlyStatsViewClass();
    void ResetMonthlyStatistics() { ResetStatistics(); }
};

class ZQRRoamingStatsViewClass : public ZQRPeriodStatsViewClass {
    Q_OBJECT
public:
    ZQRRoamingStatsViewClass();
    void ResetRoamingStatistics() { ResetStatistics(); }
};
