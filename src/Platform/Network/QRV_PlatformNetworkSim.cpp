/*
 * Keeps a simulated network configuration in one property-list map, in memory or in a file shared
 * between processes. A method that changes it opens an Access, which takes the locks and reloads a
 * changed file, edits the map, saves it, and lets the Access end before the watches are told.
 * Configuration changes are made on a copy of the preferences, committed as "Preferences" and then
 * copied to "Applied"; leases and addresses live apart from them under "State". The "Simulate"
 * part steers the outcome, with operations that are to fail and leases that simulated DHCP servers
 * hand out. Secrets go to QRV_Security and not into the map.
 */
#include "Platform/Network/QRV_PlatformNetworkSim.h"

#include "Platform/Devices/QRV_PlatformDevices.h"
#include "Platform/Foundation/QRV_AtomicFile.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_PlatformLog.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Security/QRV_Security.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QFileSystemWatcher>
#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QUuid>

#include <algorithm>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first five keys are the top-level parts of the store; the remaining ones are used inside the
// preferences, where "__LINK__" marks a set's entry that points to a service by its path.
const QString kPreferences = QStringLiteral("Preferences");
const QString kApplied = QStringLiteral("Applied");
const QString kState = QStringLiteral("State");
const QString kSimulate = QStringLiteral("Simulate");
const QString kRenewals = QStringLiteral("Renewals");
const QString kNetworkServices = QStringLiteral("NetworkServices");
const QString kCurrentSet = QStringLiteral("CurrentSet");
const QString kServiceOrder = QStringLiteral("ServiceOrder");
const QString kLink = QStringLiteral("__LINK__");

// The smallest configuration the changing methods accept: a current set and, below it, a service
// order. The order is there although it is empty, because installing or configuring a service is
// refused when the set has no order at all.
QVariantMap defaultPreferences() {
    const QVariantMap global{{QStringLiteral("IPv4"), QVariantMap{{kServiceOrder, QVariantList()}}}};
    const QVariantMap set{{QStringLiteral("Network"), QVariantMap{{QStringLiteral("Global"), global}}}};
    return QVariantMap{
        {kCurrentSet, QStringLiteral("/Sets/0")},
        {kNetworkServices, QVariantMap()},
        {QStringLiteral("Sets"), QVariantMap{{QStringLiteral("0"), set}}},
    };
}

// Empty parts are dropped, so "/Sets/0/Network" and "Sets/0/Network/" both give Sets, 0, Network.
QStringList components(const QString& path) {
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Walks one dictionary per part. A missing key or a value on the way that is no dictionary gives
// an absent value, so callers need not check the levels in between; an empty path gives the root
// itself.
QVariant valueAt(const QVariantMap& root, const QStringList& parts, int from = 0) {
    if (from >= parts.size()) return root;
    const QVariant v = root.value(parts[from]);
    if (from == parts.size() - 1) return v;
    return QRV::isDictionary(v) ? valueAt(v.toMap(), parts, from + 1) : QVariant();
}

QVariant valueAt(const QVariantMap& root, const QString& path) {
    return valueAt(root, components(path));
}

// Sets (or, for an absent value, removes) the value; missing dictionaries on the way are made. NO when a
// value on the way is no dictionary, or a removal finds nothing to remove.
bool setValueAt(QVariantMap& root, const QStringList& parts, const QVariant& value, int from = 0) {
    // An empty path names the root, which can be neither replaced nor removed here.
    if (parts.isEmpty()) return false;
    const QString& key = parts[from];
    if (from == parts.size() - 1) {
        if (QRV::isAbsent(value)) return root.remove(key) > 0;
        root.insert(key, value);
        return true;
    }
    QVariant child = root.value(key);
    if (QRV::isAbsent(child)) {
        // A removal must not create the dictionaries it would pass through, so it ends at the
        // first missing one.
        if (QRV::isAbsent(value)) return false;
        child = QVariantMap();
    }
    if (!QRV::isDictionary(child)) return false;
    // The deeper levels work on a copy that is put back only after they succeeded. A failure at
    // any depth therefore leaves the root as it was. After a removal the parent dictionary stays,
    // even when it is now empty.
    QVariantMap map = child.toMap();
    if (!setValueAt(map, parts, value, from + 1)) return false;
    root.insert(key, map);
    return true;
}

bool setValueAt(QVariantMap& root, const QString& path, const QVariant& value) {
    return setValueAt(root, components(path), value);
}

} // namespace

