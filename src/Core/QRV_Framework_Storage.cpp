/*
 * Keeps a tree of named nodes and queues each announced change to its subscribers before the lock
 * guarding that change is released. Lookup and creation by path end in resolve, which walks down
 * from this node or from the root. Element writes meet in setLocked, which stores the value, marks
 * the node dirty and calls notifyElementLocked; added and removed children are announced by
 * notifyNodeEvent. The Subscribe forms register and queue the present state under the same locks,
 * so no change falls between the two. QRV_Framework_Init has to run before absolute paths are
 * used, because they start at the root.
 */
#include "Core/QRV_Framework_Storage.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Core/QRV_Framework_Thread.h"
#include "Debugging/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_UserDefaults.h"

#include <QtCore/QVariantList>

#include <chrono>
#include <thread>

namespace {

// The two well-known nodes live until the process ends: threads may still reach them while it does.
union NodeHolder {
    // A union does not destroy its member by itself, and the empty destructor leaves the reference
    // alone. The constexpr constructor makes both holders constant-initialised, so they are
    // already null pointers while other static objects are being constructed.
    QRV_Framework_StorageRef ref;
    constexpr NodeHolder() : ref() {}
    ~NodeHolder() {}
};
NodeHolder g_root;
NodeHolder g_preferences;

const QString kEveryElement = QStringLiteral("");
const QString kUserDefaults = QStringLiteral("User Defaults");
const QString kAddedNodes = QStringLiteral("Added Nodes");
const QString kRemovedNodes = QStringLiteral("Removed Nodes");

} // namespace

// The public names refer into the holders, so assigning to them, as QRV_Framework_Init and
// UninstallPreferences do, changes the held pointer itself.
QRV_Framework_StorageRef& QRV_Framework_Root_Storage = g_root.ref;
QRV_Framework_StorageRef& QRV_Framework_Preferences = g_preferences.ref;

// replaceElements asks this before it compares two values. A number and a boolean pass, a text and
// a number do not, and two lists do not even when their items are the same.
bool CanCompareObjects(const QVariant& a, const QVariant& b) {
    const QRV::Kind ka = QRV::kindOf(a), kb = QRV::kindOf(b);
    const auto numeric = [](QRV::Kind k) { return k == QRV::Kind::Number || k == QRV::Kind::Bool; };
    if (numeric(ka) && numeric(kb)) return true;
    return ka == kb && (ka == QRV::Kind::String || ka == QRV::Kind::Date);
}

std::recursive_mutex& QRV_Framework_Storage::SubscriptionLock() {
    // Never deleted, so the lock can still be used while static objects are destroyed at exit; the
    // function-local static makes the first call thread-safe.
    static std::recursive_mutex* lock = new std::recursive_mutex();
    return *lock;
}

QRV_Framework_Storage::QRV_Framework_Storage(const QString& name, const QVariantMap& initialData)
    : m_elements(initialData), m_name(name) {}

QRV_Framework_Storage::~QRV_Framework_Storage() = default;

QRV_Framework_StorageRef QRV_Framework_Storage::self() {
    // Answers nullptr instead of throwing when no shared_ptr owns this node; resolve and the
    // Subscribe forms assert on the result.
    return std::static_pointer_cast<QRV_Framework_Storage>(weak_from_this().lock());
}

bool QRV_Framework_Storage::QRV_Framework_Init() {
    std::lock_guard global(QRV_Framework_GlobalMutex());
    if (QRV_Framework_Root_Storage && QRV_Framework_Preferences) return true;
    SubscriptionLock();
    // The root comes first: Class_CreateNode asserts that it exists, and resolve recognises the
    // preferences node by its parent being the root.
    if (!QRV_Framework_Root_Storage) QRV_Framework_Root_Storage = std::make_shared<QRV_Framework_Storage>();
    QRV_Framework_Preferences = Class_CreateNode(QStringLiteral("/User Defaults"));
    return QRV_Framework_Root_Storage && QRV_Framework_Preferences;
}

// --- Paths ---------------------------------------------------------------------------------------------

