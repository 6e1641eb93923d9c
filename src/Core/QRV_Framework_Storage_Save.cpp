/*
 * Writes a storage subtree to an XML file and clears the dirty marks of what was written. The save
 * entry is looked up first, then the whole subtree is locked, printed by the stream writer or
 * through an element tree, and its element maps are copied into a snapshot. The file is written
 * after the locks are released, so other threads do not wait for the disk. Marks are cleared only
 * after the commit, and only on nodes that still match the snapshot.
 */
#include "Core/QRV_Framework_Storage_Save.h"

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_StorageFileExtensions.h"
#include "Core/QRV_Framework_Storage_SaveInfo.h"
#include "Core/QRV_Framework_Storage_StreamWriter.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_Format.h"
#include "TinyXML/QRV_Framework_XML_Comment.h"
#include "TinyXML/QRV_Framework_XML_Document.h"

#include <QtCore/QSaveFile>

#include <set>

namespace QRV_Framework_Storage_Save_Detail {

// The save entry of a node: the root's is the save-information root, any other node's is its parent's
// entry looked up by its name. Looked up before any of the subtree's locks are taken, since walking up
// takes the parents' locks.
QRV_Framework_Storage_SaveInfoRef entryOf(const QRV_Framework_StorageRef& node) {
    // Names are put in front while walking up, so the list runs from the top down: for node "b"
    // under "a" under the root it is "a", "b". For the root it stays empty.
    QStringList names;
    QRV_Framework_StorageRef current = node;
    while (current != QRV_Framework_Root_Storage) {
        const QRV_Framework_StorageRef parent = current->GetParent();
        if (!parent) return nullptr; // detached from the tree
        names.prepend(current->GetNodeName());
        current = parent;
    }
    return QRV_Framework_Storage_SaveInfo::Class_ReadNode(names);
}

// Locks the whole subtree depth first, a parent before its children, node lock before element lock.
void lockSubtree(const QRV_Framework_StorageRef& node, std::vector<QRV_Framework_StorageRef>& locked,
                 std::set<const QRV_Framework_Storage*>& seen) {
    // The recursion relies on a real tree; a node reached a second time would mean a shared child
    // or a cycle.
    QRV_AssertObject(seen.insert(node.get()).second, node->GetNodeName());
    node->NodeLock().lock();
    node->ElementLock().lock();
    locked.push_back(node);
    for (const auto& [name, child] : node->GetChildren())
        lockSubtree(child, locked, seen);
}

// Expects the subtree to be locked by lockSubtree and the entry to be non-null. The entry decides
// what is written: elements it refuses are left out, and so is a child without an entry, along
// with everything below it.
QRV_Framework_XML_ElementRef makeNodeElement(const QRV_Framework_StorageRef& node,
                                             const QRV_Framework_Storage_SaveInfoRef& entry, bool verbose) {
    auto element = std::make_shared<QRV_Framework_XML_Element>(_QRV_Framework_Storage_Node_Name);
    const QString name = node->GetNodeName();
    if (!name.isEmpty())
        element->QRV_Framework_XML_Element_AddAttribute(_QRV_Framework_Storage_Name_Name, name);

    // The preferences node's elements are the user defaults, which keep a file of their own.
    if (!node->IsPreferences()) {
        const QVariantMap& elements = node->GetElements();
        for (auto it = elements.cbegin(); it != elements.cend(); ++it) {
            if (!entry->QRV_Framework_Storage_SaveInfo_CheckElement(it.key())) continue;
            QRV_AssertObject(it.value().isValid(), it.key());
            // The item gets its tag and "Name" only once a form for the value is found, so in the
            // file the value's attribute comes before "Name".
            auto item = std::make_shared<QRV_Framework_XML_Element>();
            QRV_Framework_XML_ElementRef made = _QRV_Framework_Storage_CreateXML(it.value(), item);
            if (!made) {
                if (auto plist = _QRV_Framework_PList_CreateXML(it.value())) {
                    item->QRV_Framework_XML_Element_AddChild(plist);
                    made = item;
                }
            }
            if (!made) {
                // A value with no form does not fail the save. It is left out, and only a verbose
                // save leaves a note in its place.
                if (verbose)
                    element->QRV_Framework_XML_Element_AddChild(std::make_shared<QRV_Framework_XML_Comment>(
                        QRV_Format("Unsupported datatype for element \"%@\"", it.key())));
                continue;
            }
            made->QRV_Framework_XML_Element_SetName(_QRV_Framework_Storage_Element_Name);
            made->QRV_Framework_XML_Element_AddAttribute(_QRV_Framework_Storage_Name_Name, it.key());
            element->QRV_Framework_XML_Element_AddChild(made);
        }
    }
    for (const auto& [childName, child] : node->GetChildren()) {
        const auto childEntry = entry->entryForChild(childName);
        if (!childEntry) continue;
        auto childElement = makeNodeElement(child, childEntry, verbose);
        if (!childElement) return nullptr;
        element->QRV_Framework_XML_Element_AddChild(childElement);
    }
    return element;
}

} // namespace QRV_Framework_Storage_Save_Detail

