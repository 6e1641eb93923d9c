/*
 * Gives the network interface of a known modem an Ethernet service with DHCP, optional DNS servers
 * and a proxy. The user side packs the interface and parameters into a request, which the
 * privileged side takes apart again. There the interface is matched against the device
 * descriptions first, then the parameters are checked and turned into settings, and only then is
 * the platform's network code asked for the service. Each refusal is logged and ends in an empty
 * dictionary, which the user side turns into a null text.
 */
#include "Privileged/QRV_Framework_Privileged_ConfigEthernet.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_SystemVersion.h"
#include "Devices/QRV_Framework_Devices.h"
#include "Platform/Devices/QRV_PlatformDevices.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Network/QRV_IPAddress.h"
#include "Platform/Network/QRV_PlatformNetwork.h"
#include "Privileged/QRV_Framework_Privileged_Names.h"
#include "Privileged/QRV_Framework_Settings_CreateProxyDict.h"
#include "Privileged/QRV_Framework_Thread_Privileged.h"

#include <mutex>

namespace {

const QString kConfigEthernet = QStringLiteral("Config Ethernet");

// The device descriptions, read once per process (the service serves one application).
std::shared_ptr<QRV_Framework_Devices> descriptions() {
    // The lock covers both the test and the creation, so two threads asking at once cannot each
    // read the descriptions. Callers get a shared pointer to the one registry.
    static std::mutex lock;
    static std::shared_ptr<QRV_Framework_Devices> registry;
    std::lock_guard<std::mutex> guard(lock);
    if (!registry)
        registry = std::make_shared<QRV_Framework_Devices>(QRV_Bundle::resourcesPath(),
                                                           QRV_Framework_SystemVersion_RoadMajor,
                                                           QRV_Framework_SystemVersion_RoadMinor);
    return registry;
}

// Reads the property as hexadecimal digits: "1f01" gives 7937. "10000" would be 65536, more than
// the 16 bits of a USB number, and counts as absent, as does text that is no number.
std::optional<quint32> hexNumber(const QRV_PlatformDeviceEntry& entry, const char* name) {
    bool ok = false;
    const uint value = entry.property(QLatin1String(name)).toUInt(&ok, 16);
    if (!ok || value > 0xffff) return std::nullopt;
    return value;
}

// The checked parameters, or absent with the reason.
std::optional<QVariantMap> entities(const QVariantMap& parameters, QString* why) {
    QVariantList dns;
    const QVariant servers = parameters.value(QStringLiteral("DNS"));
    // Absent servers pass: the list below is then empty and no "DNS" entry is made.
    if (!QRV::isAbsent(servers) && !QRV::isArray(servers)) {
        *why = QStringLiteral("\"DNS\" is no array");
        return std::nullopt;
    }
    // One bad entry refuses the whole request; the good ones are not kept on their own.
    for (const QVariant& server : servers.toList()) {
        if (!QRV::isString(server) || !QRV_IPAddress::fromString(server.toString()).isValid()) {
            *why = QStringLiteral("DNS server %1 is no address").arg(QRV::description(server));
            return std::nullopt;
        }
        dns.append(server);
    }
    // The proxy checks look at the finished dictionary rather than at the request, so they judge
    // exactly the values that go into the settings.
    const QVariantMap proxies = QRV_Framework_Settings_CreateProxyDict(parameters);
    if (proxies.contains(QStringLiteral("HTTPProxy")) &&
        !QRV_Framework_Settings_IsProxyHost(proxies.value(QStringLiteral("HTTPProxy")).toString())) {
        *why = QStringLiteral("\"HTTP Proxy\" names no host");
        return std::nullopt;
    }
    if (proxies.contains(QStringLiteral("ProxyAutoConfigURLString")) &&
        !QRV_Framework_Settings_IsProxyFileURL(
            proxies.value(QStringLiteral("ProxyAutoConfigURLString")).toString())) {
        *why = QStringLiteral("\"Proxy File\" is no proxy configuration URL");
        return std::nullopt;
    }
    QVariantMap result{
        {QStringLiteral("Interface"),
         QVariantMap{{QStringLiteral("UserDefinedName"),
                      QRV_Framework_Privileged_DisplayName() + QStringLiteral(" (NDIS)")}}},
        {QStringLiteral("IPv4"), QVariantMap{{QStringLiteral("ConfigMethod"), QStringLiteral("DHCP")}}},
        {QStringLiteral("Proxies"), proxies},
    };
    // Without servers the key is left out altogether instead of carrying an empty list.
    if (!dns.isEmpty())
        result.insert(QStringLiteral("DNS"), QVariantMap{{QStringLiteral("ServerAddresses"), dns}});
    return result;
}

} // namespace

