// The dates of the automatic resets: monthly by day, weekly by weekday, daily, in local time across the
// daylight-saving changes of a zone that has them, and rules that name no date.
#include "Modules/Threshold/QRV_Framework_Module_Threshold_Old.h"

#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace threshold_reset_dates {

using Old = QRV_Framework_Module_Threshold_Old;

// Static zone shared by the whole test program. The first test asserts that it is valid, because
// without zone data for it none of the converted dates would mean anything.
const QTimeZone kBerlin("Europe/Berlin");

// The text has no offset, so only its date and time parts are taken and joined again with the
// Berlin zone; the zone Qt assumed while parsing is dropped.
QDateTime berlin(const char* text) {
    return QDateTime(QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).date(),
                     QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).time(), kBerlin);
}

// The day goes in unchecked, which lets the table pass 0 and 32 to see that they give no date.
QVariantMap monthly(int day) {
    return {{"QRV Mode", 1}, {"QRV Day", day}};
}
// Weekdays run from 0 for Sunday to 6 for Saturday; 7 is not another name for Sunday.
QVariantMap weekly(int weekday) {
    return {{"QRV Mode", 2}, {"QRV Weekday", weekday}};
}
QVariantMap daily() {
    return {{"QRV Mode", 3}};
}

struct DateRow {
    const char* what;
    QVariantMap rule;
    const char* from; // Berlin local time
    const char* next; // Berlin local time; nullptr: no date
};

TEST(ThresholdResetDates, NextResetOfEachRuleInLocalTime) {
    ASSERT_TRUE(kBerlin.isValid());
    // A reset date lies strictly after the start, so a start exactly at a reset's midnight yields
    // the following one. A month without the wanted day resets on the 1st of the next month: day
    // 31 from 10 February gives 1 March, and from 1 March it gives 31 March.
    const DateRow rows[] = {
        {"day 15 before the 15th", monthly(15), "2025-01-14T10:00:00", "2025-01-15T00:00:00"},
        {"day 15 on the 15th", monthly(15), "2025-01-15T10:00:00", "2025-02-15T00:00:00"},
        {"day 15 at its own midnight", monthly(15), "2025-01-15T00:00:00", "2025-02-15T00:00:00"},
        {"day 31 in February", monthly(31), "2025-02-10T12:00:00", "2025-03-01T00:00:00"},
        {"day 31 from the 1st of March", monthly(31), "2025-03-01T00:00:00", "2025-03-31T00:00:00"},
        {"day 31 on the 30th of April", monthly(31), "2025-04-30T08:00:00", "2025-05-01T00:00:00"},
        {"day 30 from a 31st", monthly(30), "2025-01-31T10:00:00", "2025-03-01T00:00:00"},
        {"day 29 in a leap February", monthly(29), "2024-02-10T10:00:00", "2024-02-29T00:00:00"},
        {"day 1 in December", monthly(1), "2025-12-01T10:00:00", "2026-01-01T00:00:00"},
        {"Monday from Sunday 23:00", weekly(1), "2025-01-12T23:00:00", "2025-01-13T00:00:00"},
        {"Monday from Monday 10:00", weekly(1), "2025-01-13T10:00:00", "2025-01-20T00:00:00"},
        {"Sunday from Saturday", weekly(0), "2025-01-18T09:00:00", "2025-01-19T00:00:00"},
        {"Saturday from Sunday", weekly(6), "2025-01-19T09:00:00", "2025-01-25T00:00:00"},
        {"daily", daily(), "2025-01-14T10:00:00", "2025-01-15T00:00:00"},
        {"daily a second before midnight", daily(), "2025-01-14T23:59:59", "2025-01-15T00:00:00"},
        {"daily at midnight", daily(), "2025-01-15T00:00:00", "2025-01-16T00:00:00"},
        // Summer time begins on 30 March 2025 at 02:00, ends on 26 October 2025 at 03:00.
        {"daily into the short day", daily(), "2025-03-29T10:00:00", "2025-03-30T00:00:00"},
        {"daily out of the short day", daily(), "2025-03-30T10:00:00", "2025-03-31T00:00:00"},
        {"daily out of the long day", daily(), "2025-10-26T10:00:00", "2025-10-27T00:00:00"},
        {"monthly across the spring change", monthly(15), "2025-03-15T10:00:00", "2025-04-15T00:00:00"},
        {"weekly across the autumn change", weekly(1), "2025-10-25T10:00:00", "2025-10-27T00:00:00"},
        {"unknown mode", {{"QRV Mode", 4}}, "2025-01-14T10:00:00", nullptr},
        {"no mode", {{"QRV Day", 3}}, "2025-01-14T10:00:00", nullptr},
        {"day 0", monthly(0), "2025-01-14T10:00:00", nullptr},
        {"day 32", monthly(32), "2025-01-14T10:00:00", nullptr},
        {"day as text", {{"QRV Mode", 1}, {"QRV Day", "15"}}, "2025-01-14T10:00:00", nullptr},
        {"day 15.5", {{"QRV Mode", 1}, {"QRV Day", 15.5}}, "2025-01-14T10:00:00", nullptr},
        {"weekday 7", weekly(7), "2025-01-14T10:00:00", nullptr},
        {"weekday -1", weekly(-1), "2025-01-14T10:00:00", nullptr},
    };
    for (const DateRow& row : rows) {
        SCOPED_TRACE(row.what);
        // The start is handed over in universal time and the zone apart from it, so 14 January
        // 10:00 in Berlin goes in as 09:00 UTC and midnight of the 15th is expected back as 23:00
        // UTC on the 14th.
        const QDateTime next = Old::GetNextReset_Settings(berlin(row.from).toUTC(), row.rule, kBerlin);
        // A row without a date must skip the comparison below, which would parse the null pointer.
        if (!row.next) {
            EXPECT_FALSE(next.isValid()) << next.toString(Qt::ISODate).toStdString();
            continue;
        }
        EXPECT_EQ(next, berlin(row.next).toUTC())
            << next.toTimeZone(kBerlin).toString(Qt::ISODate).toStdString();
    }
}

