// What of the storage tree is written to storage XML files: a process-wide tree of entries, declared at
// start-up by the owners of the saved subtrees ("/SMS", "/UQE CC", "/Updater"). An entry stands for a
// node: its specific children by name, a wildcard entry for every other child, and the element keys to
// save. A node is saved when it has an entry, an element when its key is in its entry's set.
#pragma once

#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <map>
#include <memory>
#include <mutex>

class QRV_Framework_Storage_SaveInfo;
using QRV_Framework_Storage_SaveInfoRef = std::shared_ptr<QRV_Framework_Storage_SaveInfo>;

class QRV_Framework_Storage_SaveInfo : public QRV_Object {
public:
    // The entry of the storage root "/".
    static QRV_Framework_Storage_SaveInfoRef Root();

    // Components are node names; a null QString stands for "any child" (the wildcard). Entries along the
    // path are made where missing. The class forms start at the root and take the tree's lock.
    static QRV_Framework_Storage_SaveInfoRef Class_CreateNode(const QStringList& components);
    QRV_Framework_Storage_SaveInfoRef QRV_Framework_Storage_SaveInfo_CreateNode(const QStringList& components);

    // The entry for a path of names, taking for each name its specific entry or else the wildcard; null
    // when neither exists. No components: the starting entry. The instance form takes no lock: it is
    // used while saving, and entries are only ever added, during start-up.
    static QRV_Framework_Storage_SaveInfoRef Class_ReadNode(const QStringList& components);
    QRV_Framework_Storage_SaveInfoRef QRV_Framework_Storage_SaveInfo_ReadNode(const QStringList& components);
    // The entry for one child name (specific, else wildcard), or null.
    QRV_Framework_Storage_SaveInfoRef entryForChild(const QString& name) const;

    void QRV_Framework_Storage_SaveInfo_SaveElement(const QString& key);
    void QRV_Framework_Storage_SaveInfo_SaveElements(const QStringList& keys);
    bool QRV_Framework_Storage_SaveInfo_CheckElement(const QString& key) const;

    // The tree's lock (made on first use).
    static std::recursive_mutex& Lock();

    QString description() const override;

private:
    QRV_Framework_Storage_SaveInfoRef createLocked(const QStringList& components);

    std::map<QString, QRV_Framework_Storage_SaveInfoRef> SpecificChildren;
    QRV_Framework_Storage_SaveInfoRef AllChildren;
    QSet<QString> Elements;
};

// Declares what is saved below the root: the node at the components (made where missing) saves the
// given keys (none: the node alone, with its saved children). Answers the node's entry.
QRV_Framework_Storage_SaveInfoRef QRV_Framework_Storage_SaveInfo_SaveElements(const QStringList& keys,
                                                                              const QStringList& components);
