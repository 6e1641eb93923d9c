/*
 * Turns a connection profile into the modem's "Profile" element and looks for a place for it among
 * the stored ones. CreateProfile yields the element; the finders compare it, or a single named
 * child, with the stored elements and answer an index, where 0 means none. FindProfileIndices
 * gathers the taken indices, from which FreeIndex picks a new one. Each search passes over a
 * stored profile without an index above 0, since its index could not be told from "not found".
 */
#include "HuaweiHTTP/QRV_Framework_HuaweiHTTPProfile_Parse.h"

#include "Devices/HuaweiHTTP/QRV_Framework_HuaweiHTTP.h"
#include "HuaweiHTTP/QRV_Framework_HuaweiHTTP_Parse.h"
#include "Modules/QRV_Framework_Profiles.h"

#include <QtCore/QStringList>

#include <algorithm>

namespace {

// A profile that yields no "ReadOnly" number counts as writable; any number other than 0 protects
// it.
bool isWritable(const QRV_Framework_XML_ElementRef& profile) {
    return QRV_Framework_HuaweiHTTP_IntegerChild(profile, QStringLiteral("ReadOnly")).value_or(0) == 0;
}

// No number gives 0, the finders' own value for "none", so callers check for an index above 0
// before they use it.
int indexOf(const QRV_Framework_XML_ElementRef& profile) {
    return QRV_Framework_HuaweiHTTP_IntegerChild(profile, QStringLiteral("Index")).value_or(0);
}

// A value of another type gives a null string, not its converted text: a number stored as the APN
// ends as no APN.
QString textOf(const QVariant& value) {
    return QRV::isString(value) ? value.toString() : QString();
}

} // namespace

QRV_Framework_HuaweiHTTP_ProfileIndices
QRV_Framework_HuaweiHTTP_FindProfileIndices(const QRV_Framework_HuaweiHTTP_Profiles& profiles) {
    QRV_Framework_HuaweiHTTP_ProfileIndices indices;
    for (const QRV_Framework_XML_ElementRef& profile : profiles) {
        const int index = indexOf(profile);
        // An entry without a usable index enters neither list: indices 1, 0 and 3, with 3
        // read-only, give all = 1, 3 and writable = 1.
        if (index <= 0) continue;
        indices.all.append(index);
        if (isWritable(profile)) indices.writable.append(index);
    }
    return indices;
}

// The name comes back at full length, so a long one differs from the cut text that CreateProfile
// puts into the element.
QString QRV_Framework_HuaweiHTTP_GetProfileName(const QVariantMap& profile, const QString& imsi) {
    const QString name = textOf(profile.value(QRV_Framework_Proflle_Name_Key));
    if (!name.isEmpty()) return name;
    if (!imsi.isEmpty()) return QStringLiteral("QRV %1").arg(imsi);
    return QStringLiteral("Unknown");
}

QRV_Framework_XML_ElementRef QRV_Framework_HuaweiHTTP_CreateProfile(const QVariantMap& profile,
                                                                    const QString& imsi, QString* error) {
    // A profile without this map gives an empty APN, user name and password; these pass the length
    // check and go into the element as empty texts.
    const QVariantMap gprs = profile.value(QRV_Framework_Profile_GPRS_Key).toMap();
    const QString apn = textOf(gprs.value(QRV_Framework_Profile_GPRS_APN_Key));
    const QString user = textOf(gprs.value(QRV_Framework_Profile_GPRS_User_Key));
    const QString password = textOf(gprs.value(QRV_Framework_Profile_GPRS_Password_Key));
    // The name only labels the profile: a long one is cut. APN and credentials cut would dial another APN
    // or fail to log in, so those are refused.
    QString name = QRV_Framework_HuaweiHTTP_GetProfileName(profile, imsi);
    if (name.size() > QRV_Framework_HuaweiHTTP_MaxProfileText) {
        // Sizes count UTF-16 units, so a surrogate pair can straddle the cut: with its first half
        // at position 31, keep drops from 32 to 31 and the whole character goes.
        qsizetype keep = QRV_Framework_HuaweiHTTP_MaxProfileText;
        if (name.at(keep - 1).isHighSurrogate()) --keep; // never half a character
        name.truncate(keep);
    }
    const std::pair<const char*, const QString*> limited[] = {
        {"APN", &apn}, {"user name", &user}, {"password", &password}};
    for (const auto& [what, text] : limited) {
        // Exactly 32 units pass and 33 are refused. The first text over the limit is the one named
        // in the error, and nothing has been built by then.
        if (text->size() > QRV_Framework_HuaweiHTTP_MaxProfileText) {
            if (error) {
                *error = QStringLiteral("The %1 has %2 characters; the modem keeps at most %3")
                             .arg(QString::fromLatin1(what))
                             .arg(text->size())
                             .arg(QRV_Framework_HuaweiHTTP_MaxProfileText);
            }
            return nullptr;
        }
    }
    auto element = std::make_shared<QRV_Framework_XML_Element>(QStringLiteral("Profile"));
    // CompareProfiles walks these children, so adding or changing one here also changes which
    // stored profiles count as an exact match.
    const std::pair<const char*, QString> children[] = {{"IsValid", QStringLiteral("1")},
                                                        {"Name", name},
                                                        {"ApnIsStatic", QStringLiteral("1")},
                                                        {"ApnName", apn},
                                                        {"DailupNum", QStringLiteral("*99#")},
                                                        {"Username", user},
                                                        {"Password", password},
                                                        {"AuthMode", QStringLiteral("0")},
                                                        {"IpIsStatic", QStringLiteral("0")},
                                                        {"DnsIsStatic", QStringLiteral("0")},
                                                        {"ReadOnly", QStringLiteral("0")}};
    for (const auto& [child, text] : children)
        QRV_Framework_HuaweiHTTP_AddChildString(element, QString::fromLatin1(child), text);
    return element;
}

