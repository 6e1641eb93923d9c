/*
 * Finds the profile of a network by the longest prefix of an IMSI that occurs in two XML tables,
 * the project's and the UQE one. The first lookup reads both files, turns each network element
 * into a map and groups maps of one prefix into a list. After that the tables stay as they are,
 * and only a cache of found entries grows. One lock guards tables and cache together; the
 * functions that pick out a default profile, an id or a name work on the copy a lookup returns.
 */
#include "Modules/QRV_Framework_Profiles.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Log.h"
#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_TableFile.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QHash>

#include <mutex>

namespace {

// Prefixes shorter than this never match, so a short IMSI cannot pick a whole country's profile.
constexpr int kShortestLookupPrefix = 5;
// A prefix of four characters is accepted on reading, but lookups stop at five, so such an entry
// is never found by IMSI.
constexpr int kShortestTablePrefix = 4;

struct ProfileTables {
    bool loaded = false;
    QVariantMap uqe;        // source 2
    QVariantMap project;    // source 3
    QHash<QString, QVariant> cache;   // full IMSI -> entry found (misses are not kept)
    qsizetype longestPrefix = 0;      // no longer prefix can match, however long the IMSI
};

// A static inside a function is built on first use, and by one thread only, so the lock exists
// even for a lookup made while other static objects are being set up.
std::mutex& profileLock() {
    static std::mutex lock;
    return lock;
}

ProfileTables& tables() {
    static ProfileTables t;
    return t;
}

// Blanks around the number are accepted: " 310 " gives 310. On failure the invalid result makes
// makeProfile leave out the id and keep the rest of the profile.
QVariant decimalNumber(const QString& text, const QString& path) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (ok) return QVariant(value);
    QRV_Log(QRV_Log_Error, "%@: \"UQE\" is not a number: \"%@\"", path, text);
    return QVariant();
}

// Missing attributes and elements leave their keys out, so readers must expect a key to be absent.
// Only null texts are dropped; an empty text that is not null is kept.
QVariantMap makeProfile(const QRV_Framework_XML_ElementRef& network, int source, const QString& path) {
    QVariantMap profile;
    const QString imsi = network->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("IMSI"));
    // The tables ship with the application: a short or missing prefix is a fault of the bundle.
    QRV_AssertObject(imsi.size() >= kShortestTablePrefix, path);
    profile.insert(QRV_Framework_Proflle_IMSI_Key, imsi);
    const QString uqe = network->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("UQE"));
    if (!uqe.isNull()) {
        const QVariant id = decimalNumber(uqe, path);
        if (id.isValid()) profile.insert(QRV_Framework_Proflle_UQEID_Key, id);
    }
    const QString name = network->QRV_Framework_XML_Element_GetStringChild(QStringLiteral("Name"));
    if (!name.isNull()) profile.insert(QRV_Framework_Proflle_Name_Key, name);
    const QString center = network->QRV_Framework_XML_Element_GetStringChild(QStringLiteral("SMS-SC"));
    if (!center.isNull()) profile.insert(QRV_Framework_Proflle_ServiceCenter_Key, center);

    if (const auto gprs = network->QRV_Framework_XML_Element_GetChild(QStringLiteral("GPRS"))) {
        QVariantMap settings;
        const std::pair<const char*, const QString*> texts[] = {
            {"APN", &QRV_Framework_Profile_GPRS_APN_Key},
            {"User", &QRV_Framework_Profile_GPRS_User_Key},
            {"Password", &QRV_Framework_Profile_GPRS_Password_Key},
            {"Proxy-File", &QRV_Framework_Profile_GPRS_ProxyFile_Key},
            {"HTTP-Proxy", &QRV_Framework_Profile_GPRS_HTTPProxy_Key},
        };
        for (const auto& [element, key] : texts) {
            const QString value = gprs->QRV_Framework_XML_Element_GetStringChild(QString::fromLatin1(element));
            if (!value.isNull()) settings.insert(*key, value);
        }
        if (const auto dns = gprs->QRV_Framework_XML_Element_GetChild(QStringLiteral("DNS"))) {
            QVariantList servers;
            for (const auto& server : dns->QRV_Framework_XML_Element_GetChildren(QStringLiteral("Server"))) {
                const auto text = server->QRV_Framework_XML_Element_FirstText();
                if (text && !text->QRV_Framework_XML_Text_Text().isEmpty())
                    servers.append(text->QRV_Framework_XML_Text_Text());
            }
            // Inserted even when no server had a text: a bare DNS element gives an empty list, and
            // with it a GPRS entry, whereas a missing one gives no key.
            settings.insert(QRV_Framework_Profile_GPRS_DNS_Key, servers);
        }
        // The element's presence alone is the setting; its content is not read. Without it the key
        // is absent, not false.
        if (gprs->QRV_Framework_XML_Element_GetChild(QStringLiteral("AskCredentials")))
            settings.insert(QRV_Framework_Profile_GPRS_AskCredentials_Key, true);
        if (!settings.isEmpty()) profile.insert(QRV_Framework_Profile_GPRS_Key, settings);
    }
    profile.insert(QRV_Framework_Proflle_Source_Key, qint64(source));
    return profile;
}

