#include "Platform/Foundation/QRV_PropertyListXML.h"

#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QDateTime>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

namespace QRV_PropertyListXML {

namespace QRV_PropertyListXML_Detail {

constexpr char kProlog[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                           "<plist version=\"1.0\">\n";
constexpr char kEpilog[] = "</plist>\n";
// Deeper values are left to QRV_PropertyList, which refuses them with its own message.
constexpr int kMaxDepth = 500;

// Dates as libplist prints them: whole seconds since 2001 (the fraction cut off), in UTC. Taken here only
// from 2001 to the year 9999, where cutting off is rounding down and the year has four digits.
constexpr qint64 kEpoch2001Ms = 978307200LL * 1000;
constexpr int kLastYear = 9999;

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The bytes of a text that the reader looks at one by one: the markup characters, the control characters
// XML does not allow, and the start or continuation of a character beyond ASCII.
constexpr std::array<bool, 256> kTextByteNeedsALook = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[std::size_t(c)] = c != '\t' && c != '\n' && c != '\r';
    for (int c = 0x80; c < 0x100; ++c)
        table[std::size_t(c)] = true;
    table['<'] = table['&'] = table['>'] = true;
    return table;
}();

// Bytes appended by a copy into room made at the end (growing ahead): QByteArray::append of bytes goes
// through its general insertion, which costs more than the few bytes of a tag.
void putBytes(QByteArray& out, const char* bytes, qsizetype n) {
    const qsizetype at = out.size();
    out.resize(at + n);
    std::memcpy(out.data() + at, bytes, std::size_t(n));
}

template <std::size_t N> void put(QByteArray& out, const char (&literal)[N]) {
    putBytes(out, literal, qsizetype(N - 1));
}

// QByteArray::append(count, char) inserts without growing ahead, which copies the whole buffer each
// time; a run of tabs is appended from a literal instead.
void tabs(QByteArray& out, int n) {
    static constexpr char run[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    for (; n > 16; n -= 16)
        putBytes(out, run, 16);
    putBytes(out, run, n);
}

// The text's UTF-8 form with "<", ">" and "&" as entities, as libplist writes a string or a key; false
// for a NUL (libplist would cut the text there) or a lone surrogate (it would become U+FFFD). Written
// through a pointer into room made at once: no unit takes more than five bytes ("&amp;").
bool appendEscaped(QByteArray& out, const QString& text) {
    const QChar* s = text.constData();
    const qsizetype n = text.size();
    const qsizetype start = out.size();
    out.resize(start + 5 * n);
    char* const begin = out.data();
    char* w = begin + start;
    const auto put = [&w](const char* entity, int length) {
        std::memcpy(w, entity, std::size_t(length));
        w += length;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (c < 0x80) {
            switch (c) {
            case 0:
                out.truncate(start);
                return false;
            case '<':
                put("&lt;", 4);
                break;
            case '>':
                put("&gt;", 4);
                break;
            case '&':
                put("&amp;", 5);
                break;
            default:
                *w++ = char(c);
            }
        } else if (c < 0x800) {
            *w++ = char(0xC0 | (c >> 6));
            *w++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= n || !QChar::isLowSurrogate(s[i + 1].unicode())) {
                out.truncate(start);
                return false;
            }
            const char32_t u = QChar::surrogateToUcs4(c, s[i + 1].unicode());
            ++i;
            *w++ = char(0xF0 | (u >> 18));
            *w++ = char(0x80 | ((u >> 12) & 0x3F));
            *w++ = char(0x80 | ((u >> 6) & 0x3F));
            *w++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isLowSurrogate(c)) {
            out.truncate(start);
            return false;
        } else {
            *w++ = char(0xE0 | (c >> 12));
            *w++ = char(0x80 | ((c >> 6) & 0x3F));
            *w++ = char(0x80 | (c & 0x3F));
        }
    }
    out.truncate(qsizetype(w - begin));
    return true;
}

void appendBase64(QByteArray& out, const uchar* p, qsizetype n) {
    char quad[4];
    for (qsizetype i = 0; i < n; i += 3) {
        const qsizetype left = n - i;
        const uint b0 = p[i];
        const uint b1 = left > 1 ? p[i + 1] : 0;
        const uint b2 = left > 2 ? p[i + 2] : 0;
        quad[0] = kBase64[b0 >> 2];
        quad[1] = kBase64[((b0 & 3) << 4) | (b1 >> 4)];
        quad[2] = left > 1 ? kBase64[((b1 & 15) << 2) | (b2 >> 6)] : '=';
        quad[3] = left > 2 ? kBase64[b2 & 63] : '=';
        out.append(quad, 4);
    }
}

bool isUnsignedId(int id) {
    return id == QMetaType::UInt || id == QMetaType::ULongLong || id == QMetaType::ULong ||
           id == QMetaType::UShort || id == QMetaType::UChar;
}

bool writeValue(QByteArray& out, const QVariant& value, int depth) {
    if (depth > kMaxDepth) return false;
    switch (QRV::kindOf(value)) {
    case QRV::Kind::Bool:
        tabs(out, depth);
        if (value.toBool())
            put(out, "<true/>\n");
        else
            put(out, "<false/>\n");
        return true;
    case QRV::Kind::Number: {
        const int id = value.metaType().id();
        if (id == QMetaType::Double || id == QMetaType::Float) return false;
        qint64 number = 0;
        if (isUnsignedId(id)) {
            const quint64 u = value.toULongLong();
            // libplist marks such a number unsigned and prints it so.
            if (u > quint64(std::numeric_limits<qint64>::max())) return false;
            number = qint64(u);
        } else {
            number = value.toLongLong();
        }
        tabs(out, depth);
        put(out, "<integer>");
        out.append(QByteArray::number(number));
        put(out, "</integer>\n");
        return true;
    }
    case QRV::Kind::String: {
        tabs(out, depth);
        put(out, "<string>");
        if (!appendEscaped(out, value.toString())) return false;
        put(out, "</string>\n");
        return true;
    }
    case QRV::Kind::Data: {
        const QByteArray data = value.toByteArray();
        tabs(out, depth);
        put(out, "<data>\n");
        const int indent = std::min(depth, 8);
        const qsizetype perLine = ((76 - (indent << 3)) >> 2) * 3;
        const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
        for (qsizetype at = 0; at < data.size(); at += perLine) {
            tabs(out, indent);
            appendBase64(out, bytes + at, std::min(perLine, data.size() - at));
            out.append('\n');
        }
        tabs(out, depth);
        put(out, "</data>\n");
        return true;
    }
    case QRV::Kind::Array: {
        const QVariantList list = value.toList();
        tabs(out, depth);
        if (list.isEmpty()) {
            put(out, "<array/>\n");
            return true;
        }
        put(out, "<array>\n");
        for (const QVariant& item : list)
            if (!writeValue(out, item, depth + 1)) return false;
        tabs(out, depth);
        put(out, "</array>\n");
        return true;
    }
    case QRV::Kind::Dictionary: {
        const QVariantMap map = value.toMap();
        tabs(out, depth);
        if (map.isEmpty()) {
            put(out, "<dict/>\n");
            return true;
        }
        put(out, "<dict>\n");
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            tabs(out, depth + 1);
            put(out, "<key>");
            if (!appendEscaped(out, it.key())) return false;
            put(out, "</key>\n");
            if (!writeValue(out, it.value(), depth + 1)) return false;
        }
        tabs(out, depth);
        put(out, "</dict>\n");
        return true;
    }
    case QRV::Kind::Date: {
        const QDateTime when = value.toDateTime();
        if (!when.isValid()) return false;
        const qint64 since2001 = when.toMSecsSinceEpoch() - kEpoch2001Ms;
        if (since2001 < 0) return false;
        const QDateTime whole =
            QDateTime::fromMSecsSinceEpoch(since2001 / 1000 * 1000 + kEpoch2001Ms, Qt::UTC);
        const QDate day = whole.date();
        const QTime time = whole.time();
        if (day.year() > kLastYear) return false;
        char text[48];
        const int n =
            std::snprintf(text, sizeof text, "<date>%04d-%02d-%02dT%02d:%02d:%02dZ</date>\n", day.year(),
                          day.month(), day.day(), time.hour(), time.minute(), time.second());
        tabs(out, depth);
        out.append(text, n);
        return true;
    }
    default:
        // Reals take libplist's own formatting; other kinds are no property list.
        return false;
    }
}

// --- Reading -----------------------------------------------------------------------------------------

class Reader {
public:
    Reader(const char* data, qsizetype size) : p(data), end(data + size) {}

