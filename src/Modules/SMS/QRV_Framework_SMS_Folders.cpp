/*
 * Keeps messages in folders. A folder is a child node of the folders storage, and it holds a
 * message when it has a child node named by the message's ID; the message's data stays in the
 * messages storage. A subscription to that storage drives the filing: a change report takes
 * removed IDs out of their folders and sends each added ID through AddMessage, which picks a
 * folder and records the choice in the message. The remaining functions name, list, create and
 * delete folders, holding the folders node's lock where a check and the step after it must not be
 * separated.
 */
#include "Modules/SMS/QRV_Framework_SMS_Folders.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Thread.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Save.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"
#include "Project/QRV_Framework_Project.h"
#include "System/QRV_Framework_Beep.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace {

// Both entries of a change report are dictionaries keyed by message ID; only their keys are used
// here.
const QString AddedNodes = QStringLiteral("Added Nodes");
const QString RemovedNodes = QStringLiteral("Removed Nodes");
const QString DefinedFolderName = QStringLiteral("Folder");
const QString DefinedFolderStandard = QStringLiteral("Standard");

// Empty until registration and again after _Unregister; the assertion in the register function
// relies on this.
QRV_Framework_Storage_SubscriptionRef& messagesSubscription() {
    static QRV_Framework_Storage_SubscriptionRef subscription;
    return subscription;
}

// Folder ID to its name and standard flag. Hold the global mutex for as long as the returned
// reference is used.
QVariantMap& applicationDefinedFolders() {
    static QVariantMap folders;
    return folders;
}

QRV_Framework_StorageRef folders() {
    return QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Folders);
}

// Standard folders first; then folders that both have a name by name ignoring case; a folder without a
// name before one with; otherwise by ID.
bool DefaultFolderLess(const QVariantMap& a, const QVariantMap& b) {
    // The key's presence decides, not its value, so an entry must leave it out when the folder is
    // not standard.
    const bool sa = a.contains(QRV_Framework_SMS_Folder_IsStandardFolder_Key);
    const bool sb = b.contains(QRV_Framework_SMS_Folder_IsStandardFolder_Key);
    if (sa != sb) return sa;
    const QVariant na = a.value(QRV_Framework_SMS_Folder_SpecialName_Key);
    const QVariant nb = b.value(QRV_Framework_SMS_Folder_SpecialName_Key);
    if (QRV::isString(na) && QRV::isString(nb)) {
        // Names that differ only in case, such as "Work" and "work", compare as 0 here and fall
        // through to the ID, which keeps their order definite.
        const int c = na.toString().compare(nb.toString(), Qt::CaseInsensitive);
        if (c != 0) return c < 0;
    } else if (QRV::isString(na) != QRV::isString(nb)) {
        return !QRV::isString(na);
    }
    return a.value(QRV_Framework_SMS_ID_Key).toString() < b.value(QRV_Framework_SMS_ID_Key).toString();
}

} // namespace

// Needs the messages storage to exist, and may run again only after _Unregister.
void QRV_Framework_SMS_Folders::QRV_Framework_SMS_Folders_Register() {
    auto& subscription = messagesSubscription();
    QRV_Assert(!subscription);
    subscription = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages)->Subscribe();
    subscription->SetInvocation(&QRV_Framework_SMS_Folders::MessageStoreChanged);
}

void QRV_Framework_SMS_Folders::_Unregister() {
    messagesSubscription().reset();
}

void QRV_Framework_SMS_Folders::MessageStoreChanged(const QRV_Framework_StorageRef& node,
                                                    const QString& element, const QVariant& value) {
    QRV_Assert(element.isNull() && QRV::isDictionary(value));
    Q_UNUSED(node);
    const QVariantMap change = value.toMap();
    {
        // Removals come first: an ID found in both lists loses its old folders and is then filed
        // afresh. In the other order it would end up in no folder. Saves stay blocked until both
        // loops are done.
        QRV_Framework_SMS_Save_ScopedBlock block;
        for (const QString& id : change.value(RemovedNodes).toMap().keys())
            RemoveMessage(id);
        for (const QString& id : change.value(AddedNodes).toMap().keys())
            AddMessage(id);
    }
    // One request covers the whole change, made after the block has ended.
    QRV_Framework_SMS_Save_Perform(2.0);
}

