// The storage tree: the process-wide, thread-safe store of everything the running application knows, and
// its event bus. Nodes have a name, children and elements; modules publish state as elements and
// subscribe to elements or children, and each subscriber is told of every change by a "Notify" package on
// the framework thread that subscribed (see QRV_Framework_Storage_Subscription).
//
// Paths are components separated by "/". A path is resolved from the node it is called on; a path that
// begins with "/" restarts at the root; an empty component (as in "a//b") is skipped. The Class_ forms
// take absolute paths and work from the root (a path without leading "/" is a programming error there).
//
// Locks: each node has a node lock (children, parent, change count) and an element lock (elements, dirty
// flag), both recursive; one process-wide recursive subscription lock guards every subscription
// collection. Order: a parent's locks before a child's; within a node its node lock before its element
// lock; the subscription lock last. Nothing waits for a node or element lock while holding the
// subscription lock.
//
// Ordering: the notifications of a change are queued to their subscribers before the element lock is
// released, so a subscriber never gets an older value of an element after a newer one.
// Subscriber threads are woken after the subscription lock (for a plain set, after the element lock too)
// is let go, and a thread that has a wake-up pending is not woken again: it takes everything queued for
// it in its next pass.
//
// The preferences node "/User Defaults" is backed by the user defaults (QRV_UserDefaults::standard());
// writes go through to disk at once. Reading a key the user never set answers the bundle's
// "QRV Preferences Defaults" value (objectForKey and the typed getters built on it, unless forceReal);
// notifications carry only the stored value, so such a key is reported as absent.
#pragma once

#include "Core/QRV_Framework_CommandPackage.h"
#include "Core/_QRV_Framework_Storage_Access_Protocol.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QRV_Framework_Storage_Subscription;
class QRV_UserDefaults;

using QRV_Framework_StorageRef = std::shared_ptr<QRV_Framework_Storage>;
using QRV_Framework_Storage_SubscriptionRef = std::shared_ptr<QRV_Framework_Storage_Subscription>;

class QRV_Framework_Storage : public QRV_Object, public _QRV_Framework_Storage_Access_Protocol {
public:
    using ChildrenMap = std::map<QString, QRV_Framework_StorageRef>;

    // An empty node, or one whose elements are a copy of the initial data. Nodes are made by the tree
    // (GetNode with create); a node made here stands alone until it is given a place.
    explicit QRV_Framework_Storage(const QString& name = QString(), const QVariantMap& initialData = QVariantMap());
    ~QRV_Framework_Storage() override;

    // The class-table set-up: makes the subscription lock, the root and "/User Defaults" and sets
    // QRV_Framework_Root_Storage and QRV_Framework_Preferences. Answers YES; a second call does nothing.
    static bool QRV_Framework_Init();

    // --- Paths -------------------------------------------------------------------------------------------

    // The node at the path, or nullptr. With create, missing nodes are made (the last one with a copy of
    // the initial data, which raises no element notifications) and each is announced as "Added Nodes" to
    // the node subscribers of its parent; created (when given) tells whether a node was made. With replace,
    // a found last node's elements become the initial data (which must then be given): removed elements
    // and changed ones are notified, equal comparable values are left alone.
    QRV_Framework_StorageRef GetNode(const QString& path, bool create, const std::optional<QVariantMap>& initialData,
                                     bool replace, bool* created = nullptr);
    QRV_Framework_StorageRef GetNode(const QString& path);      // look up only
    QRV_Framework_StorageRef CreateNode(const QString& path);   // create missing nodes, no initial data
    static QRV_Framework_StorageRef Class_GetNode(const QString& path, bool create,
                                                  const std::optional<QVariantMap>& initialData, bool replace,
                                                  bool* created = nullptr);
    static QRV_Framework_StorageRef Class_GetNode(const QString& path);
    static QRV_Framework_StorageRef Class_CreateNode(const QString& path);
    static void Class_RemoveNode(const QString& path);

    // Detaches the named child (its parent's node subscribers are told "Removed Nodes"; the removed
    // node's own subscribers are told nothing). Nothing happens when there is no such child.
    void RemoveChild(const QString& name);
    // Removes the last component of the path from its parent (nothing when the parent does not exist).
    void RemoveNode(const QString& path);
    // Removes this node from its parent.
    void RemoveNode();
    // Removes this node from its parent when it has no children at that moment; answers whether it had none.
    bool RemoveNodeIfNoChildren();

    bool hasChild(const QString& name);
    QString GetNodeName() const { return m_name; }
    // The parent, or nullptr for the root and for a removed node.
    QRV_Framework_StorageRef GetParent();
    // "" for the root, else the parent's path + "/" + name.
    QString GetPath();
    // The live children map: hold NodeLock() while using it.
    const ChildrenMap& GetChildren() const { return m_children; }
    QStringList GetChildrenKeys();
    int GetChildCount();
    // Raised each time a child is added or removed.
    quint32 GetChildrenChangeCount();
    // The live element map: hold ElementLock() while using it. Empty for "/User Defaults", whose elements
    // are the user defaults.
    const QVariantMap& GetElements() const { return m_elements; }

