/*
 * Lays a set of hidden profiles over the record list of the profile file. HiddenIDs names them in
 * the order of hiding; reading and finding leave them out, while File still holds their records.
 * Changes put the list together again as visible records followed by hidden ones, so hiding a
 * profile does not take it out of what is written. All holders share one list, and with it what is
 * hidden.
 */
#include "Sources/LowerPanel/Profiles/ZQR_ProfileEditor_ProfileList.h"

#include "Core/QRV_Framework_Log.h"
#include "Modules/QRV_Framework_Profiles.h"
#include "Platform/Foundation/QRV_Value.h"

namespace ProfileListPrivate {

// Weak, so the list lives only as long as somebody holds it; after that init() makes a new one
// with nothing hidden.
std::weak_ptr<ZQR_ProfileEditor_ProfileList> sharedApplicationList;

// A null string means no usable ID. Callers test isNull, so an empty but non-null ID still counts
// as one.
QString profileListRecordID(const QVariant& record) {
    if (record.typeId() != QMetaType::QVariantMap) return QString();
    const QVariant id = record.toMap().value(QRV_Framework_Profile_ProfileID_Key);
    return id.typeId() == QMetaType::QString ? id.toString() : QString();
}

} // namespace ProfileListPrivate

using namespace ProfileListPrivate;

std::shared_ptr<ZQR_ProfileEditor_ProfileList> ZQR_ProfileEditor_ProfileList::init() {
    if (auto list = sharedApplicationList.lock()) return list;
    auto list = std::make_shared<ZQR_ProfileEditor_ProfileList>(Private{});
    sharedApplicationList = list;
    return list;
}

ZQR_ProfileEditor_ProfileList::ZQR_ProfileEditor_ProfileList(Private)
    : File(_QRV_Framework_ProfileEditor_ProfileList::init()) {}

void ZQR_ProfileEditor_ProfileList::ResetProfiles() {
    // The shared list holds what the file holds (every change is written at once), in the order of the
    // last write.
    HiddenIDs.clear();
}

QVariantList ZQR_ProfileEditor_ProfileList::GetProfiles() const {
    QVariantList visible;
    for (const QVariant& record : File->GetProfiles()) {
        // A record without an ID cannot be hidden, so it always shows.
        const QString id = profileListRecordID(record);
        if (id.isNull() || !HiddenIDs.contains(id)) visible.append(record);
    }
    return visible;
}

// Follows the order of HiddenIDs, not that of the file; an ID whose record is gone is passed over.
QVariantList ZQR_ProfileEditor_ProfileList::HiddenRecords() const {
    QVariantList hidden;
    for (const QString& id : HiddenIDs)
        if (const auto record =
                _QRV_Framework_ProfileEditor_ProfileList::FindProfile(id, File->GetProfiles()))
            hidden.append(*record);
    return hidden;
}

// With A, B, C, D in the file, and B and then A hidden, the new order is C, D, B, A.
void ZQR_ProfileEditor_ProfileList::Reorder() {
    File->SetProfiles(GetProfiles() + HiddenRecords());
}

bool ZQR_ProfileEditor_ProfileList::SaveAllProfiles() {
    Reorder();
    return File->WriteProfiles();
}

std::optional<QVariantMap> ZQR_ProfileEditor_ProfileList::FindProfile(const QString& profileID,
                                                                      const QVariantList& profiles) {
    return _QRV_Framework_ProfileEditor_ProfileList::FindProfile(profileID, profiles);
}

// A hidden profile counts as absent, so DeleteProfile and HideProfile refuse it too.
std::optional<QVariantMap> ZQR_ProfileEditor_ProfileList::FindProfile(const QString& profileID) const {
    if (HiddenIDs.contains(profileID)) return std::nullopt;
    return FindProfile(profileID, File->GetProfiles());
}

// Changes the list in memory; StoreProfile also writes it. A known ID keeps its place, a new one
// goes behind the visible records: A, B with C hidden becomes A, B, D, C when D is added.
bool ZQR_ProfileEditor_ProfileList::AddProfile(const QVariantMap& profile) {
    const QString id = profileListRecordID(profile);
    if (id.isNull()) {
        // Named, not written out: the record may carry its password.
        QRV_Log(QRV_Log_Error, "A profile without \"Profile ID\" is not stored: \"%@\"",
                profile.value(QRV_Framework_Proflle_Name_Key).toString());
        return false;
    }
    QVariantList visible = GetProfiles();
    bool replaced = false;
    for (QVariant& record : visible) {
        if (profileListRecordID(record) == id) {
            record = profile;
            replaced = true;
            break;
        }
    }
    if (!replaced) visible.append(profile);
    // A hidden record of the same ID stays hidden; only the first record of an ID is ever found.
    File->SetProfiles(visible + HiddenRecords());
    return true;
}

// False means either a record without an ID, with nothing changed, or a failed write, after which
// the record is still in the list.
bool ZQR_ProfileEditor_ProfileList::StoreProfile(const QVariantMap& profile) {
    if (!AddProfile(profile)) return false;
    return SaveAllProfiles();
}

bool ZQR_ProfileEditor_ProfileList::DeleteProfile(const QString& profileID) {
    if (!FindProfile(profileID)) return false;
    // Deleting then works on the same order that SaveAllProfiles would write.
    Reorder();
    return File->DeleteProfile(profileID);
}

bool ZQR_ProfileEditor_ProfileList::HideProfile(const QString& profileID) {
    // Also keeps an ID from entering HiddenIDs twice, which would make HiddenRecords give its
    // record twice.
    if (!FindProfile(profileID)) return false;
    HiddenIDs.append(profileID);
    return true;
}

void ZQR_ProfileEditor_ProfileList::RestoreHiddenProfiles() {
    // Visible first, then the hidden ones in hiding order: where the next write puts them anyway.
    Reorder();
    // Cleared only after Reorder, which needs the IDs to know which records go last.
    HiddenIDs.clear();
}
