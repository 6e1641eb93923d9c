// Deleting SMS: the delete thread removes from a modem's stores the PDUs whose raw records may go (saved,
// their delete time come), and the user-level functions take messages out of folders and mark their PDUs
// for deletion.
//
// A PDU is removed from the modem only when the location still holds it: under the modem lock each
// location is read again ("AT+CMGR") and compared with the record's data before "AT+CMGD". A location
// that holds another PDU (the modem or another program reused it) is left alone and the record dropped,
// since its PDU is no longer there.
//
// Locks: saves are blocked before the node lock of "Raw Messages" is taken (the save thread takes storage
// locks while holding its own), and the modem lock is taken last.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <memory>
#include <mutex>

class QRV_Framework_SMS_Delete : public QRV_Framework_Thread {
public:
    // Adds the debug option, creates and launches the one instance; YES when it runs (or ran already).
    static bool QRV_Framework_Init();
    static void RegisterClass();
    static std::shared_ptr<QRV_Framework_SMS_Delete> Instance();
    // Tests: ends the thread and forgets the instance.
    static void _Reset();

    bool QRV_Framework_Thread_ExecuteCommandPackage(const QRV_Framework_CommandPackageRef& package) override;

    // One delete pass over the stores of the modem (on the calling thread, which must not be the modem's);
    // the counts are read again when PDUs left the modem.
    static void PerformDeletes(const QRV_Framework_StorageRef& modem);

    // The delete-time preferences ("QRV SMS Delete Received: <argument>", seconds; negative: never). The
    // argument is a source ID ("SM:<IMSI>"), a store's key ("Default SM") or a null text for every source
    // ("Default"). Keys are formatted once and kept by the running delete thread.
    static QString GetReceiveDeleteKey(const QString& argument);
    // The preference's number, or absent (also for a value a user made something other than a number).
    static QVariant GetReceiveDeleteModeForKey(const QString& argument);
    // Sets the preference to the number; absent removes it. Anything else is a programming error.
    static void SetReceiveDeleteMode(const QVariant& mode, const QString& argument);
    // The delay (seconds) for a new raw record of the source: its own preference, else its store's, else
    // the common one, else 60 seconds.
    static double GetReceiveDeleteTime(const QString& sourceID);

private:
    // YES when PDUs left the modem's store.
    static bool PerformDeletes(const QString& sourceID);
    static QStringList GetMessagesToDelete(const QString& sourceID);
    // YES when a record went; *deletedFromModem is set when a PDU left the modem.
    static bool DeleteMessages(const QStringList& ids, bool* deletedFromModem);

    std::mutex MyMutex; // guards KeyCache
    QHash<QString, QString> KeyCache;
};

// How long a delete pass waits for a pending save before it goes on without it (seconds).
inline constexpr double QRV_Framework_SMS_Delete_SaveWaitSeconds = 30.0;

// Asks the delete thread for a pass over the modem (nullptr: the calling thread's current modem), without
// waiting.
void QRV_Framework_SMS_Delete_PerformDelete(const QRV_Framework_StorageRef& modem = nullptr);

// Takes the message out of the folder; when no folder holds it any more, removes it and marks its PDUs for
// deletion from the modem. Answers YES when PDUs were marked (the caller then asks for a delete pass).
bool QRV_Framework_SMS_DeleteMessage(const QString& messageID, const QString& folderID);
// Deletes every message of the folder as above; YES when any PDU was marked.
bool QRV_Framework_SMS_EmptyFolder(const QString& folderID);
// Empties "Trash" and, when PDUs were marked, asks for a delete pass on the current modem.
bool QRV_Framework_SMS_EmptyTrash();
// Removes the message's entry from every folder; nothing else.
void QRV_Framework_SMS_RemoveFromFolders(const QString& messageID);

// The debug option that keeps PDUs in the modem (counts only in an authorized debugger).
inline const QString QRV_Framework_SMS_DontDelete_DebugKey = QStringLiteral("Don't delete SMS");
