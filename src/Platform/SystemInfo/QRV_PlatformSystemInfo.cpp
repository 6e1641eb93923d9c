/*
 * Gathers a hardware and a software section of named values, on Linux from /proc, /sys and system
 * calls, in the simulation from a property list or built-in values. The reading helpers turn an
 * unreadable file into empty text and put drops empty values, so on Linux a missing key means that
 * the fact could not be learned. The parsers work on bytes handed to them and open no files, so
 * they can be tried with sample text. Nothing gathered is kept: each call reads its sources again.
 */
#include "Platform/SystemInfo/QRV_PlatformSystemInfo.h"

#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_SystemPaths.h"

#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtCore/QVariantMap>

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>

namespace QRV_PlatformSystemInfo {
namespace {

const QString kHardware = QStringLiteral("SPHardwareDataType");
const QString kSoftware = QStringLiteral("SPSoftwareDataType");

// Small system files only: a bound keeps a strange file from filling memory.
QByteArray readSmall(const QString& absolutePath) {
    QFile file(QRV_SystemPath(absolutePath));
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    // Reads at most 1 MiB (1 << 20 bytes) and drops the rest silently. The limit is set on the
    // read because files in /proc report a size of 0, which makes a size check useless.
    return file.read(1 << 20);
}

// Files in /sys end their value with a newline; an unreadable file gives an empty string.
QString readLine(const QString& absolutePath) {
    return QString::fromUtf8(readSmall(absolutePath)).section(QLatin1Char('\n'), 0, 0).trimmed();
}

// Leaves the key out for an empty value, so callers can pass on whatever a reader answered without
// testing it.
void put(QVariantMap& item, const char* key, const QString& value) {
    if (!value.isEmpty()) item.insert(QString::fromLatin1(key), value);
}

// The items are a list even though it holds a single map here; readers must take its first
// element.
QVariantMap section(const QString& type, const QVariantMap& item) {
    return {{QStringLiteral("_dataType"), type}, {QStringLiteral("_items"), QVariantList{item}}};
}

// DMI texts that firmware leaves as placeholders say nothing.
QString dmi(const char* name) {
    // The placeholders are compared exactly, including case, so a variant spelling would be shown
    // as a real value.
    const QString value = readLine(QStringLiteral("/sys/class/dmi/id/") + QLatin1String(name));
    static const QSet<QString> placeholders = {
        QStringLiteral("To Be Filled By O.E.M."), QStringLiteral("Default string"),
        QStringLiteral("Not Specified"), QStringLiteral("None"), QStringLiteral("System Product Name")};
    return placeholders.contains(value) ? QString() : value;
}

// Each line holds device, mount point and type, parted by blanks: "/dev/sda2 / ext4 rw 0 0" gives
// "/dev/sda2". The first entry mounted on "/" decides.
QString rootDevice() {
    const QList<QByteArray> lines = readSmall(QStringLiteral("/proc/mounts")).split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() >= 3 && fields[1] == "/") return QString::fromUtf8(fields[0]);
    }
    return QString();
}

QString userName() {
    const uid_t uid = getuid();
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // A user without an entry is no error to getpwuid_r: it returns 0 and leaves found null, so
    // both are tested. An entry too long for the buffer also ends as an empty name. The strings of
    // the entry lie in buffer and must be converted before it goes out of scope.
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || !found) return QString();
    const QString login = QString::fromLocal8Bit(found->pw_name);
    // The field may hold more after commas, such as an office or a telephone number; only the
    // first part is the name. "Full Name,,," with the login "user" gives "Full Name (user)".
    const QString full = QString::fromLocal8Bit(found->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
    return full.isEmpty() || full == login ? login : QStringLiteral("%1 (%2)").arg(full, login);
}

