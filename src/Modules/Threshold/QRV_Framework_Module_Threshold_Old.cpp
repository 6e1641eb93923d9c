/*
 * Keeps the accumulated traffic and time of each data class in one dictionary, loaded when the
 * thread is set up and written back to the preferences in batches. A sample adds only its growth
 * over the connection's previous sample. The reset rules in the settings arm one timer for a
 * class; when it fires, the class entry is replaced by the reset date, from which the next date is
 * worked out. A mutex guards the dictionary because other threads read the totals, while the
 * timers are used without one on the threshold thread. The single instance is made by the set-up,
 * handed out by Instance and dropped by _Reset.
 */
#include "Modules/Threshold/QRV_Framework_Module_Threshold_Old.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/Threshold/QRV_Framework_Threshold_Keys.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_ClockTimer.h"
#include "Text/QRV_Framework_Calendar.h"

#include <QtCore/QThread>

namespace {

// While samples arrive (one a second per connection) the data reaches the preferences file at most this
// often; at most this much counting is lost when the program does not end normally.
constexpr qint64 kSaveDelayMs = 10000;

// Returns the slot itself so that callers can fill, empty or move out the instance; each of them
// holds the global mutex while doing so.
std::shared_ptr<QRV_Framework_Module_Threshold_Old>& instance() {
    static std::shared_ptr<QRV_Framework_Module_Threshold_Old> thread;
    return thread;
}

// A whole number of the counts as unsigned; anything else (a negative or a real) as nothing.
std::optional<quint64> countOf(const QVariant& value) {
    // Booleans are refused as well, so a stored true does not count as 1.
    if (!QRV::isNumber(value) || value.typeId() == QMetaType::Double || QRV::isBool(value))
        return std::nullopt;
    // Read as unsigned directly, because a count above 9223372036854775807 does not fit a signed
    // 64-bit number.
    if (value.typeId() == QMetaType::ULongLong) return value.toULongLong();
    const qint64 signedValue = QRV::toInt64(value);
    if (signedValue < 0) return std::nullopt;
    return quint64(signedValue);
}

} // namespace

QRV_Framework_Module_Threshold_Old::QRV_Framework_Module_Threshold_Old() = default;
QRV_Framework_Module_Threshold_Old::~QRV_Framework_Module_Threshold_Old() = default;

void QRV_Framework_Module_Threshold_Old::RegisterClass() {
    QRV_Framework_Class cls;
    cls.name = QStringLiteral("QRV_Framework_Module_Threshold_Old");
    cls.init = [](const QRV_Framework_Class&) { return QRV_Framework_Init(); };
    // Looks the instance up at each call instead of capturing it, so after a _Reset and a new
    // set-up the operation gives the new object.
    cls.operations[QStringLiteral("Instance")] = [](const QVariantList&) { return QRV::wrap(Instance()); };
    QRV_Framework_ClassRegistry::Register(std::move(cls));
}

bool QRV_Framework_Module_Threshold_Old::QRV_Framework_Init() {
    std::shared_ptr<QRV_Framework_Module_Threshold_Old> thread;
    {
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        // A second call launches nothing. The instance is stored before its thread is launched, so
        // a call arriving in between also answers true.
        if (instance()) return true;
        thread = std::make_shared<QRV_Framework_Module_Threshold_Old>();
        instance() = thread;
    }
    // Launched without the global mutex: the new thread's set-up may need it.
    if (thread->QRV_Framework_Thread_Launch()) return true;
    // A failed launch takes the instance out again, so that a later set-up can try afresh.
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    instance().reset();
    return false;
}

std::shared_ptr<QRV_Framework_Module_Threshold_Old> QRV_Framework_Module_Threshold_Old::Instance() {
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    return instance();
}

void QRV_Framework_Module_Threshold_Old::_Reset() {
    std::shared_ptr<QRV_Framework_Module_Threshold_Old> thread;
    {
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        // Moving leaves the slot empty, so a second _Reset returns early, and the wait below runs
        // with the global mutex free.
        thread = std::move(instance());
    }
    if (!thread) return;
    // The local reference keeps the object alive until its thread has ended, since the thread's
    // cleanup still uses the members.
    thread->QRV_Framework_Thread_Quit();
    if (QThread* system = thread->GetSystemThread()) system->wait();
}