// Files a message that no folder holds yet. The default folder key remembers the outcome: a folder
// ID when it was filed, an empty text when it was deliberately filed nowhere.
void QRV_Framework_SMS_Folders::AddMessage(const QString& messageID) {
    QRV_Log(QRV_Log_Calls, "%@", messageID);
    // A message already in some folder stays there, so a repeated report neither moves it nor
    // beeps again.
    if (!FindMessage(messageID).empty()) return;
    const auto message = QRV_Framework_SMS_GetMessage(messageID);
    if (!message) return;
    const QVariant defaultFolder = message->objectForKey(QRV_Framework_SMS_DefaultFolder_Key);
    // Filed nowhere on purpose when it arrived: handled already.
    if (QRV::isString(defaultFolder) && defaultFolder.toString().isEmpty()) return;

    const QVariant type = message->objectForKey(QRV_Framework_SMS_Type_Key);
    QVariant folder;
    std::optional<QVariantMap> answer;
    // A type that is missing or not a number becomes -1 and reaches the default case: the folder
    // stays unset, so nothing is filed or recorded.
    switch (QRV::isNumber(type) ? int(QRV::toInt64(type, -1)) : -1) {
    case QRV_Framework_SMS_Type_Draft:
        folder = QRV_Framework_SMS_Folder_Draft;
        break;
    case QRV_Framework_SMS_Type_Received: {
        // Sounds before the project is asked, so even a message that the project files nowhere is
        // heard.
        DoBeep();
        const auto project = QRV_Framework_Project::CurrentProject();
        if (project && project->RespondsTo(QRV_Framework_ProjectHook::SMS_CheckReceived))
            answer = project->QRV_Framework_Project_SMS_CheckReceived(message);
        folder = answer ? answer->value(QRV_Framework_Project_SMS_CheckReceived_FolderID) : QVariant();
        // Without a project, an answer or a folder ID in it, the message goes to the inbox.
        if (QRV::isAbsent(folder)) folder = QRV_Framework_SMS_Folder_Inbox;
        break;
    }
    case QRV_Framework_SMS_Type_Outgoing:
        // Any valid value under the sent key counts as sent, whatever it is.
        folder = message->objectForKey(QRV_Framework_SMS_Sent_Key).isValid()
                     ? QRV_Framework_SMS_Folder_Sent
                     : QRV_Framework_SMS_Folder_Outbox;
        break;
    default:
        break;
    }
    if (QRV::isString(folder) && !folder.toString().isEmpty()) {
        message->setString(folder, QRV_Framework_SMS_DefaultFolder_Key);
        // An empty folder ID chosen by the project takes neither branch: the message is not filed
        // and no choice is recorded.
        AddMessage_toFolder(messageID, folder.toString());
    } else if (QRV::isNull(folder)) {
        // The empty text makes the early return above apply when this message is reported again.
        message->setString(QStringLiteral(""), QRV_Framework_SMS_DefaultFolder_Key);
    }
    // Independent of the filing, so the project gets its info back for a message that went into no
    // folder too.
    if (answer && answer->contains(QRV_Framework_Project_SMS_CheckReceived_Info)) {
        const auto project = QRV_Framework_Project::CurrentProject();
        if (project && project->RespondsTo(QRV_Framework_ProjectHook::SMS_ProcessReceived_Info)) {
            const QVariant info = answer->value(QRV_Framework_Project_SMS_CheckReceived_Info);
            // The queued call must not keep the project alive; if the project is gone by then, the
            // call does nothing. The message and info are captured by value and outlast this
            // method.
            std::weak_ptr<QRV_Framework_Project> weak = project;
            project->QRV_Framework_Thread_Invoke([weak, message, info] {
                if (const auto p = weak.lock())
                    p->QRV_Framework_Project_SMS_ProcessReceived_Info(message, info);
            });
        }
    }
}

// Creates a missing folder on the way; an empty folder ID yields no folder and the call has no
// effect.
void QRV_Framework_SMS_Folders::AddMessage_toFolder(const QString& messageID, const QString& folderID) {
    const auto folder = GetFolder_Create(folderID, true);
    if (folder) folder->CreateNode(messageID);
}

void QRV_Framework_SMS_Folders::RemoveMessage(const QString& messageID) {
    QRV_Log(QRV_Log_Calls, "%@", messageID);
    // The loop runs over FindMessage's own list, so removing children cannot disturb the walk, and
    // the folders node is no longer locked by it.
    for (const auto& folder : FindMessage(messageID))
        folder->RemoveChild(messageID);
}

void QRV_Framework_SMS_Folders::RemoveMessage_fromFolder(const QString& messageID, const QString& folderID) {
    // Looks the folder up without creating it, so an unknown ID is ignored.
    if (const auto folder = QRV_Framework_SMS_GetFolder(folderID)) folder->RemoveChild(messageID);
}

