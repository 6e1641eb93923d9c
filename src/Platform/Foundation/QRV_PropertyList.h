// Property lists in XML and binary form (libplist), to and from QRV values. Only property-list kinds
// can be written; a value of another kind makes the write fail.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>

namespace QRV_PropertyList {

enum class Format { XML, Binary };

// A binary property list may refer to one object from many places; libplist copies it for each, and so
// does the value made from it. The expanded count (every reference counted) is bounded: by this by
// default, by a lower bound where the bytes come from someone else.
inline constexpr quint64 DefaultMaxExpandedObjects = 4'000'000;

// Parses either form (detected from the bytes). Absent on malformed input.
QVariant fromData(const QByteArray& data, QString* error = nullptr);
QVariant fromData(const QByteArray& data, quint64 maxExpandedObjects, QString* error = nullptr);
// Serialises; an empty QByteArray (and false in ok) on failure.
QByteArray toData(const QVariant& value, Format format, bool* ok = nullptr);

QVariant readFile(const QString& path, QString* error = nullptr);
// A file's bytes, read in pieces up to maxBytes whatever size it tells (a file that grows, or a device
// that never ends, stays bounded). Absent, with tooLarge or the read's error in error, otherwise.
std::optional<QByteArray> readFileBytes(const QString& path, qint64 maxBytes, const QString& tooLarge,
                                        QString* error = nullptr);
// Atomic: a temporary file in the same folder, then rename. mode is applied to the new file.
bool writeFile(const QString& path, const QVariant& value, Format format = Format::XML, int mode = 0644);

} // namespace QRV_PropertyList
