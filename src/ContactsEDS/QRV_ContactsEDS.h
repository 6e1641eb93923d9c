// The module of the address book's Evolution Data Server backend: its one entry, found by name when the
// platform layer loads it (Platform/Contacts/QRV_ContactsLinux.cpp).
#pragma once

#include "Platform/Contacts/QRV_Contacts.h"

#include <QtCore/QtGlobal>

// Writes an error line of the module into the program's log.
using QRV_ContactsEDS_LogError = void (*)(const char* text);

// A book that reads the user's default address book; the caller owns it.
extern "C" Q_DECL_EXPORT QRV_Contacts* QRV_ContactsEDS_Create(QRV_ContactsEDS_LogError logError);
