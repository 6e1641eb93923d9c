/*
 * Formats byte amounts with a fitting unit and works out the latest monthly restart day. The date
 * functions build on one another: ZQR_LastResetDate asks for the length of the previous month,
 * which in turn asks which month that is.
 */
#include "Sources/LowerPanel/Statistics/ZQRStringSizeFormat.h"

#include "Core/QRV_Framework_Assert.h"

#include <cmath>

namespace ZQRStringSizeFormatLocal {

const char* const kBinaryUnits[] = {"Byte", "KByte", "MByte", "GByte"};
const char* const kDecimalUnits[] = {"B", "kB", "MB", "GB"};

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

} // namespace ZQRStringSizeFormatLocal
using namespace ZQRStringSizeFormatLocal;

QString ZQR_StringFromSize(double size, int mode, QString* unit) {
    QRV_AssertObject(mode >= ZQR_SizeMode_Decimal && mode <= ZQR_SizeMode_DecimalNames1024, mode);
    // Sums over counters that were reset or clocks that went back may come out below zero.
    if (!(size > 0.0)) size = 0.0;
    const double base = mode == ZQR_SizeMode_Decimal ? 1000.0 : 1024.0;
    const char* const* units = mode == ZQR_SizeMode_Binary ? kBinaryUnits : kDecimalUnits;
    int index = 3;
    double divisor = base * base * base;
    // Goes down from the largest unit until one fits: 1536 with base 1024 stops at divisor 1024
    // and gives 1.5. Smaller sizes, 0 included, end at divisor 1.
    while (index > 0 && divisor > size) {
        divisor /= base;
        --index;
    }
    const double value = size / divisor;
    // Three digits would turn 1000 to 1023, possible with base 1024, into exponent form.
    const int precision = std::round(value) >= 1000.0 ? 4 : 3;
    // QString::asprintf formats in the C locale: a decimal point whatever the user's locale.
    const QString number = QString::asprintf("%.*g", precision, value);
    const QString name = QString::fromLatin1(units[index]);
    if (unit) {
        *unit = name;
        return number;
    }
    return number + QLatin1Char(' ') + name;
}

int ZQR_PreviousMonth(QDate today) {
    return today.month() == 1 ? 12 : today.month() - 1;
}

int ZQR_DaysInPreviousMonth(QDate today) {
    switch (ZQR_PreviousMonth(today)) {
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 2:
        // February is the previous month only in March, so today's year is the right one.
        return isLeapYear(today.year()) ? 29 : 28;
    default:
        return 31;
    }
}

QDate ZQR_LastResetDate(int resetDay, QDate today) {
    if (resetDay < 1 || resetDay > 31) resetDay = 1;
    if (today.day() >= resetDay) return QDate(today.year(), today.month(), resetDay);
    // With day 31 on 15 March, February has no such day and the period starts on 1 March.
    if (resetDay > ZQR_DaysInPreviousMonth(today)) return QDate(today.year(), today.month(), 1);
    const int month = ZQR_PreviousMonth(today);
    // In January the previous month belongs to the year before: day 20 on 10 January 2024 gives 20
    // December 2023.
    return QDate(month == 12 ? today.year() - 1 : today.year(), month, resetDay);
}
