// The preference keys the settings panel edits (preferences node "/User Defaults"; a removed key reads
// the bundle's default from "QRV Preferences Defaults").
#pragma once

#include <QtCore/QString>

// The quoted string is what the preferences are searched for, not the constant's name. Changing a
// string here leaves the value a user has already stored under the old key unread, and the setting
// falls back to its default.
inline const QString QRV_ZQR_ProfileEditor_Prefs_ActiveProfile = QStringLiteral("ZQR Active Profile");
inline const QString ZQRPreferences_AllowRoaming_Key = QStringLiteral("ZQR Allow Roaming");
inline const QString ZQRPreferences_RoamingAlert_Key = QStringLiteral("ZQR Roaming Alert");
// The strings follow no single pattern: this one has underscores and no spaces, so a key cannot be
// derived from its neighbours.
inline const QString ZQRPreferences_AutoConnect_Key = QStringLiteral("ZQRPreferences_AutoConnect");
inline const QString QRV_Framework_Preferences_Launcher_Mode_Key = QStringLiteral("QRV Launcher Mode");
inline const QString QRV_Framework_Preferences_EnableAutoUpdate = QStringLiteral("QRV Enable Auto Update");
inline const QString ZQRPreferences_AlwaysInFront_Key = QStringLiteral("ZQR AlwaysInFront");
inline const QString ZQRPreferences_PlaySounds_Key = QStringLiteral("ZQR Play Sounds");
// The active session view spells this same string out for its own subscription, so the two must
// stay identical.
inline const QString ZQRPreferences_DataRate_Key = QStringLiteral("ZQR DataRate");
inline const QString ZQRPreferences_SMS_Validity_Period_Key = QStringLiteral("ZQR SMS Validity Period");
inline const QString ZQR_SMS_Preference_RequestStatusReports =
    QStringLiteral("ZQR SMS Request Status Reports");
inline const QString ZQRPreferencesSMSServiceCenter = QStringLiteral("ZQR SMS Service Center");
inline const QString QRV_ZQR_RESET_SETTINGS = QStringLiteral("ZQR Reset Button");
