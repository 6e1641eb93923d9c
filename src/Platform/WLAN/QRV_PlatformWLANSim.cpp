/*
 * Plays a WLAN interface in memory, answering scans, joins and password lookups from a list of
 * networks taken from JSON or built in. The network list, the stored passwords and the present
 * association sit behind one mutex, which the public calls take for themselves. A join checks the
 * password against the listed network, and its outcome then shows in the state and the current
 * network. Changes of association, power or network list are told to the registered watches
 * through their threads' event loops, after the mutex has been released.
 */
#include "Platform/WLAN/QRV_PlatformWLANSim.h"

#include "Platform/Foundation/QRV_PlatformLog.h"
#include "Platform/Foundation/QRV_SystemPaths.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMetaObject>

#include <algorithm>

// One registration for change notices. The owner holds only a bare pointer to it, and the
// destructor locks the owner's mutex, so a watch has to be destroyed before its owner.
class QRV_PlatformWLANSim::SimWatch : public Watch {
public:
    // The receiver belongs to the thread that creates the watch, so the callback runs there and
    // needs that thread's event loop running.
    SimWatch(QRV_PlatformWLANSim* owner, std::function<void()> callback)
        : m_owner(owner), m_callback(std::move(callback)), m_receiver(new QObject) {}
    ~SimWatch() override {
        {
            std::lock_guard<std::mutex> guard(m_owner->m_mutex);
            auto& watches = m_owner->m_watches;
            // Unregistering under the mutex comes first: changed() posts while holding it, so
            // afterwards no further post() can reach the receiver about to be deleted.
            watches.erase(std::remove(watches.begin(), watches.end(), this), watches.end());
        }
        delete m_receiver;
    }
    // Queued to the watching thread's loop; a burst of changes is told once.
    void post() {
        if (m_pending.exchange(true)) return;
        QPointer<QObject> receiver(m_receiver);
        std::function<void()> callback = m_callback;
        std::atomic<bool>* pending = &m_pending;
        QMetaObject::invokeMethod(
            m_receiver,
            [receiver, callback, pending] {
                // The flag behind "pending" is a member of the watch, so the receiver is checked
                // before the flag is touched.
                if (!receiver) return;
                // Cleared before the callback runs, so that a change made during the callback
                // queues another notice instead of being swallowed.
                pending->store(false);
                callback();
            },
            Qt::QueuedConnection);
    }

private:
    QRV_PlatformWLANSim* m_owner;
    std::function<void()> m_callback;
    QObject* m_receiver;
    std::atomic<bool> m_pending{false};
};

namespace {

QList<QRV_PlatformWLANSim::SimNetwork> builtInNetworks() {
    auto make = [](const char* ssid, const char* bssid, int signal, int security, const char* password,
                   bool known) {
        QRV_PlatformWLANSim::SimNetwork n;
        n.network.ssid = QByteArray(ssid);
        n.network.bssid = QString::fromLatin1(bssid);
        n.network.signal = signal;
        n.network.security = security;
        n.network.handle = QStringLiteral("sim:") + QString::fromLatin1(bssid);
        // A null password leaves the optional empty, which is different from an empty password.
        if (password) n.password = QString::fromUtf8(password);
        n.known = known;
        return n;
    };
    return {make("Ambrel Cafe", "02:00:00:00:00:01", -48, QRV_PlatformWLAN::Open, nullptr, false),
            make("Home", "02:00:00:00:00:02", -61, QRV_PlatformWLAN::WPA2Personal, "home-secret", true),
            make("Neighbour", "02:00:00:00:00:03", -83, QRV_PlatformWLAN::WPA2Personal, "not-yours", false)};
}

} // namespace

QRV_PlatformWLANSim::QRV_PlatformWLANSim(QList<SimNetwork> networks, const QString& interface)
    : m_interface(interface) {
    // Goes through setNetworks() so that the passwords of known networks are stored from the
    // start.
    setNetworks(networks);
}

QRV_PlatformWLANSim::~QRV_PlatformWLANSim() = default;

