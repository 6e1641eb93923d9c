/*
 * Removes SMS PDUs whose delete time has come from the modem, together with their raw records, on
 * a worker thread. A user's deletion only unlinks the message and stamps its raw records with the
 * current time; the PDUs go in a later pass, which QRV_Framework_SMS_Delete_PerformDelete hands to
 * the thread. A pass waits for pending saves, goes through the stores, collects the due records of
 * each, and reads a location again before deleting it. The preference methods find the delete time
 * that applies to a source. The single instance is shared under the global mutex, and passes are
 * possible only once QRV_Framework_Init has stored it.
 */
#include "Modules/SMS/QRV_Framework_SMS_Delete.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "Debugging/QRV_Framework_Debugger.h"
#include "Modules/SMS/QRV_Framework_Module_SMS_Receive.h"
#include "Modules/SMS/QRV_Framework_SMS_Delete_ReceiveTime.h"
#include "Modules/SMS/QRV_Framework_SMS_Folders.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Save.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_Format.h"

#include <QtCore/QThread>

#include <algorithm>

namespace {

const QString DeleteSaveCommand = QStringLiteral("Save");
const QString DeleteModemKey = QStringLiteral("Modem");

// Callers hold QRV_Framework_GlobalMutex() while they use the reference; the slot itself has no
// lock. It is null before a successful start and after _Reset.
std::shared_ptr<QRV_Framework_SMS_Delete>& deleteInstanceSlot() {
    static std::shared_ptr<QRV_Framework_SMS_Delete> instance;
    return instance;
}

// What a pass needs of a raw record, copied out so that no storage lock is held during the modem
// traffic.
struct DeleteCandidate {
    QString id;
    qint64 index; // -1 without "Store Index"
};

// What the location holds now: its PDU, nothing for an empty location, or a failure to read it.
enum class StoredLocation { Same, Other, Empty, Unknown };

// An index alone does not identify a message, because a modem can reuse a freed location. The
// octets read now are therefore compared with the recorded ones before anything is deleted.
StoredLocation readStoredLocationAgain(qint64 index, const QByteArray& expected) {
    const QRV_Framework_ATReply reply =
        QRV_Framework_Modem_Send(QRV_Format("AT+CMGR=%lld", index).toLatin1());
    if (!reply.isOK()) {
        // "invalid memory index" is what modems answer for an empty location.
        const std::optional<int> code = reply.cmsError();
        // Any other error, or a failure without a CMS code, proves nothing about the location, so
        // it counts as Unknown and the record is kept.
        return code && *code == 321 ? StoredLocation::Empty : StoredLocation::Unknown;
    }
    const QList<QByteArray> lines = reply.informationLines();
    // An empty location: some modems answer OK without a message.
    if (lines.isEmpty()) return StoredLocation::Empty;
    // The PDU is the line after the header, so lines are tried in pairs and those that are no
    // header are passed over. A header on the last line has no PDU and ends as Unknown.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!QRV_Framework_SMS_ParseCMGRHeader(lines[i])) continue;
        const auto octets = QRV_Framework_SMS_ParsePDULine(lines[i + 1].trimmed());
        if (!octets) return StoredLocation::Unknown;
        return *octets == expected ? StoredLocation::Same : StoredLocation::Other;
    }
    return StoredLocation::Unknown;
}

} // namespace

bool QRV_Framework_SMS_Delete::QRV_Framework_Init() {
    {
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        if (deleteInstanceSlot()) return true;
    }
    if (const auto debugger = QRV_Framework_Debugger::Debugger())
        debugger->AddCheckbox(QStringLiteral("Never delete SMS from SIM/device"),
                              QRV_Framework_SMS_DontDelete_DebugKey);
    auto deleter = std::make_shared<QRV_Framework_SMS_Delete>();
    // The instance is stored only after its thread has started. After a failed launch the slot
    // stays null, and a later call can try again.
    if (!deleter->QRV_Framework_Thread_Launch()) return false;
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    deleteInstanceSlot() = deleter;
    return true;
}

void QRV_Framework_SMS_Delete::RegisterClass() {
    QRV_Framework_Class cls;
    cls.name = QStringLiteral("QRV_Framework_SMS_Delete");
    cls.init = [](const QRV_Framework_Class&) { return QRV_Framework_SMS_Delete::QRV_Framework_Init(); };
    QRV_Framework_ClassRegistry::Register(std::move(cls));
}

std::shared_ptr<QRV_Framework_SMS_Delete> QRV_Framework_SMS_Delete::Instance() {
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    return deleteInstanceSlot();
}

