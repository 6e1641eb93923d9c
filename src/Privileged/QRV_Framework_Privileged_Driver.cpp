/*
 * Carries out three root commands: loading a kernel module, unloading one, and re-enumerating a
 * USB device. The command class hands each request to process, which passes re-enumeration on to
 * its own function and treats the two module commands itself. Input from the request is checked
 * before anything acts on it: a module name by its form, a device path by the device entry and the
 * model it leads to. On the sim platform the same checks run first, and only the last step is
 * replaced. A failed re-enumeration shows in its reply, while a failed load or unload does not.
 */
#include "Privileged/QRV_Framework_Privileged_Driver.h"

#include "Core/QRV_Framework_Log.h"
#include "Platform/Devices/QRV_PlatformDevices.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_RootControlledPath.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Foundation/QRV_Value.h"
#include "System/QRV_Framework_KernelModules.h"

#include <QtCore/QDir>

#include <cerrno>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Both the command list and the comparisons in process use these constants, so a changed text
// stays the same in both places.
const QString kLoad = QStringLiteral("Load Driver");
const QString kUnload = QStringLiteral("Unload Driver");
const QString kReenumerate = QStringLiteral("Reenumerate Device");

QVariantMap driverFailed() {
    return QVariantMap{{QStringLiteral("Failed"), QRV::boolean(true)}};
}

// The USB model of a device entry (vendor << 16 | product), from its hexadecimal attributes.
std::optional<quint32> usbModel(const QRV_PlatformDeviceEntry& entry) {
    // Example: "1234" and "00ab" give 0x123400ab. An empty text fails the conversion, so an entry
    // without one of the attributes has no model.
    bool vendorOK = false, productOK = false;
    const QString vendorText = entry.property(QStringLiteral("idVendor"));
    const QString productText = entry.property(QStringLiteral("idProduct"));
    const uint vendor = vendorText.toUInt(&vendorOK, 16);
    const uint product = productText.toUInt(&productOK, 16);
    // The length test is needed besides the range test: toUInt with base 16 also takes "0x12" or
    // "000012", whose values are in range though the text is longer than four digits.
    if (!vendorOK || !productOK || vendor > 0xffff || product > 0xffff || vendorText.size() > 4 ||
        productText.size() > 4)
        return std::nullopt;
    return quint32(vendor << 16 | product);
}

// Answers an empty map on success and the "Failed" map for each refusal. The checks run from the
// path to the entry to the model, and each relies on the one before it.
QVariant reenumerate(const QVariantMap& request) {
    const QVariant pathValue = request.value(QStringLiteral("Path"));
    const QString path = QRV::isString(pathValue) ? pathValue.toString() : QString();
    QRV_PlatformDevices& devices = QRV_PlatformDevices::instance();
    // A "Path" that is missing, empty or not a string ends up as no entry, without a lookup, and
    // is refused below.
    const std::optional<QRV_PlatformDeviceEntry> entry = path.isEmpty() ? std::nullopt : devices.entry(path);
    // Root takes the path from the application: it must name, exactly, a USB device of a described model.
    if (!entry || entry->path != path || entry->subsystem != QLatin1String("usb") ||
        entry->devType != QLatin1String("usb_device")) {
        QRV_Log(QRV_Log_Error, "Reenumeration refused: \"%@\" is no USB device", QRV::description(pathValue));
        return driverFailed();
    }
    const std::optional<quint32> model = usbModel(*entry);
    if (!model || !QRV_Framework_Privileged_ShippedHardware().usbModels.contains(*model)) {
        QRV_Log(QRV_Log_Error, "Reenumeration refused: %@ (%@:%@) is not a described device", path,
                entry->property(QStringLiteral("idVendor")), entry->property(QStringLiteral("idProduct")));
        return driverFailed();
    }
    // This stands after the checks, so a simulated request is refused for the same reasons as a
    // real one.
    if (QRV_PlatformIsSim()) {
        QRV_Log(QRV_Log_Trace, "Reenumerating %@ (simulated)", path);
        return QVariantMap();
    }
    if (!devices.reenumerate(path)) {
        QRV_Log(QRV_Log_Error, "Reenumeration of %@ failed", path);
        return driverFailed();
    }
    QRV_Log(QRV_Log_Trace, "Reenumerated %@", path);
    return QVariantMap();
}

