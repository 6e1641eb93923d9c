/*
 * Hands one boolean option, false unless configured, to the short-message encoder when the class
 * table runs the init registered here; this code reads the option at no other moment, so a later
 * change waits for the next set-up.
 */
#include "Modules/SMS/_QRV_Framework_SMS_Options.h"

#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Configuration.h"
#include "Modules/SMS/QRV_Framework_SMS_Encode.h"

bool _QRV_Framework_SMS_Options::QRV_Framework_Init() {
    QRV_Framework_SMS_SetPreferShortEncoding(
        QRV_Framework_Option_GetBool(QRV_Framework_Option_SMS_PreferShortEncoding_Key, false));
    return true;
}

void _QRV_Framework_SMS_Options::RegisterClass() {
    QRV_Framework_Class cls;
    cls.name = QStringLiteral("_QRV_Framework_SMS_Options");
    cls.init = [](const QRV_Framework_Class&) { return _QRV_Framework_SMS_Options::QRV_Framework_Init(); };
    QRV_Framework_ClassRegistry::Register(std::move(cls));
}
