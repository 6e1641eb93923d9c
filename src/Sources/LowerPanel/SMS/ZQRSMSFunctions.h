// Small functions the SMS views share: the display form of a message's address, which names its
// conversation, the rule of which stored messages the views show, and whether the current modem can take
// part in SMS at all.
//
// Main thread only (ZQRSMS_CheckShowMessage touches the SMS button's caption).
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Modules/SMS/QRV_Framework_SMS_Encode.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>

// The address under the key ("TP-DA", "TP-OA") as the conversations show it: the name of the contact the
// merged phonebook holds for the number, else the number itself ("+" in front of an international one);
// a null string when the message has no such address. An address that is no address record is logged
// (without its content) and counts as none.
QString ZQRSMS_NumberForKey(const QVariantMap& message, const QString& key);
QString ZQRSMS_NumberForKey(const QRV_Framework_StorageRef& message, const QString& key);

// YES when the SMS views show the message: every message while a modem is current, only drafts
// ("Type" 1) without one. Without a modem the SMS button's caption also loses its unread count, as the
// count belongs to a modem that is gone.
bool ZQRSMS_CheckShowMessage(const QRV_Framework_StorageRef& message);

// YES while the current modem is one with a built-in web interface. SMS and phonebooks go through a
// modem's AT port only: the messages and phonebooks of such a modem are not read, and no message can be
// sent through it.
bool ZQR_CurrentModemHasWebInterface();

// The characters still free in the parts the text needs, as the counters show it. In the GSM alphabet the
// characters of its extension table (such as "€" and "[") take two of the capacity's septets each; the
// encoder's length counts them once.
qint64 ZQRSMS_CharactersLeft(const SMSEncodeInfo& info, const QString& text);