// Runs the program with its arguments and waits; YES when it exited with status 0.
bool run(const QByteArrayList& arguments) {
    // The pointers borrow the bytes of the argument list, which must stay unchanged until the
    // exec. The vector is filled before the fork, so the child allocates nothing.
    std::vector<char*> argv;
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // The program gets this environment alone, so no variable of the service reaches it.
        char* const environment[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"), nullptr};
        execve(argv[0], argv.data(), environment);
        // Reached only when execve failed. _exit skips the exit handlers and stream buffers copied
        // from the parent, and 127 makes the parent answer false.
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so only errors other than EINTR
    // give up.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Unloading a module whose folder is absent counts as success, and so does loading one whose
// folder exists already. The name becomes part of a path that may be removed with all its
// contents, so the caller must have validated it.
bool simulate(const QString& name, bool load) {
    const QString path = QRV_Framework_KernelModules::LoadedPath(name);
    return load ? QDir().mkpath(path) : (!QDir(path).exists() || QDir(path).removeRecursively());
}

} // namespace

// The handler keeps its short name, which the log shows; the outer namespace keeps it apart from the
// other commands' handlers when the sources are compiled together.
namespace QRV_Privileged_Driver {
namespace {

QVariant process(const QVariantMap& request) {
    const QString command = request.value(QStringLiteral("Command")).toString();
    if (command == kReenumerate) return reenumerate(request);
    const bool load = command == kLoad;
    // An invalid QVariant means the command is not one of this class. Known module commands answer
    // an empty map instead, even when they are refused.
    if (!load && command != kUnload) return QVariant();
    const QVariant kext = request.value(QStringLiteral("Kext"));
    const QString name = QRV::isString(kext) ? kext.toString() : QString();
    // The name becomes an argument of a root program and a path: anything but a module name is refused
    // here and the service goes on serving.
    if (!QRV_Framework_KernelModules::IsValidName(name)) {
        QRV_Log(QRV_Log_Error, "Invalid filename \"%@\"", QRV::description(kext));
        return QVariantMap();
    }
    bool ok = false;
    if (QRV_PlatformIsSim()) {
        QRV_Log(QRV_Log_Trace, "Running \"modprobe%s %@\" (simulated)", load ? "" : " -r", name);
        ok = simulate(name, load);
    } else {
        QByteArrayList arguments{QByteArrayLiteral("/sbin/modprobe")};
        if (!load) arguments << QByteArrayLiteral("-r");
        // The "--" ends modprobe's options, so the name can only be read as a module. Unloading
        // "abc" runs: /sbin/modprobe -r -- abc.
        arguments << QByteArrayLiteral("--") << name.toLatin1();
        QRV_Log(QRV_Log_Trace, "Running \"%@\"", QString::fromLatin1(arguments.join(' ')));
        ok = run(arguments);
    }
    // The format joins "L" or "Unl" to "oaded". This line is the only place here that tells
    // success from failure, as the reply is the same for both.
    if (ok) QRV_Log(QRV_Log_Milestone, "%soaded driver \"%@\"", load ? "L" : "Unl", name);
    return QVariantMap();
}

} // namespace
} // namespace QRV_Privileged_Driver

QRV_Framework_Privileged_CommandClass QRV_Framework_Privileged_Driver() {
    QRV_Framework_Privileged_CommandClass c;
    c.name = QStringLiteral("QRV_Framework_Privileged_Driver");
    c.commands = {kLoad, kUnload, kReenumerate};
    c.init = [] { return true; };
    c.process = QRV_Privileged_Driver::process;
    return c;
}

// The callback is the gate for a description file: false keeps it out, and the reason goes to the
// log.
QRV_Framework_Devices::Described QRV_Framework_Privileged_ShippedHardware() {
    return QRV_Framework_Devices::DescribedHardware(QRV_Bundle::resourcesPath(), [](const QString& file) {
        QString why;
        if (QRV_IsRootControlled(file, &why)) return true;
        QRV_Log(QRV_Log_Error, "Device descriptions %@ are not taken as shipped: %@", file, why);
        return false;
    });
}

// The validity test comes first, so an invalid name neither reaches CanonicalName nor causes the
// descriptions to be fetched.
bool QRV_Framework_Privileged_IsShippedModule(const QString& name) {
    return QRV_Framework_KernelModules::IsValidName(name) &&
           QRV_Framework_Privileged_ShippedHardware().modules.contains(
               QRV_Framework_KernelModules::CanonicalName(name));
}
