/*
 * Reads the Linux device tree through libudev, turns udev devices into plain entries of texts, and
 * re-enumerates or ejects hardware. enumerate(), entry() and the watch's receive() pass their
 * devices through entryFrom(), which copies what it needs, so the udev device can be released
 * right after it. The constructor loads the library; a null m_udev afterwards stands for no tree,
 * and it is checked before udev is used. A watch reads the monitor's socket from the event loop of
 * the thread that made it.
 */
#include "Platform/Devices/QRV_PlatformDevicesLinux.h"

#include "Platform/Foundation/QRV_LateLibrary.h"
#include "Platform/Foundation/QRV_PlatformLog.h"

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

// libudev is loaded when the device tree is first read, not by every start of the program. Its header's
// udev_list_entry_foreach would call the library's own symbol, so the walks below are written out.
// clang-format off
#define QRV_UDEV_FUNCTIONS(X)                           \
    X(udev_new)                                         \
    X(udev_unref)                                       \
    X(udev_device_new_from_syspath)                     \
    X(udev_device_unref)                                \
    X(udev_device_get_action)                           \
    X(udev_device_get_syspath)                          \
    X(udev_device_get_subsystem)                        \
    X(udev_device_get_devtype)                          \
    X(udev_device_get_parent)                           \
    X(udev_device_get_properties_list_entry)            \
    X(udev_device_get_sysattr_value)                    \
    X(udev_list_entry_get_next)                         \
    X(udev_list_entry_get_name)                         \
    X(udev_list_entry_get_value)                        \
    X(udev_enumerate_new)                               \
    X(udev_enumerate_unref)                             \
    X(udev_enumerate_add_match_subsystem)               \
    X(udev_enumerate_scan_devices)                      \
    X(udev_enumerate_get_list_entry)                    \
    X(udev_monitor_new_from_netlink)                    \
    X(udev_monitor_unref)                               \
    X(udev_monitor_filter_add_match_subsystem_devtype)  \
    X(udev_monitor_enable_receiving)                    \
    X(udev_monitor_get_fd)                              \
    X(udev_monitor_receive_device)
// clang-format on

struct Udev {
    // The function list is expanded twice, here for the members and in udevLibrary() for the
    // symbols to look up, so a function added to the list reaches both.
    QRV_UDEV_FUNCTIONS(QRV_LATE_FUNCTION)
};

// The library is opened by the first call only; the static keeps the outcome, so a failed load is
// not tried again.
const Udev* udevLibrary(QString* error) {
    static Udev table;
    static const QString failure =
        QRV_LateLibrary_Open("libudev.so.1", {QRV_UDEV_FUNCTIONS(QRV_LATE_SYMBOL)});
    return QRV_LateLibrary_Table(table, failure, error);
}

// The library of a context that was made (the constructor loaded it).
const Udev& lu() {
    // The result is dereferenced without a test: call this only once a udev context exists, which
    // proves that the table is there.
    return *udevLibrary(nullptr);
}

// USB attributes the device layer reads besides the udev properties.
const char* const kAttributes[] = {"idVendor",     "idProduct", "bcdDevice", "busnum",           "devnum",
                                   "manufacturer", "product",   "serial",    "bInterfaceNumber", "address"};

QString text(const char* value) {
    return value ? QString::fromUtf8(value) : QString();
}

} // namespace

class QRV_PlatformDevicesLinux::LinuxWatch : public QRV_PlatformDevices::Watch {
public:
    // Each early return leaves m_notifier null: the watch then exists but delivers nothing, and
    // the destructor releases whatever was made.
    LinuxWatch(udev* context, const QStringList& subsystems, Callback callback)
        : m_callback(std::move(callback)) {
        if (!context) return;
        m_monitor = lu().udev_monitor_new_from_netlink(context, "udev");
        if (!m_monitor) return;
        // Several subsystems add up, so "usb" and "tty" let events of either pass; an empty list
        // sets no filter and lets all pass. The filters go in before receiving starts, so that no
        // unwanted event is queued.
        for (const QString& subsystem : subsystems)
            lu().udev_monitor_filter_add_match_subsystem_devtype(m_monitor, subsystem.toUtf8().constData(),
                                                                 nullptr);
        if (lu().udev_monitor_enable_receiving(m_monitor) < 0) return;
        // The notifier belongs to the thread that runs this constructor, so receive() and the
        // callback run there.
        m_notifier = new QSocketNotifier(lu().udev_monitor_get_fd(m_monitor), QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { receive(); });
    }
    ~LinuxWatch() override {
        // The notifier goes first, because releasing the monitor closes the descriptor it listens
        // on.
        delete m_notifier;
        if (m_monitor) lu().udev_monitor_unref(m_monitor);
    }

private:
    void receive() {
        // One event per wake-up; the notifier fires again while more are queued.
        udev_device* device = lu().udev_monitor_receive_device(m_monitor);
        if (!device) return;
        const QString action = text(lu().udev_device_get_action(device));
        // Copied before the unref, since the strings libudev returns belong to the device. On a
        // removal the sysfs files may be gone already, so attributes can be missing while the udev
        // properties came with the event.
        const QRV_PlatformDeviceEntry e = entryFrom(device);
        lu().udev_device_unref(device);
        // Other actions, such as "change" or "bind", are dropped.
        if (action == QLatin1String("add"))
            m_callback(Added, e);
        else if (action == QLatin1String("remove"))
            m_callback(Removed, e);
    }

