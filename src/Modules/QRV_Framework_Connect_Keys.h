// The connection keys of a modem node, the connect thread's commands and arguments, and the fields of a
// connection statistics record. Each name is spelled here once.
#pragma once

#include <QtCore/QString>

// The node's connect thread (a framework thread object).
inline const QString QRV_Framework_Connect_Thread_Key = QStringLiteral("Connect Thread");
// Integer -1..16, written only by the connect thread (QRV_Framework_ConnectionProgressString names it).
inline const QString QRV_Framework_Connect_Progress_Key = QStringLiteral("QRV Connection Progress");
// The `ConnectionProfile` of the connection under way.
inline const QString QRV_Framework_Connect_Profile_Key = QStringLiteral("QRV Connection Profile");
// "Modem " and 16 hexadecimal digits, new for every attempt that passed the registration check.
inline const QString QRV_Framework_Connect_ConnectionID_Key = QStringLiteral("QRV Connection ID");
// The PPP service of the connection, and the system's last PPP cause once PPP ended.
inline const QString QRV_Framework_Connect_ServiceID_Key = QStringLiteral("QRV Connection ServiceID");
inline const QString QRV_Framework_Connect_LastCause_Key = QStringLiteral("QRV Connection LastCause");
// Statistics records of the current or last connection, and the IPv4 addresses of a PPP link while up.
inline const QString QRV_Framework_Connect_Statistics_Key = QStringLiteral("QRV Connection Statistics");
inline const QString QRV_Framework_Connect_RunningStatistics_Key =
    QStringLiteral("QRV Connection Running Statistics");
inline const QString QRV_Framework_Connect_IPv4Addresses_Key = QStringLiteral("QRV IPv4 Addresses");
// The modem port object the modem thread publishes, and the device quirk table.
inline const QString QRV_Framework_Connect_ModemPort_Key = QStringLiteral("Modem Port");
inline const QString QRV_Framework_Connect_QuirkNoEcho = QStringLiteral("ATD_NO_ECHO");

// Commands of the connect thread and their arguments.
inline const QString QRV_Framework_Connect_Command_Connect = QStringLiteral("Connect");
inline const QString QRV_Framework_Connect_Command_RoamingOk = QStringLiteral("Roaming Ok");
inline const QString QRV_Framework_Connect_Command_CredentialsOk = QStringLiteral("Credentials Ok");
inline const QString QRV_Framework_Connect_Command_Disconnect = QStringLiteral("Disconnect");
inline const QString QRV_Framework_Connect_Argument_Profile = QStringLiteral("Profile");
inline const QString QRV_Framework_Connect_Argument_Continue = QStringLiteral("Continue");
inline const QString QRV_Framework_Connect_Argument_User = QStringLiteral("User");
inline const QString QRV_Framework_Connect_Argument_Password = QStringLiteral("Password");
inline const QString QRV_Framework_Connect_Argument_DisconnectReason = QStringLiteral("Disconnect Reason");

// `ConnectionStatistics`.
inline const QString QRV_Framework_Statistics_StartTime = QStringLiteral("Start Time");
inline const QString QRV_Framework_Statistics_EndTime = QStringLiteral("End Time");
inline const QString QRV_Framework_Statistics_BytesIn = QStringLiteral("BytesIn");
inline const QString QRV_Framework_Statistics_BytesOut = QStringLiteral("BytesOut");
inline const QString QRV_Framework_Statistics_DataClass = QStringLiteral("Data Class");
inline const QString QRV_Framework_Statistics_DisconnectReason = QStringLiteral("Disconnect Reason");
inline const QString QRV_Framework_DataClass_Local = QStringLiteral("QRV Local");
inline const QString QRV_Framework_DataClass_Roaming = QStringLiteral("QRV Roaming");

// The threshold class, found by name when a connect thread starts (a build may have none), and the class
// operation each statistics sample asks: (sample record, "QRV Connection ID", data class, disconnect
// invocation), the last a QRV_Framework_Invocation that disconnects the modem with reason 9.
inline const QString QRV_Framework_Threshold_ClassName = QStringLiteral("QRV_Framework_Module_Threshold");
inline const QString QRV_Framework_Threshold_CheckOperation =
    QStringLiteral("CheckThreshold:withConnection:class:Disconnect:");

// Disconnect reasons.
enum QRV_Framework_DisconnectReason : int {
    QRV_Framework_DisconnectReason_None = 0,
    QRV_Framework_DisconnectReason_User = 1,
    QRV_Framework_DisconnectReason_Quit = 2,
    QRV_Framework_DisconnectReason_Declined = 5,
    QRV_Framework_DisconnectReason_Threshold = 9,
};
