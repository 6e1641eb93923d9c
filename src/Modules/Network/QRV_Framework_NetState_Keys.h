// The root keys and debugger options of internet and LAN detection. Each name is spelled here once.
#pragma once

#include "Core/QRV_Framework_Storage.h"

#include <QtCore/QString>

// Root keys (booleans, written only when they change).
inline const QString QRV_Framework_InternetReachable_Key = QStringLiteral("QRV Internet Reachable");
// One element whose name holds a "/": element names are never split into paths.
inline const QString QRV_Framework_InternetReachableNoRoaming_Key =
    QStringLiteral("QRV Internet Reachable/No roaming");
inline const QString QRV_Framework_LANDetect_Key = QStringLiteral("LAN Detect");

// Debugger choices: the value is the index of the chosen entry.
inline const QString QRV_Framework_InternetDetect_DebugKey = QStringLiteral("Internet Detect");
inline const QString QRV_Framework_LANDetect_DebugKey = QStringLiteral("LAN Detect");

// The option that names the reachability probe host: an entry of the bundle's "QRV Options", else the
// preference (the bundle's "QRV Preferences Defaults" give the build's host); the fallback below when
// neither names one.
inline const QString QRV_Framework_ReachabilityHost_Option = QStringLiteral("QRV Reachability Host");
inline const QString QRV_Framework_ReachabilityHost_Default = QStringLiteral("www.example.com");

// Sets the root key when it is absent or holds another value, so the first evaluation is published
// also when it is NO and every later one only when it changes. Answers whether it published.
inline bool QRV_Framework_NetState_Publish(const QString& key, bool value) {
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_Root_Storage->ElementLock());
    const QVariant stored = QRV_Framework_Root_Storage->objectForKey(key);
    if (stored.isValid() && QRV::equal(stored, QRV::boolean(value))) return false;
    QRV_Framework_Root_Storage->setBool(value, key);
    return true;
}
