// Names of the device-layer result codes for log lines.
#pragma once

#include <QtCore/QString>

// "kIOReturnSuccess", "kIOReturnNoResources", "kIOReturnNoDevice", "kIOReturnExclusiveAccess" or
// "kIOReturnNotOpen"; any other code as "0x%08lx" (lower-case digits).
QString QRV_Framework_KernelErrorString(quint32 code);