QRV_Framework_StorageRef QRV_Framework_Storage::GetNode(const QString& path, bool create,
                                                       const std::optional<QVariantMap>& initialData, bool replace,
                                                       bool* created) {
    QRV_AssertObject(!path.isEmpty(), path);
    if (created) *created = false;
    const bool absolute = path.startsWith(QLatin1Char('/'));
    // Empty components ("a//b", a trailing "/") are skipped.
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QRV_AssertObject(absolute || !components.isEmpty(), path);
    // The path "/" has no components, so the loop in resolve does not run and the root itself is
    // answered.
    return resolve(components, absolute, create, initialData, replace, created);
}

// Walks down one component at a time, taking the node lock of one level after the other. With
// create and initial data, "/A/B" in a tree that has neither makes A without elements and B with
// the data. Initial data is ignored when the last node already exists and replace is false. The
// created flag is also set when a node on the way had to be made.
QRV_Framework_StorageRef QRV_Framework_Storage::resolve(const QStringList& components, bool absolute, bool create,
                                                       const std::optional<QVariantMap>& initialData, bool replace,
                                                       bool* created) {
    QRV_Framework_StorageRef current = self();
    QRV_Assert(current);
    if (absolute && current != QRV_Framework_Root_Storage) {
        current = QRV_Framework_Root_Storage;
        QRV_Assert(current);
    }
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QString& name = components[i];
        const bool last = i == components.size() - 1;
        // This reference keeps the node, and so the mutex locked below, alive even if another
        // thread takes the node out of the tree meanwhile.
        const QRV_Framework_StorageRef node = current;
        QRV_Framework_StorageRef next;
        {
            std::lock_guard nodeLock(node->m_nodeLock);
            const auto found = node->m_children.find(name);
            if (found != node->m_children.end()) {
                next = found->second;
                if (last && replace) {
                    QRV_AssertObject(initialData.has_value(), name);
                    // Runs under the parent's node lock, so the child cannot be removed from its
                    // parent halfway through the replacement.
                    next->replaceElements(*initialData);
                }
            } else if (!create || node->m_isPreferences) {
                // "/User Defaults" holds no children.
                return nullptr;
            } else {
                if (created) *created = true;
                next = std::make_shared<QRV_Framework_Storage>(name, last && initialData ? *initialData : QVariantMap());
                // The preferences node is known by its place and name. It is set up before it
                // enters m_children, so no other thread can find it without its defaults, and
                // initial data is dropped because its values live in the user defaults.
                if (node == QRV_Framework_Root_Storage && name == kUserDefaults) {
                    next->m_isPreferences = true;
                    next->m_defaults = &QRV_UserDefaults::standard();
                    next->m_elements.clear();
                }
                {
                    std::lock_guard subscriptionLock(SubscriptionLock());
                    // The link upwards is weak while the parent's map owns the child, so parent
                    // and child do not keep each other alive. The subscription lock is needed
                    // because notifyElementLocked reads m_parent without the node lock.
                    next->m_parent = node;
                }
                node->m_children.emplace(name, next);
                ++node->m_childrenChangeCount;
                // Announced while the node lock is held, so announcements keep the order of the changes.
                node->notifyNodeEvent(kAddedNodes, name, next);
            }
        }
        current = next;
    }
    return current;
}

QRV_Framework_StorageRef QRV_Framework_Storage::GetNode(const QString& path) {
    return GetNode(path, false, std::nullopt, false, nullptr);
}

QRV_Framework_StorageRef QRV_Framework_Storage::CreateNode(const QString& path) {
    return GetNode(path, true, std::nullopt, false, nullptr);
}

QRV_Framework_StorageRef QRV_Framework_Storage::Class_GetNode(const QString& path, bool create,
                                                             const std::optional<QVariantMap>& initialData,
                                                             bool replace, bool* created) {
    QRV_AssertObject(path.startsWith(QLatin1Char('/')), path);
    QRV_Assert(QRV_Framework_Root_Storage);
    return QRV_Framework_Root_Storage->GetNode(path, create, initialData, replace, created);
}

QRV_Framework_StorageRef QRV_Framework_Storage::Class_GetNode(const QString& path) {
    return Class_GetNode(path, false, std::nullopt, false, nullptr);
}

