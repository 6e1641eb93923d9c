// The host's network configuration as the program needs it: PPP dial-up services for AT modems, Ethernet
// services for the network interfaces of NDIS and web-interface modems, DHCP renewal, the IPv4 and DHCP
// state of each service with change notification, and the system's WLAN networks and their secrets.
//
// Settings travel as dictionaries of entities with the system's own keys ("PPP", "IPv4", "Modem", "DNS",
// "Interface", "Proxies", each a dictionary such as {"ConfigMethod": "DHCP"}); each backend turns them into
// what its host understands. State travels the same way: "IPv4" {"Addresses", "Router", "InterfaceName"}
// and "DHCP" {"LeaseStartTime" (a date)}.
//
// Two backends, chosen by QRV_PLATFORM:
//   linux  PPP services are pppd peer files ("/etc/ppp/peers/<name>", root only, mode 0600) with their
//          settings kept beside them; Ethernet, DHCP, service state and WLAN go through NetworkManager's
//          D-Bus API on the system bus. Without NetworkManager each call logs one clear line and fails.
//   sim    a store of the system configuration's own keys ("Preferences", "Applied", "State"), mirrored
//          to $QRV_PLATFORM_ROOT/etc/qrv-sim/Network.plist (when that root is set) so that the privileged
//          service and the application share one configuration; interfaces are the "net" entries of the
//          simulated device tree.
//
// Changes are committed (made durable) before they are applied to the running system, so a change that
// cannot be saved never runs.
//
// PPP connections (starting and stopping a service, its status, phases and counters) are
// QRV_PlatformPPPConnection objects made here for an installed service.
#pragma once

#include "Platform/Network/QRV_PlatformPPP.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QRV_PlatformNetwork {
public:
    virtual ~QRV_PlatformNetwork();

    // --- PPP dial-up services (privileged) ---------------------------------------------------------
    // Installs or rewrites the PPP service of that name (a service identifier: letters, digits, ".", "_",
    // "-", at most 64 characters) with its entities; a new service goes to the end of the service order,
    // an existing one keeps its place. A "PPP" "AuthPassword" in the settings is the password in clear:
    // the backend keeps it in its own secret place, never in the configuration. The values must have
    // been validated by the caller; the backend only refuses what its files cannot hold.
    virtual bool installPPPService(const QString& name, const QVariantMap& settings,
                                   QString* error = nullptr) = 0;
    // Removes the service and its secret; NO when there was none or it could not be removed.
    virtual bool removePPPService(const QString& name, QString* error = nullptr) = 0;
    // The stored settings (the password replaced by the backend's reference to it), absent without one.
    virtual std::optional<QVariantMap> pppService(const QString& name) = 0;
    // Where the modem script of a PPP service lives ("/Library/Modem Scripts/<name> Script" on the system
    // the program was conceived for).
    virtual QString modemScriptPath(const QString& name) = 0;

    // A connection of the installed PPP service; nullptr (with the reason) when there is no such service
    // or the backend cannot run one. The callback runs on the calling thread's Qt event loop.
    virtual std::unique_ptr<QRV_PlatformPPPConnection>
    createPPPConnection(const QString& name, QRV_PlatformPPPConnection::StatusCallback callback,
                        QString* error = nullptr) = 0;

    // --- Ethernet services (privileged) ------------------------------------------------------------
    // Creates the Ethernet service of the interface, or finds the one it has, and writes its entities:
    // "Interface" {"UserDefinedName"}, "IPv4" {"ConfigMethod": "DHCP"}, "DNS" {"ServerAddresses"} (absent:
    // no DNS servers of its own), "Proxies" (the system's proxy keys). Answers the service identifier,
    // the same for the interface each time, or an empty text on failure.
    virtual QString configureEthernetService(const QString& interface, const QVariantMap& entities,
                                             QString* error = nullptr) = 0;

    enum class RenewResult { NoInterface, Accepted, Failed };
    // Asks for a fresh DHCP lease on the interface.
    virtual RenewResult renewDHCP(const QString& interface) = 0;
    // Forgets the service's IPv4, DHCP and DNS state, so that an address of an earlier connection is not
    // taken for a new one. Best effort.
    virtual void clearInterfaceState(const QString& serviceID) = 0;
    // The interface an Ethernet service is bound to; absent for no such service, for a service of
    // another kind (PPP, WLAN, VPN) and for one bound to no interface.
    virtual std::optional<QString> ethernetServiceInterface(const QString& serviceID) = 0;

    // --- Service state -----------------------------------------------------------------------------
    struct ServiceState {
        std::optional<QVariantMap> ipv4; // "Addresses", "Router", "InterfaceName"
        std::optional<QVariantMap> dhcp; // "LeaseStartTime"
        bool operator==(const ServiceState& other) const;
    };
    virtual ServiceState serviceState(const QString& serviceID) = 0;

    class Watch {
    public:
        virtual ~Watch();
    };
    // Calls back, through the calling thread's Qt event loop (which must run), after every change of the
    // service's state. Destroy the watch on the thread that made it; no call comes after that.
    using StateCallback = std::function<void(const QString& serviceID)>;
    virtual std::unique_ptr<Watch> watchService(const QString& serviceID, StateCallback callback) = 0;

    // --- WLAN --------------------------------------------------------------------------------------
    // The name of the machine's WLAN interface, absent when it has none.
    virtual std::optional<QString> wlanInterface() = 0;
    // The networks the system knows for that interface, most preferred first, each at least {"SSID_STR",
    // "Unique Password ID"}; absent when there is no WLAN interface (or its settings cannot be read).
    // With a user (a login name, empty for a user without one), a network kept for some users only is
    // listed only when it is kept for that user; without one, every network is listed.
    virtual std::optional<QVariantList>
    preferredWLANNetworks(const std::optional<QString>& user = std::nullopt) = 0;
    // Stores the password of a network in the system's own store (privileged). With a user (as above),
    // only a network that user may use takes it: one kept for every user, or for that user; when the
    // network is kept only for others, the user gets a network of their own. Without one, any network.
    enum class SecretResult { Stored = 0, Refused = 1, NoItem = 2, Failed = 3 };
    virtual SecretResult storeWLANPassword(const QString& ssid, const QString& password,
                                           const std::optional<QString>& user = std::nullopt) = 0;

    // --- Backends ----------------------------------------------------------------------------------
    // The process-wide backend, chosen on first use from QRV_PLATFORM unless one was installed.
    static QRV_PlatformNetwork& instance();
    // Tests: install a backend (nullptr returns to the choice by QRV_PLATFORM).
    static void install(std::shared_ptr<QRV_PlatformNetwork> backend);

    // Names the backends accept for services and interfaces.
    static bool isServiceName(const QString& name);
    static bool isInterfaceName(const QString& name);
};
