// Reading a storage XML file back into the storage tree. Loading merges: values in the file replace the
// same keys, missing nodes are made, and nothing the file does not mention changes. Subscribers hear of
// every change as of any other.
#pragma once

#include "Core/QRV_Framework_Storage.h"

#include <QtCore/QString>

class QRV_Framework_Storage_Load {
public:
    // YES when no file exists at the path (nothing is loaded) or when everything in it was loaded. NO
    // when the file cannot be read or parsed, or its root's "Name" differs from the node's name (nothing
    // loaded), or when an item was skipped: an "ELEMENT" without a usable "Name" or value, a "NODE" whose
    // "Name" cannot be a node name, or a child node that cannot be made (the rest is loaded).
    static bool QRV_Framework_Storage_LoadXMLfromFile(const QString& path, const QRV_Framework_StorageRef& node);
};