// Turns scenario JSON into networks, accepting the settings either under a "WLAN" key or at the
// top level. Input that is no JSON object gives an empty list, and the interface name is written
// only when the JSON has one as a string.
QList<QRV_PlatformWLANSim::SimNetwork> QRV_PlatformWLANSim::parse(const QByteArray& json,
                                                                  QString* interface) {
    QList<SimNetwork> result;
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject()) return result;
    QJsonObject wlan = document.object();
    if (wlan.contains(QLatin1String("WLAN"))) wlan = wlan.value(QLatin1String("WLAN")).toObject();
    if (interface && wlan.value(QLatin1String("Interface")).isString())
        *interface = wlan.value(QLatin1String("Interface")).toString();
    int index = 0;
    for (const QJsonValue& value : wlan.value(QLatin1String("Networks")).toArray()) {
        const QJsonObject o = value.toObject();
        SimNetwork n;
        // The hex form wins over "SSID" and can carry names that are not valid UTF-8.
        if (o.value(QLatin1String("SSID Hex")).isString())
            n.network.ssid = QByteArray::fromHex(o.value(QLatin1String("SSID Hex")).toString().toLatin1());
        else
            n.network.ssid = o.value(QLatin1String("SSID")).toString().toUtf8();
        if (n.network.ssid.size() > 32) continue; // no such network in the air
        n.network.bssid = o.value(QLatin1String("BSSID")).toString();
        if (o.value(QLatin1String("Signal")).isDouble())
            n.network.signal = o.value(QLatin1String("Signal")).toInt();
        if (o.value(QLatin1String("Security")).isDouble())
            n.network.security = o.value(QLatin1String("Security")).toInt();
        if (o.value(QLatin1String("Password")).isString())
            n.password = o.value(QLatin1String("Password")).toString();
        n.known = o.value(QLatin1String("Known")).toBool();
        n.unreachable = o.value(QLatin1String("Unreachable")).toBool();
        // The index advances only for networks that are kept: if the second of three is skipped
        // for its long SSID, the third becomes "sim:1".
        n.network.handle = QStringLiteral("sim:%1").arg(index++);
        result.append(n);
    }
    return result;
}

// Takes the first candidate file that opens and holds a JSON object; the built-in networks serve
// only when none does. A chosen file that lists no networks gives an empty list.
QList<QRV_PlatformWLANSim::SimNetwork> QRV_PlatformWLANSim::fromScenario(QString* interface) {
    for (const QString& path :
         {QRV_SimScenarioPath(), QRV_SystemPath(QStringLiteral("/etc/qrv-sim/WLAN.json"))}) {
        if (path.isEmpty()) continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        // At most 4 MiB are read; JSON cut off there does not parse, and the next candidate is
        // tried.
        const QByteArray json = file.read(4 * 1024 * 1024);
        const QJsonDocument document = QJsonDocument::fromJson(json);
        if (!document.isObject()) continue;
        // The scenario file counts only if it has a "WLAN" section, while the other file may hold
        // the settings at its top level.
        if (path == QRV_SimScenarioPath() && !document.object().contains(QLatin1String("WLAN"))) continue;
        return parse(json, interface);
    }
    return builtInNetworks();
}

bool QRV_PlatformWLANSim::isAvailable() {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_available) QRV_PlatformLog(QRV_Log_Error, "The simulated WLAN has no interface");
    return m_available;
}

QString QRV_PlatformWLANSim::interfaceName() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_available ? m_interface : QString();
}

// The order of the checks matters: a missing interface hides the power state, and power off hides
// an earlier refusal.
QRV_PlatformWLAN::State QRV_PlatformWLANSim::state() {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_available) return Unknown;
    if (!m_powered) return Off;
    if (m_current) return Connected;
    return m_lastRefused ? Refused : Inactive;
}

std::optional<QRV_PlatformWLAN::Network> QRV_PlatformWLANSim::currentNetwork() {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_current || !m_powered) return std::nullopt;
    // The association is remembered by SSID alone, so with several access points of one name the
    // first in the list is returned.
    for (const SimNetwork& n : m_networks)
        if (n.network.ssid == *m_current) return n.network;
    return std::nullopt;
}

std::optional<QList<QRV_PlatformWLAN::Network>> QRV_PlatformWLANSim::scan() {
    std::lock_guard<std::mutex> guard(m_mutex);
    // Failed scans count as well.
    ++m_scanCount;
    if (!m_available || !m_powered) {
        QRV_PlatformLog(QRV_Log_Error, "Simulated WLAN scan failed: the interface is off");
        return std::nullopt;
    }
    QList<Network> result;
    for (const SimNetwork& n : m_networks)
        result.append(n.network);
    return result;
}

