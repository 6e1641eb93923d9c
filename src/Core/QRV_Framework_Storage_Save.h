// Writing a storage subtree to a storage XML file: a "NODE" element per saved node, an "ELEMENT" per
// saved element, as the save-information tree declares.
//
// Dirty flags are cleared only once the file is written, and only on nodes that did not change since the
// bytes were made; a failed write leaves them set, so the owner's next save (which it makes when a node
// shows a change) tries again.
#pragma once

#include "Core/QRV_Framework_Storage.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <optional>
#include <utility>
#include <vector>

class QRV_Framework_Storage_Save {
public:
    // The element maps of every node of a subtree as one serialisation saw them.
    struct Snapshot {
        std::vector<std::pair<QRV_Framework_StorageRef, QVariantMap>> nodes;
    };

    // The file's bytes, made while the whole subtree is locked (so the file shows one state), or absent
    // when the node has no save entry. verbose writes a comment for each element of a kind that cannot be
    // saved. snapshot (when given) receives what was seen, for QRV_Framework_Storage_MarkSaved once the
    // bytes are stored. Clears no dirty flag itself.
    static std::optional<QByteArray> QRV_Framework_Storage_MakeXML(const QRV_Framework_StorageRef& node,
                                                                   bool verbose,
                                                                   Snapshot* snapshot = nullptr);

    // How MakeXML makes the bytes: printed straight from the tree (Stream), through an XML element tree
    // and a TinyXML document (Document), or the first with the second where the printer defers to it
    // (Any, what MakeXML does). Both give the same bytes; the choice is for tests that show it.
    enum class Writer { Any, Stream, Document };
    static std::optional<QByteArray> _QRV_Framework_Storage_MakeXML(const QRV_Framework_StorageRef& node,
                                                                    bool verbose, Snapshot* snapshot,
                                                                    Writer writer);

    // Makes the bytes and writes them to the path atomically (a temporary file then replaces the target);
    // YES only when both steps succeed. The dirty flags are cleared after a successful write.
    static bool QRV_Framework_Storage_SaveXML(const QRV_Framework_StorageRef& node, const QString& path,
                                              bool verbose);

    // For bytes that were stored another way (the privileged service writes "Updates.xml"): clears the
    // dirty flag of each node whose elements are still those of the snapshot.
    static void QRV_Framework_Storage_MarkSaved(const Snapshot& snapshot);
};
