// The desktop address book as one more, read-only phonebook with the source "Address Book": every person
// with a name and at least one usable phone number gives one entry per distinct number. Published in the
// "Address Book" child of "Special Phonebooks" and read again whenever another program changes the book.
// Made, read and notified on the phonebook thread.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Platform/Contacts/QRV_Contacts.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QVariantList>

#include <memory>

class QRV_Framework_AddressBook : public QRV_Object {
public:
    // Keeps the node, follows the book's changes and publishes it at once.
    static std::shared_ptr<QRV_Framework_AddressBook> InitWithStorage(const QRV_Framework_StorageRef& node,
                                                                      std::unique_ptr<QRV_Contacts> contacts);

    void AddressBookChanged();
    void ReadAddressBook();
    void UpdateStorage();
    // The entries of one person's numbers, in the book's order.
    static void AddNumber(const QString& value, const QString& label, QVariantList& list);
    void AddNumbers(const QVariantList& list, const QString& displayName);

    const QVariantList& entries() const { return Entries; }

private:
    QRV_Framework_StorageRef Storage;
    QVariantList Entries;
    std::unique_ptr<QRV_Contacts> Contacts;
};
