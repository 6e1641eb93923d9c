/*
 * Fills one shared version record from fixed road numbers and what uname reports. The record is
 * built locally and replaces the shared one only after the checks pass; the 64-bit flag is then
 * settled by a second query that writes to the shared record directly.
 */
#include "Core/QRV_Framework_SystemVersion.h"

#include "Core/QRV_Framework_Assert.h"
#include "Platform/Foundation/QRV_Format.h"

#include <sys/utsname.h>

#include <cerrno>
#include <cstdio>

namespace {
QRV_Framework_SystemVersionRecord g_systemVersion;
}

const QRV_Framework_SystemVersionRecord& QRV_Framework_SystemVersion = g_systemVersion;

int QRV_Framework_SystemVersion_BitsOfMachine(const QString& machine) {
    static const char* const bits64[] = {"x86_64", "amd64", "aarch64", "arm64", "ppc64", "ppc64le", "riscv64",
                                         "s390x"};
    static const char* const bits32[] = {"i386", "i486", "i586", "i686"};
    for (const char* name : bits64)
        if (machine == QLatin1String(name)) return 1;
    for (const char* name : bits32)
        if (machine == QLatin1String(name)) return 0;
    return -1;
}

void DetermineBits() {
    struct utsname names;
    int bits = -1;
    if (uname(&names) == 0) bits = QRV_Framework_SystemVersion_BitsOfMachine(QString::fromLocal8Bit(names.machine));
    if (bits < 0) {
        const int saved = errno;
        std::perror("Unable to detemine 32/64 bit");
        errno = saved;
        return;
    }
    g_systemVersion.Is64Bit = bits == 1;
}

bool _QRV_Framework_SystemVersion_Init() {
    struct utsname names;
    if (uname(&names) != 0) return false;

    QRV_Framework_SystemVersionRecord record;
    record.Major = QRV_Framework_SystemVersion_RoadMajor;
    record.Minor = QRV_Framework_SystemVersion_RoadMinor;
    record.PatchLevel = QRV_Framework_SystemVersion_RoadPatchLevel;
    // Each part must fit in eight bits: 10 and 7 pack to 10 * 256 + 7 = 2567 (0x0A07), while a
    // minor of 256 would spill into the major.
    QRV_Assert(record.Major < 256 && record.Minor < 256 && record.PatchLevel < 256);
    record.Version = record.Major * 256 + record.Minor;
    record.VersionString = QRV_Format("%s %s", names.sysname, names.release);
    // The format's own space remains even when both names are empty, hence the trim.
    if (record.VersionString.trimmed().isEmpty()) return false;
    // The assignment below replaces the whole record, so the flag is carried over for the case
    // where DetermineBits leaves it alone.
    record.Is64Bit = g_systemVersion.Is64Bit;
    g_systemVersion = record;
    DetermineBits();
    return true;
}
