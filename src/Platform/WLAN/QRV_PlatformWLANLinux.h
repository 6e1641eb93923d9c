// The linux WLAN backend: NetworkManager over D-Bus.
//
// The interface is NetworkManager's first Wi-Fi device. Its state maps onto "QRV State" (unavailable or
// unmanaged: off; disconnected: inactive, or refused when the last activation failed for its secrets;
// prepare and config: associating; need-auth: authenticating; from IP configuration on: connected).
// A scan asks NetworkManager for a new scan, waits (bounded) for its end ("LastScan" changes) and reads the
// access points the device sees then (NetworkManager scans by itself as well and refuses requests that
// come too often; the list then is the last scan's). The signal NetworkManager reports as a percentage
// (its nl80211 reading of -90..-20 dBm as 30..100) is turned back into dBm, at most -27 (full strength on
// the WLAN module's scale). Security comes from the access point's flags: 802.1X key management is
// enterprise, PSK or SAE personal (RSN: WPA2, else WPA), privacy without WPA is WEP, else open.
//
// Joining a network activates the connection NetworkManager knows for the SSID, or adds a new one whose
// key management follows the access point ("wpa-psk", "sae" for WPA3 personal, "owe" for enhanced open,
// "none" for WEP); a typed password goes into the connection's secrets ("psk", or "wep-key0" for WEP)
// with flags 0, so that NetworkManager keeps it for the machine. The call waits (bounded) for the
// activation's end: activated is success; a failure with the reason "no secrets" (what a key the network
// refused ends in), or the device asking for secrets again after we gave one, is a refused password: the
// secrets the connection had before are put back, and a connection made just for this attempt is deleted.
#pragma once

#include "Platform/WLAN/QRV_PlatformWLAN.h"

#include <QtDBus/QDBusConnection>

class QRV_PlatformWLANLinux : public QRV_PlatformWLAN {
public:
    // The system bus, or another bus where NetworkManager (or a stand-in) answers; timeoutMs bounds the
    // wait for an activation's outcome, scanTimeoutMs the wait for the end of a scan.
    explicit QRV_PlatformWLANLinux(const QDBusConnection& bus = QDBusConnection::systemBus(),
                                   int timeoutMs = 45000, int scanTimeoutMs = 15000);
    ~QRV_PlatformWLANLinux() override;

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

    // The pieces, for tests.
    static int securityOf(uint flags, uint wpaFlags, uint rsnFlags);
    static State stateOf(uint deviceState, uint reason, bool wirelessEnabled);
    static int dBmOfStrength(int percent);
    // NetworkManager's "key-mgmt" for an access point's flags: "wpa-psk", "sae" (WPA3 personal), "owe"
    // (enhanced open), "none" (WEP), "wpa-eap", or empty for an open network.
    static QString keyManagementOf(uint flags, uint wpaFlags, uint rsnFlags);
    // NetworkManager's "wep-key-type" for a typed WEP key: 1 a key (10 or 26 hex digits, 5 or 13
    // characters), 2 a passphrase.
    static int wepKeyType(const QString& key);

private:
    struct Private;
    class NMWLANWatch;
    std::shared_ptr<Private> d;
};
