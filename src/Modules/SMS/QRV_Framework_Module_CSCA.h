// The SMS service centre stored on the SIM: a combined module of each AT modem that reads it ("AT+CSCA?")
// once the SIM is ready and the SMS function answers, and publishes it as "QRV CSCA" (an SMSAddress). The
// send thread waits for that query through QueryCSCA; the wait ends when the query has run (whatever it
// found), when the module goes with its modem, or after a time-out.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Devices/QRV_Framework_Thread_Device_Combined_Module.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

class QRV_ClockTimer;

inline const QString QRV_Framework_ModemStorage_CSCA_Key = QStringLiteral("QRV CSCA");
inline const QString QRV_Framework_ModemStorage_CSCACondition_Key = QStringLiteral("QRV CSCA Condition");

// A condition lock of one modem's service-centre query: 0 until the query has run, then 1.
class QRV_Framework_CSCACondition : public QRV_Object {
public:
    void Set();
    bool IsSet() const;
    // Waits up to the time-out (seconds) for the condition; answers whether it was set.
    bool Wait(double seconds) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_set = false;
};

class QRV_Framework_Module_CSCA : public QRV_Framework_Thread_Device_Combined_Module {
public:
    // Subscribes to "QRV SIM" and puts a new condition into the node. On the combined thread.
    QRV_Framework_Module_CSCA();
    // Releases every waiter and stops the retry timer.
    ~QRV_Framework_Module_CSCA() override;

    static void RegisterModule();

    void QueryCSCA();
    bool IsCSCAValid() const;
    void SetCSCAValid();

    // The current modem's service centre once its query has run (waiting up to the time-out, seconds), or
    // nothing. Without a current modem, or for a modem without this module, answers at once.
    static std::optional<QVariantMap> QueryCSCA(double timeoutSeconds);

    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

private:
    std::shared_ptr<QRV_Framework_CSCACondition> m_condition;
    std::unique_ptr<QRV_ClockTimer> m_timer;
};

// The SMSAddress of a "+CSCA:" answer line (number and type of address), or nothing when the line cannot
// be read, the number is empty or the type lies outside 128-255.
std::optional<QVariantMap> QRV_Framework_SMS_AddressFromCSCA(const QByteArray& line);
