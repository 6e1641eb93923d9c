// The simulated network configuration: the system configuration's own keys, in one store.
//
//   "Preferences"  what is committed: {"CurrentSet": "/Sets/0", "NetworkServices": {id: entities},
//                  "Sets": {"0": {"Network": {"Global": {"IPv4": {"ServiceOrder": [ids]}},
//                  "Service": {id: {"__LINK__": "/NetworkServices/<id>"}},
//                  "Interface": {name: {"AirPort": {"PreferredNetworks": [...]}}}}}}}
//   "Applied"      the preferences the running system uses: a copy of "Preferences" made by each apply
//   "State"        the dynamic state: "State:/Network/Service/<id>/IPv4", ".../DHCP", ".../DNS"
//   "Simulate"     what a test asks of the simulation: "Fail" (an array of "Lock", "Commit", "Apply",
//                  "Renew"), "DHCP Servers" ({interface: {"Router", "Addresses"}}: configuring or renewing
//                  a service on that interface publishes a lease started now)
//   "Renewals"     the interfaces asked for a DHCP renewal, in order
//
// A PPP password goes to the Security service's secret store (service "<name> PPP", account the service
// name); the service keeps "AuthPassword" = its name and "AuthPasswordEncryption" = "Keychain".
//
// With a file, every operation first takes the file's lock and reads the file again when another process
// changed it, and every change is written back at once, so the privileged service and the application
// share one configuration. Watches also notice changes made by the other process (a watch on the folder).
#pragma once

#include "Platform/Network/QRV_PlatformNetwork.h"

#include <QtCore/QStringList>

class QRV_PlatformNetworkSim : public QRV_PlatformNetwork {
public:
    // The store of $QRV_PLATFORM_ROOT/etc/qrv-sim/Network.plist, or one in memory when that root is unset.
    QRV_PlatformNetworkSim();
    // The store of that file; an empty path keeps it in memory.
    explicit QRV_PlatformNetworkSim(const QString& storePath);
    ~QRV_PlatformNetworkSim() override;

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
    SecretResult storeWLANPassword(const QString& ssid, const QString& password,
                                   const std::optional<QString>& user = std::nullopt) override;

    // --- The store, for tests and the scenario ---
    static QString defaultStorePath();
    QVariantMap store();
    QVariantMap preferences();
    QVariantMap applied();
    QVariantMap state();
    // Replaces one top-level part ("Preferences", "State", "Simulate", ...); absent removes it.
    void setStorePart(const QString& key, const QVariant& value);
    // Writes (or, with nothing, removes) the service's "IPv4" and "DHCP" state keys.
    void setServiceState(const QString& serviceID, const ServiceState& state);
    void setFailures(const QStringList& operations);
    void setDHCPServer(const QString& interface, const QVariantMap& lease);

    static QString stateKey(const QString& serviceID,
                            const QString& entity); // "State:/Network/Service/%@/%@"

private:
    struct WatchState;
    struct Core;
    class SimWatch;
    std::shared_ptr<Core> d;
};