bool QRV_Framework_Module_Threshold_Old::QRV_Framework_Thread_Setup() {
    if (!QRV_Framework_Module_Threshold_Common::QRV_Framework_Thread_Setup()) return false;
    QRV_Framework_Thread_SetName(QStringLiteral("QRV Threshold"));
    // Read before the data mutex is taken, so the preferences are not called under it. Stored data
    // of another kind is logged and not taken over; counting then starts from nothing.
    const QVariant stored = QRV_Framework_Preferences
                                ? QRV_Framework_Preferences->objectForKey(QRV_Framework_Threshold_Data_Key)
                                : QVariant();
    std::lock_guard<std::mutex> lock(m_dataMutex);
    if (QRV::isDictionary(stored))
        m_data = stored.toMap();
    else if (!QRV::isAbsent(stored))
        LogIgnoredOnce(QRV_Framework_Threshold_Data_Key, stored);
    return true;
}

void QRV_Framework_Module_Threshold_Old::QRV_Framework_Thread_PrepareRun() {
    QRV_Framework_Module_Threshold_Common::QRV_Framework_Thread_PrepareRun();
    // The stored data has to be loaded by now, because the next reset is worked out from the last
    // reset date in it.
    InitAutoResets();
}

void QRV_Framework_Module_Threshold_Old::QRV_Framework_Thread_Cleanup() {
    // Timers and subscriptions go before the final save, so that no reset and no settings change
    // sets to work on an object that is shutting down.
    for (auto& [dataClass, timer] : AutoResetTimers)
        timer->invalidate();
    AutoResetTimers.clear();
    Subscriptions.clear();
    delete m_saveTimer;
    // Cleared because SaveData, called next, stops the timer whenever the pointer is set.
    m_saveTimer = nullptr;
    // Writes the counts that were still waiting for the save timer; it returns at once when
    // nothing has changed since the last save.
    SaveData();
    QRV_Framework_Thread_SetName(QString());
    QRV_Framework_Module_Threshold_Common::QRV_Framework_Thread_Cleanup();
}

void QRV_Framework_Module_Threshold_Old::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant&) {
    // The value passed in goes unused: UpdateAutoresetSettings reads the settings again through
    // Settings, which also handles a value of the wrong kind.
    if (node && node->IsPreferences() && element == QRV_Framework_Threshold_Settings_Key)
        UpdateAutoresetSettings();
}

// --- Accumulated data
// ----------------------------------------------------------------------------------------

QVariantMap QRV_Framework_Module_Threshold_Old::ClassData(const QString& dataClass) const {
    // Gives a copy that callers change and hand back to SetClassData. The lock is not held in
    // between, so this relies on the threshold thread being the only writer.
    std::lock_guard<std::mutex> lock(m_dataMutex);
    const QVariant entry = m_data.value(dataClass);
    if (QRV::isDictionary(entry)) return entry.toMap();
    if (!QRV::isAbsent(entry))
        LogIgnoredOnce(QRV_Framework_Threshold_Data_Key + QStringLiteral(" of ") + dataClass, entry);
    return {};
}

QVariantMap QRV_Framework_Module_Threshold_Old::Data() const {
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return m_data;
}

// Tells a class without data from one with an empty entry by answering an invalid value, and does
// not log, unlike ClassData. In the built-in limit test both mean that nothing is reached.
QVariant QRV_Framework_Module_Threshold_Old::GetThresholdData(const QString& dataClass) {
    std::lock_guard<std::mutex> lock(m_dataMutex);
    const QVariant entry = m_data.value(dataClass);
    return QRV::isDictionary(entry) ? entry : QVariant();
}

void QRV_Framework_Module_Threshold_Old::SetClassData(const QString& dataClass, const QVariantMap& entry,
                                                      bool saveNow) {
    {
        // The lock ends before the save, because SaveData takes the same mutex, which is not
        // recursive, and would block itself.
        std::lock_guard<std::mutex> lock(m_dataMutex);
        m_data.insert(dataClass, entry);
        m_dirty = true;
    }
    // Reset dates are saved at once, since losing one would move the whole period; samples can
    // wait for the timer.
    if (saveNow)
        SaveData();
    else
        ScheduleSave();
}

void QRV_Framework_Module_Threshold_Old::ScheduleSave() {
    if (!m_saveTimer) m_saveTimer = new QRV_ClockTimer([this] { SaveData(); });
    // A running timer is left alone. Restarting it at every sample would push the save back for as
    // long as samples keep coming, whereas this way the oldest unsaved change waits 10000 ms at
    // most before the timer is due.
    if (!m_saveTimer->isActive()) m_saveTimer->startIn(kSaveDelayMs);
}