using namespace QRV_Framework_Storage_Save_Detail;

std::optional<QByteArray>
QRV_Framework_Storage_Save::QRV_Framework_Storage_MakeXML(const QRV_Framework_StorageRef& node, bool verbose,
                                                          Snapshot* snapshot) {
    return _QRV_Framework_Storage_MakeXML(node, verbose, snapshot, Writer::Any);
}

std::optional<QByteArray>
QRV_Framework_Storage_Save::_QRV_Framework_Storage_MakeXML(const QRV_Framework_StorageRef& node, bool verbose,
                                                           Snapshot* snapshot, Writer writer) {
    QRV_Assert(node);
    const auto entry = entryOf(node);
    const QString path = node->GetPath();

    std::vector<QRV_Framework_StorageRef> locked;
    std::set<const QRV_Framework_Storage*> seen;
    lockSubtree(node, locked, seen);
    // Read once all locks are held, so "DumpTime" is a moment at which the written state was
    // already in place.
    const QDateTime started = QRV_Clock::current().now();

    std::optional<QByteArray> bytes;
    if (entry) {
        // Built once and used by both writers, so the root carries the same attributes in the same
        // order whichever one prints it.
        const std::vector<std::pair<const char*, QString>> rootAttributes = {
            {"BuildID", QRV_Framework_ApplicationInfo.BuildID},
            {"DumpTime", _QRV_Framework_Storage_DateText(started)},
            {"Path", path}};
        if (writer != Writer::Document)
            bytes = QRV_Framework_Storage_StreamWriter::QRV_Framework_Storage_StreamWriter_Print(
                node, entry, verbose, rootAttributes);
        // Writer::Any gets here only if the stream writer gave no bytes; Writer::Stream accepts
        // that result and ends without any.
        if (!bytes && writer != Writer::Stream) {
            if (auto root = makeNodeElement(node, entry, verbose)) {
                for (const auto& [name, value] : rootAttributes)
                    root->QRV_Framework_XML_Element_AddAttribute(QString::fromLatin1(name), value);
                bytes = QRV_Framework_XML_Serialize(root);
            }
        }
    }
    // Must happen before unlocking, or the maps could differ from the printed ones. Copying a
    // QVariantMap shares its data until one side changes, so this is cheap. Every locked node goes
    // in, including those the entry left out; without bytes the caller's snapshot is not touched.
    if (bytes && snapshot) {
        snapshot->nodes.clear();
        snapshot->nodes.reserve(locked.size());
        for (const auto& n : locked)
            snapshot->nodes.emplace_back(n, n->GetElements());
    }
    for (auto it = locked.rbegin(); it != locked.rend(); ++it) {
        (*it)->ElementLock().unlock();
        (*it)->NodeLock().unlock();
    }
    // Logged after unlocking, so no lock of the subtree is held while the message is written.
    if (!entry) QRV_Log(QRV_Log_Error, "No save information for %@", path);
    return bytes;
}

// Call this only once the bytes are stored. A value changed from 5 to 6 during the write keeps its
// node's mark, so that the next save can pick it up; one changed to 6 and back to 5 compares equal
// and the mark goes.
void QRV_Framework_Storage_Save::QRV_Framework_Storage_MarkSaved(const Snapshot& snapshot) {
    for (const auto& [node, elements] : snapshot.nodes) {
        std::lock_guard<std::recursive_mutex> guard(node->ElementLock());
        // Maps that still share their data are equal without a look inside. Only if they have
        // parted are the contents compared, under the element lock so that no change slips in
        // before the mark is cleared.
        const QVariantMap& now = node->GetElements();
        if (now.isSharedWith(elements) || QRV::equal(QVariant(now), QVariant(elements)))
            node->TestAndClearElementDirty();
    }
}

bool QRV_Framework_Storage_Save::QRV_Framework_Storage_SaveXML(const QRV_Framework_StorageRef& node,
                                                               const QString& path, bool verbose) {
    Snapshot snapshot;
    const auto bytes = QRV_Framework_Storage_MakeXML(node, verbose, &snapshot);
    if (!bytes) return false;
    // QSaveFile writes to a temporary file and puts it in place of the target on commit, so a
    // failure before that leaves an earlier file as it was. The conditions below run left to
    // right: permissions are narrowed before the first byte is written.
    QSaveFile file(path);
    // The saved subtrees hold messages and subscriber identities: readable by the user alone, whatever
    // mode an earlier file had.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(*bytes) != bytes->size() || !file.commit()) {
        QRV_Log(QRV_Log_Error, "Failed to write %@: %@", path, file.errorString());
        return false;
    }
    // Reached only after a successful commit; a failed write returns earlier and leaves the marks
    // for another try.
    QRV_Framework_Storage_MarkSaved(snapshot);
    return true;
}
