// The threshold implementation in use: the accumulated data of the classes lives in the preference
// "QRV Threshold Data" (so totals survive restarts), and each class with a reset rule in "QRV Threshold"
// starts again from zero at the dates the rule names (a day of the month, a weekday, or every day), on a
// wall-clock timer of the threshold thread.
//
// The data is kept in memory and written to the preference at most every 10 seconds while samples
// arrive (every connection sends one a second), at once on a reset, and when the thread ends. A value of
// the wrong kind in the preference (hand-edited) is logged and read as absent.
//
// Counting: each sample gives the connection's traffic (bytes in plus bytes out) and its duration (end
// minus start); the class gets the growth since the connection's previous sample. A value below the
// previous one (a counter that started again, a clock set back) adds nothing and is the base of the
// next growth; a sample without counts (or without times) adds no traffic (or no duration).
//
// Reset dates are computed in local time (days begin at 00:00 of the Gregorian calendar; where a clock
// change skips midnight, at the first hour that exists), so a daylight-saving change moves nothing.
#pragma once

#include "Modules/QRV_Framework_Timer.h"
#include "Modules/Threshold/QRV_Framework_Module_Threshold_Common.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

class QRV_ClockTimer;

class QRV_Framework_Module_Threshold_Old : public QRV_Framework_Module_Threshold_Common {
public:
    QRV_Framework_Module_Threshold_Old();
    ~QRV_Framework_Module_Threshold_Old() override;

    static void RegisterClass();
    // Makes and launches the one thread; a second call answers YES, a failed launch NO.
    static bool QRV_Framework_Init();
    static std::shared_ptr<QRV_Framework_Module_Threshold_Old> Instance();
    static void _Reset();

    bool QRV_Framework_Thread_Setup() override;
    void QRV_Framework_Thread_PrepareRun() override;
    void QRV_Framework_Thread_Cleanup() override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

    // --- Reset dates (pure; zone: local time when absent) ----------------------------------------------
    // The next reset after from (now when invalid) for the rule; invalid for an unknown mode or a day or
    // weekday out of range.
    static QDateTime GetNextReset_Settings(const QDateTime& from, const QVariantMap& rule,
                                           const std::optional<QTimeZone>& zone = std::nullopt);
    // 00:00 of day d of the month (this month when from is before day d, else the next), or of the first
    // day of the following month when that month is shorter.
    static QDateTime GetNextReset_Monthly(const QDateTime& from, int day,
                                          const std::optional<QTimeZone>& zone = std::nullopt);
    // 00:00 of the next day after from's own whose calendar weekday (1 Sunday .. 7 Saturday) is k.
    static QDateTime GetNextReset_Weekly(const QDateTime& from, int weekday,
                                         const std::optional<QTimeZone>& zone = std::nullopt);

    // --- Reset timers (threshold thread) ---------------------------------------------------------------
    void InitAutoResets();
    void UpdateAutoresetSettings();
    void InitAutoReset(const QString& dataClass);
    QDateTime GetLastReset(const QString& dataClass);
    void AutoresetTimerFire(const QRV_Framework_Timer::Ref& timer);
    void PerformReset(const QString& dataClass, const QDateTime& when);
    void StopAutoReset(const QString& dataClass);
    // The fire date of the class's armed timer (invalid when none), for tests and the log.
    QDateTime ArmedResetDate(const QString& dataClass) const;

    // "QRV Threshold Data" as it is now, saved or not (any thread).
    QVariantMap Data() const;
    // Writes the data to the preference now when it has changes (threshold thread).
    void SaveData();

protected:
    void UpdateThresholdData(const QVariantMap& statistics, QVariantMap& connection,
                             const QString& dataClass) override;
    QVariant GetThresholdData(const QString& dataClass) override;

private:
    // The class's entry of the data (absent or logged-and-ignored when of another kind).
    QVariantMap ClassData(const QString& dataClass) const;
    void SetClassData(const QString& dataClass, const QVariantMap& entry, bool saveNow);
    void ScheduleSave();

    std::map<QString, QRV_Framework_Timer::Ref> AutoResetTimers;

    // "QRV Threshold Data" as it is now; guarded by m_dataMutex (Check_Result reads it from any thread).
    mutable std::mutex m_dataMutex;
    QVariantMap m_data;
    bool m_dirty = false;
    QRV_ClockTimer* m_saveTimer = nullptr;
};
