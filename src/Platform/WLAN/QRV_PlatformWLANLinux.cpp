/*
 * Carries out the WLAN operations as blocking D-Bus calls to NetworkManager. No network state is
 * kept between operations: each one finds the Wi-Fi device again and reads the properties it
 * needs. The Private helpers do the reading, and static functions translate NetworkManager's flags
 * and numbers into the module's values. associate() writes or creates a connection profile,
 * activates it, polls the result through outcome() and undoes its change to the profile when
 * joining fails. Changes travel the other way through a watch, whose receiver gathers bursts of
 * D-Bus signals into one callback.
 */
#include "Platform/WLAN/QRV_PlatformWLANLinux.h"

#include "Platform/Foundation/QRV_PlatformLog.h"
#include "Platform/Network/QRV_NetworkManagerBus.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QObject>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QUuid>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusVariant>

#include <algorithm>
#include <mutex>

namespace QRV_NMWLAN {
namespace {

using Settings = QMap<QString, QVariantMap>;

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kSettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString kSettingsIface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString kConnectionIface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kDeviceIface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kWirelessIface = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString kAccessPointIface = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString kActiveIface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kPropertiesIface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kAccessPointPrefix = QStringLiteral("/org/freedesktop/NetworkManager/AccessPoint/");
// D-Bus has no null object path, so NetworkManager writes "/" for "no object". isObject() tests
// for it, and associate() sends it when it has no access point to name.
const QString kNone = QStringLiteral("/");
const QString kWireless = QStringLiteral("802-11-wireless");
const QString kSecurity = QStringLiteral("802-11-wireless-security");
// Limit of one D-Bus call. The waits in scan() and outcome() have limits of their own, looked at
// between calls, so a slow call can carry a wait past its limit.
constexpr int kCallTimeoutMs = 10000;
constexpr int kStrongestDBm = -27;
constexpr uint kTypeWifi = 2;

// NMDeviceState and the reasons that mean the network did not take the secret.
enum : uint {
    kStateUnknown = 0,
    kStateUnmanaged = 10,
    kStateUnavailable = 20,
    kStateDisconnected = 30,
    kStatePrepare = 40,
    kStateConfig = 50,
    kStateNeedAuth = 60,
    // From here to kStateActivated the device counts as joined, in stateOf(), currentNetwork() and
    // outcome(). The comparison is a range, so values in between that have no name here, such as
    // 80 or 90, count as well.
    kStateIPConfig = 70,
    kStateActivated = 100,
    kStateDeactivating = 110,
    kStateFailed = 120,
};
// Only "no secrets" says the network did not take the secret: NetworkManager gives it when the supplicant
// failed the key handshake and no better secret came. "Supplicant disconnect" (8) is any other loss of the
// association (out of range, the access point went away), which says nothing about the password.
bool isSecretReason(uint reason) {
    return reason == 7 /* no secrets */;
}
// NM80211ApFlags, NM80211ApSecurityFlags.
constexpr uint kApPrivacy = 0x1;
constexpr uint kKeyPSK = 0x100, kKey8021X = 0x200, kKeySAE = 0x400, kKeyOWE = 0x800, kKeyOWETM = 0x1000,
               kKeyEAPSuiteB = 0x2000;
// NMActiveConnectionState.
constexpr uint kActiveActivated = 2, kActiveDeactivated = 4;

// Qt cannot put a nested settings map into a D-Bus message until its type is registered. The
// constructor calls this, so it is done before the first Update or AddConnection; the once flag
// covers several backends in one process.
void registerTypes() {
    static std::once_flag once;
    std::call_once(once, [] { qDBusRegisterMetaType<Settings>(); });
}

// A property read answers with a variant wrapped in the reply, and this takes off that one layer.
// Other values pass through unchanged, so it may be applied to either form.
QVariant unwrapValue(const QVariant& value) {
    if (value.userType() == qMetaTypeId<QDBusVariant>()) return value.value<QDBusVariant>().variant();
    return value;
}

// Containers that Qt does not decode by itself arrive as a raw QDBusArgument and are decoded here.
// A value of another type, or an invalid one, gives an empty T, so callers see an empty list or
// map instead of an error.
template <class T> T argumentAs(const QVariant& value) {
    if (value.userType() == qMetaTypeId<T>()) return value.value<T>();
    if (value.userType() == qMetaTypeId<QDBusArgument>()) return qdbus_cast<T>(value.value<QDBusArgument>());
    return T();
}

// A failed property read arrives as an invalid QVariant and becomes an empty string, which
// isObject() rejects just like "/".
QString objectPathOf(const QVariant& value) {
    if (value.userType() == qMetaTypeId<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path();
    return value.toString();
}

// A missing value and an empty SSID both come out as an empty array. Where the difference matters,
// as in accessPoint(), the caller has to ask property() whether the value was found.
QByteArray octetsOf(const QVariant& value) {
    if (value.userType() == QMetaType::QByteArray) return value.toByteArray();
    return argumentAs<QByteArray>(value);
}

bool isObject(const QString& path) {
    return !path.isEmpty() && path != kNone;
}

// For log lines and a profile's display name only. Octets that are no UTF-8 are replaced in
// decoding, so the text cannot be turned back into the SSID or compared with one.
QString text(const QByteArray& ssid) {
    return QString::fromUtf8(ssid);
}

} // namespace
} // namespace QRV_NMWLAN

using namespace QRV_NMWLAN;

// Held through a shared_ptr by the backend and by each watch, so a watch can outlive the backend
// that made it and still disconnect from the bus.
struct QRV_PlatformWLANLinux::Private {
    QDBusConnection bus;
    int timeoutMs;
    int scanTimeoutMs;

