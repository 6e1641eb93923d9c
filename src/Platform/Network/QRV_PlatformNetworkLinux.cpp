/*
 * Turns the program's settings dictionaries into pppd files and NetworkManager profiles, and reads
 * service state back over D-Bus. A PPP service is a pair of files, a peer file with the options
 * and a property list with the stored entities; the peer file decides whether the service exists.
 * Calls that write a profile check their input, see whether NetworkManager answers, search its
 * profiles for one to change and add a new one if none fits. An Ethernet service identifier is the
 * UUID of its profile, which ties configuration, state and watches together. The D-Bus work sits
 * in one Private object shared with the watches, so a watch stays usable after the backend has
 * gone.
 */
#include "Platform/Network/QRV_PlatformNetworkLinux.h"

#include "Platform/Foundation/QRV_AtomicFile.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_PlatformLog.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Network/QRV_IPAddress.h"
#include "Platform/Network/QRV_NetworkManagerBus.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QObject>
#include <QtCore/QPointer>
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

#include <arpa/inet.h>

namespace {

using NMSettings = QMap<QString, QVariantMap>;

const QString kNM = QStringLiteral("org.freedesktop.NetworkManager");
const QString kNMPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kSettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString kSettingsIface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString kConnectionIface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kDeviceIface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kActiveIface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kIP4ConfigIface = QStringLiteral("org.freedesktop.NetworkManager.IP4Config");
const QString kDHCP4ConfigIface = QStringLiteral("org.freedesktop.NetworkManager.DHCP4Config");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// D-Bus has no empty object path, so NetworkManager writes "/" for "no object". The code tests for
// it after reading a path, and sends it where NetworkManager is to choose for itself.
const QString kNoObject = QStringLiteral("/");
constexpr int kNetworkCallTimeoutMs = 10000;
constexpr uint kDeviceTypeWifi = 2;

// QtDBus can put these container types into a message, or take them out, once they are registered;
// without this the settings for AddConnection and Update could not be marshalled. The once flag
// lets several backends be built, also on different threads, with one registration.
void registerTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<NMSettings>();
        qDBusRegisterMetaType<QList<QVariantMap>>();
        qDBusRegisterMetaType<QList<QByteArray>>();
    });
}

// --- pppd options ---------------------------------------------------------------------------------

// pppd reads a double-quoted word literally except for backslash escapes; a value without quotes,
// backslashes and control characters therefore stays one word whatever it holds.
std::optional<QByteArray> quoted(const QString& value, const char* what, QString* error) {
    // The limit counts UTF-8 bytes, not characters: 128 times "é" is 256 bytes and is refused. An
    // empty value is refused too, so an option that is present but empty makes the installation
    // fail.
    const QByteArray bytes = value.toUtf8();
    bool ok = !bytes.isEmpty() && bytes.size() <= 255;
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there,
    // fall below 0x20 and be refused as a control character.
    for (const char c : bytes)
        if (c == '"' || c == '\\' || (unsigned char)c < 0x20 || c == 0x7f) ok = false;
    if (!ok) {
        if (error) *error = QStringLiteral("%1 cannot be written into a pppd file").arg(QLatin1String(what));
        return std::nullopt;
    }
    return '"' + bytes + '"';
}

// The device is written into the peer file without quotes, so blanks, quotes and "#" are left out
// of the permitted characters: they would end the word or start a comment. Refusing "." and ".."
// keeps the text from climbing out of /dev: "/dev/../etc/x" has permitted characters throughout
// and fails on its second part.
bool isDevicePath(const QString& path) {
    if (!path.startsWith(QLatin1String("/dev/")) || path.size() > 255) return false;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (part == QLatin1String("..") || part == QLatin1String(".")) return false;
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '/' ||
              u == '_' || u == '.' || u == '-'))
            return false;
    }
    return true;
}

// A missing key and a value that is no number both give the fallback, so the fallback at the place
// of the call is the option's default.
qint64 intValue(const QVariantMap& map, const char* key, qint64 fallback = 0) {
    const QVariant v = map.value(QLatin1String(key));
    return QRV::isNumber(v) ? QRV::toInt64(v) : fallback;
}

// --- D-Bus helpers ----------------------------------------------------------------------------------

QVariant unwrap(const QVariant& value) {
    // A property arrives inside a variant, either decoded as QDBusVariant or still packed in a
    // QDBusArgument. The type is looked at before the cast, so an argument holding an array or a
    // map is handed on untouched for pathList() or castArgument() to decode.
    if (value.userType() == qMetaTypeId<QDBusVariant>()) return value.value<QDBusVariant>().variant();
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        if (argument.currentType() == QDBusArgument::VariantType)
            return qdbus_cast<QDBusVariant>(argument).variant();
    }
    return value;
}

// The list is taken decoded or still packed. Any other value, such as the invalid one property()
// gives after a failed call, becomes an empty list, so a loop over it does not run.
QList<QDBusObjectPath> pathList(const QVariant& value) {
    if (value.userType() == qMetaTypeId<QList<QDBusObjectPath>>())
        return value.value<QList<QDBusObjectPath>>();
    if (value.userType() == qMetaTypeId<QDBusArgument>())
        return qdbus_cast<QList<QDBusObjectPath>>(value.value<QDBusArgument>());
    return {};
}

// An invalid value becomes an empty text. That is why a path read from a property is tested both
// for empty (the read failed) and for "/" (there is no such object).
QString pathOf(const QVariant& value) {
    if (value.userType() == qMetaTypeId<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path();
    return value.toString();
}

// A value of another type gives a default-constructed T, so a property that could not be read
// looks like an empty map or list and the caller needs no check of its own.
template <class T> T castArgument(const QVariant& value) {
    if (value.userType() == qMetaTypeId<T>()) return value.value<T>();
    if (value.userType() == qMetaTypeId<QDBusArgument>()) return qdbus_cast<T>(value.value<QDBusArgument>());
    return T();
}

// Used for SSIDs, which are raw bytes and not text, so that they can be compared without a
// conversion.
QByteArray bytesOf(const QVariant& value) {
    if (value.userType() == QMetaType::QByteArray) return value.toByteArray();
    return castArgument<QByteArray>(value);
}

} // namespace

// --- NetworkManager client ------------------------------------------------------------------------------

struct QRV_PlatformNetworkLinux::Private {
    // QDBusConnection is a handle to a shared connection, so this copy uses the same link to the
    // bus as the one passed in.
    QDBusConnection bus;

    explicit Private(const QDBusConnection& connection) : bus(connection) {}

    // Whether NetworkManager answers; otherwise logs one clear line naming what cannot be done.
    bool available(const char* operation) const { return QRV_NetworkManagerBus::available(bus, operation); }