// Empties the slot first, so that Instance() answers null from then on, then stops the thread. The
// wait comes after the mutex is released: a pass that needed the mutex to finish would otherwise
// block both threads.
void QRV_Framework_SMS_Delete::_Reset() {
    std::shared_ptr<QRV_Framework_SMS_Delete> deleter;
    {
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        deleter = std::move(deleteInstanceSlot());
    }
    if (!deleter) return;
    deleter->QRV_Framework_Thread_Quit();
    if (QThread* system = deleter->GetSystemThread()) system->wait();
}

bool QRV_Framework_SMS_Delete::QRV_Framework_Thread_ExecuteCommandPackage(
    const QRV_Framework_CommandPackageRef& package) {
    // The base class gets each package first. Here only "Save" is handled, and false reports a
    // command as unknown. A package without a usable modem does no deletes but is still answered.
    if (QRV_Framework_Thread::QRV_Framework_Thread_ExecuteCommandPackage(package)) return true;
    const QVariantMap command = QRV_Framework_Thread_PackageCommand(package);
    if (!QRV::equal(command.value(QStringLiteral("Command")), DeleteSaveCommand)) return false;
    const auto modem = QRV::objectAs<QRV_Framework_Storage>(command.value(DeleteModemKey));
    if (modem) PerformDeletes(modem);
    QRV_Framework_Thread_SendReply(QVariant(), package);
    return true;
}

void QRV_Framework_SMS_Delete::PerformDeletes(const QRV_Framework_StorageRef& modem) {
    QRV_Framework_ScopedModem scoped(modem);
    // A record with unsaved changes is skipped (the modem's PDU may be the only copy of them): the pass
    // that follows a change, the user's deletion of a message for one, waits for that change to be
    // written, so the PDU goes in this pass and not only at the next start of the SIM. A write that
    // fails or takes too long leaves those records to a later pass.
    if (!QRV_Framework_SMS_Save_Wait(QRV_Framework_SMS_Delete_SaveWaitSeconds))
        QRV_Log(QRV_Log_Error, "The SMS store is not saved; records with unsaved changes stay in the modem");
    bool deleted = false;
    for (const QString& store : QRV_Framework_SMS_Store) {
        const QString source = QRV_Framework_SMS_Source_ID(modem, store);
        if (!source.isNull() && PerformDeletes(source)) deleted = true;
    }
    // Only a pass that took PDUs out of the modem changed its counts.
    if (deleted) QRV_Framework_SMS_UpdateStoreCounts(modem);
}

// Answers the IDs of the source's records that are due and fully saved. The node lock is held over
// the whole walk and each record's element lock inside it; code that takes both must keep this
// order.
QStringList QRV_Framework_SMS_Delete::GetMessagesToDelete(const QString& sourceID) {
    const auto raws = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Raw);
    const QDateTime now = QRV_Clock::current().now();
    std::vector<DeleteCandidate> candidates;
    {
        std::lock_guard<std::recursive_mutex> nodeGuard(raws->NodeLock());
        for (const auto& [name, record] : raws->GetChildren()) {
            std::lock_guard<std::recursive_mutex> elementGuard(record->ElementLock());
            // Changes not yet in the user file: the PDU in the modem is still the only copy of them.
            if (record->_DirtyElements()) continue;
            const QVariantMap& elements = record->GetElements();
            if (elements.value(QRV_Framework_SMS_Raw_Source_Key).toString() != sourceID) continue;
            const QVariant when = elements.value(QRV_Framework_SMS_Raw_DeleteTime_Key);
            // Due means a delete time equal to or before now. A record without a date in this
            // field is never chosen.
            if (!QRV::isDate(when) || when.toDateTime() > now) continue;
            const QVariant id = elements.value(QRV_Framework_SMS_ID_Key);
            if (!QRV::isString(id)) continue;
            const QVariant index = elements.value(QRV_Framework_SMS_Raw_Index_Key);
            candidates.push_back({id.toString(), QRV::isNumber(index) ? QRV::toInt64(index) : -1});
        }
    }
    // Highest location first, with records that have no index last: indexes 3, none, 7 are handled
    // as 7, 3, none.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const DeleteCandidate& a, const DeleteCandidate& b) { return a.index > b.index; });
    QStringList ids;
    for (const DeleteCandidate& c : candidates)
        ids.append(c.id);
    return ids;
}

