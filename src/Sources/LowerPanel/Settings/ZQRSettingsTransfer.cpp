/*
 * Copies chosen preference keys into a dictionary and back. A key the user never set is absent
 * from the dictionary, and loading removes it again, so both the values and the unset state
 * survive the round trip.
 */
#include "Sources/LowerPanel/Settings/ZQRSettingsTransfer.h"

#include "Core/QRV_Framework_Storage.h"

QVariantMap ZQRSettings_StoreKeys(const QStringList& keys) {
    QVariantMap settings;
    if (!QRV_Framework_Preferences) return settings;
    for (const QString& key : keys) {
        // The stored value only: a default of the bundle is not the user's setting.
        const QVariant value = QRV_Framework_Preferences->objectForKey(key, true);
        // With keys A and B and only A stored, the dictionary holds just A; loading it sets A and
        // removes B, which then reads its default.
        if (value.isValid()) settings.insert(key, value);
    }
    return settings;
}

bool ZQRSettings_LoadKeys(const QVariantMap& settings, const QStringList& keys) {
    if (!QRV_Framework_Preferences) return true;
    for (const QString& key : keys) {
        if (settings.contains(key))
            QRV_Framework_Preferences->setObject(settings.value(key), key);
        else
            QRV_Framework_Preferences->removeObjectForKey(key);
    }
    return true;
}