// Named rather than file-local: the store keeps one, and a member's type must not be file-local when this
// file is compiled together with others.
namespace QRV_PlatformNetworkSimFile {

// Tells whether the file at a path is still the one that was loaded. A write renames a new file
// into place, so device and inode usually give the change away even when size and time agree; size
// and time catch a reused inode or a change made in place.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    qint64 size = -1;
    qint64 mtimeNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identityOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    // The seconds are widened to 64 bits before the multiplication, so it cannot overflow a
    // narrower type. A time of 2 s and 5 ns becomes 2000000005.
    return FileIdentity{st.st_dev, st.st_ino, qint64(st.st_size),
                        qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

} // namespace QRV_PlatformNetworkSimFile

// What one watch needs for its checks. The SimWatch and the list in Core own it together; queued
// checks refer to it weakly, so a check that comes too late finds nothing and does nothing.
struct QRV_PlatformNetworkSim::WatchState {
    QString serviceID;
    QRV_PlatformNetwork::StateCallback callback;
    QPointer<QObject> context; // lives on the watching thread
    // Read and written on the watching thread only.
    QRV_PlatformNetwork::ServiceState last;
};

// The state shared by the platform object and its watches; each watch holds a shared pointer to
// it, so a watch may outlive the platform object. "lock" guards the store and "loaded",
// "watchLock" guards the list of watches. The two are not held together anywhere here, which rules
// out a deadlock through their order; keep it so.
struct QRV_PlatformNetworkSim::Core {
    QString path; // empty: in memory
    std::mutex lock;
    QVariantMap store;
    // The file the store was last read from or written to; absent until the first successful read
    // or write.
    std::optional<QRV_PlatformNetworkSimFile::FileIdentity> loaded;
    int lockFd = -1;

    std::mutex watchLock;
    std::vector<std::shared_ptr<WatchState>> watches;

    ~Core() {
        if (lockFd >= 0) ::close(lockFd);
    }

    // Takes the in-process and the cross-process lock and brings the store up to date.
    class Access {
    public:
        // The mutex is needed besides the file lock because threads sharing one descriptor would
        // all be let through by flock. It is not recursive: code that holds an Access must call
        // the methods of Core and not the public ones, which open an Access of their own.
        explicit Access(Core* core) : m_core(core), m_guard(core->lock) {
            if (m_core->lockFd >= 0) {
                // A signal can break off the blocking wait with EINTR; the lock is then asked for
                // again.
                while (::flock(m_core->lockFd, LOCK_EX) != 0 && errno == EINTR) {
                }
            }
            // Reloading comes after both locks, so the content read here cannot be overtaken by
            // another process that keeps to the lock before this Access ends.
            m_core->reloadIfChanged();
        }
        ~Access() {
            // The body of the destructor runs before the guard member is destroyed, so the file
            // lock is given back while the mutex is still held. In the other order a second thread
            // could enter on the same descriptor and then lose its file lock to this call.
            if (m_core->lockFd >= 0) ::flock(m_core->lockFd, LOCK_UN);
        }

    private:
        Core* m_core;
        std::lock_guard<std::mutex> m_guard;
    };

    void reloadIfChanged() {
        if (path.isEmpty()) return;
        const auto identity = QRV_PlatformNetworkSimFile::identityOf(path);
        // A missing file keeps what is in memory, and an unchanged one is not parsed again.
        if (!identity || identity == loaded) return;
        QString error;
        const QVariant value = QRV_PropertyList::readFile(path, &error);
        if (!QRV::isDictionary(value)) {
            // The last readable content stays in use. "loaded" is left alone too, so the next
            // Access tries the file again.
            QRV_PlatformLog(QRV_Log_Error, "Simulated network store %@ unreadable: %@", path, error);
            return;
        }
        // The whole store is replaced, so a change that was made in memory but not saved is lost
        // here. Whoever changes the store has to save it within the same Access.
        store = value.toMap();
        loaded = identity;
    }

    // Call it with an Access held. A store without a path has nothing to write and counts as
    // saved.
    bool save() {
        if (path.isEmpty()) return true;
        if (!QRV_PropertyList::writeFile(path, store, QRV_PropertyList::Format::Binary, 0644)) {
            QRV_PlatformLog(QRV_Log_Error, "Simulated network store %@ cannot be written", path);
            return false;
        }
        // Remembering the file just written keeps the next Access from reading back this object's
        // own change.
        loaded = QRV_PlatformNetworkSimFile::identityOf(path);
        return true;
    }

