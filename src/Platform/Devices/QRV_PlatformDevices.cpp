/*
 * Holds the process-wide device backend and the parent walks that the backends inherit. instance()
 * makes the backend on first use and install() swaps it, both under one lock. ancestor() and
 * findAncestor() climb by looking up each parentPath with the backend's own entry(), so they see
 * the tree as it is at each step.
 */
#include "Platform/Devices/QRV_PlatformDevices.h"

#include "Platform/Devices/QRV_PlatformDevicesLinux.h"
#include "Platform/Devices/QRV_PlatformDevicesSim.h"
#include "Platform/Foundation/QRV_SystemPaths.h"

#include <mutex>

namespace {

std::mutex g_lock;
std::shared_ptr<QRV_PlatformDevices> g_backend;

} // namespace

QRV_PlatformDevices::Watch::~Watch() = default;
QRV_PlatformDevices::~QRV_PlatformDevices() = default;

void QRV_PlatformDevices::vendorSwitchProgramStarted(const QString&) {}

void QRV_PlatformDevices::reenumeratedByService(const QString&) {}

std::optional<QRV_PlatformDeviceEntry> QRV_PlatformDevices::ancestor(const QRV_PlatformDeviceEntry& from,
                                                                     int levels) {
    std::optional<QRV_PlatformDeviceEntry> current = from;
    // A parent that has left the tree makes entry() return none, which ends the loop and is the
    // result.
    for (int i = 0; i < levels && current; ++i) {
        if (current->parentPath.isEmpty()) return std::nullopt;
        current = entry(current->parentPath);
    }
    return current;
}

std::optional<QRV_PlatformDeviceEntry> QRV_PlatformDevices::findAncestor(const QRV_PlatformDeviceEntry& from,
                                                                         const QString& subsystem,
                                                                         const QString& devType) {
    std::optional<QRV_PlatformDeviceEntry> current = from;
    // The tree is shallow; the bound only guards against a cycle in simulated entries.
    for (int depth = 0; current && depth < 64; ++depth) {
        // The start itself is tested first, and an empty devType matches whatever type the entry
        // has.
        if (current->subsystem == subsystem && (devType.isEmpty() || current->devType == devType)) return current;
        if (current->parentPath.isEmpty()) break;
        current = entry(current->parentPath);
    }
    return std::nullopt;
}

QRV_PlatformDevices& QRV_PlatformDevices::instance() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_backend) {
        if (QRV_PlatformIsSim()) {
            auto sim = std::make_shared<QRV_PlatformDevicesSim>();
            // Loaded before it is published and with g_lock held, so no other thread gets a
            // half-filled tree; the loading must not call instance() or install(), which take the
            // same lock.
            sim->loadConfiguration();
            g_backend = sim;
        }
        else g_backend = std::make_shared<QRV_PlatformDevicesLinux>();
    }
    return *g_backend;
}

void QRV_PlatformDevices::install(std::shared_ptr<QRV_PlatformDevices> backend) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_backend = std::move(backend);
}