// The handler keeps its short name, which the log shows; the outer namespace keeps it apart from the
// other commands' handlers when the sources are compiled together.
namespace QRV_Privileged_ConfigEthernet {
namespace {

// An invalid variant means the command is not this class's, so that another class can be asked; an
// empty dictionary is a real answer and means failure.
QVariant process(const QVariantMap& request) {
    const QVariant command = request.value(QStringLiteral("Command"));
    if (!QRV::isString(command) || command.toString() != kConfigEthernet) return QVariant();
    const QVariant name = request.value(QStringLiteral("BSDName"));
    QRV_Log(QRV_Log_Trace, "%@", name);
    const QString interface = QRV::isString(name) ? name.toString() : QString();
    // Must come before any configuring: the service runs as root, and this keeps a request from
    // changing the machine's other interfaces.
    if (!QRV_Framework_Privileged_ConfigEthernet_IsModemInterface(interface)) {
        QRV_Log(QRV_Log_Error, "Refused \"Config Ethernet\" for %@: not the interface of a known modem",
                name);
        return QVariantMap();
    }
    const QVariant parameters = request.value(QStringLiteral("Parameters"));
    QString why;
    // Missing parameters, or ones that are no dictionary, count as empty.
    const auto configured =
        entities(QRV::isDictionary(parameters) ? parameters.toMap() : QVariantMap(), &why);
    if (!configured) {
        QRV_Log(QRV_Log_Error, "Refused \"Config Ethernet\" for %@: %@", interface, why);
        return QVariantMap();
    }
    const QString service =
        QRV_PlatformNetwork::instance().configureEthernetService(interface, *configured, &why);
    // An empty identifier is the sign of failure; the reason is then taken from the same text the
    // parameter check used.
    if (service.isEmpty()) {
        QRV_Log(QRV_Log_Error, "No Ethernet service for %@: %@", interface, why);
        return QVariantMap();
    }
    QRV_Log(QRV_Log_Trace, "%@ -> %@", interface, service);
    return QVariantMap{{QStringLiteral("Service"), service}};
}

} // namespace
} // namespace QRV_Privileged_ConfigEthernet

// Goes from the interface's name to its entry among the network devices, up to the USB device
// above it, and looks that device's numbers up in the descriptions. "Clear Interface State" relies
// on the same answer.
bool QRV_Framework_Privileged_ConfigEthernet_IsModemInterface(const QString& interface) {
    if (!QRV_PlatformNetwork::isInterfaceName(interface)) return false;
    auto& devices = QRV_PlatformDevices::instance();
    for (const auto& entry : devices.enumerate({QStringLiteral("net")})) {
        if (entry.property(QStringLiteral("INTERFACE")) != interface) continue;
        const auto usb = devices.findAncestor(entry, QStringLiteral("usb"), QStringLiteral("usb_device"));
        // The first entry of that name decides, so an interface with no USB device above it is
        // refused without looking further.
        if (!usb) return false;
        const auto vendor = hexNumber(*usb, "idVendor");
        const auto product = hexNumber(*usb, "idProduct");
        if (!vendor || !product) return false;
        // The revision may be absent, unlike vendor and product: it is handed on as an optional
        // value.
        return descriptions()->FindWatcher(*vendor, *product, hexNumber(*usb, "bcdDevice")) != nullptr;
    }
    return false;
}

QString QRV_Framework_ConfigEthernet(const QString& interface, const QVariantMap& parameters) {
    QRV_Assert(!interface.isNull());
    QVariantMap request{{QStringLiteral("Command"), kConfigEthernet}, {QStringLiteral("BSDName"), interface}};
    // Leaving empty parameters out changes nothing, as the handler treats missing ones as empty.
    if (!parameters.isEmpty()) request.insert(QStringLiteral("Parameters"), parameters);
    const QVariant reply = QRV_Framework_Privileged_Execute(request);
    QRV_AssertObject(QRV::isDictionary(reply), reply);
    const QVariant service = reply.toMap().value(QStringLiteral("Service"));
    // A refused or failed request is answered with {}, which has no "Service" and so gives a null
    // text here.
    return QRV::isString(service) ? service.toString() : QString();
}

QRV_Framework_Privileged_CommandClass QRV_Framework_Privileged_ConfigEthernet() {
    QRV_Framework_Privileged_CommandClass c;
    c.name = QStringLiteral("QRV_Framework_Privileged_ConfigEthernet");
    c.commands = {kConfigEthernet};
    c.init = [] { return true; };
    c.process = QRV_Privileged_ConfigEthernet::process;
    // Replaces the default {"Failed": YES}, so an authorization refusal looks to the user side
    // like any other failure.
    c.refusedReply = [](const QVariantMap&) { return QVariantMap(); };
    return c;
}
