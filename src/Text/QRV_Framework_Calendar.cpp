/*
 * Turns an instant into a calendar day in a zone, does the arithmetic on that day, and turns the
 * result back into the UTC instant at which the day begins. The boundary functions share this
 * path: they build a calendar, call dayOf, step the date if needed and finish with startOf. The
 * compact text works apart from it, in local time, picking a format by the distance from now and
 * passing it to formatDate. No state is kept between calls.
 */
#include "Text/QRV_Framework_Calendar.h"

#include "Core/QRV_Framework_Globals.h"
#include "Platform/Foundation/QRV_Clock.h"

#include <QtCore/QLocale>

#include <cmath>

QDate QRV_Framework_Calendar::dayOf(const QDateTime& date) const {
    // The conversion has to come before date(): 23:30 UTC is already the next day in a zone one
    // hour ahead.
    return zone ? date.toTimeZone(*zone).date() : date.toLocalTime().date();
}

QDateTime QRV_Framework_Calendar::startOf(QDate day) const {
    const auto at = [&](QTime time) {
        return zone ? QDateTime(day, time, *zone) : QDateTime(day, time, Qt::LocalTime);
    };
    QDateTime start = at(QTime(0, 0));
    // Where a clock change skips midnight, the day begins at the first hour that exists.
    for (int hour = 1; !start.isValid() && hour < 24; ++hour) start = at(QTime(hour, 0));
    // If no hour from 0 to 23 gives a valid time, as with an invalid day, the result is invalid
    // too.
    return start.toUTC();
}

QRV_Framework_Calendar QRV_Framework_CalendarForTimezone(const std::optional<QTimeZone>& zone) {
    QRV_Framework_Calendar calendar{QRV_Framework_GregorianCalendar, std::nullopt};
    // An invalid zone counts as none, so the calendar falls back to local time.
    if (zone && zone->isValid()) calendar.zone = zone;
    return calendar;
}

QDateTime QRV_Framework_BeginningOfDay(const QDateTime& date, const std::optional<QTimeZone>& zone) {
    const QRV_Framework_Calendar calendar = QRV_Framework_CalendarForTimezone(zone);
    return calendar.startOf(calendar.dayOf(date));
}

QDateTime QRV_Framework_BeginningOfOtherDay(const QDateTime& date, int days, const std::optional<QTimeZone>& zone) {
    const QRV_Framework_Calendar calendar = QRV_Framework_CalendarForTimezone(zone);
    // Steps calendar days, not spans of 24 hours, since a day with a clock change can last 23 or
    // 25; a negative count goes back.
    return calendar.startOf(calendar.dayOf(date).addDays(days));
}

QDateTime QRV_Framework_BeginningOfNextDay(const QDateTime& date, const std::optional<QTimeZone>& zone) {
    return QRV_Framework_BeginningOfOtherDay(date, 1, zone);
}

QDateTime QRV_Framework_BeginningOfMonth(const QDateTime& date, const std::optional<QTimeZone>& zone) {
    const QRV_Framework_Calendar calendar = QRV_Framework_CalendarForTimezone(zone);
    const QDate day = calendar.dayOf(date);
    return calendar.startOf(QDate(day.year(calendar.calendar), day.month(calendar.calendar), 1, calendar.calendar));
}

QDateTime QRV_Framework_BeginningOfNextMonth(const QDateTime& date, const std::optional<QTimeZone>& zone) {
    const QRV_Framework_Calendar calendar = QRV_Framework_CalendarForTimezone(zone);
    const QDate day = calendar.dayOf(date);
    const QDate first(day.year(calendar.calendar), day.month(calendar.calendar), 1, calendar.calendar);
    // Stepping from the first keeps the day from being shortened (31 January plus a month ends up
    // in late February) and carries 1 December into January of the next year.
    return calendar.startOf(first.addMonths(1, calendar.calendar));
}

bool QRV_Framework_SameDay(const QDateTime& a, const QDateTime& b) {
    const QRV_Framework_Calendar calendar = QRV_Framework_CalendarForTimezone();
    return calendar.dayOf(a) == calendar.dayOf(b);
}

bool QRV_Framework_IsToday(const QDateTime& date) { return QRV_Framework_SameDay(date, QRV_Clock::current().now()); }

namespace {

// The classic date-format conversions the compact text uses: %H %M (two digits), %a %A (weekday
// names), %e (day without leading zero), %m (two-digit month), %b %B (month names), %Y (year).
QString formatDate(const QDateTime& local, const char* format) {
    const QLocale locale;
    const QDate day = local.date();
    const QTime time = local.time();
    QString out;
    for (const char* p = format; *p; ++p) {
        if (*p != '%' || !p[1]) {
            out += QLatin1Char(*p);
            continue;
        }
        // Moves onto the letter, so the loop's own step then passes it.
        switch (*++p) {
        case 'H': out += QString::number(time.hour()).rightJustified(2, QLatin1Char('0')); break;
        case 'M': out += QString::number(time.minute()).rightJustified(2, QLatin1Char('0')); break;
        case 'a': out += locale.dayName(day.dayOfWeek(), QLocale::ShortFormat); break;
        case 'A': out += locale.dayName(day.dayOfWeek(), QLocale::LongFormat); break;
        case 'e': out += QString::number(day.day()); break;
        case 'm': out += QString::number(day.month()).rightJustified(2, QLatin1Char('0')); break;
        case 'b': out += locale.monthName(day.month(), QLocale::ShortFormat); break;
        case 'B': out += locale.monthName(day.month(), QLocale::LongFormat); break;
        case 'Y': out += QString::number(day.year()); break;
        default: out += QLatin1Char('%'); out += QLatin1Char(*p); break;
        }
    }
    return out;
}

} // namespace

QString QRV_Framework_CompressedTimeString(const QDateTime& date, int style) {
    return QRV_Framework_CompressedTimeString(date, style, QRV_Clock::current().now());
}

QString QRV_Framework_CompressedTimeString(const QDateTime& date, int style, const QDateTime& now) {
    // The distance has no sign: a date three hours ahead is shown like one three hours past.
    const double hours = std::fabs(double(now.msecsTo(date))) / 3600000.0;
    const QDateTime localDate = date.toLocalTime();
    const QDateTime localNow = now.toLocalTime();
    // Styles other than 1 take the abbreviated names.
    const bool full = style == 1;
    if (hours < 20) return formatDate(localDate, "%H:%M");
    // A weekday equal to today's would mislead, so it falls through to day and month. On a Monday
    // at 03:00, a date 163 hours back is the previous Monday at 08:00.
    if (hours < 164 && localDate.date().dayOfWeek() != localNow.date().dayOfWeek())
        return formatDate(localDate, full ? "%A" : "%a");
    if (hours < 740) return formatDate(localDate, "%e.%m");
    // Covers the ends of a 31-day month: 1 January 00:30 and 31 January 23:00 are 742.5 hours
    // apart, and the month name alone would not tell them apart.
    if (hours < 1440 && localDate.date().month() == localNow.date().month()) return formatDate(localDate, "%e.%m");
    if (hours < 8640) return formatDate(localDate, full ? "%B" : "%b");
    return formatDate(localDate, "%Y");
}
