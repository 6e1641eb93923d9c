// The service's command class for kernel drivers and the devices they serve.
//
// "Load Driver" and "Unload Driver" with "Kext", a kernel module name. The real platform runs
// "/sbin/modprobe" (or "modprobe -r") with the name as its own argument, never through a shell; the sim
// platform instead creates (or removes) the module's folder $QRV_PLATFORM_ROOT/sys/module/<name>, which is
// what "loaded" means to the device layer. Both answer an empty dictionary: success shows in the ports
// that appear afterwards. Loading a module that no shipped device description names needs the
// administrator right (QRV_Framework_Privileged_RequiredRight).
//
// "Reenumerate Device" with "Path", the USB device's entry in the device tree: the device leaves the bus
// and comes back (on Linux its "authorized" attribute is written 0, then 1, which only root may do). Only
// a USB device ("usb_device") of a model the shipped descriptions name is taken; anything else answers
// {"Failed": YES}, as does a host that refuses. On the sim platform the application's own simulated tree
// plays the re-enumeration out once the service has said yes.
#pragma once

#include "Devices/QRV_Framework_Devices.h"
#include "Privileged/QRV_Framework_Privileged.h"

QRV_Framework_Privileged_CommandClass QRV_Framework_Privileged_Driver();

// What the bundle's own description files name, read from files that only root can have written (a file
// anyone else could change is logged and left out).
QRV_Framework_Devices::Described QRV_Framework_Privileged_ShippedHardware();

// Whether the module is a driver of a described device.
bool QRV_Framework_Privileged_IsShippedModule(const QString& name);
