/*
 * Keeps the simulated flags, the hosts asked for and the list of watches in one mutex-guarded
 * block that the object and its watches share, so a watch may outlive the object that made it.
 * Setting the flags stores them under the lock and then posts a call to the receiver of each
 * registered watch; a watch registers itself when built and leaves the list when destroyed. The
 * callbacks run later, from an event loop, so they may call back into this class without meeting
 * the held lock.
 */
#include "Platform/Network/QRV_PlatformNetStateSim.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>

#include <cstdlib>

struct QRV_PlatformNetStateSim::Shared {
    mutable std::mutex mutex;
    std::optional<quint32> flags = QRV_PlatformNetState::Reachable;
    QStringList asked;
    // Each watch's receiver lives on its watching thread; the call is posted to it.
    std::vector<std::pair<QPointer<QObject>, std::shared_ptr<std::function<void()>>>> watches;
};

class QRV_PlatformNetStateSim::SimWatch : public QRV_PlatformNetState::Watch {
public:
    SimWatch(std::shared_ptr<Shared> d, std::function<void()> changed)
        : m_d(std::move(d)), m_receiver(new QObject()),
          m_changed(std::make_shared<std::function<void()>>(std::move(changed))) {
        std::lock_guard<std::mutex> guard(m_d->mutex);
        m_d->watches.emplace_back(m_receiver, m_changed);
    }
    ~SimWatch() override {
        {
            std::lock_guard<std::mutex> guard(m_d->mutex);
            // The pointer, not the function, identifies the entry, so two watches given equal
            // callbacks stay apart.
            std::erase_if(m_d->watches, [this](const auto& w) { return w.second == m_changed; });
        }
        // Deleted here, on its own thread: a call posted to it and not yet run goes with it.
        delete m_receiver;
    }

private:
    std::shared_ptr<Shared> m_d;
    QObject* m_receiver;
    std::shared_ptr<std::function<void()>> m_changed;
};

QRV_PlatformNetStateSim::QRV_PlatformNetStateSim() : d(std::make_shared<Shared>()) {
    if (const char* env = std::getenv("QRV_SIM_REACHABILITY_FLAGS")) {
        bool ok = false;
        // Base 0 takes decimal, hexadecimal and octal: "2" and "0x2" both give 2. Text that does
        // not parse leaves the default in place.
        const quint32 flags = QByteArray(env).trimmed().toUInt(&ok, 0);
        if (ok) d->flags = flags;
    }
}

QRV_PlatformNetStateSim::~QRV_PlatformNetStateSim() = default;

std::optional<quint32> QRV_PlatformNetStateSim::reachabilityFlags(const QString& host, QString* error) {
    std::lock_guard<std::mutex> guard(d->mutex);
    d->asked << host;
    if (!d->flags && error) *error = QStringLiteral("the simulated reachability is off");
    return d->flags;
}

std::unique_ptr<QRV_PlatformNetState::Watch>
QRV_PlatformNetStateSim::watchNetwork(std::function<void()> changed, QString*) {
    return std::make_unique<SimWatch>(d, std::move(changed));
}

void QRV_PlatformNetStateSim::setReachabilityFlags(std::optional<quint32> flags) {
    {
        std::lock_guard<std::mutex> guard(d->mutex);
        d->flags = flags;
    }
    // Called after the block above has released the mutex: notifyChanged() locks it again, and
    // std::mutex is not recursive.
    notifyChanged();
}

QStringList QRV_PlatformNetStateSim::askedHosts() const {
    std::lock_guard<std::mutex> guard(d->mutex);
    return d->asked;
}

void QRV_PlatformNetStateSim::notifyChanged() {
    std::lock_guard<std::mutex> guard(d->mutex);
    for (const auto& [receiver, changed] : d->watches) {
        if (!receiver) continue;
        std::weak_ptr<std::function<void()>> weak = changed;
        QMetaObject::invokeMethod(
            receiver.data(),
            [weak] {
                if (const auto call = weak.lock()) (*call)();
            },
            Qt::QueuedConnection);
    }
}