    // Looks the operation up in the "Fail" list of the "Simulate" part. The names asked for here
    // are "Lock", "Commit", "Apply" and "Renew"; without a list nothing fails.
    bool failing(const char* operation) const {
        const QVariantList fail = store.value(kSimulate).toMap().value(QStringLiteral("Fail")).toList();
        for (const QVariant& v : fail)
            if (v.toString() == QLatin1String(operation)) return true;
        return false;
    }

    // The preferences about to be changed, with the current set and its service order (absent when the
    // set has none); absent, with the reason, while the configuration is locked or has no current set.
    struct Change {
        QVariantMap prefs;
        QString set;
        QString orderPath;
        std::optional<QVariantList> order;
    };
    // Hands out a copy, so a caller may give up at any point without undoing anything; only
    // commitAndApply() writes it back. The Access must stay open from here until then, or a change
    // made in between would be overwritten.
    std::optional<Change> beginChange(QString* error) const {
        if (failing("Lock")) {
            if (error) *error = QStringLiteral("configuration locked");
            return std::nullopt;
        }
        Change change;
        change.prefs = preferences();
        change.set = change.prefs.value(kCurrentSet).toString();
        if (change.set.isEmpty()) {
            if (error) *error = QStringLiteral("no current set");
            return std::nullopt;
        }
        // With the default set "/Sets/0" this is "/Sets/0/Network/Global/IPv4/ServiceOrder".
        change.orderPath = change.set + QStringLiteral("/Network/Global/IPv4/") + kServiceOrder;
        const QVariant order = valueAt(change.prefs, change.orderPath);
        if (QRV::isArray(order)) change.order = order.toList();
        return change;
    }

    // Falls back to the defaults when the part is missing or no dictionary, as setStorePart() can
    // leave it.
    QVariantMap preferences() const {
        const QVariant p = store.value(kPreferences);
        return QRV::isDictionary(p) ? p.toMap() : defaultPreferences();
    }

    // Writes new preferences (commit) and, when that worked, makes them the running ones (apply).
    bool commitAndApply(const QVariantMap& prefs, QString* error) {
        if (failing("Commit")) {
            if (error) *error = QStringLiteral("commit refused");
            return false;
        }
        // Kept so that a failed write can be taken back; otherwise memory would show preferences
        // that the file does not have.
        const QVariantMap before = store;
        store.insert(kPreferences, prefs);
        if (!save()) {
            store = before;
            if (error) *error = QStringLiteral("commit failed");
            return false;
        }
        // A refusal at this point leaves the new preferences saved while "Applied" keeps the
        // earlier ones, so the two parts can differ from here on.
        if (failing("Apply")) {
            if (error) *error = QStringLiteral("apply refused");
            return false;
        }
        store.insert(kApplied, prefs);
        if (!save()) {
            if (error) *error = QStringLiteral("apply failed");
            return false;
        }
        return true;
    }

    QVariantMap stateMap() const { return store.value(kState).toMap(); }

    // Reads the two entries by their full key. The state is a flat map, so a key such as
    // "State:/Network/Service/X/IPv4" is one key and not a path to walk. An entry that is no
    // dictionary counts as absent.
    ServiceState serviceState(const QString& serviceID) const {
        const QVariantMap s = stateMap();
        ServiceState result;
        const QVariant ipv4 = s.value(stateKey(serviceID, QStringLiteral("IPv4")));
        const QVariant dhcp = s.value(stateKey(serviceID, QStringLiteral("DHCP")));
        if (QRV::isDictionary(ipv4)) result.ipv4 = ipv4.toMap();
        if (QRV::isDictionary(dhcp)) result.dhcp = dhcp.toMap();
        return result;
    }

    // Changes the store in memory only; the caller saves. An absent half removes its key, so the
    // given state replaces the earlier one and is not merged with it.
    void setServiceState(const QString& serviceID, const ServiceState& state) {
        QVariantMap s = stateMap();
        const QString ipv4Key = stateKey(serviceID, QStringLiteral("IPv4"));
        const QString dhcpKey = stateKey(serviceID, QStringLiteral("DHCP"));
        if (state.ipv4)
            s.insert(ipv4Key, *state.ipv4);
        else
            s.remove(ipv4Key);
        if (state.dhcp)
            s.insert(dhcpKey, *state.dhcp);
        else
            s.remove(dhcpKey);
        store.insert(kState, s);
    }

