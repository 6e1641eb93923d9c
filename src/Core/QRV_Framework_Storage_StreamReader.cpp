#include "Core/QRV_Framework_Storage_StreamReader.h"

#include "Core/QRV_Framework_StorageFileExtensions.h"
#include "Platform/Foundation/QRV_PropertyListXML.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>

#include <cctype>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace QRV_Framework_Storage_StreamReader_Detail {

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
// Nesting this deep is left to the document path, which refuses what TinyXML could not survive.
constexpr int kMaxDepth = 200;

// TinyXML's blanks are isspace() of the current locale plus CR and LF. The reader takes the ASCII six;
// a locale that calls any other byte a blank sends every file to the document.
bool localeBlanksAreASCII() {
    for (int c = 0; c < 256; ++c) {
        const bool ascii = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
        if ((std::isspace(c) != 0) != ascii) return false;
    }
    return true;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

// Well-formed UTF-8 as Qt's decoder takes it: no overlong forms, surrogates or code points above
// U+10FFFF.
bool isUtf8(const char* text, qsizetype size) {
    const auto* s = reinterpret_cast<const uchar*>(text);
    const uchar* const end = s + size;
    while (s < end) {
        // Eight ASCII bytes at a time.
        while (end - s >= 8) {
            quint64 word;
            std::memcpy(&word, s, 8);
            if (word & 0x8080808080808080ULL) break;
            s += 8;
        }
        if (s >= end) break;
        const uchar c = *s;
        if (c < 0x80) {
            ++s;
            continue;
        }
        qsizetype length;
        uchar low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (end - s < length) return false;
        if (s[1] < low || s[1] > high) return false;
        for (qsizetype i = 2; i < length; ++i)
            if (s[i] < 0x80 || s[i] > 0xBF) return false;
        s += length;
    }
    return true;
}

bool isASCII(const char* text, qsizetype size) {
    for (qsizetype i = 0; i < size; ++i)
        if (uchar(text[i]) >= 0x80) return false;
    return true;
}

// A text's QString once its bytes are known to be UTF-8. Never null: the document's texts are not.
QString textOf(const char* text, qsizetype size) {
    if (size == 0) return QStringLiteral("");
    return isASCII(text, size) ? QString::fromLatin1(text, size) : QString::fromUtf8(text, size);
}

// The first text of an element the loader reads ("PROPERTY-LIST", "STRING"): a CDATA section as it
// stands in the file, or a decoded text.
struct TextSlot {
    bool seen = false;  // the element exists
    bool found = false; // it has a text
    const char* begin = nullptr;
    qsizetype size = 0;
    QByteArray decoded;

    void take(const char* b, qsizetype n) {
        found = true;
        begin = b;
        size = n;
    }
    void take(QByteArray bytes) {
        found = true;
        decoded = std::move(bytes);
        begin = decoded.constData();
        size = decoded.size();
    }
};

struct Span {
    const char* begin = nullptr;
    qsizetype size = 0;
    bool plain = true; // no entity: the bytes are the value
    QByteArray decoded;
    bool present() const { return begin != nullptr; }
    const char* data() const { return plain ? begin : decoded.constData(); }
    qsizetype length() const { return plain ? size : decoded.size(); }
};

// What the loader takes from one "ELEMENT".
struct ElementInfo {
    Span name, string, number, date;
    TextSlot plist, stringChild;
};

enum class Role { Node, Element, Text, Skip };

class Parser {
public:
    Parser(const char* data, qsizetype size) : p(data), end(data + size) {}

    bool document(QRV_Framework_Storage_FileNode& root) {
        const qsizetype n = qsizetype(sizeof kDeclaration - 1);
        if (end - p < n || std::memcmp(p, kDeclaration, std::size_t(n)) != 0) return false;
        p += n;
        if (!skipBlanksAndComments()) return false;
        if (!(end - p >= 2 && p[0] == '<' && isNameStart(p[1]))) return false;
        if (!element(Role::Node, 0, &root, nullptr, nullptr)) return false;
        return skipBlanksAndComments() && p == end;
    }

private:
    const char* p;
    const char* const end;
    std::unordered_map<std::string_view, QString> keys;

    bool startsWith(const char* literal, qsizetype n) const {
        return end - p >= n && std::memcmp(p, literal, std::size_t(n)) == 0;
    }

    void skipBlanks() {
        while (p < end && isBlank(*p))
            ++p;
    }

    bool skipComment() {
        const char* close = static_cast<const char*>(memmem(p + 4, std::size_t(end - p - 4), "-->", 3));
        if (!close) return false;
        p = close + 3;
        return true;
    }

    bool skipBlanksAndComments() {
        for (;;) {
            skipBlanks();
            if (!startsWith("<!--", 4)) return true;
            if (!skipComment()) return false;
        }
    }

    // One entity at p, as TinyXML decodes it, appended as UTF-8; false for any other "&".
    bool entity(QByteArray& out) {
        static constexpr struct {
            const char* text;
            qsizetype length;
            char value;
        } named[] = {
            {"&amp;", 5, '&'}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''}};
        for (const auto& e : named) {
            if (startsWith(e.text, e.length)) {
                out.append(e.value);
                p += e.length;
                return true;
            }
        }
        if (end - p < 4 || p[1] != '#') return false;
        const bool hex = p[2] == 'x';
        const char* q = p + (hex ? 3 : 2);
        char32_t code = 0;
        int digits = 0;
        for (; q < end && *q != ';'; ++q, ++digits) {
            int d;
            if (*q >= '0' && *q <= '9')
                d = *q - '0';
            else if (hex && *q >= 'a' && *q <= 'f')
                d = *q - 'a' + 10;
            else if (hex && *q >= 'A' && *q <= 'F')
                d = *q - 'A' + 10;
            else
                return false;
            if (digits >= 7) return false;
            code = code * (hex ? 16 : 10) + char32_t(d);
        }
        if (q >= end || digits == 0) return false;
        // NUL cuts the document's text short, surrogates and code points above U+10FFFF are not UTF-8,
        // and the byte order mark and U+FFFE/U+FFFF are taken as blanks in places.
        if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF || code == 0xFEFF ||
            code == 0xFFFE || code == 0xFFFF)
            return false;
        if (code < 0x80) {
            out.append(char(code));
        } else if (code < 0x800) {
            out.append(char(0xC0 | (code >> 6)));
            out.append(char(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.append(char(0xE0 | (code >> 12)));
            out.append(char(0x80 | ((code >> 6) & 0x3F)));
            out.append(char(0x80 | (code & 0x3F)));
        } else {
            out.append(char(0xF0 | (code >> 18)));
            out.append(char(0x80 | ((code >> 12) & 0x3F)));
            out.append(char(0x80 | ((code >> 6) & 0x3F)));
            out.append(char(0x80 | (code & 0x3F)));
        }
        p = q + 1;
        return true;
    }

    // A quoted attribute value, blanks kept, entities decoded.
    bool attributeValue(Span& value) {
        const char quote = *p++;
        const char* start = p;
        while (p < end && *p != quote && *p != '&')
            ++p;
        if (p < end && *p == '&') {
            value.plain = false;
            value.decoded = QByteArray(start, qsizetype(p - start));
            while (p < end && *p != quote) {
                if (*p == '&') {
                    if (!entity(value.decoded)) return false;
                } else {
                    value.decoded.append(*p++);
                }
            }
        }
        if (p >= end) return false;
        value.begin = start;
        value.size = qsizetype(p - start);
        ++p;
        return isUtf8(value.data(), value.length());
    }

    // A text up to the next "<" as TinyXML condenses it: leading and trailing blanks dropped, every run
    // of blanks in between one space; blanks that come from entities stay. Answers whether the text
    // counts (TinyXML drops a text that is all blanks).
    bool text(QByteArray& out, bool& counts) {
        out.resize(0);
        bool blank = false;
        while (p < end && *p != '<') {
            const char c = *p;
            if (isBlank(c)) {
                blank = true;
                ++p;
                continue;
            }
            // The caller stepped over leading blanks, so a blank here stands between two characters.
            if (blank) out.append(' ');
            blank = false;
            if (c == '&') {
                if (!entity(out)) return false;
            } else {
                out.append(c);
                ++p;
            }
        }
        if (p >= end || !isUtf8(out.constData(), out.size())) return false;
        counts = false;
        for (const char c : out)
            if (!isBlank(c)) counts = true;
        return true;
    }

    // The element at p ("<" and a name start), its attributes, content and end tag.
    bool element(Role role, int depth, QRV_Framework_Storage_FileNode* node, ElementInfo* info,
                 TextSlot* slot) {
        if (depth > kMaxDepth) return false;
        ++p;
        const char* nameStart = p;
        while (p < end && isNameChar(*p))
            ++p;
        if (p >= end || uchar(*p) >= 0x80) return false;
        const std::string_view name(nameStart, std::size_t(p - nameStart));

        std::string_view attributeNames[8];
        int attributeCount = 0;
        bool empty = false;
        for (;;) {
            skipBlanks();
            if (p >= end) return false;
            if (*p == '/') {
                if (end - p < 2 || p[1] != '>') return false;
                p += 2;
                empty = true;
                break;
            }
            if (*p == '>') {
                ++p;
                break;
            }
            if (!isNameStart(*p)) return false;
            const char* attributeStart = p;
            while (p < end && isNameChar(*p))
                ++p;
            if (p >= end || uchar(*p) >= 0x80) return false;
            const std::string_view attribute(attributeStart, std::size_t(p - attributeStart));
            // A repeated attribute is an error to TinyXML; more than a few is nothing this reader knows.
            if (attributeCount == 8) return false;
            for (int i = 0; i < attributeCount; ++i)
                if (attributeNames[i] == attribute) return false;
            attributeNames[attributeCount++] = attribute;
            skipBlanks();
            if (p >= end || *p != '=') return false;
            ++p;
            skipBlanks();
            if (p >= end || (*p != '"' && *p != '\'')) return false;
            Span value;
            if (!attributeValue(value)) return false;
            if (role == Role::Node && attribute == "Name") {
                node->name = textOf(value.data(), value.length());
            } else if (role == Role::Element) {
                if (attribute == "Name")
                    info->name = std::move(value);
                else if (attribute == "String")
                    info->string = std::move(value);
                else if (attribute == "Number")
                    info->number = std::move(value);
                else if (attribute == "Date")
                    info->date = std::move(value);
            }
        }
        if (!empty && !content(role, depth, node, info, slot)) return false;
        if (!empty) {
            // "</name" and then ">" after any blanks.
            if (end - p < qsizetype(name.size()) + 2 || p[0] != '<' || p[1] != '/' ||
                std::memcmp(p + 2, name.data(), name.size()) != 0)
                return false;
            p += 2 + qsizetype(name.size());
            skipBlanks();
            if (p >= end || *p != '>') return false;
            ++p;
        }
        return true;
    }

    bool content(Role role, int depth, QRV_Framework_Storage_FileNode* node, ElementInfo* info,
                 TextSlot* slot) {
        QByteArray scratch;
        for (;;) {
            skipBlanks();
            if (p >= end) return false;
            if (*p != '<') {
                bool counts = false;
                if (!text(scratch, counts)) return false;
                if (counts && role == Role::Text && !slot->found) slot->take(scratch);
                continue;
            }
            if (end - p < 2) return false;
            if (p[1] == '/') return true;
            if (startsWith("<!--", 4)) {
                if (!skipComment()) return false;
                continue;
            }
            if (startsWith("<![CDATA[", 9)) {
                const char* start = p + 9;
                const char* close =
                    static_cast<const char*>(memmem(start, std::size_t(end - start), "]]>", 3));
                if (!close || !isUtf8(start, qsizetype(close - start))) return false;
                if (role == Role::Text && !slot->found) slot->take(start, qsizetype(close - start));
                p = close + 3;
                continue;
            }
            if (!isNameStart(p[1])) return false;
            if (!child(role, depth, node, info)) return false;
        }
    }

    bool child(Role role, int depth, QRV_Framework_Storage_FileNode* node, ElementInfo* info) {
        const char* nameStart = p + 1;
        const char* nameEnd = nameStart;
        while (nameEnd < end && isNameChar(*nameEnd))
            ++nameEnd;
        const std::string_view name(nameStart, std::size_t(nameEnd - nameStart));
        if (role == Role::Node && name == "NODE") {
            node->children.emplace_back();
            return element(Role::Node, depth + 1, &node->children.back(), nullptr, nullptr);
        }
        if (role == Role::Node && name == "ELEMENT") {
            ElementInfo element;
            if (!this->element(Role::Element, depth + 1, nullptr, &element, nullptr)) return false;
            node->elements.emplace_back(keyOf(element.name), valueOf(element));
            return true;
        }
        // The loader reads the first "PROPERTY-LIST" and the first "STRING" of an element.
        if (role == Role::Element && name == "PROPERTY-LIST" && !info->plist.seen) {
            info->plist.seen = true;
            return element(Role::Text, depth + 1, nullptr, nullptr, &info->plist);
        }
        if (role == Role::Element && name == "STRING" && !info->stringChild.seen) {
            info->stringChild.seen = true;
            return element(Role::Text, depth + 1, nullptr, nullptr, &info->stringChild);
        }
        return element(Role::Skip, depth + 1, nullptr, nullptr, nullptr);
    }

    // Keys repeat from record to record; one QString each is enough.
    QString keyOf(const Span& name) {
        if (!name.present()) return QString();
        if (!name.plain) return textOf(name.data(), name.length());
        const std::string_view bytes(name.begin, std::size_t(name.size));
        const auto found = keys.find(bytes);
        if (found != keys.end()) return found->second;
        QString key = textOf(name.begin, name.size);
        keys.emplace(bytes, key);
        return key;
    }

    static QVariant numberOf(const Span& span) {
        const char* s = span.data();
        const qsizetype n = span.length();
        // Whole numbers of up to 15 digits without leading zeros, the form the writer gives them, are
        // exact as doubles.
        const qsizetype digitsFrom = n > 0 && s[0] == '-' ? 1 : 0;
        if (n > digitsFrom && n - digitsFrom <= 15 && (s[digitsFrom] != '0' || (n == 1 && !digitsFrom))) {
            qint64 value = 0;
            qsizetype i = digitsFrom;
            for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i)
                value = value * 10 + (s[i] - '0');
            if (i == n) return QVariant(double(digitsFrom ? -value : value));
        }
        bool ok = false;
        const double value = QLocale::c().toDouble(textOf(s, n).trimmed(), &ok);
        return ok ? QVariant(value) : QVariant();
    }

    static QVariant dateOf(const Span& span) {
        const char* s = span.data();
        // "yyyy-MM-dd HH:mm:ss +0000", the writer's form; any other goes through the general reading.
        static constexpr char shape[] = "dddd-dd-dd dd:dd:dd +0000";
        bool canonical = span.length() == 25;
        for (int i = 0; canonical && i < 25; ++i)
            canonical = shape[i] == 'd' ? (s[i] >= '0' && s[i] <= '9') : s[i] == shape[i];
        if (canonical) {
            auto number = [s](int at, int digits) {
                int v = 0;
                for (int i = 0; i < digits; ++i)
                    v = v * 10 + (s[at + i] - '0');
                return v;
            };
            const QDate day(number(0, 4), number(5, 2), number(8, 2));
            const QTime time(number(11, 2), number(14, 2), number(17, 2));
            if (day.isValid() && time.isValid()) return QVariant(QDateTime(day, time, Qt::UTC));
        }
        const QDateTime date = _QRV_Framework_Storage_ParseDate(textOf(s, span.length()));
        return date.isValid() ? QVariant(date) : QVariant();
    }

    // The value as the loader takes it: the property list, else the string, the number, the date.
    static QVariant valueOf(const ElementInfo& info) {
        if (info.plist.found) {
            if (auto value = QRV_PropertyListXML::readDocument(info.plist.begin, info.plist.size))
                return *value;
            QVariant value = _QRV_Framework_PList_DecodeText(QByteArray(info.plist.begin, info.plist.size));
            if (value.isValid()) return value;
        }
        if (info.string.present()) return textOf(info.string.data(), info.string.length());
        if (info.stringChild.found) return textOf(info.stringChild.begin, info.stringChild.size);
        if (info.number.present()) {
            QVariant value = numberOf(info.number);
            if (value.isValid()) return value;
        }
        if (info.date.present()) return dateOf(info.date);
        return QVariant();
    }
};

