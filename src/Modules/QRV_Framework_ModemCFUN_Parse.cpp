/*
 * Parsing keeps the raw level and a separate mapping reduces it to the published ones, so 19 still
 * parses and only then becomes Unknown.
 */
#include "Modules/QRV_Framework_ModemCFUN_Parse.h"

#include "AT/QRV_Framework_ATCursor.h"

std::optional<int> QRV_Framework_ParseCFUN(const QByteArray& line) {
    QRV_Framework_ATCursor cursor({line});
    if (!cursor.nextLine("+CFUN:")) return std::nullopt;
    // Levels above 4 are the vendors' own and may have two or three digits ("+CFUN: 19").
    const std::optional<qint64> level = cursor.nextUnsigned();
    // The range is checked on the 64-bit value, so the narrowing to int below cannot change it.
    if (!level || *level > 255) return std::nullopt;
    return int(*level);
}

QRV_Framework_CFUNLevel QRV_Framework_CFUNLevelFromRaw(int raw) {
    switch (raw) {
    case 1:
        return QRV_Framework_CFUNLevel::On;
    case 0:
        return QRV_Framework_CFUNLevel::Off;
    case 4:
    case 5:
        return QRV_Framework_CFUNLevel::Flight;
    default:
        return QRV_Framework_CFUNLevel::Unknown;
    }
}
