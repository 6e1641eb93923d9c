// GUI plists as files: reading one with its include elements resolved, and reading a key of one of its
// dictionaries with the platform prefix.
//
// An include element ("<include>path</include>", at any depth) is replaced by the root element of the
// file it names, relative to the folder of the file that holds it; included files may include further
// files. The resolved tree is then read as a property list.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

// The prefix that makes a key this platform's own: "Linux: Size" is read in place of "Size". Keys with
// any other platform's prefix are never read here.
extern const char* const QRV_Framework_GUI_PlatformKeyFormat; // "Linux: %@"

// The parsed property list of the file (usually its top-level array), or an invalid value when the file
// is missing or not well-formed, an include cannot be read, or the result is no property list (logged as
// "propertyListFromData: %@"). filesRead, when given, receives the path of every file read: the file
// first, then each included one in the order read. An include that refers back to a file it is inside
// of, or includes nested deeper than 32 files, fail the read (descriptions arrive with updates).
QVariant _QRV_Framework_ReadGUIPList(const QString& path, QStringList* filesRead = nullptr);

// The value of "Linux: <key>" when the dictionary has it, else of the key.
QVariant QRV_Framework_GUI_objectForKey(const QVariantMap& dictionary, const QString& key);

// A description's boolean: the truth of a boolean or number; a text is true when it begins (after
// blanks) with "Y", "y", "T", "t" or a digit other than 0; anything else is false.
bool QRV_Framework_GUI_BoolValue(const QVariant& value);
// A description's integer: a number's integer part, or a text's leading integer (0 without one).
int QRV_Framework_GUI_IntValue(const QVariant& value);
