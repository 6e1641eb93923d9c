// The phonebook thread: reads the books a modem keeps on its SIM and in its memory (AT+CPBS, AT+CPBR)
// whenever the modem publishes its character sets ("CSCS"), and publishes them in the modem node as
// "QRV Phonebook" = {storage identifier: book}. It owns the merged phonebook and serves its commands.
//
// A book's "Source" names its storage and the SIM (IMSI) or device (IMEI) it belongs to ("SM: SIM
// 001010123456789", "ME: Device 350000000000001"); books and entries are identified by it everywhere.
//
// Reading holds the modem lock in slices of about a second (every slice reads at least one range), so
// other threads' commands get through; each slice selects the storage and character set again.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Core/QRV_Framework_Thread.h"

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>
#include <vector>

class QRV_Framework_Phonebook_Global;

// Storage locations.
enum QRV_Framework_Phonebook_Location {
    QRV_Framework_Phonebook_Location_Unknown = 0,
    QRV_Framework_Phonebook_Location_SIM = 1,
    QRV_Framework_Phonebook_Location_Device = 2,
    QRV_Framework_Phonebook_Location_PC = 3,
    QRV_Framework_Phonebook_Location_AddressBook = 4,
};

inline const QString QRV_Framework_Phonebook_LocalPC = QStringLiteral("LocalPC");
inline const QString QRV_Framework_Phonebook_AddressBook = QStringLiteral("Address Book");
inline const QString QRV_Framework_Phonebook_SpecialPhonebooks_Name = QStringLiteral("Special Phonebooks");

// "Special Phonebooks" under the root (made by the thread's class set-up, or on first use).
QRV_Framework_StorageRef QRV_Framework_Phonebook_SpecialPhonebooks();

// What is known of a storage identifier: "ID", "Name", "Location", "Sort Order" (absent for unknown
// storages) and "Editable" (YES, only for editable ones). Cached for the process; any thread.
QVariantMap QRV_Framework_Phonebook_GetStorageInfo(const QString& identifier);
// The identifiers of the books, in display order.
QStringList QRV_Framework_Phonebook_GetStorages(const QVariantMap& books);
// Display order: by "Sort Order"; one with a sort order before one without; else by name, ignoring case.
bool QRV_Framework_Phonebook_StorageSortFunction(const QString& a, const QString& b);
// The book's display name: the pattern of its location filled with the storage's name.
QString QRV_Framework_Phonebook_DisplayName(const QVariantMap& book);
// YES when the book belongs to the modem (nullptr: the calling thread's current modem): its "SIM" must be
// the modem's "QRV CIMI", its "Modem" the modem's "QRV IMEI"; a book with neither belongs to every modem.
bool QRV_Framework_Phonebook_CheckPhone(const QVariantMap& book, const QRV_Framework_StorageRef& modem);
// YES when the source, as the merged phonebook knows it, is the source its storage has on the modem.
bool QRV_Framework_Phonebook_CheckPhone_Source(const QString& source, const QRV_Framework_StorageRef& modem);

class QRV_Framework_Phonebook : public QRV_Framework_Thread {
public:
    // Makes "Special Phonebooks" and launches the one thread. A second set-up is a programming error.
    static bool QRV_Framework_Init();
    static void RegisterClass();
    static std::shared_ptr<QRV_Framework_Phonebook> Instance();
    // Tests: quits the thread, waits for its end and forgets it.
    static void _Reset();

    void QRV_Framework_Thread_PrepareRun() override;
    void QRV_Framework_Thread_Cleanup() override;
    bool QRV_Framework_Thread_ExecuteCommandPackage(const QRV_Framework_CommandPackageRef& package) override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

    // Reading, on the thread with the current modem set.
    void UpdateModemPhonebook();
    QVariantMap ReadPhonebook();
    std::optional<QSet<QString>> FindStorages();
    QSet<QString> FilterStorages(QSet<QString> storages);
    std::optional<QVariantMap> ReadPhonebook(const QString& identifier);
    static void SortPhonebook(QVariantMap& book);
    static void AddSource(QVariantMap& book, const QString& identifier,
                          const QRV_Framework_StorageRef& modem);
    static QString StorageForPhonebook(const QVariantMap& book);
    // The modem node the source belongs to, or nullptr.
    static QRV_Framework_StorageRef FindModemForSource(const QVariantMap& info);

    // How many locations one AT+CPBR asks for.
    static constexpr int SliceSize = 25;
    // The most locations read of a book whose total the modem does not tell.
    static constexpr qint64 MaxLocationsUntold = 10000;
    // The last location to read of the range first-last the modem claims: at most the book's total
    // ("+CPBS?") of locations, or MaxLocationsUntold without one.
    static qint64 BoundedLast(qint64 first, qint64 last, std::optional<qint64> total);

    std::shared_ptr<QRV_Framework_Phonebook_Global> GlobalPhonebook;
    std::vector<QRV_Framework_Storage_SubscriptionRef> Subscriptions;

private:
    void ExecuteChangeEntry(const QRV_Framework_CommandPackageRef& package, const QVariantMap& command);
};
