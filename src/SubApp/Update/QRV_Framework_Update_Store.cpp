/*
 * Carries the update list from the server's answer to the saved file, and builds the query that
 * asks for it. QRV_Framework_Update_CheckQuery makes the query text,
 * QRV_Framework_Update_ParseAnswer turns the reply body into entry records,
 * QRV_Framework_Update_Merge brings "/Updater" in line with them, and QRV_Framework_Update_SaveXML
 * writes that node out through a privileged command. Parsing and merging must be given the same
 * time stamp, because the merge drops each child whose "Last Seen" differs from it.
 */
#include "SubApp/Update/QRV_Framework_Update_Store.h"

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage_Save.h"
#include "Core/QRV_Framework_SystemVersion.h"
#include "Debugging/QRV_Framework_Debugger.h"
#include "HTTP/QRV_Framework_ManagementServer.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Privileged/QRV_Framework_Thread_Privileged.h"
#include "Privileged/QRV_Framework_Update_GetPath.h"
#include "SubApp/Update/QRV_Framework_Update_Keys.h"
#include "TinyXML/QRV_Framework_XML_Document.h"
#include "TinyXML/QRV_Framework_XML_Text.h"

#include <QtCore/QStringConverter>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

namespace {

const QString kIdentityPath = QStringLiteral("/UQE CC");
const QString kIdentityModem = QStringLiteral("Modem");
const QString kIdentitySIM = QStringLiteral("SIM");
const QString kIMEI = QStringLiteral("QRV IMEI");
const QString kCGMR = QStringLiteral("QRV CGMR");
const QString kCIMI = QStringLiteral("QRV CIMI");
const QString kUQEPhone = QStringLiteral("QRV UQE Phone");
const QString kUQEID = QStringLiteral("UQE ID");
constexpr qint64 kUnknownPhone = 999999;

QStringList urlsWithOverride(const QString& debugKey, const QString& configKey) {
    // The tester's server replaces the operator's only in a debug build: a released program must not be
    // pointed elsewhere by a preference.
    if (QRV_Framework_IsDebugBuild()) {
        const QString text = QRV_Framework_Debugger_GetString(debugKey).trimmed();
        if (!text.isEmpty()) return {text};
    }
    return QRV_Framework_ManagementServer_URLs(configKey);
}

QString escaped(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// A complete decimal number (blanks around it allowed, as a server's line breaks put them there).
std::optional<qint64> completeDecimal(const QString& text, int maxDigits) {
    const QString trimmed = text.trimmed();
    // Signs, points and inner blanks are refused, so "42" with a line break after it gives 42,
    // while "+42" and "4 2" give nothing. The callers' limit of at most 12 digits also keeps the
    // value far below the qint64 maximum, so the loop needs no overflow check.
    if (trimmed.isEmpty() || trimmed.size() > maxDigits) return std::nullopt;
    qint64 value = 0;
    for (QChar c : trimmed) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

} // namespace

QStringList QRV_Framework_GetUpdateURLs() {
    return urlsWithOverride(QRV_Framework_Update_UpdaterURL_DebugKey, QRV_Framework_Update_CheckURLs_Key);
}

QStringList QRV_Framework_GetUpdateMonURLs() {
    return urlsWithOverride(QRV_Framework_Update_UpdaterMonURL_DebugKey,
                            QRV_Framework_Update_TrackingURLs_Key);
}

// Eight lower-case hex digits padded with zeros, so 42 becomes "Update: 0000002a". The fixed width
// covers the full quint32 range, and a given ID always names the same child of "/Updater".
QString QRV_Framework_Update_MakeKey(quint32 number) {
    return QRV_Framework_Update_KeyPrefix + QStringLiteral("%1").arg(number, 8, 16, QLatin1Char('0'));
}

QString QRV_Framework_Update_GetUpdatePath(const QRV_Framework_StorageRef& entry) {
    return QRV_Framework_Update_GetPath(entry->objectForKey(QRV_Framework_Update_ID_Key).toString());
}

QVariantMap QRV_Framework_Update_SaveData_Command(const QByteArray& data, const QString& name) {
    QRV_Assert(!data.isNull() && !name.isEmpty());
    return {{QStringLiteral("Command"), QRV_Framework_Update_SaveData_CommandName},
            {QStringLiteral("Data"), data},
            {QStringLiteral("Fule"), name}};
}

bool QRV_Framework_Update_SaveData(const QByteArray& data, const QString& name) {
    const QVariant reply =
        QRV_Framework_Privileged_Execute(QRV_Framework_Update_SaveData_Command(data, name));
    // A reply that is no dictionary counts as failure, while a dictionary without "Failed" counts
    // as success.
    return QRV::isDictionary(reply) && !reply.toMap().value(QStringLiteral("Failed")).toBool();
}

bool QRV_Framework_Update_SaveXML() {
    const QRV_Framework_StorageRef updater =
        QRV_Framework_Storage::Class_GetNode(QRV_Framework_Update_StoragePath);
    if (!updater) return false;
    QRV_Framework_Storage_Save::Snapshot snapshot;
    const auto bytes = QRV_Framework_Storage_Save::QRV_Framework_Storage_MakeXML(updater, true, &snapshot);
    if (!bytes) return false;
    const bool saved = QRV_Framework_Update_SaveData(*bytes, QRV_Framework_Update_FileName);
    // The snapshot is marked saved only once the privileged write has succeeded; marking it
    // earlier would record as saved what a failed write never stored.
    if (saved) QRV_Framework_Storage_Save::QRV_Framework_Storage_MarkSaved(snapshot);
    return saved;
}

QString QRV_Framework_Update_CheckQuery() {
    QString query = QStringLiteral("v=2");
    query += QStringLiteral("&pid=%1").arg(QRV_Framework_ApplicationInfo.ProductNumber);
    query += QStringLiteral("&vid=%1").arg(QRV_Framework_ApplicationInfo.ReleaseNumber);
    // Values other than strings and numbers are dropped together with their name, so no parameter
    // appears for a missing value. Text is percent-encoded, so an "&" inside it becomes "%26" and
    // can't start a new parameter.
    auto add = [&query](const char* name, const QVariant& value) {
        if (!QRV::isString(value) && !QRV::isNumber(value)) return;
        query += QLatin1String(name) +
                 escaped(QRV::isString(value) ? value.toString() : QString::number(value.toLongLong()));
    };
    add("&build=", QRV_Framework_BuildTime_Compat());
    add("&os=", QRV_Framework_SystemVersion.VersionString);
    if (const int language = QRV_Framework_LanguageID()) query += QStringLiteral("&l=%1").arg(language);
    query += QStringLiteral("&utf8=1");
    // The test parameter needs both an authorized debugger and a nonzero option there.
    if (const auto debugger = QRV_Framework_Debugger::AuthorizedDebugger())
        if (QRV::toInt64(debugger->QRV_Framework_Debugger_Get(QRV_Framework_Update_TestUpdate_DebugKey), 0))
            query += QStringLiteral("&test=1");

    if (const QRV_Framework_StorageRef identity = QRV_Framework_Storage::Class_GetNode(kIdentityPath)) {
        // The identity collector keeps these; a record of another kind is dropped with a line in the log
        // rather than trusted.
        const QVariant modem = identity->objectForKey(kIdentityModem);
        const QVariant sim = identity->objectForKey(kIdentitySIM);
        if (QRV::isDictionary(modem)) {
            const QVariantMap record = modem.toMap();
            add("&e=", record.value(kIMEI));
            add("&fw=", record.value(kCGMR));
            const QVariant phone = record.value(kUQEPhone);
            if (QRV::isDictionary(phone)) {
                const QVariant id = phone.toMap().value(kUQEID);
                if (QRV::isNumber(id) && id.toLongLong() != kUnknownPhone) add("&p=", id);
            } else if (phone.isValid()) {
                QRV_Log(QRV_Log_Error, "Phone record of another kind: %@", phone);
            }
        } else if (modem.isValid()) {
            QRV_Log(QRV_Log_Error, "Modem record of another kind");
        }
        if (QRV::isDictionary(sim))
            add("&i=", sim.toMap().value(kCIMI));
        else if (sim.isValid())
            QRV_Log(QRV_Log_Error, "SIM record of another kind");
    }
    return query;
}

// No value means the whole answer is unusable, unlike an empty list, which is a valid answer:
// merging it removes the stored entries. One foreign element rejects everything, whereas a FILE
// with a bad ID is only skipped.
std::optional<QVariantList> QRV_Framework_Update_ParseAnswer(const QByteArray& body, const QDateTime& stamp) {
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    // decode() is lazy: the conversion to a QString above did the work, so the error flag means
    // something only from here on.
    if (decoder.hasError()) {
        QRV_Log(QRV_Log_Error, "Update answer is not UTF-8");
        return std::nullopt;
    }
    QRV_Log(QRV_Log_Trace, "%@", text);
    const auto elements = QRV_Framework_XML_Document_LoadFragment(body);
    if (!elements) {
        QRV_Log(QRV_Log_Error, "Update answer does not parse");
        return std::nullopt;
    }
    QVariantList entries;
    for (const QRV_Framework_XML_ElementRef& file : *elements) {
        if (file->QRV_Framework_XML_Element_Name() != u"FILE") {
            QRV_Log(QRV_Log_Error, "Update answer holds \"%@\": not an answer of the update server",
                    file->QRV_Framework_XML_Element_Name());
            return std::nullopt;
        }
        auto child = [&file](const char* name) {
            return file->QRV_Framework_XML_Element_GetStringChild(QString::fromLatin1(name));
        };
        const auto id = completeDecimal(child("ID"), 10);
        // Ten digits can exceed 32 bits: 4294967295 is accepted, 4294967296 is not. Without this
        // test the cast below would wrap the latter to 0, and it would share the key of ID 0.
        if (!id || *id > 0xFFFFFFFFll) {
            QRV_Log(QRV_Log_Trace, "FILE without a usable ID skipped");
            continue;
        }
        QVariantMap entry{{QRV_Framework_Update_ID_Key, QRV_Framework_Update_MakeKey(quint32(*id))},
                          {QRV_Framework_Update_FirstSeen_Key, stamp},
                          {QRV_Framework_Update_LastSeen_Key, stamp}};
        const std::pair<const char*, QString> texts[] = {{"M", QRV_Framework_Update_Description_Key},
                                                         {"D", QRV_Framework_Update_Title_Key},
                                                         {"L", QRV_Framework_Update_Link_Key},
                                                         {"U", QRV_Framework_Update_TrackingID_Key}};
        for (const auto& [name, key] : texts) {
            const QString value = child(name);
            // A null string leaves the key out, and the merge then removes that key from a known
            // entry; an empty but non-null text is stored.
            if (!value.isNull()) entry.insert(key, value);
        }
        // The number is scaled by 1024, so "300" is stored as 307200. Twelve digits times 1024
        // stay near 10^15, well inside qint64.
        if (const auto size = completeDecimal(child("S"), 12))
            entry.insert(QRV_Framework_Update_Size_Key, *size * 1024);
        // 0 to 4 are stored as 1 to 5, so "2" becomes 3; another value leaves the key out.
        if (const auto type = completeDecimal(child("T"), 1); type && *type <= 4)
            entry.insert(QRV_Framework_Update_Type_Key, *type + 1);
        if (const auto prompt = completeDecimal(child("ub"), 1); prompt && *prompt <= 3)
            entry.insert(QRV_Framework_Update_Prompt_Key, *prompt);
        entries.append(entry);
    }
    QRV_Log(QRV_Log_Trace, "%@", entries);
    return entries;
}

// Works in two passes: first each entry is created or updated, then children not stamped by this
// answer are removed. Keys outside the merge list, such as "Status", "Ignored" and "First Seen",
// keep their stored values in a known entry, so a user's choice to ignore an update outlasts the
// next check.
bool QRV_Framework_Update_Merge(const QRV_Framework_StorageRef& updater, const QVariantList& entries,
                                const QDateTime& stamp) {
    for (const QVariant& value : entries) {
        const QVariantMap entry = value.toMap();
        bool created = false;
        const QRV_Framework_StorageRef node = updater->GetNode(
            entry.value(QRV_Framework_Update_ID_Key).toString(), true, entry, false, &created);
        if (!node || created) continue;
        for (const QString& key : QRV_Framework_Update_MergeKeys) {
            const QVariant fresh = entry.value(key);
            const QVariant stored = node->objectForKey(key);
            if (fresh.isValid() == stored.isValid() && (!fresh.isValid() || QRV::equal(fresh, stored)))
                continue;
            if (fresh.isValid())
                node->setObject(fresh, key);
            else
                node->removeObjectForKey(key);
        }
    }
    // The children are copied under the lock because RemoveChild below alters the very container
    // being walked.
    std::vector<std::pair<QString, QRV_Framework_StorageRef>> children;
    {
        std::lock_guard<std::recursive_mutex> guard(updater->NodeLock());
        for (const auto& [name, child] : updater->GetChildren())
            children.emplace_back(name, child);
    }
    bool removed = false;
    for (const auto& [name, child] : children) {
        const QVariant seen = child->objectForKey(QRV_Framework_Update_LastSeen_Key);
        if (seen.isValid() && !QRV::isDate(seen)) {
            // The file is ours, but it lies where a user could have edited it: treat it as stale.
            QRV_Log(QRV_Log_Error, "\"Last Seen\" of %@ is no date", name);
        }
        // Listed entries got this stamp through "Last Seen", which is a merge key; a child seen
        // only in an earlier answer, or with no date at all, falls through to removal.
        if (QRV::isDate(seen) && seen.toDateTime() == stamp) continue;
        updater->RemoveChild(name);
        removed = true;
    }
    // False only when the answer was empty and there was nothing to remove, that is, when no child
    // was touched.
    return !entries.isEmpty() || removed;
}
