// SMS folders: children of "Folders" whose children are empty nodes named by the IDs of the messages they
// hold. QRV_Framework_SMS_Folders watches "Messages" on the SMS assembler thread: each new message that
// is in no folder is filed by its type (drafts in "Draft", outgoing ones in "Outbox" or "Sent", received
// ones in "Inbox" or where the project's received-SMS hook says, with the new-message sound), and each
// message that goes is taken out of every folder.
//
// A received message that the hook files nowhere (the null marker) gets an empty "Default Folder", so the
// sound and the hook do not run for it again when the store is loaded at the next start.
//
// Locks: the folder list and the message search hold the node lock of "Folders"; deleting a folder takes
// the node lock of "Folders" before the folder's own and never waits for them the other way round; the
// application-defined folders are guarded by QRV_Framework_GlobalMutex.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_Subscription.h"

#include <QtCore/QString>
#include <QtCore/QVariantList>

#include <vector>

class QRV_Framework_SMS_Folders {
public:
    // Subscribes to the children of "Messages" on the calling framework thread (the assembler thread).
    // Called once; a second call is a programming error.
    static void QRV_Framework_SMS_Folders_Register();
    // The diverted notification: a child-list change of "Messages" (anything else is a programming error).
    static void MessageStoreChanged(const QRV_Framework_StorageRef& node, const QString& element,
                                    const QVariant& value);

    // Files one message by its type (see the header comment).
    static void AddMessage(const QString& messageID);
    // Makes the folder when missing and adds the message's entry to it.
    static void AddMessage_toFolder(const QString& messageID, const QString& folderID);
    static void RemoveMessage(const QString& messageID);
    static void RemoveMessage_fromFolder(const QString& messageID, const QString& folderID);
    // The folders that hold the message.
    static std::vector<QRV_Framework_StorageRef> FindMessage(const QString& messageID);
    // The folder node, made with its "ID" when missing and create is set; else nullptr for a missing one.
    static QRV_Framework_StorageRef GetFolder_Create(const QString& folderID, bool create);
    // {"ID", "Name", "Is Standard Folder"} per folder: standard folders first, then by name ignoring case.
    static QVariantList GetFolderList();
    // The folder's own "Name", else its display name; a null text for a missing folder.
    static QString GetFolderDisplayName(const QString& folderID);
    // The display name of a standard or application-defined folder (text -300 for any other); the flag,
    // when asked for, tells whether it counts as standard.
    static QString GetSpecialNameForFolder_StandardFolder(const QString& folderID, bool* standard = nullptr);
    // The new-message sound from "QRV SMS Beep", or a null text for silence.
    static QString GetBeep();
    static void DoBeep();

    // Tests: forgets the subscription, so that Register may be called again.
    static void _Unregister();
};

// Makes the standard folders that are missing.
void QRV_Framework_SMS_CreateStandardFolders();
// Makes a folder with a new ID.
QRV_Framework_StorageRef QRV_Framework_SMS_CreateNewFolder();
QRV_Framework_StorageRef QRV_Framework_SMS_GetFolder(const QString& folderID);
bool QRV_Framework_SMS_IsStandardFolder(const QRV_Framework_StorageRef& folder);
// YES for a folder that holds no message and is not standard.
bool QRV_Framework_SMS_FolderIsDeletable(const QRV_Framework_StorageRef& folder);
// Removes a deletable folder (a save follows); NO when it was not removed.
bool QRV_Framework_SMS_DeleteFolder(const QRV_Framework_StorageRef& folder);
// Registers a folder the application names itself (text number); one ID twice is a programming error.
void QRV_Framework_SMS_DefineSpecialFolder(const QString& folderID, bool standard, int textNumber);
