// Saving a file into the bundle's privileged file folder, which only root may write, through the
// privileged service's "Save Data".
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <optional>

// value: bytes, or a property list written as XML. Blocks until the service answers, so never on the
// thread "Privileged" itself. YES unless the value is no property list or the service reports "Failed".
bool QRV_Framework_SavePrivileged(const QVariant& value, const QString& fileName);

// The request {"Command": "Save Data", "Filename", "Data"}; absent (logged) when the value is neither
// bytes nor a property list.
std::optional<QVariantMap> _QRV_Framework_SavePrivileged_Request(const QVariant& value, const QString& fileName);

// Whether the service's reply reports success. The service always answers a dictionary whose "Failed",
// when present, is a boolean: anything else is a programming error.
bool _QRV_Framework_SavePrivileged_Succeeded(const QVariant& reply);
