// The names of the SMS store: its nodes, the keys of its records (raw PDUs, messages, folders), the
// standard folders, the store names of source IDs and the preferences the engine reads. Every SMS file
// takes them from here; the codec's own keys (addresses, decoded PDUs) are in QRV_Framework_SMS_Decode.h
// and QRV_Framework_SMS_BitBuffer.h.
#pragma once

#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_BitBuffer.h"
#include "Modules/SMS/QRV_Framework_SMS_Decode.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

// --- Nodes (QRV_Framework_SMS_GetStorage) ---------------------------------------------------------------
enum QRV_Framework_SMS_StorageIndex : int {
    QRV_Framework_SMS_Storage_Global = 0,   // "/SMS"
    QRV_Framework_SMS_Storage_Raw = 1,      // "Raw Messages"
    QRV_Framework_SMS_Storage_Messages = 2, // "Messages"
    QRV_Framework_SMS_Storage_Folders = 3,  // "Folders"
    QRV_Framework_SMS_Storage_Threads = 4,  // "Threads" (reserved)
    QRV_Framework_SMS_Storage_IDs = 5,      // "SMS IDs"
};

// --- Keys shared by every record ---------------------------------------------------------------------------
inline const QString QRV_Framework_SMS_ID_Key = QStringLiteral("ID");

// --- SMSRaw
// -------------------------------------------------------------------------------------------------
inline const QString QRV_Framework_SMS_Raw_Data_Key = QStringLiteral("Raw Data");
inline const QString QRV_Framework_SMS_Raw_Status_Key = QStringLiteral("Raw Status");
inline const QString QRV_Framework_SMS_Raw_Index_Key = QStringLiteral("Store Index");
inline const QString QRV_Framework_SMS_Raw_Source_Key = QStringLiteral("Source");
inline const QString QRV_Framework_SMS_Raw_Processed_Key = QStringLiteral("Processed");
inline const QString QRV_Framework_SMS_Raw_Decoded_Key = QStringLiteral("Decoded");
inline const QString QRV_Framework_SMS_Raw_Completed_Key = QStringLiteral("Completed");
inline const QString QRV_Framework_SMS_Raw_DeleteTime_Key = QStringLiteral("Raw Delete Time");
// When the PDU was first read from the modem (date).
inline const QString QRV_Framework_SMS_Raw_ReceivedTime_Key = QStringLiteral("QRV Received");

// --- SMSMessage
// ---------------------------------------------------------------------------------------------
inline const QString QRV_Framework_SMS_Type_Key = QStringLiteral("Type");
inline const QString QRV_Framework_SMS_Raws_Key = QStringLiteral("Raws");
inline const QString QRV_Framework_SMS_Sources_Key = QStringLiteral("Sources");
inline const QString QRV_Framework_SMS_DestinationAddresses_Key = QStringLiteral("TP-DAs");
inline const QString QRV_Framework_SMS_SendParts_Key = QStringLiteral("Send Parts");
inline const QString QRV_Framework_SMS_Sent_Key = QStringLiteral("Sending completed");
inline const QString QRV_Framework_SMS_SendFailCount_Key = QStringLiteral("Send fail count");
inline const QString QRV_Framework_SMS_MessageReferences_Key = QStringLiteral("Message References");
inline const QString QRV_Framework_SMS_SendStatus_Key = QStringLiteral("Send status");
inline const QString QRV_Framework_SMS_Send_IMSI = QStringLiteral("QRV Send IMSI");
inline const QString QRV_Framework_SMS_Send_ServiceCenter = QStringLiteral("QRV Send ServiceCenter");
inline const QString QRV_Framework_SubApp_SMS_Read = QStringLiteral("Read");
inline const QString QRV_Framework_SMS_DefaultFolder_Key = QStringLiteral("Default Folder");
// A received message of several parts whose other parts did not come in time: the segment numbers (from
// 1) still missing, absent once the message is whole. The parts' join key and each part's text (an empty
// text for a missing one) let a part that comes late still join it.
inline const QString QRV_Framework_SMS_MissingParts_Key = QStringLiteral("QRV Missing Parts");
inline const QString QRV_Framework_SMS_MultipartKey_Key = QStringLiteral("QRV Multipart Key");
inline const QString QRV_Framework_SMS_PartTexts_Key = QStringLiteral("QRV Part Texts");

