/*
 * Enters one class reference in both tables, so AT modems and web-interface modems each launch a
 * thread of the class.
 */
#include "Devices/QRV_Framework_Thread_Device_All.h"

#include "Devices/QRV_Framework_PerDeviceClasses.h"

bool QRV_Framework_Thread_Device_All::QRV_Framework_Init(const QRV_Framework_Class& cls) {
    const QRV_Framework_ClassRef ref = ClassRefOf(cls);
    QRV_Framework_RegisterPerDeviceModule(ref, _QRV_Framework_PerDeviceClasses_AT());
    QRV_Framework_RegisterPerDeviceModule(ref, _QRV_Framework_PerDeviceClasses_HuaweiHTTP());
    return true;
}