    // A lease from the simulated DHCP server of the interface, started now; NO without a server.
    bool publishLease(const QString& serviceID, const QString& interface) {
        const QVariant server =
            store.value(kSimulate).toMap().value(QStringLiteral("DHCP Servers")).toMap().value(interface);
        if (!QRV::isDictionary(server)) return false;
        // The server's entry serves as the IPv4 state as it is, with the interface name added. The
        // start time is taken anew for each lease, so a renewal with the same addresses still
        // changes the DHCP entry once the clock has moved on.
        QVariantMap ipv4 = server.toMap();
        ipv4.insert(QStringLiteral("InterfaceName"), interface);
        ServiceState state;
        state.ipv4 = ipv4;
        state.dhcp = QVariantMap{{QStringLiteral("LeaseStartTime"), QRV_Clock::current().now()}};
        setServiceState(serviceID, state);
        return true;
    }

    // The applied Ethernet service of the interface, or an empty text.
    QString appliedServiceOf(const QString& interface) const {
        // Searches "Applied" and not the preferences: a service that was committed but refused at
        // the apply step gets no lease on renewal. If several services name the interface, the
        // first in key order is taken.
        const QVariantMap services = store.value(kApplied).toMap().value(kNetworkServices).toMap();
        for (auto it = services.constBegin(); it != services.constEnd(); ++it) {
            const QVariantMap entity = it.value().toMap().value(QStringLiteral("Interface")).toMap();
            if (entity.value(QStringLiteral("DeviceName")).toString() == interface &&
                entity.value(QStringLiteral("Hardware")).toString() == QLatin1String("Ethernet"))
                return it.key();
        }
        return QString();
    }

    // Has every watch look at its service again (on its own thread).
    void notify(const std::shared_ptr<Core>& self) {
        // Needs no Access, since it only queues the checks. The callers run it after their Access
        // has ended, so a check that starts at once on another thread does not have to wait for
        // them.
        std::lock_guard<std::mutex> guard(watchLock);
        for (const auto& w : watches)
            post(self, w);
    }

