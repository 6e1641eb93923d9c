/*
 * Keeps a device tree in memory and plays hardware events on it. loadConfiguration() fills it
 * through loadJson(), add() and addSwitchRule(). Arrivals and removals edit the tree under m_lock
 * and call announce() after releasing it, because announce() takes the same non-recursive lock;
 * watchers then get the event as a queued call on their own thread. eject(), setProperty() and
 * vendorSwitchProgramStarted() can set off a switch rule, which removes a device and adds the
 * entries it comes back as.
 */
#include "Platform/Devices/QRV_PlatformDevicesSim.h"

#include "Platform/Foundation/QRV_SystemPaths.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMetaObject>
#include <QtCore/QObject>

#include <algorithm>

struct QRV_PlatformDevicesSim::WatchState {
    QStringList subsystems;
    Callback callback;
    QPointer<QObject> context; // lives on the watching thread
};

// Holds a plain pointer to the tree, so the tree must outlive its watches.
class QRV_PlatformDevicesSim::SimWatch : public QRV_PlatformDevices::Watch {
public:
    SimWatch(QRV_PlatformDevicesSim* owner, std::shared_ptr<WatchState> state)
        : m_owner(owner), m_state(std::move(state)) {}
    ~SimWatch() override {
        // Under the lock that announcing holds, so no announcement can post to the context while it goes.
        std::lock_guard<std::mutex> guard(m_owner->m_lock);
        auto& list = m_owner->m_watches;
        list.erase(std::remove(list.begin(), list.end(), m_state), list.end());
        // This has to run on the context's own thread; from another one, a delivery could be
        // running at that very moment.
        delete m_state->context.data(); // queued deliveries to it are dropped with it
    }

private:
    QRV_PlatformDevicesSim* m_owner;
    std::shared_ptr<WatchState> m_state;
};

QRV_PlatformDevicesSim::QRV_PlatformDevicesSim() = default;
QRV_PlatformDevicesSim::~QRV_PlatformDevicesSim() = default;

QList<QRV_PlatformDeviceEntry> QRV_PlatformDevicesSim::enumerate(const QStringList& subsystems) {
    std::lock_guard<std::mutex> guard(m_lock);
    QList<QRV_PlatformDeviceEntry> result;
    // m_entries is in order of arrival, and add() refuses an entry whose parent is not there yet,
    // so parents come first without any sorting.
    for (const auto& e : m_entries)
        if (subsystems.isEmpty() || subsystems.contains(e.subsystem)) result.append(e);
    return result;
}

std::optional<QRV_PlatformDeviceEntry> QRV_PlatformDevicesSim::entry(const QString& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_index.constFind(path);
    if (it == m_index.constEnd()) return std::nullopt;
    return m_entries[size_t(*it)];
}

std::unique_ptr<QRV_PlatformDevices::Watch> QRV_PlatformDevicesSim::watch(const QStringList& subsystems,
                                                                          Callback callback) {
    auto state = std::make_shared<WatchState>();
    state->subsystems = subsystems;
    state->callback = std::move(callback);
    // Made on the calling thread, so that calls queued to it run in that thread's event loop.
    state->context = new QObject();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_watches.push_back(state);
    }
    return std::make_unique<SimWatch>(this, state);
}

void QRV_PlatformDevicesSim::announce(Action action, const QRV_PlatformDeviceEntry& entry) {
    // Posting only queues the deliveries, so holding the lock calls nothing back; it keeps a watch that
    // ends on its own thread from deleting its context between the look and the post.
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& w : m_watches) {
        if (!w->subsystems.isEmpty() && !w->subsystems.contains(entry.subsystem)) continue;
        QObject* context = w->context.data();
        if (!context) continue;
        // The queued call has its own copies of callback and entry, so it can still report an
        // entry that has left the tree by the time it runs.
        Callback callback = w->callback;
        QMetaObject::invokeMethod(context, [callback, action, entry] { callback(action, entry); },
                                  Qt::QueuedConnection);
    }
}

