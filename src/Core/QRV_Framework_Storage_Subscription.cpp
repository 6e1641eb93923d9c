#include "Core/QRV_Framework_Storage_Subscription.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"

QRV_Framework_Storage_Subscription::QRV_Framework_Storage_Subscription(QRV_Framework_StorageRef storage,
                                                                       QRV_Framework_ThreadRef thread,
                                                                       QString element, bool forChildren)
    : m_storage(std::move(storage)), m_thread(thread), m_queue(thread ? thread->GetPackageQueue() : nullptr),
      m_element(std::move(element)), m_forChildren(forChildren) {}

QRV_Framework_Storage_Subscription::~QRV_Framework_Storage_Subscription() = default;

std::pair<std::shared_ptr<QRV_Framework_Storage_Subscription>, QRV_Framework_Storage_SubscriptionRef>
QRV_Framework_Storage_Subscription::Make(QRV_Framework_StorageRef storage, QRV_Framework_ThreadRef thread,
                                         QString element, bool forChildren) {
    // Two reference counts on one object: the internal one (the node's collection, queued packages) keeps
    // it alive; the owner's one, when it runs out, ends the subscription.
    std::shared_ptr<QRV_Framework_Storage_Subscription> internal(new QRV_Framework_Storage_Subscription(
        std::move(storage), std::move(thread), std::move(element), forChildren));
    QRV_Framework_Storage_SubscriptionRef owner(
        internal.get(), [internal](QRV_Framework_Storage_Subscription* subscription) mutable {
            const auto keep = std::move(internal);
            subscription->End();
        });
    return {std::move(internal), std::move(owner)};
}

void QRV_Framework_Storage_Subscription::End() {
    std::lock_guard subscriptionLock(QRV_Framework_Storage::SubscriptionLock());
    if (m_ended.exchange(true)) return;
    m_storage->unregister(this);
}

void QRV_Framework_Storage_Subscription::Queue(
    const std::shared_ptr<QRV_Framework_Storage_Subscription>& self, const QRV_Framework_StorageRef& storage,
    const QString& element, const QVariant& value) {
    // A change of the subscribed node itself travels without the node, and one of the subscription's own
    // element (a node subscription's null one included) without the element: the subscription holds them
    // already, and every reference taken here is one more shared count raised and dropped per
    // notification.
    if (!m_queue) return;
    const bool ownElement = element.isNull() == m_element.isNull() && element == m_element;
    bool wake = false;
    m_queue->QueueNotificationDeferringWake(
        self,
        QRV_Framework_CommandPackage::Notification{nullptr, storage == m_storage ? nullptr : storage,
                                                   ownElement ? QString() : element, value, ownElement},
        wake);
    // Only the package that finds no wake-up pending needs the thread itself; a thread that is gone has
    // closed its queue.
    if (!wake) return;
    if (QRV_Framework_ThreadRef thread = m_thread.lock())
        QRV_Framework_Storage_DeferredWakes::Add(std::move(thread));
}

namespace {
struct DeferredWakeList {
    int depth = 0;
    std::vector<QRV_Framework_ThreadRef> threads;
};
thread_local DeferredWakeList t_deferredWakes;
} // namespace

QRV_Framework_Storage_DeferredWakes::QRV_Framework_Storage_DeferredWakes() {
    ++t_deferredWakes.depth;
}

QRV_Framework_Storage_DeferredWakes::~QRV_Framework_Storage_DeferredWakes() {
    if (--t_deferredWakes.depth > 0 || t_deferredWakes.threads.empty()) return;
    std::vector<QRV_Framework_ThreadRef> threads;
    threads.swap(t_deferredWakes.threads);
    for (const auto& thread : threads)
        thread->WakeForQueue();
}

void QRV_Framework_Storage_DeferredWakes::Add(QRV_Framework_ThreadRef thread) {
    // Only a package that finds no wake-up pending asks for one, so a thread is seldom listed twice (and a
    // second wake-up is harmless).
    if (t_deferredWakes.depth > 0)
        t_deferredWakes.threads.push_back(std::move(thread));
    else
        thread->WakeForQueue();
}

