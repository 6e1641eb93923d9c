/*
 * Picks how long a new record stays in the modem: one second for the SR store, otherwise the
 * preference lookup's answer.
 */
#include "Modules/SMS/QRV_Framework_SMS_Delete_ReceiveTime.h"

#include "Modules/SMS/QRV_Framework_SMS_Delete.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"

double QRV_Framework_SMS_Delete_GetReceiveTime(const QString& sourceID) {
    if (QRV_Framework_SMS_Source_Store(sourceID) == QRV_Framework_SMS_Store_SR) return 1.0;
    return QRV_Framework_SMS_Delete::GetReceiveDeleteTime(sourceID);
}