    // Posting only queues the check; holding watchLock keeps a watch that ends on its own thread from
    // deleting its context between the look and the post.
    static void post(const std::shared_ptr<Core>& self, const std::shared_ptr<WatchState>& w) {
        // The caller holds watchLock. The pointer is null once the context has been deleted, and
        // then there is no one left to tell.
        QObject* context = w->context.data();
        if (!context) return;
        // Weak pointers keep a queued check from prolonging the life of the store or of a watch
        // that has ended; during the check itself the strong ones below hold both.
        std::weak_ptr<Core> weakCore = self;
        std::weak_ptr<WatchState> weakWatch = w;
        QMetaObject::invokeMethod(
            context,
            [weakCore, weakWatch] {
                const auto core = weakCore.lock();
                const auto watch = weakWatch.lock();
                if (!core || !watch) return;
                ServiceState now;
                {
                    // The Access ends with this block, before the callback runs. A callback may
                    // therefore call back into the store, which would otherwise block on the mutex
                    // its own thread holds.
                    Access access(core.get());
                    now = core->serviceState(watch->serviceID);
                }
                // One change can queue several checks, for instance one from notify() and one from
                // the folder watcher. The first updates "last" and calls back; the next finds the
                // same state and stops. A state that changed and went back before the check ran is
                // not reported.
                if (now == watch->last) return;
                watch->last = now;
                watch->callback(watch->serviceID);
            },
            Qt::QueuedConnection);
    }
};

// The handle given to the watching side; the watch lasts as long as it does. It has to be
// destroyed on the thread that called watchService(), because the context object it deletes lives
// there.
class QRV_PlatformNetworkSim::SimWatch : public QRV_PlatformNetwork::Watch {
public:
    SimWatch(std::shared_ptr<Core> core, std::shared_ptr<WatchState> state)
        : m_core(std::move(core)), m_state(std::move(state)) {}
    ~SimWatch() override {
        std::lock_guard<std::mutex> guard(m_core->watchLock);
        auto& list = m_core->watches;
        // Taken off the list under watchLock, so a notify() on another thread either has finished
        // posting to the context or no longer finds this watch.
        list.erase(std::remove(list.begin(), list.end(), m_state), list.end());
        delete m_state->context.data(); // queued checks (and the folder watch) go with it
    }

private:
    std::shared_ptr<Core> m_core;
    std::shared_ptr<WatchState> m_state;
};

// Without a platform root in the environment (unset or empty) the path is empty, and the store
// lives in memory and is not shared.
QString QRV_PlatformNetworkSim::defaultStorePath() {
    if (qEnvironmentVariableIsEmpty("QRV_PLATFORM_ROOT")) return QString();
    return QRV_SystemPath(QStringLiteral("/etc/qrv-sim/Network.plist"));
}

QRV_PlatformNetworkSim::QRV_PlatformNetworkSim() : QRV_PlatformNetworkSim(defaultStorePath()) {}

QRV_PlatformNetworkSim::QRV_PlatformNetworkSim(const QString& storePath) : d(std::make_shared<Core>()) {
    d->path = storePath;
    // Set before the first reload, so the defaults stand when there is no file yet; a readable
    // file replaces them.
    d->store.insert(kPreferences, defaultPreferences());
    if (d->path.isEmpty()) return;
    QDir().mkpath(QFileInfo(d->path).absolutePath());
    QRV_RemoveStaleTemporaries(d->path); // left by a write cut short
    // The lock is held on a separate file because each write puts a new file in the store's place:
    // a lock on the store itself would stay with the replaced file, and others would lock the new
    // one. O_CLOEXEC keeps the descriptor, and with it the lock, from programs that are started by
    // this process.
    d->lockFd = ::open(QFile::encodeName(d->path + QStringLiteral(".lock")).constData(),
                       O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    Core::Access access(d.get());
    if (!d->loaded) d->save(); // the first user of the file writes the empty configuration
}

QRV_PlatformNetworkSim::~QRV_PlatformNetworkSim() = default;

// For the service "X" and the entity "DHCP" this gives "State:/Network/Service/X/DHCP".
QString QRV_PlatformNetworkSim::stateKey(const QString& serviceID, const QString& entity) {
    return QStringLiteral("State:/Network/Service/%1/%2").arg(serviceID, entity);
}

// Adds the service or replaces one of the same name: its entities go below "/NetworkServices", a
// link into the current set and its name into the service order, all in one commit.
bool QRV_PlatformNetworkSim::installPPPService(const QString& name, const QVariantMap& settings,
                                               QString* error) {
    if (!isServiceName(name)) {
        if (error) *error = QStringLiteral("not a service name");
        return false;
    }
    bool ok = false;
    {
        Core::Access access(d.get());
        auto change = d->beginChange(error);
        if (!change) return false;
        if (!QRV::isDictionary(change->prefs.value(kNetworkServices)) || !change->order) {
            if (error) *error = QStringLiteral("no network services or service order");
            return false;
        }
        // The password is taken out of a copy of the settings before anything is stored. In its
        // place comes the name under which the secret is kept, with "Keychain" as its encryption.
        QVariantMap stored = settings;
        QVariantMap ppp = stored.value(QStringLiteral("PPP")).toMap();
        const QVariant password = ppp.take(QStringLiteral("AuthPassword"));
        if (QRV::isString(password)) {
            ppp.insert(QStringLiteral("AuthPassword"), name);
            ppp.insert(QStringLiteral("AuthPasswordEncryption"), QStringLiteral("Keychain"));
        }
        // Settings that came without a "PPP" entity are stored without one, and no empty entity is
        // made up for them.
        if (stored.contains(QStringLiteral("PPP"))) stored.insert(QStringLiteral("PPP"), ppp);
        // A service that is installed again keeps its place in the order and is not listed twice.
        if (!change->order->contains(QVariant(name))) change->order->append(name);
        setValueAt(change->prefs, QStringLiteral("/NetworkServices/") + name, stored);
        setValueAt(change->prefs, change->set + QStringLiteral("/Network/Service/") + name,
                   QVariantMap{{kLink, QStringLiteral("/NetworkServices/") + name}});
        setValueAt(change->prefs, change->orderPath, *change->order);
        // The secret is touched only after the configuration has been accepted, so a refused
        // change leaves the earlier password in place.
        if (!d->commitAndApply(change->prefs, error)) return false;

        // For a service "Office" the secret is stored under "Office PPP" with the account
        // "Office"; removePPPService() builds the same pair.
        const QString secretService = name + QStringLiteral(" PPP");
        if (QRV::isString(password)) {
            ok = QRV_Security::storeSecret(secretService, name, password.toString().toUtf8(), error);
        } else {
            // Without this, a service installed again without a password would go on using the one
            // stored before.
            QRV_Security::removeSecret(secretService, name);
            ok = true;
        }
    }
    d->notify(d);
    return ok;
}

bool QRV_PlatformNetworkSim::removePPPService(const QString& name, QString* error) {
    if (!isServiceName(name)) return false;
    {
        Core::Access access(d.get());
        auto change = d->beginChange(error);
        if (!change) return false;
        // An absent value means removal. Both the set's link and the service must be there; if the
        // second removal fails, the first is dropped with the copy and the store has not changed.
        if (!setValueAt(change->prefs, change->set + QStringLiteral("/Network/Service/") + name,
                        QVariant()) ||
            !setValueAt(change->prefs, QStringLiteral("/NetworkServices/") + name, QVariant())) {
            if (error) *error = QStringLiteral("no such service");
            return false;
        }
        if (!change->order) {
            if (error) *error = QStringLiteral("no service order");
            return false;
        }
        change->order->removeAll(QVariant(name));
        setValueAt(change->prefs, change->orderPath, *change->order);
        if (!d->commitAndApply(change->prefs, error)) return false;
        QRV_Security::removeSecret(name + QStringLiteral(" PPP"), name);
    }
    d->notify(d);
    return true;
}

// Reads the committed preferences, not the applied ones. For a service installed with a password,
// "AuthPassword" holds the service's name here and not the password.
std::optional<QVariantMap> QRV_PlatformNetworkSim::pppService(const QString& name) {
    Core::Access access(d.get());
    const QVariant v = valueAt(d->preferences(), QStringLiteral("/NetworkServices/") + name);
    if (!QRV::isDictionary(v)) return std::nullopt;
    return v.toMap();
}

QString QRV_PlatformNetworkSim::modemScriptPath(const QString& name) {
    // Only builds the path, "Office" giving "Office Script"; whether such a script exists is not
    // looked at.
    return QRV_SystemPath(QStringLiteral("/Library/Modem Scripts/%1 Script").arg(name));
}

// Finds the service of the interface or makes one, then replaces its "IPv4", "DNS" and "Proxies"
// entities. The result is the service's identifier, or an empty text when nothing was applied.
QString QRV_PlatformNetworkSim::configureEthernetService(const QString& interface,
                                                         const QVariantMap& entities, QString* error) {
    if (!isInterfaceName(interface)) {
        if (error) *error = QStringLiteral("not an interface name");
        return QString();
    }
    QString serviceID;
    {
        Core::Access access(d.get());
        auto change = d->beginChange(error);
        if (!change) return QString();
        if (!change->order) {
            if (error) *error = QStringLiteral("no service order");
            return QString();
        }
        QVariantMap& prefs = change->prefs;
        // The services are looked for in the service order only: a service missing from it is not found.
        for (const QVariant& id : *change->order) {
            const QVariant entity =
                valueAt(prefs, QStringLiteral("/NetworkServices/%1/Interface").arg(id.toString()));
            if (entity.toMap().value(QStringLiteral("DeviceName")).toString() == interface) {
                serviceID = id.toString();
                break;
            }
        }
        if (serviceID.isEmpty()) {
            // The identifier is a random UUID in capitals without braces, 36 characters with its
            // hyphens.
            serviceID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            // The caller's "Interface" entity is used for a new service only; one that was found
            // keeps its own. The three keys are set last, so they win over the caller's values,
            // and later calls find the service by its "DeviceName".
            QVariantMap entity = entities.value(QStringLiteral("Interface")).toMap();
            entity.insert(QStringLiteral("Type"), QStringLiteral("Ethernet"));
            entity.insert(QStringLiteral("Hardware"), QStringLiteral("Ethernet"));
            entity.insert(QStringLiteral("DeviceName"), interface);
            setValueAt(prefs, QStringLiteral("/NetworkServices/") + serviceID,
                       QVariantMap{{QStringLiteral("Interface"), entity}});
            setValueAt(prefs, change->set + QStringLiteral("/Network/Service/") + serviceID,
                       QVariantMap{{kLink, QStringLiteral("/NetworkServices/") + serviceID}});
            change->order->append(serviceID);
            setValueAt(prefs, change->orderPath, *change->order);
        }
        const QString base = QStringLiteral("/NetworkServices/") + serviceID + QLatin1Char('/');
        // An entity the caller leaves out is removed from the service, so no DNS or proxy setting
        // of an earlier call stays behind.
        for (const QString& name :
             {QStringLiteral("IPv4"), QStringLiteral("DNS"), QStringLiteral("Proxies")}) {
            const QVariant value = entities.value(name);
            if (QRV::isDictionary(value))
                setValueAt(prefs, base + name, value);
            else
                setValueAt(prefs, base + name, QVariant()); // removing an absent entity is fine
        }
        if (!d->commitAndApply(prefs, error)) return QString();
        // Only a service without an IPv4 state gets a lease here; one that is configured again
        // keeps the lease it has. This follows the commit, so a refused configuration publishes no
        // state.
        if (!d->serviceState(serviceID).ipv4 && d->publishLease(serviceID, interface)) d->save();
    }
    d->notify(d);
    return serviceID;
}

// The devices are asked before the store is locked. An interface that is not among them ends the
// call without an entry in "Renewals".
QRV_PlatformNetwork::RenewResult QRV_PlatformNetworkSim::renewDHCP(const QString& interface) {
    bool known = false;
    for (const auto& entry : QRV_PlatformDevices::instance().enumerate({QStringLiteral("net")}))
        if (entry.property(QStringLiteral("INTERFACE")) == interface) known = true;
    if (!known) return RenewResult::NoInterface;
    RenewResult result = RenewResult::Accepted;
    {
        Core::Access access(d.get());
        QVariantList renewals = d->store.value(kRenewals).toList();
        // The request is recorded before its outcome is decided, so refused renewals show up in
        // the list as well.
        renewals.append(interface);
        d->store.insert(kRenewals, renewals);
        if (d->failing("Renew")) {
            result = RenewResult::Failed;
        } else {
            const QString serviceID = d->appliedServiceOf(interface);
            // An interface without an applied service or without a simulated server gets no lease,
            // yet the renewal still counts as accepted.
            if (!serviceID.isEmpty()) d->publishLease(serviceID, interface);
        }
        d->save();
    }
    d->notify(d);
    return result;
}

// Clears the running state only. The preferences and the simulated servers stay, so a later
// renewal or configuration can publish a lease again.
void QRV_PlatformNetworkSim::clearInterfaceState(const QString& serviceID) {
    {
        Core::Access access(d.get());
        QVariantMap s = d->stateMap();
        for (const char* entity : {"DHCP", "IPv4", "DNS"})
            s.remove(stateKey(serviceID, QString::fromLatin1(entity)));
        d->store.insert(kState, s);
        d->save();
    }
    d->notify(d);
}

std::optional<QString> QRV_PlatformNetworkSim::ethernetServiceInterface(const QString& serviceID) {
    if (!isServiceName(serviceID)) return std::nullopt;
    Core::Access access(d.get());
    const QVariantMap entity =
        valueAt(d->preferences(), QStringLiteral("/NetworkServices/%1/Interface").arg(serviceID)).toMap();
    const QString device = entity.value(QStringLiteral("DeviceName")).toString();
    // The type tells Ethernet services from others, such as PPP ones. A missing service gives an
    // empty entity and fails the same test.
    if (entity.value(QStringLiteral("Type")).toString() != QLatin1String("Ethernet") ||
        !isInterfaceName(device))
        return std::nullopt;
    return device;
}

QRV_PlatformNetwork::ServiceState QRV_PlatformNetworkSim::serviceState(const QString& serviceID) {
    Core::Access access(d.get());
    return d->serviceState(serviceID);
}

// The context object is created on the calling thread and the checks are queued to it, so that
// thread needs a running event loop to receive callbacks.
std::unique_ptr<QRV_PlatformNetwork::Watch> QRV_PlatformNetworkSim::watchService(const QString& serviceID,
                                                                                 StateCallback callback) {
    auto state = std::make_shared<WatchState>();
    state->serviceID = serviceID;
    state->callback = std::move(callback);
    // The state at the start is the baseline: the callback is not called for it, only for a later
    // difference.
    state->last = serviceState(serviceID);
    QObject* context = new QObject();
    state->context = context;
    if (!d->path.isEmpty()) {
        // Changes written by the other process: every write renames a new file into the folder.
        auto* files = new QFileSystemWatcher(QStringList{QFileInfo(d->path).absolutePath()}, context);
        std::weak_ptr<Core> weakCore = d;
        std::weak_ptr<WatchState> weakWatch = state;
        QObject::connect(files, &QFileSystemWatcher::directoryChanged, context, [weakCore, weakWatch] {
            const auto core = weakCore.lock();
            const auto watch = weakWatch.lock();
            if (!core || !watch) return;
            // post() expects watchLock to be held, here just as in notify().
            std::lock_guard<std::mutex> guard(core->watchLock);
            Core::post(core, watch);
        });
    }
    {
        std::lock_guard<std::mutex> guard(d->watchLock);
        d->watches.push_back(state);
    }
    return std::make_unique<SimWatch>(d, state);
}

std::optional<QString> QRV_PlatformNetworkSim::wlanInterface() {
    for (const auto& entry : QRV_PlatformDevices::instance().enumerate({QStringLiteral("net")}))
        if (entry.property(QStringLiteral("DEVTYPE")) == QLatin1String("wlan")) {
            const QString name = entry.property(QStringLiteral("INTERFACE"));
            if (isInterfaceName(name)) return name;
        }
    return std::nullopt;
}

// Absent means there is no WLAN interface, no current set or no "AirPort" entity for the
// interface. An entity without "PreferredNetworks" gives an empty list instead.
std::optional<QVariantList> QRV_PlatformNetworkSim::preferredWLANNetworks(const std::optional<QString>&) {
    // The simulated preferences keep every network for every user.
    const auto interface = wlanInterface();
    if (!interface) return std::nullopt;
    Core::Access access(d.get());
    const QVariantMap prefs = d->preferences();
    const QString set = prefs.value(kCurrentSet).toString();
    if (set.isEmpty()) return std::nullopt;
    const QVariant entity =
        valueAt(prefs, set + QStringLiteral("/Network/Interface/%1/AirPort").arg(*interface));
    if (!QRV::isDictionary(entity)) return std::nullopt;
    return entity.toMap().value(QStringLiteral("PreferredNetworks")).toList();
}

QRV_PlatformNetwork::SecretResult QRV_PlatformNetworkSim::storeWLANPassword(const QString& ssid,
                                                                            const QString& password,
                                                                            const std::optional<QString>&) {
    // The simulated store keeps one password a network for every user, as its preferences do.
    QString error;
    // The network's name is the account under the service "AirPort". No Access is taken, since the
    // network store itself is not touched.
    if (QRV_Security::storeSecret(QStringLiteral("AirPort"), ssid, password.toUtf8(), &error))
        return SecretResult::Stored;
    QRV_PlatformLog(QRV_Log_Error, "WLAN password for %@ not stored: %@", ssid, error);
    return SecretResult::Failed;
}

// This and the next three return copies, taken after a reload, so they include what another
// process has saved.
QVariantMap QRV_PlatformNetworkSim::store() {
    Core::Access access(d.get());
    return d->store;
}

QVariantMap QRV_PlatformNetworkSim::preferences() {
    Core::Access access(d.get());
    return d->preferences();
}

QVariantMap QRV_PlatformNetworkSim::applied() {
    Core::Access access(d.get());
    return d->store.value(kApplied).toMap();
}

QVariantMap QRV_PlatformNetworkSim::state() {
    Core::Access access(d.get());
    return d->stateMap();
}

// Replaces one whole top-level part, or removes it for an absent value, without checking its
// content; the readers above cope with parts that are missing or of another type.
void QRV_PlatformNetworkSim::setStorePart(const QString& key, const QVariant& value) {
    {
        Core::Access access(d.get());
        if (QRV::isAbsent(value))
            d->store.remove(key);
        else
            d->store.insert(key, value);
        d->save();
    }
    d->notify(d);
}

void QRV_PlatformNetworkSim::setServiceState(const QString& serviceID, const ServiceState& state) {
    {
        Core::Access access(d.get());
        d->setServiceState(serviceID, state);
        d->save();
    }
    d->notify(d);
}

// The list replaces the earlier one, so an empty list ends all simulated failures. The watches are
// not told, because no service's state depends on it.
void QRV_PlatformNetworkSim::setFailures(const QStringList& operations) {
    Core::Access access(d.get());
    QVariantMap simulate = d->store.value(kSimulate).toMap();
    QVariantList list;
    for (const QString& operation : operations)
        list.append(operation);
    simulate.insert(QStringLiteral("Fail"), list);
    d->store.insert(kSimulate, simulate);
    d->save();
}

// An empty lease takes the server away. State already published stays as it is; the new entry
// counts from the next renewal, or from the next configuration of a service that has no IPv4
// state.
void QRV_PlatformNetworkSim::setDHCPServer(const QString& interface, const QVariantMap& lease) {
    Core::Access access(d.get());
    QVariantMap simulate = d->store.value(kSimulate).toMap();
    QVariantMap servers = simulate.value(QStringLiteral("DHCP Servers")).toMap();
    if (lease.isEmpty())
        servers.remove(interface);
    else
        servers.insert(interface, lease);
    simulate.insert(QStringLiteral("DHCP Servers"), servers);
    d->store.insert(kSimulate, simulate);
    d->save();
}