// Several folders may hold the same message. The lock covers the search only: a folder in the
// result can have changed before the caller uses it.
std::vector<QRV_Framework_StorageRef> QRV_Framework_SMS_Folders::FindMessage(const QString& messageID) {
    std::vector<QRV_Framework_StorageRef> found;
    const auto node = folders();
    std::lock_guard<std::recursive_mutex> guard(node->NodeLock());
    for (const auto& [name, folder] : node->GetChildren())
        if (folder->hasChild(messageID)) found.push_back(folder);
    return found;
}

QRV_Framework_StorageRef QRV_Framework_SMS_Folders::GetFolder_Create(const QString& folderID, bool create) {
    if (folderID.isEmpty()) return nullptr;
    const auto node = folders();
    if (!create) return node->GetNode(folderID);
    // The new node stores its own ID as data, which the standard folder test and the deletion read
    // back later.
    return node->GetNode(folderID, true, QVariantMap{{QRV_Framework_SMS_ID_Key, folderID}}, false);
}

// Looks in the built-in table, then among the application's definitions, then falls back to the
// common text -300. A definition for a built-in ID therefore never changes its name: the trash
// folder gets text -305 regardless. The standard pointer may be null.
QString QRV_Framework_SMS_Folders::GetSpecialNameForFolder_StandardFolder(const QString& folderID,
                                                                          bool* standard) {
    static const std::pair<QString, int> Standard[] = {{QRV_Framework_SMS_Folder_Inbox, -301},
                                                       {QRV_Framework_SMS_Folder_Outbox, -302},
                                                       {QRV_Framework_SMS_Folder_Draft, -303},
                                                       {QRV_Framework_SMS_Folder_Sent, -304},
                                                       {QRV_Framework_SMS_Folder_Trash, -305}};
    for (const auto& [id, text] : Standard) {
        if (folderID == id) {
            if (standard) *standard = true;
            return QRV_Framework_GetString(text);
        }
    }
    {
        // GetFolderList calls this while holding the folders node's lock, so the order is node
        // lock, then global mutex. Code that holds the global mutex must not go on to take the
        // node lock.
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        const QVariant defined = applicationDefinedFolders().value(folderID);
        if (QRV::isDictionary(defined)) {
            const QVariantMap entry = defined.toMap();
            if (standard) *standard = QRV::toBool(entry.value(DefinedFolderStandard));
            return entry.value(DefinedFolderName).toString();
        }
    }
    if (standard) *standard = false;
    return QRV_Framework_GetString(-300);
}

// Entries are collected under the lock and sorted after it is released, so the list is a snapshot.
QVariantList QRV_Framework_SMS_Folders::GetFolderList() {
    std::vector<QVariantMap> entries;
    {
        const auto node = folders();
        std::lock_guard<std::recursive_mutex> guard(node->NodeLock());
        for (const auto& [id, folder] : node->GetChildren()) {
            bool standard = false;
            const QString special = GetSpecialNameForFolder_StandardFolder(id, &standard);
            const QString own = folder->stringForKey(QRV_Framework_SMS_Folder_Name_Key);
            // Despite its key, this carries the folder's own name when one is set, and the sort
            // uses it. Only a null own name falls back to the special one; an empty text is kept.
            QVariantMap entry{{QRV_Framework_SMS_ID_Key, id},
                              {QRV_Framework_SMS_Folder_SpecialName_Key, own.isNull() ? special : own}};
            if (standard) entry.insert(QRV_Framework_SMS_Folder_IsStandardFolder_Key, QRV::boolean(true));
            entries.push_back(entry);
        }
    }
    std::stable_sort(entries.begin(), entries.end(), DefaultFolderLess);
    QVariantList list;
    for (const auto& entry : entries)
        list.append(entry);
    return list;
}

QString QRV_Framework_SMS_Folders::GetFolderDisplayName(const QString& folderID) {
    const auto folder = QRV_Framework_SMS_GetFolder(folderID);
    // A missing folder gives a null text rather than the fallback name.
    if (!folder) return QString();
    const QString own = folder->stringForKey(QRV_Framework_SMS_Folder_Name_Key);
    return own.isNull() ? GetSpecialNameForFolder_StandardFolder(folderID) : own;
}

