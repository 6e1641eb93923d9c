// The merged phonebook: every book the system has seen (the modems' books, the local book, the desktop
// address book), kept by "Source". Each book except the address book is saved as "Phonebook <Source>.plist"
// in the user's folder (mode 0600) and loaded at start-up, so the books of unplugged modems stay. Every
// change stamps the root's "QRV Phonebook" with the time.
//
// Lookups run on the caller's thread against an index kept beside the books (by the last five characters
// of each number, by the case-folded name), so the phone-number formatter and the panels can ask for a
// name per number as often as they like.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QHash>

class QRV_Framework_AddressBook;
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// A filter of "BuildPhonebook": asked once per book with a null entry (NO skips the book), then per entry.
class QRV_Framework_Phonebook_Filter : public QRV_Object {
public:
    using Function = std::function<bool(const QVariantMap& book, const QVariantMap* entry)>;
    explicit QRV_Framework_Phonebook_Filter(Function f) : accept(std::move(f)) {}
    Function accept;
};

class QRV_Framework_Phonebook_Global : public QRV_Object {
public:
    // Made on the phonebook thread: loads the files, sets up the address book and the local book,
    // subscribes to the books of the modems and special nodes. nullptr without a user folder.
    static std::shared_ptr<QRV_Framework_Phonebook_Global> Create();
    ~QRV_Framework_Phonebook_Global() override;
    // Tests and benchmarks: a merged phonebook in memory only (no files, no subscriptions, not Current()).
    static std::shared_ptr<QRV_Framework_Phonebook_Global> _CreateInMemory();

    // The merged phonebook of the running phonebook thread, or nullptr. Any thread.
    static std::shared_ptr<QRV_Framework_Phonebook_Global> Current();

    bool LoadPhonebooks();
    void AddNewBook(const QVariantMap& book);
    void NewPhonebook(const QVariantMap& books);
    void PhonebookChanged();
    void InitPCPhonebook();
    void InitAddressBook();
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value);

    // The entries the filter accepts, book by book (books in source order, entries in book order).
    QVariantList BuildPhonebook(const std::shared_ptr<QRV_Framework_Phonebook_Filter>& filter);
    // {"Source"} and what the book of that source tells of its storage.
    QVariantMap GetInfoForSource(const QString& source);
    // The first entry whose number is the same phone number / whose name equals the text ignoring case.
    QVariant LookupNumber(const QString& number);
    QVariant LookupName(const QString& name);

    // The file of a source in the folder: "Phonebook <Source>.plist", every character of the source other
    // than letters, digits, blank, ":" and "-" written as "%XX", so modem-reported identities never make
    // a path; a null text when the result would not lie directly in the folder.
    static QString FilePathForSource(const QString& folder, const QString& source);
    // `prefix`, then `text` with every byte but ASCII letters, digits and the `plain` characters written as
    // %XX, inside `folder`; empty when the name would be longer than a file name may be.
    static QString EncodedFilePath(const QString& folder, const QString& prefix, const QString& text,
                                   const char* plain, const QString& suffix = QString());

private:
    QRV_Framework_Phonebook_Global() = default;
    void RebuildIndexLocked();

    std::mutex Mutex;
    std::map<QString, QVariantMap> Phonebook;
    std::vector<QRV_Framework_Storage_SubscriptionRef> Subscriptions;
    bool InitializingPC = false;
    QString Folder;
    std::shared_ptr<QRV_Framework_AddressBook> AddressBook;
    // Lookup indexes: positions (book source, entry index) by the number's tail and by the folded name.
    QHash<QString, std::vector<QVariantMap>> NumberIndex;
    QHash<QString, std::vector<QVariantMap>> NameIndex;
};

// The lookups of the merged phonebook (modem: a preferred modem, unused: the first match anywhere wins).
// Absent when nothing matches or there is no merged phonebook. Any thread.
QVariant QRV_Framework_Phonebook_LookupName(const QString& name,
                                            const QRV_Framework_StorageRef& modem = nullptr);
// The merged phonebook's GetInfoForSource, on the caller's thread; empty without a merged phonebook.
QVariantMap QRV_Framework_Phonebook_GetInfoForSource(const QString& source);
// "BuildPhonebook" on the phonebook thread, waiting for it; absent without a merged phonebook. Not from
// the phonebook thread itself.
std::optional<QVariantList>
QRV_Framework_GlobalPhonebook_Build(const QRV_Framework_Phonebook_Filter::Function& filter);