QRV_Framework_ThreadRef QRV_Framework_Storage_Subscription::GetThread() const {
    return m_thread.lock();
}

void QRV_Framework_Storage_Subscription::SetInvocation(QRV_Framework_Storage_Invocation invocation) {
    auto shared = invocation ? std::make_shared<const QRV_Framework_Storage_Invocation>(std::move(invocation))
                             : nullptr;
    std::lock_guard lock(m_invocationMutex);
    m_invocation.swap(shared);
    m_invocationVersion.fetch_add(1, std::memory_order_release);
    // The replaced diversion goes after the lock is let go (its captures may be anything).
}

void QRV_Framework_DivertSubscriptions_Invocation(const QRV_Framework_Storage_SubscriptionSet& subscriptions,
                                                  const QRV_Framework_Storage_Invocation& invocation) {
    for (const auto& subscription : subscriptions) {
        if (subscription) subscription->SetInvocation(invocation);
    }
}

void QRV_Framework_Storage_Subscription::_Deliver(
    const QRV_Framework_CommandPackage::Notification& notification,
    const QRV_Framework_CommandPackage::Notification& first, QRV_Framework_Thread& thread) {
    QRV_Framework_Storage_Subscription* const subscription =
        notification.subscription ? notification.subscription.get() : first.subscription.get();
    // Notifications queued before the subscription ended are dropped here.
    if (!subscription || subscription->m_ended.load()) return;
    // The diversion is read again only when it has been set since the last delivery. The local copy keeps
    // it alive through a handler that replaces it, or that delivers again from a modal loop.
    const std::uint64_t version = subscription->m_invocationVersion.load(std::memory_order_acquire);
    if (version != subscription->m_deliveryVersion) {
        std::shared_ptr<const QRV_Framework_Storage_Invocation> current;
        {
            std::lock_guard lock(subscription->m_invocationMutex);
            current = subscription->m_invocation;
        }
        subscription->m_deliveryInvocation.swap(current);
        subscription->m_deliveryVersion = version;
    }
    const std::shared_ptr<const QRV_Framework_Storage_Invocation> invocation =
        subscription->m_deliveryInvocation;
    const QRV_Framework_StorageRef& node =
        notification.storage ? notification.storage : subscription->m_storage;
    const QString& element =
        notification.subscriptionElement ? subscription->m_element : notification.element;
    if (invocation)
        (*invocation)(node, element, notification.value);
    else
        thread.QRV_Framework_Storage_NotificationFor_Value(node, element, notification.value);
}

QString QRV_Framework_Storage_Subscription::_AccessKey(const QString& key) const {
    if (key.isNull()) {
        // A node subscription or one for every element has no element name to stand in for the key.
        QRV_AssertObject(!m_element.isEmpty(), QVariant(description()));
        return m_element;
    }
    QRV_AssertObject(!key.isEmpty(), QVariant(description()));
    return key;
}

QVariant QRV_Framework_Storage_Subscription::_AccessGet(const QString& key, bool forceReal) {
    return m_storage->_AccessGet(key, forceReal);
}

void QRV_Framework_Storage_Subscription::_AccessSet(const QVariant& value, const QString& key) {
    m_storage->_AccessSet(value, key);
}

std::recursive_mutex& QRV_Framework_Storage_Subscription::_AccessLock() {
    return m_storage->m_elementLock;
}

bool QRV_Framework_Storage_Subscription::_AccessToleratesForeignValues() const {
    return m_storage->m_isPreferences;
}

QString QRV_Framework_Storage_Subscription::description() const {
    const QString kind = m_element.isNull() ? QStringLiteral("nodes")
                         : m_forChildren    ? QStringLiteral("children ") + m_element
                                            : m_element;
    return QStringLiteral("<QRV_Framework_Storage_Subscription %1 %2>").arg(m_storage->GetPath(), kind);
}
