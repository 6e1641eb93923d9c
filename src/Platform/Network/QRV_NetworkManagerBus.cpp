/*
 * Checks that NetworkManager can be reached on a bus and sends it method calls that block the
 * caller; the check is separate, so a call goes out whether or not it was made.
 */
#include "Platform/Network/QRV_NetworkManagerBus.h"

#include "Platform/Foundation/QRV_PlatformLog.h"

#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusReply>

namespace QRV_NetworkManagerBus {

const QString Service = QStringLiteral("org.freedesktop.NetworkManager");

bool available(const QDBusConnection& bus, const char* operation) {
    if (!bus.isConnected()) {
        QRV_PlatformLog(QRV_Log_Error, "No system bus: %s needs NetworkManager (%@)", operation,
                        bus.lastError().message());
        return false;
    }
    // Only a name that has an owner now counts; a missing bus interface ends in false too.
    const auto registered =
        bus.interface() ? bus.interface()->isServiceRegistered(Service) : QDBusReply<bool>();
    if (!registered.isValid() || !registered.value()) {
        QRV_PlatformLog(QRV_Log_Error, "NetworkManager is not running: %s failed", operation);
        return false;
    }
    return true;
}

QDBusMessage call(const QDBusConnection& bus, const QString& path, const QString& iface,
                  const QString& method, const QVariantList& arguments, int timeoutMs) {
    QDBusMessage message = QDBusMessage::createMethodCall(Service, path, iface, method);
    message.setArguments(arguments);
    // A timeout or a refused call also comes back as a message, of the error type, so callers must
    // look at its type.
    return bus.call(message, QDBus::Block, timeoutMs);
}

} // namespace QRV_NetworkManagerBus
