// Generic passwords of the program in the platform's secret store (the Secret Service on Linux, memory on
// the sim platform), addressed by a service name and an account; the saved SIM PIN is one. Every
// operation runs on the caller's thread under one process-wide recursive keychain lock.
//
// Result codes (QRV_Framework_KeychainError): 0 success, 1 access refused (the item exists but the store
// is locked and was not unlocked), 2 no such item, 3 any other failure. The statuses behind them keep the
// system's numbers (-25293 refused, -25300 not found, others), so log lines read the same everywhere.
//
// Items are found by service and account only. A keychain path names another store than the user's:
// there is none on Linux, so such a call fails with code 3.
//
// WLAN passwords are not kept here: they belong to the system's WLAN service (NetworkManager keeps them
// with its connections, see QRV_PlatformNetwork), which is the one copy that joins the network.
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>

inline constexpr int QRV_Framework_Keychain_StatusSuccess = 0;
inline constexpr int QRV_Framework_Keychain_StatusRefused = -25293;      // authorization failed
inline constexpr int QRV_Framework_Keychain_StatusNotFound = -25300;     // item not found
inline constexpr int QRV_Framework_Keychain_StatusNotAvailable = -25291; // no store to ask
inline constexpr int QRV_Framework_Keychain_StatusNoSuchKeychain = -25294;

// The code of a status; with log and a status other than 0, logs at level Error "%s: %@: %@ (%d)" with
// "System keychain" or "Default keychain", the name (an account), the status's text and the status.
int QRV_Framework_KeychainError(bool system, const QString& name, int status, bool log);
// The text of a status ("The specified item could not be found in the keychain.", ...).
QString QRV_Framework_Keychain_StatusText(int status);

void QRV_Framework_Keychain_Lock();
void QRV_Framework_Keychain_Unlock();
// Whether the store may ask the user (unlock a locked store). On, except inside CheckPassword.
bool QRV_Framework_Keychain_UserInteractionAllowed();

// The password, or a null string (none, refused, or another failure); the code through code.
QString QRV_Framework_Keychain_GetPassword(const QString& keychain, const QString& service,
                                           const QString& account, int* code = nullptr, bool log = true);
// The same lookup with user interaction off, so the store never asks: the password text, the null marker
// (QRV::null()) when access was refused, or absent (no item, or another failure).
QVariant QRV_Framework_Keychain_CheckPassword(const QString& keychain, const QString& service,
                                              const QString& account, int* code = nullptr, bool log = true);
// Changes the item's password, adds the item when there is none, or (without a password) deletes it.
// Deleting an item that does not exist answers 2; a refused item is left alone (1).
int QRV_Framework_Keychain_SetPassword(const QString& keychain, const QString& service,
                                       const QString& account, const std::optional<QString>& password);
int QRV_Framework_Keychain_DeletePassword(const QString& keychain, const QString& service,
                                          const QString& account);