    std::optional<QVariant> document() {
        const qsizetype prolog = qsizetype(sizeof kProlog - 1);
        if (end - p < prolog || std::memcmp(p, kProlog, std::size_t(prolog)) != 0) return std::nullopt;
        p += prolog;
        skipBlanks();
        QVariant value;
        if (!readValue(value, 0)) return std::nullopt;
        skipBlanks();
        if (!take("</plist>")) return std::nullopt;
        skipBlanks();
        if (p != end) return std::nullopt;
        return value;
    }

private:
    const char* p;
    const char* const end;
    // The keys met so far (the first few dozen), by their bytes in the document: a key met again shares
    // the text made the first time instead of decoding and allocating its own.
    struct KnownKey {
        const char* bytes;
        qsizetype size;
        QString text;
    };
    static constexpr std::size_t kKnownKeys = 32;
    static constexpr qsizetype kKnownKeyBytes = 64;
    std::vector<KnownKey> knownKeys;

    bool readKey(QString& key) {
        const char* start = p;
        const char* stop = static_cast<const char*>(std::memchr(p, '<', std::size_t(end - p)));
        const qsizetype size = stop ? qsizetype(stop - start) : 0;
        const bool plain = stop && size <= kKnownKeyBytes && !std::memchr(start, '&', std::size_t(size));
        if (plain) {
            for (const KnownKey& known : knownKeys) {
                if (known.size == size && std::memcmp(known.bytes, start, std::size_t(size)) == 0) {
                    p = stop;
                    if (!take("</key>")) return false;
                    key = known.text;
                    return true;
                }
            }
        }
        if (!readText("</key>", key)) return false;
        if (plain && knownKeys.size() < kKnownKeys) knownKeys.push_back({start, size, key});
        return true;
    }