    std::recursive_mutex& NodeLock() { return m_nodeLock; }
    std::recursive_mutex& ElementLock() { return m_elementLock; }
    // Takes the node lock, the element lock and the subscription lock without deadlocking: when one is
    // busy it lets go of the others, sleeps 10 ms and tries again.
    void LockAll();
    void UnlockAll();

    // Sets every entry of the dictionary (one setObject each) while holding the element lock.
    void setObjects(const QVariantMap& elements);

    // --- Dirty flag (storage files) ------------------------------------------------------------------
    bool _DirtyElements();
    bool TestAndClearElementDirty();
    // A copy of the elements when the flag is clear, else nothing.
    std::optional<QVariantMap> CopyElemensIfNotDirty();

    // --- Subscribing (the caller must be a framework thread; each answers a new subscription owned by the
    // caller, which ends when the caller drops its last reference) -----------------------------------

    // The element, or every element of this node for a null name. The current value (or values) are
    // notified at once.
    QRV_Framework_Storage_SubscriptionRef Subscribe(const QString& element);
    // The element (null: every element) of every child of this node, present and future; the present
    // children's values are notified at once.
    QRV_Framework_Storage_SubscriptionRef SubscribeForChildren(const QString& element);
    // Children added and removed ("Added Nodes"/"Removed Nodes"); the present children are notified at
    // once as "Added Nodes" (an empty map when there are none).
    QRV_Framework_Storage_SubscriptionRef Subscribe();
    // The common form of the first two; an empty (as opposed to null) name is a programming error.
    QRV_Framework_Storage_SubscriptionRef Subscribe_forChildren(const QString& element, bool forChildren);

    // Logs the three subscription collections at Trace level.
    void PrintSubscriptions();

    // --- Preferences -----------------------------------------------------------------------------------
    bool IsPreferences() const { return m_isPreferences; }
    // Removes the application's whole domain from the user defaults, detaches them from "/User Defaults"
    // and clears QRV_Framework_Preferences: afterwards preferences read as absent and writes go nowhere.
    static void UninstallPreferences();

    // The process-wide subscription lock.
    static std::recursive_mutex& SubscriptionLock();

    QString description() const override;

protected:
    QString _AccessKey(const QString& key) const override;
    QVariant _AccessGet(const QString& key, bool forceReal) override;
    void _AccessSet(const QVariant& value, const QString& key) override;
    std::recursive_mutex& _AccessLock() override { return m_elementLock; }
    bool _AccessToleratesForeignValues() const override { return m_isPreferences; }

private:
    friend class QRV_Framework_Storage_Subscription;
    using SubscriptionList = std::vector<std::shared_ptr<QRV_Framework_Storage_Subscription>>;

    QRV_Framework_StorageRef self();
    QRV_Framework_StorageRef resolve(const QStringList& components, bool absolute, bool create,
                                     const std::optional<QVariantMap>& initialData, bool replace, bool* created);
    void replaceElements(const QVariantMap& data);
    void setLocked(const QVariant& value, const QString& key);
    void notifyElementLocked(const QString& key, const QVariant& value);
    void notifyNodeEvent(const QString& event, const QString& childName, const QRV_Framework_StorageRef& child);
    QVariant storedValueLocked(const QString& key) const;
    void queueInitialElementsLocked(const std::shared_ptr<QRV_Framework_Storage_Subscription>& subscription,
                                    const QRV_Framework_StorageRef& storage, const QString& element);
    void unregister(QRV_Framework_Storage_Subscription* subscription);

    std::recursive_mutex m_nodeLock;
    std::recursive_mutex m_elementLock;
    // Guarded by the subscription lock.
    SubscriptionList m_nodeSubscriptions;
    QHash<QString, SubscriptionList> m_elementSubscriptions;    // "" stands for every element
    QHash<QString, SubscriptionList> m_childrenSubscriptions;   // "" stands for every element
    // Guarded by the node lock for reading and by the node lock and the subscription lock for writing.
    std::weak_ptr<QRV_Framework_Storage> m_parent;
    ChildrenMap m_children;
    QVariantMap m_elements;
    QString m_name;
    quint32 m_childrenChangeCount = 0;
    bool m_dirty = true;
    bool m_isPreferences = false;
    QRV_UserDefaults* m_defaults = nullptr;   // the preferences node's element map
};

// YES when both values are of one orderable kind: texts, numbers (booleans included) or dates. Data,
// arrays and dictionaries are never comparable.
bool CanCompareObjects(const QVariant& a, const QVariant& b);

// The root node and the preferences node "/User Defaults" (set by QRV_Framework_Storage::QRV_Framework_Init;
// never destroyed).
extern QRV_Framework_StorageRef& QRV_Framework_Root_Storage;
extern QRV_Framework_StorageRef& QRV_Framework_Preferences;
