#include "Modules/SMS/QRV_Framework_Module_SMS_Assemble.h"

#include "Modules/SMS/QRV_Framework_SMS_BitBuffer.h"
#include "Modules/SMS/QRV_Framework_SMS_Decode.h"
#include "Platform/Foundation/QRV_Format.h"

QString QRV_Framework_Module_SMS_Assemble::Address_MakeString(const QVariantMap& address) {
    // "%@" renders an absent value as "(null)".
    return QRV_Format("%@:%@:%@", address.value(QRV_Framework_SMS_Address_TypeOfNumber_Key),
                      address.value(QRV_Framework_SMS_Address_NumberingPlan_Key),
                      address.value(QRV_Framework_SMS_Address_Number_Key));
}

QVariantMap QRV_Framework_Module_SMS_Assemble::Decode_MakeSMS(const QVariantMap& decoded) {
    QVariantMap message;
    for (const QString& key :
         {QRV_Framework_SMS_OriginatingAddress_Key, QRV_Framework_SMS_ServiceCenterTimestamp_Key,
          QRV_Framework_SMS_UserData_Key}) {
        const auto it = decoded.constFind(key);
        if (it != decoded.constEnd()) message.insert(key, *it);
    }
    return message;
}
