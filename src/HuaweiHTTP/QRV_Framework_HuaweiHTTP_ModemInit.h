// The identity of a web-interface modem: made on its combined thread, the module reads
// "api/device/information" at once, publishes the maker, model, its record of the phone table ("QRV UQE
// Phone"), serial number, IMEI and versions, and
// marks the modem "Initialized" (also when the read failed, so that the PIN state is read all the same).
#pragma once

#include "Devices/QRV_Framework_Thread_Device_Combined_Module.h"
#include "TinyXML/QRV_Framework_XML_Element.h"

class QRV_Framework_HuaweiHTTP_ModemInit : public QRV_Framework_Thread_Device_Combined_Module {
public:
    QRV_Framework_HuaweiHTTP_ModemInit();

    void RunInit();
    // Stores the element's text under the key when it is present.
    void SetInfo(const QRV_Framework_XML_ElementRef& info, const QString& element, const QString& key);
};
