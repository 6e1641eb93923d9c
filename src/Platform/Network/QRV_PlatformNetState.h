// The state of the host's own network as the internet and LAN detection and the byte counters see it:
// whether a host can be reached (the system's reachability flags), the first wired interface and its
// carrier, each interface's byte counters, and a watch that tells of link, address and route changes.
//
// Interfaces, carrier and counters are read from sysfs ("/sys/class/net/<name>/..."), always through
// QRV_SystemPath, so a test can root them in a tree of its own. Two backends, chosen by QRV_PLATFORM:
//   linux  changes come from rtnetlink (libnl-route-3: link, IPv4/IPv6 address and route groups);
//          reachability is judged by the kernel's route to the host's address (RTM_GETROUTE), so no
//          packet is sent to the host. A host name is resolved by the system resolver first.
//   sim    the reachability flags are a value the test or the demo sets (Reachable by default); the
//          watch fires when they are set or when notifyChanged() is called.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <optional>

class QRV_PlatformNetState {
public:
    // The system's reachability flags (bits of a 32-bit mask).
    enum Flag : quint32 {
        TransientConnection = 0x1,
        Reachable = 0x2,
        ConnectionRequired = 0x4,
        ConnectionAutomatic = 0x8,
        IsLocalAddress = 0x10000,
        IsDirect = 0x20000,
    };

    virtual ~QRV_PlatformNetState();

    // The flags for reaching the host (a name or an address literal); 0 when it cannot be reached (no
    // address for the name, no route); absent, with the reason, when they cannot be read at all.
    virtual std::optional<quint32> reachabilityFlags(const QString& host, QString* error = nullptr) = 0;

    class Watch {
    public:
        virtual ~Watch();
    };
    // Calls back through the calling thread's Qt event loop (which must run) after changes of links,
    // addresses or routes; a burst of changes may be told once. Destroy the watch on the thread that
    // made it; no call comes after that. nullptr, with the reason, when the system cannot be watched.
    virtual std::unique_ptr<Watch> watchNetwork(std::function<void()> changed, QString* error = nullptr) = 0;

    // --- sysfs (both backends) ------------------------------------------------------------------------
    // The interface names of "/sys/class/net", sorted.
    static QStringList interfaces();
    // The first interface, in name order, that is a device of its own (has "device"), is not wireless
    // (no "wireless" or "phy80211") and is of link type 1 (Ethernet); absent when there is none.
    static std::optional<QString> firstWiredInterface();
    // Whether the interface has a carrier; NO while it is down; absent when there is no such interface.
    static std::optional<bool> linkActive(const QString& interface);
    struct Counters {
        quint64 bytesIn = 0;
        quint64 bytesOut = 0;
    };
    // The received and sent byte counters; absent when the interface or a counter cannot be read, or
    // the name is not an interface name.
    static std::optional<Counters> interfaceCounters(const QString& interface);
    // A counter file's text as the kernel writes it: decimal digits, up to 20 (every 64-bit value),
    // blanks around; absent for anything else or a value above 64 bits.
    static std::optional<quint64> parseCounter(const QByteArray& text);

    // --- Backends -------------------------------------------------------------------------------------
    static QRV_PlatformNetState& instance();
    // Tests: install a backend (nullptr returns to the choice by QRV_PLATFORM).
    static void install(std::shared_ptr<QRV_PlatformNetState> backend);
};
