#include "Modules/QRV_Framework_Roaming.h"

#include "Modules/QRV_Framework_Network_Keys.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Project/QRV_Framework_Project.h"

bool QRV_Framework_Modem_IsRoaming(const QRV_Framework_StorageRef& modem) {
    if (!modem) return false;
    const QVariant creg = modem->objectForKey(QRV_Framework_Network_CREG_Key);
    if (!QRV::isNumber(creg) || QRV::toInt64(creg) != 5) return false;
    // "QRV CREG" keeps what the modem reported; whether a visited network is abroad is the application's.
    const QRV_Framework_ProjectRef project = QRV_Framework_Project::CurrentProject();
    return !(project && project->RespondsTo(QRV_Framework_ProjectHook::Connect_RoamingAtHome) &&
             project->QRV_Framework_Connect_RoamingAtHome(modem));
}
