/*
 * Turns udev "net" devices into descriptions of wireless interfaces and hands them to the
 * registered WLAN threads. Interfaces already present and those added later take the same path:
 * DescriptionOf filters and describes the entry, then the result is kept as the latest description
 * and passed to each living thread's DevicePublish. One mutex guards the watcher, the thread list
 * and that description. The watcher must be made by QRV_Framework_Init before a thread registers.
 * Registering replays nothing, so a late thread has to read GetInfo.
 */
#include "Modules/WLAN/QRV_Framework_WLAN_Device.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Modules/WLAN/QRV_Framework_WLAN.h"
#include "Modules/WLAN/QRV_Framework_WLAN_Keys.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace QRV_Framework_WLAN_Watcher {
namespace {

struct Watcher {
    std::unique_ptr<QRV_PlatformDevices::Watch> watch;
};

std::mutex g_mutex;
// Lives until the process ends and is not destroyed then: its watch must not outlive the device backend,
// whose static may go first.
Watcher* g_watcher = nullptr;
// Weak, so registration keeps no thread alive; expired entries are skipped when publishing and
// dropped at the next unregistration.
std::vector<std::weak_ptr<QRV_Framework_WLAN>> g_wlans;
// Absent until a wireless interface is published; with several interfaces the one published last
// wins.
std::optional<QVariantMap> g_prevInfo;

// "00:1a:2b:3c:4d:5e" becomes six octets. fromHex skips characters that are not hex, so the length
// check is what rejects malformed text, with an empty result.
QByteArray macAddress(const QString& text) {
    const QByteArray bytes = QByteArray::fromHex(QString(text).remove(QLatin1Char(':')).toLatin1());
    return bytes.size() == 6 ? bytes : QByteArray();
}

} // namespace
} // namespace QRV_Framework_WLAN_Watcher

using namespace QRV_Framework_WLAN_Watcher;

std::optional<QVariantMap> QRV_Framework_WLAN_Device::DescriptionOf(const QRV_PlatformDeviceEntry& entry) {
    if (entry.subsystem != QLatin1String("net")) return std::nullopt;
    if (entry.devType != QLatin1String("wlan") &&
        entry.property(QStringLiteral("DEVTYPE")) != QLatin1String("wlan"))
        return std::nullopt;
    const QString name = entry.property(QStringLiteral("INTERFACE"));
    if (name.isEmpty()) return std::nullopt;
    // The controller's driver: the parent's, else what udev's link set-up found.
    QString driver;
    if (!entry.parentPath.isEmpty())
        if (const auto parent = QRV_PlatformDevices::instance().entry(entry.parentPath))
            driver = parent->property(QStringLiteral("DRIVER"));
    if (driver.isEmpty()) driver = entry.property(QStringLiteral("ID_NET_DRIVER"));
    if (driver.isEmpty()) return std::nullopt; // no readable class: skipped
    QVariantMap info{{QRV_Framework_WLAN_Info_Class, driver}, {QRV_Framework_WLAN_Info_BSDName, name}};
    const QByteArray mac = macAddress(entry.property(QStringLiteral("address")));
    // An unusable address only leaves out this key; the interface is still described.
    if (!mac.isEmpty()) info.insert(QRV_Framework_WLAN_Info_MACAddress, mac);
    return info;
}

bool QRV_Framework_WLAN_Device::QRV_Framework_Init() {
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        // A repeated call succeeds without a second watch or enumeration.
        if (g_watcher) return true;
        g_watcher = new Watcher();
    }
    QRV_PlatformDevices& devices = QRV_PlatformDevices::instance();
    // The watch starts before the enumeration so that an interface arriving in between is not
    // missed; it may then be published twice.
    auto watch = devices.watch({QStringLiteral("net")},
                               [](QRV_PlatformDevices::Action action, const QRV_PlatformDeviceEntry& entry) {
                                   // A removed interface changes nothing: the last description stays.
                                   if (action == QRV_PlatformDevices::Added)
                                       QRV_Framework_Devices_Publish(entry);
                               });
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        g_watcher->watch = std::move(watch);
    }
    for (const QRV_PlatformDeviceEntry& entry : devices.enumerate({QStringLiteral("net")}))
        QRV_Framework_Devices_Publish(entry);
    return true;
}

void QRV_Framework_WLAN_Device::QRV_Framework_Devices_Publish(const QRV_PlatformDeviceEntry& entry) {
    const std::optional<QVariantMap> info = DescriptionOf(entry);
    if (!info) return;
    QRV_Log(QRV_Log_Trace, "%@", *info);
    std::vector<std::weak_ptr<QRV_Framework_WLAN>> wlans;
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        g_prevInfo = info;
        // A copy, so the threads can be called after the mutex is released.
        wlans = g_wlans;
    }
    // Outside the lock: a thread's queue may be busy.
    for (const auto& weak : wlans)
        if (const auto thread = weak.lock()) thread->DevicePublish(*info);
}

void QRV_Framework_WLAN_Device::RegisterWLAN(const std::shared_ptr<QRV_Framework_WLAN>& thread) {
    std::lock_guard<std::mutex> guard(g_mutex);
    QRV_Assert(g_watcher != nullptr);
    // Each living thread may be registered once; a duplicate would receive every description
    // twice.
    for (const auto& weak : g_wlans)
        QRV_Assert(weak.lock() != thread);
    g_wlans.push_back(thread);
}

void QRV_Framework_WLAN_Device::UnregisterWLAN(const std::shared_ptr<QRV_Framework_WLAN>& thread) {
    std::lock_guard<std::mutex> guard(g_mutex);
    g_wlans.erase(std::remove_if(g_wlans.begin(), g_wlans.end(),
                                 [&](const std::weak_ptr<QRV_Framework_WLAN>& w) {
                                     const auto t = w.lock();
                                     return !t || t == thread;
                                 }),
                  g_wlans.end());
}

std::optional<QVariantMap> QRV_Framework_WLAN_Device::GetInfo() {
    std::lock_guard<std::mutex> guard(g_mutex);
    return g_prevInfo;
}

void QRV_Framework_WLAN_Device::_Reset() {
    // Declared outside the locked block so the watch is destroyed after the mutex is released: its
    // callback takes the same mutex when it publishes.
    std::unique_ptr<Watcher> watcher;
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        watcher.reset(g_watcher);
        g_watcher = nullptr;
        g_wlans.clear();
        g_prevInfo.reset();
    }
}
