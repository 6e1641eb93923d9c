// File helpers: safe names, removing a tree, listing a folder's files, property-list files.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <optional>

// YES when every "/"-separated part of the name is a safe component: not empty, not "." or "..", only
// A-Z, a-z, 0-9, space, "_", "." and "-". Without allowFolders the name must be one part. So "a/",
// "/a" and "a//b" are refused. The privileged service checks every file name of its requests with it.
bool QRV_Framework_CheckSafeFilename(const QString& name, bool allowFolders);

// Removes a file, a symbolic link (not what it points to) or a folder tree, depth first. A path that
// does not exist counts as removed; an empty path answers NO. Every step works relative to the folder
// it opened and never follows a link, so a link swapped in meanwhile cannot redirect the removal.
// A failure inside a folder shows as the failure to remove the folder itself.
bool QRV_Framework_RemoveDirectory(const QString& path);

// The full paths ("<folder>/<name>") of the regular files directly in the folder (links followed for
// the test), in the order the system lists them. Absent when the folder cannot be opened or read.
std::optional<QStringList> QRV_Framework_ReadDir(const QString& folder);

// The value as an XML property list; absent (logged) when it holds anything that is no property list.
std::optional<QByteArray> QRV_Framework_CreatePList(const QVariant& propertyList);

// Writes the value as an XML property list, atomically (a complete new file replaces the old one).
// A null path is a programming error.
bool QRV_Framework_WritePList(const QVariant& propertyList, const QString& path);
