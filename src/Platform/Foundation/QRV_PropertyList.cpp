/*
 * Converts between property lists, in XML or binary form, and QVariant trees, with libplist doing
 * the parsing and printing. Reading first inspects the raw bytes, tag depth for XML and the object
 * graph for binary, and only then lets libplist parse them and copies the nodes into a QVariant;
 * an invalid QVariant means failure. Writing goes the other way: a node tree is built from the
 * value, printed to bytes and, for a file, handed to the atomic writer. Both recursive conversions
 * share one depth limit, and dates pass through a tiny binary document in either direction. No
 * state is kept between calls.
 */
#include "Platform/Foundation/QRV_PropertyList.h"

#include "Platform/Foundation/QRV_AtomicFile.h"

#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimeZone>

#include <plist/plist.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace QRV_PropertyList {

namespace {

// Nesting deeper than this is refused before libplist sees the bytes: its parser and writer recurse,
// and a crafted file must not be able to overflow the stack.
constexpr int kMaxDepth = 512;
// A binary property list may share objects; expanded, a small file could otherwise become huge.
constexpr quint64 kMaxExpandedObjects = DefaultMaxExpandedObjects;
// Files larger than this are not property lists this system writes.
constexpr qint64 kMaxFileSize = 256LL * 1024 * 1024;

// Seconds between 1970-01-01 and 2001-01-01, the epoch of property-list dates.
constexpr qint64 kEpoch2001 = 978307200;

// plist_free releases a node with its whole subtree, so only a root may be held this way; a node
// already added to an array or dictionary belongs to that container.
struct PlistDeleter {
    void operator()(plist_t p) const {
        if (p) plist_free(p);
    }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

void setError(QString* error, const QString& text) {
    if (error) *error = text;
}

// --- Reading ---------------------------------------------------------------------------------------

// Depth of the XML form, counted over <array> and <dict> tags. Tags inside comments count too, which
// can only make a pathological file be refused.
bool xmlDepthWithin(const QByteArray& data, int limit) {
    // Depth is the number of containers open at once: in <array><dict/></array> it peaks at 1,
    // because the self-closing tag adds nothing.
    int depth = 0;
    const char* p = data.constData();
    const char* const end = p + data.size();
    // After each '<' the search resumes just behind it. At the end of the data the remaining
    // length is 0, memchr returns null and the loop stops.
    while ((p = static_cast<const char*>(std::memchr(p, '<', std::size_t(end - p)))) != nullptr) {
        ++p;
        const bool closing = p < end && *p == '/';
        const char* name = closing ? p + 1 : p;
        std::size_t nameLength = 0;
        // The remaining length is tested before each memcmp, so a tag cut off by the end of the
        // data is not read past it.
        if (end - name >= 5 && std::memcmp(name, "array", 5) == 0)
            nameLength = 5;
        else if (end - name >= 4 && std::memcmp(name, "dict", 4) == 0)
            nameLength = 4;
        if (!nameLength) continue;
        const char* after = name + nameLength;
        if (after < end && *after != '>' && *after != '/' && *after != ' ' && *after != '\t' &&
            *after != '\n' && *after != '\r')
            continue; // another element whose name merely begins the same way
        if (closing) {
            --depth;
            continue;
        }
        const char* close = static_cast<const char*>(std::memchr(after, '>', std::size_t(end - after)));
        // Looking back from '>' also recognises a self-closing tag with attributes, such as <dict
        // a="1"/>.
        if (close && close > after && close[-1] == '/') continue; // <array/>
        if (++depth > limit) return false;
    }
    return true;
}

// The caller guarantees that size bytes are readable and that size is at most 8, the width of the
// result. The bytes 01 02 give 0x0102, which is 258.
quint64 readBigEndian(const uchar* p, int size) {
    quint64 v = 0;
    for (int i = 0; i < size; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Checks the object graph of a binary property list before libplist builds it: no cycles, a bounded
// depth, and a bounded number of objects once shared references are expanded. Bad structure is left
// for libplist to refuse; this only rejects what libplist would not survive.
bool binaryShapeAcceptable(const QByteArray& data, quint64 maxExpandedObjects, QString* error) {
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    const quint64 size = quint64(data.size());
    // An 8-byte header and a 32-byte trailer are the least a binary list has. Anything shorter is
    // passed on, since the trailer could not even be located.
    if (size < 8 + 32) return true;
    const uchar* trailer = bytes + size - 32;
    const int offsetSize = trailer[6];
    const int refSize = trailer[7];
    const quint64 objectCount = readBigEndian(trailer + 8, 8);
    const quint64 topObject = readBigEndian(trailer + 16, 8);
    const quint64 tableOffset = readBigEndian(trailer + 24, 8);
    // The order matters: the table must begin before the trailer, or the subtraction below would
    // wrap. Dividing the room by the entry size avoids a product that could overflow. In the
    // 50-byte date document built further down, the table is at 17 and the trailer at 18, which
    // leaves room for exactly one 1-byte entry. Once this holds, the table entry of an index below
    // objectCount can be read without another check.
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || objectCount == 0 ||
        topObject >= objectCount || tableOffset >= size - 32 ||
        objectCount > (size - 32 - tableOffset) / quint64(offsetSize)) {
        setError(error, QStringLiteral("malformed binary property list trailer"));
        return false;
    }
    // Every object of the table is at least one object of the expanded list.
    if (objectCount > maxExpandedObjects) {
        // Refusing here also keeps a huge claimed count from sizing the per-object vector below.
        setError(error, QStringLiteral("binary property list expands too far"));
        return false;
    }
    auto objectOffset = [&](quint64 index) -> quint64 {
        return readBigEndian(bytes + tableOffset + index * quint64(offsetSize), offsetSize);
    };
    // The references of a container object, or none for a scalar (or anything malformed).
    auto references = [&](quint64 index, std::vector<quint64>& out) -> bool {
        out.clear();
        const quint64 offset = objectOffset(index);
        // Objects lie in front of the offset table, so tableOffset is the upper bound for every
        // read in this lambda.
        if (offset >= tableOffset) return false;
        const uchar marker = bytes[offset];
        const int kind = marker >> 4;
        // The high half of the marker is the type: 0xA array, 0xC set, 0xD dictionary, 0x5 ASCII
        // text, 0x6 UTF-16 text.
        const bool container = kind == 0xA || kind == 0xC || kind == 0xD;
        const bool text = kind == 0x5 || kind == 0x6;
        if (!container && !text) return true;
        quint64 count = marker & 0x0F;
        quint64 pos = offset + 1;
        // A low half of 0xF means that the count did not fit and follows as an integer object.
        // With the bytes AF 10 14, the 10 announces a 1-byte integer, the count is 20, and the
        // references start three bytes after the marker.
        if (count == 0x0F) {
            if (pos >= tableOffset || (bytes[pos] >> 4) != 0x1) return false;
            const int intSize = 1 << (bytes[pos] & 0x0F);
            if (intSize > 8 || pos + 1 + quint64(intSize) > tableOffset) return false;
            count = readBigEndian(bytes + pos + 1, intSize);
            pos += 1 + quint64(intSize);
        }
        if (text) {
            // A NUL inside a string: libplist keeps the length, then asserts (and aborts) when it hands
            // out a dictionary key that strlen measures shorter.
            const quint64 length = kind == 0x6 ? count * 2 : count;
            // The test of count against size also covers the doubling above: a count large enough
            // to wrap when doubled is far larger than the data. pos is at most tableOffset at this
            // point, so the subtraction cannot wrap.
            if (count > size || length > tableOffset - pos) return false;
            if (kind == 0x5) return std::memchr(bytes + pos, 0, std::size_t(length)) == nullptr;
            // UTF-16 text is checked by whole units, as a single zero byte is normal there: "A" is
            // 00 41.
            for (quint64 i = 0; i < length; i += 2)
                if (bytes[pos + i] == 0 && bytes[pos + i + 1] == 0) return false;
            return true;
        }
        // A dictionary of n entries stores n key references followed by n value references.
        const quint64 refs = kind == 0xD ? count * 2 : count;
        if (count > size || refs > (tableOffset - pos) / quint64(refSize)) return false;
        out.reserve(std::size_t(refs));
        for (quint64 i = 0; i < refs; ++i) {
            const quint64 ref = readBigEndian(bytes + pos + i * quint64(refSize), refSize);
            // Checked once here, so the walk below can index info with any reference it gets.
            if (ref >= objectCount) return false;
            out.push_back(ref);
        }
        return true;
    };

    // Iterative post-order walk; each object's height and expanded size are computed once.
    enum State : uchar { Unseen, Open, Done };
    // The defaults describe a leaf: nothing below it, and one object, itself, when expanded.
    struct Info {
        State state = Unseen;
        int height = 0;
        quint64 expanded = 1;
    };
    std::vector<Info> info(static_cast<std::size_t>(objectCount));
    // One container or leaf on the current path, with next as the position of the first reference
    // not yet followed.
    struct Frame {
        quint64 index;
        std::vector<quint64> refs;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    std::vector<quint64> refs;
    auto open = [&](quint64 index) -> bool {
        if (!references(index, refs)) {
            setError(error, QStringLiteral("malformed binary property list object"));
            return false;
        }
        info[index].state = Open;
        // The references are copied because refs is one buffer that the next call overwrites.
        // Pushing may also move the frames in memory, so a Frame reference obtained earlier must
        // not be used after this.
        stack.push_back(Frame{index, refs, 0});
        if (int(stack.size()) > kMaxDepth) {
            setError(error, QStringLiteral("property list nested too deeply"));
            return false;
        }
        return true;
    };
    if (!open(topObject)) return false;
    while (!stack.empty()) {
        // Fetched anew in each round, because opening a child can reallocate the stack.
        Frame& frame = stack.back();
        if (frame.next < frame.refs.size()) {
            const quint64 child = frame.refs[frame.next++];
            const Info& c = info[child];
            // Open objects are exactly those on the current path, so meeting one again closes a
            // cycle. A Done object is merely shared and is not walked a second time, which keeps
            // the walk linear in the number of references.
            if (c.state == Open) {
                setError(error, QStringLiteral("binary property list refers to itself"));
                return false;
            }
            if (c.state == Unseen && !open(child)) return false;
            continue;
        }
        int height = 0;
        quint64 expanded = 1;
        // All children are Done by now. Each reference adds the child's full count, even if the
        // child is shared: an array of ten references to one array of ten references to one string
        // is 3 stored objects, but 1 + 10 * (1 + 10) = 111 expanded.
        for (quint64 child : frame.refs) {
            const Info& c = info[child];
            height = std::max(height, c.height + 1);
            expanded += c.expanded;
            // Tested after each addition: both operands are within the limit before it, so the sum
            // stays far from overflowing.
            if (expanded > maxExpandedObjects) {
                setError(error, QStringLiteral("binary property list expands too far"));
                return false;
            }
        }
        Info& self = info[frame.index];
        self.state = Done;
        self.height = height;
        self.expanded = expanded;
        // The stack limit in open misses depth reached through a Done object. If an object of
        // height 300 is reached again at the end of a chain of 300 frames, the stack holds only
        // 300, but the first object of the chain gets height 600 and is refused here.
        if (height > kMaxDepth) {
            setError(error, QStringLiteral("property list nested too deeply"));
            return false;
        }
        stack.pop_back();
    }
    return true;
}

// libplist keeps a date as a double of seconds since 2001, but its accessors take and give 32-bit
// seconds and drop the sign of the fraction. The binary form holds the double itself, so dates go
// through a one-object binary property list in both directions: exact, and for every year.
QByteArray binaryDateDocument(double seconds) {
    QByteArray doc("bplist00", 8);
    // Marker of a date: type 3 with a payload of 2^3 = 8 bytes, the big-endian bits of the double.
    // Header, marker and payload fill 17 bytes, hence the table offset written at the end.
    doc.append(char(0x33));
    quint64 bits = 0;
    std::memcpy(&bits, &seconds, sizeof bits);
    for (int shift = 56; shift >= 0; shift -= 8)
        doc.append(char((bits >> shift) & 0xff));
    doc.append(char(8)); // offset table: the one object at offset 8
    doc.append(QByteArray(6, '\0'));
    doc.append(char(1));                              // offset size
    doc.append(char(1));                              // reference size
    doc.append(QByteArray(7, '\0')).append(char(1));  // one object
    doc.append(QByteArray(8, '\0'));                  // the top object is object 0
    doc.append(QByteArray(7, '\0')).append(char(17)); // the offset table's place
    return doc;
}

// The caller owns the returned node; null means that libplist did not accept the document.
plist_t newDate(double seconds) {
    const QByteArray doc = binaryDateDocument(seconds);
    plist_t node = nullptr;
    plist_from_bin(doc.constData(), uint32_t(doc.size()), &node);
    return node;
}

bool dateSeconds(plist_t node, double* seconds) {
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &bin, &length);
    bool found = false;
    // A lone date is the first object, right behind the 8-byte header, so its marker is at 8 and
    // its double at 9. The least length is the 50 bytes that binaryDateDocument produces.
    if (bin && length >= 8 + 9 + 1 + 32 && uchar(bin[8]) == 0x33) {
        quint64 bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = (bits << 8) | uchar(bin[9 + i]);
        std::memcpy(seconds, &bits, sizeof bits);
        // NaN and infinity are refused here, since the caller's range comparison would let a NaN
        // through. *seconds has been written by then even if the result is false.
        found = std::isfinite(*seconds);
    }
    if (bin) plist_to_bin_free(bin);
    return found;
}

bool isUnsignedNode(plist_t node, uint64_t value) {
    // libplist keeps whether an integer above 2^63 is unsigned, but says so only through comparison:
    // a fresh node of the same bits is signed.
    plist_t probe = plist_new_uint(value);
    // A match with the signed probe means that the node is signed too, hence the negated return.
    const bool sameAsSigned = plist_compare_node_value(node, probe) != 0;
    plist_free(probe);
    return !sameAsSigned;
}

// Copies a node and its children into a value and leaves the nodes with their owner. An invalid
// QVariant is the failure signal, so empty strings, data and containers are returned as valid,
// empty values. Callers up the recursion pass a failure on without touching error, which keeps the
// innermost message.
QVariant toVariant(plist_t node, int depth, QString* error) {
    if (depth > kMaxDepth) {
        setError(error, QStringLiteral("property list nested too deeply"));
        return QVariant();
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return QVariant(v != 0);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // A negative integer arrives as its 64-bit pattern, -1 as 2^64 - 1, so size alone cannot
        // tell it from a large unsigned one. Signed patterns fall through to the cast below, which
        // restores the minus sign.
        if (v > uint64_t(std::numeric_limits<qint64>::max()) && isUnsignedNode(node, v))
            return QVariant(quint64(v));
        return QVariant(qint64(v));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return QVariant(v);
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* s = plist_get_string_ptr(node, &length);
        return QVariant(s ? QString::fromUtf8(s, qsizetype(length)) : QString(QLatin1String("")));
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* d = plist_get_data_ptr(node, &length);
        return QVariant(d && length ? QByteArray(d, qsizetype(length)) : QByteArray(""));
    }
    case PLIST_DATE: {
        double seconds = 0;
        // A date beyond what QDateTime holds (about 292 million years) is as malformed as bad text.
        if (!dateSeconds(node, &seconds) || std::fabs(seconds) > 9.0e15) {
            setError(error, QStringLiteral("unreadable date in property list"));
            return QVariant();
        }
        // Adding a half before floor rounds to the nearest millisecond on both sides of 2001:
        // -0.0007 s becomes floor(-0.2) = -1 ms, where a plain cast would give 0. The bound of
        // 9.0e15 seconds keeps the product, 9.0e18, below the qint64 maximum of about 9.22e18,
        // with room for the epoch shift.
        const qint64 ms = qint64(std::floor(seconds * 1000.0 + 0.5));
        return QVariant(QDateTime::fromMSecsSinceEpoch(ms + kEpoch2001 * 1000, Qt::UTC));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        list.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            QVariant v = toVariant(plist_array_get_item(node, i), depth + 1, error);
            if (!v.isValid()) return QVariant();
            list.append(std::move(v));
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        // The iterator and each key are heap copies that this code must free on every way out of
        // the loop; the values stay part of the tree.
        plist_dict_new_iter(node, &it);
        if (!it) return QVariant(map);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            // A null value, not a null key, marks the end of the dictionary.
            if (!value) {
                std::free(key);
                break;
            }
            QVariant v = toVariant(value, depth + 1, error);
            const QString k = QString::fromUtf8(key ? key : "");
            std::free(key);
            if (!v.isValid()) {
                std::free(it);
                return QVariant();
            }
            // Keys that are equal after decoding collapse into one entry, and the last one met
            // wins.
            map.insert(k, std::move(v));
        }
        std::free(it);
        return QVariant(map);
    }
    default:
        setError(error, QStringLiteral("unsupported element in property list"));
        return QVariant();
    }
}

// --- Writing ---------------------------------------------------------------------------------------

plist_t fromXmlSnippet(const QByteArray& snippet) {
    // The snippet goes in unescaped, so it must already be valid XML; the one caller passes only
    // digits inside an integer tag.
    const QByteArray xml = "<plist version=\"1.0\">" + snippet + "</plist>";
    plist_t node = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &node);
    return node;
}

