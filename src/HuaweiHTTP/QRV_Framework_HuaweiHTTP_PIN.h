// The PIN state of a web-interface modem: on every notification of "Initialized" it reads
// "api/pin/status" and publishes the PIN and PUK counters, then "QRV CPIN"; it executes "Set PIN" {"PIN"}
// and "Set PUK" {"PUK", "PIN"} sent to the combined thread ("QRV PIN Thread"), and reads the state again
// after each (the device's answer to the write is not used: the state shows the outcome). A PIN that is
// not 4 to 8 digits, or a PUK that is not 8, is refused before any request is formed.
#pragma once

#include "Devices/QRV_Framework_Thread_Device_Combined_Module.h"

class QRV_Framework_HuaweiHTTP_PIN : public QRV_Framework_Thread_Device_Combined_Module {
public:
    QRV_Framework_HuaweiHTTP_PIN();
    ~QRV_Framework_HuaweiHTTP_PIN() override;

    void QueryPIN();
    void EnterPIN(const QString& pin);
    void EnterPUK(const QString& puk, const QString& pin);

    bool QRV_Framework_Thread_ExecuteCommandPackage(const QRV_Framework_CommandPackageRef& package) override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;
};
