/*
 * Routes notifications by name and sender through one process-wide list guarded by a mutex.
 * Creating an observer puts its state in the list, and destroying it takes the state out. Posting
 * picks the matching states under the lock, then queues one call per state on the thread that
 * state remembers. List, observer and queued calls share ownership of the state, so a queued call
 * can still read it after the observer is gone.
 */
#include "Core/QRV_Framework_NSNotification.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Thread.h"

#include <atomic>
#include <mutex>
#include <vector>

struct QRV_Framework_NSNotification::State {
    Invocation invocation;
    QString name;
    QVariant sender;
    // Weak, so a registered observer does not keep its thread object alive.
    std::weak_ptr<QRV_Framework_Thread> thread;
    // Cleared when the observer is destroyed: notifications already on their way are then dropped.
    std::atomic<bool> alive{true};
};

namespace {

struct Hub {
    std::mutex mutex;
    std::vector<std::shared_ptr<QRV_Framework_NSNotification::State>> observers;
};

Hub& hub() {
    // Never deleted, so observers destroyed during static destruction at exit still find a valid
    // mutex and list.
    static Hub* instance = new Hub();
    return *instance;
}

} // namespace

std::shared_ptr<QRV_Framework_NSNotification> QRV_Framework_NSNotification::CreateOberserver(Invocation invocation,
                                                                                             const QString& name,
                                                                                             const QVariant& sender) {
    QRV_Assert(invocation && !name.isEmpty());
    const QRV_Framework_ThreadRef thread = QRV_Framework_Thread::currentThread();
    QRV_Assert(thread);
    // The constructor is private, which rules out std::make_shared here.
    std::shared_ptr<QRV_Framework_NSNotification> observer(new QRV_Framework_NSNotification());
    observer->m_state = std::make_shared<State>();
    observer->m_state->invocation = std::move(invocation);
    observer->m_state->name = name;
    observer->m_state->sender = sender;
    observer->m_state->thread = thread;
    Hub& h = hub();
    std::lock_guard lock(h.mutex);
    h.observers.push_back(observer->m_state);
    return observer;
}

QRV_Framework_NSNotification::~QRV_Framework_NSNotification() {
    if (!m_state) return;
    // Cleared before waiting for the lock, so calls already queued see it even while a post holds
    // the mutex.
    m_state->alive.store(false);
    Hub& h = hub();
    std::lock_guard lock(h.mutex);
    std::erase(h.observers, m_state);
}

void QRV_Framework_NSNotification::Post(const QString& name, const QVariant& sender, const QVariantMap& userInfo) {
    // Collected first and invoked after the lock is released, so an invocation that posts, creates
    // or destroys observers cannot deadlock on the hub's mutex.
    std::vector<std::shared_ptr<State>> matching;
    {
        Hub& h = hub();
        std::lock_guard lock(h.mutex);
        for (const auto& state : h.observers) {
            if (state->name != name) continue;
            if (state->sender.isValid() && !QRV::equal(state->sender, sender)) continue;
            matching.push_back(state);
        }
    }
    const QRV_Framework_Notification notification{name, sender, userInfo};
    for (const auto& state : matching) {
        const QRV_Framework_ThreadRef thread = state->thread.lock();
        if (!thread) continue;
        thread->QRV_Framework_Thread_Invoke([state, notification] {
            // Tested when the call runs, not when it is queued, since the observer may be
            // destroyed in between.
            if (state->alive.load()) state->invocation(notification);
        });
    }
}

void QRV_Framework_NSNotification::Invoke(const QRV_Framework_Notification& notification) {
    if (m_state && m_state->alive.load()) m_state->invocation(notification);
}

QString QRV_Framework_NSNotification::description() const {
    return QStringLiteral("<QRV_Framework_NSNotification %1>").arg(m_state ? m_state->name : QString());
}
