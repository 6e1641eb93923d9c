#include "Privileged/QRV_Framework_Privileged_ClearInterfaceState.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Network/QRV_PlatformNetwork.h"
#include "Privileged/QRV_Framework_Privileged_ConfigEthernet.h"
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
    if (!QRV::isString(service) || !QRV_PlatformNetwork::isServiceName(service.toString()))
        return QVariantMap();
    // Clearing ends whatever runs on the service: only the Ethernet service of a modem's interface (the
    // one "Config Ethernet" makes) is the user's to clear, never the machine's LAN, WLAN or VPN.
    auto& network = QRV_PlatformNetwork::instance();
    const auto interface = network.ethernetServiceInterface(service.toString());
    if (!interface || !QRV_Framework_Privileged_ConfigEthernet_IsModemInterface(*interface)) {
        QRV_Log(QRV_Log_Error,
                "Refused \"Clear Interface State\" for %@: not the Ethernet service of a known modem",
                service);
        return QVariantMap();
    }
    network.clearInterfaceState(service.toString());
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