// Decides a join under the mutex and tells the watches afterwards, whatever the outcome. A failed
// attempt leaves the present association alone; a refused password ends it.
QRV_PlatformWLAN::AssociateResult QRV_PlatformWLANSim::associate(const Network& network,
                                                                 const std::optional<QString>& password) {
    AssociateResult result = Failed;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        ++m_associateCount;
        m_lastPassword = password;
        // Handle and SSID must both match, so a network from an older list whose handle now names
        // another SSID is not joined by mistake.
        const auto it = std::find_if(m_networks.cbegin(), m_networks.cend(), [&](const SimNetwork& n) {
            return n.network.handle == network.handle && n.network.ssid == network.ssid;
        });
        if (!m_available || !m_powered || it == m_networks.cend() || it->unreachable) {
            result = Failed;
        } else {
            const bool open = it->network.security == Open;
            // Without a password of its own a known network joins with the stored one.
            std::optional<QString> used = password;
            if (!open && !used && m_secrets.contains(it->network.ssid))
                used = m_secrets.value(it->network.ssid);
            // A secured network listed without a password accepts anything, even none. For the
            // built-in "Home", no password falls back to the stored "home-secret" and is accepted;
            // a typed "wrong" takes precedence over the stored one and is refused.
            const bool accepted = open || !it->password || (used && *used == *it->password);
            if (accepted) {
                m_current = it->network.ssid;
                m_lastRefused = false;
                // Only an accepted password is stored, so a refused one never replaces what was
                // stored before.
                if (!open && used) m_secrets.insert(it->network.ssid, *used);
                result = Accepted;
            } else {
                m_current.reset();
                m_lastRefused = true;
                result = PasswordRefused;
            }
        }
    }
    changed();
    return result;
}

void QRV_PlatformWLANSim::disassociate() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_current.reset();
        // Forgetting the refusal makes the state Inactive rather than Refused.
        m_lastRefused = false;
    }
    changed();
}

bool QRV_PlatformWLANSim::isKnown(const QByteArray& ssid) {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_secrets.contains(ssid);
}

// The password is written only for Readable. A refused secret still counts as known to isKnown().
QRV_PlatformWLAN::Secret QRV_PlatformWLANSim::secret(const QByteArray& ssid, QString* password) {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_secrets.contains(ssid)) return Secret::None;
    if (m_refusedSecrets.contains(ssid)) return Secret::Refused;
    if (password) *password = m_secrets.value(ssid);
    return Secret::Readable;
}

bool QRV_PlatformWLANSim::storePassword(const QByteArray& ssid, const QString& password) {
    // An SSID has at most 32 bytes.
    if (ssid.size() > 32 || password.isEmpty()) return false;
    std::lock_guard<std::mutex> guard(m_mutex);
    m_secrets.insert(ssid, password);
    return true;
}

std::unique_ptr<QRV_PlatformWLAN::Watch> QRV_PlatformWLANSim::watch(std::function<void()> callback) {
    auto w = std::make_unique<SimWatch>(this, std::move(callback));
    std::lock_guard<std::mutex> guard(m_mutex);
    m_watches.push_back(w.get());
    return w;
}

// Locks the mutex itself, and std::mutex is not recursive, so callers must have released it; hence
// their inner scopes. Posting only queues, so the callbacks run later without this lock and may
// call back into the object.
void QRV_PlatformWLANSim::changed() {
    std::lock_guard<std::mutex> guard(m_mutex);
    for (SimWatch* w : m_watches)
        w->post();
}

// Replaces the list but only adds to the stored passwords: those of networks that disappear stay.
void QRV_PlatformWLANSim::setNetworks(const QList<SimNetwork>& networks) {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_networks = networks;
        for (const SimNetwork& n : networks)
            if (n.known && n.password)
                m_secrets.insert(n.network.ssid, *n.password);
            else if (n.known)
                m_secrets.insert(n.network.ssid, QString());
        // The association survives a new list as long as its SSID is still in it.
        if (m_current && std::none_of(networks.cbegin(), networks.cend(),
                                      [&](const SimNetwork& n) { return n.network.ssid == *m_current; }))
            m_current.reset();
    }
    changed();
}

void QRV_PlatformWLANSim::setPowered(bool on) {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_powered = on;
        // Switching on again does not rejoin; a new associate() is needed.
        if (!on) m_current.reset();
    }
    changed();
}

void QRV_PlatformWLANSim::setAvailable(bool available) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_available = available;
}

void QRV_PlatformWLANSim::dropAssociation() {
    disassociate();
}

void QRV_PlatformWLANSim::setSecretRefused(const QByteArray& ssid, bool refused) {
    std::lock_guard<std::mutex> guard(m_mutex);
    // Removing first keeps the SSID in the list at most once, however often this is called.
    m_refusedSecrets.removeAll(ssid);
    if (refused) m_refusedSecrets.append(ssid);
}

int QRV_PlatformWLANSim::associateCount() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_associateCount;
}

int QRV_PlatformWLANSim::scanCount() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_scanCount;
}

// What the latest associate() was given, failed attempts included; empty if it got no password,
// even when a stored one was used.
std::optional<QString> QRV_PlatformWLANSim::lastPassword() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_lastPassword;
}