    Private(const QDBusConnection& connection, int timeout, int scanTimeout)
        : bus(connection), timeoutMs(timeout), scanTimeoutMs(scanTimeout) {}

    bool available(const char* operation) const { return QRV_NetworkManagerBus::available(bus, operation); }

    QDBusMessage call(const QString& path, const QString& iface, const QString& method,
                      const QVariantList& arguments = {}) const {
        return QRV_NetworkManagerBus::call(bus, path, iface, method, arguments, kCallTimeoutMs);
    }
    static bool ok(const QDBusMessage& reply) { return reply.type() == QDBusMessage::ReplyMessage; }

    // One round trip per property. A failure gives an invalid QVariant, which reads as 0, false or
    // an empty string; pass found where such a value could also be a real answer.
    QVariant property(const QString& path, const QString& iface, const QString& name,
                      bool* found = nullptr) const {
        const QDBusMessage reply = call(path, kPropertiesIface, QStringLiteral("Get"), {iface, name});
        const bool good = ok(reply) && !reply.arguments().isEmpty();
        if (found) *found = good;
        return good ? unwrapValue(reply.arguments().constFirst()) : QVariant();
    }

    // An error reply and an empty list look the same from here. A caller that has to tell them
    // apart checks ok() first, as scan() does.
    QList<QDBusObjectPath> paths(const QDBusMessage& reply) const {
        if (!ok(reply) || reply.arguments().isEmpty()) return {};
        return argumentAs<QList<QDBusObjectPath>>(reply.arguments().constFirst());
    }

    // The first Wi-Fi device in NetworkManager's order wins. It is looked up anew for each
    // operation, so an adapter plugged in later is found without a restart; an empty string means
    // there is none.
    QString device() const {
        for (const QDBusObjectPath& path : paths(call(kManagerPath, kService, QStringLiteral("GetDevices"))))
            if (property(path.path(), kDeviceIface, QStringLiteral("DeviceType")).toUInt() == kTypeWifi)
                return path.path();
        return QString();
    }

    std::pair<uint, uint> deviceState(const QString& device) const {
        const uint state = property(device, kDeviceIface, QStringLiteral("State")).toUInt();
        uint reason = 0;
        const QVariant stateReason = property(device, kDeviceIface, QStringLiteral("StateReason"));
        if (stateReason.userType() == qMetaTypeId<QDBusArgument>()) {
            const QDBusArgument argument = stateReason.value<QDBusArgument>();
            // StateReason is a pair: a state, then the reason. The values come out in order, so
            // the state has to be read to reach the reason, and is then dropped. When the property
            // cannot be read the reason stays 0, which isSecretReason() does not count as a
            // refusal.
            uint s = 0;
            argument.beginStructure();
            argument >> s >> reason;
            argument.endStructure();
        }
        return {state, reason};
    }

    // The key management NetworkManager needs for the network: from its access point's flags (the record's
    // handle, else an access point of the device with the SSID), else from the security type alone.
    QString keyManagement(const QString& device, const Network& network) const {
        QString ap = network.handle.startsWith(kAccessPointPrefix) ? network.handle : QString();
        if (ap.isEmpty() && !device.isEmpty()) ap = accessPointWith(device, network.ssid);
        if (!ap.isEmpty()) {
            bool found = false;
            const uint flags = property(ap, kAccessPointIface, QStringLiteral("Flags"), &found).toUInt();
            // The access point may have gone since the scan that named it. Only when its flags can
            // be read do they decide; otherwise the security type given by the caller does.
            if (found)
                return keyManagementOf(flags,
                                       property(ap, kAccessPointIface, QStringLiteral("WpaFlags")).toUInt(),
                                       property(ap, kAccessPointIface, QStringLiteral("RsnFlags")).toUInt());
        }
        switch (network.security.value_or(0)) {
        case Open:
            return QString();
        case WEP:
            return QStringLiteral("none");
        // A network without a security type (0 from value_or) ends up here too. storePassword()
        // depends on this branch for a network out of range, for which it fills in WPA2Personal.
        default:
            return QStringLiteral("wpa-psk");
        }
    }

    // Compares the raw octets, not a decoded text. Several access points may share an SSID, and
    // the first one listed stands for them all.
    QString accessPointWith(const QString& device, const QByteArray& ssid) const {
        for (const QDBusObjectPath& path :
             paths(call(device, kWirelessIface, QStringLiteral("GetAllAccessPoints"))))
            if (octetsOf(property(path.path(), kAccessPointIface, QStringLiteral("Ssid"))) == ssid)
                return path.path();
        return QString();
    }

    // The security settings that carry the password for the key management.
    static void putSecret(QVariantMap& security, const QString& password) {
        // The key management decides under which key the password goes, so it has to be in the map
        // before this is called; without it the password is stored as "psk". secretKey() makes the
        // same choice for reading, and the two must stay in step.
        if (security.value(QStringLiteral("key-mgmt")).toString() == QLatin1String("none")) {
            security.insert(QStringLiteral("wep-key0"), password);
            // Flags of 0 tell NetworkManager to keep the secret itself, not to ask a desktop agent
            // for it.
            security.insert(QStringLiteral("wep-key-flags"), 0u);
            security.insert(QStringLiteral("wep-key-type"), wepKeyType(password));
        } else {
            security.insert(QStringLiteral("psk"), password);
            security.insert(QStringLiteral("psk-flags"), 0u);
        }
    }

