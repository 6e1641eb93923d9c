/*
 * Sorts the content of a QVariant into a Kind by its meta type id and builds on that the type
 * tests, the number readers, deep equality and the text rendering. kindOf() is the hub: the code
 * that has to tell kinds apart switches on its answer, while the simple tests compare the type id
 * directly. isPropertyList(), equal() and describeInto() call themselves for the elements of
 * arrays and maps, so their recursion goes as deep as the value is nested. No mutable state is
 * kept between calls, so they need no particular order.
 */
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QLocale>
#include <QtCore/QTimeZone>

#include <cmath>

QRV_Object::~QRV_Object() = default;

// The address tells two live objects apart in a text; it differs from run to run, so the text is
// no key to store.
QString QRV_Object::description() const {
    return QString::asprintf("<QRV_Object %p>", static_cast<const void*>(this));
}

namespace QRV {

namespace {

// Bool is left out on purpose of the callers: kindOf() gives it a kind of its own. A plain char
// (QMetaType::Char) is not in the list either and ends as Kind::Other.
bool isIntegerType(int id) {
    switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isFloatType(int id) {
    return id == QMetaType::Double || id == QMetaType::Float;
}
// Decides which 64-bit reader fits: values above 9223372036854775807 survive only through
// toULongLong().
bool isUnsignedType(int id) {
    return id == QMetaType::UInt || id == QMetaType::ULongLong || id == QMetaType::ULong ||
           id == QMetaType::UShort || id == QMetaType::UChar;
}

// Appends text whose line breaks continue at the given nesting level (four spaces a level).
void appendPaddedValue(QString& out, QStringView text, int depth) {
    qsizetype start = 0;
    for (;;) {
        const qsizetype nl = text.indexOf(QLatin1Char('\n'), start);
        if (nl < 0) {
            out += text.mid(start);
            return;
        }
        // The slice includes the line break itself, and the padding follows it. At depth 1, "a\nb"
        // becomes "a", a break, four spaces and "b"; the first line gets no padding because the
        // caller has already placed it.
        out += text.mid(start, nl + 1 - start);
        out.append(QString(qsizetype(depth) * 4, QLatin1Char(' ')));
        start = nl + 1;
    }
}

void newLine(QString& out, int depth) {
    out += QLatin1Char('\n');
    out.append(QString(qsizetype(depth) * 4, QLatin1Char(' ')));
}

QString quotedIfNeeded(const QString& s) {
    // Without the quotes an empty string would leave no trace in the text.
    if (s.isEmpty()) return QStringLiteral("\"\"");
    for (QChar c : s) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') ||
              c == QLatin1Char('$') || c == QLatin1Char('/') || c == QLatin1Char(':'))) {
            QString escaped = s;
            // Backslashes are doubled before quotes are escaped; the other way round, the
            // backslash added for a quote would be doubled too. Line breaks stay as they are and
            // are indented later by appendPaddedValue().
            escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
                .replace(QLatin1Char('"'), QLatin1String("\\\""));
            return QLatin1Char('"') + escaped + QLatin1Char('"');
        }
    }
    return s;
}

} // namespace

Kind kindOf(const QVariant& v) {
    if (!v.isValid()) return Kind::Absent;
    const int id = v.metaType().id();
    if (id == QMetaType::Bool) return Kind::Bool;
    if (isIntegerType(id) || isFloatType(id)) return Kind::Number;
    switch (id) {
    case QMetaType::QString:
        return Kind::String;
    case QMetaType::QDateTime:
        return Kind::Date;
    case QMetaType::QByteArray:
        return Kind::Data;
    case QMetaType::QVariantList:
        return Kind::Array;
    case QMetaType::QVariantMap:
        return Kind::Dictionary;
    case QMetaType::Nullptr:
        return Kind::Null;
    default:
        break;
    }
    // These two types get their ids when they are registered at run time, so they cannot be case
    // labels of the switch above.
    if (id == qMetaTypeId<QRV_Null>()) return Kind::Null;
    if (id == qMetaTypeId<QRV_ObjectRef>()) return Kind::Object;
    return Kind::Other;
}

bool isNull(const QVariant& v) {
    return kindOf(v) == Kind::Null;
}
bool isString(const QVariant& v) {
    return v.metaType().id() == QMetaType::QString;
}
bool isNumber(const QVariant& v) {
    const Kind k = kindOf(v);
    return k == Kind::Number || k == Kind::Bool;
}
bool isBool(const QVariant& v) {
    return v.metaType().id() == QMetaType::Bool;
}
bool isDate(const QVariant& v) {
    return v.metaType().id() == QMetaType::QDateTime;
}
bool isData(const QVariant& v) {
    return v.metaType().id() == QMetaType::QByteArray;
}
bool isArray(const QVariant& v) {
    return v.metaType().id() == QMetaType::QVariantList;
}
bool isDictionary(const QVariant& v) {
    return v.metaType().id() == QMetaType::QVariantMap;
}
bool isObject(const QVariant& v) {
    return kindOf(v) == Kind::Object;
}

