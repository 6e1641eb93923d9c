// The statistics' number and calendar helpers: byte counts in the three modes, data rates in the four
// units, the length of the previous month and the first day of a monthly period.
#include "Core/QRV_Framework_Storage.h"
#include "Sources/LowerPanel/Statistics/ZQRSpeedFormat.h"
#include "Sources/LowerPanel/Statistics/ZQRStringSizeFormat.h"

#include <QtCore/QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace statistics_format_test {

// Mode 0 divides by 1000, mode 1 by 1024, and mode 2 divides by 1024 but writes mode 0's short
// unit names.
TEST(StatisticsFormat, SizesInTheThreeModes) {
    struct Row {
        double size;
        int mode;
        const char* text;
    };
    // The unit is chosen before rounding to four significant digits: 1048575 / 1024 is 1023.999,
    // still below the next step, so it prints as 1024 KByte. GByte is the largest unit here, so
    // 23456 of them turn to exponent form.
    const Row rows[] = {
        {1536, 1, "1.5 KByte"},
        {1000, 1, "1000 Byte"},
        {1000, 0, "1 kB"},
        {999.6, 0, "999.6 B"},
        {0, 1, "0 Byte"},
        {23456.0 * 1024 * 1024 * 1024, 1, "2.346e+04 GByte"},
        {1024, 2, "1 kB"},
        {1048576, 1, "1 MByte"},
        {1048575, 1, "1024 KByte"},
        {5.5e9, 0, "5.5 GB"},
        // A counter that was reset or a clock that went back: zero, never a failure.
        {-1, 1, "0 Byte"},
        {std::numeric_limits<double>::quiet_NaN(), 0, "0 B"},
    };
    // German writes a decimal comma, so the expected "1.5" holds only if the formatter ignores the
    // default locale. That default is process-wide and must be put back for later tests.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const Row& row : rows)
        EXPECT_EQ(ZQR_StringFromSize(row.size, row.mode), QString::fromUtf8(row.text))
            << row.size << " mode " << row.mode;
    QLocale::setDefault(saved);
    QString unit;
    // Given a unit pointer, the call returns the number alone and hands the unit back separately.
    EXPECT_EQ(ZQR_StringFromSize(1536, 1, &unit), "1.5");
    EXPECT_EQ(unit, "KByte");
}

TEST(StatisticsFormat, RatesInTheChosenUnitStepUpOnlyFromTheSmallOnes) {
    QRV_Framework_Storage::QRV_Framework_Init();
    struct Row {
        qint64 unit;
        double rate;
        const char* text;
    };
    // Rates are bytes per second: 2000 * 8 / 1024 gives 15.6 kbit. The step up comes by 1000, not
    // 1024, so 128000 bytes, exactly 1000 kbit, show as 0.977 Mbit. Units 2 and 3 start at the
    // mega size.
    const Row rows[] = {
        {0, 2000, "15.6kbit"}, {0, 128000, "0.977Mbit"},   {3, 2 * 1048576.0, "2MByte"},
        {1, 1024, "1kByte"},   {1, 1024000, "0.977MByte"}, {2, 1e9, "7629Mbit"},
        {0, -5, "0kbit"},
    };
    for (const Row& row : rows) {
        // The formatter takes no unit argument, so the preference must be set before each call.
        QRV_Framework_Preferences->setObject(row.unit, QStringLiteral("ZQR DataRate"));
        EXPECT_EQ(SpeedStringFromSize(row.rate), QString::fromLatin1(row.text))
            << row.unit << " " << row.rate;
    }
    QRV_Framework_Preferences->setObject(qint64(0), QStringLiteral("ZQR DataRate"));
    EXPECT_EQ(SpeedText(0), "0.0 kbit/s");
}

TEST(StatisticsFormat, TheLengthOfThePreviousMonth) {
    struct Row {
        QDate today;
        int month;
        int days;
    };
    // 2100 is no leap year, while 2000 and 2400 are, being divisible by 400. January wraps to
    // December.
    const Row rows[] = {
        {QDate(2012, 3, 15), 2, 29},  {QDate(2100, 3, 1), 2, 28}, {QDate(2000, 3, 31), 2, 29},
        {QDate(2400, 3, 2), 2, 29},   {QDate(2013, 3, 2), 2, 28}, {QDate(2024, 5, 10), 4, 30},
        {QDate(2024, 1, 10), 12, 31}, {QDate(2024, 8, 1), 7, 31},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ZQR_PreviousMonth(row.today), row.month) << row.today.toString().toStdString();
        EXPECT_EQ(ZQR_DaysInPreviousMonth(row.today), row.days) << row.today.toString().toStdString();
    }
}

TEST(StatisticsFormat, TheFirstDayOfAPeriod) {
    struct Row {
        int resetDay;
        QDate today;
        QDate start;
    };
    // Day 30 has not come by 15 May, so the period began on 30 April. When the previous month
    // lacks the day, it begins on the 1st of the current month.
    const Row rows[] = {
        {31, QDate(2025, 3, 15), QDate(2025, 3, 1)},  {30, QDate(2025, 5, 15), QDate(2025, 4, 30)},
        {10, QDate(2025, 6, 10), QDate(2025, 6, 10)}, {15, QDate(2025, 1, 3), QDate(2024, 12, 15)},
        {1, QDate(2025, 1, 1), QDate(2025, 1, 1)},    {29, QDate(2024, 3, 5), QDate(2024, 2, 29)},
        {29, QDate(2025, 3, 5), QDate(2025, 3, 1)},   {0, QDate(2025, 3, 5), QDate(2025, 3, 1)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ZQR_LastResetDate(row.resetDay, row.today), row.start)
            << row.resetDay << " on " << row.today.toString().toStdString();
}

} // namespace statistics_format_test
