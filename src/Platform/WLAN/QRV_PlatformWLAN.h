// The host's WLAN service as the WLAN module needs it: the machine's WLAN interface, its state, the network
// it is associated with, the networks a scan sees, associating (with a password) and disassociating, the
// networks the system already knows with their secrets, and a signal when any of that may have changed.
//
// Networks are named by their SSID as it travels in the air: up to 32 arbitrary octets (empty, "/" and
// octets that are no UTF-8 included). Nothing here turns an SSID into a path.
//
// Two backends, chosen by QRV_PLATFORM:
//   linux  NetworkManager over D-Bus (the desktop's own WLAN service; never a second supplicant beside it):
//          the first Wi-Fi device, its access points, its active connection; a network joined with a
//          password becomes an "802-11-wireless" connection whose secret NetworkManager keeps.
//   sim    networks from the scenario ("WLAN" of $QRV_SIM_SCENARIO, else
//          $QRV_PLATFORM_ROOT/etc/qrv-sim/WLAN.json, else a few built-in ones), each with the password
//          it accepts; association, state and known networks in memory.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

class QRV_PlatformWLAN {
public:
    // "QRV State" values of the WLAN module.
    enum State {
        Unknown = 0,
        Off = 1,
        Inactive = 2,
        Refused = 3, // the last association failed for its password or authentication
        Scanning = 4,
        Associating = 5,
        Authenticating = 6,
        Connected = 7,
    };
    // Security types of the WLAN module.
    enum Security {
        Open = 1,
        WEP = 2,
        DynamicWEP = 3,
        WPAPersonal = 4,
        WPA2Personal = 5,
        WPAEnterprise = 6,
        WPA2Enterprise = 7,
        WPS = 8,
    };
    enum AssociateResult { Accepted = 1, PasswordRefused = 2, Failed = 3 };
    // What the system keeps for a network: nothing, a secret this user may not read, a readable secret,
    // or a known network whose secret is not ours to see (the desktop's agent supplies it).
    enum class Secret { None, Refused, Readable };

    struct Network {
        QByteArray ssid;
        QString bssid;               // "00:11:22:33:44:55", empty when unknown
        std::optional<int> signal;   // dBm
        std::optional<int> security; // Security, absent when unknown
        QString handle;              // the service's own name for the network, needed to associate
    };

    class Watch {
    public:
        virtual ~Watch();
    };

    virtual ~QRV_PlatformWLAN();

    // Whether the service answers and the machine has a WLAN interface; otherwise logs one line.
    virtual bool isAvailable() = 0;
    // The WLAN interface's name ("wlp3s0"), empty without one.
    virtual QString interfaceName() = 0;
    virtual State state() = 0;
    // The associated network, absent when none.
    virtual std::optional<Network> currentNetwork() = 0;
    // The networks seen now; absent when the scan failed (logged).
    virtual std::optional<QList<Network>> scan() = 0;
    // Joins the network (a record of scan()), with the password when one is given: answers once the
    // association succeeded or failed (bounded by the backend's timeout). A refused password is not kept.
    virtual AssociateResult associate(const Network& network, const std::optional<QString>& password) = 0;
    virtual void disassociate() = 0;
    // Whether the system knows the network (the user joined it before), and its secret when readable.
    virtual bool isKnown(const QByteArray& ssid) = 0;
    virtual Secret secret(const QByteArray& ssid, QString* password = nullptr) = 0;
    // Keeps the password for the network (a known network gets it, an unknown one becomes known).
    virtual bool storePassword(const QByteArray& ssid, const QString& password) = 0;
    // Calls back through the calling thread's Qt event loop when state, association or the visible
    // networks may have changed (at most once per burst). Destroy it on the thread that made it.
    virtual std::unique_ptr<Watch> watch(std::function<void()> callback) = 0;

    // The process-wide backend, chosen on first use from QRV_PLATFORM unless one was installed.
    static std::shared_ptr<QRV_PlatformWLAN> instance();
    // Tests: install a backend (nullptr returns to the choice by QRV_PLATFORM).
    static void install(std::shared_ptr<QRV_PlatformWLAN> backend);
};
