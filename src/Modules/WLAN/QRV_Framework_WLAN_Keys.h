// The keys of the WLAN area: "/WLAN", its children and the WLAN thread's commands.
#pragma once

#include <QtCore/QString>

inline const QString QRV_Framework_WLAN_Node = QStringLiteral("/WLAN");
inline const QString QRV_Framework_WLAN_ScannedNetworks_Node = QStringLiteral("/WLAN/Scanned Networks");
inline const QString QRV_Framework_WLAN_Passwords_Node = QStringLiteral("/WLAN/Passwords");

// "/WLAN"
inline const QString QRV_Framework_WLAN_State_Key = QStringLiteral("QRV State");
inline const QString QRV_Framework_WLAN_AppState_Key = QStringLiteral("QRV AppState");
inline const QString QRV_Framework_WLAN_CurrentNetwork_Key = QStringLiteral("QRV Current Network");
inline const QString QRV_Framework_WLAN_Traffic_Key = QStringLiteral("QRV Traffic");
inline const QString QRV_Framework_WLAN_ConnectionID_Key = QStringLiteral("QRV Connection ID");
inline const QString QRV_Framework_WLAN_DisconnectReason_Key = QStringLiteral("QRV Disconnect Reason");
inline const QString QRV_Framework_WLAN_ConnectToSSID_Key =
    QStringLiteral("QRV Framework WLAN Connect to SSID");
inline const QString QRV_Framework_WLAN_EnableScan_Key = QStringLiteral("Enable scan");

// "/WLAN/Scanned Networks" and the network records (`WLANNetwork`).
inline const QString QRV_Framework_WLAN_LastScan_Key = QStringLiteral("Last Scan");
inline const QString QRV_Framework_WLAN_SSID_Key = QStringLiteral("SSID");
// The SSID's octets as they came from the air (the name "SSID" is their text, which need not be unique).
inline const QString QRV_Framework_WLAN_SSIDData_Key = QStringLiteral("SSID Data");
inline const QString QRV_Framework_WLAN_BSSID_Key = QStringLiteral("BSSID");
inline const QString QRV_Framework_WLAN_RSSI_Key = QStringLiteral("RSSI");
inline const QString QRV_Framework_WLAN_RSSIRaw_Key = QStringLiteral("Raw");
inline const QString QRV_Framework_WLAN_RSSIPercent_Key = QStringLiteral("Percent");
inline const QString QRV_Framework_WLAN_Handle_Key = QStringLiteral("Handle");
inline const QString QRV_Framework_WLAN_Security_Key = QStringLiteral("Security");

// Interface description.
inline const QString QRV_Framework_WLAN_Info_Class = QStringLiteral("Class");
inline const QString QRV_Framework_WLAN_Info_MACAddress = QStringLiteral("MAC Address");
inline const QString QRV_Framework_WLAN_Info_BSDName = QStringLiteral("BSD Name");

// Commands of the WLAN thread.
inline const QString QRV_Framework_WLAN_Command_Disconnect = QStringLiteral("Disconnect");
inline const QString QRV_Framework_WLAN_Argument_DisconnectReason = QStringLiteral("Disconnect Reason");
inline const QString QRV_Framework_WLAN_Command_DevicePublish = QStringLiteral("DevicePublish");
inline const QString QRV_Framework_WLAN_Argument_Info = QStringLiteral("Info");
inline const QString QRV_Framework_WLAN_Command_KnownNetworks = QStringLiteral("KnownNetworks");
inline const QString QRV_Framework_WLAN_Reply_Networks = QStringLiteral("Networks");

// "QRV AppState" values.
enum QRV_Framework_WLAN_AppState : int {
    QRV_Framework_WLAN_AppState_Unknown = 0,
    QRV_Framework_WLAN_AppState_NotConnected = 1,
    QRV_Framework_WLAN_AppState_Failed = 2,
    QRV_Framework_WLAN_AppState_LogonFailed = 3,
    QRV_Framework_WLAN_AppState_Logon = 4,
    QRV_Framework_WLAN_AppState_Connected = 5,
    QRV_Framework_WLAN_AppState_Logoff = 6,
};

// Password states of the "KnownNetworks" reply.
enum QRV_Framework_WLAN_PasswordState : int {
    QRV_Framework_WLAN_Password_None = 0,
    QRV_Framework_WLAN_Password_Refused = 1,
    QRV_Framework_WLAN_Password_Readable = 2,
    QRV_Framework_WLAN_Password_Open = 3,
};