QRV_Framework_StorageRef QRV_Framework_Storage::Class_CreateNode(const QString& path) {
    return Class_GetNode(path, true, std::nullopt, false, nullptr);
}

void QRV_Framework_Storage::Class_RemoveNode(const QString& path) {
    QRV_AssertObject(path.startsWith(QLatin1Char('/')), path);
    QRV_Assert(QRV_Framework_Root_Storage);
    QRV_Framework_Root_Storage->RemoveNode(path);
}

void QRV_Framework_Storage::RemoveChild(const QString& name) {
    std::lock_guard nodeLock(m_nodeLock);
    const auto found = m_children.find(name);
    if (found == m_children.end()) return;
    // Keeps the child alive after the erase below, so that it can still be passed to the
    // subscribers.
    const QRV_Framework_StorageRef child = found->second;
    {
        std::lock_guard childLock(child->m_nodeLock);
        std::lock_guard subscriptionLock(SubscriptionLock());
        // From here on, element changes in the child no longer reach this node's children
        // subscribers. The child keeps its own children.
        child->m_parent.reset();
    }
    m_children.erase(found);
    ++m_childrenChangeCount;
    // Announced before the node lock is released: a child of the same name added right after is then
    // announced after this removal, never before it.
    notifyNodeEvent(kRemovedNodes, name, child);
}

// Splits off the last component and looks up the rest without creating anything: "/A/B" finds A
// and removes B from it, "/A" removes A from the root, and "/" does nothing.
void QRV_Framework_Storage::RemoveNode(const QString& path) {
    QRV_AssertObject(!path.isEmpty(), path);
    const bool absolute = path.startsWith(QLatin1Char('/'));
    QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty()) return;
    const QString last = components.takeLast();
    QRV_Framework_StorageRef parent;
    if (components.isEmpty()) parent = absolute ? QRV_Framework_Root_Storage : self();
    else parent = resolve(components, absolute, false, std::nullopt, false, nullptr);
    if (parent) parent->RemoveChild(last);
}

void QRV_Framework_Storage::RemoveNode() {
    if (const QRV_Framework_StorageRef parent = GetParent()) {
        std::lock_guard parentLock(parent->m_nodeLock);
        const auto found = parent->m_children.find(m_name);
        // Between GetParent and the lock, another thread may have removed this node and added a
        // new one of the same name; comparing the pointers leaves the newcomer in place.
        // RemoveChild locks the parent a second time, which the recursive mutex allows.
        if (found != parent->m_children.end() && found->second.get() == this) parent->RemoveChild(m_name);
    }
}

bool QRV_Framework_Storage::RemoveNodeIfNoChildren() {
    const QRV_Framework_StorageRef parent = GetParent();
    if (!parent) {
        std::lock_guard nodeLock(m_nodeLock);
        // Without a parent there is nothing to detach from, so only the question about children is
        // answered.
        return m_children.empty();
    }
    // The parent's node lock before this node's, as everywhere.
    std::lock_guard parentLock(parent->m_nodeLock);
    bool empty;
    {
        std::lock_guard nodeLock(m_nodeLock);
        empty = m_children.empty();
    }
    if (empty) {
        const auto found = parent->m_children.find(m_name);
        if (found != parent->m_children.end() && found->second.get() == this) parent->RemoveChild(m_name);
    }
    return empty;
}

bool QRV_Framework_Storage::hasChild(const QString& name) {
    std::lock_guard nodeLock(m_nodeLock);
    return m_children.count(name) != 0;
}

QRV_Framework_StorageRef QRV_Framework_Storage::GetParent() {
    std::lock_guard nodeLock(m_nodeLock);
    return m_parent.lock();
}

QString QRV_Framework_Storage::GetPath() {
    // Only a null name ends the recursion. For B under A under the root, the root gives "", A
    // gives "/A" and B gives "/A/B"; once B is removed it has no parent and gives "/B".
    if (m_name.isNull()) return QString(QLatin1String(""));
    // The parent is looked at after this node's lock is released: a child's lock is never held while
    // waiting for its parent's.
    const QRV_Framework_StorageRef parent = GetParent();
    return (parent ? parent->GetPath() : QString(QLatin1String(""))) + QLatin1Char('/') + m_name;
}