// Returns false and announces nothing for an empty or known path, or for a parent that is not in
// the tree. These checks also keep cycles out, which the walk in removeLocked() needs in order to
// end.
bool QRV_PlatformDevicesSim::add(const QRV_PlatformDeviceEntry& entry) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (entry.path.isEmpty() || m_index.contains(entry.path)) return false;
        if (!entry.parentPath.isEmpty() && !m_index.contains(entry.parentPath)) return false;
        // This is the position the entry is about to take, so the size is read before push_back.
        m_index.insert(entry.path, qsizetype(m_entries.size()));
        m_entries.push_back(entry);
    }
    announce(Added, entry);
    return true;
}

// The caller holds m_lock and announces what lands in removed. Example: with /a, its children /b
// and /c in that order, and /d below /b, removing /a fills removed with /d, /b, /c, /a. An unknown
// path leaves removed empty, which callers read as nothing done.
void QRV_PlatformDevicesSim::removeLocked(const QString& path, QList<QRV_PlatformDeviceEntry>* removed) {
    const auto root = m_index.constFind(path);
    if (root == m_index.constEnd()) return;
    // A tree read from a file can be as deep or as wide as the file is long: the subtree is walked with a
    // stack of our own and the entries are dropped in one pass, never one scan per entry.
    QHash<QString, QList<qsizetype>> children; // in order of arrival
    for (qsizetype i = 0; i < qsizetype(m_entries.size()); ++i) {
        if (!m_entries[size_t(i)].parentPath.isEmpty()) children[m_entries[size_t(i)].parentPath].append(i);
    }
    struct Step {
        qsizetype entry;
        qsizetype nextChild;
    };
    std::vector<Step> stack{{*root, 0}};
    std::vector<bool> gone(m_entries.size(), false);
    while (!stack.empty()) {
        const qsizetype at = stack.back().entry;
        const auto kids = children.constFind(m_entries[size_t(at)].path);
        if (kids != children.constEnd() && stack.back().nextChild < kids->size()) {
            // The counter moves on before the push, so when this child is finished its parent goes
            // on with the next one.
            stack.push_back({kids->at(stack.back().nextChild++), 0});
            continue;
        }
        // Deepest first: an entry goes after all of its descendants.
        removed->append(m_entries[size_t(at)]);
        gone[size_t(at)] = true;
        stack.pop_back();
    }
    std::vector<QRV_PlatformDeviceEntry> kept;
    kept.reserve(m_entries.size());
    // Dropping entries shifts the later ones, so the kept ones are indexed anew: with positions 1
    // and 3 of five gone, position 4 becomes 2.
    m_index.clear();
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (gone[i]) continue;
        m_index.insert(m_entries[i].path, qsizetype(kept.size()));
        kept.push_back(std::move(m_entries[i]));
    }
    m_entries.swap(kept);
}

bool QRV_PlatformDevicesSim::remove(const QString& path) {
    QList<QRV_PlatformDeviceEntry> removed;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        removeLocked(path, &removed);
    }
    for (const auto& e : removed) announce(Removed, e);
    return !removed.isEmpty();
}

// Takes the whole subtree out and adds it again from the copies in removed, with the properties it
// had. The removals are queued before the first arrival. False means that the path was not there,
// and nothing is counted.
bool QRV_PlatformDevicesSim::reenumerate(const QString& path) {
    QList<QRV_PlatformDeviceEntry> removed;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        removeLocked(path, &removed);
        if (removed.isEmpty()) return false;
        ++m_reenumerated[path];
    }
    for (const auto& e : removed) announce(Removed, e);
    // Back in the order they first came: parents before children.
    for (auto it = removed.crbegin(); it != removed.crend(); ++it) add(*it);
    return true;
}

void QRV_PlatformDevicesSim::reenumeratedByService(const QString& usbDevice) {
    reenumerate(usbDevice);
}

int QRV_PlatformDevicesSim::reenumerateCount(const QString& path) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_reenumerated.find(path);
    return it == m_reenumerated.end() ? 0 : it->second;
}

void QRV_PlatformDevicesSim::addSwitchRule(const SwitchRule& rule) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_rules.push_back(rule);
}

