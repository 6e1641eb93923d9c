/*
 * Reads the modem's identity once, during construction, and publishes it in the modem's storage. A
 * failed request is logged but does not end the work: the remaining steps still run. "Initialized"
 * is set last because the PIN module waits for it, so whoever reacts to the mark finds the
 * identity already stored.
 */
#include "HuaweiHTTP/QRV_Framework_HuaweiHTTP_ModemInit.h"

#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_UQEPhones.h"
#include "Devices/HuaweiHTTP/QRV_Framework_HuaweiHTTP.h"
#include "HuaweiHTTP/QRV_Framework_HuaweiHTTP_Parse.h"
#include "Modules/QRV_Framework_Modem_Keys.h"

QRV_Framework_HuaweiHTTP_ModemInit::QRV_Framework_HuaweiHTTP_ModemInit() {
    RunInit();
}

void QRV_Framework_HuaweiHTTP_ModemInit::SetInfo(const QRV_Framework_XML_ElementRef& info,
                                                 const QString& element, const QString& key) {
    const QString text = QRV_Framework_HuaweiHTTP_GetChildValue(info, element);
    // A missing or empty text leaves the key untouched, so a value stored earlier stays. The model
    // is handled apart in RunInit, where an empty name removes the key instead.
    if (!text.isEmpty()) ModemStorage()->setObject(text, key);
}

void QRV_Framework_HuaweiHTTP_ModemInit::RunInit() {
    if (!ModemStorage()) return;
    const QRV_Framework_XML_ElementRef info =
        QRV_Framework_HuaweiHTTP_RunCommand_Response(QStringLiteral("api/device/information"));
    if (!info) QRV_Log(QRV_Log_Error, "The web-interface modem did not tell its identity");
    const QString manufacturer = QStringLiteral("Huawei");
    ModemStorage()->setObject(manufacturer, QRV_Framework_Modem_CGMI_Key);
    const QString model = QRV_Framework_HuaweiHTTP_GetChildValue(info, QStringLiteral("DeviceName"));
    if (model.isEmpty())
        ModemStorage()->removeObjectForKey(QRV_Framework_Modem_CGMM_Key);
    else
        ModemStorage()->setObject(model, QRV_Framework_Modem_CGMM_Key);
    // Without a device name the record is the manufacturer's alone, as for an AT modem that names none.
    ModemStorage()->setObject(_QRV_Framework_GetUQEPhone(model.isEmpty() ? QString() : model, manufacturer),
                              QRV_Framework_Modem_UQEPhone_Key);
    for (const auto& [element, key] : QRV_Framework_HuaweiHTTP_IdentityElements())
        SetInfo(info, element, key);
    ModemStorage()->setObject(QRV::boolean(true), QRV_Framework_Modem_Initialized_Key);
}
