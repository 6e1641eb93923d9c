#include "Platform/Devices/QRV_PlatformDevicesSim.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>

#include <algorithm>

struct QRV_PlatformDevicesSim::WatchState {
    QStringList subsystems;
    Callback callback;
    QPointer<QObject> context; // lives on the watching thread
};

class QRV_PlatformDevicesSim::SimWatch : public QRV_PlatformDevices::Watch {
public:
    SimWatch(QRV_PlatformDevicesSim* owner, std::shared_ptr<WatchState> state)
        : m_owner(owner), m_state(std::move(state)) {}
    ~SimWatch() override {
        {
            std::lock_guard<std::mutex> guard(m_owner->m_lock);
            auto& list = m_owner->m_watches;
            list.erase(std::remove(list.begin(), list.end(), m_state), list.end());
        }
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
    for (const auto& e : m_entries)
        if (subsystems.isEmpty() || subsystems.contains(e.subsystem)) result.append(e);
    return result;
}

std::optional<QRV_PlatformDeviceEntry> QRV_PlatformDevicesSim::entry(const QString& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& e : m_entries)
        if (e.path == path) return e;
    return std::nullopt;
}

std::unique_ptr<QRV_PlatformDevices::Watch> QRV_PlatformDevicesSim::watch(const QStringList& subsystems,
                                                                          Callback callback) {
    auto state = std::make_shared<WatchState>();
    state->subsystems = subsystems;
    state->callback = std::move(callback);
    state->context = new QObject();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_watches.push_back(state);
    }
    return std::make_unique<SimWatch>(this, state);
}

void QRV_PlatformDevicesSim::announce(Action action, const QRV_PlatformDeviceEntry& entry) {
    std::vector<std::shared_ptr<WatchState>> watches;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        watches = m_watches;
    }
    for (const auto& w : watches) {
        if (!w->subsystems.isEmpty() && !w->subsystems.contains(entry.subsystem)) continue;
        QObject* context = w->context.data();
        if (!context) continue;
        Callback callback = w->callback;
        QMetaObject::invokeMethod(context, [callback, action, entry] { callback(action, entry); },
                                  Qt::QueuedConnection);
    }
}

bool QRV_PlatformDevicesSim::add(const QRV_PlatformDeviceEntry& entry) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto exists = [&](const QString& path) {
            return std::any_of(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.path == path; });
        };
        if (entry.path.isEmpty() || exists(entry.path)) return false;
        if (!entry.parentPath.isEmpty() && !exists(entry.parentPath)) return false;
        m_entries.push_back(entry);
    }
    announce(Added, entry);
    return true;
}

void QRV_PlatformDevicesSim::removeLocked(const QString& path, QList<QRV_PlatformDeviceEntry>* removed) {
    QStringList children;
    for (const auto& e : m_entries)
        if (e.parentPath == path) children.append(e.path);
    for (const QString& child : children) removeLocked(child, removed);
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.path == path; });
    if (it == m_entries.end()) return;
    removed->append(*it);
    m_entries.erase(it);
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

int QRV_PlatformDevicesSim::reenumerateCount(const QString& path) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_reenumerated.find(path);
    return it == m_reenumerated.end() ? 0 : it->second;
}
