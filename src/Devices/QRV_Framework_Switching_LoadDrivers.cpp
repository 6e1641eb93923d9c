// "Load Drivers": the model's storage mode goes away once its kernel drivers are loaded, so the switch is
// the driver timer started again (5 seconds when all drivers are installed, else 1 second).
#include "Devices/QRV_Framework_Device_Common.h"
#include "Devices/QRV_Framework_Switching.h"

#include "Core/QRV_Framework_Log.h"

void QRV_Framework_Switching_LoadDrivers::QRV_Framework_Switching_Do(const QRV_PlatformDeviceEntry&,
                                                                    const DeviceRecordRef& record) {
    if (!record) return;
    QRV_Log(QRV_Log_Trace, "Loading the drivers of \"%@\" to switch it", record->value(QStringLiteral("Key")));
    QRV_Framework_Device_Common::QRV_Framework_Device_Common_StartDriverTimer(record);
}