// A null text means silence: no preferences, the value false, or a value that is neither a boolean
// nor a text. True and the empty text both select the default file, and any other text is the
// sound itself.
QString QRV_Framework_SMS_Folders::GetBeep() {
    if (!QRV_Framework_Preferences) return QString();
    const QVariant value = QRV_Framework_Preferences->objectForKey(QRV_Framework_Preferences_SMS_Beep);
    if (QRV::isBool(value)) return QRV::toBool(value) ? QRV_Framework_SMS_DefaultBeepFile : QString();
    if (QRV::isString(value))
        return value.toString().isEmpty() ? QRV_Framework_SMS_DefaultBeepFile : value.toString();
    return QString();
}

void QRV_Framework_SMS_Folders::DoBeep() {
    const QString sound = GetBeep();
    if (!sound.isNull()) QRV_Framework_Beep(sound);
}

// --- Functions
// ------------------------------------------------------------------------------------------------------

void QRV_Framework_SMS_CreateStandardFolders() {
    for (const QString& id : QRV_Framework_SMS_SpecialFolders)
        QRV_Framework_SMS_Folders::GetFolder_Create(id, true);
}

QRV_Framework_StorageRef QRV_Framework_SMS_CreateNewFolder() {
    const auto node = folders();
    // Held from the ID check to the creation, so no other thread can take the chosen ID in
    // between.
    std::lock_guard<std::recursive_mutex> guard(node->NodeLock());
    QString id = QRV_framework_SMS_CreateID();
    while (node->hasChild(id))
        id = QRV_framework_SMS_CreateID();
    return QRV_Framework_SMS_Folders::GetFolder_Create(id, true);
}

QRV_Framework_StorageRef QRV_Framework_SMS_GetFolder(const QString& folderID) {
    return QRV_Framework_SMS_Folders::GetFolder_Create(folderID, false);
}

bool QRV_Framework_SMS_IsStandardFolder(const QRV_Framework_StorageRef& folder) {
    if (!folder) return false;
    // Goes by the ID stored in the node; a folder without a text there is not standard.
    const QVariant id = folder->objectForKey(QRV_Framework_SMS_ID_Key);
    return QRV::isString(id) && QRV_Framework_SMS_SpecialFolders.contains(id.toString());
}

bool QRV_Framework_SMS_FolderIsDeletable(const QRV_Framework_StorageRef& folder) {
    // The answer can be outdated at once unless the caller holds the folder's lock, as the
    // deletion below does.
    return folder && folder->GetChildCount() == 0 && !QRV_Framework_SMS_IsStandardFolder(folder);
}

// Holds the parent's and the folder's lock together, so no message can be filed between the
// emptiness check and the removal. Answers false when the folder is null, standard, not empty or
// without a text ID.
bool QRV_Framework_SMS_DeleteFolder(const QRV_Framework_StorageRef& folder) {
    if (!folder) return false;
    const auto node = folders();
    bool removed = false;
    for (;;) {
        std::unique_lock<std::recursive_mutex> outer(node->NodeLock());
        // Another thread may hold the folder's lock and want the parent's; blocking here could
        // leave both waiting forever.
        std::unique_lock<std::recursive_mutex> inner(folder->NodeLock(), std::try_to_lock);
        if (!inner.owns_lock()) {
            // Never wait for the folder's lock while holding the parent's.
            outer.unlock();
            { std::lock_guard<std::recursive_mutex> wait(folder->NodeLock()); }
            // Nothing was decided yet, so the next round takes both locks anew and tests the
            // folder's state then.
            continue;
        }
        if (QRV_Framework_SMS_FolderIsDeletable(folder) &&
            QRV::isString(folder->objectForKey(QRV_Framework_SMS_ID_Key))) {
            folder->RemoveNode();
            removed = true;
        }
        // Reached with both locks held, whether or not the folder went; only a busy lock repeats
        // the loop.
        break;
    }
    // Both locks were released on leaving the loop, so the save is requested without holding
    // either.
    if (removed) QRV_Framework_SMS_Save_Perform(2.0);
    return removed;
}

// Gives an ID a name and flag but creates no folder. Each ID may be defined once.
void QRV_Framework_SMS_DefineSpecialFolder(const QString& folderID, bool standard, int textNumber) {
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    QVariantMap& defined = applicationDefinedFolders();
    QRV_AssertObject(!defined.contains(folderID), folderID);
    // The text is looked up now and kept, so a later change of language does not alter this name.
    QVariantMap entry{{DefinedFolderName, QRV_Framework_GetString(textNumber)}};
    if (standard) entry.insert(DefinedFolderStandard, QRV::boolean(true));
    defined.insert(folderID, entry);
}