TEST(ThresholdResetDates, AMidnightFromTheSpringChangeIsAnHourCloserInUniversalTime) {
    // The day that loses an hour is 23 hours long: the daily reset after its midnight comes 23 hours on.
    const QDateTime first =
        Old::GetNextReset_Settings(berlin("2025-03-29T12:00:00").toUTC(), daily(), kBerlin);
    // The first result serves as the next start. It lies on a midnight itself, so a rule that
    // accepted its own start would give a difference of 0 here.
    const QDateTime second = Old::GetNextReset_Settings(first, daily(), kBerlin);
    EXPECT_EQ(first.secsTo(second), 23 * 3600);
    // Midnight of 26 October is 22:00 UTC on the 25th, in summer time; midnight of the 27th is
    // 23:00 UTC on the 26th, in standard time. That makes 25 hours.
    const QDateTime autumn =
        Old::GetNextReset_Settings(berlin("2025-10-25T12:00:00").toUTC(), daily(), kBerlin);
    EXPECT_EQ(autumn.secsTo(Old::GetNextReset_Settings(autumn, daily(), kBerlin)), 25 * 3600);
}

TEST(ThresholdResetDates, WithoutAZoneTheMachinesLocalTimeCounts) {
    // This case runs in a process of its own: the zone of the whole process may be set for it.
    setenv("TZ", "Europe/Berlin", 1);
    // Makes the C library read TZ again; a zone it had loaded earlier could otherwise stay in use.
    tzset();
    const QDateTime next = Old::GetNextReset_Settings(berlin("2025-03-29T10:00:00").toUTC(), daily());
    // Midnight of 30 March still lies before the change at 02:00, so the offset is one hour: 23:00
    // UTC on the 29th. In July it is two hours, hence 22:00 UTC below.
    EXPECT_EQ(next, QDateTime(QDate(2025, 3, 29), QTime(23, 0), Qt::UTC));
    const QDateTime summer = Old::GetNextReset_Settings(berlin("2025-07-14T10:00:00").toUTC(), monthly(15));
    EXPECT_EQ(summer, QDateTime(QDate(2025, 7, 14), QTime(22, 0), Qt::UTC));
}

TEST(ThresholdResetDates, NoStartMeansNow) {
    // An invalid start is replaced by the current time of the real clock, so only bounds can be
    // tested. The upper one is 25 hours, the length of the longest local day.
    const QDateTime next = Old::GetNextReset_Settings(QDateTime(), daily(), kBerlin);
    ASSERT_TRUE(next.isValid());
    EXPECT_GT(next, QDateTime::currentDateTimeUtc());
    EXPECT_LE(QDateTime::currentDateTimeUtc().secsTo(next), 25 * 3600);
}

} // namespace threshold_reset_dates
