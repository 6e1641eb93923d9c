// The user's connection profiles, kept in the user file "Profiles": an XML property list whose root is
// an array of profile records (the records' keys are kept as given; only "Profile ID" is read here).
//
// One list object serves the whole process: every editor takes the shared instance, so two editors never
// hold two copies of the file that overwrite each other's changes. The file is read once, when the shared
// list is made, and written whole after every change.
//
// Passwords: a record's "GPRS"/"Password" never reaches the file. Each write stores it in the platform's
// secret store (service "<program> Profile Password", account the record's "Profile ID") and leaves it out
// of the written copy; a record without a password has no item. Reading gives each record its password
// back from the store; a password an older file still holds is read as it stands and moves to the store
// at the next write. When the store refuses a password, the record keeps it in memory, the write answers
// NO and the profile's ID is listed in FailedPasswords(), so the caller can tell the user; the next write
// tries again. When the store cannot be read (a locked keyring), the record has no password in memory and
// its ID is listed in UnreadPasswords(): writes leave its item alone until the user gives the profile a
// new password, removes the password (RemoveUnreadPassword, then a store without one) or deletes the
// profile.
//
// A file that is there but cannot be read as a list of profiles is not the user's empty list: it is
// copied aside ("Profiles.unreadable", numbered when that exists) and ReadFailed() says so, so that an
// editor tells the user and copies nothing over it on its own. Without a copy aside the file is never
// written.
//
// Main thread only (the editors are GUI objects); no lock.
#pragma once

#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

inline const QString QRV_Framework_Profile_ProfileID_Key = QStringLiteral("Profile ID");
inline const QString QRV_Framework_Profile_GPRS_DisabledDNS_Key = QStringLiteral("Disabled DNS");
inline const QString QRV_Framework_ProfilesFileName = QStringLiteral("Profiles");

class _QRV_Framework_ProfileEditor_ProfileList : public QRV_Object {
    struct Private {};

public:
    // The shared list; the first call (or the first after the last holder let it go) reads the file.
    static std::shared_ptr<_QRV_Framework_ProfileEditor_ProfileList> init();
    _QRV_Framework_ProfileEditor_ProfileList(Private, const QString& path);
    ~_QRV_Framework_ProfileEditor_ProfileList() override;

    // The secret store's service name of the profile passwords.
    static QString PasswordServiceName();

    const QVariantList& GetProfiles() const { return Profiles; }
    // Replaces the records in memory (the application's list puts them in its order); nothing is written.
    void SetProfiles(const QVariantList& profiles) { Profiles = profiles; }
    // The file was there but could not be read as a list; SetAsidePath() is the copy kept of it (empty
    // when no copy could be made).
    bool ReadFailed() const { return ReadFailure; }
    QString SetAsidePath() const { return AsidePath; }
    QString GetProfilesPath() const { return ProfilesPath; }

    // The first record whose "Profile ID" equals the ID exactly; absent for a null ID or no match.
    static std::optional<QVariantMap> FindProfile(const QString& profileID, const QVariantList& profiles);
    std::optional<QVariantMap> FindProfile(const QString& profileID) const;

    // Replaces the record with the same "Profile ID" in place, or appends it; then writes the file. A
    // record without "Profile ID" is a programming error. Answers the write's result.
    bool StoreProfile(const QVariantMap& profile);
    // Removes the first record with that ID (and any other record equal to it), deletes its password
    // item and writes the file. NO, writing nothing, when no record has that ID.
    bool DeleteProfile(const QString& profileID);
    // Writes the whole list (passwords to the secret store). NO when the file could not be written or a
    // password could not be stored (see FailedPasswords).
    bool WriteProfiles();
    // The IDs whose passwords the last write could not store.
    QStringList FailedPasswords() const { return PasswordFailures; }
    // The IDs whose passwords the store did not give when the file was read (sorted); their items are
    // kept by every write.
    QStringList UnreadPasswords() const;
    // The user removed the unread password of the profile: the next write deletes its item.
    void RemoveUnreadPassword(const QString& profileID);

    QString description() const override;

private:
    void ReadProfiles();
    void SetAside();

    QString ProfilesPath;
    QVariantList Profiles;
    QStringList PasswordFailures;
    QSet<QString> UnreadIDs;
    bool ReadFailure = false;
    QString AsidePath;
};
