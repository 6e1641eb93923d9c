/*
 * Builds and queries a process-wide tree that says which storage nodes and element keys get saved.
 * Declarations walk from the root through createLocked, which fills in missing entries, and then
 * add keys to the entry reached. Lookups walk the same links through entryForChild and create
 * nothing. Creating entries and adding or checking keys happen under one recursive lock, so these
 * methods can call each other while holding it.
 */
#include "Core/QRV_Framework_Storage_SaveInfo.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Globals.h"

std::recursive_mutex& QRV_Framework_Storage_SaveInfo::Lock() {
    static std::recursive_mutex* lock = [] {
        std::lock_guard<std::recursive_mutex> global(QRV_Framework_GlobalMutex());
        // Never deleted, so the mutex stays usable while static objects are destroyed at exit.
        return new std::recursive_mutex();
    }();
    return *lock;
}

QRV_Framework_Storage_SaveInfoRef QRV_Framework_Storage_SaveInfo::Root() {
    static const QRV_Framework_Storage_SaveInfoRef root = std::make_shared<QRV_Framework_Storage_SaveInfo>();
    return root;
}

QRV_Framework_Storage_SaveInfoRef QRV_Framework_Storage_SaveInfo::createLocked(const QStringList& components) {
    auto entry = std::static_pointer_cast<QRV_Framework_Storage_SaveInfo>(shared_from_this());
    for (const QString& name : components) {
        // A reference, so filling an empty slot links the new entry into its parent. Only a null
        // name means the wildcard; an empty but non-null one is a specific child.
        QRV_Framework_Storage_SaveInfoRef& slot = name.isNull() ? entry->AllChildren : entry->SpecificChildren[name];
        if (!slot) slot = std::make_shared<QRV_Framework_Storage_SaveInfo>();
        entry = slot;
    }
    return entry;
}

QRV_Framework_Storage_SaveInfoRef QRV_Framework_Storage_SaveInfo::Class_CreateNode(const QStringList& components) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return Root()->createLocked(components);
}

QRV_Framework_Storage_SaveInfoRef QRV_Framework_Storage_SaveInfo::QRV_Framework_Storage_SaveInfo_CreateNode(
    const QStringList& components) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return createLocked(components);
}

// A specific entry hides the wildcard completely; the two are not merged. If "A" has its own entry
// without a child "X", the path A, X gives null even when the wildcard has an "X".
QRV_Framework_Storage_SaveInfoRef QRV_Framework_Storage_SaveInfo::entryForChild(const QString& name) const {
    const auto it = SpecificChildren.find(name);
    return it != SpecificChildren.end() ? it->second : AllChildren;
}

QRV_Framework_Storage_SaveInfoRef QRV_Framework_Storage_SaveInfo::QRV_Framework_Storage_SaveInfo_ReadNode(
    const QStringList& components) {
    auto entry = std::static_pointer_cast<QRV_Framework_Storage_SaveInfo>(shared_from_this());
    for (const QString& name : components) {
        entry = entry->entryForChild(name);
        if (!entry) return nullptr;
    }
    return entry;
}

QRV_Framework_Storage_SaveInfoRef QRV_Framework_Storage_SaveInfo::Class_ReadNode(const QStringList& components) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return Root()->QRV_Framework_Storage_SaveInfo_ReadNode(components);
}

void QRV_Framework_Storage_SaveInfo::QRV_Framework_Storage_SaveInfo_SaveElement(const QString& key) {
    QRV_Assert(!key.isEmpty());
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Elements.insert(key);
}

void QRV_Framework_Storage_SaveInfo::QRV_Framework_Storage_SaveInfo_SaveElements(const QStringList& keys) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // The lock is held across the loop, so a concurrent CheckElement sees either none or all of
    // the new keys.
    for (const QString& key : keys) QRV_Framework_Storage_SaveInfo_SaveElement(key);
}

bool QRV_Framework_Storage_SaveInfo::QRV_Framework_Storage_SaveInfo_CheckElement(const QString& key) const {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return Elements.contains(key);
}

QString QRV_Framework_Storage_SaveInfo::description() const {
    QStringList keys = Elements.values();
    // QSet has no fixed order, so sorting keeps the text stable; the map's names are already
    // ordered.
    keys.sort();
    QStringList children;
    for (const auto& [name, entry] : SpecificChildren) children << name;
    if (AllChildren) children << QStringLiteral("*");
    return QStringLiteral("<QRV_Framework_Storage_SaveInfo: elements (%1), children (%2)>")
        .arg(keys.join(QStringLiteral(", ")), children.join(QStringLiteral(", ")));
}

// Repeated calls for one path add to its key set and remove nothing. The outer lock covers both
// steps, so no other holder of the lock finds a new entry still without its keys.
QRV_Framework_Storage_SaveInfoRef QRV_Framework_Storage_SaveInfo_SaveElements(const QStringList& keys,
                                                                              const QStringList& components) {
    QRV_Assert(!components.isEmpty());
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_Storage_SaveInfo::Lock());
    auto entry = QRV_Framework_Storage_SaveInfo::Class_CreateNode(components);
    entry->QRV_Framework_Storage_SaveInfo_SaveElements(keys);
    return entry;
}