    void skipBlanks() {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

    template <std::size_t N> bool take(const char (&literal)[N]) {
        constexpr qsizetype n = qsizetype(N - 1);
        if (end - p < n || std::memcmp(p, literal, std::size_t(n)) != 0) return false;
        p += n;
        return true;
    }

    // The length of the UTF-8 sequence at q that encodes a character XML 1.0 allows (U+0080 and above:
    // no surrogate, no U+FFFE or U+FFFF, no overlong form, nothing past U+10FFFF); 0 for anything else.
    static int characterLength(const char* q, const char* stop) {
        const auto byte = [&](qsizetype i) { return q + i < stop ? uchar(q[i]) : 0u; };
        const auto follows = [&](qsizetype i) { return (byte(i) & 0xC0u) == 0x80u; };
        const uint b0 = byte(0);
        if (b0 >= 0xC2 && b0 <= 0xDF) return follows(1) ? 2 : 0;
        if (b0 >= 0xE0 && b0 <= 0xEF) {
            const uint b1 = byte(1);
            if (!follows(1) || !follows(2)) return 0;
            if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 >= 0xA0)) return 0;
            if (b0 == 0xEF && b1 == 0xBF && byte(2) >= 0xBE) return 0;
            return 3;
        }
        if (b0 >= 0xF0 && b0 <= 0xF4) {
            const uint b1 = byte(1);
            if (!follows(1) || !follows(2) || !follows(3)) return 0;
            if ((b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 >= 0x90)) return 0;
            return 4;
        }
        return 0;
    }

