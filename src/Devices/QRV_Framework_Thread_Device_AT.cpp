/*
 * Puts a module thread class into the AT modems' table when its row is set up.
 */
#include "Devices/QRV_Framework_Thread_Device_AT.h"

#include "Devices/QRV_Framework_PerDeviceClasses.h"

bool QRV_Framework_Thread_Device_AT::QRV_Framework_Init(const QRV_Framework_Class& cls) {
    QRV_Framework_RegisterPerDeviceModule(ClassRefOf(cls), _QRV_Framework_PerDeviceClasses_AT());
    return true;
}
