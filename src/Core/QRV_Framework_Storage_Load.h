// Reading a storage XML file back into the storage tree. Loading merges: values in the file replace the
// same keys, missing nodes are made, and nothing the file does not mention changes. Subscribers hear of
// every change as of any other.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_StreamReader.h"

#include <QtCore/QString>

#include <optional>

class QRV_Framework_Storage_Load {
public:
    // YES when no file exists at the path (nothing is loaded) or when everything in it was loaded. NO
    // when the file cannot be read or parsed, or its root's "Name" differs from the node's name (nothing
    // loaded), or when an item was skipped: an "ELEMENT" without a usable "Name" or value, a "NODE" whose
    // "Name" cannot be a node name, or a child node that cannot be made (the rest is loaded).
    static bool QRV_Framework_Storage_LoadXMLfromFile(const QString& path,
                                                      const QRV_Framework_StorageRef& node);

    // How a file is read: in one pass over its bytes (Stream, absent where that reader leaves the file
    // to the document), through a TinyXML document and an element tree (Document), or the first with
    // the second where it must (Any, what loading does). Absent when the file cannot be read or parsed.
    enum class Reader { Any, Stream, Document };
    static std::optional<QRV_Framework_Storage_FileNode>
    _QRV_Framework_Storage_ReadXMLFile(const QString& path, Reader reader);
};
