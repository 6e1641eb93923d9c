// Byte counts as the statistics show them, and the calendar helpers of the monthly periods.
// Usable from any thread.
#pragma once

#include <QtCore/QDate>
#include <QtCore/QString>

// The modes of ZQR_StringFromSize.
enum : int {
    ZQR_SizeMode_Decimal = 0,         // "B" "kB" "MB" "GB", factor 1000
    ZQR_SizeMode_Binary = 1,          // "Byte" "KByte" "MByte" "GByte", factor 1024
    ZQR_SizeMode_DecimalNames1024 = 2 // "B" "kB" "MB" "GB", factor 1024
};

// The size in bytes in the largest unit not above it (GB at most), with three significant digits (four
// once the number reaches 1000), always with a decimal point. With unit the unit goes there and the answer
// is the number alone; without, number, blank and unit ("1.5 KByte"). A size below zero or not a number
// (a counter that was reset) reads as 0; a mode other than 0, 1 and 2 is a programming error.
QString ZQR_StringFromSize(double size, int mode, QString* unit = nullptr);

// The month (1 to 12) before the month of the day, and the number of its days by the Gregorian rules
// (February's length follows the day's own year, as the period computation asks).
int ZQR_PreviousMonth(QDate today);
int ZQR_DaysInPreviousMonth(QDate today);

// The first day of the period that runs on the day with a monthly restart on day resetDay (1 to 31): the
// restart day of this month when it has come, else that of the previous month; a previous month too short
// for it starts the period on the first of this month.
QDate ZQR_LastResetDate(int resetDay, QDate today);