// Builds a new node tree that the caller owns; null means failure. A finished child is handed to
// its container, so on a later failure freeing the container also frees the children added so far.
plist_t fromVariant(const QVariant& value, Format format, int depth, QString* error) {
    if (depth > kMaxDepth) {
        setError(error, QStringLiteral("property list nested too deeply"));
        return nullptr;
    }
    const int id = value.metaType().id();
    switch (QRV::kindOf(value)) {
    case QRV::Kind::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QRV::Kind::Number:
        if (id == QMetaType::Double || id == QMetaType::Float) return plist_new_real(value.toDouble());
        if (id == QMetaType::ULongLong || id == QMetaType::ULong || id == QMetaType::UInt ||
            id == QMetaType::UShort || id == QMetaType::UChar) {
            const quint64 v = value.toULongLong();
            // libplist makes every new integer signed; one above 2^63 keeps its sign only when parsed.
            if (v > quint64(std::numeric_limits<qint64>::max()))
                return fromXmlSnippet("<integer>" + QByteArray::number(v) + "</integer>");
            return plist_new_uint(v);
        }
        // Negative numbers travel as their two's complement bits, which libplist reads back as
        // signed.
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QRV::Kind::String: {
        const QString s = value.toString();
        if (s.contains(QChar(0))) {
            // libplist stores C strings: the text after a NUL would be lost without a word.
            setError(error, QStringLiteral("string with a NUL character"));
            return nullptr;
        }
        return plist_new_string(s.toUtf8().constData());
    }
    case QRV::Kind::Date: {
        const QDateTime when = value.toDateTime();
        if (!when.isValid()) {
            setError(error, QStringLiteral("invalid date"));
            return nullptr;
        }
        // Milliseconds from 2001, negative before it. For XML the next step rounds down to a whole
        // second: -1500 has the remainder -500, which (-500 + 1000) % 1000 turns into 500, giving
        // -2000; 1500 becomes 1000.
        qint64 ms = when.toMSecsSinceEpoch() - kEpoch2001 * 1000;
        // The XML form holds whole seconds; libplist would round times before 2001 the wrong way.
        if (format == Format::XML) ms -= ((ms % 1000) + 1000) % 1000;
        plist_t node = newDate(double(ms) / 1000.0);
        if (!node) setError(error, QStringLiteral("date out of range"));
        return node;
    }
    case QRV::Kind::Data: {
        const QByteArray d = value.toByteArray();
        return plist_new_data(d.constData(), uint64_t(d.size()));
    }
    case QRV::Kind::Array: {
        plist_t array = plist_new_array();
        for (const QVariant& e : value.toList()) {
            plist_t item = fromVariant(e, format, depth + 1, error);
            if (!item) {
                plist_free(array);
                return nullptr;
            }
            // From here on the array owns the item, so it must not be freed separately.
            plist_array_append_item(array, item);
        }
        return array;
    }
    case QRV::Kind::Dictionary: {
        plist_t dict = plist_new_dict();
        // Held in a local because toMap returns a new map on each call, and both iterators must
        // come from the same one.
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it.key().contains(QChar(0))) {
                setError(error, QStringLiteral("key with a NUL character"));
                plist_free(dict);
                return nullptr;
            }
            plist_t item = fromVariant(it.value(), format, depth + 1, error);
            if (!item) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, it.key().toUtf8().constData(), item);
        }
        return dict;
    }
    case QRV::Kind::Absent:
        setError(error, QStringLiteral("absent value"));
        return nullptr;
    case QRV::Kind::Null:
        setError(error, QStringLiteral("the null marker is not a property-list value"));
        return nullptr;
    case QRV::Kind::Object:
        setError(error,
                 QStringLiteral("an object is not a property-list value: %1").arg(QRV::description(value)));
        return nullptr;
    case QRV::Kind::Other:
        break;
    }
    setError(error,
             QStringLiteral("a %1 is not a property-list value").arg(QString::fromLatin1(value.typeName())));
    return nullptr;
}

} // namespace

