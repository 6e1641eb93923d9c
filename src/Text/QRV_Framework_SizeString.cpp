/*
 * Formats durations by rounding to whole seconds and splitting them, and sizes by picking a unit
 * from the tables and scaling the value to it. Both can report through an optional pointer, which
 * also changes the form of the returned text.
 */
#include "Text/QRV_Framework_SizeString.h"

#include "Core/QRV_Framework_Assert.h"
#include "Platform/Foundation/QRV_Format.h"

#include <algorithm>
#include <cmath>

const char* const DecimalUnitsByte[4] = {"B", "kB", "MB", "GB"};
const char* const BinaryUnitsByte[4] = {"B", "KiB", "MiB", "GiB"};
const char* const DecimalUnitsBit[4] = {"bit", "kbit", "Mbit", "Gbit"};
const char* const BinaryUnitsBit[4] = {"bit", "Kibit", "Mibit", "Gibit"};

QString QRV_Framework_StringFromDuration(double seconds, bool* shortForm) {
    // Durations are differences of clock readings; a value that is no number shows as no time rather
    // than as whatever a conversion of it would give. The clamp keeps the hours within an int.
    if (!std::isfinite(seconds)) seconds = 0;
    // 7.0e12 seconds are about 1.94 billion hours, below the int limit of about 2.15 billion.
    seconds = std::clamp(seconds, -7.0e12, 7.0e12);
    // Rounded before the split, so that 59.6 gives "1:00" and not "0:60".
    const long long total = std::llround(seconds);
    const long long hours = total / 3600;
    const int minutes = int((total / 60) % 60);
    const int secs = int(total % 60);
    if (shortForm && hours == 0) {
        *shortForm = true;
        if (minutes == 0 && secs == 0) return QStringLiteral("0");
        return QRV_Format("%d:%02d", minutes, secs);
    }
    if (shortForm) *shortForm = false;
    return QRV_Format("%lld:%02d:%02d", hours, minutes, secs);
}

QString QRV_Framework_StringFromSize(double size, int mode, bool bits, QString* unit) {
    QRV_Assert(size >= 0);   // also false for not-a-number
    const char* const* names = nullptr;
    double factor = 0;
    switch (mode) {
    case QRV_Framework_SizeMode_Decimal:
        names = bits ? DecimalUnitsBit : DecimalUnitsByte;
        factor = 1000;
        break;
    case QRV_Framework_SizeMode_Binary:
        names = bits ? BinaryUnitsBit : BinaryUnitsByte;
        factor = 1024;
        break;
    case QRV_Framework_SizeMode_DecimalNames1024:
        names = bits ? DecimalUnitsBit : DecimalUnitsByte;
        factor = 1024;
        break;
    default:
        QRV_Assert(!"size mode");
    }
    int index = 3;
    double divisor = factor * factor * factor;
    // Walks down from the largest unit: 1230000 with factor 1000 passes 10^9, stops at 10^6 with
    // index 2 and gives "1.23MB". Sizes below 1, zero included, end at index 0 with divisor 1.
    while (index > 0 && divisor > size) {
        divisor /= factor;
        --index;
    }
    const double value = size / divisor;
    // With three digits, %g would turn 1023 (possible with factor 1024) into "1.02e+03" and 999.6
    // into "1e+03"; the fourth digit keeps them plain.
    const int digits = (std::isfinite(value) && std::llround(value) >= 1000) ? 4 : 3;
    const QString number = QRV_Format("%.*g", digits, value);
    const QString name = QString::fromLatin1(names[index]);
    if (unit) {
        *unit = name;
        return number;
    }
    return number + name;
}
