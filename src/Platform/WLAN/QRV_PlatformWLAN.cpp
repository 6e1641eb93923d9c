/*
 * Holds the process's one WLAN backend behind a mutex. instance() creates it on first use, and
 * install() replaces it or, given nullptr, empties the slot so that the next instance() chooses
 * again. Callers share ownership: a replaced backend lives until its last holder releases it.
 */
#include "Platform/WLAN/QRV_PlatformWLAN.h"

#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/WLAN/QRV_PlatformWLANLinux.h"
#include "Platform/WLAN/QRV_PlatformWLANSim.h"

#include <mutex>

namespace {

std::mutex g_wlanLock;
std::shared_ptr<QRV_PlatformWLAN> g_wlanBackend;

} // namespace

QRV_PlatformWLAN::~QRV_PlatformWLAN() = default;
QRV_PlatformWLAN::Watch::~Watch() = default;

std::shared_ptr<QRV_PlatformWLAN> QRV_PlatformWLAN::instance() {
    std::lock_guard<std::mutex> guard(g_wlanLock);
    if (!g_wlanBackend) {
        if (QRV_PlatformIsSim())
            g_wlanBackend = std::make_shared<QRV_PlatformWLANSim>(QRV_PlatformWLANSim::fromScenario());
        else
            g_wlanBackend = std::make_shared<QRV_PlatformWLANLinux>();
    }
    return g_wlanBackend;
}

void QRV_PlatformWLAN::install(std::shared_ptr<QRV_PlatformWLAN> backend) {
    std::lock_guard<std::mutex> guard(g_wlanLock);
    g_wlanBackend = std::move(backend);
}
