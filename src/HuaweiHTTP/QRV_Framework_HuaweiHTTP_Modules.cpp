/*
 * Enters the identity, PIN and network modules in the combined thread class of these modems, each
 * under its own class name, behind a once flag, so that even simultaneous callers cause one
 * registration and return only when it is complete.
 */
#include "HuaweiHTTP/QRV_Framework_HuaweiHTTP_Modules.h"

#include "Devices/HuaweiHTTP/QRV_Framework_Thread_Device_Combined_HuaweiHTTP.h"
#include "HuaweiHTTP/QRV_Framework_HuaweiHTTP_ModemInit.h"
#include "HuaweiHTTP/QRV_Framework_HuaweiHTTP_Network.h"
#include "HuaweiHTTP/QRV_Framework_HuaweiHTTP_PIN.h"

#include <mutex>

void QRV_Framework_HuaweiHTTP_RegisterModules() {
    static std::once_flag once;
    std::call_once(once, [] {
        using Combined = QRV_Framework_Thread_Device_Combined_HuaweiHTTP;
        Combined::RegisterModule<QRV_Framework_HuaweiHTTP_ModemInit>(
            QStringLiteral("QRV_Framework_HuaweiHTTP_ModemInit"));
        Combined::RegisterModule<QRV_Framework_HuaweiHTTP_PIN>(
            QStringLiteral("QRV_Framework_HuaweiHTTP_PIN"));
        Combined::RegisterModule<QRV_Framework_HuaweiHTTP_Network>(
            QStringLiteral("QRV_Framework_HuaweiHTTP_Network"));
    });
}