    // The same limit of ten seconds goes with each call made through here. Methods that walk the
    // profiles make one call for the list and one more for each profile they look at, so their
    // waits can add up.
    QDBusMessage call(const QString& path, const QString& iface, const QString& method,
                      const QVariantList& arguments = {}) const {
        return QRV_NetworkManagerBus::call(bus, path, iface, method, arguments, kNetworkCallTimeoutMs);
    }
    static bool ok(const QDBusMessage& reply) { return reply.type() == QDBusMessage::ReplyMessage; }

    // A failed call and an empty reply both give an invalid QVariant, so a caller cannot tell a
    // property that is unset from one that could not be read.
    QVariant property(const QString& path, const QString& iface, const QString& name) const {
        const QDBusMessage reply = call(path, kProperties, QStringLiteral("Get"), {iface, name});
        if (!ok(reply) || reply.arguments().isEmpty()) return QVariant();
        return unwrap(reply.arguments().constFirst());
    }

    QList<QDBusObjectPath> connections() const {
        const QDBusMessage reply = call(kSettingsPath, kSettingsIface, QStringLiteral("ListConnections"));
        if (!ok(reply) || reply.arguments().isEmpty()) return {};
        return pathList(reply.arguments().constFirst());
    }

    // Absent means that the profile could not be read, for instance because it was deleted after
    // the list was fetched; the loops over the profiles skip it and go on.
    std::optional<NMSettings> settings(const QString& connection) const {
        const QDBusMessage reply = call(connection, kConnectionIface, QStringLiteral("GetSettings"));
        if (!ok(reply) || reply.arguments().isEmpty()) return std::nullopt;
        return castArgument<NMSettings>(reply.arguments().constFirst());
    }

    QList<QDBusObjectPath> devices() const {
        const QDBusMessage reply = call(kNMPath, kNM, QStringLiteral("GetDevices"));
        if (!ok(reply) || reply.arguments().isEmpty()) return {};
        return pathList(reply.arguments().constFirst());
    }

    // The first Ethernet connection bound to the interface, in NetworkManager's order.
    QString ethernetConnection(const QString& interface, NMSettings* found = nullptr) const {
        // The interface name must match exactly, so a profile bound to no interface is passed over
        // although NetworkManager could use it there. The settings are copied to found on a match;
        // otherwise the caller's map stays as it was.
        for (const QDBusObjectPath& path : connections()) {
            const auto s = settings(path.path());
            if (!s) continue;
            const QVariantMap c = s->value(QStringLiteral("connection"));
            if (c.value(QStringLiteral("type")).toString() != QLatin1String("802-3-ethernet")) continue;
            if (c.value(QStringLiteral("interface-name")).toString() != interface) continue;
            if (found) *found = *s;
            return path.path();
        }
        return QString();
    }

    QString connectionByUuid(const QString& uuid) const {
        for (const QDBusObjectPath& path : connections()) {
            const auto s = settings(path.path());
            if (s && s->value(QStringLiteral("connection")).value(QStringLiteral("uuid")).toString() == uuid)
                return path.path();
        }
        return QString();
    }

    // The active connections of the connection with that UUID.
    QStringList activeConnectionsOf(const QString& uuid) const {
        // An active connection is an object apart from the profile it runs and carries that
        // profile's UUID. The list is empty while the profile is not running.
        QStringList result;
        for (const QDBusObjectPath& active :
             pathList(property(kNMPath, kNM, QStringLiteral("ActiveConnections")))) {
            if (property(active.path(), kActiveIface, QStringLiteral("Uuid")).toString() == uuid)
                result.append(active.path());
        }
        return result;
    }

    QString deviceOf(const QString& interface) const {
        // NetworkManager answers with an error when no device has that name; this and "/" both
        // become an empty text, which callers read as "no such interface".
        const QDBusMessage reply = call(kNMPath, kNM, QStringLiteral("GetDeviceByIpIface"), {interface});
        if (!ok(reply) || reply.arguments().isEmpty()) return QString();
        const QString path = pathOf(reply.arguments().constFirst());
        return path == kNoObject ? QString() : path;
    }

    // A fresh activation on the device: what runs there now is ended first, so the new activation starts
    // from nothing (a new DHCP lease, the new settings).
    bool reactivate(const QString& connection, const QString& device, QString* error) const {
        // Whatever runs on the device is ended, also when it belongs to another profile than the
        // one about to start. The result is that of the activation; the reply to the ending does
        // not count.
        const QString running = pathOf(property(device, kDeviceIface, QStringLiteral("ActiveConnection")));
        if (!running.isEmpty() && running != kNoObject)
            call(kNMPath, kNM, QStringLiteral("DeactivateConnection"),
                 {QVariant::fromValue(QDBusObjectPath(running))});
        return activate(connection, device, error);
    }

    bool activate(const QString& connection, const QString& device, QString* error) const {
        // The third path is the specific object, such as an access point; "/" leaves it to
        // NetworkManager. A "/" for the profile works the same way, and renewDHCP() relies on
        // that. A good reply says that the activation was accepted, not that the interface has an
        // address yet.
        const QDBusMessage reply = call(kNMPath, kNM, QStringLiteral("ActivateConnection"),
                                        {QVariant::fromValue(QDBusObjectPath(connection)),
                                         QVariant::fromValue(QDBusObjectPath(device)),
                                         QVariant::fromValue(QDBusObjectPath(kNoObject))});
        if (!ok(reply) && error) *error = reply.errorMessage();
        return ok(reply);
    }