// A single null marker, absent value, object or unknown type at any depth makes the whole value
// fail; an empty array or map passes.
bool isPropertyList(const QVariant& v) {
    switch (kindOf(v)) {
    case Kind::String:
    case Kind::Number:
    case Kind::Bool:
    case Kind::Date:
    case Kind::Data:
        return true;
    case Kind::Array:
        for (const QVariant& e : v.toList())
            if (!isPropertyList(e)) return false;
        return true;
    case Kind::Dictionary: {
        // Both iterators must come from the same map, so it is held in a local instead of calling
        // toMap() for each of them.
        const QVariantMap m = v.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            if (!isPropertyList(it.value())) return false;
        return true;
    }
    default:
        return false;
    }
}

QVariant null() {
    return QVariant::fromValue(QRV_Null{});
}

// An empty pointer becomes an absent value, not the null marker, and toObject() turns that back
// into nullptr.
QVariant fromObject(const QRV_ObjectRef& object) {
    if (!object) return QVariant();
    return QVariant::fromValue(object);
}

// The result shares ownership, so the object lives at least as long as the caller holds it.
QRV_ObjectRef toObject(const QVariant& v) {
    if (!isObject(v)) return nullptr;
    return v.value<QRV_ObjectRef>();
}

bool equal(const QVariant& a, const QVariant& b) {
    const Kind ka = kindOf(a), kb = kindOf(b);
    const bool na = ka == Kind::Number || ka == Kind::Bool;
    const bool nb = kb == Kind::Number || kb == Kind::Bool;
    // Comes before the comparison of kinds, since a Bool and a Number differ in kind but may be
    // equal: true equals 1, but not 2.
    if (na && nb) {
        const int ia = a.metaType().id(), ib = b.metaType().id();
        // One floating-point side is enough to compare both as doubles; NaN therefore equals
        // nothing, itself included.
        if (isFloatType(ia) || isFloatType(ib)) return a.toDouble() == b.toDouble();
        // Compare integers without losing the top bit of unsigned 64-bit values.
        const bool ua = isUnsignedType(ia), ub = isUnsignedType(ib);
        if (ua && ub) return a.toULongLong() == b.toULongLong();
        // The sign is tested first because the cast wraps: quint64(-1) is 18446744073709551615 and
        // would equal the largest unsigned value.
        if (ua) return b.toLongLong() >= 0 && a.toULongLong() == quint64(b.toLongLong());
        if (ub) return a.toLongLong() >= 0 && b.toULongLong() == quint64(a.toLongLong());
        return a.toLongLong() == b.toLongLong();
    }
    if (ka != kb) return false;
    switch (ka) {
    case Kind::Absent:
    case Kind::Null:
        return true;
    case Kind::String:
        return a.toString() == b.toString();
    case Kind::Date:
        return a.toDateTime() == b.toDateTime();
    case Kind::Data:
        return a.toByteArray() == b.toByteArray();
    case Kind::Array: {
        const QVariantList la = a.toList(), lb = b.toList();
        if (la.size() != lb.size()) return false;
        for (qsizetype i = 0; i < la.size(); ++i)
            if (!equal(la[i], lb[i])) return false;
        return true;
    }
    case Kind::Dictionary: {
        const QVariantMap ma = a.toMap(), mb = b.toMap();
        if (ma.size() != mb.size()) return false;
        // QVariantMap iterates in key order, so equal maps yield the same keys at the same step.
        // The sizes were found equal above, which is why jt needs no end test.
        for (auto it = ma.cbegin(), jt = mb.cbegin(); it != ma.cend(); ++it, ++jt)
            if (it.key() != jt.key() || !equal(it.value(), jt.value())) return false;
        return true;
    }
    case Kind::Object:
        return toObject(a) == toObject(b);
    default:
        // Only Kind::Other arrives here, as numbers and booleans were settled above; QVariant's
        // own comparison decides.
        return a == b;
    }
}

qint64 toInt64(const QVariant& v, qint64 fallback) {
    if (!isNumber(v)) return fallback;
    if (isFloatType(v.metaType().id())) {
        const double d = v.toDouble();
        // NaN and both infinities give the fallback; they are not clamped.
        if (!std::isfinite(d)) return fallback;
        // The literal is 2^63 as a double, one past the largest qint64, hence >= and not >.
        // Converting an out-of-range double is undefined behaviour, so both ends are clamped
        // before the cast, which then cuts towards zero: -2.7 gives -2.
        if (d >= 9.2233720368547758e18) return std::numeric_limits<qint64>::max();
        if (d <= -9.2233720368547758e18) return std::numeric_limits<qint64>::min();
        return qint64(d);
    }
    return v.toLongLong();
}

