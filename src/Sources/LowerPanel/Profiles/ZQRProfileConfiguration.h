// The operator's profile configuration: which SIMs are the green ones (their profiles connect with DSL
// credentials), how a business DSL user is told apart, and whose predefined profiles stand in when none
// fits the SIM. Values of this build, not secrets.
#pragma once

#include "Sources/Interface/ZQROperatorCodes.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsKeys.h"

#include <QtCore/QString>

// The IMSI prefix (seven digits) of the operator's green SIMs.
inline const QString ZQRGreenSIM = QStringLiteral("2620190");
// The e-mail domain suffix of a business DSL user name.
inline const QString ZQRGreenProfileCode = QStringLiteral("@business.nordwelle.example");
// The operator's own network code: its predefined profiles stand in when none fits the SIM.
inline const QString ZQRDefaultW9SIM = ZQR_W9_IMSI;
// The name of the partner network's special profile.
inline const QString ZQRTolvekProfileName = QStringLiteral("Dorvane (TOLVek)");

// The application's keys of a profile record.
inline const QString ZQR_Profile_Editable_Key = QStringLiteral("Editable");
inline const QString ZQR_Profile_AskCredentials_Key = QStringLiteral("AskCredentials");
inline const QString ZQR_Profile_DefaultProfile_Key = QStringLiteral("DefaultProfile");
inline const QString ZQR_Profile_UseProxyCheckbox_Key = QStringLiteral("ZQR Profile UseProxyCheckbox");

// Preferences ("ZQR Active Profile" is QRV_ZQR_ProfileEditor_Prefs_ActiveProfile of the settings' keys).
inline const QString ZQR_Preferences_GreenProfileConfigured =
    QStringLiteral("ZQR Preferences GreenProfileConfigured");

// The bundle's predefined profiles.
inline const QString DefaultProfilesFile = QStringLiteral("DefaultProfiles.plist");
