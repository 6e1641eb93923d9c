#include "Core/QRV_Framework_Storage_StreamWriter.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_StorageFileExtensions.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Foundation/QRV_PropertyListXML.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace QRV_Framework_Storage_StreamWriter_Detail {

// The bytes being printed, in a buffer reserved at the size of the last file printed: growing an
// 18 MB buffer step by step costs more in copies and fresh pages than printing it.
struct Bytes {
    QByteArray s;
    void append(const char* data, qsizetype n) { s.append(data, n); }
    void append(const char* text) { s.append(text); }
    void append(char c) { s.append(c); }
    void append(const QByteArray& bytes) { s.append(bytes.constData(), bytes.size()); }
    qsizetype size() const { return s.size(); }
    void truncate(qsizetype n) { s.truncate(n); }
};

// The size of the last file printed for each saved node (by name: "SMS", "UQE CC", ...).
qsizetype lastPrintedSize(const QString& node, qsizetype size = -1) {
    static std::mutex lock;
    static std::map<QString, qsizetype> sizes;
    std::lock_guard guard(lock);
    if (size >= 0) sizes[node] = size;
    const auto found = sizes.find(node);
    return found == sizes.end() ? 0 : found->second;
}

// The printer of the storage file; every step appends what TinyXML prints for the same tree node.
class Printer {
public:
    Bytes out;

    bool printNode(const QRV_Framework_StorageRef& node, const QRV_Framework_Storage_SaveInfoRef& entry,
                   bool verbose, int depth,
                   const std::vector<std::pair<const char*, QString>>* rootAttributes) {
        indent(depth);
        out.append("<NODE", 5);
        const QString name = node->GetNodeName();
        if (!name.isEmpty() && !attribute("Name", name)) return false;
        if (rootAttributes)
            for (const auto& [key, value] : *rootAttributes)
                if (!attribute(key, value)) return false;

        bool open = false;
        // Every child of a node is an element or a comment, each printed on a line of its own.
        auto childLine = [&] {
            if (!open) out.append('>');
            open = true;
            out.append('\n');
        };
        // The preferences node's elements are the user defaults, which keep a file of their own.
        if (!node->IsPreferences()) {
            const QVariantMap& elements = node->GetElements();
            for (auto it = elements.cbegin(); it != elements.cend(); ++it) {
                if (!entry->QRV_Framework_Storage_SaveInfo_CheckElement(it.key())) continue;
                QRV_AssertObject(it.value().isValid(), it.key());
                const qsizetype mark = out.size();
                const bool wasOpen = open;
                childLine();
                const auto printed = printElement(it.key(), it.value(), depth + 1);
                if (!printed) return false;
                if (*printed) continue;
                // Not a kind a storage file holds.
                out.truncate(mark);
                open = wasOpen;
                if (verbose) {
                    childLine();
                    indent(depth + 1);
                    if (!comment(QRV_Format("Unsupported datatype for element \"%@\"", it.key())))
                        return false;
                }
            }
        }
        for (const auto& [childName, child] : node->GetChildren()) {
            const auto childEntry = entry->entryForChild(childName);
            if (!childEntry) continue;
            childLine();
            if (!printNode(child, childEntry, verbose, depth + 1, nullptr)) return false;
        }
        if (open) {
            out.append('\n');
            indent(depth);
            out.append("</NODE>", 7);
        } else {
            out.append(" />", 3);
        }
        return true;
    }

private:
    QByteArray utf8; // scratch for one text at a time

    // Four spaces a level, appended from a literal: QByteArray::append(count, char) does not grow the
    // buffer ahead and would copy all of it each time.
    void indent(int depth) {
        static constexpr char run[] = "                                ";
        for (qsizetype n = qsizetype(depth) * 4; n > 0; n -= 32)
            out.append(run, std::min<qsizetype>(n, 32));
    }

