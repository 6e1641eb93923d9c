// Calendar boundaries (midnight, the first of the month), same-day tests and the compact date text of
// lists. Dates are QDateTime values in UTC; days and months are those of the Gregorian calendar in a time
// zone, the local one unless a zone is given.
#pragma once

#include <QtCore/QCalendar>
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QTimeZone>

#include <optional>

// A calendar in a time zone; no zone means the local time of the machine.
struct QRV_Framework_Calendar {
    QCalendar calendar;
    std::optional<QTimeZone> zone;

    // The date's calendar day in this calendar's zone.
    QDate dayOf(const QDateTime& date) const;
    // 00:00:00 of the day in this calendar's zone, as UTC.
    QDateTime startOf(QDate day) const;
};

// The shared Gregorian calendar when no zone is given, else a copy of it in that zone.
QRV_Framework_Calendar QRV_Framework_CalendarForTimezone(const std::optional<QTimeZone>& zone = std::nullopt);

QDateTime QRV_Framework_BeginningOfDay(const QDateTime& date, const std::optional<QTimeZone>& zone = std::nullopt);
// The beginning of the date's day plus n calendar days.
QDateTime QRV_Framework_BeginningOfOtherDay(const QDateTime& date, int days,
                                           const std::optional<QTimeZone>& zone = std::nullopt);
QDateTime QRV_Framework_BeginningOfNextDay(const QDateTime& date, const std::optional<QTimeZone>& zone = std::nullopt);
QDateTime QRV_Framework_BeginningOfMonth(const QDateTime& date, const std::optional<QTimeZone>& zone = std::nullopt);
QDateTime QRV_Framework_BeginningOfNextMonth(const QDateTime& date, const std::optional<QTimeZone>& zone = std::nullopt);

// YES when both dates fall on the same local day.
bool QRV_Framework_SameDay(const QDateTime& a, const QDateTime& b);
// YES when the date falls on today's local day (today from the framework's clock).
bool QRV_Framework_IsToday(const QDateTime& date);

// The date in the shortest form that tells it apart from now (the framework's clock), in local time:
// "%H:%M" within 20 hours, the weekday within 164 hours, "%e.%m" within 740 hours (or 1440 in the same
// month), the month name within 8640 hours, else the year. Style 0 uses abbreviated weekday and month
// names, style 1 full ones.
QString QRV_Framework_CompressedTimeString(const QDateTime& date, int style = 0);
// The same against an explicit "now" (tests).
QString QRV_Framework_CompressedTimeString(const QDateTime& date, int style, const QDateTime& now);
