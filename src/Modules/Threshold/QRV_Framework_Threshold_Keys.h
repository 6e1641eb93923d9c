// The keys of the threshold settings ("QRV Threshold") and of the accumulated data ("QRV Threshold
// Data"), both preferences, and the WLAN data class. Each name is spelled here once.
#pragma once

#include <QtCore/QString>

// Preferences.
inline const QString QRV_Framework_Threshold_Settings_Key = QStringLiteral("QRV Threshold");
inline const QString QRV_Framework_Threshold_Data_Key = QStringLiteral("QRV Threshold Data");

// Class settings: {"QRV Inactive", "QRV Limits", "QRV Reset"}.
inline const QString QRV_Framework_Threshold_Inactive_Key = QStringLiteral("QRV Inactive");
inline const QString QRV_Framework_Threshold_Limits_Key = QStringLiteral("QRV Limits");
inline const QString QRV_Framework_Threshold_Reset_Key = QStringLiteral("QRV Reset");

// A limit: {"QRV Use" (bit 1 duration, bit 2 traffic), "QRV Duration", "QRV Traffic", "QRV Disconnect",
// "QRV Inactive"}.
inline const QString QRV_Framework_Threshold_Use_Key = QStringLiteral("QRV Use");
inline const QString QRV_Framework_Threshold_Duration_Key = QStringLiteral("QRV Duration");
inline const QString QRV_Framework_Threshold_Traffic_Key = QStringLiteral("QRV Traffic");
inline const QString QRV_Framework_Threshold_Disconnect_Key = QStringLiteral("QRV Disconnect");

// The accumulated data of a class: "QRV Traffic", "QRV Duration" and the time of the last reset.
inline const QString QRV_Framework_Threshold_LastReset_Key = QStringLiteral("QRV LastReset");

// A reset rule: "QRV Mode" (1 monthly, 2 weekly, 3 daily), "QRV Day" (1..31), "QRV Weekday" (0 Sunday
// .. 6 Saturday).
inline const QString QRV_Framework_Threshold_Mode_Key = QStringLiteral("QRV Mode");
inline const QString QRV_Framework_Threshold_Day_Key = QStringLiteral("QRV Day");
inline const QString QRV_Framework_Threshold_Weekday_Key = QStringLiteral("QRV Weekday");

// The data class of WLAN connections (the modem's two are in QRV_Framework_Connect_Keys.h).
inline const QString QRV_Framework_DataClass_WLAN = QStringLiteral("QRV WLAN");

// "Reached" bits of a limit test.
enum : int {
    QRV_Framework_Threshold_Reached_Duration = 1,
    QRV_Framework_Threshold_Reached_Traffic = 2,
};
