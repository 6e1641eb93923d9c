// The SIM's PIN lock and the PIN change: a combined module of every AT modem. It keeps "QRV PIN Enabled"
// (YES while the SIM asks for its PIN at power-on) current whenever "QRV SIM" changes, and executes
// "EnableDisablePIN" {"Enable", "PIN"} and "ChangePIN" {"Current", "New"}. Both answer a number:
// 0 done, 1 the PIN given was wrong ("+CME ERROR: 16"), 2 not done (the SIM is not ready, the lock state
// is unknown, the PIN was not 4 to 8 digits, or the modem refused for another reason). Every attempt that
// reached the modem ends with a PIN-state query, so the counters and "QRV CPIN" follow.
#pragma once

#include "Core/QRV_Framework_Invocation.h"
#include "Devices/QRV_Framework_Thread_Device_Combined_Module.h"

class QRV_Framework_Module_ModemCLCK : public QRV_Framework_Thread_Device_Combined_Module {
public:
    enum Result { Done = 0, WrongPIN = 1, NotDone = 2 };

    QRV_Framework_Module_ModemCLCK();

    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

    // "AT+CLCK="SC",2" into "QRV PIN Enabled", only while "QRV SIM" is 3.
    void QueryCLCK();
    int EnableDisable(bool enable, const QString& pin);
    int ChangePIN(const QString& current, const QString& replacement);

    // Sends the command to the combined thread of the modem (nullptr: the calling thread's current modem);
    // the completion runs later on the calling framework thread with the result, or nil when the combined
    // thread ended first or has no such module. Without a combined thread it runs with 2.
    static void RunCommand(const QVariantMap& command, const QRV_Framework_StorageRef& modem,
                           QRV_Framework_Completion completion);
    // Joins the AT modems' combined module thread.
    static void RegisterModule();

private:
    QVariant ExecuteEnableDisablePIN(const QVariantMap& command);
    QVariant ExecuteChangePIN(const QVariantMap& command);
    int SimState() const;
};

// Switch the SIM's PIN lock on or off, or change the PIN, with a completion on the calling framework thread.
void QRV_Framework_Modem_ChangePINState(const QRV_Framework_StorageRef& modem, bool enable,
                                        const QString& pin, QRV_Framework_Completion completion);
void QRV_Framework_Modem_ChangePIN(const QRV_Framework_StorageRef& modem, const QString& current,
                                   const QString& replacement, QRV_Framework_Completion completion);