double toDouble(const QVariant& v, double fallback) {
    if (!isNumber(v)) return fallback;
    return v.toDouble();
}

bool toBool(const QVariant& v, bool fallback) {
    if (!isNumber(v)) return fallback;
    // Floating-point values are tested as doubles so that a fraction counts: 0.25 is true, though
    // as an integer it would be 0.
    return isFloatType(v.metaType().id()) ? v.toDouble() != 0.0 : v.toLongLong() != 0;
}

namespace {

QString scalarDescription(const QVariant& v, Kind kind) {
    switch (kind) {
    case Kind::Absent:
        return QStringLiteral("(null)");
    case Kind::Null:
        return QStringLiteral("<null>");
    case Kind::String:
        return v.toString();
    case Kind::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case Kind::Number: {
        const int id = v.metaType().id();
        // The shortest text that reads back as the same double: 0.1, not 0.10000000000000001.
        if (isFloatType(id)) return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        if (isUnsignedType(id)) return QString::number(v.toULongLong());
        return QString::number(v.toLongLong());
    }
    case Kind::Date:
        // The suffix is fixed text, so the time has to be converted to UTC first: 14:30 at two
        // hours ahead of UTC is written as 12:30:00 +0000.
        return v.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
               QStringLiteral(" +0000");
    case Kind::Data: {
        const QByteArray d = v.toByteArray();
        QString out;
        // Two brackets, two digits a byte and a space for each four bytes: 5 bytes reserve 2 + 10
        // + 1 = 13, the exact length of "<0a0b0c0d 0e>".
        out.reserve(2 + d.size() * 2 + d.size() / 4);
        out += QLatin1Char('<');
        for (qsizetype i = 0; i < d.size(); ++i) {
            if (i > 0 && i % 4 == 0) out += QLatin1Char(' ');
            static const char hex[] = "0123456789abcdef";
            out += QLatin1Char(hex[(uchar(d[i]) >> 4) & 0xF]);
            out += QLatin1Char(hex[uchar(d[i]) & 0xF]);
        }
        out += QLatin1Char('>');
        return out;
    }
    case Kind::Object: {
        const QRV_ObjectRef o = toObject(v);
        return o ? o->description() : QStringLiteral("(null)");
    }
    case Kind::Array:
    case Kind::Dictionary:
    case Kind::Other:
        break;
    }
    // Reached by Kind::Other, since describeInto() handles the containers itself; a type that
    // QVariant cannot turn into a string gives empty text.
    return v.toString();
}

// Writes the description into one text as it goes: the lines of a nested container are indented once,
// where they are written, so a value costs time in proportion to its text however deep it is.
// An element of a container is written at depth (its continuation lines indented that far); strings
// inside containers are quoted where needed.
void describeInto(QString& out, const QVariant& v, int depth, bool element) {
    const Kind kind = kindOf(v);
    if (kind == Kind::Array) {
        const QVariantList l = v.toList();
        out += QLatin1Char('(');
        for (qsizetype i = 0; i < l.size(); ++i) {
            newLine(out, depth + 1);
            describeInto(out, l[i], depth + 1, true);
            // Commas stand between elements only, and an empty array still takes two lines, "("
            // and ")".
            if (i + 1 < l.size()) out += QLatin1Char(',');
        }
        newLine(out, depth);
        out += QLatin1Char(')');
        return;
    }
    if (kind == Kind::Dictionary) {
        const QVariantMap m = v.toMap();
        out += QLatin1Char('{');
        for (auto it = m.cbegin(); it != m.cend(); ++it) {
            newLine(out, depth + 1);
            appendPaddedValue(out, quotedIfNeeded(it.key()), depth);
            out += QStringLiteral(" = ");
            describeInto(out, it.value(), depth + 1, true);
            out += QLatin1Char(';');
        }
        newLine(out, depth);
        out += QLatin1Char('}');
        return;
    }
    // Quoting depends on the position: the string "x y" stands bare at the top level but gets
    // quotes inside a container, where its end would otherwise be unclear.
    const QString text =
        element && kind == Kind::String ? quotedIfNeeded(v.toString()) : scalarDescription(v, kind);
    // An object's description() may have several lines; they are indented here like those of a
    // string.
    appendPaddedValue(out, text, depth);
}

} // namespace

// Starting as no element keeps a top-level string unquoted. A map with a = [1, "x y"] gives "{",
// then "a = (" at four spaces, "1," and the quoted "x y" at eight, ");" at four and "}" at none.
QString description(const QVariant& v) {
    QString out;
    describeInto(out, v, 0, false);
    return out;
}

} // namespace QRV