    // Follows object paths from the UUID to the active connection, and from there to its IP
    // configuration, its device and its DHCP configuration. The two halves are filled
    // independently: a service that is not running has neither, and one with a fixed address has
    // IPv4 without DHCP.
    ServiceState state(const QString& serviceID) const {
        ServiceState result;
        const QStringList active = activeConnectionsOf(serviceID);
        if (active.isEmpty()) return result;
        // When the profile is active more than once, the first in NetworkManager's list stands for
        // the service.
        const QString path = active.constFirst();
        const QString ip4 = pathOf(property(path, kActiveIface, QStringLiteral("Ip4Config")));
        if (!ip4.isEmpty() && ip4 != kNoObject) {
            // From here on IPv4 counts as present even if the address list stays empty, so
            // "configured, no address yet" and "not configured" are different states to a watch.
            QVariantMap ipv4;
            QVariantList addresses;
            for (const QVariantMap& a : castArgument<QList<QVariantMap>>(
                     property(ip4, kIP4ConfigIface, QStringLiteral("AddressData"))))
                addresses.append(a.value(QStringLiteral("address")).toString());
            ipv4.insert(QStringLiteral("Addresses"), addresses);
            const QString gateway = property(ip4, kIP4ConfigIface, QStringLiteral("Gateway")).toString();
            if (!gateway.isEmpty()) ipv4.insert(QStringLiteral("Router"), gateway);
            const QList<QDBusObjectPath> devices =
                pathList(property(path, kActiveIface, QStringLiteral("Devices")));
            if (!devices.isEmpty()) {
                // IpInterface names the interface that carries the IP traffic, which for some
                // devices, such as a modem with its ppp interface, is not the device's own. It is
                // empty until that interface is known, and then the device's name serves.
                QString name =
                    property(devices.constFirst().path(), kDeviceIface, QStringLiteral("IpInterface"))
                        .toString();
                if (name.isEmpty())
                    name = property(devices.constFirst().path(), kDeviceIface, QStringLiteral("Interface"))
                               .toString();
                if (!name.isEmpty()) ipv4.insert(QStringLiteral("InterfaceName"), name);
            }
            result.ipv4 = ipv4;
        }
        const QString dhcp4 = pathOf(property(path, kActiveIface, QStringLiteral("Dhcp4Config")));
        if (!dhcp4.isEmpty() && dhcp4 != kNoObject) {
            const QVariantMap options =
                castArgument<QVariantMap>(property(dhcp4, kDHCP4ConfigIface, QStringLiteral("Options")));
            QVariantMap dhcp;
            // NetworkManager gives the lease's end and length; its start is the difference.
            bool expiryOk = false, lengthOk = false;
            // Reading the values as text takes them whether they come as strings or as numbers. An
            // expiry of 1700003600 and a length of 3600 give a start of 1700000000. If either
            // cannot be read, the DHCP part stays present without a start time.
            const qint64 expiry =
                unwrap(options.value(QStringLiteral("expiry"))).toString().toLongLong(&expiryOk);
            const qint64 length =
                unwrap(options.value(QStringLiteral("dhcp_lease_time"))).toString().toLongLong(&lengthOk);
            if (expiryOk && lengthOk)
                dhcp.insert(QStringLiteral("LeaseStartTime"),
                            QDateTime::fromSecsSinceEpoch(expiry - length, Qt::UTC));
            // A renewed lease moves its expiry and so the start computed above; the state
            // therefore differs after a renewal even when the address stays the same.
            result.dhcp = dhcp;
        }
        return result;
    }

    QVariantMap wirelessSecurity(const QString& connection) const {
        // A refusal gives an empty map, the same as a profile that has no stored secrets.
        const QDBusMessage reply = call(connection, kConnectionIface, QStringLiteral("GetSecrets"),
                                        {QStringLiteral("802-11-wireless-security")});
        if (!ok(reply) || reply.arguments().isEmpty()) return {};
        return castArgument<NMSettings>(reply.arguments().constFirst())
            .value(QStringLiteral("802-11-wireless-security"));
    }
};

// Receives NetworkManager's property changes on the watching thread and, once per burst, has the watch
// look at its service again.
class QRV_NetworkManagerChangeReceiver : public QObject {
    Q_OBJECT
public:
    std::function<void()> onChange;

public slots:
    // Takes the whole message because the path of the object that changed is not among the
    // signal's arguments.
    void propertiesChanged(const QDBusMessage& message) {
        const QString path = message.path();
        // Only the objects a service's state is made of; devices report statistics all the time.
        if (path != kNMPath &&
            !path.startsWith(QLatin1String("/org/freedesktop/NetworkManager/ActiveConnection")) &&
            !path.startsWith(QLatin1String("/org/freedesktop/NetworkManager/IP4Config")) &&
            !path.startsWith(QLatin1String("/org/freedesktop/NetworkManager/DHCP4Config")))
            return;
        // While a look is queued, further signals add nothing: ten signals from one activation
        // lead to one read, which sees their joint result.
        if (m_pending) return;
        m_pending = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the callback, so a signal that arrives while the state is being read
            // queues another look instead of being dropped.
            m_pending = false;
            if (onChange) onChange();
        });
    }

private:
    bool m_pending = false;
};

// A signal is no more than a prompt to read the state again; the callback runs when the result
// differs from the last one. The receiver is a QObject of the thread that made the watch, so reads
// and callbacks happen on that thread.
class QRV_PlatformNetworkLinux::NMWatch : public QRV_PlatformNetwork::Watch {
public:
    NMWatch(std::shared_ptr<Private> d, const QString& serviceID, StateCallback callback)
        : m_d(std::move(d)), m_serviceID(serviceID), m_callback(std::move(callback)) {
        // The state at creation is the baseline. It is not reported; the first callback tells of a
        // difference from it.
        m_last = m_d->state(serviceID);
        m_receiver = new QRV_NetworkManagerChangeReceiver();
        m_receiver->onChange = [this] {
            const ServiceState now = m_d->state(m_serviceID);
            // Signals about other services pass the receiver's path filter too; they end here
            // because this service's state has not changed.
            if (now == m_last) return;
            // Stored before the callback runs, so a read prompted during the callback is compared
            // with the state being reported.
            m_last = now;
            m_callback(m_serviceID);
        };
        // The empty path subscribes to the signal from any object of NetworkManager, which is
        // needed because an activation creates new objects with new paths. The slot is looked up
        // by its text at run time, so the text must match the receiver's signature. If connecting
        // fails, the watch exists but makes no calls.
        m_connected = m_d->bus.connect(kNM, QString(), kProperties, QStringLiteral("PropertiesChanged"),
                                       m_receiver, SLOT(propertiesChanged(QDBusMessage)));
        if (!m_connected)
            QRV_PlatformLog(QRV_Log_Error, "Unable to watch NetworkManager for %@: %@", serviceID,
                            m_d->bus.lastError().message());
    }
    ~NMWatch() override {
        // QtDBus finds the subscription by the same arguments that made it, so the two lists must
        // be changed together. The receiver must still exist here and is deleted afterwards; a
        // look still queued has it as its context and is dropped with it.
        if (m_connected)
            m_d->bus.disconnect(kNM, QString(), kProperties, QStringLiteral("PropertiesChanged"), m_receiver,
                                SLOT(propertiesChanged(QDBusMessage)));
        delete m_receiver;
    }

private:
    std::shared_ptr<Private> m_d;
    QString m_serviceID;
    StateCallback m_callback;
    ServiceState m_last;
    QRV_NetworkManagerChangeReceiver* m_receiver = nullptr;
    bool m_connected = false;
};

QRV_PlatformNetworkLinux::QRV_PlatformNetworkLinux(const QDBusConnection& bus)
    : d(std::make_shared<Private>(bus)) {
    registerTypes();
}

QRV_PlatformNetworkLinux::~QRV_PlatformNetworkLinux() = default;

// --- PPP ------------------------------------------------------------------------------------------------

