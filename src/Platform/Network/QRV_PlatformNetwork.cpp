/*
 * Holds what the network backends have in common: the process-wide instance behind its lock, the
 * comparison of service states and the checks on names. The first instance() builds a backend for
 * the platform and keeps it; install() replaces it or, given null, empties the slot so that the
 * next instance() chooses again.
 */
#include "Platform/Network/QRV_PlatformNetwork.h"

#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Network/QRV_PlatformNetworkLinux.h"
#include "Platform/Network/QRV_PlatformNetworkSim.h"

#include <mutex>

namespace {

std::mutex g_lock;
std::shared_ptr<QRV_PlatformNetwork> g_backend;

// Two absent dictionaries are equal; an absent and an empty one are not.
bool optionalEqual(const std::optional<QVariantMap>& a, const std::optional<QVariantMap>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || QRV::equal(*a, *b);
}

// An empty name passes here, so both callers test for it first.
bool onlyNameCharacters(const QString& name, const QString& extra) {
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || extra.contains(c);
        if (!ok) return false;
    }
    return true;
}

} // namespace

QRV_PlatformNetwork::~QRV_PlatformNetwork() = default;
QRV_PlatformNetwork::Watch::~Watch() = default;

bool QRV_PlatformNetwork::ServiceState::operator==(const ServiceState& other) const {
    return optionalEqual(ipv4, other.ipv4) && optionalEqual(dhcp, other.dhcp);
}

bool QRV_PlatformNetwork::isServiceName(const QString& name) {
    // It becomes a file name (a pppd peer) and a key of the configuration: no "/", no leading "." or "-"
    // (a hidden file, an option).
    if (name.isEmpty() || name.size() > 64) return false;
    if (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char('-'))) return false;
    return onlyNameCharacters(name, QStringLiteral("._-"));
}

bool QRV_PlatformNetwork::isInterfaceName(const QString& name) {
    // Linux allows at most 15 bytes; "." and ".." name folders in sysfs.
    if (name.isEmpty() || name.size() > 15 || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (name.startsWith(QLatin1Char('-'))) return false;
    // Only ASCII passes, so the 15 characters counted above are also 15 bytes.
    return onlyNameCharacters(name, QStringLiteral("._-"));
}

QRV_PlatformNetwork& QRV_PlatformNetwork::instance() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_backend) {
        if (QRV_PlatformIsSim())
            g_backend = std::make_shared<QRV_PlatformNetworkSim>();
        else
            g_backend = std::make_shared<QRV_PlatformNetworkLinux>();
    }
    // The reference shares no ownership: after install() replaces the backend it stays valid only
    // while someone else holds the shared_ptr.
    return *g_backend;
}

void QRV_PlatformNetwork::install(std::shared_ptr<QRV_PlatformNetwork> backend) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_backend = std::move(backend);
}