    Callback m_callback;
    udev_monitor* m_monitor = nullptr;
    QSocketNotifier* m_notifier = nullptr;
};

QRV_PlatformDevicesLinux::QRV_PlatformDevicesLinux() {
    QString why;
    if (const Udev* library = udevLibrary(&why))
        m_udev = library->udev_new();
    else
        // Without the library the tree is empty and nothing is watched, as without a udev context.
        QRV_PlatformLog(QRV_Log_Error, "No device tree: %@", why);
}

QRV_PlatformDevicesLinux::~QRV_PlatformDevicesLinux() {
    if (m_udev) lu().udev_unref(m_udev);
}

QRV_PlatformDeviceEntry QRV_PlatformDevicesLinux::entryFrom(udev_device* device) {
    QRV_PlatformDeviceEntry e;
    e.path = text(lu().udev_device_get_syspath(device));
    e.subsystem = text(lu().udev_device_get_subsystem(device));
    e.devType = text(lu().udev_device_get_devtype(device));
    // The parent belongs to the child and is not unreferenced here.
    if (udev_device* parent = lu().udev_device_get_parent(device))
        e.parentPath = text(lu().udev_device_get_syspath(parent));
    udev_list_entry* item = nullptr;
    for (item = lu().udev_device_get_properties_list_entry(device); item;
         item = lu().udev_list_entry_get_next(item)) {
        e.properties.insert(text(lu().udev_list_entry_get_name(item)),
                            text(lu().udev_list_entry_get_value(item)));
    }
    // Only the device's own attributes are read: a tty has no idVendor, which sits on the
    // usb_device above it and is reached with findAncestor(). An attribute the device lacks leaves
    // no key in the properties, so absent and empty stay distinct.
    for (const char* name : kAttributes) {
        if (const char* value = lu().udev_device_get_sysattr_value(device, name))
            e.properties.insert(QString::fromLatin1(name), QString::fromUtf8(value).trimmed());
    }
    return e;
}

QList<QRV_PlatformDeviceEntry> QRV_PlatformDevicesLinux::enumerate(const QStringList& subsystems) {
    QList<QRV_PlatformDeviceEntry> result;
    if (!m_udev) return result;
    udev_enumerate* enumerator = lu().udev_enumerate_new(m_udev);
    if (!enumerator) return result;
    // With no match added the scan takes all subsystems; with several it takes devices of any of
    // them.
    for (const QString& subsystem : subsystems)
        lu().udev_enumerate_add_match_subsystem(enumerator, subsystem.toUtf8().constData());
    lu().udev_enumerate_scan_devices(enumerator);
    udev_list_entry* item = nullptr;
    for (item = lu().udev_enumerate_get_list_entry(enumerator); item;
         item = lu().udev_list_entry_get_next(item)) {
        // A device can leave between the scan and this call, which then gives null, and the device
        // is skipped.
        if (udev_device* device =
                lu().udev_device_new_from_syspath(m_udev, lu().udev_list_entry_get_name(item))) {
            result.append(entryFrom(device));
            lu().udev_device_unref(device);
        }
    }
    lu().udev_enumerate_unref(enumerator);
    return result;
}

std::optional<QRV_PlatformDeviceEntry> QRV_PlatformDevicesLinux::entry(const QString& path) {
    if (!m_udev) return std::nullopt;
    udev_device* device = lu().udev_device_new_from_syspath(m_udev, path.toUtf8().constData());
    if (!device) return std::nullopt;
    QRV_PlatformDeviceEntry e = entryFrom(device);
    lu().udev_device_unref(device);
    return e;
}

std::unique_ptr<QRV_PlatformDevices::Watch> QRV_PlatformDevicesLinux::watch(const QStringList& subsystems,
                                                                            Callback callback) {
    return std::make_unique<LinuxWatch>(m_udev, subsystems, std::move(callback));
}

bool QRV_PlatformDevicesLinux::reenumerate(const QString& path) {
    if (!path.startsWith(QLatin1String("/sys/")) || path.contains(QLatin1String("/../"))) return false;
    QFile authorized(path + QStringLiteral("/authorized"));
    // Unbuffered, so that the write reaches the kernel at once and its result tells whether the
    // kernel took the value; a buffered write would report 1 before anything was sent.
    if (!authorized.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
    if (authorized.write("0") != 1) return false;
    // Closed and opened again so that the 1 is a separate write from the start of the attribute.
    authorized.close();
    if (!authorized.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
    return authorized.write("1") == 1;
}

bool QRV_PlatformDevicesLinux::eject(const QRV_PlatformDeviceEntry& medium) {
    // Without a DEVNAME the text is empty and fails the prefix test; "/dev/../etc/x" passes that
    // test but cleans to "/etc/x" and is refused as different.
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
    // The waits for the program add up to about 36 seconds at most: 5 to start, 30 to finish and 1
    // after a kill.
    if (!process.waitForStarted(5000)) return false;
    // eject waits for the drive; a drive that hangs must not hold the devices thread for ever.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    // Both are tested because the exit code has a meaning only after a normal exit.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool QRV_PlatformDevicesLinux::setProperty(const QString&, const QString&, const QVariant&) {
    return false;
}
