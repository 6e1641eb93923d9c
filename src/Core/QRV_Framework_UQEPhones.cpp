/*
 * Looks up a modem's record by its model and manufacturer in a process-wide map. The first lookup
 * fills the map from the bundle's XML file, and later ones use only memory. A pair without an
 * entry gets a record made on the spot, which joins the same map. One mutex covers both loading
 * and lookup, so other callers wait while the first one reads the file.
 */
#include "Core/QRV_Framework_UQEPhones.h"

#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_TableFile.h"


#include <mutex>

namespace {

struct PhoneTable {
    bool loaded = false;
    QVariantMap records;   // also holds the unlisted pairs asked for
};

std::mutex& phoneLock() {
    static std::mutex lock;
    return lock;
}

PhoneTable& phones() {
    static PhoneTable t;
    return t;
}

QString keyPart(const QString& name) {
    return QStringLiteral("<") + (name.isNull() ? QStringLiteral("<none>") : name) + QStringLiteral(">");
}

} // namespace

QString _QRV_Framework_UQEPhoneKey(const QString& model, const QString& manufacturer) {
    return keyPart(model) + QLatin1Char('|') + keyPart(manufacturer);
}

QVariantMap _QRV_Framework_ReadPhoneTable(const QString& path) {
    QVariantMap table;
    const auto root = QRV_Framework_LoadTableFile(path, QStringLiteral("PHONES"));
    if (!root) return table;
    for (const auto& device : root->QRV_Framework_XML_Element_GetChildren(QStringLiteral("DEVICE"))) {
        QVariantMap record;
        const QString model = device->QRV_Framework_XML_Element_GetStringChild(QStringLiteral("CGMM"));
        const QString manufacturer = device->QRV_Framework_XML_Element_GetStringChild(QStringLiteral("CGMI"));
        if (!model.isNull()) record.insert(QRV_Framework_UQEPhone_CGMM_Key, model);
        if (!manufacturer.isNull()) record.insert(QRV_Framework_UQEPhone_CGMI_Key, manufacturer);
        const QString uqe = device->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("UQE"));
        if (!uqe.isNull()) {
            bool ok = false;
            // Surrounding blanks are accepted, so " 42 " gives 42. With a malformed number the
            // device still enters the table, but without a "UQE ID".
            const qint64 id = uqe.trimmed().toLongLong(&ok);
            if (ok)
                record.insert(QRV_Framework_UQEPhone_UQEID_Key, id);
            else
                QRV_Log(QRV_Log_Error, "%@: \"UQE\" is not a number: \"%@\"", path, uqe);
        }
        const QString key = _QRV_Framework_UQEPhoneKey(model, manufacturer);
        // A repeated pair is only logged: the insert below replaces the earlier record, so the
        // last entry in the file wins.
        if (table.contains(key)) QRV_Log(QRV_Log_Error, "Duplicate phone entry for %@", key);
        table.insert(key, record);
    }
    return table;
}

QVariantMap _QRV_Framework_GetUQEPhone(const QString& model, const QString& manufacturer) {
    std::lock_guard<std::mutex> guard(phoneLock());
    PhoneTable& t = phones();
    if (!t.loaded) {
        t.records = _QRV_Framework_ReadPhoneTable(QRV_Framework_Application_Resources() + QStringLiteral("/UQEPhones.xml"));
        // Set even when the read gave an empty map, so a missing file is not tried again and each
        // pair then counts as unlisted.
        t.loaded = true;
    }
    const QString key = _QRV_Framework_UQEPhoneKey(model, manufacturer);
    QVariantMap record;
    if (const auto it = t.records.constFind(key); it != t.records.constEnd()) {
        record = it->toMap();
    } else {
        if (!model.isNull()) record.insert(QRV_Framework_UQEPhone_CGMM_Key, model);
        if (!manufacturer.isNull()) record.insert(QRV_Framework_UQEPhone_CGMI_Key, manufacturer);
        record.insert(QRV_Framework_UQEPhone_UQEID_Key, QRV_Framework_UQEPhone_Unlisted);
        t.records.insert(key, record);
    }
    QRV_Log(QRV_Log_Trace, "%@/%@ -> %@", manufacturer, model, record);
    return record;
}
