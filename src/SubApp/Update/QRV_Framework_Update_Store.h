// The update store: the names and files of update entries, saving "/Updater" as "Updates.xml" through
// the privileged service (the file lies inside the bundle), the check request, and reading the
// management server's answer and merging it into "/Updater".
//
// The answer is a sequence of "FILE" elements without a root. It is read as an XML fragment of its own
// (never pasted into a document of ours), and it counts as an answer only when it was an HTTP 200 whose
// bytes are UTF-8 and whose top-level elements are all "FILE": an error page, a captive portal's login
// page or a cut-off answer is no answer, so it never removes the entries the server offered before.
#pragma once

#include "Core/QRV_Framework_Storage.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <optional>

// The base URLs of checks and of tracking reports. In a debug build the debugger's "Updater URL" /
// "UpdaterMon URL" (trimmed, when not empty) replaces the list; otherwise the bundle's configuration.
QStringList QRV_Framework_GetUpdateURLs();
QStringList QRV_Framework_GetUpdateMonURLs();

// "Update: " and the number in eight lower-case hexadecimal digits.
QString QRV_Framework_Update_MakeKey(quint32 number);
// The path of the entry's archive ("<bundle>/Contents/Updates/<ID>").
QString QRV_Framework_Update_GetUpdatePath(const QRV_Framework_StorageRef& entry);

// {"Command": "Save Update Data", "Data": data, "Fule": name}; null data or name is a programming error.
QVariantMap QRV_Framework_Update_SaveData_Command(const QByteArray& data, const QString& name);
// Sends that request and waits; YES when the service wrote the file.
bool QRV_Framework_Update_SaveData(const QByteArray& data, const QString& name);
// Saves "/Updater" as "Updates.xml" through the service; blocks until it answered. Not on the thread
// "Privileged".
bool QRV_Framework_Update_SaveXML();

// The check request's query (after the base URL): "v=2&pid=..&vid=..&build=..&os=..[&l=..]&utf8=1
// [&test=1][&e=..][&fw=..][&p=..][&i=..]".
QString QRV_Framework_Update_CheckQuery();

// The entries of an answer (each a dictionary of entry elements, "ID" the entry's key), or absent when
// the body is no answer (see above). Empty for an empty answer.
std::optional<QVariantList> QRV_Framework_Update_ParseAnswer(const QByteArray& body, const QDateTime& stamp);

// Merges the parsed entries into the node: new entries are added, known ones get the eight merge keys
// (an absent value removes the key; "First Seen", "Status", "Ignored" and "Download Duration" are kept),
// entries whose "Last Seen" is not the stamp are removed. Answers whether anything needs saving (the set
// had entries, or an entry was removed).
bool QRV_Framework_Update_Merge(const QRV_Framework_StorageRef& updater, const QVariantList& entries,
                                const QDateTime& stamp);
