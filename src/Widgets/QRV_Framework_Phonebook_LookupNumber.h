// The phonebook lookup that the phone-number formatter calls. The phonebook lives in a later part of the
// program; until it registers its lookup here, every lookup finds nothing.
#pragma once

#include "Core/QRV_Framework_Storage.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>

// The lookup a phonebook supplies: the first entry ({"Name", "Number": {"Number", ...}, ...}) of the
// merged phonebook whose number is the same phone number as the text, or an absent value.
using QRV_Framework_Phonebook_LookupFunction =
    std::function<QVariant(const QString& number, const QRV_Framework_StorageRef& modem)>;

// Installs (or, with an empty function, removes) the phonebook's lookup. Thread-safe.
void QRV_Framework_Phonebook_SetLookupFunction(QRV_Framework_Phonebook_LookupFunction lookup);

// The entry the phonebook finds for the number (modem: the preferred modem node, or nullptr for the
// calling thread's current modem); absent when nothing matches or no phonebook is part of the program.
// Thread-safe; the lookup runs without any lock of this function held.
QVariant QRV_Framework_Phonebook_LookupNumber(const QString& number, const QRV_Framework_StorageRef& modem = nullptr);