    // The text up to the closing tag, with the entities libplist and our writers use decoded. Only text
    // that is well-formed XML is read here: a control character other than tab, line feed and carriage
    // return, bytes that are no UTF-8 of an XML character, or "]]>" make libplist the reader, which reads
    // such bytes its own way (a NUL among them can cut or shift the text).
    template <std::size_t N> bool readText(const char (&close)[N], QString& text) {
        const char* start = p;
        QByteArray decoded;
        bool plain = true;
        for (;;) {
            // Runs of bytes that need no look of their own are passed over (or copied) whole.
            const char* run = p;
            while (p < end && !kTextByteNeedsALook[uchar(*p)])
                ++p;
            if (!plain) decoded.append(run, qsizetype(p - run));
            if (p == end || *p == '<') break;
            const uchar c = uchar(*p);
            if (c >= 0x80) {
                const int length = characterLength(p, end);
                if (length == 0) return false;
                if (!plain) decoded.append(p, length);
                p += length;
                continue;
            }
            if (c == '>') {
                if (p - start >= 2 && p[-1] == ']' && p[-2] == ']') return false;
                if (!plain) decoded.append('>');
                ++p;
                continue;
            }
            if (c != '&') return false; // a control character
            if (plain) {
                decoded = QByteArray(start, qsizetype(p - start));
                plain = false;
            }
            if (take("&lt;"))
                decoded.append('<');
            else if (take("&gt;"))
                decoded.append('>');
            else if (take("&amp;"))
                decoded.append('&');
            else if (take("&quot;"))
                decoded.append('"');
            else if (take("&apos;"))
                decoded.append('\'');
            else if (take("&#13;"))
                decoded.append('\r');
            else
                return false;
        }
        const char* stop = p;
        if (!take(close)) return false;
        // The same conversion libplist's reader goes through.
        text = plain ? QString::fromUtf8(start, qsizetype(stop - start))
                     : QString::fromUtf8(decoded.constData(), decoded.size());
        return true;
    }

    bool readInteger(QVariant& value) {
        const bool negative = p < end && *p == '-';
        if (negative) ++p;
        const char* digits = p;
        qint64 number = 0;
        while (p < end && *p >= '0' && *p <= '9' && p - digits < 18)
            number = number * 10 + (*p++ - '0');
        const qsizetype count = qsizetype(p - digits);
        // Beyond 18 digits a number may not fit; leading zeros and "-0" are left to libplist.
        if (count == 0 || count > 18 || (p < end && *p >= '0' && *p <= '9') ||
            (digits[0] == '0' && (count > 1 || negative)))
            return false;
        if (!take("</integer>")) return false;
        value = QVariant(qint64(negative ? -number : number));
        return true;
    }

    static int base64Value(char c) {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    }

    // Whole groups of four, padding only in the last one, blanks between lines.
    bool readData(QVariant& value) {
        QByteArray data;
        int group[4];
        int filled = 0;
        int padding = 0;
        while (p < end && *p != '<') {
            const char c = *p++;
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
            if (padding && c != '=') return false;
            if (c == '=') {
                if (filled < 2) return false;
                ++padding;
                group[filled++] = 0;
            } else {
                const int v = base64Value(c);
                if (v < 0) return false;
                group[filled++] = v;
            }
            if (filled == 4) {
                const uint bits = uint(group[0] << 18 | group[1] << 12 | group[2] << 6 | group[3]);
                data.append(char(bits >> 16));
                if (padding < 2) data.append(char((bits >> 8) & 0xFF));
                if (padding < 1) data.append(char(bits & 0xFF));
                filled = 0;
                if (padding) break;
            }
        }
        skipBlanks();
        if (filled != 0 || !take("</data>")) return false;
        value = data.isEmpty() ? QVariant(QByteArray("")) : QVariant(data);
        return true;
    }