// Plays the first rule for this trigger and device, once: the rule is taken out, so a second rule
// for the same pair serves the next trigger. False means that no rule matched and the tree is
// unchanged.
bool QRV_PlatformDevicesSim::applySwitch(Trigger trigger, const QString& device) {
    SwitchRule rule;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto it = std::find_if(m_rules.begin(), m_rules.end(), [&](const SwitchRule& r) {
            return r.trigger == trigger && r.device == device;
        });
        if (it == m_rules.end()) return false;
        // Copied and erased under the lock but played without it, since remove() and add() lock
        // for themselves.
        rule = *it;
        m_rules.erase(it);
    }
    remove(device);
    // An entry's parent must stand before it in comeBack or be in the tree already, or add()
    // refuses it.
    for (const QRV_PlatformDeviceEntry& e : rule.comeBack) add(e);
    return true;
}

void QRV_PlatformDevicesSim::vendorSwitchProgramStarted(const QString& usbDevice) {
    applySwitch(Trigger::VendorProgram, usbDevice);
}

bool QRV_PlatformDevicesSim::eject(const QRV_PlatformDeviceEntry& medium) {
    // Looked up afresh, so that the climb to the USB device starts from the tree's entry and not
    // from the caller's copy.
    const std::optional<QRV_PlatformDeviceEntry> present = entry(medium.path);
    if (!present) return false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_ejected.append(medium.path);
    }
    // A medium with no usb_device at or above it, or with no rule for that device, still counts as
    // ejected; it just stays in the tree.
    if (const auto usb = findAncestor(*present, QStringLiteral("usb"), QStringLiteral("usb_device")))
        applySwitch(Trigger::Eject, usb->path);
    return true;
}

bool QRV_PlatformDevicesSim::setProperty(const QString& path, const QString& name, const QVariant& value) {
    std::optional<QRV_PlatformDeviceEntry> changed;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto it = m_index.constFind(path);
        if (it == m_index.constEnd()) return false;
        QRV_PlatformDeviceEntry& e = m_entries[size_t(*it)];
        e.properties.insert(name, value);
        // Copied for the climb below, which calls entry() and so must run without the lock.
        changed = e;
        m_propertiesSet.append(PropertySet{path, name, value});
    }
    bool isOne = false;
    const int number = value.toInt(&isOne);
    // isOne only says that value converted to a number: the text "1" and the number 1 both switch,
    // while "on" does not convert and 2 fails the second test.
    if (name == QLatin1String("USBModemMode") && isOne && number == 1) {
        if (const auto usb = findAncestor(*changed, QStringLiteral("usb"), QStringLiteral("usb_device")))
            applySwitch(Trigger::ModemModeProperty, usb->path);
    }
    return true;
}

QStringList QRV_PlatformDevicesSim::ejected() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ejected;
}

QList<QRV_PlatformDevicesSim::PropertySet> QRV_PlatformDevicesSim::propertiesSet() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_propertiesSet;
}

namespace {

// Returns false without a Path or Subsystem; a missing DevType or Parent is left empty. Property
// values that are neither text nor number, such as true or null, leave no key.
bool entryFromJson(const QJsonValue& value, QRV_PlatformDeviceEntry* entry) {
    if (!value.isObject()) return false;
    const QJsonObject o = value.toObject();
    entry->path = o.value(QLatin1String("Path")).toString();
    entry->subsystem = o.value(QLatin1String("Subsystem")).toString();
    entry->devType = o.value(QLatin1String("DevType")).toString();
    entry->parentPath = o.value(QLatin1String("Parent")).toString();
    if (entry->path.isEmpty() || entry->subsystem.isEmpty()) return false;
    const QJsonObject properties = o.value(QLatin1String("Properties")).toObject();
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        // Properties are texts, as udev gives them; a number written without quotes is taken as its text.
        if (it.value().isString()) entry->properties.insert(it.key(), it.value().toString());
        else if (it.value().isDouble()) entry->properties.insert(it.key(), QString::number(it.value().toInteger()));
    }
    return true;
}

} // namespace

