// What the status report tells of the computer: its hardware and its system. Two backends, chosen by
// QRV_PLATFORM:
//   linux  /etc/os-release, /proc (cpuinfo, meminfo, uptime, mounts), /sys/class/dmi/id, uname(2), the
//          host name and the user's account, each read through QRV_SystemPath;
//   sim    "$QRV_PLATFORM_ROOT/etc/qrv-sim/SystemInfo.plist" when it exists (an array as below), else a
//          fixed description of a simulated computer.
//
// The answer is an array of sections, each {"_dataType": "SPHardwareDataType" or "SPSoftwareDataType",
// "_items": [one dictionary]} with the keys the report knows ("machine_name", "machine_model",
// "cpu_type", "current_processor_speed", "packages" and "number_processors" (numbers), "l2_cache",
// "physical_memory", "boot_rom_version", "SMC_version_system", "serial_number"; "os_version",
// "kernel_version", "boot_volume", "boot_mode", "local_host_name", "user_name",
// "64bit_kernel_and_kexts", "uptime"). A value the machine does not tell is left out; Linux has no
// firewall section a user may read, so there is none.
//
// Reads files only; may take a moment on a slow disk: call it off the main thread. Thread-safe.
#pragma once

#include <QtCore/QVariantList>

namespace QRV_PlatformSystemInfo {

QVariantList gather();

// The linux backend's readers, for tests: a section of /proc/cpuinfo's text, /proc/meminfo's, the
// seconds of /proc/uptime, an os-release file.
struct Processor {
    QString model;
    QString speed; // "2.4 GHz"
    QString cache; // "8192 KB"
    qint64 packages = 0;
    qint64 cores = 0;
};
Processor parseCPUInfo(const QByteArray& text);
QString parseMemTotal(const QByteArray& text);  // "15.5 GB"
QString formatUptime(double seconds);           // "3 days 4:05"
QString parseOSRelease(const QByteArray& text); // PRETTY_NAME, else NAME and VERSION

} // namespace QRV_PlatformSystemInfo