    // The UTF-8 form the document would hold; false for a text it cannot convert (a lone surrogate).
    bool toUtf8(const QString& text) {
        const QChar* s = text.constData();
        const qsizetype n = text.size();
        utf8.resize(n * 3);
        auto* o = reinterpret_cast<uchar*>(utf8.data());
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = s[i].unicode();
            if (c < 0x80) {
                *o++ = uchar(c);
            } else if (c < 0x800) {
                *o++ = uchar(0xC0 | (c >> 6));
                *o++ = uchar(0x80 | (c & 0x3F));
            } else if (QChar::isHighSurrogate(c)) {
                if (i + 1 >= n || !QChar::isLowSurrogate(s[i + 1].unicode())) return false;
                const char32_t u = QChar::surrogateToUcs4(c, s[i + 1].unicode());
                ++i;
                *o++ = uchar(0xF0 | (u >> 18));
                *o++ = uchar(0x80 | ((u >> 12) & 0x3F));
                *o++ = uchar(0x80 | ((u >> 6) & 0x3F));
                *o++ = uchar(0x80 | (u & 0x3F));
            } else if (QChar::isLowSurrogate(c)) {
                return false;
            } else {
                *o++ = uchar(0xE0 | (c >> 12));
                *o++ = uchar(0x80 | ((c >> 6) & 0x3F));
                *o++ = uchar(0x80 | (c & 0x3F));
            }
        }
        utf8.truncate(qsizetype(o - reinterpret_cast<uchar*>(utf8.data())));
        return true;
    }

    static bool needsEncoding(uchar c) {
        return c < 32 || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'';
    }

    // TinyXML's entity encoding of attribute values and texts: the five markup characters as named
    // entities, bytes below 32 as "&#xNN;".
    void appendEncoded(const QByteArray& bytes) {
        const char* s = bytes.constData();
        const qsizetype n = bytes.size();
        qsizetype plain = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const uchar c = uchar(s[i]);
            if (!needsEncoding(c)) continue;
            out.append(s + plain, i - plain);
            plain = i + 1;
            switch (c) {
            case '&':
                out.append("&amp;", 5);
                break;
            case '<':
                out.append("&lt;", 4);
                break;
            case '>':
                out.append("&gt;", 4);
                break;
            case '"':
                out.append("&quot;", 6);
                break;
            case '\'':
                out.append("&apos;", 6);
                break;
            default: {
                char reference[8];
                std::snprintf(reference, sizeof reference, "&#x%02X;", unsigned(c));
                out.append(reference, 6);
            }
            }
        }
        out.append(s + plain, n - plain);
    }

    // ` name="value"`, in single quotes when the value holds a double quote. The names of the file's
    // own attributes are plain ASCII words that need no encoding.
    bool attribute(const char* name, const QString& value) {
        if (!toUtf8(value)) return false;
        const char quote = utf8.contains('"') ? '\'' : '"';
        out.append(' ');
        out.append(name);
        out.append('=');
        out.append(quote);
        appendEncoded(utf8);
        out.append(quote);
        return true;
    }
    // The printer writes a comment's text as it is, up to its first NUL.
    bool comment(const QString& text) {
        if (!toUtf8(text)) return false;
        out.append("<!--", 4);
        out.append(utf8.constData(), qsizetype(std::strlen(utf8.constData())));
        out.append("-->", 3);
        return true;
    }

    // A child holding one CDATA section: `<NAME>` newline, the section on a line of its own, `</NAME>`.
    void cdataChild(const char* name, const QByteArray& text, int depth) {
        indent(depth);
        out.append('<');
        out.append(name);
        out.append(">\n", 2);
        indent(depth + 1);
        out.append("<![CDATA[", 9);
        out.append(text);
        out.append("]]>\n</", 6);
        out.append(name);
        out.append('>');
    }

    // The property-list section of a value; false when it is no property list. Carriage returns inside
    // its strings are kept as references, since a file's carriage returns are read as line feeds.
    bool propertyListText(const QVariant& value, QByteArray& text) {
        text.resize(0);
        if (QRV_PropertyListXML::appendDocument(text, _QRV_Framework_PList_SavedForm(value))) {
            if (text.contains('\r')) text.replace("\r", "&#13;");
            return true;
        }
        const QString made = _QRV_Framework_PList_CreateText(value);
        if (made.isNull()) return false;
        text = made.toUtf8();
        return true;
    }

    // `<ELEMENT ... />` or its multi-line form with a "STRING" or "PROPERTY-LIST" child. Answers false
    // for a value of a kind no file holds (nothing printed), absent when the document must decide.
    std::optional<bool> printElement(const QString& key, const QVariant& value, int depth) {
        indent(depth);
        out.append("<ELEMENT", 8);
        if (QRV::isString(value)) {
            const QString s = value.toString();
            switch (_QRV_Framework_Storage_FormOfString(s)) {
            case _QRV_Framework_Storage_StringForm::Attribute:
                if (!attribute("String", s) || !attribute("Name", key)) return std::nullopt;
                out.append(" />", 3);
                return true;
            case _QRV_Framework_Storage_StringForm::Text:
                if (!attribute("Name", key) || !toUtf8(s)) return std::nullopt;
                out.append(">\n", 2);
                indent(depth + 1);
                out.append("<STRING>", 8);
                appendEncoded(utf8);
                out.append("</STRING>", 9);
                break;
            case _QRV_Framework_Storage_StringForm::CDATA: {
                if (!attribute("Name", key) || !toUtf8(s)) return std::nullopt;
                out.append(">\n", 2);
                const QByteArray text = utf8;
                cdataChild("STRING", text, depth + 1);
                break;
            }
            case _QRV_Framework_Storage_StringForm::PropertyList: {
                QByteArray text;
                // A text the property list cannot hold either (a NUL) takes the document's road.
                if (!propertyListText(value, text) || !attribute("Name", key)) return std::nullopt;
                out.append(">\n", 2);
                cdataChild("PROPERTY-LIST", text, depth + 1);
                break;
            }
            }
        } else if (QRV::isNumber(value)) {
            if (!attribute("Number", _QRV_Framework_Storage_NumberText(value)) || !attribute("Name", key))
                return std::nullopt;
            out.append(" />", 3);
            return true;
        } else if (QRV::isDate(value)) {
            if (!attribute("Date", _QRV_Framework_Storage_DateText(value.toDateTime())) ||
                !attribute("Name", key))
                return std::nullopt;
            out.append(" />", 3);
            return true;
        } else {
            QByteArray text;
            if (!propertyListText(value, text)) return false;
            if (!attribute("Name", key)) return std::nullopt;
            out.append(">\n", 2);
            cdataChild("PROPERTY-LIST", text, depth + 1);
        }
        out.append('\n');
        indent(depth);
        out.append("</ELEMENT>", 10);
        return true;
    }
};

} // namespace QRV_Framework_Storage_StreamWriter_Detail

std::optional<QByteArray> QRV_Framework_Storage_StreamWriter::QRV_Framework_Storage_StreamWriter_Print(
    const QRV_Framework_StorageRef& node, const QRV_Framework_Storage_SaveInfoRef& entry, bool verbose,
    const std::vector<std::pair<const char*, QString>>& rootAttributes) {
    QRV_Assert(node && entry);
    using namespace QRV_Framework_Storage_StreamWriter_Detail;
    Printer printer;
    const qsizetype hint = lastPrintedSize(node->GetNodeName());
    printer.out.s.reserve(hint + hint / 16 + 4096);
    printer.out.append("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n");
    if (!printer.printNode(node, entry, verbose, 0, &rootAttributes)) return std::nullopt;
    printer.out.append('\n');
    lastPrintedSize(node->GetNodeName(), printer.out.size());
    return std::move(printer.out.s);
}
