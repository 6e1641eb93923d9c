// Printing a storage subtree straight into the bytes of a storage XML file, without an element tree or
// a TinyXML document in between: the same bytes TinyXML's printer makes of the tree that
// QRV_Framework_Storage_Save would build (indentation, attribute quoting, entities, CDATA sections,
// the embedded property lists). Large stores (the SMS store) are saved this way.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_SaveInfo.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>
#include <utility>
#include <vector>

class QRV_Framework_Storage_StreamWriter {
public:
    // The file of the node and its saved subtree, with the extra root attributes (plain ASCII names)
    // after "Name"; the
    // caller holds the subtree's locks. Absent when a text cannot be printed as the document would
    // print it (a lone surrogate, a NUL where the printer would cut the text): the caller then builds
    // the document, which decides.
    static std::optional<QByteArray> QRV_Framework_Storage_StreamWriter_Print(
        const QRV_Framework_StorageRef& node, const QRV_Framework_Storage_SaveInfoRef& entry, bool verbose,
        const std::vector<std::pair<const char*, QString>>& rootAttributes);
};