    std::optional<Network> accessPoint(const QString& path) const {
        bool found = false;
        const QByteArray ssid = octetsOf(property(path, kAccessPointIface, QStringLiteral("Ssid"), &found));
        // An access point can vanish between being listed and being read, and then there is no
        // record. An empty SSID that was read, as a hidden network has, still gives one.
        if (!found) return std::nullopt;
        Network n;
        n.ssid = ssid.left(32);
        n.handle = path;
        n.bssid = property(path, kAccessPointIface, QStringLiteral("HwAddress")).toString();
        bool hasStrength = false;
        const QVariant strength = property(path, kAccessPointIface, QStringLiteral("Strength"), &hasStrength);
        // Set only when the strength was really read: a missing one would count as 0 % and be
        // reported as a signal of -120 dBm.
        if (hasStrength) n.signal = dBmOfStrength(int(strength.toUInt()));
        n.security = securityOf(property(path, kAccessPointIface, QStringLiteral("Flags")).toUInt(),
                                property(path, kAccessPointIface, QStringLiteral("WpaFlags")).toUInt(),
                                property(path, kAccessPointIface, QStringLiteral("RsnFlags")).toUInt());
        return n;
    }

    // The connection NetworkManager keeps for the SSID (the first in its order), with its settings.
    QString connectionFor(const QByteArray& ssid, Settings* settings = nullptr) const {
        for (const QDBusObjectPath& path :
             paths(call(kSettingsPath, kSettingsIface, QStringLiteral("ListConnections")))) {
            const QDBusMessage reply = call(path.path(), kConnectionIface, QStringLiteral("GetSettings"));
            if (!ok(reply) || reply.arguments().isEmpty()) continue;
            const Settings s = argumentAs<Settings>(reply.arguments().constFirst());
            if (s.value(QStringLiteral("connection")).value(QStringLiteral("type")).toString() != kWireless)
                continue;
            const QVariantMap wireless = s.value(kWireless);
            // A profile in "ap" mode is a hotspot this machine offers itself. It may carry the
            // same SSID, but it is no network the user joined.
            if (wireless.value(QStringLiteral("mode")).toString() == QLatin1String("ap")) continue;
            if (octetsOf(wireless.value(QStringLiteral("ssid"))) != ssid) continue;
            if (settings) *settings = s;
            return path.path();
        }
        return QString();
    }

    // The connection's security settings with the secrets that go with them. The reply's form is
    // NetworkManager's {"802-11-wireless-security": {"psk": ...}}; a secret the settings carry themselves
    // counts as well.
    QVariantMap securityWithSecrets(const QString& connection, const Settings& settings,
                                    bool* refused) const {
        QVariantMap security = settings.value(kSecurity);
        const QDBusMessage reply =
            call(connection, kConnectionIface, QStringLiteral("GetSecrets"), {kSecurity});
        // An error reply, for instance for lack of permission, is reported through refused. The
        // settings are still returned, so a caller can see the key management and put in a new
        // password.
        if (!ok(reply)) {
            if (refused) *refused = true;
            return security;
        }
        if (refused) *refused = false;
        if (!reply.arguments().isEmpty()) {
            // Only the texts: the secrets are texts, and a value of another shape is not ours to read.
            const QVariantMap secrets = argumentAs<Settings>(reply.arguments().constFirst()).value(kSecurity);
            // Secrets are laid over the plain settings, so the result can be sent back whole in an
            // Update, which replaces what the profile held before.
            for (auto it = secrets.cbegin(); it != secrets.cend(); ++it) {
                const QVariant value = unwrapValue(it.value());
                if (value.userType() == QMetaType::QString) security.insert(it.key(), value);
            }
        }
        return security;
    }

    static QString secretKey(const QVariantMap& security) {
        return security.value(QStringLiteral("key-mgmt")).toString() == QLatin1String("none")
                   ? QStringLiteral("wep-key0")
                   : QStringLiteral("psk");
    }

