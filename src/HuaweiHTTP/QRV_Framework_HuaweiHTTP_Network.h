// Registration, operator, signal strength, network technology and connection status of a web-interface
// modem: while "QRV SIM" is 3 (ready) the module polls the device every two seconds (the first poll at
// once) and publishes "QRV CREG", "QRV COPS", "QRV CSQ", "QRV Network Type" and "QRV HuaweiHTTP Connection
// Status"; any other SIM state stops the polling and, as the AT modules do, removes the registration, the
// operator, the signal and the technology (the connection status stays the connect module's to follow).
// The interval is counted on QRV_Clock, so tests drive it with QRV_ManualClock.
#pragma once

#include "Devices/QRV_Framework_Thread_Device_Combined_Module.h"
#include "TinyXML/QRV_Framework_XML_Element.h"

#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

class QRV_ClockTimer;

class QRV_Framework_HuaweiHTTP_Network : public QRV_Framework_Thread_Device_Combined_Module {
public:
    static constexpr qint64 kPollingIntervalMs = 2000;

    QRV_Framework_HuaweiHTTP_Network();
    ~QRV_Framework_HuaweiHTTP_Network() override;

    void UpdateNetworkTimer(const QVariant& simState);
    void StartPolling();
    void StopPolling();
    void PollingTimerFire();
    // Registration and operator; answers the operator record it published.
    std::optional<QVariantMap> UpdateNetwork();
    void UpdateStatus(const std::optional<QVariantMap>& operatorRecord);
    void UpdateStatus_ConnectionStatus(const QRV_Framework_XML_ElementRef& status);
    void UpdateStatus_SignalStrength(const QRV_Framework_XML_ElementRef& status);
    void UpdateStatus_NetworkType(const QRV_Framework_XML_ElementRef& status,
                                  const std::optional<QVariantMap>& operatorRecord);

    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

private:
    std::unique_ptr<QRV_ClockTimer> m_pollingTimer; // present while the SIM is ready
};
