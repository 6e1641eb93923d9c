#include "Privileged/QRV_Framework_Privileged_UpdateDHCP.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Network/QRV_PlatformNetwork.h"
#include "Privileged/QRV_Framework_Privileged_ConfigEthernet.h"
#include "Privileged/QRV_Framework_Thread_Privileged.h"

namespace {

const QString kUpdateDHCP = QStringLiteral("Update DHCP");

} // namespace

// The handler keeps its short name, which the log shows; the outer namespace keeps it apart from the
// other commands' handlers when the sources are compiled together.
namespace QRV_Privileged_UpdateDHCP {
namespace {

QVariant process(const QVariantMap& request) {
    const QVariant command = request.value(QStringLiteral("Command"));
    if (!QRV::isString(command) || command.toString() != kUpdateDHCP) return QVariant();
    const QVariant name = request.value(QStringLiteral("BSDName"));
    if (!QRV::isString(name)) return QVariantMap();
    // A renewal tears down what runs on the interface: the user may ask it for a modem's interface only,
    // never for the machine's own network.
    if (!QRV_Framework_Privileged_ConfigEthernet_IsModemInterface(name.toString())) {
        QRV_Log(QRV_Log_Error, "Refused \"Update DHCP\" for %@: not the interface of a known modem", name);
        return QVariantMap();
    }
    QRV_Framework_Privileged_UpdateDHCP_UpdateDHCP(name.toString());
    return QVariantMap();
}

} // namespace
} // namespace QRV_Privileged_UpdateDHCP

bool QRV_Framework_Privileged_UpdateDHCP_UpdateDHCP(const QString& interface) {
    const auto result = QRV_PlatformNetwork::instance().renewDHCP(interface);
    if (result == QRV_PlatformNetwork::RenewResult::NoInterface) return false;
    const bool accepted = result == QRV_PlatformNetwork::RenewResult::Accepted;
    QRV_Log(QRV_Log_Trace, "Refreshing DHCP on %@ -> %s", interface, accepted ? "Success" : "Failed");
    return accepted;
}

void QRV_Framework_UpdateDHCP(const QString& interface) {
    QRV_Assert(!interface.isNull());
    const QVariant reply = QRV_Framework_Privileged_Execute(
        QVariantMap{{QStringLiteral("Command"), kUpdateDHCP}, {QStringLiteral("BSDName"), interface}});
    QRV_AssertObject(QRV::isDictionary(reply), reply);
}

QRV_Framework_Privileged_CommandClass QRV_Framework_Privileged_UpdateDHCP() {
    QRV_Framework_Privileged_CommandClass c;
    c.name = QStringLiteral("QRV_Framework_Privileged_UpdateDHCP");
    c.commands = {kUpdateDHCP};
    c.init = [] { return true; };
    c.process = QRV_Privileged_UpdateDHCP::process;
    c.refusedReply = [](const QVariantMap&) { return QVariantMap(); };
    return c;
}