QString QRV_PlatformNetworkLinux::peerPath(const QString& name) {
    // The name is joined on as it stands. The methods that use this path run isServiceName()
    // first, which keeps out "/" and a leading ".".
    return QRV_SystemPath(QStringLiteral("/etc/ppp/peers/") + name);
}

QString QRV_PlatformNetworkLinux::settingsPath(const QString& name) {
    // The identifier becomes a folder name, so one with a "/" or a leading "." gives an empty
    // path. Installing a service then fails, while removing and reading go on without the record.
    const QString identifier = QRV_Bundle::bundleIdentifier();
    if (identifier.isEmpty() || identifier.contains(QLatin1Char('/')) ||
        identifier.startsWith(QLatin1Char('.')))
        return QString();
    // Both places are filled in one step, so a "%2" inside the identifier is not taken for the
    // place of the name.
    return QRV_SystemPath(QStringLiteral("/var/lib/%1/PPP/%2.plist").arg(identifier, name));
}

// Builds the whole text before anything is written; one unusable value gives no text at all. The
// settings must still hold the password in clear, since this is where it enters the peer file.
std::optional<QByteArray> QRV_PlatformNetworkLinux::peerOptions(const QVariantMap& settings, QString* error) {
    const QVariantMap ppp = settings.value(QStringLiteral("PPP")).toMap();
    const QString device =
        settings.value(QStringLiteral("Interface")).toMap().value(QStringLiteral("DeviceName")).toString();
    if (!isDevicePath(device)) {
        if (error) *error = QStringLiteral("the device is no device path");
        return std::nullopt;
    }
    QByteArrayList lines{
        QByteArrayLiteral("# Dial-up service of the connection manager, rewritten for every connection."),
        device.toUtf8(),
        // The modem's port is coupled to this pseudo-terminal; there are no modem control lines, and the
        // peer (the operator) does not authenticate itself to us.
        QByteArrayLiteral("local"),
        QByteArrayLiteral("noauth"),
        QByteArrayLiteral("noipdefault"),
        QByteArrayLiteral("defaultroute"),
    };
    // True for a value that is absent or no string, which leaves the option out; false when a
    // string cannot be quoted, with the error set by quoted(). An AuthName of web user gives the
    // line: user "web user".
    auto option = [&](const char* name, const QVariant& value, const char* what) {
        if (!QRV::isString(value)) return true;
        const auto word = quoted(value.toString(), what, error);
        if (!word) return false;
        lines.append(QByteArray(name) + ' ' + *word);
        return true;
    };
    // The chain stops at the first refused value, so the error names that one.
    if (!option("user", ppp.value(QStringLiteral("AuthName")), "The user name") ||
        !option("password", ppp.value(QStringLiteral("AuthPassword")), "The password") ||
        !option("remotename", ppp.value(QStringLiteral("CommRemoteAddress")), "The network name") ||
        !option("logfile", ppp.value(QStringLiteral("Logfile")), "The log file"))
        return std::nullopt;
    // pppd has no option for DNS servers of our own: with some the peer's are not asked for, and the
    // connection applies them from the stored entities.
    const QVariantList dns =
        settings.value(QStringLiteral("DNS")).toMap().value(QStringLiteral("ServerAddresses")).toList();
    if (dns.isEmpty()) lines.append(QByteArrayLiteral("usepeerdns"));
    const QStringList protocols =
        settings.value(QStringLiteral("PPP")).toMap().value(QStringLiteral("AuthProtocol")).toStringList();
    // With PAP as the sole entry the other methods are refused, which leaves PAP to agree on. A
    // list that contains CHAP refuses PAP, even if it names PAP too. With neither named, no method
    // is refused and pppd negotiates freely.
    if (protocols == QStringList{QStringLiteral("PAP")}) {
        lines << QByteArrayLiteral("refuse-chap") << QByteArrayLiteral("refuse-mschap")
              << QByteArrayLiteral("refuse-mschap-v2") << QByteArrayLiteral("refuse-eap");
    } else if (protocols.contains(QStringLiteral("CHAP"))) {
        lines << QByteArrayLiteral("refuse-pap");
    }
    // The fallback of 1 keeps header compression when the key is absent; an explicit 0 is needed
    // to turn it off.
    if (intValue(ppp, "IPCPCompressionVJ", 1) == 0) lines.append(QByteArrayLiteral("novj"));
    if (intValue(ppp, "LCPEchoEnabled") != 0) {
        // Clamping keeps the echoes on, as pppd takes an interval of 0 for "none": 0 becomes 1 and
        // 7200 becomes 3600. With the defaults of 10 seconds and 4 failures, a dead line is
        // noticed after about 40 seconds.
        lines.append("lcp-echo-interval " +
                     QByteArray::number(std::clamp<qint64>(intValue(ppp, "LCPEchoInterval", 10), 1, 3600)));
        lines.append("lcp-echo-failure " +
                     QByteArray::number(std::clamp<qint64>(intValue(ppp, "LCPEchoFailure", 4), 1, 100)));
    } else {
        // Written out although it asks for nothing: pppd also reads its general options file, and
        // an interval set there would otherwise stay in force.
        lines.append(QByteArrayLiteral("lcp-echo-interval 0"));
    }
    // A timer of 0 or less leaves the option out even when DisconnectOnIdle is set. The upper
    // limit keeps the number within a 32-bit int: 3000000000 becomes 1000000000.
    const qint64 idle = intValue(ppp, "DisconnectOnIdleTimer");
    if (intValue(ppp, "DisconnectOnIdle") != 0 && idle > 0)
        lines.append("idle " + QByteArray::number(std::min<qint64>(idle, 1000000000)));
    if (intValue(ppp, "VerboseLogging") != 0) lines.append(QByteArrayLiteral("debug"));
    return lines.join('\n') + '\n';
}

// Name, options and record path are checked before the first write, so refused settings leave an
// existing service's files as they were. Installing under a name already in use overwrites both
// files.
bool QRV_PlatformNetworkLinux::installPPPService(const QString& name, const QVariantMap& settings,
                                                 QString* error) {
    if (!isServiceName(name)) {
        if (error) *error = QStringLiteral("not a service name");
        return false;
    }
    // Built from the settings as passed in, before the copy below loses the password.
    const auto options = peerOptions(settings, error);
    if (!options) return false;
    const QString record = settingsPath(name);
    if (record.isEmpty()) {
        if (error) *error = QStringLiteral("no bundle identifier");
        return false;
    }
    QVariantMap kept = settings;
    QVariantMap ppp = kept.value(QStringLiteral("PPP")).toMap();
    // The record is written readable for everyone (0644), so the clear password must not reach it.
    // The service name takes its place as a reference, and the encryption entry says that the
    // password is in the peer file, which is written with mode 0600.
    if (ppp.contains(QStringLiteral("AuthPassword"))) {
        ppp.insert(QStringLiteral("AuthPassword"), name);
        ppp.insert(QStringLiteral("AuthPasswordEncryption"), QStringLiteral("Peer File"));
        kept.insert(QStringLiteral("PPP"), ppp);
    }
    const QString peer = peerPath(name);
    if (!QDir().mkpath(QFileInfo(peer).absolutePath()) || !QDir().mkpath(QFileInfo(record).absolutePath())) {
        if (error) *error = QStringLiteral("the folders cannot be made");
        return false;
    }
    // pppd reads the peer file when the connection starts; the record only completes it, so it is
    // written first.
    if (!QRV_PropertyList::writeFile(record, kept, QRV_PropertyList::Format::XML, 0644) ||
        !QRV_WriteFileAtomically(peer, *options, 0600)) {
        if (error) *error = QStringLiteral("%1 cannot be written").arg(peer);
        return false;
    }
    return true;
}