QStringList QRV_Framework_Storage::GetChildrenKeys() {
    std::lock_guard nodeLock(m_nodeLock);
    QStringList keys;
    keys.reserve(qsizetype(m_children.size()));
    // The map is ordered, so the names come out sorted by QString's comparison.
    for (const auto& entry : m_children) keys.append(entry.first);
    return keys;
}

int QRV_Framework_Storage::GetChildCount() {
    std::lock_guard nodeLock(m_nodeLock);
    return int(m_children.size());
}

// Two equal child counts can hide that one child left and another came; two readings of this
// counter show it.
quint32 QRV_Framework_Storage::GetChildrenChangeCount() {
    std::lock_guard nodeLock(m_nodeLock);
    return m_childrenChangeCount;
}

// A failed attempt gives back what it took before sleeping, so two threads that want the locks in
// different orders do not wait on each other for good. Locks the caller held on entry stay held,
// since the mutexes are recursive.
void QRV_Framework_Storage::LockAll() {
    using namespace std::chrono_literals;
    for (;;) {
        if (m_nodeLock.try_lock()) {
            if (m_elementLock.try_lock()) {
                if (SubscriptionLock().try_lock()) return;
                m_elementLock.unlock();
            }
            m_nodeLock.unlock();
        }
        std::this_thread::sleep_for(10ms);
    }
}

// Must run on the thread that called LockAll while all three locks are still held.
void QRV_Framework_Storage::UnlockAll() {
    SubscriptionLock().unlock();
    m_elementLock.unlock();
    m_nodeLock.unlock();
}

// --- Elements ----------------------------------------------------------------------------------------------

QString QRV_Framework_Storage::_AccessKey(const QString& key) const {
    QRV_AssertObject(!key.isEmpty(), QVariant(m_name));
    return key;
}

// On ordinary nodes forceReal makes no difference. A missing key gives an invalid QVariant, and so
// does any key of the preferences node once its defaults are detached.
QVariant QRV_Framework_Storage::_AccessGet(const QString& key, bool forceReal) {
    std::lock_guard elementLock(m_elementLock);
    if (m_isPreferences) {
        if (!m_defaults) return QVariant();
        return forceReal ? m_defaults->persistentObjectForKey(key) : m_defaults->objectForKey(key);
    }
    return m_elements.value(key);
}

void QRV_Framework_Storage::_AccessSet(const QVariant& value, const QString& key) {
    // The subscribers are woken after the element lock is let go.
    QRV_Framework_Storage_DeferredWakes wakes;
    // Locals are destroyed in reverse order, so this guard has to be declared after wakes for the
    // lock to be released first.
    std::lock_guard elementLock(m_elementLock);
    setLocked(value, key);
}

// One hold of the element lock spans the whole dictionary, so readers that take this lock see none
// or all of the entries. Each entry still raises its own notification, and an invalid value
// removes its key.
void QRV_Framework_Storage::setObjects(const QVariantMap& elements) {
    QRV_Framework_Storage_DeferredWakes wakes;
    std::lock_guard elementLock(m_elementLock);
    for (auto it = elements.constBegin(); it != elements.constEnd(); ++it) setLocked(it.value(), _AccessKey(it.key()));
}

// The element lock must be held. An unset key gives an invalid value here, the same value a
// removal passes to the subscribers.
QVariant QRV_Framework_Storage::storedValueLocked(const QString& key) const {
    if (m_isPreferences) return m_defaults ? m_defaults->persistentObjectForKey(key) : QVariant();
    return m_elements.value(key);
}

// Common end of _AccessSet, setObjects and replaceElements; the element lock must be held. An
// invalid value means removal. Nothing is compared with the old value, so storing the same value
// again marks the node dirty and notifies again.
void QRV_Framework_Storage::setLocked(const QVariant& value, const QString& key) {
    if (m_isPreferences) {
        // Written through to disk at once; a value that is no property list cannot be kept there.
        if (m_defaults) {
            const bool written = value.isValid() ? m_defaults->setObject(value, key) : m_defaults->removeObject(key);
            if (!written) QRV_Log(QRV_Log_Error, "Unable to save the preference \"%@\"", key);
        }
    } else if (value.isValid()) {
        m_elements.insert(key, value);
    } else {
        m_elements.remove(key);
    }
    m_dirty = true;
    notifyElementLocked(key, value);
}