QVariantList gatherLinux() {
    QVariantMap hardware;
    const QString vendor = dmi("sys_vendor");
    const QString product = dmi("product_name");
    // Joined only when both are known, so no stray blank appears; if both are empty, put leaves
    // the key out.
    put(hardware, "machine_name",
        product.isEmpty() ? vendor : (vendor.isEmpty() ? product : vendor + u' ' + product));
    put(hardware, "machine_model", dmi("product_version"));
    const Processor cpu = parseCPUInfo(readSmall(QStringLiteral("/proc/cpuinfo")));
    put(hardware, "cpu_type", cpu.model);
    put(hardware, "current_processor_speed", cpu.speed);
    // Counts do not pass through put, so zero, meaning unknown, is filtered here.
    if (cpu.packages > 0) hardware.insert(QStringLiteral("packages"), cpu.packages);
    if (cpu.cores > 0) hardware.insert(QStringLiteral("number_processors"), cpu.cores);
    put(hardware, "l2_cache", cpu.cache);
    put(hardware, "physical_memory", parseMemTotal(readSmall(QStringLiteral("/proc/meminfo"))));
    put(hardware, "boot_rom_version", dmi("bios_version"));
    put(hardware, "SMC_version_system", dmi("board_version"));
    // Readable by root only on most machines; left out otherwise.
    put(hardware, "serial_number", dmi("product_serial"));

    QVariantMap software;
    QByteArray release = readSmall(QStringLiteral("/etc/os-release"));
    // The file in /etc takes precedence; the one in /usr/lib is read only when that is missing or
    // empty.
    if (release.isEmpty()) release = readSmall(QStringLiteral("/usr/lib/os-release"));
    put(software, "os_version", parseOSRelease(release));
    struct utsname names {};
    if (uname(&names) == 0) {
        put(software, "kernel_version",
            QStringLiteral("%1 %2").arg(QString::fromUtf8(names.sysname), QString::fromUtf8(names.release)));
        // Judged by the kernel's machine name: "x86_64" and "aarch64" give Yes, "i686" and
        // "armv7l" give No.
        const QString machine = QString::fromUtf8(names.machine);
        put(software, "64bit_kernel_and_kexts",
            machine.contains(QLatin1String("64")) ? QStringLiteral("Yes") : QStringLiteral("No"));
    }
    put(software, "boot_volume", rootDevice());
    // gethostname need not terminate a name that it cuts off. The array starts zeroed and its last
    // byte is kept out of the call, so the text always ends.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) put(software, "local_host_name", QString::fromUtf8(host));
    put(software, "user_name", userName());
    bool ok = false;
    // The file holds two numbers; the first is the seconds since boot. If it cannot be read, ok
    // stays false and no uptime is reported, instead of one of zero.
    const double uptime = QString::fromUtf8(readSmall(QStringLiteral("/proc/uptime")))
                              .section(QLatin1Char(' '), 0, 0)
                              .toDouble(&ok);
    if (ok) put(software, "uptime", formatUptime(uptime));
    return {section(kHardware, hardware), section(kSoftware, software)};
}

QVariantList gatherSim() {
    const QString path = QRV_SystemPath(QStringLiteral("/etc/qrv-sim/SystemInfo.plist"));
    // An existing file replaces the built-in values as a whole, with no merging. If its content is
    // not a list, the report is empty, which lets a test try that case.
    if (QFile::exists(path)) {
        const QVariant value = QRV_PropertyList::readFile(path);
        return value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
    }
    QVariantMap hardware{{QStringLiteral("machine_name"), QStringLiteral("Simulated Computer")},
                         {QStringLiteral("cpu_type"), QStringLiteral("Simulated CPU")},
                         {QStringLiteral("packages"), qint64(1)},
                         {QStringLiteral("number_processors"), qint64(2)},
                         {QStringLiteral("physical_memory"), QStringLiteral("4 GB")}};
    QVariantMap software{{QStringLiteral("os_version"), QStringLiteral("Simulated Linux")},
                         {QStringLiteral("kernel_version"), QStringLiteral("Linux 6.1.0")},
                         {QStringLiteral("local_host_name"), QStringLiteral("simhost")}};
    return {section(kHardware, hardware), section(kSoftware, software)};
}

} // namespace