bool QRV_PlatformNetworkLinux::removePPPService(const QString& name, QString* error) {
    if (!isServiceName(name)) return false;
    const QString peer = peerPath(name);
    // exists() follows a symbolic link and is false when its target is missing. The second test
    // counts such a link as a service too, so that it can be removed.
    const bool existed = QFileInfo(peer).exists() || QFileInfo(peer).isSymLink();
    const QString record = settingsPath(name);
    // Done before the check for the peer file and without looking at the result, so a leftover
    // record is cleared away even when the answer is "no such service".
    if (!record.isEmpty()) QFile::remove(record);
    if (!existed) {
        if (error) *error = QStringLiteral("no such service");
        return false;
    }
    if (!QFile::remove(peer)) {
        if (error) *error = QStringLiteral("%1 cannot be removed").arg(peer);
        return false;
    }
    return true;
}

std::optional<QVariantMap> QRV_PlatformNetworkLinux::pppService(const QString& name) {
    if (!isServiceName(name) || !QFileInfo::exists(peerPath(name))) return std::nullopt;
    const QString record = settingsPath(name);
    const QVariant settings = record.isEmpty() ? QVariant() : QRV_PropertyList::readFile(record);
    // A service whose record is missing or holds no dictionary still exists and gives an empty
    // map; absent is kept for "no such service".
    return QRV::isDictionary(settings) ? settings.toMap() : QVariantMap();
}

QString QRV_PlatformNetworkLinux::modemScriptPath(const QString& name) {
    return QRV_SystemPath(QStringLiteral("/etc/ppp/modem-scripts/%1 Script").arg(name));
}

// --- Ethernet -------------------------------------------------------------------------------------------

QString QRV_PlatformNetworkLinux::proxyScript(const QString& host, int port) {
    // An empty text tells the caller that the host or the port cannot be used. 253 characters is
    // the longest host name DNS permits in text form.
    if (host.isEmpty() || host.size() > 253 || port < 1 || port > 65535) return QString();
    // The host ends up inside a script NetworkManager runs: an address goes in its canonical text (the
    // address that was checked, its scope a name's characters), anything else only as a host name.
    const QRV_IPAddress address = QRV_IPAddress::fromString(host);
    QString target;
    if (address.isIPv6()) {
        // The brackets part the colons of the address from the one before the port: "::1" with
        // port 8080 becomes "[::1]:8080".
        target = QLatin1Char('[') + address.toString() + QLatin1Char(']');
    } else if (address.isIPv4()) {
        target = address.toString();
    } else {
        // Quotes and backslashes are among the characters refused here; either could break out of
        // the script's string literal.
        for (const QChar c : host) {
            const char16_t u = c.unicode();
            if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' ||
                  u == '-'))
                return QString();
        }
        target = host;
    }
    // One substitution for both: a scope such as "%1" or "%L0" must not be taken for the port's place.
    return QStringLiteral("function FindProxyForURL(url, host) { return \"PROXY %1:%2\"; }")
        .arg(target, QString::number(port));
}

namespace {

// NetworkManager's "proxy" setting from the system's proxy keys.
QVariantMap proxySetting(const QVariantMap& proxies) {
    // The first usable source wins: the HTTP proxy, then the address of a configuration script,
    // then no proxy. An enabled HTTP proxy with an unusable host or port does not end the search
    // but falls through to the next source.
    if (QRV::toInt64(proxies.value(QStringLiteral("HTTPEnable"))) == 1) {
        const QString host = proxies.value(QStringLiteral("HTTPProxy")).toString();
        // Without a port the system's default HTTP proxy port applies.
        const int port = proxies.contains(QStringLiteral("HTTPPort"))
                             ? int(QRV::toInt64(proxies.value(QStringLiteral("HTTPPort"))))
                             : 80;
        const QString script = QRV_PlatformNetworkLinux::proxyScript(host, port);
        // Method 1 is NetworkManager's automatic mode. Its proxy setting has no field for a plain
        // host and port, so these are wrapped in a one-line script.
        if (!script.isEmpty()) return {{QStringLiteral("method"), 1}, {QStringLiteral("pac-script"), script}};
    }
    if (QRV::toInt64(proxies.value(QStringLiteral("ProxyAutoConfigEnable"))) == 1) {
        const QString url = proxies.value(QStringLiteral("ProxyAutoConfigURLString")).toString();
        if (!url.isEmpty()) return {{QStringLiteral("method"), 1}, {QStringLiteral("pac-url"), url}};
    }
    // Method 0, no proxy, is written out so that an update switches off a proxy the profile had
    // before.
    return {{QStringLiteral("method"), 0}};
}

} // namespace

