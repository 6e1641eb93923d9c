// The user's choice of radio technologies: a small index kept in "ZQR Mobile Network Technology" (also
// the item of the technology dropdown), and the framework's technology code it stands for. The code is a
// sequence of 3-bit generation digits, the first choice in the lowest digit (1 2G, 2 3G, 3 4G):
//
//   index  code        generations     support bit of the item
//   0      83 (0x53)   4G, 3G, 2G      16
//   1      3           4G only         16
//   2      90 (0x5A)   3G, 4G, 2G      8
//   3      2           3G only         8
//   4      209 (0xD1)  2G, 3G, 4G      4
//   5      1           2G only         4
//
// Main thread (it reads the preferences and the current modem's node).
#pragma once

#include <QtCore/QString>

// "ZQR Mobile Network Technology"
extern const QString ZQRPreferences_MobileNetworkTechnology_Key;

// The support bit ("QRV Network Type Support" "Generation" "Bits": 4 2G, 8 3G, 16 4G) each index needs.
extern const int ZQR_NetworkTechnologySupport[6];

// The framework code of the index; -1 for any other index.
int ZQR_NetworkModeSettingToFrameworkMode(int setting);

// The index a framework code stands for: the exact single generations first, then the first choice's
// digit of a sequence; `otherwise` for a code without a known first generation.
int ZQR_FrameworkModeToNetworkModeSetting(int code, int otherwise = -1);

// The index in effect for the current modem: the stored one (0 when absent or not a number), narrowed to
// the generations the modem supports; when none of them is left, the narrowed default (index 0); when
// even that leaves nothing, the stored index.
int ZQRPreferences_GetNetworkTechnologySetting();