QVariant fromData(const QByteArray& data, QString* error) {
    return fromData(data, kMaxExpandedObjects, error);
}

// The size and shape checks must come before plist_from_memory, which builds the whole tree at
// once. maxExpandedObjects can only tighten the built-in limit, and it has no effect on XML.
QVariant fromData(const QByteArray& data, quint64 maxExpandedObjects, QString* error) {
    if (data.isEmpty()) {
        setError(error, QStringLiteral("empty property list"));
        return QVariant();
    }
    // libplist takes 32-bit lengths; this test is what makes the uint32_t casts below lossless.
    if (quint64(data.size()) > std::numeric_limits<uint32_t>::max()) {
        setError(error, QStringLiteral("property list too large"));
        return QVariant();
    }
    const bool binary = plist_is_binary(data.constData(), uint32_t(data.size())) != 0;
    if (binary) {
        if (!binaryShapeAcceptable(data, std::min(maxExpandedObjects, kMaxExpandedObjects), error))
            return QVariant();
    } else if (!xmlDepthWithin(data, kMaxDepth)) {
        setError(error, QStringLiteral("property list nested too deeply"));
        return QVariant();
    }
    plist_t root = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    // The parser's return code is not consulted; a root that is still null is the sign of failure.
    if (!root) {
        setError(error, binary ? QStringLiteral("malformed binary property list")
                               : QStringLiteral("malformed XML property list"));
        return QVariant();
    }
    // The tree can be freed on return because toVariant has copied the text and data out of it.
    PlistPtr holder(root);
    return toVariant(root, 0, error);
}