// Uses the stored profile as the base and changes parts of it, or starts an empty one. No call up
// to the commit changes anything in NetworkManager, so refused input leaves the profile as it was.
// An existing profile keeps its name; "UserDefinedName" serves for a new one.
QString QRV_PlatformNetworkLinux::configureEthernetService(const QString& interface,
                                                           const QVariantMap& entities, QString* error) {
    if (!isInterfaceName(interface)) {
        if (error) *error = QStringLiteral("not an interface name");
        return QString();
    }
    if (!d->available("configuring the Ethernet service")) {
        if (error) *error = QStringLiteral("NetworkManager is not running");
        return QString();
    }
    NMSettings settings;
    // Without a match the map stays empty, and the branch below fills in the sections a new
    // profile needs.
    const QString existing = d->ethernetConnection(interface, &settings);
    QString uuid;
    if (existing.isEmpty()) {
        // The UUID is chosen here and sent with the profile, so the service identifier is known
        // without reading the profile back.
        uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QString name = entities.value(QStringLiteral("Interface"))
                           .toMap()
                           .value(QStringLiteral("UserDefinedName"))
                           .toString();
        if (name.isEmpty()) name = interface;
        settings.insert(QStringLiteral("connection"),
                        QVariantMap{{QStringLiteral("id"), name},
                                    {QStringLiteral("uuid"), uuid},
                                    {QStringLiteral("type"), QStringLiteral("802-3-ethernet")},
                                    {QStringLiteral("interface-name"), interface},
                                    {QStringLiteral("autoconnect"), true}});
        settings.insert(QStringLiteral("802-3-ethernet"), QVariantMap());
    } else {
        uuid = settings.value(QStringLiteral("connection")).value(QStringLiteral("uuid")).toString();
    }

    // NetworkManager keeps DNS servers by family: 32-bit numbers in the "ipv4" section and 16-byte
    // arrays in the "ipv6" section.
    QList<uint> dns4;
    QList<QByteArray> dns6;
    for (const QVariant& server :
         entities.value(QStringLiteral("DNS")).toMap().value(QStringLiteral("ServerAddresses")).toList()) {
        const QRV_IPAddress address = QRV_IPAddress::fromString(server.toString());
        // One server that is no address refuses the whole call; a shortened list is not saved.
        if (!address.isValid()) {
            if (error) *error = QStringLiteral("a DNS server is no address");
            return QString();
        }
        // NetworkManager takes the 32-bit number in network byte order. On a little-endian machine
        // htonl turns 0x0A000001 into 0x0100000A, whose bytes in memory then run 0A 00 00 01.
        if (address.isIPv4())
            dns4.append(htonl(address.toIPv4()));
        else
            dns6.append(address.ipv6Bytes());
    }
    // Starting from the stored section keeps entries that are not set here, such as routes.
    QVariantMap ipv4 = settings.value(QStringLiteral("ipv4"));
    // The system's "DHCP" method is NetworkManager's "auto".
    ipv4.insert(QStringLiteral("method"), QStringLiteral("auto"));
    ipv4.insert(QStringLiteral("dns"), QVariant::fromValue(dns4));
    // A server of either family turns off the automatic ones in both sections. With one IPv6
    // server and no IPv4 server this is still true, so servers from DHCP are not mixed with the
    // configured ones.
    ipv4.insert(QStringLiteral("ignore-auto-dns"), !dns4.isEmpty() || !dns6.isEmpty());
    settings.insert(QStringLiteral("ipv4"), ipv4);
    // A section already stored is rewritten even without IPv6 servers, because servers of an
    // earlier configuration have to be replaced. A new profile without IPv6 servers goes without
    // the section.
    if (!dns6.isEmpty() || settings.contains(QStringLiteral("ipv6"))) {
        QVariantMap ipv6 = settings.value(QStringLiteral("ipv6"));
        // A stored method is kept, so a profile with IPv6 switched off stays that way. A new
        // section gets one, since NetworkManager needs a method there.
        if (!ipv6.contains(QStringLiteral("method")))
            ipv6.insert(QStringLiteral("method"), QStringLiteral("auto"));
        ipv6.insert(QStringLiteral("dns"), QVariant::fromValue(dns6));
        ipv6.insert(QStringLiteral("ignore-auto-dns"), !dns4.isEmpty() || !dns6.isEmpty());
        settings.insert(QStringLiteral("ipv6"), ipv6);
    }
    // Replaced as a whole, unlike the two address sections: entities without "Proxies" turn the
    // proxy off.
    settings.insert(QStringLiteral("proxy"), proxySetting(entities.value(QStringLiteral("Proxies")).toMap()));

    // Commit: NetworkManager keeps the profile; only then is it applied to a running connection.
    QString connection = existing;
    const QVariant marshalled = QVariant::fromValue(settings);
    if (existing.isEmpty()) {
        const QDBusMessage reply =
            d->call(kSettingsPath, kSettingsIface, QStringLiteral("AddConnection"), {marshalled});
        if (!Private::ok(reply) || reply.arguments().isEmpty()) {
            QRV_PlatformLog(QRV_Log_Error, "NetworkManager refused the Ethernet service of %@: %@", interface,
                            reply.errorMessage());
            if (error) *error = reply.errorMessage();
            return QString();
        }
        // The new profile's path is what an activation takes; the caller gets the UUID, which
        // outlasts the path.
        connection = pathOf(reply.arguments().constFirst());
    } else {
        // Update replaces the complete profile, so a section missing from the map would be lost.
        // This is why the stored settings were the base.
        const QDBusMessage reply =
            d->call(existing, kConnectionIface, QStringLiteral("Update"), {marshalled});
        if (!Private::ok(reply)) {
            QRV_PlatformLog(QRV_Log_Error, "NetworkManager refused the Ethernet service of %@: %@", interface,
                            reply.errorMessage());
            if (error) *error = reply.errorMessage();
            return QString();
        }
    }
    // Apply: a running connection takes the new settings by a fresh activation; one that is not running
    // starts by itself when the interface has a link (autoconnect), or with the next DHCP renewal.
    if (!d->activeConnectionsOf(uuid).isEmpty()) {
        // The profile is saved by now. An empty answer from here on means that the settings are
        // stored but do not run yet.
        const QString device = d->deviceOf(interface);
        QString why;
        if (device.isEmpty() || !d->reactivate(connection, device, &why)) {
            QRV_PlatformLog(QRV_Log_Error, "NetworkManager did not apply the Ethernet service of %@: %@",
                            interface, why);
            if (error) *error = why;
            return QString();
        }
    }
    return uuid;
}

// NoInterface stands for an invalid name or one NetworkManager has no device for; Failed for a
// NetworkManager that is absent or refuses. Accepted means that the activation has begun, so the
// new lease may still be on its way.
QRV_PlatformNetwork::RenewResult QRV_PlatformNetworkLinux::renewDHCP(const QString& interface) {
    if (!isInterfaceName(interface)) return RenewResult::NoInterface;
    if (!d->available("renewing a DHCP lease")) return RenewResult::Failed;
    const QString device = d->deviceOf(interface);
    if (device.isEmpty()) return RenewResult::NoInterface;
    // A fresh activation of the interface's connection asks for a new lease.
    QString connection;
    // Must be read before reactivate(), which ends the running connection and with it the link
    // from the device to its profile. The running profile comes first, so a renewal does not
    // switch profiles; the bound Ethernet profile is the next choice.
    const QString active = pathOf(d->property(device, kDeviceIface, QStringLiteral("ActiveConnection")));
    if (!active.isEmpty() && active != kNoObject)
        connection = pathOf(d->property(active, kActiveIface, QStringLiteral("Connection")));
    if (connection.isEmpty() || connection == kNoObject) connection = d->ethernetConnection(interface);
    if (connection.isEmpty()) connection = kNoObject; // NetworkManager picks the best one
    QString why;
    if (!d->reactivate(connection, device, &why)) {
        QRV_PlatformLog(QRV_Log_Error, "NetworkManager did not renew the lease of %@: %@", interface, why);
        return RenewResult::Failed;
    }
    return RenewResult::Accepted;
}

