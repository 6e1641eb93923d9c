#include "Modules/QRV_Framework_ModemCFUN_Parse.h"

#include "AT/QRV_Framework_ATCursor.h"

std::optional<int> QRV_Framework_ParseCFUN(const QByteArray& line) {
    QRV_Framework_ATCursor cursor({line});
    if (!cursor.nextLine("+CFUN:")) return std::nullopt;
    const QByteArray rest = cursor.rest();
    qsizetype digits = 0;
    while (digits < rest.size() && rest.at(digits) >= '0' && rest.at(digits) <= '9')
        ++digits;
    if (digits == 0) return std::nullopt;
    return rest.at(digits - 1) - '0';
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
