// The names of the reporting area: connection records and their file, the usage tracker's table and
// command, and the identity node. Each name is spelled here once ("/WLAN" keys are the WLAN area's).
#pragma once

#include <QtCore/QString>

// --- `ConnectionInfo` (the table rows of QRV_Framework_ConnectionInfo.h name their record keys) --------
inline const QString QRV_Framework_ConnectionInfo_UQEID = QStringLiteral("UQE ID");
inline const QString QRV_Framework_ConnectionInfo_ConnectionID = QStringLiteral("Connection ID");
inline const QString QRV_Framework_ConnectionInfo_OperatingSystem = QStringLiteral("Operating System");
inline const QString QRV_Framework_ConnectionInfo_UQEProduct = QStringLiteral("UQE Product");
inline const QString QRV_Framework_ConnectionInfo_UQERelease = QStringLiteral("UQE Release");
inline const QString QRV_Framework_ConnectionInfo_BuildID = QStringLiteral("Build ID");
inline const QString QRV_Framework_ConnectionInfo_Language = QStringLiteral("Language");
inline const QString QRV_Framework_ConnectionInfo_COPS = QStringLiteral("COPS");
inline const QString QRV_Framework_ConnectionInfo_Cell = QStringLiteral("Cell");
inline const QString QRV_Framework_ConnectionInfo_SSID = QStringLiteral("ssid");
inline const QString QRV_Framework_ConnectionInfo_UQENetwork = QStringLiteral("UQE Network");
inline const QString QRV_Framework_ConnectionInfo_CIMI = QStringLiteral("CIMI");
inline const QString QRV_Framework_ConnectionInfo_UQESIM = QStringLiteral("UQE SIM");
inline const QString QRV_Framework_ConnectionInfo_IMEI = QStringLiteral("IMEI");
inline const QString QRV_Framework_ConnectionInfo_StartTime = QStringLiteral("Start Time");
inline const QString QRV_Framework_ConnectionInfo_UQEModem = QStringLiteral("UQE Modem");
inline const QString QRV_Framework_ConnectionInfo_Firmware = QStringLiteral("Firmware");
inline const QString QRV_Framework_ConnectionInfo_SignalStrength = QStringLiteral("Signal Strength");
inline const QString QRV_Framework_ConnectionInfo_Protocol = QStringLiteral("Protocol");
inline const QString QRV_Framework_ConnectionInfo_APN = QStringLiteral("APN");
inline const QString QRV_Framework_ConnectionInfo_WLAN = QStringLiteral("WLAN");
inline const QString QRV_Framework_ConnectionInfo_VolumeUp = QStringLiteral("Volume Up");
inline const QString QRV_Framework_ConnectionInfo_VolumeDown = QStringLiteral("Volume Down");
inline const QString QRV_Framework_ConnectionInfo_Duration = QStringLiteral("Duration");
// Spelled as the server's records have always been keyed.
inline const QString QRV_Framework_ConnectionInfo_DisconnectReason = QStringLiteral("Disconnect Reeason");
// Set for a WLAN connection the application does not let be reported.
inline const QString QRV_Framework_ConnectionInfo_Private = QStringLiteral("Private");

// The user file of the records (connection ID → record).
inline const QString QRV_Framework_ConnectionTracking_FileName = QStringLiteral("Connections.plist");

// The element of a first-report answer that carries the server's identifier of the connection.
inline const QString QRV_Framework_ConnectionTracking_AnswerID = QStringLiteral("s");

// --- Usage tracker ---------------------------------------------------------------------------------------
inline const QString QRV_Framework_UQETracker_FileName = QStringLiteral("UQE Statistics.xml");
// Tracking entry.
inline const QString QRV_Framework_UQETracker_URLs = QStringLiteral("URLs");
inline const QString QRV_Framework_UQETracker_URLBase = QStringLiteral("URL Base");
inline const QString QRV_Framework_UQETracker_ReportTo = QStringLiteral("Report To");
// URL entry.
inline const QString QRV_Framework_UQETracker_Params = QStringLiteral("Params");
inline const QString QRV_Framework_UQETracker_UserData = QStringLiteral("UserData");
inline const QString QRV_Framework_UQETracker_Added = QStringLiteral("Added");
inline const QString QRV_Framework_UQETracker_Result = QStringLiteral("Result");
// How often the judge refused this entry's answers; kept in the file so the bound holds across restarts.
inline const QString QRV_Framework_UQETracker_Refusals = QStringLiteral("Refusals");
// The command and its extra argument.
inline const QString QRV_Framework_UQETracker_Command_AddEntry = QStringLiteral("Add Entry");
inline const QString QRV_Framework_UQETracker_Argument_Key = QStringLiteral("Key");
// The judge operation a class named in "Report To" answers: (URL entry with "Result", tracking key) → BOOL.
inline const QString QRV_Framework_UQETracker_SentEntryOperation =
    QStringLiteral("QRV_Framework_UQETracker_SentEntry:forTrackingKey:");
inline const QString QRV_Framework_UQETracker_OKChecker_ClassName =
    QStringLiteral("QRV_Framework_UQETracker_OKChecker");

// --- Identity collector ----------------------------------------------------------------------------------
inline const QString QRV_Framework_UQECrapCollector_Path = QStringLiteral("/UQE CC");
inline const QString QRV_Framework_UQECrapCollector_SaveName = QStringLiteral("UQE CC");
inline const QString QRV_Framework_UQECrapCollector_FileName = QStringLiteral("UQE CC.xml");
inline const QString QRV_Framework_UQECrapCollector_Modem = QStringLiteral("Modem");
inline const QString QRV_Framework_UQECrapCollector_SIM = QStringLiteral("SIM");
// "/Modems" and the name of its current modem child.
inline const QString QRV_Framework_UQECrapCollector_ModemsPath = QStringLiteral("/Modems");
inline const QString QRV_Framework_UQECrapCollector_CurrentModem_Key = QStringLiteral("Current Modem");