void QRV_Framework_Module_Threshold_Old::SaveData() {
    QVariantMap data;
    {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        if (!m_dirty) return;
        // Cleared in the same locked section that takes the copy, so a change made right
        // afterwards sets the flag again and is written by a later save.
        m_dirty = false;
        data = m_data;
    }
    // After an immediate save the waiting timer has nothing left to write; the next sample starts
    // a new pause.
    if (m_saveTimer) m_saveTimer->stop();
    // Written from the copy with the lock released, so threads reading the totals do not wait for
    // the preferences.
    if (QRV_Framework_Preferences)
        QRV_Framework_Preferences->setObject(data, QRV_Framework_Threshold_Data_Key);
}

void QRV_Framework_Module_Threshold_Old::UpdateThresholdData(const QVariantMap& statistics,
                                                             QVariantMap& connection,
                                                             const QString& dataClass) {
    // The whole entry is read, changed and put back, so that the last reset date beside the totals
    // survives each sample.
    QVariantMap entry = ClassData(dataClass);

    const std::optional<quint64> in = countOf(statistics.value(QRV_Framework_Statistics_BytesIn));
    const std::optional<quint64> out = countOf(statistics.value(QRV_Framework_Statistics_BytesOut));
    // Both counts must be usable. If either is missing, negative or a real, the traffic and the
    // remembered value stay as they are, and the next good sample brings in the growth since.
    if (in && out) {
        const quint64 traffic = *in + *out;
        // With no earlier sample the count starts at 0. Samples of 1000, 1500, 200 and 700 add
        // 1000, 500, 0 and 500, which makes 2000.
        const quint64 previous = countOf(connection.value(QRV_Framework_Threshold_Traffic_Key)).value_or(0);
        // Below the previous sample: the counters started again. Nothing is added, and the growth from
        // here on counts.
        const quint64 growth = traffic >= previous ? traffic - previous : 0;
        connection.insert(QRV_Framework_Threshold_Traffic_Key, QRV::number(traffic));
        const quint64 total = countOf(entry.value(QRV_Framework_Threshold_Traffic_Key)).value_or(0);
        // Stops at the highest 64-bit value, because a wrapped total would be small and fall below
        // its limits again. The test subtracts from the maximum, as total + growth could itself
        // overflow.
        entry.insert(QRV_Framework_Threshold_Traffic_Key,
                     QRV::number(total > ~quint64(0) - growth ? ~quint64(0) : total + growth));
    }

    const QVariant start = statistics.value(QRV_Framework_Statistics_StartTime);
    const QVariant end = statistics.value(QRV_Framework_Statistics_EndTime);
    if (QRV::isDate(start) && QRV::isDate(end)) {
        // Milliseconds become seconds with a fraction, so 90500 ms is 90.5. Limits are compared
        // with these totals directly and are therefore in seconds too.
        const double duration = double(start.toDateTime().msecsTo(end.toDateTime())) / 1000.0;
        const double previous = QRV::toDouble(connection.value(QRV_Framework_Threshold_Duration_Key), 0.0);
        // A clock set back gives a shorter duration: nothing is added, and the time from here on counts.
        const double growth = duration > previous ? duration - previous : 0.0;
        connection.insert(QRV_Framework_Threshold_Duration_Key, QRV::number(duration));
        entry.insert(
            QRV_Framework_Threshold_Duration_Key,
            QRV::number(QRV::toDouble(entry.value(QRV_Framework_Threshold_Duration_Key), 0.0) + growth));
    }
    SetClassData(dataClass, entry, false);
}

// --- Reset dates
// ---------------------------------------------------------------------------------------------

QDateTime QRV_Framework_Module_Threshold_Old::GetNextReset_Settings(const QDateTime& from,
                                                                    const QVariantMap& rule,
                                                                    const std::optional<QTimeZone>& zone) {
    // An invalid date means that the period is counted from now.
    const QDateTime start = from.isValid() ? from : QRV_Clock::current().now();
    const QVariant mode = rule.value(QRV_Framework_Threshold_Mode_Key);
    if (!QRV::isNumber(mode)) return {};
    // Accepts a number only when it has no fraction and lies within the bounds: as a day of the
    // month 5.0 gives 5, while 5.5 and 32 give nothing.
    const auto whole = [&](const QString& key, qint64 low, qint64 high) -> std::optional<int> {
        const QVariant value = rule.value(key);
        if (!QRV::isNumber(value)) return std::nullopt;
        const double number = QRV::toDouble(value);
        if (number != double(qint64(number)) || number < double(low) || number > double(high))
            return std::nullopt;
        return int(number);
    };
    // Mode 1 is monthly, 2 weekly and 3 daily. Any other mode, or a day or weekday that whole
    // refuses, gives an invalid date, which InitAutoReset takes as no timer.
    switch (QRV::toInt64(mode)) {
    case 1:
        if (const auto day = whole(QRV_Framework_Threshold_Day_Key, 1, 31))
            return GetNextReset_Monthly(start, *day, zone);
        return {};
    case 2:
        // The rule counts weekdays from 0 and GetNextReset_Weekly from 1, both beginning with
        // Sunday, hence the added one.
        if (const auto weekday = whole(QRV_Framework_Threshold_Weekday_Key, 0, 6))
            return GetNextReset_Weekly(start, *weekday + 1, zone);
        return {};
    case 3:
        return QRV_Framework_BeginningOfNextDay(start, zone);
    default:
        return {};
    }
}

