// The radio technology an AT modem uses, published as "QRV Network Type" (0-30, written only when it
// changes). Once the SIM is ready the module probes the vendors' technology commands (ZTE, Huawei,
// Option, Alcatel, D-Link); the first that answers claims the modem for the module's life, later probes
// re-run only its check. Without any, the technology follows the operator record ("QRV COPS").
//
// ZTE and Alcatel modems are polled: every 5 s, and every second for 10 s after a registration, operator
// or connection change. Polling counts on QRV_Clock, so tests drive it with QRV_ManualClock. When the SIM
// leaves the ready state, handlers and polling stop and "QRV Network Type" is removed, so no stale
// technology is shown.
#pragma once

#include "AT/QRV_Framework_Modem_UnsolicitedHandler.h"
#include "Devices/QRV_Framework_Thread_Device_Combined_Module.h"

#include <memory>
#include <optional>

class QRV_ClockTimer;

// Writes "QRV Network Type" into the node unless it holds that value already.
void SetNetworkType(const QRV_Framework_StorageRef& node, int type);

class QRV_Framework_Module_NetworkMode : public QRV_Framework_Thread_Device_Combined_Module {
public:
    enum Vendor { NotProbed = 0, Generic = 1, ZTE = 2, Huawei = 3, Option = 4, Alcatel = 5, DLink = 6 };
    static constexpr qint64 kFastPollingMs = 1000;
    static constexpr qint64 kPollingMs = 5000;
    static constexpr qint64 kOptionUpdateMs = 500;

    QRV_Framework_Module_NetworkMode();
    ~QRV_Framework_Module_NetworkMode() override;

    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

    int ModemType() const { return m_modemType; }

    void PerformCheck();
    void StopCheck();
    void SpeedupPolling(qint64 seconds);

private:
    void PerformCheckZTE();
    void PerformCheckHuawei();
    void PerformCheckOption();
    void PerformCheckAlcatel();
    void PerformCheckDLink();
    void StartPolling();
    void StopPolling();
    qint64 NextPollingDate();
    void PollingTimerFire();
    void UpdateCOPS();
    void UpdateCREG();
    void UpdateConnectionProgress(const QVariant& progress);
    void SetNetworkType(int type);
    void HuaweiUnsolicited();
    void ZTEUnsolicitedMessage(const QByteArray& line);
    void OptionUnsolicitedMessage(const QByteArray& line);
    void DLinkUnsolicitedMessage(const QByteArray& line);
    void TriggerOptionUpdate();
    void OptionTimerFire();
    // Registers the vendor's handler unless one exists; answers whether this call registered it.
    bool registerHandler(const char* prefix,
                         void (QRV_Framework_Module_NetworkMode::*call)(const QByteArray&));
    void removeHandler();

    int m_modemType = NotProbed;
    bool m_didSubscribe = false;
    bool m_checking = false; // the SIM is ready
    QRV_Framework_Modem_UnsolicitedHandlerRef m_unsolicitedHandler;
    std::unique_ptr<QRV_ClockTimer> m_pollingTimer;
    std::optional<qint64> m_fastPollingEnd; // monotonic ms
    int m_octi = 0;
    int m_owcti = 0;
    int m_ohcip = 0;
    std::unique_ptr<QRV_ClockTimer> m_optionTimer;
};
