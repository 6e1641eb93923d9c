// The system version record. The program takes the road of the newest system version it knows (10.7),
// whatever machine it runs on; the version text names the real system ("Linux <kernel release>"), since
// that is what servers and support staff need to see.
#pragma once

#include <QtCore/QString>
#include <QtCore/QtGlobal>

struct QRV_Framework_SystemVersionRecord {
    quint32 Major = 0;
    quint32 Minor = 0;
    quint32 PatchLevel = 0;
    // Major * 256 + Minor: 10.4 is 0x0A04; "later than 10.4" means greater than 0x0A04.
    quint32 Version = 0;
    QString VersionString;
    bool Is64Bit = false;
};

// Filled once by _QRV_Framework_SystemVersion_Init during start-up; read-only afterwards.
extern const QRV_Framework_SystemVersionRecord& QRV_Framework_SystemVersion;

// The version numbers every decision of the program is taken with.
constexpr quint32 QRV_Framework_SystemVersion_RoadMajor = 10;
constexpr quint32 QRV_Framework_SystemVersion_RoadMinor = 7;
constexpr quint32 QRV_Framework_SystemVersion_RoadPatchLevel = 0;

// Fills the record: the road's numbers, the real system's name and release, the 64-bit flag. Answers
// NO when the system cannot be asked.
bool _QRV_Framework_SystemVersion_Init();

// Sets the 64-bit flag from the machine name ("x86_64" and other 64-bit names YES, "i386" to "i686" NO);
// an unknown name or a failed query leaves the flag alone and writes "Unable to detemine 32/64 bit" to
// the standard error stream.
void DetermineBits();

// The flag a machine name gives: 1 for 64 bits, 0 for 32 bits, -1 when the name is not known.
int QRV_Framework_SystemVersion_BitsOfMachine(const QString& machine);
