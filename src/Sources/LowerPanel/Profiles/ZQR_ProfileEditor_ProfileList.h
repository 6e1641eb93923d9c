// The application profile editor's view of the user file "Profiles": the same shared list object that
// the framework's editor uses (one copy of the file in the process, passwords only in the secret store),
// plus records hidden in memory. The editor hides the predefined profiles that do not fit the SIM, so
// that its table shows only the others without removing them from the file.
//
// Written order: the visible records in their order, then the hidden ones in the order they were hidden.
// Hiding and showing never write; every store and delete writes the whole file at once.
//
// Main thread only; no lock.
#pragma once

#include "SubApp/ProfileEditor/_QRV_Framework_ProfileEditor_ProfileList.h"

#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

class ZQR_ProfileEditor_ProfileList {
    struct Private {};

public:
    // The shared list; the first call (or the first after the last holder let it go) makes it.
    static std::shared_ptr<ZQR_ProfileEditor_ProfileList> init();
    explicit ZQR_ProfileEditor_ProfileList(Private);

    // Every record visible again, in the file's order.
    void ResetProfiles();
    // Writes visible then hidden records; NO when the file or a password could not be written.
    bool SaveAllProfiles();
    // The visible records.
    QVariantList GetProfiles() const;

    static std::optional<QVariantMap> FindProfile(const QString& profileID, const QVariantList& profiles);
    // A visible record; hidden ones are not found.
    std::optional<QVariantMap> FindProfile(const QString& profileID) const;

    // Replaces the visible record of its "Profile ID" in place or appends it; nothing is written. A
    // record without "Profile ID" is logged and refused (NO).
    bool AddProfile(const QVariantMap& profile);
    // AddProfile, then SaveAllProfiles; NO when either failed.
    bool StoreProfile(const QVariantMap& profile);
    // Removes a visible record (and any record equal to it) and writes; NO, writing nothing, otherwise.
    bool DeleteProfile(const QString& profileID);
    // Hides a visible record (nothing is written); NO when none has the ID.
    bool HideProfile(const QString& profileID);
    bool HasHiddenProfiles() const { return !HiddenIDs.isEmpty(); }
    // The hidden records come back at the end, in hiding order; nothing is written.
    void RestoreHiddenProfiles();

    // The shared list over the file (read failures, passwords that could not be read or stored).
    const std::shared_ptr<_QRV_Framework_ProfileEditor_ProfileList>& FileList() const { return File; }

private:
    QVariantList HiddenRecords() const;
    // Puts the file list into written order: visible, then hidden.
    void Reorder();

    std::shared_ptr<_QRV_Framework_ProfileEditor_ProfileList> File;
    // In hiding order.
    QStringList HiddenIDs;
};