// The comparison runs one way: further children of the stored profile, such as its "Index", do not
// matter. An element without children would therefore match any stored profile.
bool QRV_Framework_HuaweiHTTP_CompareProfiles(const QRV_Framework_XML_ElementRef& stored,
                                              const QRV_Framework_XML_ElementRef& profile) {
    if (!stored || !profile) return false;
    for (const QRV_Framework_XML_ElementRef& child : profile->QRV_Framework_XML_Element_GetChildren()) {
        const QString name = child->QRV_Framework_XML_Element_Name();
        const QString mine = QRV_Framework_HuaweiHTTP_GetChildValue(profile, name);
        const QString theirs = QRV_Framework_HuaweiHTTP_GetChildValue(stored, name);
        // Null means the child is missing and needs its own test, because QString holds null and
        // empty to be equal: an empty "Password" here and none in the stored profile would
        // otherwise match.
        if (theirs.isNull() || theirs != mine) return false;
    }
    return true;
}

int QRV_Framework_HuaweiHTTP_FindExactProfile(const QRV_Framework_HuaweiHTTP_Profiles& profiles,
                                              const QRV_Framework_XML_ElementRef& profile) {
    for (const QRV_Framework_XML_ElementRef& stored : profiles) {
        // Writability is not asked for separately: an element from CreateProfile carries
        // "ReadOnly" 0 and so matches only a stored profile with that same text.
        if (indexOf(stored) > 0 && QRV_Framework_HuaweiHTTP_CompareProfiles(stored, profile))
            return indexOf(stored);
    }
    return 0;
}

int QRV_Framework_HuaweiHTTP_FindProfile(const QRV_Framework_HuaweiHTTP_Profiles& profiles,
                                         const QString& element, const QString& value) {
    for (const QRV_Framework_XML_ElementRef& stored : profiles) {
        // List order decides between several matches, not the lowest index. An empty value also
        // matches a profile that lacks the element, as a null text equals an empty one.
        if (indexOf(stored) > 0 && isWritable(stored) &&
            QRV_Framework_HuaweiHTTP_GetChildValue(stored, element) == value)
            return indexOf(stored);
    }
    return 0;
}

// Taken indices 1, 2 and 4 give 3, and an empty list gives 1. Read-only profiles are in the list
// too, so their indices are not handed out again.
int QRV_Framework_HuaweiHTTP_FreeIndex(const QRV_Framework_HuaweiHTTP_ProfileIndices& indices) {
    int index = 1;
    while (indices.all.contains(index))
        ++index;
    return index;
}

int QRV_Framework_HuaweiHTTP_FindSameAPNProfile(const QRV_Framework_HuaweiHTTP_Profiles& profiles,
                                                const QRV_Framework_XML_ElementRef& profile) {
    const auto text = [](const QRV_Framework_XML_ElementRef& element, const QString& name) {
        const QString value = QRV_Framework_HuaweiHTTP_GetChildValue(element, name);
        return value.isNull() ? QStringLiteral("") : value;
    };
    // The name is not compared, so the same access data stored under another label is still found.
    const QStringList same = {QStringLiteral("ApnName"), QStringLiteral("Username"),
                              QStringLiteral("Password")};
    for (const QRV_Framework_XML_ElementRef& stored : profiles) {
        if (indexOf(stored) <= 0 || !isWritable(stored)) continue;
        const bool match = std::all_of(same.begin(), same.end(), [&](const QString& name) {
            // The stored profile must have all three children, while one missing from the profile
            // element counts as empty text.
            return !QRV_Framework_HuaweiHTTP_GetChildValue(stored, name).isNull() &&
                   text(stored, name) == text(profile, name);
        });
        if (match) return indexOf(stored);
    }
    return 0;
}
