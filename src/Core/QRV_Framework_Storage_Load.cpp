/*
 * Merges a storage XML file into an existing node. The file is first turned completely into
 * file-node records, by the stream reader or through an XML document, and only then are locks
 * taken and values set, so a file that cannot be parsed changes nothing. The records are walked
 * depth first under one set of locks. A skipped item makes the result false but does not stop the
 * rest.
 */
#include "Core/QRV_Framework_Storage_Load.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_StorageFileExtensions.h"
#include "TinyXML/QRV_Framework_XML_Document.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <set>
#include <vector>

namespace QRV_Framework_Storage_Load_Detail {

// One load holds the locks of every node it reached until it ends.
struct LoadLocks {
    // The references keep the nodes alive until they are unlocked, and their order is the order of
    // locking; the set beside it only answers whether a node is held already.
    std::vector<QRV_Framework_StorageRef> locked;
    std::set<const QRV_Framework_Storage*> held;

    // Locks go node before element and, through loadNode, parent before child. Saving uses the
    // same order; a different one here could leave a load and a save waiting for each other.
    void take(const QRV_Framework_StorageRef& node) {
        // A file may name one node twice; its second element merges into the node already held.
        if (!held.insert(node.get()).second) return;
        node->NodeLock().lock();
        node->ElementLock().lock();
        locked.push_back(node);
    }
    // Unlocks in reverse order, on every way out of the load.
    ~LoadLocks() {
        for (auto it = locked.rbegin(); it != locked.rend(); ++it) {
            (*it)->ElementLock().unlock();
            (*it)->NodeLock().unlock();
        }
    }
};

// The first form that yields a valid value wins: an element with both "String" and "Number" is
// read as the string.
QVariant decodeValue(const QRV_Framework_XML_ElementRef& element) {
    QVariant value = _QRV_Framework_PList_DecodeXML(element);
    if (!value.isValid()) value = _QRV_Framework_Storage_DecodeXML_String(element);
    if (!value.isValid()) value = _QRV_Framework_Storage_DecodeXML_Number(element);
    if (!value.isValid()) value = _QRV_Framework_Storage_DecodeXML_Date(element);
    return value;
}

// What the loader takes from the document's element tree.
QRV_Framework_Storage_FileNode fileNodeOf(const QRV_Framework_XML_ElementRef& element) {
    // Nothing is judged here. Missing names and invalid values are passed on, so that loadNode can
    // count them as skipped.
    QRV_Framework_Storage_FileNode node;
    node.name = element->QRV_Framework_XML_Element_GetAttributeValue(_QRV_Framework_Storage_Name_Name);
    for (const auto& child : element->QRV_Framework_XML_Element_GetChildren(_QRV_Framework_Storage_Node_Name))
        node.children.push_back(fileNodeOf(child));
    for (const auto& item :
         element->QRV_Framework_XML_Element_GetChildren(_QRV_Framework_Storage_Element_Name))
        node.elements.emplace_back(
            item->QRV_Framework_XML_Element_GetAttributeValue(_QRV_Framework_Storage_Name_Name),
            decodeValue(item));
    return node;
}

bool loadNode(const QRV_Framework_Storage_FileNode& file, const QRV_Framework_StorageRef& node,
              LoadLocks& locks) {
    locks.take(node);
    bool complete = true;
    for (const auto& child : file.children) {
        const QString& name = child.name;
        // A name is one path component: "a/b" or "/Modems" from a file must not reach another node. A node
        // without one is not taken either, and the load is not complete: a save would drop it.
        if (name.isEmpty() || name.contains(QLatin1Char('/'))) {
            QRV_Log(QRV_Log_Error, "Not a node name: \"%@\"", name);
            complete = false;
            continue;
        }
        // A null answer costs this child and everything below it, while its siblings are still
        // loaded.
        const QRV_Framework_StorageRef childNode = node->GetNode(name, true, std::nullopt, false);
        if (!childNode) {
            complete = false;
            continue;
        }
        if (!loadNode(child, childNode, locks)) complete = false;
    }
    for (const auto& [key, value] : file.elements) {
        if (key.isEmpty()) {
            complete = false;
            continue;
        }
        if (!value.isValid()) {
            QRV_Log(QRV_Log_Error, "No value for element \"%@\"", key);
            complete = false;
            continue;
        }
        // Elements are set in file order, so of two with the same key the later one stands.
        node->setObject(value, key);
    }
    // Has to follow the last setObject, so that the values just read do not leave the node marked
    // as changed.
    node->TestAndClearElementDirty();
    return complete;
}

} // namespace QRV_Framework_Storage_Load_Detail

using namespace QRV_Framework_Storage_Load_Detail;

std::optional<QRV_Framework_Storage_FileNode>
QRV_Framework_Storage_Load::_QRV_Framework_Storage_ReadXMLFile(const QString& path, Reader reader) {
    if (reader != Reader::Document) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            // readAll answers the bytes it got even when reading fails, so the error state is
            // checked before they are parsed.
            if (file.error() == QFileDevice::NoError)
                if (auto root =
                        QRV_Framework_Storage_StreamReader::QRV_Framework_Storage_StreamReader_Read(bytes))
                    return root;
        }
        // Whatever the stream reader does not take (errors included), the document reads and reports.
        if (reader == Reader::Stream) return std::nullopt;
    }
    const auto root = QRV_Framework_XML_Document_LoadFromFile(path);
    if (!root) return std::nullopt;
    return fileNodeOf(root);
}

bool QRV_Framework_Storage_Load::QRV_Framework_Storage_LoadXMLfromFile(const QString& path,
                                                                       const QRV_Framework_StorageRef& node) {
    QRV_Assert(node);
    if (!QFileInfo::exists(path)) return true;
    const auto root = _QRV_Framework_Storage_ReadXMLFile(path, Reader::Any);
    if (!root) return false;
    const QString& name = root->name;
    // Qt treats a null string as equal to an empty one, so the separate null test is what refuses
    // a root without "Name" when the node's name is empty. This check comes before any lock or
    // change.
    if (name.isNull() || name != node->GetNodeName()) {
        QRV_Log(QRV_Log_Error, "\"%@\" holds node \"%@\", not \"%@\"", path, name, node->GetNodeName());
        return false;
    }
    LoadLocks locks;
    return loadNode(*root, node, locks);
}
