// Signal strength of an AT modem: a combined module that publishes "QRV CSQ" (a `SignalStrength` record)
// while the SIM is ready ("QRV SIM" 3). At the first SIM-ready it decides once how the modem tells its
// signal: the vendor reports collected by initialisation ("AT^CURC?" says they are on), "*TSQN:" reports
// ("AT*TUNSOL=\"SQ\",1" accepted), "+ECSQ:" reports ("AT+ECSQ=1" accepted), else polling "AT+CSQ" with
// an interval that shortens to 2.5 seconds while the value moves by 5 or more. Vendor reports stay on
// across SIM changes, but while the SIM is not ready nothing is published and "QRV CSQ" stays absent.
//
// The answers are read by QRV_Framework_ModemCSQ_Parse.h; the keys are named in QRV_Framework_Network_Keys.h.
#pragma once

#include "AT/QRV_Framework_Modem_UnsolicitedHandler.h"
#include "Devices/QRV_Framework_Thread_Device_Combined_Module.h"

#include <cstdint>
#include <memory>

class QRV_ClockTimer;

class QRV_Framework_Module_ModemCSQ : public QRV_Framework_Thread_Device_Combined_Module {
public:
    enum class Type { Undecided = 0, Huawei = 1, Nokia = 2, DLink = 3, Polling = 4 };

    // Subscribes to "QRV SIM". On the combined thread.
    QRV_Framework_Module_ModemCSQ();
    // Stops polling and removes the report handler.
    ~QRV_Framework_Module_ModemCSQ() override;

    static void RegisterModule();

    // Runs on every notification of "QRV SIM" (the value when subscribing included), with its value.
    void HandleSIMState(const QVariant& state);
    bool InitHuawei();
    bool InitNokia();
    bool InitDLink();
    // "AT+CSQ": the Raw value (published) or -1.
    std::int64_t PerformCSQ();
    // Publishes the record for the value unless the published one has the same "Raw".
    void UpdateCSQ(std::uint32_t raw);
    void StartPolling();
    void EndPolling();
    void PollingTimerFire();
    void HandleHuaweiRSSI(const QVariant& value);
    void NokiaUnsolicitedMessage(const QByteArray& line,
                                 const QRV_Framework_Modem_UnsolicitedHandlerRef& handler);
    void DLinkUnsolicitedMessage(const QByteArray& line,
                                 const QRV_Framework_Modem_UnsolicitedHandlerRef& handler);

    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

    Type ModemType() const { return m_modemType; }

private:
    bool simReady() const;

    Type m_modemType = Type::Undecided;
    QRV_Framework_Modem_UnsolicitedHandlerRef m_unsolicitedHandler;
    std::unique_ptr<QRV_ClockTimer> m_pollingTimer;
    // The last polled value; 0xFFFFFFFF before the first poll and after a failed one.
    std::uint32_t m_previousCSQ = 0xFFFFFFFFu;
};
