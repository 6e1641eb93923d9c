// Small operations on the dictionaries that serve as records everywhere, on strings and on sets of
// owned objects. Records are the program's own: a typed getter that finds a value of another kind is a
// fatal internal error, not a silent misreading. (Preferences a user can edit are read through the
// non-fatal readers of the user defaults and the storage tree instead.)
#pragma once

#include "Core/QRV_Framework_Assert.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <memory>
#include <utility>

// --- Mutable dictionary ------------------------------------------------------------------------------
void QRV_Framework_SetInt(QVariantMap& map, int value, const QString& key);
void QRV_Framework_SetDouble(QVariantMap& map, double value, const QString& key);
void QRV_Framework_SetBool(QVariantMap& map, bool value, const QString& key);
void QRV_Framework_SetUnsignedLongLong(QVariantMap& map, quint64 value, const QString& key);
// Stores the UTF-8 text as a string and answers it. Bytes that are not UTF-8 become U+FFFD; a NULL
// text removes the key and answers a null string.
QString QRV_Framework_SetCString(QVariantMap& map, const char* value, const QString& key);
// An absent value removes the key.
void QRV_Framework_SetObject(QVariantMap& map, const QVariant& value, const QString& key);
// Stores the other dictionary's value of the key, or removes the key when the other has none; answers
// that value.
QVariant QRV_Framework_Copy(QVariantMap& map, const QString& key, const QVariantMap& other);

// --- Dictionary -----------------------------------------------------------------------------------
// The string, or a null QString when absent; any other kind is fatal.
QString QRV_Framework_StringForKey(const QVariantMap& map, const QString& key);
// The number (booleans included), or absent; any other kind is fatal.
QVariant QRV_Framework_NumberForKey(const QVariantMap& map, const QString& key);
// The default when absent; a number's double value; a string's leading decimal number (0 when it has
// none); any other kind is fatal.
double QRV_Framework_GetDouble(const QVariantMap& map, const QString& key, double defaultValue);
// The value when it is of the kind (Kind::Number takes booleans too, as a boolean is a number), else
// absent.
QVariant QRV_Framework_GetObjectForKey(const QVariantMap& map, const QString& key, QRV::Kind kind);
// The live object when it is a T (or derived from T), else nullptr.
template <class T>
std::shared_ptr<T> QRV_Framework_GetObjectForKey(const QVariantMap& map, const QString& key) {
    return QRV::objectAs<T>(map.value(key));
}

// --- Strings --------------------------------------------------------------------------------------
// Appends prefix and the value percent-escaped as UTF-8, nothing at all for an absent value or the
// null marker. Everything outside the unreserved characters (letters, digits, "-", ".", "_", "~") is
// escaped, so a value can never add or change a query parameter; a space is "%20".
void AddURLParameter(QString& url, const QString& prefix, const QVariant& value);
// Replaces '"', '&', '<' and '>' by "&quot;", "&amp;", "&lt;" and "&gt;"; all else is copied.
QString QRV_Framework_EscapeHTML(const QString& text);

// --- Sets of owned objects -------------------------------------------------------------------------
// Adds the object, the set becoming its owner (the caller's reference is moved in). Emptying the set
// ends what it holds. A null object is fatal.
template <class Set, class T>
void addObjectRelease(Set& set, std::shared_ptr<T>&& object) {
    QRV_AssertObject(object != nullptr, QVariant());
    set.insert(std::move(object));
}