// Returns false only when the text is no JSON object. Otherwise it returns true and lists the
// skipped items in error, so a caller that wants to know of them also tests error for emptiness.
// What was added before a problem stays.
bool QRV_PlatformDevicesSim::loadJson(const QByteArray& json, QString* error) {
    QStringList problems;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (!document.isObject()) {
        if (error)
            *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                 : QStringLiteral("not a JSON object");
        return false;
    }
    const QJsonObject root = document.object();
    const QJsonArray devices = root.value(QLatin1String("Devices")).toArray();
    for (qsizetype i = 0; i < devices.size(); ++i) {
        QRV_PlatformDeviceEntry e;
        // add() sees the devices in file order, so a child listed before its parent is reported
        // here and skipped.
        if (!entryFromJson(devices.at(i), &e)) problems.append(QStringLiteral("Devices[%1]: no Path or Subsystem").arg(i));
        else if (!add(e)) problems.append(QStringLiteral("Devices[%1]: duplicate path or missing parent").arg(i));
    }
    const QJsonArray rules = root.value(QLatin1String("Switch Rules")).toArray();
    for (qsizetype i = 0; i < rules.size(); ++i) {
        const QJsonObject o = rules.at(i).toObject();
        SwitchRule rule;
        const QString trigger = o.value(QLatin1String("Trigger")).toString();
        if (trigger == QLatin1String("Eject")) rule.trigger = Trigger::Eject;
        else if (trigger == QLatin1String("USBModemMode")) rule.trigger = Trigger::ModemModeProperty;
        else if (trigger == QLatin1String("Switch HuaweiHTTP")) rule.trigger = Trigger::VendorProgram;
        else {
            problems.append(QStringLiteral("Switch Rules[%1]: unknown trigger \"%2\"").arg(i).arg(trigger));
            continue;
        }
        rule.device = o.value(QLatin1String("Device")).toString();
        // One bad entry drops the whole rule. An empty or missing Announce is complete and means
        // that the device just leaves.
        bool complete = !rule.device.isEmpty();
        const QJsonArray comeBack = o.value(QLatin1String("Announce")).toArray();
        for (const QJsonValue& v : comeBack) {
            QRV_PlatformDeviceEntry e;
            if (!entryFromJson(v, &e)) complete = false;
            else rule.comeBack.append(e);
        }
        if (!complete) {
            problems.append(QStringLiteral("Switch Rules[%1]: no Device, or an entry without Path or Subsystem").arg(i));
            continue;
        }
        addSwitchRule(rule);
    }
    if (error) *error = problems.join(QLatin1String("; "));
    return true;
}

QString QRV_PlatformDevicesSim::configurationPath() {
    return QRV_SystemPath(QStringLiteral("/etc/qrv-sim/Devices.json"));
}

void QRV_PlatformDevicesSim::loadConfiguration() {
    // The file is the test's or the demo's own; anything it gets wrong is skipped, never fatal.
    const auto readFile = [](const QString& path) {
        QFile f(path);
        // A file that cannot be opened reads as empty, which then does not parse; at most 16 MiB
        // are read.
        return f.open(QIODevice::ReadOnly) ? f.read(16 * 1024 * 1024) : QByteArray();
    };
    const QString scenario = QRV_SimScenarioPath();
    if (!scenario.isEmpty()) {
        const QByteArray json = readFile(scenario);
        const QJsonDocument document = QJsonDocument::fromJson(json);
        // A scenario with a Devices key takes the place of the default file, even when some of its
        // devices are refused. One without that key, or one that does not parse, falls through to
        // the default file.
        if (document.isObject() && document.object().contains(QLatin1String("Devices"))) {
            QString error;
            if (!loadJson(json, &error) || !error.isEmpty())
                qWarning("sim devices: %s: %s", qPrintable(scenario), qPrintable(error));
            return;
        }
    }
    const QString path = configurationPath();
    if (!QFile::exists(path)) return;
    QString error;
    // loadJson() can return true with problems listed, so both results are tested.
    if (!loadJson(readFile(path), &error) || !error.isEmpty())
        qWarning("sim devices: %s: %s", qPrintable(path), qPrintable(error));
}
