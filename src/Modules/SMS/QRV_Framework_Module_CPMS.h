// The message-store counts of an AT modem: a combined module that reads, once the SIM is ready and
// whenever another part of the engine changed a store (UpdateCPMS: a new message, a delete, another
// receiving store), how many locations of the device store "ME" and
// the SIM store "SM" are used and how many there are, and which store receives new messages, and
// publishes that as "QRV CPMS" in the modem node.
#pragma once

#include "Devices/QRV_Framework_Thread_Device_Combined_Module.h"

inline const QString QRV_Framework_ModemStorage_CPMS_Key = QStringLiteral("QRV CPMS");
inline const QString QRV_Framework_ModemStorage_CPMSInstance_Key = QStringLiteral("QRV CPMS Instance");
inline const QString QRV_Framework_CPMS_CurrentReceive_Key = QStringLiteral("Current Receive");
inline const QString QRV_Framework_CPMS_Storage_Used_Key = QStringLiteral("Used");
inline const QString QRV_Framework_CPMS_Storage_Max_Key = QStringLiteral("Max");

class QRV_Framework_Module_CPMS : public QRV_Framework_Thread_Device_Combined_Module {
public:
    // Publishes itself as "QRV CPMS Instance" and subscribes to "QRV SIM". On the combined thread.
    QRV_Framework_Module_CPMS();
    ~QRV_Framework_Module_CPMS() override;

    // Joins the combined AT thread's modules and the class registry (with its class operation
    // "UpdateCPMS:").
    static void RegisterModule();
    // Has the modem's module (nullptr: the calling thread's current modem) read the counts again, on the
    // modem's combined thread, without waiting. Requests made before that reading begins share it.
    static void UpdateCPMS(const QRV_Framework_StorageRef& modem);

    void QueryCPMS();

    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

private:
    bool m_simReady = false; // as the last "QRV SIM" notification had it
};
