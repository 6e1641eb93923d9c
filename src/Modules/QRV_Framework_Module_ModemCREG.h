// Registration of an AT modem: a combined module that publishes "QRV CREG" (through
// QRV_Framework_Testing_SetCREG) and "QRV CREG Cell" while the SIM is ready ("QRV SIM" 3). It asks the
// modem for unsolicited reports with cell ("AT+CREG=2", else "AT+CGREG=2"), else without ("AT+CREG=1"),
// and polls "AT+CREG?" every 5 seconds when the modem takes none of them. Devices with the quirk
// "CREG2_broken" are never asked for reports with cell. Reports that arrive while the SIM is not ready
// are not published: the registration keys stay absent then.
//
// The reports are read by QRV_Framework_ModemCREG_Parse.h; the keys are named in
// QRV_Framework_Network_Keys.h.
#pragma once

#include "AT/QRV_Framework_Modem_UnsolicitedHandler.h"
#include "Devices/QRV_Framework_Thread_Device_Combined_Module.h"

#include <memory>

class QRV_ClockTimer;

class QRV_Framework_Module_ModemCREG : public QRV_Framework_Thread_Device_Combined_Module {
public:
    // Installs the debugger's swap option and subscribes to "QRV SIM". On the combined thread.
    QRV_Framework_Module_ModemCREG();
    // Stops the timer and removes the "+CREG:" handler.
    ~QRV_Framework_Module_ModemCREG() override;

    // Adds the module class to every AT modem's combined thread.
    static void RegisterModule();

    // Runs on every notification of "QRV SIM" (the value when subscribing included), with its value.
    void HandleSIMState(const QVariant& state);
    // "AT+CREG?"; its answer is a "+CREG:" line and reaches the handler like a report.
    void PerformCREG();
    void UnsolicitedMessage(const QByteArray& line, const QRV_Framework_Modem_UnsolicitedHandlerRef& handler);

    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

    bool UsesTimer() const { return m_useTimer; }

private:
    bool simReady() const;
    void startTimer();
    void stopTimer();

    bool m_useTimer = false;
    QRV_Framework_Modem_UnsolicitedHandlerRef m_unsolicitedHandler;
    std::unique_ptr<QRV_ClockTimer> m_timer;
};
