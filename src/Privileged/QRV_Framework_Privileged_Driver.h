// The service's command class for kernel drivers: "Load Driver" and "Unload Driver" with "Kext", a
// kernel module name. The real platform runs "/sbin/modprobe" (or "modprobe -r") with the name as its own
// argument, never through a shell; the sim platform instead creates (or removes) the module's folder
// $QRV_PLATFORM_ROOT/sys/module/<name>, which is what "loaded" means to the device layer. Both answer an
// empty dictionary: success shows in the ports that appear afterwards.
#pragma once

#include "Privileged/QRV_Framework_Privileged.h"

QRV_Framework_Privileged_CommandClass QRV_Framework_Privileged_Driver();
