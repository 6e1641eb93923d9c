// A subscription to storage changes: one element (or every element) of a node, of every child of a node,
// or the children of a node themselves. It is told, on the framework thread that made it, by "Notify"
// packages: QRV_Framework_Storage_NotificationFor_Value(node, element, value) of that thread, or of the
// diversion target.
//
// The subscription belongs to the caller that made it: it ends as soon as the caller drops its last
// std::shared_ptr to it. It then leaves its node's collection at once, and the notifications already
// queued for it are dropped on arrival.
//
// It offers the node's typed accessors; a null key means its element name.
#pragma once

#include "Core/QRV_Framework_CommandPackage.h"
#include "Core/_QRV_Framework_Storage_Access_Protocol.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QRV_Framework_Storage;
class QRV_Framework_Thread;
struct QRV_Framework_Thread_PackageQueue;

using QRV_Framework_StorageRef = std::shared_ptr<QRV_Framework_Storage>;
using QRV_Framework_ThreadRef = std::shared_ptr<QRV_Framework_Thread>;
class QRV_Framework_Storage_Subscription;
using QRV_Framework_Storage_SubscriptionRef = std::shared_ptr<QRV_Framework_Storage_Subscription>;

// A diversion target: called with the node (for a children subscription the child), the element (null for
// node events) and the value (absent when removed).
using QRV_Framework_Storage_Invocation =
    std::function<void(const QRV_Framework_StorageRef& node, const QString& element, const QVariant& value)>;

class QRV_Framework_Storage_Subscription : public QRV_Object, public _QRV_Framework_Storage_Access_Protocol {
public:
    ~QRV_Framework_Storage_Subscription() override;

    QRV_Framework_StorageRef GetStorage() const { return m_storage; }
    QRV_Framework_ThreadRef GetThread() const;
    // Null for a node subscription, "" for every element.
    QString GetElementName() const { return m_element; }
    bool IsForChildren() const { return m_forChildren; }
    bool IsNodeSubscription() const { return m_element.isNull(); }
    bool IsEnded() const { return m_ended.load(); }

    // Sets or replaces the diversion (a null function removes it). Read at delivery time, so a diversion set
    // right after subscribing also receives the initial notifications.
    void SetInvocation(QRV_Framework_Storage_Invocation invocation);

    QString description() const override;

    // The "Notify" delivery on the subscriber's thread (called by the thread's dispatch): drops the
    // package of an ended subscription, else calls the diversion or the thread's notification operation.
    // first is the package's first notification, whose subscription a joined one without its own shares.
    static void _Deliver(const QRV_Framework_CommandPackage::Notification& notification,
                         const QRV_Framework_CommandPackage::Notification& first,
                         QRV_Framework_Thread& thread);

protected:
    QString _AccessKey(const QString& key) const override;
    QVariant _AccessGet(const QString& key, bool forceReal) override;
    void _AccessSet(const QVariant& value, const QString& key) override;
    std::recursive_mutex& _AccessLock() override;
    bool _AccessToleratesForeignValues() const override;

private:
    friend class QRV_Framework_Storage;

    QRV_Framework_Storage_Subscription(QRV_Framework_StorageRef storage, QRV_Framework_ThreadRef thread,
                                       QString element, bool forChildren);
    // Makes the internal reference (held by the node's collection and by queued packages) and the owner's
    // reference, whose end ends the subscription.
    static std::pair<std::shared_ptr<QRV_Framework_Storage_Subscription>,
                     QRV_Framework_Storage_SubscriptionRef>
    Make(QRV_Framework_StorageRef storage, QRV_Framework_ThreadRef thread, QString element, bool forChildren);
    void End();
    // Queues a "Notify" notification to the subscribing thread.
    void Queue(const std::shared_ptr<QRV_Framework_Storage_Subscription>& self,
               const QRV_Framework_StorageRef& storage, const QString& element, const QVariant& value);