    // Exactly "YYYY-MM-DDTHH:MM:SSZ" of the years libplist's printing is taken for (see kLastYear).
    bool readDate(QVariant& value) {
        constexpr qsizetype length = 20;
        if (end - p < length) return false;
        const char* t = p;
        const auto number = [&](int at, int digits, int* out) {
            int v = 0;
            for (int i = 0; i < digits; ++i) {
                const char c = t[at + i];
                if (c < '0' || c > '9') return false;
                v = v * 10 + (c - '0');
            }
            *out = v;
            return true;
        };
        int year, month, day, hour, minute, second;
        if (!number(0, 4, &year) || t[4] != '-' || !number(5, 2, &month) || t[7] != '-' ||
            !number(8, 2, &day) || t[10] != 'T' || !number(11, 2, &hour) || t[13] != ':' ||
            !number(14, 2, &minute) || t[16] != ':' || !number(17, 2, &second) || t[19] != 'Z')
            return false;
        const QDate date(year, month, day);
        const QTime time(hour, minute, second);
        if (year < 2001 || year > kLastYear || !date.isValid() || !time.isValid()) return false;
        p += length;
        if (!take("</date>")) return false;
        value = QDateTime(date, time, Qt::UTC);
        return true;
    }

    bool readValue(QVariant& value, int depth) {
        if (depth > kMaxDepth) return false;
        if (take("<string>")) {
            QString text;
            if (!readText("</string>", text)) return false;
            value = text;
            return true;
        }
        if (take("<integer>")) return readInteger(value);
        if (take("<dict>")) {
            std::map<QString, QVariant> map;
            for (;;) {
                skipBlanks();
                if (take("</dict>")) break;
                QString key;
                if (!take("<key>") || !readKey(key)) return false;
                skipBlanks();
                QVariant item;
                if (!readValue(item, depth + 1)) return false;
                // libplist prints the keys in order: each goes behind the last one at once. A key given
                // twice is left to libplist's own rule.
                if (!map.empty() && map.rbegin()->first < key)
                    map.emplace_hint(map.end(), std::move(key), std::move(item));
                else if (!map.try_emplace(std::move(key), std::move(item)).second)
                    return false;
            }
            value = QVariantMap(std::move(map));
            return true;
        }
        if (take("<array>")) {
            QVariantList list;
            for (;;) {
                skipBlanks();
                if (take("</array>")) break;
                QVariant item;
                if (!readValue(item, depth + 1)) return false;
                list.append(std::move(item));
            }
            value = list;
            return true;
        }
        if (take("<true/>")) {
            value = QVariant(true);
            return true;
        }
        if (take("<false/>")) {
            value = QVariant(false);
            return true;
        }
        if (take("<data>")) return readData(value);
        if (take("<date>")) return readDate(value);
        if (take("<string/>")) {
            value = QString::fromUtf8("", 0);
            return true;
        }
        if (take("<array/>")) {
            value = QVariantList();
            return true;
        }
        if (take("<dict/>")) {
            value = QVariantMap();
            return true;
        }
        return false;
    }
};

} // namespace QRV_PropertyListXML_Detail

bool appendDocument(QByteArray& out, const QVariant& value) {
    using namespace QRV_PropertyListXML_Detail;
    const qsizetype start = out.size();
    out.append(kProlog, qsizetype(sizeof kProlog - 1));
    if (!writeValue(out, value, 0)) {
        out.truncate(start);
        return false;
    }
    out.append(kEpilog, qsizetype(sizeof kEpilog - 1));
    return true;
}

std::optional<QVariant> readDocument(const char* data, qsizetype size) {
    return QRV_PropertyListXML_Detail::Reader(data, size).document();
}

} // namespace QRV_PropertyListXML