void QRV_PlatformNetworkLinux::clearInterfaceState(const QString& serviceID) {
    if (!isServiceName(serviceID) || !d->available("clearing the interface state")) return;
    // Once the active connection ends, its IP and DHCP objects are no longer reachable from the
    // UUID, and state() answers with both parts absent. A failure is logged and the loop goes on
    // with the next one.
    for (const QString& active : d->activeConnectionsOf(serviceID)) {
        const QDBusMessage reply = d->call(kNMPath, kNM, QStringLiteral("DeactivateConnection"),
                                           {QVariant::fromValue(QDBusObjectPath(active))});
        if (!Private::ok(reply))
            QRV_PlatformLog(QRV_Log_Error, "NetworkManager did not deactivate %@: %@", serviceID,
                            reply.errorMessage());
    }
}

std::optional<QString> QRV_PlatformNetworkLinux::ethernetServiceInterface(const QString& serviceID) {
    if (!isServiceName(serviceID) || !d->available("reading an Ethernet service")) return std::nullopt;
    // A UUID names one profile, so the search ends at the match. If that profile is of another
    // kind or has no usable interface name, the answer is absent and no further profile is tried.
    for (const QDBusObjectPath& path : d->connections()) {
        const auto s = d->settings(path.path());
        if (!s) continue;
        const QVariantMap c = s->value(QStringLiteral("connection"));
        if (c.value(QStringLiteral("uuid")).toString() != serviceID) continue;
        const QString interface = c.value(QStringLiteral("interface-name")).toString();
        if (c.value(QStringLiteral("type")).toString() != QLatin1String("802-3-ethernet") ||
            !isInterfaceName(interface))
            return std::nullopt;
        return interface;
    }
    return std::nullopt;
}

QRV_PlatformNetwork::ServiceState QRV_PlatformNetworkLinux::serviceState(const QString& serviceID) {
    // Both parts are absent for an invalid identifier, for a missing NetworkManager and for a
    // service that is not running; the caller cannot tell them apart from the answer.
    if (!isServiceName(serviceID) || !d->available("reading a service's state")) return ServiceState();
    return d->state(serviceID);
}

std::unique_ptr<QRV_PlatformNetwork::Watch> QRV_PlatformNetworkLinux::watchService(const QString& serviceID,
                                                                                   StateCallback callback) {
    if (!d->bus.isConnected()) d->available("watching a service's state"); // logged; the watch stays quiet
    // The caller gets a watch even when the bus is not connected. The identifier needs no check
    // here, as it is compared with UUIDs and not used as a path.
    return std::make_unique<NMWatch>(d, serviceID, std::move(callback));
}

// --- WLAN -----------------------------------------------------------------------------------------------

std::optional<QString> QRV_PlatformNetworkLinux::wlanInterface() {
    if (!d->available("finding the WLAN interface")) return std::nullopt;
    // The first Wi-Fi device with an acceptable name wins; further adapters are not considered.
    for (const QDBusObjectPath& device : d->devices()) {
        if (d->property(device.path(), kDeviceIface, QStringLiteral("DeviceType")).toUInt() !=
            kDeviceTypeWifi)
            continue;
        const QString name = d->property(device.path(), kDeviceIface, QStringLiteral("Interface")).toString();
        if (isInterfaceName(name)) return name;
    }
    return std::nullopt;
}

// No permissions means that everyone may use the profile. NetworkManager writes an entry as
// "user:guest:", which splits into "user", "guest" and an empty part, hence at least two parts
// with the name in the second. An empty user matches no entry and sees just the profiles without
// permissions.
bool QRV_PlatformNetworkLinux::isVisibleTo(const QStringList& permissions, const QString& user) {
    if (permissions.isEmpty()) return true;
    if (user.isEmpty()) return false;
    for (const QString& entry : permissions) {
        const QStringList parts = entry.split(QLatin1Char(':'));
        if (parts.size() >= 2 && parts[0] == QLatin1String("user") && parts[1] == user) return true;
    }
    return false;
}

std::optional<QVariantList>
QRV_PlatformNetworkLinux::preferredWLANNetworks(const std::optional<QString>& user) {
    const auto interface = wlanInterface();
    if (!interface) return std::nullopt;
    // The sort keys are kept beside the dictionary, so they order the list without appearing in
    // the answer.
    struct Known {
        QVariantMap network;
        qint64 priority;
        qint64 lastUsed;
    };
    std::vector<Known> known;
    for (const QDBusObjectPath& path : d->connections()) {
        const auto s = d->settings(path.path());
        if (!s) continue;
        const QVariantMap c = s->value(QStringLiteral("connection"));
        if (c.value(QStringLiteral("type")).toString() != QLatin1String("802-11-wireless")) continue;
        const QString boundTo = c.value(QStringLiteral("interface-name")).toString();
        // A profile bound to no interface works with any adapter and stays in the list; one bound
        // to another adapter is dropped.
        if (!boundTo.isEmpty() && boundTo != *interface) continue;
        // Another user's private connection is theirs alone, as NetworkManager shows it.
        if (user && !isVisibleTo(c.value(QStringLiteral("permissions")).toStringList(), *user)) continue;
        const QByteArray ssid =
            bytesOf(s->value(QStringLiteral("802-11-wireless")).value(QStringLiteral("ssid")));
        if (ssid.isEmpty()) continue;
        QVariantMap network{
            {QStringLiteral("SSID_STR"), QString::fromUtf8(ssid)},
            {QStringLiteral("Unique Password ID"), c.value(QStringLiteral("uuid")).toString()}};
        // An open network has no security section, so the lookup ends in an empty text and "Open"
        // is reported. Otherwise NetworkManager's own word is passed on, such as "wpa-psk".
        const QString keyManagement =
            s->value(QStringLiteral("802-11-wireless-security")).value(QStringLiteral("key-mgmt")).toString();
        network.insert(QStringLiteral("SecurityType"),
                       keyManagement.isEmpty() ? QStringLiteral("Open") : keyManagement);
        // A missing entry counts as 0. For the priority that is NetworkManager's default; a
        // profile without a timestamp comes after the used ones of the same priority.
        known.push_back({network, c.value(QStringLiteral("autoconnect-priority")).toLongLong(),
                         c.value(QStringLiteral("timestamp")).toLongLong()});
    }
    // Most preferred first: the higher priority, then the network used last.
    std::stable_sort(known.begin(), known.end(), [](const Known& a, const Known& b) {
        // Written as (priority, last used), the profiles (0, 200), (5, 100), (0, 300) come out as
        // (5, 100), (0, 300), (0, 200). Where both are equal, the stable sort keeps
        // NetworkManager's order.
        return a.priority != b.priority ? a.priority > b.priority : a.lastUsed > b.lastUsed;
    });
    QVariantList result;
    for (const Known& k : known)
        result.append(k.network);
    return result;
}

