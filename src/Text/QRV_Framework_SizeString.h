// Durations and sizes as text for the panels: "1:02:03" and "0:59", "1.23MB" and "1.5KiB".
#pragma once

#include <QtCore/QString>

// Unit names, indexed 0 to 3 for 1, 10^3 (or 2^10), 10^6 (or 2^20) and 10^9 (or 2^30).
extern const char* const DecimalUnitsByte[4];   // "B" "kB" "MB" "GB"
extern const char* const BinaryUnitsByte[4];    // "B" "KiB" "MiB" "GiB"
extern const char* const DecimalUnitsBit[4];    // "bit" "kbit" "Mbit" "Gbit"
extern const char* const BinaryUnitsBit[4];     // "bit" "Kibit" "Mibit" "Gibit"

// The modes of QRV_Framework_StringFromSize.
enum : int {
    QRV_Framework_SizeMode_Decimal = 0,         // decimal names, factor 1000
    QRV_Framework_SizeMode_Binary = 1,          // binary names, factor 1024
    QRV_Framework_SizeMode_DecimalNames1024 = 2 // decimal names, factor 1024
};

// The seconds taken to the nearest whole second (halves away from zero) as "h:mm:ss". When shortForm is
// given and the hours are 0, the short form "m:ss" (or "0" for no time at all) is used and *shortForm
// set to true; otherwise *shortForm is set to false.
QString QRV_Framework_StringFromDuration(double seconds, bool* shortForm = nullptr);

// The size with three significant digits (four from 1000 on) and the largest unit not above it. With
// unit the unit's name goes there and the answer is the number alone; otherwise the name follows the
// number directly. A negative size, not-a-number or an unknown mode is a programming error.
QString QRV_Framework_StringFromSize(double size, int mode, bool bits, QString* unit = nullptr);
