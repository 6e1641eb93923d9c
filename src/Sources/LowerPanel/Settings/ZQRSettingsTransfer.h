// The settings transfer of the subpanels (ZQRPanelClass_Settings_Protocol) over their preference keys.
#pragma once

#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

// The keys with their stored values (a key without a stored value is left out).
QVariantMap ZQRSettings_StoreKeys(const QStringList& keys);
// Sets each key to the dictionary's value, removing the keys the dictionary lacks; answers YES.
bool ZQRSettings_LoadKeys(const QVariantMap& settings, const QStringList& keys);
