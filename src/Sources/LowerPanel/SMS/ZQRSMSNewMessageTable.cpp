#include "Sources/LowerPanel/SMS/ZQRSMSNewMessageTable.h"

#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage_SaveInfo.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Save.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QSet>
#include <QtCore/QVariantMap>

#include <map>

namespace {

struct Table {
    bool initialised = false;
    QVariantMap Info;                        // thread key -> {ID: YES, ..., indicator}
    std::map<QString, QSet<QString>> Delete; // thread key -> IDs not met again in this pass
    bool NeedsSave = false;
};

Table& table() {
    static Table t;
    return t;
}

QVariantMap storedTable() {
    const QVariant stored = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Global)
                                ->objectForKey(ZQRSMS_NewMessageTable_Key);
    // The table comes from a user file: anything but a dictionary of dictionaries counts as none.
    QVariantMap result;
    if (!QRV::isDictionary(stored)) return result;
    const QVariantMap map = stored.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (QRV::isDictionary(it.value())) result.insert(it.key(), it.value());
    return result;
}

void InitTable() {
    Table& t = table();
    t.Info = storedTable();
    t.Delete.clear();
    for (auto it = t.Info.cbegin(); it != t.Info.cend(); ++it) {
        QSet<QString> ids;
        const QVariantMap entry = it.value().toMap();
        for (auto id = entry.cbegin(); id != entry.cend(); ++id)
            if (id.key() != ZQRSMS_NewMessageIndicator_Key) ids.insert(id.key());
        t.Delete[it.key()] = ids;
    }
}

void Init() {
    Table& t = table();
    if (t.initialised) return;
    t.initialised = true;
    QRV_Framework_Storage_SaveInfo_SaveElements(
        {ZQRSMS_NewMessageTable_Key}, {QRV_Framework_SMS_GetStorageName(QRV_Framework_SMS_Storage_Global)});
    InitTable();
}

void PerformDeletes() {
    Table& t = table();
    for (const auto& [key, ids] : t.Delete) {
        if (ids.isEmpty() || !t.Info.contains(key)) continue;
        QVariantMap entry = t.Info.value(key).toMap();
        for (const QString& id : ids)
            entry.remove(id);
        t.NeedsSave = true;
        if (entry.isEmpty())
            t.Info.remove(key);
        else
            t.Info.insert(key, entry);
    }
}

void PerformSave() {
    Table& t = table();
    // Thread keys are phone numbers: only at the debug level.
    QRV_Log(QRV_Log_Calls, "New-message table: %@", t.Info);
    QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Global)
        ->setObject(t.Info, ZQRSMS_NewMessageTable_Key);
    QRV_Framework_SMS_Save_Perform(2.0);
    t.NeedsSave = false;
}

} // namespace

void ZQRSMS_AddNewMessage(const QString& messageID, const QString& threadKey) {
    Init();
    Table& t = table();
    QVariantMap entry = t.Info.value(threadKey).toMap();
    if (!entry.contains(messageID)) {
        entry.insert(messageID, true);
        entry.insert(ZQRSMS_NewMessageIndicator_Key, true);
        t.Info.insert(threadKey, entry);
        t.NeedsSave = true;
    }
    if (auto it = t.Delete.find(threadKey); it != t.Delete.end()) it->second.remove(messageID);
}

void ZQRSMS_AddMessagesComplete() {
    Init();
    PerformDeletes();
    if (table().NeedsSave) PerformSave();
    InitTable();
}

void ZQRSMS_AddSomeMessagesComplete() {
    Init();
    if (table().NeedsSave) PerformSave();
    // The next pass starts again from every ID of the table.
    InitTable();
}

bool ZQRSMS_CheckNewMessage(const QString& threadKey) {
    Init();
    return QRV::toBool(table().Info.value(threadKey).toMap().value(ZQRSMS_NewMessageIndicator_Key), false);
}

void ZQRSMS_ResetNewMessage(const QString& threadKey) {
    Init();
    Table& t = table();
    QVariantMap entry = t.Info.value(threadKey).toMap();
    if (!QRV::toBool(entry.value(ZQRSMS_NewMessageIndicator_Key), false)) return;
    entry.remove(ZQRSMS_NewMessageIndicator_Key);
    if (entry.isEmpty())
        t.Info.remove(threadKey);
    else
        t.Info.insert(threadKey, entry);
    PerformSave();
}

void _ZQRSMS_NewMessageTable_Reset() {
    table() = Table{};
}
