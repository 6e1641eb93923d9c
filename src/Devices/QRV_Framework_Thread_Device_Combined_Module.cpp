#include "Devices/QRV_Framework_Thread_Device_Combined_Module.h"

#include "Core/QRV_Framework_Assert.h"
#include "AT/QRV_Framework_Modem.h"
#include "Platform/Foundation/QRV_Format.h"

QRV_Framework_Thread_Device_Combined_Module::QRV_Framework_Thread_Device_Combined_Module()
    : m_modemStorage(QRV_Framework_GetModem()) {}

QRV_Framework_Thread_Device_Combined_Module::~QRV_Framework_Thread_Device_Combined_Module() {
    // The subscriptions first: none of them may outlive the module they are diverted to.
    m_subscriptions.clear();
    m_globalSubscriptions.clear();
}

void QRV_Framework_Thread_Device_Combined_Module::DivertSubscriptions() {
    QRV_Framework_DivertSubscriptions(m_subscriptions, this);
    QRV_Framework_DivertSubscriptions(m_globalSubscriptions, this);
}

bool QRV_Framework_Thread_Device_Combined_Module::QRV_Framework_Thread_ExecuteCommandPackage(
    const QRV_Framework_CommandPackageRef& package) {
    return QRV_Framework_ExecutePackageOnObject(package, *this);
}

void QRV_Framework_Thread_Device_Combined_Module::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant&) {
    QRV_AssertObject(false, QRV_Format("Unable to deliver notification for %@ of %@ to %@", element,
                                       node ? node->GetPath() : QString(), description()));
}

QString QRV_Framework_Thread_Device_Combined_Module::description() const {
    return QRV_Format("<Combined module of %@>", m_modemStorage ? m_modemStorage->GetPath() : QStringLiteral("no modem"));
}
