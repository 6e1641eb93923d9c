#include "SubApp/ProfileEditor/_QRV_Framework_ProfileEditor_ProfileList.h"

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Files.h"
#include "Core/QRV_Framework_Log.h"
#include "Modules/QRV_Framework_Profiles.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_UserDataFile.h"
#include "Platform/Security/QRV_Security.h"

#include <QtCore/QFile>

namespace {

std::weak_ptr<_QRV_Framework_ProfileEditor_ProfileList> sharedList;

QString recordID(const QVariant& record) {
    const QVariant id = record.toMap().value(QRV_Framework_Profile_ProfileID_Key);
    return id.typeId() == QMetaType::QString ? id.toString() : QString();
}

// A store that cannot be reached was said once by the secret store itself; a line per profile would only
// repeat it.
bool storeUnavailable(const QString& error) {
    return error.startsWith(QStringLiteral("not available"));
}

} // namespace

std::shared_ptr<_QRV_Framework_ProfileEditor_ProfileList> _QRV_Framework_ProfileEditor_ProfileList::init() {
    if (auto list = sharedList.lock()) return list;
    auto list = std::make_shared<_QRV_Framework_ProfileEditor_ProfileList>(
        Private{}, QRV_Framework_UserFilePath(QRV_Framework_ProfilesFileName));
    sharedList = list;
    return list;
}

_QRV_Framework_ProfileEditor_ProfileList::_QRV_Framework_ProfileEditor_ProfileList(Private,
                                                                                   const QString& path)
    : ProfilesPath(path) {
    ReadProfiles();
}

_QRV_Framework_ProfileEditor_ProfileList::~_QRV_Framework_ProfileEditor_ProfileList() = default;

QString _QRV_Framework_ProfileEditor_ProfileList::PasswordServiceName() {
    return QRV_Framework_Keychain_MakeServiceName(QStringLiteral("Profile Password"));
}

void _QRV_Framework_ProfileEditor_ProfileList::ReadProfiles() {
    Profiles.clear();
    if (ProfilesPath.isEmpty()) return;
    if (!QFile::exists(ProfilesPath)) return;
    const QVariant root = QRV_PropertyList::readFile(ProfilesPath);
    if (root.typeId() != QMetaType::QVariantList) {
        QRV_Log(QRV_Log_Error, "Profiles file %@ is not a list of profiles", ProfilesPath);
        SetAside();
        return;
    }
    for (const QVariant& item : root.toList()) {
        QVariant record = item;
        const QString id = recordID(item);
        if (!id.isEmpty() && item.typeId() == QMetaType::QVariantMap) {
            QVariantMap map = item.toMap();
            QVariantMap gprs = map.value(QRV_Framework_Profile_GPRS_Key).toMap();
            // A password the file still holds (an older version wrote it there) wins; it moves to the
            // secret store at the next write.
            if (map.value(QRV_Framework_Profile_GPRS_Key).typeId() == QMetaType::QVariantMap &&
                !gprs.contains(QRV_Framework_Profile_GPRS_Password_Key)) {
                QString error;
                if (const auto secret = QRV_Security::findSecret(PasswordServiceName(), id, &error)) {
                    gprs.insert(QRV_Framework_Profile_GPRS_Password_Key, QString::fromUtf8(*secret));
                    map.insert(QRV_Framework_Profile_GPRS_Key, gprs);
                } else if (!error.startsWith(QStringLiteral("not found"))) {
                    // A locked keyring: the record has no password in memory, but its item stays.
                    if (!storeUnavailable(error))
                        QRV_Log(QRV_Log_Error, "Password of profile %@ not read: %@", id, error);
                    UnreadIDs.insert(id);
                }
            }
            record = map;
        }
        Profiles.append(record);
    }
}

void _QRV_Framework_ProfileEditor_ProfileList::SetAside() {
    ReadFailure = true;
    const QString aside = QRV_UserDataFile::setAside(
        ProfilesPath, {ProfilesPath + QStringLiteral(".unreadable"), false, QRV_UserDataFile::Keep::Copy});
    if (aside.isNull()) {
        QRV_Log(QRV_Log_Error, "Profiles file %@ could not be copied aside: it is not written", ProfilesPath);
        return;
    }
    AsidePath = aside;
    QRV_Log(QRV_Log_Error, "Profiles file %@ copied aside to %@", ProfilesPath, aside);
}

std::optional<QVariantMap>
_QRV_Framework_ProfileEditor_ProfileList::FindProfile(const QString& profileID,
                                                      const QVariantList& profiles) {
    if (profileID.isNull()) return std::nullopt;
    for (const QVariant& record : profiles)
        if (record.typeId() == QMetaType::QVariantMap && recordID(record) == profileID) return record.toMap();
    return std::nullopt;
}

