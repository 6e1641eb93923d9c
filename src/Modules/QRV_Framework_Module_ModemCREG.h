// Registration of an AT modem: a combined module that publishes "QRV CREG" (through
// QRV_Framework_Testing_SetCREG) and "QRV CREG Cell" while the SIM is ready ("QRV SIM" 3). It reads the
// four registrations a modem reports, circuit-switched ("+CREG"), packet-switched ("+CGREG"), LTE
// ("+CEREG") and 5G ("+C5GREG"): an LTE modem registered for data only reports "+CREG" 0, a modem on a
// 5G core may be registered in "+C5GREG" alone. Each is asked for unsolicited
// reports with cell ("AT+CREG=2"), else without ("AT+CREG=1"), and queried once ("AT+CREG?"); a modem
// that refuses one of them goes on with the others. When the modem takes no report mode at all, it is
// polled every 5 seconds ("AT+CREG?" and the queries it has not refused). The published state is the
// best of the four, its cell the one of that registration. Devices with the quirk "CREG2_broken" are
// never asked for reports with cell. Reports that arrive while the SIM is not ready are not published:
// the registration keys stay absent then.
//
// The reports are read by QRV_Framework_ModemCREG_Parse.h; the keys are named in
// QRV_Framework_Network_Keys.h.
#pragma once

#include "AT/QRV_Framework_Modem_UnsolicitedHandler.h"
#include "Devices/QRV_Framework_Thread_Device_Combined_Module.h"
#include "Modules/QRV_Framework_ModemCREG_Parse.h"

#include <memory>
#include <optional>

class QRV_ClockTimer;

class QRV_Framework_Module_ModemCREG : public QRV_Framework_Thread_Device_Combined_Module {
public:
    // Installs the debugger's swap option and subscribes to "QRV SIM". On the combined thread.
    QRV_Framework_Module_ModemCREG();
    // Stops the timer and removes the line handlers.
    ~QRV_Framework_Module_ModemCREG() override;

    // Adds the module class to every AT modem's combined thread.
    static void RegisterModule();

    // Runs on every notification of "QRV SIM" (the value when subscribing included), with its value.
    void HandleSIMState(const QVariant& state);
    // "AT+CREG?", and "AT+CGREG?", "AT+CEREG?" and "AT+C5GREG?" unless refused before; the answers are
    // registration lines and reach the handler like reports.
    void PerformCREG();
    void UnsolicitedMessage(const QByteArray& line, const QRV_Framework_Modem_UnsolicitedHandlerRef& handler);

    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

    bool UsesTimer() const { return m_useTimer; }

private:
    bool simReady() const;
    void startTimer();
    void stopTimer();

    void publish();

    bool m_useTimer = false;
    // By domain (CS, PS, EPS, 5GS): the handler of its lines, its latest report while the SIM is ready,
    // and whether the modem refused its query.
    QRV_Framework_Modem_UnsolicitedHandlerRef m_unsolicitedHandlers[QRV_Framework_RegistrationDomainCount];
    std::optional<QRV_Framework_CREGReport> m_reports[QRV_Framework_RegistrationDomainCount];
    bool m_queryRefused[QRV_Framework_RegistrationDomainCount] = {};
    std::unique_ptr<QRV_ClockTimer> m_timer;
};
