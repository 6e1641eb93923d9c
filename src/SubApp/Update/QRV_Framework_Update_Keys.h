// Names of the update store: the node "/Updater", its elements, the elements of each update entry, the
// commands and the build constants of the updater.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

inline const QString QRV_Framework_Update_StoragePath = QStringLiteral("/Updater");
inline const QString QRV_Framework_Update_FileName = QStringLiteral("Updates.xml");
inline const QString QRV_Framework_Update_KeyPrefix = QStringLiteral("Update: ");

// Elements of "/Updater".
inline const QString QRV_Framework_Update_LastChecked_Key = QStringLiteral("Last Checked");
inline const QString QRV_Framework_Update_Checker_Key = QStringLiteral("Checker");
inline const QString QRV_Framework_Update_GUI_Key = QStringLiteral("GUI");
inline const QString QRV_Framework_Update_Silent_Key = QStringLiteral("Silent");
// Why the last check got no usable answer, never saved and removed by a good one: a record of "Reason" (a
// QRV_Framework_Update_CheckFailure), "Detail" (the transport's error text or the HTTP status) and "Date".
inline const QString QRV_Framework_Update_LastCheckFailure_Key = QStringLiteral("Last Check Failure");
inline const QString QRV_Framework_Update_FailureReason_Key = QStringLiteral("Reason");
inline const QString QRV_Framework_Update_FailureDetail_Key = QStringLiteral("Detail");
inline const QString QRV_Framework_Update_FailureDate_Key = QStringLiteral("Date");

enum QRV_Framework_Update_CheckFailure {
    QRV_Framework_Update_Failure_NoInternet = 1,
    QRV_Framework_Update_Failure_NoServer = 2,    // no update server is configured
    QRV_Framework_Update_Failure_Unreachable = 3, // no answer: Detail is the transport's error
    QRV_Framework_Update_Failure_Status = 4,      // an answer other than 200: Detail is its status
    QRV_Framework_Update_Failure_Unreadable = 5,  // a 200 answer that is no update list
};

// Elements of an update entry.
inline const QString QRV_Framework_Update_ID_Key = QStringLiteral("ID");
inline const QString QRV_Framework_Update_Type_Key = QStringLiteral("Type");
inline const QString QRV_Framework_Update_Link_Key = QStringLiteral("Link");
inline const QString QRV_Framework_Update_Description_Key = QStringLiteral("Description");
inline const QString QRV_Framework_Update_Title_Key = QStringLiteral("Title");
inline const QString QRV_Framework_Update_Size_Key = QStringLiteral("Size");
inline const QString QRV_Framework_Update_Prompt_Key = QStringLiteral("Prompt");
inline const QString QRV_Framework_Update_FirstSeen_Key = QStringLiteral("First Seen");
inline const QString QRV_Framework_Update_LastSeen_Key = QStringLiteral("Last Seen");
inline const QString QRV_Framework_Update_Status_Key = QStringLiteral("Status");
inline const QString QRV_Framework_Update_Ignored_Key = QStringLiteral("Ignored");
inline const QString QRV_Framework_Update_TrackingID_Key = QStringLiteral("Tracking ID");
inline const QString QRV_Framework_Update_DownloadDuration_Key = QStringLiteral("Download Duration");
// Run-time elements, never saved.
inline const QString QRV_Framework_Update_DownloadedData_Key = QStringLiteral("Downloaded Data");
inline const QString QRV_Framework_Update_ExpectedDownloadSize_Key = QStringLiteral("Expected Download Size");
inline const QString QRV_Framework_Update_DownloadError_Key = QStringLiteral("Download Error");

// "Status" values.
enum {
    QRV_Framework_Update_Status_NotDownloaded = 0,
    QRV_Framework_Update_Status_PartlyDownloaded = 1, // shown only, never stored
    QRV_Framework_Update_Status_Downloaded = 2,
    QRV_Framework_Update_Status_Installed = 3,
};

// "Prompt" values.
enum {
    QRV_Framework_Update_Prompt_Optional = 0,
    QRV_Framework_Update_Prompt_Silent = 1,
    QRV_Framework_Update_Prompt_Mandatory = 2,
    QRV_Framework_Update_Prompt_Ultimatum = 3,
};

// The root key whose change to YES starts the daily check.
inline const QString QRV_Framework_Update_InternetDetectKey =
    QStringLiteral("QRV Internet Reachable/No roaming");
inline const QString QRV_Framework_Update_InternetKey = QStringLiteral("QRV Internet Reachable");
// The preference that allows automatic checks.
inline const QString QRV_Framework_Update_EnableAutoUpdate_Key = QStringLiteral("QRV Enable Auto Update");

inline const QString QRV_Framework_Update_CheckNow_Command = QStringLiteral("Check Now");
inline const QString QRV_Framework_Update_SaveData_CommandName = QStringLiteral("Save Update Data");
inline const QString QRV_Framework_Update_Install_CommandName = QStringLiteral("Install Update");

// Debugger options.
inline const QString QRV_Framework_Update_TestUpdate_DebugKey = QStringLiteral("Privileged: Test Update");
inline const QString QRV_Framework_Update_ExpireUltimatums_DebugKey =
    QStringLiteral("Expire Update Ultimatums");
inline const QString QRV_Framework_Update_UpdaterURL_DebugKey = QStringLiteral("Updater URL");
inline const QString QRV_Framework_Update_UpdaterMonURL_DebugKey = QStringLiteral("UpdaterMon URL");

// Where the management server's update URLs are configured: keys of the bundle's resource file
// "ManagementServer.plist" (arrays of https base URLs, each ending in "?"; QRV_Framework_ManagementServer.h).
inline const QString QRV_Framework_Update_CheckURLs_Key = QStringLiteral("Update Check");
inline const QString QRV_Framework_Update_TrackingURLs_Key = QStringLiteral("Usage Tracking");

// Build constants.
inline constexpr int QRV_Framework_Update_AutoCheckMode = 1; // 0 every trigger, 1 once a day, else never
inline constexpr int QRV_Framework_Update_Ultimatum_Days = 7;
inline constexpr bool QRV_Framework_Updater_InternetOnly = false;
inline constexpr int QRV_Framework_Update_SizeColumnUnits = 0;

// The eight keys a new answer overwrites in a known entry, in this order.
inline const QStringList QRV_Framework_Update_MergeKeys{
    QRV_Framework_Update_Type_Key,        QRV_Framework_Update_Link_Key,
    QRV_Framework_Update_Description_Key, QRV_Framework_Update_Title_Key,
    QRV_Framework_Update_Size_Key,        QRV_Framework_Update_Prompt_Key,
    QRV_Framework_Update_LastSeen_Key,    QRV_Framework_Update_TrackingID_Key};

// The thirteen saved keys of an entry.
inline const QStringList QRV_Framework_Update_SavedKeys{QRV_Framework_Update_ID_Key,
                                                        QRV_Framework_Update_Type_Key,
                                                        QRV_Framework_Update_Link_Key,
                                                        QRV_Framework_Update_Description_Key,
                                                        QRV_Framework_Update_Title_Key,
                                                        QRV_Framework_Update_Size_Key,
                                                        QRV_Framework_Update_Prompt_Key,
                                                        QRV_Framework_Update_FirstSeen_Key,
                                                        QRV_Framework_Update_LastSeen_Key,
                                                        QRV_Framework_Update_Status_Key,
                                                        QRV_Framework_Update_Ignored_Key,
                                                        QRV_Framework_Update_TrackingID_Key,
                                                        QRV_Framework_Update_DownloadDuration_Key};
