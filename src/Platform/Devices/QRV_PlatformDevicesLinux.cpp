#include "Platform/Devices/QRV_PlatformDevicesLinux.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QObject>
#include <QtCore/QProcess>
#include <QtCore/QSocketNotifier>
#include <QtCore/QStandardPaths>

#include <libudev.h>

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// USB attributes the device layer reads besides the udev properties.
const char* const kAttributes[] = {"idVendor",     "idProduct", "bcdDevice", "busnum",           "devnum",
                                   "manufacturer", "product",   "serial",    "bInterfaceNumber", "address"};

QString text(const char* value) {
    return value ? QString::fromUtf8(value) : QString();
}

} // namespace

class QRV_PlatformDevicesLinux::LinuxWatch : public QRV_PlatformDevices::Watch {
public:
    LinuxWatch(udev* context, const QStringList& subsystems, Callback callback)
        : m_callback(std::move(callback)) {
        m_monitor = udev_monitor_new_from_netlink(context, "udev");
        if (!m_monitor) return;
        for (const QString& subsystem : subsystems)
            udev_monitor_filter_add_match_subsystem_devtype(m_monitor, subsystem.toUtf8().constData(),
                                                            nullptr);
        if (udev_monitor_enable_receiving(m_monitor) < 0) return;
        m_notifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { receive(); });
    }
    ~LinuxWatch() override {
        delete m_notifier;
        if (m_monitor) udev_monitor_unref(m_monitor);
    }

private:
    void receive() {
        // One event per wake-up; the notifier fires again while more are queued.
        udev_device* device = udev_monitor_receive_device(m_monitor);
        if (!device) return;
        const QString action = text(udev_device_get_action(device));
        const QRV_PlatformDeviceEntry e = entryFrom(device);
        udev_device_unref(device);
        if (action == QLatin1String("add"))
            m_callback(Added, e);
        else if (action == QLatin1String("remove"))
            m_callback(Removed, e);
    }

    Callback m_callback;
    udev_monitor* m_monitor = nullptr;
    QSocketNotifier* m_notifier = nullptr;
};

QRV_PlatformDevicesLinux::QRV_PlatformDevicesLinux() : m_udev(udev_new()) {}

QRV_PlatformDevicesLinux::~QRV_PlatformDevicesLinux() {
    if (m_udev) udev_unref(m_udev);
}

QRV_PlatformDeviceEntry QRV_PlatformDevicesLinux::entryFrom(udev_device* device) {
    QRV_PlatformDeviceEntry e;
    e.path = text(udev_device_get_syspath(device));
    e.subsystem = text(udev_device_get_subsystem(device));
    e.devType = text(udev_device_get_devtype(device));
    // The parent belongs to the child and is not unreferenced here.
    if (udev_device* parent = udev_device_get_parent(device))
        e.parentPath = text(udev_device_get_syspath(parent));
    udev_list_entry* item = nullptr;
    udev_list_entry_foreach(item, udev_device_get_properties_list_entry(device)) {
        e.properties.insert(text(udev_list_entry_get_name(item)), text(udev_list_entry_get_value(item)));
    }
    for (const char* name : kAttributes) {
        if (const char* value = udev_device_get_sysattr_value(device, name))
            e.properties.insert(QString::fromLatin1(name), QString::fromUtf8(value).trimmed());
    }
    return e;
}

QList<QRV_PlatformDeviceEntry> QRV_PlatformDevicesLinux::enumerate(const QStringList& subsystems) {
    QList<QRV_PlatformDeviceEntry> result;
    if (!m_udev) return result;
    udev_enumerate* enumerator = udev_enumerate_new(m_udev);
    if (!enumerator) return result;
    for (const QString& subsystem : subsystems)
        udev_enumerate_add_match_subsystem(enumerator, subsystem.toUtf8().constData());
    udev_enumerate_scan_devices(enumerator);
    udev_list_entry* item = nullptr;
    udev_list_entry_foreach(item, udev_enumerate_get_list_entry(enumerator)) {
        if (udev_device* device = udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(item))) {
            result.append(entryFrom(device));
            udev_device_unref(device);
        }
    }
    udev_enumerate_unref(enumerator);
    return result;
}

std::optional<QRV_PlatformDeviceEntry> QRV_PlatformDevicesLinux::entry(const QString& path) {
    if (!m_udev) return std::nullopt;
    udev_device* device = udev_device_new_from_syspath(m_udev, path.toUtf8().constData());
    if (!device) return std::nullopt;
    QRV_PlatformDeviceEntry e = entryFrom(device);
    udev_device_unref(device);
    return e;
}

std::unique_ptr<QRV_PlatformDevices::Watch> QRV_PlatformDevicesLinux::watch(const QStringList& subsystems,
                                                                            Callback callback) {
    return std::make_unique<LinuxWatch>(m_udev, subsystems, std::move(callback));
}

bool QRV_PlatformDevicesLinux::reenumerate(const QString& path) {
    if (!path.startsWith(QLatin1String("/sys/")) || path.contains(QLatin1String("/../"))) return false;
    QFile authorized(path + QStringLiteral("/authorized"));
    if (!authorized.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
    if (authorized.write("0") != 1) return false;
    authorized.close();
    if (!authorized.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
    return authorized.write("1") == 1;
}

bool QRV_PlatformDevicesLinux::eject(const QRV_PlatformDeviceEntry& medium) {
    const QString node = medium.property(QStringLiteral("DEVNAME"));
    // Only a device node of the system's own folder: the name comes from udev, but this runs with the
    // rights of whoever called it.
    if (!node.startsWith(QLatin1String("/dev/")) || QDir::cleanPath(node) != node) return false;
    const QByteArray path = QFile::encodeName(node);
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        const int result = ::ioctl(fd, CDROMEJECT, 0);
        ::close(fd);
        if (result == 0) return true;
    }
    // A drive whose driver does not take the request (a SCSI disk of a card reader, say): the system's
    // program knows the other ways. Argument vector only, never a shell.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("eject"));
    if (program.isEmpty()) return false;
    QProcess process;
    process.start(program, {node});
    if (!process.waitForStarted(5000)) return false;
    // eject waits for the drive; a drive that hangs must not hold the devices thread for ever.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool QRV_PlatformDevicesLinux::setProperty(const QString&, const QString&, const QVariant&) {
    return false;
}
