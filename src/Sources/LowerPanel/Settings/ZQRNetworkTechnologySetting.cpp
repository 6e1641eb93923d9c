/*
 * Turns the stored choice of radio technologies into the framework's code and back. Reading the
 * setting makes the whole round trip: stored number, table code, the framework's correction of
 * that code, then an index again. The result can therefore differ from the stored number, which is
 * left as it is.
 */
#include "Sources/LowerPanel/Settings/ZQRNetworkTechnologySetting.h"

#include "Core/QRV_Framework_Storage.h"
#include "Modules/QRV_Framework_ModemNetworkModeConfiguration.h"
#include "Platform/Foundation/QRV_Value.h"

#include <climits>

const QString ZQRPreferences_MobileNetworkTechnology_Key = QStringLiteral("ZQR Mobile Network Technology");

const int ZQR_NetworkTechnologySupport[6] = {16, 16, 8, 8, 4, 4};

namespace ZQRNetworkTechnologySettingLocal {

constexpr int kFrameworkModes[6] = {83, 3, 90, 2, 209, 1};

} // namespace ZQRNetworkTechnologySettingLocal
using namespace ZQRNetworkTechnologySettingLocal;

int ZQR_NetworkModeSettingToFrameworkMode(int setting) {
    return setting >= 0 && setting < 6 ? kFrameworkModes[setting] : -1;
}

int ZQR_FrameworkModeToNetworkModeSetting(int code, int otherwise) {
    // Single generations have to be matched as whole codes first, since the lowest digit can't
    // tell them from a sequence: 3 & 7 and 83 & 7 are both 3, yet 3 is index 1 and 83 is index 0.
    switch (code) {
    case 2:
        return 3;
    case 3:
        return 1;
    case 1:
        return 5;
    default:
        break;
    }
    switch (code & 7) {
    case 2:
        return 2;
    case 3:
        return 0;
    case 1:
        return 4;
    default:
        return otherwise;
    }
}

int ZQRPreferences_GetNetworkTechnologySetting() {
    const QVariant stored =
        QRV_Framework_Preferences
            ? QRV_Framework_Preferences->objectForKey(ZQRPreferences_MobileNetworkTechnology_Key)
            : QVariant();
    // A hand-edited preference may hold anything: what is not a number counts as the default.
    const qint64 storedNumber = QRV::isNumber(stored) ? QRV::toInt64(stored) : 0;
    const int index = storedNumber >= INT_MIN && storedNumber <= INT_MAX ? int(storedNumber) : -1;

    qint32 code = QRV_Framework_NetworkMOde_FixConfigurationValue(
        nullptr, ZQR_NetworkModeSettingToFrameworkMode(index));
    if (code == -1) code = QRV_Framework_NetworkMOde_FixConfigurationValue(nullptr, kFrameworkModes[0]);
    // If the second attempt also gave -1, its low digit is 7 and the index comes back as stored,
    // possibly outside 0 to 5.
    return ZQR_FrameworkModeToNetworkModeSetting(code, index);
}
