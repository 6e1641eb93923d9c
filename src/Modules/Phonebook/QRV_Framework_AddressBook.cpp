/*
 * Turns the people of the contacts source into phonebook entries and stores them as one book at
 * the node it was given. The first reading and each reported change take the same path: the
 * entries are rebuilt from nothing, then the whole book is written again, so the reading must come
 * before the storing. Numbers are first merged per person into records with labels, and those
 * records become entries.
 */
#include "Modules/Phonebook/QRV_Framework_AddressBook.h"

#include "Core/QRV_Framework_Log.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook_Parse.h"
#include "Text/QRV_Framework_PhoneNumber.h"

#include <QtCore/QSet>

#include <algorithm>

std::shared_ptr<QRV_Framework_AddressBook>
QRV_Framework_AddressBook::InitWithStorage(const QRV_Framework_StorageRef& node,
                                           std::unique_ptr<QRV_Contacts> contacts) {
    auto reader = std::make_shared<QRV_Framework_AddressBook>();
    reader->Storage = node;
    reader->Contacts = std::move(contacts);
    std::weak_ptr<QRV_Framework_AddressBook> weak = reader;
    // The weak pointer lets a late report end without effect once the reader is gone, and a
    // callback kept by Contacts does not keep its own owner alive.
    reader->Contacts->watch([weak] {
        if (const auto self = weak.lock()) self->AddressBookChanged();
    });
    reader->AddressBookChanged();
    return reader;
}

void QRV_Framework_AddressBook::AddressBookChanged() {
    QRV_Log(QRV_Log_Trace, "Address book changed");
    ReadAddressBook();
    UpdateStorage();
}

void QRV_Framework_AddressBook::ReadAddressBook() {
    Entries.clear();
    const auto people = Contacts->people();
    // Entries is already cleared here, so a book that cannot be read is published as empty, not
    // with the old entries.
    if (!people) return;
    for (const QRV_ContactPerson& person : *people) {
        QString name;
        if (!person.firstName.isEmpty() && !person.lastName.isEmpty())
            name = person.lastName + QStringLiteral(", ") + person.firstName;
        else
            name = person.firstName.isEmpty() ? person.lastName : person.firstName;
        if (name.isEmpty()) continue;
        QVariantList list;
        for (const QRV_ContactPhone& phone : person.phones)
            AddNumber(phone.value, phone.label, list);
        if (!list.isEmpty()) AddNumbers(list, name);
    }
    QRV_Log(QRV_Log_Trace, "Entries: %lld names", qint64(Entries.size()));
}

void QRV_Framework_AddressBook::AddNumber(const QString& value, const QString& label, QVariantList& list) {
    const QString cleaned = QRV_Framework_PhoneNumber_Clean(value);
    if (cleaned.isNull()) return;
    qsizetype found = -1;
    for (qsizetype i = 0; i < list.size() && found < 0; ++i)
        if (QRV_Framework_SamePhoneNumber(list.at(i).toMap().value(QRV_Phonebook_Number_Key).toString(),
                                          cleaned))
            found = i;
    if (found < 0) {
        list.append(QVariantMap{{QRV_Phonebook_Number_Key, cleaned}});
        found = list.size() - 1;
    }
    QVariantMap record = list.at(found).toMap();
    // Of two spellings that count as the same number the longer stays: 12 characters replace 7,
    // not the other way round.
    if (cleaned.size() > record.value(QRV_Phonebook_Number_Key).toString().size())
        record.insert(QRV_Phonebook_Number_Key, cleaned);
    QStringList labels = record.value(QStringLiteral("Labels")).toStringList();
    if (!labels.contains(label)) labels.append(label);
    record.insert(QStringLiteral("Labels"), labels);
    // The record is a copy taken with toMap, so the changes reach the list only through this
    // assignment.
    list[found] = record;
}

void QRV_Framework_AddressBook::AddNumbers(const QVariantList& list, const QString& displayName) {
    for (const QVariant& value : list) {
        const QVariantMap record = value.toMap();
        QString name = displayName;
        // A single number needs no suffix. With several, the sorted labels tell them apart: "Work"
        // and "home" on one number give "(home/Work)".
        if (list.size() > 1) {
            QStringList texts;
            for (const QString& label : record.value(QStringLiteral("Labels")).toStringList())
                texts << QRV_Contacts::labelText(label);
            std::sort(texts.begin(), texts.end(), [](const QString& a, const QString& b) {
                return a.compare(b, Qt::CaseInsensitive) < 0;
            });
            name = displayName + QStringLiteral(" (") + texts.join(QLatin1Char('/')) + QLatin1Char(')');
        }
        // The size is taken before the append, so the indexes run 0, 1, 2 across people and start
        // again with each reading.
        Entries.append(QVariantMap{
            {QRV_Phonebook_Index_Key, qint64(Entries.size())},
            {QRV_Phonebook_Name_Key, name},
            {QRV_Phonebook_Number_Key,
             QVariantMap{{QRV_Phonebook_Number_Key, record.value(QRV_Phonebook_Number_Key)}}},
            {QRV_Phonebook_Source_Key, QRV_Framework_Phonebook_AddressBook},
        });
    }
}

void QRV_Framework_AddressBook::UpdateStorage() {
    Storage->setObject(
        QVariantMap{{QRV_Framework_Phonebook_AddressBook,
                     QVariantMap{{QRV_Phonebook_ID_Key, QRV_Framework_Phonebook_AddressBook},
                                 {QRV_Phonebook_Source_Key, QRV_Framework_Phonebook_AddressBook},
                                 {QRV_Phonebook_Entries_Key, Entries}}}},
        QRV_Framework_Phonebook_Key);
}