std::optional<QVariantMap>
_QRV_Framework_ProfileEditor_ProfileList::FindProfile(const QString& profileID) const {
    return FindProfile(profileID, Profiles);
}

bool _QRV_Framework_ProfileEditor_ProfileList::StoreProfile(const QVariantMap& profile) {
    const QString id = recordID(profile);
    QRV_AssertObject(!id.isNull(), QVariant(profile));
    bool replaced = false;
    for (QVariant& record : Profiles) {
        if (record.typeId() == QMetaType::QVariantMap && recordID(record) == id) {
            record = profile;
            replaced = true;
            break;
        }
    }
    if (!replaced) Profiles.append(profile);
    return WriteProfiles();
}

bool _QRV_Framework_ProfileEditor_ProfileList::DeleteProfile(const QString& profileID) {
    const auto found = FindProfile(profileID);
    if (!found) return false;
    const QVariant removed = *found;
    QVariantList kept;
    for (const QVariant& record : Profiles)
        if (!QRV::equal(record, removed)) kept.append(record);
    Profiles = kept;
    UnreadIDs.remove(profileID);
    QString error;
    if (!QRV_Security::removeSecret(PasswordServiceName(), profileID, &error) &&
        !error.startsWith(QStringLiteral("not found")) && !storeUnavailable(error))
        QRV_Log(QRV_Log_Error, "Password of profile %@ not deleted: %@", profileID, error);
    WriteProfiles();
    return true;
}

QStringList _QRV_Framework_ProfileEditor_ProfileList::UnreadPasswords() const {
    QStringList ids(UnreadIDs.cbegin(), UnreadIDs.cend());
    ids.sort();
    return ids;
}

void _QRV_Framework_ProfileEditor_ProfileList::RemoveUnreadPassword(const QString& profileID) {
    UnreadIDs.remove(profileID);
}

bool _QRV_Framework_ProfileEditor_ProfileList::WriteProfiles() {
    PasswordFailures.clear();
    QVariantList written;
    for (const QVariant& record : Profiles) {
        const QString id = recordID(record);
        if (id.isEmpty() || record.typeId() != QMetaType::QVariantMap) {
            written.append(record); // kept as read, never found through the list
            continue;
        }
        QVariantMap map = record.toMap();
        const QVariant gprsValue = map.value(QRV_Framework_Profile_GPRS_Key);
        QVariantMap gprs = gprsValue.toMap();
        const QString password = gprs.value(QRV_Framework_Profile_GPRS_Password_Key).toString();
        QString error;
        if (!password.isEmpty()) {
            if (!QRV_Security::storeSecret(PasswordServiceName(), id, password.toUtf8(), &error)) {
                QRV_Log(QRV_Log_Error, "Password of profile %@ not stored: %@", id, error);
                PasswordFailures.append(id);
            } else {
                UnreadIDs.remove(id);
            }
        } else if (UnreadIDs.contains(id)) {
            // Its password could not be read: no password in memory is not the user's removal.
        } else if (!QRV_Security::removeSecret(PasswordServiceName(), id, &error) &&
                   !error.startsWith(QStringLiteral("not found")) && !storeUnavailable(error)) {
            QRV_Log(QRV_Log_Error, "Password of profile %@ not deleted: %@", id, error);
        }
        if (gprsValue.typeId() == QMetaType::QVariantMap) {
            gprs.remove(QRV_Framework_Profile_GPRS_Password_Key);
            map.insert(QRV_Framework_Profile_GPRS_Key, gprs);
        }
        written.append(map);
    }
    if (ProfilesPath.isEmpty()) {
        QRV_Log(QRV_Log_Error, "No user data folder: profiles kept in memory only");
        return false;
    }
    // An unreadable file without a copy aside would be lost for good.
    if (ReadFailure && AsidePath.isEmpty()) {
        QRV_Log(QRV_Log_Error, "Profiles file %@ was not readable and has no copy: not written",
                ProfilesPath);
        return false;
    }
    // The old file is replaced only by one that reads back as a list of as many profiles.
    const std::optional<QByteArray> data = QRV_Framework_CreatePList(written);
    const auto readsBack = [count = written.size()](const QString& copy) {
        const QVariant back = QRV_PropertyList::readFile(copy);
        return back.typeId() == QMetaType::QVariantList && back.toList().size() == count;
    };
    const bool wrote = data && QRV_UserDataFile::write(ProfilesPath, *data, 0600, readsBack);
    if (!wrote) QRV_Log(QRV_Log_Error, "Failed to write %@", ProfilesPath);
    return wrote && PasswordFailures.isEmpty();
}

QString _QRV_Framework_ProfileEditor_ProfileList::description() const {
    return QStringLiteral("<_QRV_Framework_ProfileEditor_ProfileList %1: %2 profiles>")
        .arg(ProfilesPath)
        .arg(Profiles.size());
}