// Several profiles of one prefix form a list in ascending "UQE ID"; a profile without one goes last.
void insertProfile(QVariantMap& table, const QVariantMap& profile) {
    const QString prefix = profile.value(QRV_Framework_Proflle_IMSI_Key).toString();
    auto it = table.find(prefix);
    if (it == table.end()) {
        table.insert(prefix, profile);
        return;
    }
    // The first profile of a prefix is stored as a plain map, and the second turns the entry into
    // a list. Readers therefore meet both shapes, which firstProfile evens out.
    QVariantList list = it->typeId() == QMetaType::QVariantList ? it->toList() : QVariantList{*it};
    const QVariant id = profile.value(QRV_Framework_Proflle_UQEID_Key);
    qsizetype at = list.size();
    if (id.isValid()) {
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QVariant other = list[i].toMap().value(QRV_Framework_Proflle_UQEID_Key);
            if (other.isValid() && other.toLongLong() > id.toLongLong()) {
                at = i;
                break;
            }
        }
    }
    list.insert(at, profile);
    *it = list;
}

// The caller must hold profileLock(); the mutex is not recursive, so locking here again would
// hang. A file that cannot be loaded gives an empty table, and the loaded flag is set all the
// same, so it is not read again at each lookup.
void loadTablesLocked() {
    ProfileTables& t = tables();
    if (t.loaded) return;
    const QString resources = QRV_Framework_Application_Resources();
    t.uqe = _QRV_Framework_ReadNetworkTable(resources + QStringLiteral("/Networks-UQE.xml"),
                                            QRV_Framework_ProfileSource_UQE);
    t.project = _QRV_Framework_ReadNetworkTable(resources + QStringLiteral("/Networks-Project.xml"),
                                                QRV_Framework_ProfileSource_Project);
    // With prefixes of five and six characters the result is 6, so the search for a 15-digit IMSI
    // starts at length 6 and skips nine lengths that cannot match.
    for (const QVariantMap* table : {&t.uqe, &t.project})
        for (auto it = table->cbegin(); it != table->cend(); ++it) t.longestPrefix = qMax(t.longestPrefix, it.key().size());
    t.loaded = true;
}

// An invalid entry, as a lookup without a match returns, becomes an empty map, so callers can ask
// for keys without checking first.
QVariantMap firstProfile(const QVariant& entry) {
    if (entry.typeId() == QMetaType::QVariantList) {
        const QVariantList list = entry.toList();
        return list.isEmpty() ? QVariantMap() : list.first().toMap();
    }
    return entry.toMap();
}

} // namespace

// Works on a local table and takes no lock, which is why loadTablesLocked can call it while
// holding the lock.
QVariantMap _QRV_Framework_ReadNetworkTable(const QString& path, int source) {
    QRV_Assert(source == QRV_Framework_ProfileSource_UQE || source == QRV_Framework_ProfileSource_Project);
    QVariantMap table;
    const auto root = QRV_Framework_LoadTableFile(path, QStringLiteral("Networks"));
    if (!root) return table;
    for (const auto& network : root->QRV_Framework_XML_Element_GetChildren(QStringLiteral("Network")))
        insertProfile(table, makeProfile(network, source, path));
    return table;
}

// With a longest prefix of 6, the IMSI 123456789 is tried as 123456 and then 12345. At equal
// length the project's entry wins, but a longer UQE prefix beats a shorter project one. An IMSI of
// fewer than five characters gives an invalid result, as does one without a match.
QVariant QRV_Framework_GetProfile(const QString& imsi) {
    QRV_Assert(!imsi.isNull());
    std::lock_guard<std::mutex> guard(profileLock());
    loadTablesLocked();
    ProfileTables& t = tables();
    if (const auto cached = t.cache.constFind(imsi); cached != t.cache.constEnd()) return *cached;
    for (qsizetype length = qMin(imsi.size(), t.longestPrefix); length >= kShortestLookupPrefix; --length) {
        const QString prefix = imsi.left(length);
        QVariant entry = t.project.value(prefix);
        if (!entry.isValid()) entry = t.uqe.value(prefix);
        if (entry.isValid()) {
            t.cache.insert(imsi, entry);
            return entry;
        }
    }
    return QVariant();
}

// Returned by value, so changes the caller makes do not reach the shared table.
QVariantMap QRV_Framework_GetProjectProfiles() {
    std::lock_guard<std::mutex> guard(profileLock());
    loadTablesLocked();
    return tables().project;
}

// A null text stands for the IMSI the current modem reports. An empty text is not null: it is
// looked up as it is, matches nothing and gives an empty map.
QVariantMap QRV_Framework_DefaultProfile(const QString& imsi) {
    QString subscriber = imsi;
    if (subscriber.isNull()) {
        const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
        const QVariant cimi = modem ? modem->objectForKey(QStringLiteral("QRV CIMI")) : QVariant();
        if (!QRV::isString(cimi)) return QVariantMap();
        subscriber = cimi.toString();
    }
    return firstProfile(QRV_Framework_GetProfile(subscriber));
}

QVariant QRV_Framework_GetUQEID(const QString& imsi) {
    // Null is caught here because QRV_Framework_GetProfile asserts that it gets none.
    if (imsi.isNull()) return QVariant();
    const QVariant id = firstProfile(QRV_Framework_GetProfile(imsi)).value(QRV_Framework_Proflle_UQEID_Key);
    // decimalNumber stores ids as 64-bit integers, so a missing id fails this test and is answered
    // with an invalid value.
    return id.typeId() == QMetaType::LongLong ? id : QVariant();
}

QString QRV_Framework_GetUQEName(const QString& imsi) {
    if (imsi.isNull()) return QString();
    // Where several profiles share the prefix, only the first one's name counts.
    const QVariant name = firstProfile(QRV_Framework_GetProfile(imsi)).value(QRV_Framework_Proflle_Name_Key);
    return name.typeId() == QMetaType::QString ? name.toString() : QString();
}