    // Looks at the active connection and the device every 100 ms until one of them settles the
    // matter. The order of the tests counts: success first, then a request for a new password,
    // then loss of the connection, and the time limit last, so even a limit of 0 allows one look.
    AssociateResult outcome(const QString& device, const QString& active, bool gavePassword) const {
        const QDeadlineTimer deadline(timeoutMs);
        while (true) {
            bool found = false;
            const uint activeState = property(active, kActiveIface, QStringLiteral("State"), &found).toUInt();
            const auto [state, reason] = deviceState(device);
            const QString current =
                objectPathOf(property(device, kDeviceIface, QStringLiteral("ActiveConnection")));
            if (found && activeState == kActiveActivated) return Accepted;
            // Reaching IP configuration is enough, because association and authentication are done
            // by then; waiting for an address is not part of joining. Comparing current with
            // active keeps the device's state from being credited to some other connection.
            if (current == active && state >= kStateIPConfig && state <= kStateActivated) return Accepted;
            // Asked for secrets again after we gave one: the network did not take it.
            if (gavePassword && current == active && state == kStateNeedAuth) {
                // Ends the attempt at once; otherwise NetworkManager could go on waiting for a
                // desktop agent to supply another secret. Without a password from the caller this
                // state proves nothing, so the loop goes on.
                call(kManagerPath, kService, QStringLiteral("DeactivateConnection"),
                     {QVariant::fromValue(QDBusObjectPath(active))});
                return PasswordRefused;
            }
            // NetworkManager removes the active connection's object once it is finished with it,
            // so a failed read means the attempt is over. A failed device counts only after it has
            // let go of our connection; until then the loop looks again. The device's reason then
            // separates a refused password from other failures.
            if (!found || activeState == kActiveDeactivated || (current != active && state == kStateFailed))
                return isSecretReason(reason) ? PasswordRefused : Failed;
            if (deadline.hasExpired()) {
                QRV_PlatformLog(QRV_Log_Error, "NetworkManager did not finish joining the network in %d ms",
                                timeoutMs);
                // Without this the join could still succeed after the caller was told that it
                // failed.
                call(kManagerPath, kService, QStringLiteral("DeactivateConnection"),
                     {QVariant::fromValue(QDBusObjectPath(active))});
                return Failed;
            }
            // Sleeps on the calling thread without running its event loop, so a caller on the GUI
            // thread would freeze the window for as long as joining takes.
            QThread::msleep(100);
        }
    }
};

// Tells the watcher, once per burst, that NetworkManager's WLAN objects changed.
class QRV_NMWLANReceiver : public QObject {
    Q_OBJECT
public:
    std::function<void()> onChange;

public slots:
    // The subscriptions name no object path, so signals of all NetworkManager objects arrive here
    // and the path sorts them. Changes to saved profiles, under ".../Settings", match none of the
    // prefixes and are dropped.
    void changed(const QDBusMessage& message) {
        const QString path = message.path();
        if (path != kManagerPath &&
            !path.startsWith(QLatin1String("/org/freedesktop/NetworkManager/Devices/")) &&
            !path.startsWith(kAccessPointPrefix) &&
            !path.startsWith(QLatin1String("/org/freedesktop/NetworkManager/ActiveConnection")))
            return;
        // The first signal of a burst starts the timer, and those that follow within 50 ms are
        // covered by it. Signals at 0, 10 and 40 ms give one callback at about 50 ms; one at 60 ms
        // starts a new burst.
        if (m_pending) return;
        m_pending = true;
        QTimer::singleShot(50, this, [this] {
            // Cleared before the callback, so that a change arriving while the callback runs an
            // event loop of its own starts a new burst and is not lost. The timer is bound to this
            // object, so deleting the receiver cancels a callback still due.
            m_pending = false;
            if (onChange) onChange();
        });
    }

private:
    bool m_pending = false;
};

class QRV_PlatformWLANLinux::NMWLANWatch : public Watch {
public:
    NMWLANWatch(std::shared_ptr<Private> d, std::function<void()> callback) : m_d(std::move(d)) {
        // A QObject belongs to the thread that creates it, so the slot, the timer and the callback
        // run in the event loop of the thread that called watch(). Without a running loop there,
        // no callback comes.
        m_receiver = new QRV_NMWLANReceiver();
        m_receiver->onChange = std::move(callback);
        for (const auto& [iface, signal] : watchedSignals())
            m_connected.append(m_d->bus.connect(kService, QString(), iface, signal, m_receiver,
                                                SLOT(changed(QDBusMessage))));
    }
    // Takes back only the subscriptions that were accepted. m_connected holds one answer per
    // signal, in the order of watchedSignals(), so both loops have to walk the same list in the
    // same order.
    ~NMWLANWatch() override {
        int i = 0;
        for (const auto& [iface, signal] : watchedSignals())
            if (m_connected.value(i++))
                m_d->bus.disconnect(kService, QString(), iface, signal, m_receiver,
                                    SLOT(changed(QDBusMessage)));
        delete m_receiver;
    }

private:
    // PropertiesChanged covers the radio switch, the active connection and signal strength. The
    // other three report the device's state and access points coming and going.
    static QList<std::pair<QString, QString>> watchedSignals() {
        return {{kPropertiesIface, QStringLiteral("PropertiesChanged")},
                {kDeviceIface, QStringLiteral("StateChanged")},
                {kWirelessIface, QStringLiteral("AccessPointAdded")},
                {kWirelessIface, QStringLiteral("AccessPointRemoved")}};
    }
    std::shared_ptr<Private> m_d;
    QRV_NMWLANReceiver* m_receiver = nullptr;
    QList<bool> m_connected;
};

// Only stores the connection and the two limits; it asks nothing of NetworkManager, so a backend
// can be created while the service is not running.
QRV_PlatformWLANLinux::QRV_PlatformWLANLinux(const QDBusConnection& bus, int timeoutMs, int scanTimeoutMs)
    : d(std::make_shared<Private>(bus, timeoutMs, scanTimeoutMs)) {
    registerTypes();
}

QRV_PlatformWLANLinux::~QRV_PlatformWLANLinux() = default;

// Tests run from the strongest scheme down, RSN (WPA2 and later) before WPA, so a network offering
// both counts as WPA2. The privacy bit is set on WPA networks too and means WEP only when no key
// flags were found: flags 0x1 with RSN 0x100 gives WPA2Personal, flags 0x1 alone gives WEP.
int QRV_PlatformWLANLinux::securityOf(uint flags, uint wpaFlags, uint rsnFlags) {
    if (rsnFlags & (kKey8021X | kKeyEAPSuiteB)) return WPA2Enterprise;
    if (wpaFlags & kKey8021X) return WPAEnterprise;
    if (rsnFlags & (kKeyPSK | kKeySAE)) return WPA2Personal;
    if (wpaFlags & kKeyPSK) return WPAPersonal;
    if ((rsnFlags | wpaFlags) & (kKeyOWE | kKeyOWETM)) return Open; // encrypted, but without a password
    if (flags & kApPrivacy) return WEP;
    return Open;
}

// An empty string means an open network whose profile needs no security section, while "none" is
// NetworkManager's word for WEP; the two must not be mixed up. RSN flags of 0x500 (pre-shared key
// and SAE) give "wpa-psk", 0x400 alone gives "sae".
QString QRV_PlatformWLANLinux::keyManagementOf(uint flags, uint wpaFlags, uint rsnFlags) {
    const uint keys = wpaFlags | rsnFlags;
    if (keys & (kKey8021X | kKeyEAPSuiteB)) return QStringLiteral("wpa-eap");
    // A WPA2/WPA3 transition network takes the pre-shared key, which every supplicant offers.
    if (keys & kKeyPSK) return QStringLiteral("wpa-psk");
    if (rsnFlags & kKeySAE) return QStringLiteral("sae");
    if (keys & (kKeyOWE | kKeyOWETM)) return QStringLiteral("owe");
    if (flags & kApPrivacy) return QStringLiteral("none"); // WEP
    return QString();
}

// Answers 1 for a key used as it stands and 2 for a passphrase. "0123456789" is 1 as ten hex
// digits and "hello" is 1 as five characters; "hello12345" is 2, because its ten characters are
// not all hex digits.
int QRV_PlatformWLANLinux::wepKeyType(const QString& key) {
    const bool hex = !key.isEmpty() && std::all_of(key.cbegin(), key.cend(), [](QChar c) {
        return c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
    });
    // 40- and 104-bit keys as hex digits or as ASCII; anything else is a passphrase NetworkManager hashes.
    if ((hex && (key.size() == 10 || key.size() == 26)) || key.size() == 5 || key.size() == 13) return 1;
    return 2;
}

QRV_PlatformWLAN::State QRV_PlatformWLANLinux::stateOf(uint deviceState, uint reason, bool wirelessEnabled) {
    // The radio switch outranks the device's state, which may not have caught up with it yet.
    if (!wirelessEnabled) return Off;
    switch (deviceState) {
    case kStateUnknown:
        return Unknown;
    case kStateUnmanaged:
    case kStateUnavailable:
        return Off;
    case kStateDisconnected:
    case kStateFailed:
        // Reason 7 on an idle or failed device becomes Refused, so the user can be told about the
        // password; state 30 with reason 0 is just Inactive.
        return isSecretReason(reason) ? Refused : Inactive;
    case kStatePrepare:
    case kStateConfig:
        return Associating;
    case kStateNeedAuth:
        return Authenticating;
    case kStateDeactivating:
        return Inactive;
    default:
        return deviceState >= kStateIPConfig && deviceState <= kStateActivated ? Connected : Unknown;
    }
}

int QRV_PlatformWLANLinux::dBmOfStrength(int percent) {
    // NetworkManager reads -90..-20 dBm as 30..100 %, linearly. Its top readings (94..100 %) all mean full
    // strength; they are given as -27 dBm, the top of the scale on which the WLAN module shows the current
    // network, so that a strong network is not reported as a reading out of range.
    return std::min(percent - 120, kStrongestDBm);
}

bool QRV_PlatformWLANLinux::isAvailable() {
    if (!d->available("finding the WLAN interface")) return false;
    // The service may well run on a machine without Wi-Fi, so its answer alone is not enough.
    if (d->device().isEmpty()) {
        QRV_PlatformLog(QRV_Log_Error, "NetworkManager knows no Wi-Fi device");
        return false;
    }
    return true;
}

QString QRV_PlatformWLANLinux::interfaceName() {
    const QString device = d->device();
    return device.isEmpty() ? QString()
                            : d->property(device, kDeviceIface, QStringLiteral("Interface")).toString();
}

QRV_PlatformWLAN::State QRV_PlatformWLANLinux::state() {
    const QString device = d->device();
    if (device.isEmpty()) return Unknown;
    bool found = false;
    const QVariant enabled = d->property(kManagerPath, kService, QStringLiteral("WirelessEnabled"), &found);
    const auto [state, reason] = d->deviceState(device);
    // When the switch cannot be read it counts as on. Otherwise one failed read would report the
    // WLAN as off whatever the device's own state says.
    return stateOf(state, reason, !found || enabled.toBool());
}

std::optional<QRV_PlatformWLAN::Network> QRV_PlatformWLANLinux::currentNetwork() {
    const QString device = d->device();
    if (device.isEmpty()) return std::nullopt;
    const auto [state, reason] = d->deviceState(device);
    // While the device is still associating or authenticating there is no current network, even
    // though an active connection may already exist.
    if (state < kStateIPConfig || state > kStateActivated) return std::nullopt;
    QString ap = objectPathOf(d->property(device, kWirelessIface, QStringLiteral("ActiveAccessPoint")));
    const QString active =
        objectPathOf(d->property(device, kDeviceIface, QStringLiteral("ActiveConnection")));
    // The device may name no access point although it is connected. The active connection's
    // SpecificObject can still hold the one it was started with; the prefix check keeps out
    // objects of another kind.
    if (!isObject(ap) && isObject(active)) {
        const QString specific =
            objectPathOf(d->property(active, kActiveIface, QStringLiteral("SpecificObject")));
        if (specific.startsWith(kAccessPointPrefix)) ap = specific;
    }
    if (isObject(ap))
        if (auto n = d->accessPoint(ap)) return n;
    if (!isObject(active)) return std::nullopt;
    // No access point to read: the SSID of the connection is all there is.
    const QString connection = objectPathOf(d->property(active, kActiveIface, QStringLiteral("Connection")));
    const QDBusMessage reply = d->call(connection, kConnectionIface, QStringLiteral("GetSettings"));
    if (!Private::ok(reply) || reply.arguments().isEmpty()) return std::nullopt;
    // Such a record has only its SSID: BSSID, signal, security and handle stay empty. That is
    // still enough to show which network is in use.
    Network n;
    n.ssid = octetsOf(
        argumentAs<Settings>(reply.arguments().constFirst()).value(kWireless).value(QStringLiteral("ssid")));
    return n;
}

std::optional<QList<QRV_PlatformWLAN::Network>> QRV_PlatformWLANLinux::scan() {
    if (!d->available("scanning for WLAN networks")) return std::nullopt;
    const QString device = d->device();
    if (device.isEmpty()) {
        QRV_PlatformLog(QRV_Log_Error, "WLAN scan: NetworkManager knows no Wi-Fi device");
        return std::nullopt;
    }
    // The scan ends when NetworkManager's "LastScan" changes; the list is read then, so that a network
    // that just came into range is in it. NetworkManager refuses a request soon after its own scan (the
    // list it has is recent then); without "LastScan" (older versions) the list is read at once.
    bool hasLastScan = false;
    // Read before the request. Read afterwards, it could already hold the new scan's time, and the
    // loop below would wait in vain until its limit.
    const qint64 lastScan =
        d->property(device, kWirelessIface, QStringLiteral("LastScan"), &hasLastScan).toLongLong();
    const QDBusMessage request =
        d->call(device, kWirelessIface, QStringLiteral("RequestScan"), {QVariantMap()});
    if (!Private::ok(request)) QRV_PlatformLog(QRV_Log_Trace, "RequestScan: %@", request.errorMessage());
    if (hasLastScan && Private::ok(request)) {
        const QDeadlineTimer deadline(d->scanTimeoutMs);
        while (true) {
            bool found = false;
            const qint64 now =
                d->property(device, kWirelessIface, QStringLiteral("LastScan"), &found).toLongLong();
            // A property that can no longer be read ends the wait as well; the list call that
            // follows then shows whether the device is still there.
            if (!found || now != lastScan) break;
            if (deadline.hasExpired()) {
                QRV_PlatformLog(QRV_Log_Error,
                                "NetworkManager did not finish its scan in %d ms: the list is "
                                "the last scan's",
                                d->scanTimeoutMs);
                // Running out of time is no failure of scan(): the older list is more use to the
                // caller than none.
                break;
            }
            QThread::msleep(100);
        }
    }
    // This call also lists access points that hide their SSID. The second one, which leaves them
    // out, serves when the first is refused.
    QDBusMessage reply = d->call(device, kWirelessIface, QStringLiteral("GetAllAccessPoints"));
    if (!Private::ok(reply)) reply = d->call(device, kWirelessIface, QStringLiteral("GetAccessPoints"));
    if (!Private::ok(reply)) {
        QRV_PlatformLog(QRV_Log_Error, "WLAN scan: %@", reply.errorMessage());
        return std::nullopt;
    }
    QList<Network> result;
    // Access points that vanished since the list was made are skipped. A network with several
    // access points appears once for each, and merging them is left to the caller.
    for (const QDBusObjectPath& path : d->paths(reply))
        if (auto n = d->accessPoint(path.path())) result.append(*n);
    return result;
}

// Takes one of two ways to the same wait. A network with a saved profile has the profile updated,
// if a password was given, and then activated; a new one gets a profile created and activated in
// one call. Both yield the path of an active connection for outcome() to follow. The call blocks
// until that answers.
QRV_PlatformWLAN::AssociateResult
QRV_PlatformWLANLinux::associate(const Network& network, const std::optional<QString>& givenPassword) {
    if (!d->available("joining a WLAN network")) return Failed;
    const QString device = d->device();
    if (device.isEmpty() || network.ssid.size() > 32) return Failed;
    // An open network takes no password, whatever was given.
    const bool open = network.security == Open;
    const std::optional<QString> password = open ? std::nullopt : givenPassword;
    // With "/" as the access point NetworkManager picks one for the SSID itself, so a record
    // without a usable handle can still be joined.
    const QVariant ap = QVariant::fromValue(
        QDBusObjectPath(network.handle.startsWith(kAccessPointPrefix) ? network.handle : kNone));

    Settings settings;
    const QString known = d->connectionFor(network.ssid, &settings);
    QString connection = known, active;
    std::optional<QVariantMap> previousSecurity;
    if (!known.isEmpty()) {
        // Without a password the saved profile is activated untouched, with the secret
        // NetworkManager already has.
        if (password) {
            bool refused = false;
            QVariantMap security = d->securityWithSecrets(known, settings, &refused);
            // Copied together with its secrets before anything is changed, because this is what
            // goes back into the profile when the new password fails. A copy taken after
            // putSecret() would hold the new password.
            previousSecurity = security;
            if (!security.contains(QStringLiteral("key-mgmt")))
                security.insert(QStringLiteral("key-mgmt"), d->keyManagement(device, network));
            Private::putSecret(security, *password);
            settings.insert(kSecurity, security);
            QVariantMap wireless = settings.value(kWireless);
            // The wireless section names the security section that belongs to it, so the two are
            // set together.
            wireless.insert(QStringLiteral("security"), kSecurity);
            settings.insert(kWireless, wireless);
            const QDBusMessage update =
                d->call(known, kConnectionIface, QStringLiteral("Update"), {QVariant::fromValue(settings)});
            if (!Private::ok(update)) {
                QRV_PlatformLog(QRV_Log_Error, "NetworkManager did not take the password for %@: %@",
                                text(network.ssid), update.errorMessage());
                return Failed;
            }
        }
        const QDBusMessage reply = d->call(
            kManagerPath, kService, QStringLiteral("ActivateConnection"),
            {QVariant::fromValue(QDBusObjectPath(known)), QVariant::fromValue(QDBusObjectPath(device)), ap});
        if (!Private::ok(reply) || reply.arguments().isEmpty()) {
            QRV_PlatformLog(QRV_Log_Error, "ActivateConnection: %@", reply.errorMessage());
            return Failed;
        }
        active = objectPathOf(reply.arguments().constFirst());
    } else {
        Settings fresh;
        fresh.insert(QStringLiteral("connection"),
                     QVariantMap{{QStringLiteral("id"), text(network.ssid)},
                                 {QStringLiteral("uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                 {QStringLiteral("type"), kWireless},
                                 {QStringLiteral("autoconnect"), true}});
        // The SSID goes in as octets, not as text, so a name that is no valid UTF-8 reaches
        // NetworkManager unchanged.
        QVariantMap wireless{{QStringLiteral("ssid"), network.ssid},
                             {QStringLiteral("mode"), QStringLiteral("infrastructure")}};
        // An open network may still encrypt (enhanced open: "owe"), without a password.
        const QString keyMgmt = d->keyManagement(device, network);
        if (!keyMgmt.isEmpty()) {
            wireless.insert(QStringLiteral("security"), kSecurity);
            QVariantMap security{{QStringLiteral("key-mgmt"), keyMgmt}};
            // The access point's flags may say "owe" even when the record carried no security type
            // and a password came along. The password is left out then, since this scheme has no
            // place for it.
            if (password && keyMgmt != QLatin1String("owe")) Private::putSecret(security, *password);
            fresh.insert(kSecurity, security);
        }
        fresh.insert(kWireless, wireless);
        fresh.insert(QStringLiteral("ipv4"), QVariantMap{{QStringLiteral("method"), QStringLiteral("auto")}});
        fresh.insert(QStringLiteral("ipv6"), QVariantMap{{QStringLiteral("method"), QStringLiteral("auto")}});
        const QDBusMessage reply =
            d->call(kManagerPath, kService, QStringLiteral("AddAndActivateConnection"),
                    {QVariant::fromValue(fresh), QVariant::fromValue(QDBusObjectPath(device)), ap});
        // Two paths are needed from the reply: the new profile, to delete it if joining fails, and
        // the active connection, to watch it.
        if (!Private::ok(reply) || reply.arguments().size() < 2) {
            QRV_PlatformLog(QRV_Log_Error, "AddAndActivateConnection: %@", reply.errorMessage());
            return Failed;
        }
        connection = objectPathOf(reply.arguments().at(0));
        active = objectPathOf(reply.arguments().at(1));
    }

    // Uses the filtered password, not the one passed in, so an open network is not judged as if a
    // password had been tried on it.
    const AssociateResult result = d->outcome(device, active, password.has_value());
    if (result == Accepted) return result;
    if (known.isEmpty()) {
        // A network joined for the first time is not remembered when joining failed.
        if (isObject(connection)) d->call(connection, kConnectionIface, QStringLiteral("Delete"));
    } else if (previousSecurity) {
        // The password that did not work does not replace the one kept before.
        settings.insert(kSecurity, *previousSecurity);
        d->call(known, kConnectionIface, QStringLiteral("Update"), {QVariant::fromValue(settings)});
    }
    QRV_PlatformLog(QRV_Log_Error, "Joining %@ failed: %s", text(network.ssid),
                    result == PasswordRefused ? "the password was refused" : "no connection");
    return result;
}

void QRV_PlatformWLANLinux::disassociate() {
    if (!d->available("leaving the WLAN network")) return;
    const QString device = d->device();
    if (device.isEmpty()) return;
    // Disconnecting the device also keeps NetworkManager from joining again by itself.
    if (Private::ok(d->call(device, kDeviceIface, QStringLiteral("Disconnect")))) return;
    // Reached only when the device refused to disconnect. Ending the active connection still
    // leaves the network, and with no active connection there is nothing to leave.
    const QString active =
        objectPathOf(d->property(device, kDeviceIface, QStringLiteral("ActiveConnection")));
    if (!isObject(active)) return;
    const QDBusMessage reply = d->call(kManagerPath, kService, QStringLiteral("DeactivateConnection"),
                                       {QVariant::fromValue(QDBusObjectPath(active))});
    if (!Private::ok(reply)) QRV_PlatformLog(QRV_Log_Error, "DeactivateConnection: %@", reply.errorMessage());
}

// Known means a saved wireless profile with exactly these octets, hotspots aside. Whether a secret
// is kept with it plays no part; secret() answers that.
bool QRV_PlatformWLANLinux::isKnown(const QByteArray& ssid) {
    if (!d->bus.isConnected()) return false;
    return !d->connectionFor(ssid).isEmpty();
}

// The password argument is written only together with Readable. A network without a profile gives
// None; a profile that names a key management but yields no secret gives Refused, so a caller can
// tell "not ours to read" from "nothing kept".
QRV_PlatformWLAN::Secret QRV_PlatformWLANLinux::secret(const QByteArray& ssid, QString* password) {
    if (!d->bus.isConnected()) return Secret::None;
    Settings settings;
    const QString connection = d->connectionFor(ssid, &settings);
    if (connection.isEmpty()) return Secret::None;
    bool refused = false;
    const QVariantMap security = d->securityWithSecrets(connection, settings, &refused);
    const QString value = security.value(Private::secretKey(security)).toString();
    if (!value.isEmpty()) {
        if (password) *password = value;
        return Secret::Readable;
    }
    // Known, but its secret is kept where we cannot read it (another user's, or the desktop agent's).
    return refused || security.contains(QStringLiteral("key-mgmt")) ? Secret::Refused : Secret::None;
}

// Writes to the profile only and joins nothing. An SSID that is empty or over 32 octets, or an
// empty password, is turned away before NetworkManager is asked.
bool QRV_PlatformWLANLinux::storePassword(const QByteArray& ssid, const QString& password) {
    if (ssid.isEmpty() || ssid.size() > 32 || password.isEmpty()) return false;
    if (!d->available("storing a WLAN password")) return false;
    Settings settings;
    const QString connection = d->connectionFor(ssid, &settings);
    // The network as the device sees it now decides its key management; one out of range counts as
    // WPA personal, the form nearly every network with a password has.
    const QString device = d->device();
    // The record has no handle, so keyManagement() looks for an access point with this SSID first
    // and falls back on the type set here only when none is found.
    Network network;
    network.ssid = ssid;
    network.security = WPA2Personal;
    const QString keyMgmt = d->keyManagement(device, network);
    if (keyMgmt.isEmpty() || keyMgmt == QLatin1String("owe")) {
        QRV_PlatformLog(QRV_Log_Error, "%@ is an open network: no password to keep", text(ssid));
        return false;
    }
    QDBusMessage reply;
    if (!connection.isEmpty()) {
        QVariantMap security = d->securityWithSecrets(connection, settings, nullptr);
        // A key management the profile already has is kept, even if the access point now suggests
        // another; the looked-up one only fills a gap.
        if (!security.contains(QStringLiteral("key-mgmt")))
            security.insert(QStringLiteral("key-mgmt"), keyMgmt);
        Private::putSecret(security, password);
        settings.insert(kSecurity, security);
        QVariantMap wireless = settings.value(kWireless);
        wireless.insert(QStringLiteral("security"), kSecurity);
        settings.insert(kWireless, wireless);
        reply =
            d->call(connection, kConnectionIface, QStringLiteral("Update"), {QVariant::fromValue(settings)});
    } else {
        // Unlike the profile associate() creates, this one has autoconnect off, and AddConnection
        // saves without activating. Storing a password therefore does not make the machine join
        // the network.
        Settings fresh;
        fresh.insert(QStringLiteral("connection"),
                     QVariantMap{{QStringLiteral("id"), text(ssid)},
                                 {QStringLiteral("uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                 {QStringLiteral("type"), kWireless},
                                 {QStringLiteral("autoconnect"), false}});
        fresh.insert(kWireless, QVariantMap{{QStringLiteral("ssid"), ssid},
                                            {QStringLiteral("mode"), QStringLiteral("infrastructure")},
                                            {QStringLiteral("security"), kSecurity}});
        QVariantMap security{{QStringLiteral("key-mgmt"), keyMgmt}};
        Private::putSecret(security, password);
        fresh.insert(kSecurity, security);
        fresh.insert(QStringLiteral("ipv4"), QVariantMap{{QStringLiteral("method"), QStringLiteral("auto")}});
        fresh.insert(QStringLiteral("ipv6"), QVariantMap{{QStringLiteral("method"), QStringLiteral("auto")}});
        reply = d->call(kSettingsPath, kSettingsIface, QStringLiteral("AddConnection"),
                        {QVariant::fromValue(fresh)});
    }
    // Holds the answer of whichever branch ran, so a failed update and a failed creation are
    // logged and reported alike.
    if (!Private::ok(reply))
        QRV_PlatformLog(QRV_Log_Error, "NetworkManager did not keep the password of %@: %@", text(ssid),
                        reply.errorMessage());
    return Private::ok(reply);
}

// Hands the watch a share of the private data, not a pointer to this backend.
std::unique_ptr<QRV_PlatformWLAN::Watch> QRV_PlatformWLANLinux::watch(std::function<void()> callback) {
    return std::make_unique<NMWLANWatch>(d, std::move(callback));
}

#include "QRV_PlatformWLANLinux.moc"
