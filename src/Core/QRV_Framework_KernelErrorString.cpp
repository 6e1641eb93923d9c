/*
 * Matches codes exactly against a short list and formats the rest as hexadecimal.
 */
#include "Core/QRV_Framework_KernelErrorString.h"

#include "Platform/Foundation/QRV_Format.h"

QString QRV_Framework_KernelErrorString(quint32 code) {
    switch (code) {
    case 0: return QStringLiteral("kIOReturnSuccess");
    case 0xE00002BE: return QStringLiteral("kIOReturnNoResources");
    case 0xE00002C0: return QStringLiteral("kIOReturnNoDevice");
    case 0xE00002C5: return QStringLiteral("kIOReturnExclusiveAccess");
    case 0xE00002CD: return QStringLiteral("kIOReturnNotOpen");
    }
    // The cast matches the "l" in the format; code 5 gives "0x00000005".
    return QRV_Format("0x%08lx", static_cast<unsigned long>(code));
}
