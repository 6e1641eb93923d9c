// The SIM state of a modem ("QRV SIM") and the facts read from the SIM once the PIN is accepted: a
// combined module of every modem, AT or web-interface. It follows "QRV CPIN" and derives "QRV SIM" from it
// (absent stays absent; 0 unknown, 1 no SIM, 2 PIN accepted, 5 PIN needed, 6 PUK needed); with "QRV SIM" 2
// it reads the IMSI ("QRV Original CIMI", "QRV CIMI", then "QRV SIM" 3; a web-interface modem tells it in
// "api/device/information"), the character sets ("CSCS") and the own number ("QRV CNUM"). The serial
// number ("QRV Serial Number") of an AT modem is read once, when the PIN is accepted.
#pragma once

#include "Devices/QRV_Framework_Thread_Device_Combined_Module.h"

class QRV_Framework_PIN_Common : public QRV_Framework_Thread_Device_Combined_Module {
public:
    QRV_Framework_PIN_Common();

    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

    void HandleCPIN(const QVariant& value);
    void HandleSIM(const QVariant& value);
    void QueryCIMI();
    void GetSerialNumber();

    // Once per process, on the main thread: the debugger's "Change SIM IMSI" entry ("Fake CIMI").
    static void InitDebugging();
    // Joins the combined module threads of AT and of web-interface modems.
    static void RegisterModule();
};

// With "QRV SIM" 3: "AT+CSCS=?" into "CSCS" of the current modem.
void QRV_Framework_QueryModemCSCS();
// "AT+CNUM" into "QRV CNUM" of the current modem when exactly one number is listed.
void QRV_Framework_Modem_GetNumber();
