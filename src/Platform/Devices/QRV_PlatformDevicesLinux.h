// The device tree of udev: enumeration, entries by sysfs path with their parents, and a monitor of the
// udev netlink events read through a socket notifier on the watching thread.
#pragma once

#include "Platform/Devices/QRV_PlatformDevices.h"

struct udev;
struct udev_device;

class QRV_PlatformDevicesLinux : public QRV_PlatformDevices {
public:
    QRV_PlatformDevicesLinux();
    ~QRV_PlatformDevicesLinux() override;

    QList<QRV_PlatformDeviceEntry> enumerate(const QStringList& subsystems) override;
    std::optional<QRV_PlatformDeviceEntry> entry(const QString& path) override;
    std::unique_ptr<Watch> watch(const QStringList& subsystems, Callback callback) override;
    // Writes 0 and then 1 to the device's "authorized" attribute (which needs root: the privileged
    // service's side calls it).
    bool reenumerate(const QString& path) override;
    // The CD-ROM eject request on the medium's device node (opened without blocking, so that a drive
    // without a disc still answers); when the driver does not take it, the system's "eject" program.
    bool eject(const QRV_PlatformDeviceEntry& medium) override;
    // Linux has no driver that switches a device by a property: always NO.
    bool setProperty(const QString& path, const QString& name, const QVariant& value) override;

    static QRV_PlatformDeviceEntry entryFrom(udev_device* device);

private:
    class LinuxWatch;
    udev* m_udev = nullptr;
};
