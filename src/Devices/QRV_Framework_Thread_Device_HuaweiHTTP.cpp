/*
 * Enters a module class in this kind's per-device table, sharing the registry's entry when one
 * exists.
 */
#include "Devices/QRV_Framework_Thread_Device_HuaweiHTTP.h"

#include "Devices/QRV_Framework_PerDeviceClasses.h"

bool QRV_Framework_Thread_Device_HuaweiHTTP::QRV_Framework_Init(const QRV_Framework_Class& cls) {
    QRV_Framework_RegisterPerDeviceModule(ClassRefOf(cls), _QRV_Framework_PerDeviceClasses_HuaweiHTTP());
    return true;
}
