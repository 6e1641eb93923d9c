// The command classes the privileged service can find by name. The table in QRV_Framework_Privileged.cpp
// decides which of them take part and in which order; a class listed here but not in the table is never
// asked. Each command class adds one registration line here.
#include "Privileged/QRV_Framework_Privileged.h"
#include "Privileged/QRV_Framework_Privileged_Driver.h"
#include "Privileged/QRV_Framework_Privileged_Echo.h"
#include "Privileged/QRV_Framework_Privileged_HuaweiHTTP_Switching.h"

void QRV_Framework_Privileged_RegisterProductClasses() {
    QRV_Framework_Privileged_RegisterClass(QRV_Framework_Privileged_HuaweiHTTP_Switching());
    QRV_Framework_Privileged_RegisterClass(QRV_Framework_Privileged_Driver());
    // Test command class: placed after the table only by the sim platform's test switch.
    QRV_Framework_Privileged_RegisterClass(QRV_Framework_Privileged_Echo());
}
