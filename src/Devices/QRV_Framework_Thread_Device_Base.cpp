/*
 * Gives module threads their device record and storage node, and builds the class rows through
 * which they are made and launched. A row has two operations: one makes a thread from a record,
 * the other performs the first and launches the result. The record must hold "Modem Storage"
 * before a thread is constructed, and that node is set as the thread's modem from set-up until
 * clean-up.
 */
#include "Devices/QRV_Framework_Thread_Device_Base.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "AT/QRV_Framework_Modem.h"
#include "Devices/QRV_Framework_PerDeviceClasses.h"

QRV_Framework_Thread_Device_Base::QRV_Framework_Thread_Device_Base(DeviceRecordRef record)
    : m_modemDevice(std::move(record)) {
    QRV_Log(QRV_Log_Calls, "Module thread for a device");
    QRV_Assert(m_modemDevice);
    // Read once; a later change of the record's "Modem Storage" does not reach this thread.
    m_modemStorage = QRV::objectAs<QRV_Framework_Storage>(m_modemDevice->value(QStringLiteral("Modem Storage")));
}

QRV_Framework_Thread_Device_Base::~QRV_Framework_Thread_Device_Base() {
    QRV_Log(QRV_Log_Calls, "Module thread ends");
}

bool QRV_Framework_Thread_Device_Base::QRV_Framework_Thread_Setup() {
    QRV_Log(QRV_Log_Calls, "Module thread set-up");
    // The base set-up comes first, and when it fails no modem is set.
    if (!QRV_Framework_Thread::QRV_Framework_Thread_Setup()) return false;
    QRV_Framework_SetModem(m_modemStorage);
    return true;
}

void QRV_Framework_Thread_Device_Base::QRV_Framework_Thread_Cleanup() {
    QRV_Log(QRV_Log_Calls, "Module thread clean-up");
    // Undoes things in reverse: subscriptions go while the modem is still set, and the base cleans
    // up last.
    m_subscriptions.clear();
    QRV_Framework_SetModem(nullptr);
    QRV_Framework_Thread::QRV_Framework_Thread_Cleanup();
}

QRV_Framework_ThreadRef QRV_Framework_Thread_Device_Base::QRV_Framework_DeviceThread_LaunchClass_onDevice(
    const QRV_Framework_Class& cls, const DeviceRecordRef& record) {
    QRV_Log(QRV_Log_Calls, "Launching %@ on %@", cls.name, record->value(QStringLiteral("Key")));
    const auto thread =
        QRV::objectAs<QRV_Framework_Thread>(cls.perform(QRV_Framework_Operation_DeviceThread_Init, {QRV::wrap(record)}));
    // No thread made and a failed launch both answer nullptr, which stops the device's launch loop
    // at this class.
    if (!thread) return nullptr;
    if (!thread->QRV_Framework_Thread_Launch()) return nullptr;
    return thread;
}

QRV_Framework_Class QRV_Framework_Thread_Device_Base::MakeClass(const QString& name, Factory make,
                                                                std::function<bool(const QRV_Framework_Class&)> init) {
    QRV_Assert(make);
    QRV_Framework_Class cls;
    cls.name = name;
    cls.init = std::move(init);
    // The factory is captured by value because the operation outlives this call. An argument that
    // is no record gives an empty value, which the launch takes as no thread.
    cls.operations[QRV_Framework_Operation_DeviceThread_Init] = [make](const QVariantList& arguments) -> QVariant {
        const auto record = QRV::objectAs<DeviceRecord>(arguments.value(0));
        if (!record) return QVariant();
        const std::shared_ptr<QRV_Framework_Thread_Device_Base> thread = make(record);
        return thread ? QRV::wrap(thread) : QVariant();
    };
    // The launch needs the class's own initialiser, which the copy below carries.
    QRV_Framework_Class initOnly;
    // Copied into the lambda by value: a reference to the local cls would dangle once this
    // function returns.
    initOnly.name = name;
    initOnly.operations[QRV_Framework_Operation_DeviceThread_Init] = cls.operations[QRV_Framework_Operation_DeviceThread_Init];
    cls.operations[QRV_Framework_Operation_DeviceThread_LaunchClass] = [initOnly](const QVariantList& arguments) -> QVariant {
        const auto record = QRV::objectAs<DeviceRecord>(arguments.value(0));
        if (!record) return QVariant();
        const QRV_Framework_ThreadRef thread = QRV_Framework_DeviceThread_LaunchClass_onDevice(initOnly, record);
        return thread ? QRV::wrap(thread) : QVariant();
    };
    return cls;
}

QRV_Framework_ClassRef QRV_Framework_Thread_Device_Base::ClassRefOf(const QRV_Framework_Class& cls) {
    // Prefers the registered object, so table and registry share it; a class not found there gets
    // a copy owned by its references.
    if (QRV_Framework_ClassRef registered = QRV_Framework_ClassRegistry::Find(cls.name)) return registered;
    return std::make_shared<const QRV_Framework_Class>(cls);
}