bool QRV_Framework_SMS_Delete::PerformDeletes(const QString& sourceID) {
    QRV_Log(QRV_Log_Calls, "%@", sourceID);
    // The two flags differ. For a location found empty the record is removed, which calls for a
    // save, but nothing was deleted from the modem, so its counts need no update.
    bool removed = false;
    bool deleted = false;
    {
        // The inner scope ends this block before the save is requested below.
        QRV_Framework_SMS_Save_ScopedBlock block;
        const QStringList ids = GetMessagesToDelete(sourceID);
        const QString store = QRV_Framework_SMS_Source_Store(sourceID);
        if (!ids.isEmpty() && !store.isNull()) {
            // Held from the choice of the store to the last delete. AT+CMGR and AT+CMGD take an
            // index in the currently selected store, so another AT+CPMS in between would make the
            // indexes point at other messages.
            QRV_Framework_Modem_ScopedLock lock;
            QRV_Framework_Modem_Send("AT+CMGF=0");
            // If the store cannot be selected, no record is touched, and all of them are still due
            // at the next pass.
            if (QRV_Framework_Modem_Send(QRV_Format("AT+CPMS=\"%@\"", store).toLatin1()).isOK()) {
                QRV_Log(QRV_Log_Milestone, "Deleting %d messages from %@", int(ids.size()), sourceID);
                removed = DeleteMessages(ids, &deleted);
            }
        }
    }
    if (removed) QRV_Framework_SMS_Save_Perform(2.0);
    return deleted;
}

// Answers whether any record was removed. Sets *deletedFromModem only after a successful AT+CMGD
// and never clears it, so the caller must pass a valid pointer to an initialised flag.
bool QRV_Framework_SMS_Delete::DeleteMessages(const QStringList& ids, bool* deletedFromModem) {
    const auto debugger = QRV_Framework_Debugger::AuthorizedDebugger();
    // With this setting on, the modem is neither read nor changed, but the raw records are still
    // removed.
    const bool keepOnModem =
        debugger && debugger->QRV_Framework_Debugger_GetBool(QRV_Framework_SMS_DontDelete_DebugKey);
    const auto raws = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Raw);
    bool any = false;
    for (const QString& id : ids) {
        const auto record = raws->GetNode(id);
        // The IDs were collected under locks since released, so a record may have gone in the
        // meantime.
        if (!record) continue;
        const QVariant index = record->objectForKey(QRV_Framework_SMS_Raw_Index_Key);
        bool remove = true;
        if (QRV::isNumber(index) && !keepOnModem) {
            const QByteArray data = record->objectForKey(QRV_Framework_SMS_Raw_Data_Key).toByteArray();
            switch (readStoredLocationAgain(QRV::toInt64(index), data)) {
            case StoredLocation::Same:
                // A refused delete keeps the record, with its index and delete time, for a later
                // pass.
                remove = QRV_Framework_Modem_Send(QRV_Format("AT+CMGD=%lld", QRV::toInt64(index)).toLatin1())
                             .isOK();
                if (remove) *deletedFromModem = true;
                break;
            // The recorded PDU is no longer there, so its record goes, while the message now in
            // the location is left alone.
            case StoredLocation::Other:
                QRV_Log(QRV_Log_Milestone, "StoredLocation %@ holds another PDU now; not deleted", index);
                break;
            case StoredLocation::Empty:
                break;
            case StoredLocation::Unknown:
                // Tried again at the next pass.
                remove = false;
                break;
            }
        }
        if (remove) {
            raws->RemoveChild(id);
            any = true;
        }
    }
    return any;
}

// An empty argument gives "QRV SMS Delete Received: Default". Without an instance there is no
// cache, and the same key is built anew.
QString QRV_Framework_SMS_Delete::GetReceiveDeleteKey(const QString& argument) {
    const QString name = argument.isEmpty() ? QStringLiteral("Default") : argument;
    const auto deleter = Instance();
    if (!deleter) return QRV_Format("QRV SMS Delete Received: %@", name);
    std::lock_guard<std::mutex> guard(deleter->MyMutex);
    auto found = deleter->KeyCache.constFind(name);
    if (found == deleter->KeyCache.constEnd())
        found = deleter->KeyCache.insert(name, QRV_Format("QRV SMS Delete Received: %@", name));
    // Copied out while the lock is still held, since the iterator must not be used once another
    // thread can change the cache.
    return *found;
}

QVariant QRV_Framework_SMS_Delete::GetReceiveDeleteModeForKey(const QString& argument) {
    if (!QRV_Framework_Preferences) return QVariant();
    const QVariant value = QRV_Framework_Preferences->objectForKey(GetReceiveDeleteKey(argument));
    // A preference a user can edit: anything but a number reads as absent.
    return QRV::isNumber(value) ? value : QVariant();
}