// Setting "x" on "/A/B" tells B's subscribers to every element, then B's subscribers to "x", then
// the same two groups among A's children subscribers. Nodes above A are not told.
void QRV_Framework_Storage::notifyElementLocked(const QString& key, const QVariant& value) {
    // Runs with the element lock held: the notifications of one change are queued before the next change
    // of this node can be made, so every subscriber sees the values in the order they were stored. The
    // subscribers are woken after the subscription lock is let go.
    QRV_Framework_Storage_DeferredWakes wakes;
    std::lock_guard subscriptionLock(SubscriptionLock());
    QRV_Framework_StorageRef storage;
    const auto queueAll = [&](const QHash<QString, SubscriptionList>& map, const QString& name) {
        const auto found = map.constFind(name);
        if (found == map.constEnd()) return;
        // Fetched once, and only if somebody listens. It is the changed node even for the parent's
        // subscribers, so they can tell which child it was.
        if (!storage) storage = self();
        for (const auto& subscription : found.value()) subscription->Queue(subscription, storage, key, value);
    };
    if (!m_elementSubscriptions.isEmpty()) {
        queueAll(m_elementSubscriptions, kEveryElement);
        queueAll(m_elementSubscriptions, key);
    }
    // The parent's node lock must not be taken here, as a lock of the child is already held. The
    // subscription lock is enough, because m_parent is written under it too.
    if (const QRV_Framework_StorageRef parent = m_parent.lock()) {
        if (!parent->m_childrenSubscriptions.isEmpty()) {
            queueAll(parent->m_childrenSubscriptions, kEveryElement);
            queueAll(parent->m_childrenSubscriptions, key);
        }
    }
}

// The value is a dictionary inside a dictionary, such as "Added Nodes" leading to "B" leading to
// the node, the same form Subscribe queues at the start. The key is null because no element is
// concerned.
void QRV_Framework_Storage::notifyNodeEvent(const QString& event, const QString& childName,
                                            const QRV_Framework_StorageRef& child) {
    QRV_Framework_Storage_DeferredWakes wakes;
    std::lock_guard subscriptionLock(SubscriptionLock());
    if (m_nodeSubscriptions.empty()) return;
    QVariantMap children;
    children.insert(childName, QRV::wrap(child));
    QVariantMap value;
    value.insert(event, children);
    const QRV_Framework_StorageRef storage = self();
    for (const auto& subscription : m_nodeSubscriptions) subscription->Queue(subscription, storage, QString(), value);
}

// With a=1, b=2, c=3 present and b=2, c=5, d=4 coming in, a is removed, b is left alone, c is set
// and d is added. Values that cannot be compared, such as lists, are set again even when they are
// the same.
void QRV_Framework_Storage::replaceElements(const QVariantMap& data) {
    std::lock_guard elementLock(m_elementLock);
    // A copy, so that setLocked can change m_elements while the loop runs over the old state. The
    // second loop needs that old state to tell new keys from those already handled.
    const QVariantMap present = m_isPreferences ? (m_defaults ? m_defaults->dictionaryRepresentation() : QVariantMap())
                                                : m_elements;
    for (auto it = present.constBegin(); it != present.constEnd(); ++it) {
        const auto incoming = data.constFind(it.key());
        if (incoming == data.constEnd()) {
            setLocked(QVariant(), it.key());
        } else if (CanCompareObjects(it.value(), incoming.value()) && QRV::equal(it.value(), incoming.value())) {
            continue;
        } else {
            setLocked(incoming.value(), it.key());
        }
    }
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        if (!present.contains(it.key())) setLocked(it.value(), _AccessKey(it.key()));
    }
}

// The flag starts as true, so a new node counts as dirty until TestAndClearElementDirty is first
// called.
bool QRV_Framework_Storage::_DirtyElements() {
    std::lock_guard elementLock(m_elementLock);
    return m_dirty;
}

