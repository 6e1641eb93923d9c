#include "Privileged/QRV_Framework_Privileged_ClearInterfaceState.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Network/QRV_PlatformNetwork.h"
#include "Privileged/QRV_Framework_Thread_Privileged.h"

namespace {

const QString kClearInterfaceState = QStringLiteral("Clear Interface State");

} // namespace

// The handler keeps its short name, which the log shows; the outer namespace keeps it apart from the
// other commands' handlers when the sources are compiled together.
namespace QRV_Privileged_ClearInterfaceState {
namespace {

QVariant process(const QVariantMap& request) {
    const QVariant command = request.value(QStringLiteral("Command"));
    if (!QRV::isString(command) || command.toString() != kClearInterfaceState) return QVariant();
    const QVariant service = request.value(QStringLiteral("Service"));
    QRV_Log(QRV_Log_Trace, "%@", service);
    if (QRV::isString(service) && QRV_PlatformNetwork::isServiceName(service.toString()))
        QRV_PlatformNetwork::instance().clearInterfaceState(service.toString());
    return QVariantMap();
}

} // namespace
} // namespace QRV_Privileged_ClearInterfaceState

void QRV_Framework_ClearInterfaceState(const QString& serviceID) {
    QRV_Assert(!serviceID.isNull());
    const QVariant reply = QRV_Framework_Privileged_Execute(QVariantMap{
        {QStringLiteral("Command"), kClearInterfaceState}, {QStringLiteral("Service"), serviceID}});
    QRV_AssertObject(QRV::isDictionary(reply), reply);
}

QRV_Framework_Privileged_CommandClass QRV_Framework_Privileged_ClearInterfaceState() {
    QRV_Framework_Privileged_CommandClass c;
    c.name = QStringLiteral("QRV_Framework_Privileged_ClearInterfaceState");
    c.commands = {kClearInterfaceState};
    c.init = [] { return true; };
    c.process = QRV_Privileged_ClearInterfaceState::process;
    c.refusedReply = [](const QVariantMap&) { return QVariantMap(); };
    return c;
}
