// The simulated WLAN: networks with the password each accepts, an interface that can be switched off,
// association, the known networks and their secrets, all in memory. Tests drive it directly; the demo
// reads its networks from the scenario.
//
// Scenario form ("WLAN" of the scenario's JSON, or the whole of etc/qrv-sim/WLAN.json):
//   {"Interface": "wlan0", "Networks": [{"SSID": "Home", "BSSID": "00:11:22:33:44:55", "Signal": -55,
//     "Security": 5, "Password": "secret", "Known": true}, ...]}
// "SSID Hex" gives SSID octets that are no text; "Security" absent means unknown, "Password" absent means
// any password (or none) is accepted; "Known" networks are ones the user joined before (their password
// is then the stored secret); an "Unreachable" network is listed but every join fails, as one at the edge
// of reach does.
#pragma once

#include "Platform/WLAN/QRV_PlatformWLAN.h"

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <atomic>
#include <mutex>
#include <vector>

class QRV_PlatformWLANSim : public QRV_PlatformWLAN {
public:
    struct SimNetwork {
        Network network;
        std::optional<QString> password; // the one the network accepts; absent: any
        bool known = false;
        bool unreachable = false; // listed, every join fails
    };

    explicit QRV_PlatformWLANSim(QList<SimNetwork> networks = {},
                                 const QString& interface = QStringLiteral("wlan0"));
    ~QRV_PlatformWLANSim() override;
    // The networks of the scenario (see above); a few built-in ones when it names none.
    static QList<SimNetwork> fromScenario(QString* interface = nullptr);
    static QList<SimNetwork> parse(const QByteArray& json, QString* interface = nullptr);

    bool isAvailable() override;
    QString interfaceName() override;
    State state() override;
    std::optional<Network> currentNetwork() override;
    std::optional<QList<Network>> scan() override;
    AssociateResult associate(const Network& network, const std::optional<QString>& password) override;
    void disassociate() override;
    bool isKnown(const QByteArray& ssid) override;
    Secret secret(const QByteArray& ssid, QString* password = nullptr) override;
    bool storePassword(const QByteArray& ssid, const QString& password) override;
    std::unique_ptr<Watch> watch(std::function<void()> callback) override;

    // --- Driving it (tests) ---
    void setNetworks(const QList<SimNetwork>& networks);
    void setPowered(bool on);
    void setAvailable(bool available);
    // The association ends by itself (out of range): the network stays visible.
    void dropAssociation();
    // Makes the secret of a known network unreadable for this user.
    void setSecretRefused(const QByteArray& ssid, bool refused);
    int associateCount() const;
    int scanCount() const;
    std::optional<QString> lastPassword() const;

private:
    class SimWatch;
    void changed();

    mutable std::mutex m_mutex;
    QList<SimNetwork> m_networks;
    QString m_interface;
    bool m_available = true;
    bool m_powered = true;
    bool m_lastRefused = false;
    std::optional<QByteArray> m_current;
    QMap<QByteArray, QString> m_secrets;
    QList<QByteArray> m_refusedSecrets;
    std::optional<QString> m_lastPassword;
    int m_associateCount = 0;
    int m_scanCount = 0;
    std::vector<SimWatch*> m_watches;
};
