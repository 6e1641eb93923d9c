/*
 * Enters the SIM area's classes and combined modules into their registries; the process-wide once
 * flag lets the list run a single time, and a concurrent second caller waits until it is through.
 */
#include "Modules/QRV_Framework_SIM_RegisterClasses.h"

#include "Modules/QRV_Framework_Module_ModemCLCK.h"
#include "Modules/QRV_Framework_Module_ModemPIN.h"
#include "Modules/QRV_Framework_PIN_Common.h"
#include "Modules/QRV_Framework_PIN_Save.h"
#include "Modules/QRV_Framework_PIN_Window.h"

#include <mutex>

void QRV_Framework_SIM_RegisterClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        QRV_Framework_Module_ModemPIN::RegisterClass();
        QRV_Framework_PIN_Save::RegisterClass();
        QRV_Framework_PIN_Window::RegisterClass();
        QRV_Framework_PIN_Common::RegisterModule();
        QRV_Framework_Module_ModemCLCK::RegisterModule();
    });
}
