// What the NetworkManager backends (network services, WLAN) share of talking to NetworkManager on the
// system bus: whether it answers at all, and a blocking method call with a bounded wait.
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

namespace QRV_NetworkManagerBus {

extern const QString Service; // "org.freedesktop.NetworkManager"

// Whether NetworkManager answers on the bus; otherwise logs one clear line naming what cannot be done.
bool available(const QDBusConnection& bus, const char* operation);

// Calls a method of NetworkManager's object at path and waits at most timeoutMs for the reply.
QDBusMessage call(const QDBusConnection& bus, const QString& path, const QString& iface,
                  const QString& method, const QVariantList& arguments, int timeoutMs);

} // namespace QRV_NetworkManagerBus
