/*
 * Formats byte rates in the preferred unit and holds one highest-speed value for the process.
 * SpeedText builds on SpeedStringFromSize and adds the fixed form for no rate. The preference is
 * read again on each call, so a changed unit shows with the next text.
 */
#include "Sources/LowerPanel/Statistics/ZQRSpeedFormat.h"

#include "Core/QRV_Framework_Storage.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Foundation/QRV_Value.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kDataRate = QStringLiteral("ZQR DataRate");
const char* const kSpeedUnits[] = {"kbit", "kByte", "Mbit", "MByte"};
// Bytes per unit, in the order of kSpeedUnits: 1024 bits are 128 bytes.
const double kDivisors[] = {128.0, 1024.0, 131072.0, 1048576.0};

double g_maxSpeed = 0.0;

} // namespace

QString SpeedStringFromSize(double rate, QString* units) {
    // A counter that went backwards must not show a negative rate.
    if (!(rate > 0.0)) rate = 0.0;
    qint64 index =
        QRV_Framework_Preferences ? QRV::toInt64(QRV_Framework_Preferences->objectForKey(kDataRate), 0) : 0;
    // A value the user edited by hand outside the four units reads as the first.
    if (index < 0 || index > 3) index = 0;
    double value = rate / kDivisors[index];
    // Two places on is the same kind of unit, 1024 times larger: 128000 bytes per second would be
    // 1000 kbit and become 0.977 Mbit.
    if (std::round(value) >= 1000.0 && index < 2) {
        index += 2;
        value = rate / kDivisors[index];
    }
    // With three digits, %g would print 1000 as 1e+03.
    const int precision = std::round(value) >= 1000.0 ? 4 : 3;
    const QString number = QString::asprintf("%.*g", precision, value);
    const QString unit = QString::fromLatin1(kSpeedUnits[index]);
    if (units) {
        *units = unit;
        return number;
    }
    return number + unit;
}

QString SpeedText(double rate) {
    QString units;
    if (!(rate > 0.0)) {
        // Called only for the unit: 2000 is 15.625 kbit, too small to step up.
        SpeedStringFromSize(2000.0, &units);
        return QRV_Format("0.0 %@/s", units);
    }
    const QString number = SpeedStringFromSize(rate, &units);
    return QRV_Format("%@ %@/s", number, units);
}

double GetModemConnectionMaxSpeed() {
    return g_maxSpeed;
}

void SetModemConnectionMaxSpeed(double speed) {
    g_maxSpeed = speed > 0.0 ? speed : 0.0;
}