// Reading and clearing share one hold of the lock, so a later change sets the flag again and is
// not lost.
bool QRV_Framework_Storage::TestAndClearElementDirty() {
    std::lock_guard elementLock(m_elementLock);
    const bool dirty = m_dirty;
    m_dirty = false;
    return dirty;
}

// After TestAndClearElementDirty has cleared the flag, an empty optional means that another change
// has come in since. The flag is checked and the map copied under one lock, so the copy belongs to
// the clear flag.
std::optional<QVariantMap> QRV_Framework_Storage::CopyElemensIfNotDirty() {
    std::lock_guard elementLock(m_elementLock);
    if (m_dirty) return std::nullopt;
    return m_elements;
}

// --- Subscribing ---------------------------------------------------------------------------------------------

QRV_Framework_Storage_SubscriptionRef QRV_Framework_Storage::Subscribe(const QString& element) {
    return Subscribe_forChildren(element, false);
}

QRV_Framework_Storage_SubscriptionRef QRV_Framework_Storage::SubscribeForChildren(const QString& element) {
    return Subscribe_forChildren(element, true);
}

// The element lock of the node being read must be held: this node's for a plain subscription, each
// child's in turn for a children subscription. A single named element is queued even when absent,
// then with an invalid value, while the form for all elements queues nothing for an empty node.
void QRV_Framework_Storage::queueInitialElementsLocked(const std::shared_ptr<QRV_Framework_Storage_Subscription>& subscription,
                                                       const QRV_Framework_StorageRef& storage, const QString& element) {
    if (!element.isEmpty()) {
        subscription->Queue(subscription, storage, element, storedValueLocked(element));
        return;
    }
    const QVariantMap elements =
        m_isPreferences ? (m_defaults ? m_defaults->dictionaryRepresentation() : QVariantMap()) : m_elements;
    for (auto it = elements.constBegin(); it != elements.constEnd(); ++it)
        subscription->Queue(subscription, storage, it.key(), it.value());
}

QRV_Framework_Storage_SubscriptionRef QRV_Framework_Storage::Subscribe_forChildren(const QString& element,
                                                                                  bool forChildren) {
    QRV_AssertObject(element.isNull() || !element.isEmpty(), QVariant(m_name));
    const QRV_Framework_ThreadRef thread = QRV_Framework_Thread::currentThread();
    QRV_Assert(thread);
    const QRV_Framework_StorageRef node = self();
    QRV_Assert(node);
    // A null name is replaced by the key under which notifyElementLocked looks for subscribers to
    // every element.
    const QString name = element.isNull() ? kEveryElement : element;
    auto [internal, owner] = QRV_Framework_Storage_Subscription::Make(node, thread, name, forChildren);

    // The initial notifications go to the calling thread itself; its wake-up waits for the locks' release.
    QRV_Framework_Storage_DeferredWakes wakes;
    LockAll();
    (forChildren ? m_childrenSubscriptions : m_elementSubscriptions)[name].push_back(internal);
    if (!forChildren) {
        // Initial values are queued before any change of this node can be: the element lock is held.
        queueInitialElementsLocked(internal, node, name);
        UnlockAll();
    } else {
        // The children's element locks are taken without the subscription lock; this node's locks keep
        // the set of children stable meanwhile.
        SubscriptionLock().unlock();
        // A child may change after the registration and before its turn here. That change is then
        // queued first and the present value after it, so the subscriber may get one value twice
        // but not an older one last.
        for (const auto& entry : m_children) {
            std::lock_guard childElementLock(entry.second->m_elementLock);
            entry.second->queueInitialElementsLocked(internal, entry.second, name);
        }
        // UnlockAll does not fit here, because the subscription lock has already been released
        // above.
        m_elementLock.unlock();
        m_nodeLock.unlock();
    }
    return owner;
}

