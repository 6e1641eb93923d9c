// The linux backend of QRV_PlatformNetwork.
//
// PPP services are pppd peer files: "/etc/ppp/peers/<name>" (mode 0600, written by root; it holds the
// password, which therefore never appears on a command line and is never world-readable) made from the
// service's entities, and the entities themselves (password left out) in
// "/var/lib/<bundle identifier>/PPP/<name>.plist" for the parts pppd has no option for (DNS servers of
// the profile, proxies). The modem script of the system the program was conceived for has no reader here;
// it is kept, inert, in "/etc/ppp/modem-scripts".
//
// Ethernet services, DHCP, service state and WLAN go through NetworkManager on the system bus: an Ethernet
// service is an "802-3-ethernet" connection bound to the interface ("connection.interface-name"), its
// identifier the connection's UUID; its DNS servers and proxy are the connection's "ipv4"/"ipv6" "dns"
// and "proxy" settings (a fixed HTTP proxy becomes a PAC script naming it, since NetworkManager knows only
// automatic proxies). A DHCP renewal activates the interface's connection again; clearing a service's
// state deactivates it. A service's state is its active connection's IPv4 configuration and DHCP lease.
// WLAN networks are the "802-11-wireless" connections; their secrets are stored system-wide by
// NetworkManager.
#pragma once

#include "Platform/Network/QRV_PlatformNetwork.h"

#include <QtDBus/QDBusConnection>

class QRV_PlatformNetworkLinux : public QRV_PlatformNetwork {
public:
    // The system bus, or another bus where NetworkManager (or a stand-in) answers.
    explicit QRV_PlatformNetworkLinux(const QDBusConnection& bus = QDBusConnection::systemBus());
    ~QRV_PlatformNetworkLinux() override;

    bool installPPPService(const QString& name, const QVariantMap& settings,
                           QString* error = nullptr) override;
    bool removePPPService(const QString& name, QString* error = nullptr) override;
    std::optional<QVariantMap> pppService(const QString& name) override;
    QString modemScriptPath(const QString& name) override;
    std::unique_ptr<QRV_PlatformPPPConnection>
    createPPPConnection(const QString& name, QRV_PlatformPPPConnection::StatusCallback callback,
                        QString* error = nullptr) override;

    QString configureEthernetService(const QString& interface, const QVariantMap& entities,
                                     QString* error = nullptr) override;
    RenewResult renewDHCP(const QString& interface) override;
    void clearInterfaceState(const QString& serviceID) override;
    std::optional<QString> ethernetServiceInterface(const QString& serviceID) override;

    ServiceState serviceState(const QString& serviceID) override;
    std::unique_ptr<Watch> watchService(const QString& serviceID, StateCallback callback) override;

    std::optional<QString> wlanInterface() override;
    std::optional<QVariantList>
    preferredWLANNetworks(const std::optional<QString>& user = std::nullopt) override;
    // Whether a connection with these "connection.permissions" ("user:NAME:" entries; none for a
    // connection every user has) is visible to the user.
    static bool isVisibleTo(const QStringList& permissions, const QString& user);
    SecretResult storeWLANPassword(const QString& ssid, const QString& password,
                                   const std::optional<QString>& user = std::nullopt) override;

    // PPP connections ask the privileged service to start and stop pppd; the floor that has its client
    // installs the way there (without one, starting fails).
    using PrivilegedRequester = std::function<QVariant(const QVariantMap& request)>;
    static void setPrivilegedRequester(PrivilegedRequester requester);
    // The report file of the project's pppd plugin for the service ("/run/<bundle identifier>/PPP/<name>
    // .report"), and the plugin in the bundle.
    static QString pppReportPath(const QString& name);
    static QString pppPluginPath();

    // --- The pieces, for tests ---
    static QString peerPath(const QString& name);
    static QString settingsPath(const QString& name);
    // The pppd options of a service's entities; absent (with the reason) when a value cannot be written
    // safely into the file (a quote, a backslash, a control character, a device that is no device path).
    static std::optional<QByteArray> peerOptions(const QVariantMap& settings, QString* error = nullptr);
    // The PAC script that names one fixed HTTP proxy; empty for a host that is no host name or address.
    static QString proxyScript(const QString& host, int port);

private:
    struct Private;
    class NMWatch;
    std::shared_ptr<Private> d;
};
