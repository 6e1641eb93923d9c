// Secret items on Linux: the Secret Service (org.freedesktop.secrets) that the desktop session already
// runs, reached through libsecret. An item is a password of our own schema, found by its "service" and
// "account" attributes and kept in the user's default collection, so it outlives the process and is read
// back by the next one.
//
// Where no Secret Service answers (no session bus, no keyring daemon), each call logs one error line that
// names the cause and fails; nothing waits longer than kSecretServiceTimeoutSeconds, so a store that asks
// for an unlock prompt nobody can answer does not hold the caller.
#pragma once

#include "Platform/Security/QRV_Security.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

namespace QRV_SecretServiceLinux {

inline constexpr int kSecretServiceTimeoutSeconds = 20;

// Adds the item or replaces its secret.
bool store(const QString& service, const QString& account, const QByteArray& secret, QString* error);
// The item's secret; nothing, with "not found" or the failure in error, otherwise.
std::optional<QByteArray> find(const QString& service, const QString& account, QString* error);
// Deletes the item; NO with "not found" when there was none, or with the failure.
bool remove(const QString& service, const QString& account, QString* error);
// The item's secret, or whether it is missing or locked: a locked item is unlocked first only with
// allowInteraction (the desktop may ask the user); otherwise, or when the unlock is refused, it is
// refused. Items are found by their "service" and "account" attributes only.
QRV_Security::SecretLookup lookup(const QString& service, const QString& account, bool allowInteraction);
// Locks the default collection (tests: a store the user has not unlocked).
bool lockDefaultCollection(QString* error);

} // namespace QRV_SecretServiceLinux
