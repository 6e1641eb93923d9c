#include "Modules/QRV_Framework_IsCGMI.h"

#include "AT/QRV_Framework_Modem.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Platform/Foundation/QRV_Value.h"

bool QRV_Framework_IsCGMI(const QRV_Framework_StorageRef& modem, const QString& manufacturer) {
    const QRV_Framework_StorageRef node = modem ? modem : QRV_Framework_GetModem();
    if (!node) return false;
    // The manufacturer is what the modem answered; read it without assuming its kind.
    const QVariant value = node->objectForKey(QRV_Framework_Modem_CGMI_Key);
    return QRV::isString(value) && value.toString() == manufacturer;
}
