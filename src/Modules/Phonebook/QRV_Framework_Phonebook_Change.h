// Changing phonebook entries: an entry of a modem book is written into the SIM or device with AT+CPBW on
// the modem that holds it, after checking that the location still holds the entry the user saw; an entry
// of the local book is changed in the local book. The address book cannot be changed.
//
// Names and numbers are checked before anything reaches a modem: a number has an optional "+" first and
// then only 0-9 * # p w P W ","; a name holds no double quote, backslash or control character and must be
// writable in the modem's character set; both must fit the storage's lengths. The caller learns the
// outcome: a completion gets {"Success": YES/NO, "Reason": text}.
#pragma once

#include "Core/QRV_Framework_Invocation.h"
#include "Core/QRV_Framework_Storage.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>

// Keys of the outcome of a change.
inline const QString QRV_Framework_Phonebook_Success_Key = QStringLiteral("Success");
inline const QString QRV_Framework_Phonebook_Reason_Key = QStringLiteral("Reason");

// Queue "ChangeEntry" on the phonebook thread. With a completion (the caller must then be a framework
// thread) the outcome comes back to it; without one nothing is told.
void QRV_Framework_Phonebook_ChangeEntry(const QVariantMap& entry, const QVariantMap& data,
                                         QRV_Framework_Completion completion = {});
void QRV_Framework_Phonebook_AddEntry(const QString& source, const QVariantMap& data,
                                      QRV_Framework_Completion completion = {});
void QRV_Framework_Phonebook_DeleteEntry(const QVariantMap& entry, QRV_Framework_Completion completion = {});

// The "Source" of the modem book new entries go to (the SIM book when editable, else another editable
// book), or a null text. modem nullptr: the calling thread's current modem.
QString QRV_Framework_Phonebook_GetDefault(const QRV_Framework_StorageRef& modem = nullptr);

// The outcome of a change of a modem book, for the thread's command and tests: done on the calling
// thread, which must have the modem as its current modem and must not be the modem's thread.
QVariantMap QRV_Framework_Phonebook_ChangeModemEntry(const QVariantMap& old, const QVariantMap& data,
                                                     const QVariantMap& info);
// The local book's change: the outcome, the node's books replaced on success.
QVariantMap QRV_Framework_Phonebook_ChangePCEntry(const QVariantMap& old, const QVariantMap& data);
