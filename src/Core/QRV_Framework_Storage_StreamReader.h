// Reading a storage XML file in one pass over its bytes, without a TinyXML document or an element tree:
// what QRV_Framework_Storage_Load takes from a file, read as TinyXML reads it (blanks condensed in
// texts, CDATA sections kept as they are, entities, the embedded property lists). The reader knows the
// forms storage files are written in and their close relatives; for anything else it answers nothing
// and the loader reads the file through the document, so every file that loaded before still loads
// the same way.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>
#include <utility>
#include <vector>

// What the loader takes from a "NODE" of a storage file, in file order.
struct QRV_Framework_Storage_FileNode {
    // The "Name" attribute; a null QString when the node has none.
    QString name;
    // Each "ELEMENT": its "Name" (null when missing) and its value (invalid when the element holds no
    // readable value).
    std::vector<std::pair<QString, QVariant>> elements;
    std::vector<QRV_Framework_Storage_FileNode> children;
};

class QRV_Framework_Storage_StreamReader {
public:
    // The root node of the file's bytes, or absent when the bytes hold anything this reader leaves to
    // the document: another declaration or none, a byte order mark, carriage returns or NULs, bytes
    // that are not UTF-8, unknown entities, processing instructions or DTDs, unquoted or repeated
    // attributes, non-ASCII names, deep nesting, malformed markup.
    static std::optional<QRV_Framework_Storage_FileNode>
    QRV_Framework_Storage_StreamReader_Read(const QByteArray& bytes);
};

// Two trees are equal when their names, element keys and values (by the system's value equality,
// kinds respected) and children are.
bool operator==(const QRV_Framework_Storage_FileNode& a, const QRV_Framework_Storage_FileNode& b);