// Counts each "processor" line, so hardware threads count as well, and collects the distinct
// "physical id" values as packages. Two processor blocks that both carry physical id 0 give 2
// cores and 1 package. Text without such lines gives zero for both.
Processor parseCPUInfo(const QByteArray& text) {
    Processor cpu;
    QSet<QByteArray> packages;
    double mhz = 0.0;
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) continue;
        // Keys are padded with tabs before the colon, so they match only after trimming.
        const QByteArray key = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (key == "processor") {
            ++cpu.cores;
        } else if (key == "physical id") {
            packages.insert(value);
        } else if ((key == "model name" || key == "Model" || key == "cpu model") && cpu.model.isEmpty()) {
            // The first model found is kept, since the line repeats for each processor; simplified
            // also removes padding inside the name.
            cpu.model = QString::fromUtf8(value).simplified();
        } else if (key == "cpu MHz" && mhz == 0.0) {
            // The first speed that is not zero stands for the whole machine.
            mhz = value.toDouble();
        } else if (key == "cache size" && cpu.cache.isEmpty()) {
            cpu.cache = QString::fromUtf8(value);
        }
    }
    // Machines without "physical id" (most ARM boards, virtual machines) have one package.
    cpu.packages = packages.isEmpty() ? (cpu.cores > 0 ? 1 : 0) : packages.size();
    // 2400.5 gives "2.40 GHz" and 800 gives "800 MHz"; without a known speed the text stays empty.
    if (mhz > 0.0)
        cpu.speed =
            mhz >= 1000.0 ? QString::asprintf("%.2f GHz", mhz / 1000.0) : QString::asprintf("%.0f MHz", mhz);
    return cpu;
}

QString parseMemTotal(const QByteArray& text) {
    for (const QByteArray& line : text.split('\n')) {
        if (!line.startsWith("MemTotal:")) continue;
        // Drops the nine characters of "MemTotal:" and the padding, so the number comes first.
        // 16384000 kB is 15.625 GB and shows as "15.6 GB"; 524288 kB is below one and shows as
        // "512 MB".
        const QList<QByteArray> fields = line.mid(9).simplified().split(' ');
        bool ok = false;
        const double kilobytes = fields.value(0).toDouble(&ok);
        if (!ok || kilobytes <= 0) return QString();
        const double gigabytes = kilobytes / (1024.0 * 1024.0);
        return gigabytes >= 1.0 ? QString::asprintf("%.1f GB", gigabytes)
                                : QString::asprintf("%.0f MB", kilobytes / 1024.0);
    }
    return QString();
}

QString formatUptime(double seconds) {
    // Written as a negation so that a NaN, for which every comparison is false, is refused
    // together with negative values.
    if (!(seconds >= 0.0)) return QString();
    // Part minutes are dropped, not rounded. 93784 seconds are 1563 minutes: 1 day, 26 % 24 = 2
    // hours and 3 minutes, shown as "1 day 2:03". Under one day the day part is left out, so 3599
    // seconds show as "0:59".
    const qint64 total = qint64(std::floor(seconds / 60.0));
    const qint64 days = total / (24 * 60);
    const qint64 hours = (total / 60) % 24;
    const qint64 minutes = total % 60;
    const QString time = QString::asprintf("%lld:%02lld", hours, minutes);
    if (days == 0) return time;
    return QStringLiteral("%1 %2 %3")
        .arg(days)
        .arg(days == 1 ? QStringLiteral("day") : QStringLiteral("days"), time);
}

QString parseOSRelease(const QByteArray& text) {
    // The keys may come in any order, so all three are collected before one is chosen; a repeated
    // key keeps its last value.
    QString pretty, name, version;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype equals = line.indexOf(u'=');
        // Skips comments, lines without an equals sign and lines with nothing before it.
        if (line.startsWith(u'#') || equals <= 0) continue;
        // Cut at the first equals sign, so a value may contain more of them. The length test below
        // keeps a lone quote from counting as both the opening and the closing one.
        QString value = line.mid(equals + 1);
        // Values may be quoted with double or single quotes (os-release(5)).
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2).replace(QLatin1String("\\\""), QLatin1String("\""));
        const QString key = line.left(equals);
        if (key == QLatin1String("PRETTY_NAME"))
            pretty = value;
        else if (key == QLatin1String("NAME"))
            name = value;
        else if (key == QLatin1String("VERSION"))
            version = value;
    }
    // PRETTY_NAME already includes the version and wins. Otherwise NAME "Example" and VERSION "12"
    // give "Example 12", and NAME stands alone when there is no version.
    if (!pretty.isEmpty()) return pretty;
    return version.isEmpty() ? name : QStringLiteral("%1 %2").arg(name, version);
}

// The platform is asked at each call, and both branches answer a list of sections, so callers need
// not know which one ran.
QVariantList gather() {
    return QRV_PlatformIsSim() ? gatherSim() : gatherLinux();
}

} // namespace QRV_PlatformSystemInfo