    QRV_Framework_StorageRef m_storage;
    std::weak_ptr<QRV_Framework_Thread> m_thread;
    // The thread's queue, where notifications go without a reference to the thread.
    std::shared_ptr<QRV_Framework_Thread_PackageQueue> m_queue;
    QString m_element;
    bool m_forChildren;
    std::atomic<bool> m_ended{false};
    mutable std::mutex m_invocationMutex;
    std::shared_ptr<const QRV_Framework_Storage_Invocation> m_invocation; // guarded by m_invocationMutex
    // Raised each time the diversion is set, so that a delivery takes the lock only after a change.
    std::atomic<std::uint64_t> m_invocationVersion{0};
    // The deliveries' copy of the diversion and the version it was taken at (only the subscribing
    // thread, which makes every delivery, touches them).
    std::shared_ptr<const QRV_Framework_Storage_Invocation> m_deliveryInvocation;
    std::uint64_t m_deliveryVersion = 0;
};

using QRV_Framework_Storage_SubscriptionRef = std::shared_ptr<QRV_Framework_Storage_Subscription>;

// Notifications are queued under the storage's locks, but the subscriber threads are woken only once the
// outermost of these scopes on the calling thread ends, so that no thread is woken under the subscription
// lock (or, where the scope encloses it, under the node's element lock) and a thread is woken once for all
// the notifications of the scope. Nothing may wait for another thread inside the scope.
class QRV_Framework_Storage_DeferredWakes {
public:
    QRV_Framework_Storage_DeferredWakes();
    ~QRV_Framework_Storage_DeferredWakes();
    QRV_Framework_Storage_DeferredWakes(const QRV_Framework_Storage_DeferredWakes&) = delete;
    QRV_Framework_Storage_DeferredWakes& operator=(const QRV_Framework_Storage_DeferredWakes&) = delete;

    // Wakes the thread when the outermost scope ends (at once when there is none).
    static void Add(QRV_Framework_ThreadRef thread);
};

// A module's subscriptions, kept together and diverted together.
using QRV_Framework_Storage_SubscriptionSet = std::vector<QRV_Framework_Storage_SubscriptionRef>;

// Diversion: deliveries go to the target's QRV_Framework_Storage_NotificationFor_Value (or to the named
// member function, which takes the same three arguments), still on the subscribing thread. The target
// must outlive the subscription (a module that owns its subscriptions does). The set forms share one
// invocation; an empty set is left alone.
template <class T>
QRV_Framework_Storage_SubscriptionRef
QRV_Framework_DivertSubscription(const QRV_Framework_Storage_SubscriptionRef& subscription, T* target) {
    subscription->SetInvocation(
        [target](const QRV_Framework_StorageRef& node, const QString& element, const QVariant& value) {
            target->QRV_Framework_Storage_NotificationFor_Value(node, element, value);
        });
    return subscription;
}

template <class T, class M>
QRV_Framework_Storage_SubscriptionRef
QRV_Framework_DivertSubscription_Selector(const QRV_Framework_Storage_SubscriptionRef& subscription,
                                          T* target, M operation) {
    subscription->SetInvocation(
        [target, operation](const QRV_Framework_StorageRef& node, const QString& element,
                            const QVariant& value) { (target->*operation)(node, element, value); });
    return subscription;
}

void QRV_Framework_DivertSubscriptions_Invocation(const QRV_Framework_Storage_SubscriptionSet& subscriptions,
                                                  const QRV_Framework_Storage_Invocation& invocation);

template <class T>
void QRV_Framework_DivertSubscriptions(const QRV_Framework_Storage_SubscriptionSet& subscriptions,
                                       T* target) {
    if (subscriptions.empty()) return;
    QRV_Framework_DivertSubscriptions_Invocation(
        subscriptions,
        [target](const QRV_Framework_StorageRef& node, const QString& element, const QVariant& value) {
            target->QRV_Framework_Storage_NotificationFor_Value(node, element, value);
        });
}

template <class T, class M>
void QRV_Framework_DivertSubscriptions_Selector(const QRV_Framework_Storage_SubscriptionSet& subscriptions,
                                                T* target, M operation) {
    if (subscriptions.empty()) return;
    QRV_Framework_DivertSubscriptions_Invocation(
        subscriptions,
        [target, operation](const QRV_Framework_StorageRef& node, const QString& element,
                            const QVariant& value) { (target->*operation)(node, element, value); });
}
