// The simulated device tree: entries announced by a test or the scenario. Removing an entry removes its
// descendants first, as unplugging a USB device takes its interfaces, ports and media with it.
#pragma once

#include "Platform/Devices/QRV_PlatformDevices.h"

#include <QtCore/QPointer>

#include <map>
#include <mutex>
#include <vector>

class QObject;

class QRV_PlatformDevicesSim : public QRV_PlatformDevices {
public:
    QRV_PlatformDevicesSim();
    ~QRV_PlatformDevicesSim() override;

    QList<QRV_PlatformDeviceEntry> enumerate(const QStringList& subsystems) override;
    std::optional<QRV_PlatformDeviceEntry> entry(const QString& path) override;
    std::unique_ptr<Watch> watch(const QStringList& subsystems, Callback callback) override;
    // Removes the device's subtree and announces it again.
    bool reenumerate(const QString& path) override;

    // Announces the entry (its parent must exist, or be empty). NO for a duplicate path or missing parent.
    bool add(const QRV_PlatformDeviceEntry& entry);
    // Removes the entry and its descendants, deepest first. NO when there is no such entry.
    bool remove(const QString& path);
    int reenumerateCount(const QString& path) const;

private:
    struct WatchState;
    class SimWatch;
    void announce(Action action, const QRV_PlatformDeviceEntry& entry);
    void removeLocked(const QString& path, QList<QRV_PlatformDeviceEntry>* removed);

    mutable std::mutex m_lock;
    std::vector<QRV_PlatformDeviceEntry> m_entries; // in order of arrival, parents first
    std::vector<std::shared_ptr<WatchState>> m_watches;
    std::map<QString, int> m_reenumerated;
};