// "Type" of a message.
enum QRV_Framework_SMS_MessageType : int {
    QRV_Framework_SMS_Type_Received = 0,
    QRV_Framework_SMS_Type_Draft = 1,
    QRV_Framework_SMS_Type_Outgoing = 2,
};

// --- SMSFolder and the folder list -------------------------------------------------------------------------
inline const QString QRV_Framework_SMS_Folder_Name_Key = QStringLiteral("Name");
inline const QString QRV_Framework_SMS_Folder_SpecialName_Key = QStringLiteral("Name");
inline const QString QRV_Framework_SMS_Folder_IsStandardFolder_Key = QStringLiteral("Is Standard Folder");

inline const QString QRV_Framework_SMS_Folder_Inbox = QStringLiteral("Inbox");
inline const QString QRV_Framework_SMS_Folder_Outbox = QStringLiteral("Outbox");
inline const QString QRV_Framework_SMS_Folder_Trash = QStringLiteral("Trash");
inline const QString QRV_Framework_SMS_Folder_Draft = QStringLiteral("Draft");
inline const QString QRV_Framework_SMS_Folder_Sent = QStringLiteral("Sent");
// The standard folders, in this order.
inline const QStringList QRV_Framework_SMS_SpecialFolders = {
    QRV_Framework_SMS_Folder_Inbox, QRV_Framework_SMS_Folder_Outbox, QRV_Framework_SMS_Folder_Trash,
    QRV_Framework_SMS_Folder_Draft, QRV_Framework_SMS_Folder_Sent};

// The received-SMS hook's answer.
inline const QString QRV_Framework_Project_SMS_CheckReceived_FolderID = QStringLiteral("FolderID");
inline const QString QRV_Framework_Project_SMS_CheckReceived_Info = QStringLiteral("Info");

// --- Source IDs ("<store>:<identity>")
// -----------------------------------------------------------------------
inline const QString QRV_Framework_SMS_Store_ME = QStringLiteral("ME");
inline const QString QRV_Framework_SMS_Store_SM = QStringLiteral("SM");
inline const QString QRV_Framework_SMS_Store_SR = QStringLiteral("SR");
inline const QStringList QRV_Framework_SMS_Store = {QRV_Framework_SMS_Store_ME, QRV_Framework_SMS_Store_SM,
                                                    QRV_Framework_SMS_Store_SR};

// --- "SMS IDs"
// -----------------------------------------------------------------------------------------------
inline const QString QRV_Framework_SMS_ConcatenatedSMS_Key = QStringLiteral("Concatenated SMS");

// --- "/SMS" itself (the unread counter)
// ------------------------------------------------------------------------
inline const QString QRV_Framework_SMS_UnreadCounter = QStringLiteral("QRV SMS Unread Counter");
inline const QString QRV_Framework_SMS_NewestUnread = QStringLiteral("QRV SMS Newest Unread");

// --- Modem node keys the SMS engine reads
// ------------------------------------------------------------------------
inline const QString& QRV_Framework_SMS_Modem_IMEI_Key = QRV_Framework_Modem_IMEI_Key;
inline const QString QRV_Framework_SMS_Modem_IMSI_Key = QStringLiteral("QRV CIMI");
inline const QString QRV_Framework_SMS_Modem_SendingSMS_Key = QStringLiteral("Sending SMS");
inline const QString QRV_Framework_SMS_Modems_CurrentModem_Key = QStringLiteral("Current Modem");

// --- Preferences
// ------------------------------------------------------------------------------------------------
inline const QString QRV_Framework_Preferences_SMS_Beep = QStringLiteral("QRV SMS Beep");
inline const QString QRV_Framework_SMS_DefaultBeepFile = QStringLiteral("Basso");
// "QRV SMS Delete Received: %@" with a source ID, "Default %@" with a store name, or "Default".
inline const QString QRV_Framework_Preferences_SMS_DeleteReceived =
    QStringLiteral("QRV SMS Delete Received: %@");