// Bytes the reader leaves to the document wholesale: NULs and carriage returns (the document's file
// reading changes them first) and the byte order mark and U+FFFE/U+FFFF, which TinyXML steps over as
// blanks.
bool hasBytesForTheDocument(const QByteArray& bytes) {
    const char* s = bytes.constData();
    const std::size_t n = std::size_t(bytes.size());
    if (std::memchr(s, '\0', n) || std::memchr(s, '\r', n)) return true;
    for (const char* e = s;
         (e = static_cast<const char*>(std::memchr(e, 0xEF, n - std::size_t(e - s)))) != nullptr; ++e) {
        if (std::size_t(e - s) + 2 >= n) break;
        const uchar b1 = uchar(e[1]), b2 = uchar(e[2]);
        if ((b1 == 0xBB && b2 == 0xBF) || (b1 == 0xBF && (b2 == 0xBE || b2 == 0xBF))) return true;
    }
    return false;
}

} // namespace QRV_Framework_Storage_StreamReader_Detail

std::optional<QRV_Framework_Storage_FileNode>
QRV_Framework_Storage_StreamReader::QRV_Framework_Storage_StreamReader_Read(const QByteArray& bytes) {
    using namespace QRV_Framework_Storage_StreamReader_Detail;
    if (!localeBlanksAreASCII() || hasBytesForTheDocument(bytes)) return std::nullopt;
    QRV_Framework_Storage_FileNode root;
    Parser parser(bytes.constData(), bytes.size());
    if (!parser.document(root)) return std::nullopt;
    return root;
}

bool operator==(const QRV_Framework_Storage_FileNode& a, const QRV_Framework_Storage_FileNode& b) {
    if (a.name != b.name || a.name.isNull() != b.name.isNull() || a.elements.size() != b.elements.size() ||
        a.children != b.children)
        return false;
    for (std::size_t i = 0; i < a.elements.size(); ++i) {
        const auto& [keyA, valueA] = a.elements[i];
        const auto& [keyB, valueB] = b.elements[i];
        if (keyA != keyB || keyA.isNull() != keyB.isNull() || valueA.metaType() != valueB.metaType() ||
            !QRV::equal(valueA, valueB))
            return false;
    }
    return true;
}