QRV_PlatformNetwork::SecretResult
QRV_PlatformNetworkLinux::storeWLANPassword(const QString& ssid, const QString& password,
                                            const std::optional<QString>& user) {
    // An SSID holds at most 32 bytes, and the limit is applied to the UTF-8 form: 17 times "ü"
    // makes 34 bytes and fails.
    const QByteArray ssidBytes = ssid.toUtf8();
    if (ssidBytes.isEmpty() || ssidBytes.size() > 32 || password.isEmpty()) return SecretResult::Failed;
    if (!d->available("storing a WLAN password")) return SecretResult::Failed;
    // NetworkManager has several error names that end in "PermissionDenied", depending on the
    // interface that refuses, so the ending is compared and not the full name.
    auto resultOf = [&](const QDBusMessage& reply) {
        if (Private::ok(reply)) return SecretResult::Stored;
        QRV_PlatformLog(QRV_Log_Error, "NetworkManager did not store the password of %@: %@", ssid,
                        reply.errorMessage());
        return reply.errorName().endsWith(QLatin1String("PermissionDenied")) ? SecretResult::Refused
                                                                             : SecretResult::Failed;
    };
    bool keptForOthers = false;
    // The first profile with the same SSID bytes that the user may use takes the password and ends
    // the method. A new profile is made after the loop when there was none.
    for (const QDBusObjectPath& path : d->connections()) {
        auto s = d->settings(path.path());
        if (!s || s->value(QStringLiteral("connection")).value(QStringLiteral("type")).toString() !=
                      QLatin1String("802-11-wireless"))
            continue;
        if (bytesOf(s->value(QStringLiteral("802-11-wireless")).value(QStringLiteral("ssid"))) != ssidBytes)
            continue;
        // Another user's private connection of the same name stays theirs: its key is never replaced.
        if (user &&
            !isVisibleTo(
                s->value(QStringLiteral("connection")).value(QStringLiteral("permissions")).toStringList(),
                *user)) {
            // Remembered for the time after the loop; the search goes on because a later profile
            // of the same name may be open to this user.
            keptForOthers = true;
            continue;
        }
        QVariantMap security = s->value(QStringLiteral("802-11-wireless-security"));
        // The settings come without their secrets; the ones kept beside the new password go back with it.
        const QVariantMap secrets = d->wirelessSecurity(path.path());
        // Update replaces the stored secrets along with the settings, so a key left out here would
        // be erased. The new password then overwrites "psk" or "wep-key0", and the other keys
        // survive.
        for (const char* key : {"psk", "wep-key0", "wep-key1", "wep-key2", "wep-key3", "leap-password"})
            if (secrets.contains(QLatin1String(key)))
                security.insert(QLatin1String(key), secrets.value(QLatin1String(key)));
        // A network without security of its own gets WPA; a WEP network keeps WEP.
        if (security.value(QStringLiteral("key-mgmt")).toString() == QLatin1String("none")) {
            // NetworkManager's key management "none" stands for WEP with static keys, so the
            // password goes into the first WEP key and not into "psk".
            security.insert(QStringLiteral("wep-key0"), password);
            // The literal is unsigned because NetworkManager expects the D-Bus type "u" for flags;
            // a plain 0 would be sent as a signed number.
            security.insert(QStringLiteral("wep-key-flags"), 0u);
        } else {
            // A key management that is already set is kept, for example "sae"; its password goes
            // into "psk" as well.
            if (!security.contains(QStringLiteral("key-mgmt")))
                security.insert(QStringLiteral("key-mgmt"), QStringLiteral("wpa-psk"));
            security.insert(QStringLiteral("psk"), password);
            // Flag 0: NetworkManager keeps the secret itself, for every user of the machine.
            security.insert(QStringLiteral("psk-flags"), 0u);
        }
        s->insert(QStringLiteral("802-11-wireless-security"), security);
        QVariantMap wireless = s->value(QStringLiteral("802-11-wireless"));
        // Names the section that holds the security settings; the profile of an open network may
        // come without this entry.
        wireless.insert(QStringLiteral("security"), QStringLiteral("802-11-wireless-security"));
        s->insert(QStringLiteral("802-11-wireless"), wireless);
        // Nothing is activated afterwards: a running connection goes on as it is, and the new
        // password counts from the next activation.
        return resultOf(
            d->call(path.path(), kConnectionIface, QStringLiteral("Update"), {QVariant::fromValue(*s)}));
    }
    // Reached when no profile of this name is open to the user. No interface name is set, so the
    // new profile is not tied to one adapter.
    QVariantMap connection{{QStringLiteral("id"), ssid},
                           {QStringLiteral("uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                           {QStringLiteral("type"), QStringLiteral("802-11-wireless")},
                           {QStringLiteral("autoconnect"), true}};
    // Where the network is kept only for other users, the requester's is kept for the requester alone,
    // as NetworkManager keeps a user's private connection.
    if (keptForOthers && user && !user->isEmpty())
        connection.insert(QStringLiteral("permissions"), QStringList{QStringLiteral("user:%1:").arg(*user)});
    else if (keptForOthers) {
        // The mark is set only when a user was given, so the login name is empty here. There is
        // nobody to keep a private profile for, and one for everyone is not made beside the
        // private ones.
        QRV_PlatformLog(QRV_Log_Error, "The network %@ is kept for other users only", ssid);
        return SecretResult::Refused;
    }
    NMSettings settings;
    settings.insert(QStringLiteral("connection"), connection);
    // The SSID goes out as bytes, since NetworkManager expects a byte array here and not a D-Bus
    // string.
    settings.insert(QStringLiteral("802-11-wireless"),
                    QVariantMap{{QStringLiteral("ssid"), ssidBytes},
                                {QStringLiteral("mode"), QStringLiteral("infrastructure")},
                                {QStringLiteral("security"), QStringLiteral("802-11-wireless-security")}});
    settings.insert(QStringLiteral("802-11-wireless-security"),
                    QVariantMap{{QStringLiteral("key-mgmt"), QStringLiteral("wpa-psk")},
                                {QStringLiteral("psk"), password},
                                {QStringLiteral("psk-flags"), 0u}});
    settings.insert(QStringLiteral("ipv4"), QVariantMap{{QStringLiteral("method"), QStringLiteral("auto")}});
    settings.insert(QStringLiteral("ipv6"), QVariantMap{{QStringLiteral("method"), QStringLiteral("auto")}});
    return resultOf(d->call(kSettingsPath, kSettingsIface, QStringLiteral("AddConnection"),
                            {QVariant::fromValue(settings)}));
}

#include "QRV_PlatformNetworkLinux.moc"