void QRV_Framework_SMS_Delete::SetReceiveDeleteMode(const QVariant& mode, const QString& argument) {
    QRV_AssertObject(!mode.isValid() || QRV::isNumber(mode), mode);
    if (!QRV_Framework_Preferences) return;
    QRV_Framework_Preferences->setObject(mode, GetReceiveDeleteKey(argument));
}

// The first number found wins: the source's own key, then "Default" with the store, then plain
// "Default", then the built-in constant. For store SM the second lookup uses "QRV SMS Delete
// Received: Default SM". A source without a store goes from its own key straight to the constant.
double QRV_Framework_SMS_Delete::GetReceiveDeleteTime(const QString& sourceID) {
    QVariant mode = GetReceiveDeleteModeForKey(sourceID);
    const QString store = QRV_Framework_SMS_Source_Store(sourceID);
    if (!mode.isValid() && !store.isNull()) {
        mode = GetReceiveDeleteModeForKey(QRV_Format("Default %@", store));
        if (!mode.isValid()) mode = GetReceiveDeleteModeForKey(QString());
    }
    return mode.isValid() ? QRV::toDouble(mode) : QRV_Framework_SMS_DefaultReceivedDeleteTime;
}

void QRV_Framework_SMS_Delete_PerformDelete(const QRV_Framework_StorageRef& modem) {
    const QRV_Framework_StorageRef target = modem ? modem : QRV_Framework_GetModem();
    const auto deleter = QRV_Framework_SMS_Delete::Instance();
    // Without a started deleter or a modem the request is dropped; marked records keep their
    // delete time and stay due.
    if (!deleter || !target) return;
    deleter->QRV_Framework_Thread_RunCommandWithoutReply(
        {{QStringLiteral("Command"), DeleteSaveCommand}, {DeleteModemKey, QRV::wrap(target)}});
}

void QRV_Framework_SMS_RemoveFromFolders(const QString& messageID) {
    QRV_Framework_SMS_Folders::RemoveMessage(messageID);
}

// Takes the message out of one folder, and deletes it only when no folder holds it any more. A
// message in two folders thus survives the first call, which answers false. True means that the
// message listed raw records, and the caller should then start a delete pass, since none is
// started here.
bool QRV_Framework_SMS_DeleteMessage(const QString& messageID, const QString& folderID) {
    bool marked = false;
    bool changed = false;
    {
        QRV_Framework_SMS_Save_ScopedBlock block;
        if (QRV_Framework_SMS_GetFolder(folderID)) {
            QRV_Framework_SMS_Folders::RemoveMessage_fromFolder(messageID, folderID);
            changed = true;
        }
        if (QRV_Framework_SMS_Folders::FindMessage(messageID).empty()) {
            if (const auto message = QRV_Framework_SMS_GetMessage(messageID)) {
                const QVariant raws = message->objectForKey(QRV_Framework_SMS_Raws_Key);
                const QDateTime now = QRV_Clock::current().now();
                const auto rawNode = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Raw);
                if (QRV::isArray(raws)) {
                    for (const QVariant& id : raws.toList()) {
                        marked = true;
                        // A time of now makes the raw record due at once, but GetMessagesToDelete
                        // passes it over until this change is saved. A message joined from three
                        // PDUs has three such records to mark.
                        if (const auto raw = rawNode->GetNode(id.toString()))
                            raw->setObject(now, QRV_Framework_SMS_Raw_DeleteTime_Key);
                    }
                }
                QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages)->RemoveChild(messageID);
                changed = true;
            }
        }
    }
    if (changed) QRV_Framework_SMS_Save_Perform(2.0);
    return marked;
}

bool QRV_Framework_SMS_EmptyFolder(const QString& folderID) {
    const auto folder = QRV_Framework_SMS_GetFolder(folderID);
    if (!folder) return false;
    bool marked = false;
    for (const QString& id : folder->GetChildrenKeys())
        marked = QRV_Framework_SMS_DeleteMessage(id, folderID) || marked;
    return marked;
}

bool QRV_Framework_SMS_EmptyTrash() {
    const bool marked = QRV_Framework_SMS_EmptyFolder(QRV_Framework_SMS_Folder_Trash);
    // One pass for the whole folder, started after all its messages are marked; null selects the
    // current modem.
    if (marked) QRV_Framework_SMS_Delete_PerformDelete(nullptr);
    return marked;
}
