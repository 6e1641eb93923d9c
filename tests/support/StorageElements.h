// A copy of a storage node's elements taken under its element lock: the framework's threads change them
// while a test reads.
#pragma once

#include "Core/QRV_Framework_Storage.h"

#include <mutex>

inline QVariantMap ElementsOf(const QRV_Framework_StorageRef& node) {
    std::lock_guard<std::recursive_mutex> lock(node->ElementLock());
    return node->GetElements();
}
