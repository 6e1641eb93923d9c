// The command classes the privileged service can find by name. The table in QRV_Framework_Privileged.cpp
// decides which of them take part and in which order; a class listed here but not in the table is never
// asked. Each command class adds one registration line here.
#include "Privileged/QRV_Framework_Privileged.h"
#include "Privileged/QRV_Framework_Privileged_ClearInterfaceState.h"
#include "Privileged/QRV_Framework_Privileged_ConfigEthernet.h"
#include "Privileged/QRV_Framework_Privileged_Connect.h"
#include "Privileged/QRV_Framework_Privileged_Driver.h"
#include "Privileged/QRV_Framework_Privileged_Echo.h"
#include "Privileged/QRV_Framework_Privileged_FindPreferredNetworks.h"
#include "Privileged/QRV_Framework_Privileged_HuaweiHTTP_Switching.h"
#include "Privileged/QRV_Framework_Privileged_SaveData.h"
#include "Privileged/QRV_Framework_Privileged_StoreWLANPassword.h"
#include "Privileged/QRV_Framework_Privileged_Uninstall.h"
#include "Privileged/QRV_Framework_Privileged_UpdateDHCP.h"
#include "Privileged/QRV_Framework_Privileged_UpdateInstall.h"
#include "Privileged/QRV_Framework_Privileged_UpdateSave.h"

void QRV_Framework_Privileged_RegisterProductClasses() {
    QRV_Framework_Privileged_RegisterClass(QRV_Framework_Privileged_Connect());
    QRV_Framework_Privileged_RegisterClass(QRV_Framework_Privileged_Driver());
    QRV_Framework_Privileged_RegisterClass(QRV_Framework_Privileged_UpdateSave());
    QRV_Framework_Privileged_RegisterClass(QRV_Framework_Privileged_UpdateInstall());
    QRV_Framework_Privileged_RegisterClass(QRV_Framework_Privileged_SaveData());
    QRV_Framework_Privileged_RegisterClass(QRV_Framework_Privileged_Uninstall());
    QRV_Framework_Privileged_RegisterClass(QRV_Framework_Privileged_FindPreferredNetworks());
    QRV_Framework_Privileged_RegisterClass(QRV_Framework_Privileged_StoreWLANPassword());
    QRV_Framework_Privileged_RegisterClass(QRV_Framework_Privileged_ConfigEthernet());
    QRV_Framework_Privileged_RegisterClass(QRV_Framework_Privileged_UpdateDHCP());
    QRV_Framework_Privileged_RegisterClass(QRV_Framework_Privileged_ClearInterfaceState());
    QRV_Framework_Privileged_RegisterClass(QRV_Framework_Privileged_HuaweiHTTP_Switching());
    // Test command class: placed after the table only by the sim platform's test switch.
    QRV_Framework_Privileged_RegisterClass(QRV_Framework_Privileged_Echo());
}
