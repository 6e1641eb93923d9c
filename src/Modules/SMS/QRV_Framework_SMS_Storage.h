// The SMS store: the subtree "/SMS" with its raw PDUs ("Raw Messages"), messages ("Messages"), folders
// ("Folders"), the reserved "Threads" and the concatenation counters ("SMS IDs"). This file gives the
// nodes, the IDs that messages, raw records and user folders share, the source IDs that say which modem
// store a PDU came from, and putting PDUs into the store without duplicates.
//
// IDs are "<seconds>.<microseconds>.<counter>" of the wall clock and order as number triples. They are
// made strictly increasing in the process (a clock set back keeps counting on from the last ID), and the
// loaded store seeds the generator, so a new record never takes the name of an existing one.
//
// Locks: the node table has a recursive lock of its own; IDs are made under QRV_Framework_GlobalMutex;
// QRV_Framework_SMS_Store_Raw holds the node lock of "Raw Messages" across the duplicate test and the
// insertion, and reads each record under its element lock.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <optional>

// The node of that index (QRV_Framework_SMS_StorageIndex), made on first use and kept for the life of the
// process. An index above 5 is a programming error.
QRV_Framework_StorageRef QRV_Framework_SMS_GetStorage(int index);
// The name in save paths: "SMS" for index 0, else the node's name.
QString QRV_Framework_SMS_GetStorageName(int index);
// The message node, or nullptr for no ID or an unknown one.
QRV_Framework_StorageRef QRV_Framework_SMS_GetMessage(const QString& messageID);

// --- IDs ---------------------------------------------------------------------------------------------------

struct QRV_Framework_SMS_IDParts {
    quint32 seconds = 0;
    quint32 microseconds = 0;
    quint32 counter = 0;
    auto operator<=>(const QRV_Framework_SMS_IDParts&) const = default;
};
// The three numbers of an ID, or nothing when the text is not three unsigned 32-bit decimal numbers
// joined by points.
std::optional<QRV_Framework_SMS_IDParts> QRV_Framework_SMS_ParseID(const QString& id);

// A new ID, greater than every ID made or noted before in this process.
QString QRV_framework_SMS_CreateID();
// Makes later IDs greater than this one (IDs read from the user file). Anything that is not an ID is
// passed over.
void QRV_Framework_SMS_NoteID(const QString& id);
// -1, 0 or 1 as a is earlier than, equal to or later than b. A text that is not an ID ranks before every
// ID; two such texts compare as texts.
int QRV_framework_SMS_CompareIDs(const QString& a, const QString& b);
// The record's "ID", after giving it a new one when it had none.
QString QRV_Framework_SMS_AddID(QVariantMap& record);

// Stores the message record as the child of "Messages" named by its ID: a record with an ID replaces the
// elements of the node of that ID (or makes it); a record without one gets a new ID that no message has.
// Answers the ID.
QString QRV_Framework_SMS_StoreMessage(QVariantMap& record);

// --- PDUs
// ---------------------------------------------------------------------------------------------------

// The octets of a PDU line in hexadecimal (pairs of 0-9, A-F, a-f); nothing for an empty line, an odd
// length or another character.
std::optional<QByteArray> QRV_Framework_SMS_ParsePDULine(const QByteArray& line);
// The message status of a "+CMGR:" header line (0 when the line leaves it empty), or nothing when the
// line is no such header.
std::optional<int> QRV_Framework_SMS_ParseCMGRHeader(const QByteArray& line);

// A new raw record {"Raw Data", "ID"}, or nothing (logged) when the line is not a PDU in hexadecimal.
std::optional<QVariantMap> QRV_Framework_SMS_CreateRawFromPDU(const QByteArray& line);
// Reads the PDU at the index of the store selected on the calling thread's current modem ("AT+CMGR"):
// a new raw record with "Raw Status", "Store Index" and "Source", or nothing. The caller holds the modem
// lock and has selected PDU mode and the store.
std::optional<QVariantMap> QRV_Framework_SMS_Download(const QString& sourceID, quint32 index);
// Puts a downloaded record (with "Raw Data", "Source" and "Store Index") into "Raw Messages" unless the
// same PDU of the same source is there; a duplicate only takes the new "Store Index". Answers YES when the
// record was added (a save is then requested).
bool QRV_Framework_SMS_Store_Raw(QVariantMap raw);

// --- Source IDs
// ------------------------------------------------------------------------------------------------

// "ME:<IMEI>" and "SR:<IMEI>" (an empty IMEI when unknown), "SM:<IMSI>"; a null text for "SM" without an
// IMSI and for any other store name. An empty store name is a programming error.
QString QRV_Framework_SMS_Source_ID(const QRV_Framework_StorageRef& modem, const QString& store);
// "SM", "ME" or "SR" when the source ID begins with that name and a colon, else a null text.
QString QRV_Framework_SMS_Source_Store(const QString& sourceID);