QRV_Framework_Storage_SubscriptionRef QRV_Framework_Storage::Subscribe() {
    const QRV_Framework_ThreadRef thread = QRV_Framework_Thread::currentThread();
    QRV_Assert(thread);
    const QRV_Framework_StorageRef node = self();
    QRV_Assert(node);
    auto [internal, owner] = QRV_Framework_Storage_Subscription::Make(node, thread, QString(), false);
    QRV_Framework_Storage_DeferredWakes wakes;
    // Registered and told the present children under the node lock, so no child is announced twice.
    std::lock_guard nodeLock(m_nodeLock);
    {
        std::lock_guard subscriptionLock(SubscriptionLock());
        m_nodeSubscriptions.push_back(internal);
    }
    // All present children go out in one notification, while later additions are announced one at
    // a time.
    QVariantMap children;
    for (const auto& entry : m_children) children.insert(entry.first, QRV::wrap(entry.second));
    QVariantMap value;
    value.insert(kAddedNodes, children);
    internal->Queue(internal, node, QString(), value);
    return owner;
}

// Finds the collection by the subscription's own kind and name, and does nothing if it is not
// listed. Erasing drops the reference the node held, so the subscription is not touched after
// that.
void QRV_Framework_Storage::unregister(QRV_Framework_Storage_Subscription* subscription) {
    // Called with the subscription lock held.
    const auto matches = [subscription](const std::shared_ptr<QRV_Framework_Storage_Subscription>& s) {
        return s.get() == subscription;
    };
    if (subscription->IsNodeSubscription()) {
        std::erase_if(m_nodeSubscriptions, matches);
        return;
    }
    QHash<QString, SubscriptionList>& map = subscription->IsForChildren() ? m_childrenSubscriptions : m_elementSubscriptions;
    const auto found = map.find(subscription->GetElementName());
    if (found == map.end()) return;
    std::erase_if(found.value(), matches);
    // Empty lists are taken out, so that the isEmpty checks in notifyElementLocked can skip the
    // lookups when nobody listens.
    if (found.value().empty()) map.erase(found);
}

void QRV_Framework_Storage::PrintSubscriptions() {
    // One hold of the lock covers the three log lines, so they describe the same moment.
    std::lock_guard subscriptionLock(SubscriptionLock());
    const auto describe = [](const SubscriptionList& list) {
        QVariantList out;
        for (const auto& s : list) out.append(s->description());
        return out;
    };
    const auto describeMap = [&](const QHash<QString, SubscriptionList>& map) {
        QVariantMap out;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) out.insert(it.key(), describe(it.value()));
        return out;
    };
    QRV_Log(QRV_Log_Trace, "(%@) Node: %@", m_name, QVariant(describe(m_nodeSubscriptions)));
    QRV_Log(QRV_Log_Trace, "(%@) Element: %@", m_name, QVariant(describeMap(m_elementSubscriptions)));
    QRV_Log(QRV_Log_Trace, "(%@) Children: %@", m_name, QVariant(describeMap(m_childrenSubscriptions)));
}

// --- Preferences -------------------------------------------------------------------------------------------

void QRV_Framework_Storage::UninstallPreferences() {
    // This reference keeps the node and its mutex alive when the global one is cleared; declared
    // before the guards, it is released after them.
    const QRV_Framework_StorageRef preferences = QRV_Framework_Preferences;
    if (!preferences) return;
    // Element lock before the subscription lock, as everywhere.
    std::lock_guard elementLock(preferences->m_elementLock);
    std::lock_guard subscriptionLock(SubscriptionLock());
    QRV_AssertObject(preferences->m_isPreferences && preferences->m_defaults, QVariant(preferences->m_name));
    QRV_UserDefaults* defaults = preferences->m_defaults;
    const QVariantMap domain = defaults->dictionaryRepresentation();
    // The loop runs over a separate map, so keys can be removed from the defaults meanwhile. The
    // removals bypass setLocked, so subscribers are not told of them.
    for (auto it = domain.constBegin(); it != domain.constEnd(); ++it) defaults->removeObject(it.key());
    // The node itself stays in the tree and other threads may still hold it; this null pointer is
    // what makes _AccessGet answer nothing and setLocked skip the write.
    preferences->m_defaults = nullptr;
    QRV_Framework_Preferences = nullptr;
}

QString QRV_Framework_Storage::description() const {
    // GetPath takes node locks and is therefore not const, hence the cast.
    return QRV_Format("<QRV_Framework_Storage %@>", const_cast<QRV_Framework_Storage*>(this)->GetPath());
}
