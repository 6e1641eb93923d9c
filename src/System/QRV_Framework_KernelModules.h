// Kernel drivers on Linux are kernel modules: the device descriptions' "KEXT" names a module ("option",
// "qmi_wwan"), "loaded" means the kernel lists it under /sys/module, and "installed" means the running
// kernel's module index (modules.dep, or modules.builtin for a driver built into the kernel) lists it.
// Every path goes through QRV_SystemPath, so tests keep their own /sys and /lib under QRV_PLATFORM_ROOT.
#pragma once

#include <QtCore/QString>

class QRV_Framework_KernelModules {
public:
    // A module name that may be handed to modprobe and joined to a path: 1 to 55 characters of
    // [A-Za-z0-9_-]. Anything else (a path, an option, blanks) is refused.
    static bool IsValidName(const QString& name);
    // The name as the kernel keeps it: "-" and "_" are the same in module names; sysfs shows "_".
    static QString CanonicalName(const QString& name);
    // The running kernel's release (uname -r); empty when it cannot be read.
    static QString KernelRelease();

    // The folder whose presence says the module is loaded: $QRV_PLATFORM_ROOT/sys/module/<name>.
    static QString LoadedPath(const QString& name);
    // YES when the (valid) module is loaded.
    static bool IsLoaded(const QString& name);
    // YES when the (valid) module is listed in /lib/modules/<release>/modules.dep or modules.builtin.
    static bool IsInstalled(const QString& name);
    // The same against index files in a folder (/lib/modules/<release>): each line of modules.dep starts
    // with the module's path and a ":", each line of modules.builtin is a path; the module's file name
    // without ".ko" (and a compression suffix) is its name.
    static bool IsListedIn(const QString& moduleIndexFolder, const QString& name);
};