QByteArray toData(const QVariant& value, Format format, bool* ok) {
    // Set first, so that each early return reports failure. The message in the local error is
    // dropped: callers learn only that the value could not be written.
    if (ok) *ok = false;
    QString error;
    PlistPtr root(fromVariant(value, format, 0, &error));
    if (!root) return QByteArray();
    char* out = nullptr;
    uint32_t length = 0;
    if (format == Format::XML) {
        plist_to_xml(root.get(), &out, &length);
    } else {
        plist_to_bin(root.get(), &out, &length);
    }
    if (!out) return QByteArray();
    // Copied before libplist's buffer is released by the free function that matches the printer
    // used.
    QByteArray result(out, qsizetype(length));
    if (format == Format::XML)
        plist_to_xml_free(out);
    else
        plist_to_bin_free(out);
    if (ok) *ok = !result.isEmpty();
    return result;
}

std::optional<QByteArray> readFileBytes(const QString& path, qint64 maxBytes, const QString& tooLarge,
                                        QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return std::nullopt;
    }
    // An early refusal that saves reading. A file that reports too small a size, or 0, passes here
    // and is stopped by the check inside the loop.
    if (file.size() > maxBytes) {
        setError(error, tooLarge);
        return std::nullopt;
    }
    QByteArray data;
    data.reserve(qsizetype(file.size()));
    char chunk[65536];
    for (;;) {
        const qint64 n = file.read(chunk, sizeof chunk);
        if (n < 0) {
            setError(error, file.errorString());
            return std::nullopt;
        }
        if (n == 0) break;
        data.append(chunk, qsizetype(n));
        // Tested after each piece, so the buffer exceeds maxBytes by at most one chunk, 65536
        // bytes, before the read is given up.
        if (data.size() > maxBytes) {
            setError(error, tooLarge);
            return std::nullopt;
        }
    }
    return data;
}

QVariant readFile(const QString& path, QString* error) {
    const std::optional<QByteArray> data =
        readFileBytes(path, kMaxFileSize, QStringLiteral("file too large for a property list"), error);
    return data ? fromData(*data, error) : QVariant();
}

bool writeFile(const QString& path, const QVariant& value, Format format, int mode) {
    bool ok = false;
    const QByteArray data = toData(value, format, &ok);
    // The file is touched only once the whole value has been serialised; a value that cannot be
    // written leaves an existing file as it was.
    return ok && QRV_WriteFileAtomically(path, data, mode);
}

} // namespace QRV_PropertyList
