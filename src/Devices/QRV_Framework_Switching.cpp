#include "Devices/QRV_Framework_Switching.h"

#include "Core/QRV_Framework_Log.h"
#include "Devices/QRV_Framework_Device_Base.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_ClockTimer.h"
#include "Privileged/QRV_Framework_Thread_Privileged.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

namespace {

const QString kSwitchingDeviceKey = QStringLiteral("Key");

QString recordKey(const DeviceRecordRef& record) {
    return record ? record->value(kSwitchingDeviceKey).toString() : QString();
}

QRV_Framework_XML_ElementRef storageElement(const DeviceRecordRef& record) {
    if (!record) return nullptr;
    const auto watcher = QRV::objectAs<QRV_Framework_Device_Base>(record->value(QStringLiteral("Instance")));
    if (!watcher || !watcher->QRV_Framework_Device_GetCommon()) return nullptr;
    return watcher->QRV_Framework_Device_GetCommon()->Storage();
}

// A name from a description file that is to stay one relative path inside a folder: no absolute path, no
// ".." step, nothing empty. Description files can arrive with a driver package.
bool staysInside(const QString& relative) {
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/'))) return false;
    const QStringList steps = relative.split(QLatin1Char('/'));
    return !steps.contains(QStringLiteral(".."));
}

// Whether the path, with its links resolved, is inside the folder (also resolved).
bool resolvesInside(const QString& path, const QString& folder) {
    const QString resolved = QFileInfo(path).canonicalFilePath();
    const QString base = QFileInfo(folder).canonicalFilePath();
    return !resolved.isEmpty() && !base.isEmpty() && resolved.startsWith(base + QLatin1Char('/'));
}

// A vendor program that never ends must not hold the devices thread for good.
constexpr int kProgramLimitMs = 300 * 1000;

void runAndWait(const QString& program) {
    QProcess process;
    process.setProgram(program);
    process.setArguments({});
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(10000)) {
        QRV_Log(QRV_Log_Error, "Switching program \"%@\" did not start: %@", program, process.errorString());
        return;
    }
    if (!process.waitForFinished(kProgramLimitMs)) {
        QRV_Log(QRV_Log_Error, "Switching program \"%@\" still runs after %d seconds; stopped", program,
                kProgramLimitMs / 1000);
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

void QRV_Framework_Switching_EjectCD::QRV_Framework_Switching_Do(const QRV_PlatformDeviceEntry& medium,
                                                                 const DeviceRecordRef& record) {
    QRV_PlatformDevices& devices = QRV_PlatformDevices::instance();
    QRV_PlatformDeviceEntry current = medium;
    QString node = current.property(QStringLiteral("DEVNAME"));
    // udev may announce the medium before its device node has a name.
    for (int attempt = 0; node.isEmpty() && attempt < 20; ++attempt) {
        QRV_ClockTimer::sleepFor(100 * 1000);
        if (const auto fresh = devices.entry(medium.path)) {
            current = *fresh;
            node = current.property(QStringLiteral("DEVNAME"));
        }
    }
    if (node.isEmpty()) return;
    QRV_Log(QRV_Log_Milestone, "Ejecting \"%@\" on device \"%@\"", node, recordKey(record));
    // Whether it worked shows only in the device coming back as a modem.
    devices.eject(current);
}

void QRV_Framework_Switching_RunProgram::QRV_Framework_Switching_Do(const QRV_PlatformDeviceEntry&,
                                                                    const DeviceRecordRef& record) {
    const QRV_Framework_XML_ElementRef storage = storageElement(record);
    if (!storage) return;
    const QString program = storage->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("Program"));
    if (program.isNull()) return;
    const auto watcher = QRV::objectAs<QRV_Framework_Device_Base>(record->value(QStringLiteral("Instance")));
    const QString driverDir =
        watcher->QRV_Framework_Device_GetCommon()->QRV_Framework_Device_Common_DriverDir();
    if (!staysInside(program) || !staysInside(driverDir)) {
        QRV_Log(QRV_Log_Error,
                "Switching program \"%@\" of driver folder \"%@\" is not a name inside the folder", program,
                driverDir);
        return;
    }
    const QString folder =
        QRV_Bundle::mainBundlePath() + QStringLiteral("/Contents/Resources/Drivers/") + driverDir;
    const QString path = folder + QLatin1Char('/') + program;
    const QFileInfo info(path);
    if (!info.exists()) return;
    if (!resolvesInside(path, folder)) {
        QRV_Log(QRV_Log_Error, "Switching program \"%@\" leads out of its driver folder", path);
        return;
    }
    QRV_Log(QRV_Log_Milestone, "Running switching program \"%@\"", path);
    QString executable = path;
    if (info.isDir()) {
        // An application folder: its program carries the folder's name without the extension
        // ("Switch.app/Switch").
        executable = path + QLatin1Char('/') + info.completeBaseName();
        if (!QFileInfo(executable).isFile() || !resolvesInside(executable, folder)) {
            QRV_Log(QRV_Log_Error, "Switching application \"%@\" has no program \"%@\"", path, executable);
            return;
        }
    }
    runAndWait(executable);
}

void QRV_Framework_Switching_Longcheer::QRV_Framework_Switching_Do(const QRV_PlatformDeviceEntry& medium,
                                                                   const DeviceRecordRef& record) {
    // The vendor driver sits above the CD; a description that pairs this method with a linked medium
    // hands over the other medium, and then there is nothing to do.
    if (medium.property(QStringLiteral("ID_CDROM")) != QLatin1String("1")) return;
    const QString usbDevice = record ? record->value(QStringLiteral("IOObject")).toString() : QString();
    if (usbDevice.isEmpty()) return;
    QRV_PlatformDevices& devices = QRV_PlatformDevices::instance();
    std::optional<QRV_PlatformDeviceEntry> current = medium;
    // The tree is shallow; the bound only guards against a cycle.
    for (int depth = 0; current && depth < 64 && current->path != usbDevice; ++depth) {
        if (current->property(QStringLiteral("DRIVER")) == QLatin1String("com_lct_driver_LJACDDriver")) {
            QRV_Log(QRV_Log_Trace, "Found Longcheer driver node");
            devices.setProperty(current->path, QStringLiteral("USBModemMode"), QRV::number(1));
            return;
        }
        if (current->parentPath.isEmpty()) return;
        current = devices.entry(current->parentPath);
    }
}

void QRV_Framework_Switching_HuaweiHTTP::QRV_Framework_Switching_Do(const QRV_PlatformDeviceEntry&,
                                                                    const DeviceRecordRef& record) {
    QRV_Log(QRV_Log_Calls, "Starting the vendor switch program for \"%@\"", recordKey(record));
    const QVariant reply = QRV_Framework_Privileged_Execute(
        QVariantMap{{QStringLiteral("Command"), QStringLiteral("Switch HuaweiHTTP")}});
    // The reply comes from another process: a wrong one is a failed switch, not a reason to stop.
    if (!QRV::isDictionary(reply)) {
        QRV_Log(QRV_Log_Error,
                "Switch HuaweiHTTP: the privileged service answered %@ instead of a dictionary",
                QRV::isAbsent(reply) ? QStringLiteral("nothing") : QRV::description(reply));
        return;
    }
    if (record)
        QRV_PlatformDevices::instance().vendorSwitchProgramStarted(
            record->value(QStringLiteral("IOObject")).toString());
}