QDateTime QRV_Framework_Module_Threshold_Old::GetNextReset_Monthly(const QDateTime& from, int day,
                                                                   const std::optional<QTimeZone>& zone) {
    const QRV_Framework_Calendar calendar = QRV_Framework_CalendarForTimezone(zone);
    const QDate today = calendar.dayOf(from);
    // Months are stepped from the first day, because adding a month to the 31st would be cut to
    // the last day of a shorter month.
    const QDate thisMonth(today.year(), today.month(), 1);
    // The day of from itself never matches, so counting from a reset date gives a later one. For
    // day 20, 15 January leads to 20 January and 20 January to 20 February. For day 31, 10 April
    // leads to 1 May, as April has 30 days.
    if (today.day() < day) {
        // This month's day d, or the first of the next month when this month is shorter (the last day
        // of a month before day d steps straight into the next month).
        if (day <= thisMonth.daysInMonth()) return calendar.startOf(QDate(today.year(), today.month(), day));
        return calendar.startOf(thisMonth.addMonths(1));
    }
    const QDate nextMonth = thisMonth.addMonths(1);
    // The same rule for a short month applies here: for day 31, 31 January leads to 1 March
    // because February has no such day, and from 1 March the next date is 31 March.
    if (day <= nextMonth.daysInMonth())
        return calendar.startOf(QDate(nextMonth.year(), nextMonth.month(), day));
    return calendar.startOf(nextMonth.addMonths(1));
}

// The weekday must lie between 1 and 7, as GetNextReset_Settings ensures; with 0 the loop below
// would never find a match.
QDateTime QRV_Framework_Module_Threshold_Old::GetNextReset_Weekly(const QDateTime& from, int weekday,
                                                                  const std::optional<QTimeZone>& zone) {
    const QRV_Framework_Calendar calendar = QRV_Framework_CalendarForTimezone(zone);
    // Calendar weekdays count 1 Sunday .. 7 Saturday; QDate counts 1 Monday .. 7 Sunday.
    const int wanted = weekday == 1 ? 7 : weekday - 1;
    // Starts on the day after, so a reset made on the wanted weekday moves on a full week: from a
    // Wednesday, the next Wednesday is seven days later, found after six steps.
    QDate candidate = calendar.dayOf(from).addDays(1);
    while (candidate.dayOfWeek() != wanted)
        candidate = candidate.addDays(1);
    return calendar.startOf(candidate);
}

// --- Reset timers
// --------------------------------------------------------------------------------------------

void QRV_Framework_Module_Threshold_Old::InitAutoResets() {
    AutoResetTimers.clear();
    // The first notification (the current value) arms the rules right after start-up.
    if (QRV_Framework_Preferences)
        Subscriptions.push_back(QRV_Framework_Preferences->Subscribe(QRV_Framework_Threshold_Settings_Key));
}

void QRV_Framework_Module_Threshold_Old::UpdateAutoresetSettings() {
    const QVariantMap settings = Settings();
    QStringList classes = settings.keys();
    // A class whose rule (or whole entry) was removed stops its timer.
    for (const auto& [dataClass, timer] : AutoResetTimers)
        if (!classes.contains(dataClass)) classes << dataClass;
    // The names were gathered first because InitAutoReset adds to and erases from AutoResetTimers,
    // which must not happen while looping over that table.
    for (const QString& dataClass : classes)
        InitAutoReset(dataClass);
}

