// The base of the per-device module threads: a framework thread bound to one plugged modem. Its set-up
// makes the modem node its current modem, so every AT command of the thread goes to that modem; its
// clean-up ends the thread's subscriptions and clears the current modem again. The modem thread serves
// AT commands only after it has launched all of its module threads, so a module thread sends its first
// command in its preparation or later, never in its set-up.
//
// A module thread class derives from one of the kinds (QRV_Framework_Thread_Device_AT, _HuaweiHTTP or
// _All), whose class-table set-up enters it in the matching per-device table, and joins the class
// registry with MakeClass:
//
//   QRV_Framework_ClassRegistry::Register(
//       QRV_Framework_Thread_Device_Base::MakeClass<MyModule>(QStringLiteral("MyModule")));
#pragma once

#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Core/QRV_Framework_Thread.h"
#include "AT/DeviceRecord.h"

#include <functional>
#include <memory>
#include <type_traits>

class QRV_Framework_Thread_Device_Base : public QRV_Framework_Thread {
public:
    using Factory = std::function<std::shared_ptr<QRV_Framework_Thread_Device_Base>(const DeviceRecordRef&)>;

    // QRV_Framework_DeviceThread_Init: keeps the record and its "Modem Storage" (references of its own).
    explicit QRV_Framework_Thread_Device_Base(DeviceRecordRef record);
    ~QRV_Framework_Thread_Device_Base() override;

    bool QRV_Framework_Thread_Setup() override;
    void QRV_Framework_Thread_Cleanup() override;

    const QRV_Framework_StorageRef& ModemStorage() const { return m_modemStorage; }
    const DeviceRecordRef& ModemDevice() const { return m_modemDevice; }
    // The thread's storage subscriptions; the clean-up releases them (ending them).
    QRV_Framework_Storage_SubscriptionSet& Subscriptions() { return m_subscriptions; }

    // Makes a thread of the class for the record and launches it; nullptr when it cannot be made or its
    // launch fails.
    static QRV_Framework_ThreadRef QRV_Framework_DeviceThread_LaunchClass_onDevice(const QRV_Framework_Class& cls,
                                                                                 const DeviceRecordRef& record);

    // A class of the class registry for a module thread class: its class-table set-up is the kind's, and it
    // answers the two per-device operations.
    template <class T>
    static QRV_Framework_Class MakeClass(const QString& name) {
        static_assert(std::is_base_of_v<QRV_Framework_Thread_Device_Base, T>);
        return MakeClass(
            name,
            [](const DeviceRecordRef& record) -> std::shared_ptr<QRV_Framework_Thread_Device_Base> {
                return std::make_shared<T>(record);
            },
            [](const QRV_Framework_Class& cls) { return T::QRV_Framework_Init(cls); });
    }
    static QRV_Framework_Class MakeClass(const QString& name, Factory make,
                                         std::function<bool(const QRV_Framework_Class&)> init);

protected:
    // The registry's own entry of the class when it has one (so a table and the registry share it), else
    // a copy.
    static QRV_Framework_ClassRef ClassRefOf(const QRV_Framework_Class& cls);

private:
    QRV_Framework_StorageRef m_modemStorage;
    DeviceRecordRef m_modemDevice;
    QRV_Framework_Storage_SubscriptionSet m_subscriptions;
};