// Brings one class's timer in line with its current rule and can be called repeatedly: a missing
// or unusable rule stops the timer, an unchanged date leaves it running, and a new date replaces
// it.
void QRV_Framework_Module_Threshold_Old::InitAutoReset(const QString& dataClass) {
    const std::optional<QVariantMap> classSettings = ClassSettings(Settings(), dataClass);
    const QVariant rule =
        classSettings ? classSettings->value(QRV_Framework_Threshold_Reset_Key) : QVariant();
    if (!QRV::isDictionary(rule)) {
        if (!QRV::isAbsent(rule))
            LogIgnoredOnce(QRV_Framework_Threshold_Reset_Key + QStringLiteral(" of ") + dataClass, rule);
        StopAutoReset(dataClass);
        return;
    }
    // Always gives a date, since GetLastReset stores the present moment when there is none. If the
    // last reset is long ago, the next date may already be past; it is armed all the same, so a
    // reset that came due in the meantime is not dropped.
    const QDateTime last = GetLastReset(dataClass);
    const QDateTime next = GetNextReset_Settings(last, rule.toMap());
    if (!next.isValid()) {
        StopAutoReset(dataClass);
        return;
    }
    const auto armed = AutoResetTimers.find(dataClass);
    // Dates less than a second apart count as equal, so a settings change that leaves this rule
    // alone neither logs nor arms anew.
    if (armed != AutoResetTimers.end() && qAbs(armed->second->fireDate().msecsTo(next)) < 1000) return;
    QRV_Log(QRV_Log_Milestone, "Next reset for threshold class %@: %@", dataClass, next);
    // The old timer has to go before its entry is replaced, because AutoresetTimerFire asserts
    // that the timer firing is the one in the table.
    StopAutoReset(dataClass);
    // The class name travels as the timer's user info, from which AutoresetTimerFire learns what
    // to reset.
    AutoResetTimers[dataClass] = QRV_Framework_Timer::InitWithDate(
        next, this, &QRV_Framework_Module_Threshold_Old::AutoresetTimerFire, dataClass);
}

QDateTime QRV_Framework_Module_Threshold_Old::GetLastReset(const QString& dataClass) {
    QVariantMap entry = ClassData(dataClass);
    const QVariant last = entry.value(QRV_Framework_Threshold_LastReset_Key);
    if (QRV::isDate(last)) return last.toDateTime();
    if (!QRV::isAbsent(last))
        LogIgnoredOnce(QRV_Framework_Threshold_LastReset_Key + QStringLiteral(" of ") + dataClass, last);
    // A rule seen for the first time counts from now; the totals so far stay.
    const QDateTime now = QRV_Clock::current().now();
    entry.insert(QRV_Framework_Threshold_LastReset_Key, now);
    // Saved at once, because without a stored date the next start would begin the period anew.
    SetClassData(dataClass, entry, true);
    return now;
}

void QRV_Framework_Module_Threshold_Old::AutoresetTimerFire(const QRV_Framework_Timer::Ref& timer) {
    const QVariant info = timer->userInfo();
    QRV_AssertObject(QRV::isString(info), info);
    const QString dataClass = info.toString();
    const auto armed = AutoResetTimers.find(dataClass);
    QRV_AssertObject(armed != AutoResetTimers.end() && armed->second == timer, info);
    // The reset counts from the date it was due, or from now when it fired late (however many periods
    // were missed, one reset): a timer that fires a moment early cannot make the same reset twice.
    const QDateTime now = QRV_Clock::current().now();
    const QDateTime due = timer->fireDate();
    // With a daily rule due at midnight and a timer firing 10 ms early, counting from now would
    // give the same midnight again, while counting from the due date gives the following one.
    PerformReset(dataClass, due.isValid() && due > now ? due : now);
    // PerformReset has removed the fired timer and stored the new reset date, so this arms the
    // class for the next period.
    InitAutoReset(dataClass);
}

void QRV_Framework_Module_Threshold_Old::PerformReset(const QString& dataClass, const QDateTime& when) {
    QRV_Log(QRV_Log_Milestone, "Resetting threshold values for class %@", dataClass);
    StopAutoReset(dataClass);
    // Replaces the whole entry, so the totals are gone and read as zero. What Connections
    // remembers is not touched: a connection that stood at 500 bytes at the reset and reaches 700
    // afterwards adds 200 to the new period.
    SetClassData(dataClass, QVariantMap{{QRV_Framework_Threshold_LastReset_Key, when}}, true);
}

void QRV_Framework_Module_Threshold_Old::StopAutoReset(const QString& dataClass) {
    const auto armed = AutoResetTimers.find(dataClass);
    if (armed == AutoResetTimers.end()) return;
    // Copies the reference because erasing the entry ends the iterator and may drop the table's
    // last hold on the timer, which is still used below.
    const QRV_Framework_Timer::Ref timer = armed->second;
    AutoResetTimers.erase(armed);
    if (timer->fireDate().isValid()) timer->invalidate();
}

// An invalid date means that no timer is armed for the class.
QDateTime QRV_Framework_Module_Threshold_Old::ArmedResetDate(const QString& dataClass) const {
    const auto armed = AutoResetTimers.find(dataClass);
    return armed == AutoResetTimers.end() ? QDateTime() : armed->second->fireDate();
}
