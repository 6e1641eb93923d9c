/*
 * Turns a printf-style format and an array of tagged arguments into a QString. QRV_FormatV walks
 * the UTF-8 format, copies the plain text, parses each conversion into a Spec, picks the argument
 * and hands both to an append helper, and the helpers all add to the same output string. Numbers
 * go through snprintf with a rebuilt format, while text, characters and pointers are padded here.
 * The conversion letter, not the argument's type, decides what is passed to snprintf; the
 * argument's as... methods convert whatever the caller gave.
 */
#include "Platform/Foundation/QRV_Format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

// Unsigned and pointer arguments keep their 64 bits and only change their reading, so the largest
// unsigned long long comes out as -1. A C string has no number and gives 0.
long long QRV_FormatArg::asSigned() const {
    switch (m_type) {
    case Type::Signed:
        return m_signed;
    case Type::Unsigned:
        return static_cast<long long>(m_unsigned);
    case Type::Double:
        return QRV::toInt64(QVariant(m_double));
    case Type::Pointer:
        return static_cast<long long>(reinterpret_cast<std::uintptr_t>(m_pointer));
    case Type::Value:
        // Unsigned variants are read as unsigned first, so a value above the signed range keeps
        // its bits through the cast.
        if (m_value.metaType().id() == QMetaType::ULongLong || m_value.metaType().id() == QMetaType::ULong ||
            m_value.metaType().id() == QMetaType::UInt)
            return static_cast<long long>(m_value.toULongLong());
        return QRV::toInt64(m_value);
    case Type::CString:
        break;
    }
    return 0;
}

// Types without a case of their own, Signed and CString, go through asSigned(), so -1 becomes the
// largest unsigned value and a C string 0.
unsigned long long QRV_FormatArg::asUnsigned() const {
    switch (m_type) {
    case Type::Unsigned:
        return m_unsigned;
    case Type::Pointer:
        return reinterpret_cast<std::uintptr_t>(m_pointer);
    case Type::Double: {
        // Negative numbers wrap as a C cast through a signed integer would.
        if (std::isfinite(m_double) && m_double >= 9.2233720368547758e18 && m_double < 1.8446744073709552e19)
            return static_cast<unsigned long long>(m_double);
        return static_cast<unsigned long long>(asSigned());
    }
    case Type::Value: {
        const int id = m_value.metaType().id();
        if (id == QMetaType::ULongLong || id == QMetaType::ULong || id == QMetaType::UInt)
            return m_value.toULongLong();
        // A floating value inside a variant gets the same range test as a plain double. From 2^63
        // up to just below 2^64 it is cast directly, because no signed 64-bit integer can hold it:
        // 1e19 gives 10000000000000000000. Other values go through asSigned().
        if (id == QMetaType::Double || id == QMetaType::Float) {
            const double d = m_value.toDouble();
            if (std::isfinite(d) && d >= 9.2233720368547758e18 && d < 1.8446744073709552e19)
                return static_cast<unsigned long long>(d);
        }
        return static_cast<unsigned long long>(asSigned());
    }
    default:
        return static_cast<unsigned long long>(asSigned());
    }
}

double QRV_FormatArg::asDouble() const {
    switch (m_type) {
    case Type::Double:
        return m_double;
    case Type::Signed:
        return static_cast<double>(m_signed);
    case Type::Unsigned:
        return static_cast<double>(m_unsigned);
    case Type::Value:
        return QRV::toDouble(m_value);
    // C strings and pointers have no floating value, so "%f" with a C string prints 0.000000
    // instead of reading the union's bytes as a double.
    default:
        return 0.0;
    }
}

namespace {

// Widths and precisions above this are clamped: a format is never allowed to ask for gigabytes.
constexpr int kMaxFieldSize = 100000;

// The letters q, j, z and t are recorded as LL, and Big stands for 'L'. For integers, L, LL and
// Big all mean the full 64 bits.
enum class Length { None, HH, H, L, LL, Big };

// One parsed conversion. appendPointer fills it by position, so a change in the order of the
// fields must be made there too.
struct Spec {
    bool left = false, plus = false, space = false, alternate = false, zero = false;
    int width = 0;
    int precision = -1; // -1: none given
    Length length = Length::None;
    char conversion = 0;
};

// Renders one numeric conversion through the C library, which owns the exact printf rules of every
// flag combination. The spec is rebuilt from parsed parts so no outside text reaches snprintf.
template <class T>
void appendPrintf(QString& out, const Spec& spec, const char* lengthText, T value) {
    // Large enough because width and precision are clamped to six digits: the percent sign, five
    // flags, six digits, a point with six more, "ll", the letter and the terminator make 23
    // characters.
    char fmt[48];
    char* p = fmt;
    *p++ = '%';
    if (spec.left) *p++ = '-';
    if (spec.plus) *p++ = '+';
    if (spec.space) *p++ = ' ';
    if (spec.alternate) *p++ = '#';
    if (spec.zero) *p++ = '0';
    // A width of 0 writes a lone "0", which snprintf takes as the zero flag; without a width that
    // flag changes nothing.
    p += std::snprintf(p, 12, "%d", spec.width);
    if (spec.precision >= 0) p += std::snprintf(p, 13, ".%d", spec.precision);
    for (const char* l = lengthText; *l; ++l) *p++ = *l;
    *p++ = spec.conversion;
    *p = '\0';

    char buffer[256];
    // T must match lengthText and the conversion letter, since snprintf cannot check them: int or
    // unsigned with "", the long long types with "ll", double with "". The callers cast
    // accordingly.
    const int n = std::snprintf(buffer, sizeof buffer, fmt, value);
    if (n < 0) return;
    if (n < int(sizeof buffer)) {
        out += QLatin1String(buffer, n);
        return;
    }
    // snprintf returned the full length without the terminator, so a second pass with n + 1 bytes
    // holds everything. "%f" of 1e300, with 301 digits before the point, gets here.
    std::string big(std::size_t(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), fmt, value);
    out += QLatin1String(big.data(), n);
}

// The width is a minimum and never cuts: width 5 with "ab" adds three spaces, before the text or,
// with the left flag, after it. The zero flag has no effect on text.
void appendPadded(QString& out, const Spec& spec, QStringView text) {
    const qsizetype pad = spec.width > text.size() ? spec.width - text.size() : 0;
    if (!spec.left && pad) out += QString(pad, QLatin1Char(' '));
    out += text;
    if (spec.left && pad) out += QString(pad, QLatin1Char(' '));
}

// Text with printf's string rules: precision cuts, width pads (both in UTF-16 units, as the system counts
// text).
void appendText(QString& out, const Spec& spec, const QString& text) {
    QStringView view(text);
    if (spec.precision >= 0 && view.size() > spec.precision) view = view.left(spec.precision);
    appendPadded(out, spec, view);
}

QString pointerText(const void* p) {
    return QStringLiteral("0x") + QString::number(quint64(reinterpret_cast<std::uintptr_t>(p)), 16);
}

// The text of any argument for "%s" (forString) and "%@". They differ only for variants: "%s"
// takes strings and byte arrays as they are, the latter as UTF-8, while "%@" leaves every variant
// to QRV::description().
QString textOf(const QRV_FormatArg& arg, bool forString) {
    switch (arg.type()) {
    case QRV_FormatArg::Type::CString:
        return arg.cString() ? QString::fromUtf8(arg.cString()) : QStringLiteral("(null)");
    case QRV_FormatArg::Type::Value: {
        const QVariant& v = arg.value();
        if (forString) {
            if (QRV::isString(v)) return v.toString();
            if (QRV::isData(v)) return QString::fromUtf8(v.toByteArray());
        }
        return QRV::description(v);
    }
    case QRV_FormatArg::Type::Signed:
        return QString::number(arg.asSigned());
    case QRV_FormatArg::Type::Unsigned:
        return QString::number(arg.asUnsigned());
    case QRV_FormatArg::Type::Double:
        return QRV::description(QVariant(arg.asDouble()));
    case QRV_FormatArg::Type::Pointer:
        // A pointer is never read as text: it could point anywhere.
        return arg.pointer() ? pointerText(arg.pointer()) : QStringLiteral("(null)");
    }
    return QString();
}

void appendString(QString& out, const Spec& spec, const QRV_FormatArg& arg) {
    if (arg.type() == QRV_FormatArg::Type::CString && arg.cString() && spec.precision >= 0) {
        // With a precision, printf reads at most that many bytes: the buffer need not be terminated.
        const std::size_t n = strnlen(arg.cString(), std::size_t(spec.precision));
        // The precision has been spent on bytes here, so only the width is left to apply.
        appendPadded(out, spec, QString::fromUtf8(arg.cString(), qsizetype(n)));
        return;
    }
    // A null C string also comes here and is cut like other text: "%.3s" gives "(nu".
    appendText(out, spec, textOf(arg, true));
}

// The value is narrowed to the size the length modifier names, as C does after promotion: 200 with
// "%hhd" prints -56. Without a modifier a 64-bit argument is cut to int, so large values need
// "%lld" or the like.
void appendSigned(QString& out, const Spec& spec, const QRV_FormatArg& arg) {
    const long long v = arg.asSigned();
    switch (spec.length) {
    case Length::HH:
        appendPrintf(out, spec, "", int(static_cast<signed char>(v)));
        break;
    case Length::H:
        appendPrintf(out, spec, "", int(static_cast<short>(v)));
        break;
    case Length::None:
        appendPrintf(out, spec, "", static_cast<int>(v));
        break;
    default:
        appendPrintf(out, spec, "ll", v);
        break;
    }
}

// Same narrowing as appendSigned, without a sign: 300 with "%hhu" prints 44, and -1 prints
// ffffffff with "%x" but sixteen f digits with "%llx".
void appendUnsigned(QString& out, const Spec& spec, const QRV_FormatArg& arg) {
    const unsigned long long v = arg.asUnsigned();
    switch (spec.length) {
    case Length::HH:
        appendPrintf(out, spec, "", unsigned(static_cast<unsigned char>(v)));
        break;
    case Length::H:
        appendPrintf(out, spec, "", unsigned(static_cast<unsigned short>(v)));
        break;
    case Length::None:
        appendPrintf(out, spec, "", static_cast<unsigned>(v));
        break;
    default:
        appendPrintf(out, spec, "ll", v);
        break;
    }
}

void appendChar(QString& out, const Spec& spec, const QRV_FormatArg& arg, bool wide) {
    const unsigned long long v = arg.asUnsigned();
    // %c writes one byte; bytes above 0x7f are taken as Latin-1 so they never form broken UTF-8.
    const QChar c = wide ? QChar(char16_t(v & 0xffff)) : QChar(char16_t(v & 0xff));
    // One UTF-16 unit is written whatever the value, and only width and the left flag apply.
    appendPadded(out, spec, QStringView(&c, 1));
}

void appendPointer(QString& out, const Spec& spec, const QRV_FormatArg& arg) {
    const void* p = nullptr;
    if (arg.type() == QRV_FormatArg::Type::Pointer) {
        p = arg.pointer();
    } else if (arg.type() == QRV_FormatArg::Type::CString) {
        p = arg.cString();
    } else if (arg.type() == QRV_FormatArg::Type::Value) {
        // For a variant the address printed is that of the object it holds, not of the variant.
        const QRV_ObjectRef object = QRV::toObject(arg.value());
        p = object.get();
    } else {
        p = reinterpret_cast<const void*>(std::uintptr_t(arg.asUnsigned()));
    }
    // Only the left flag and the width are passed on; a precision of -1 keeps the address from
    // being cut. A null pointer prints as "0x0" here, unlike the "(null)" of "%s" and "%@".
    appendText(out, Spec{spec.left, false, false, false, false, spec.width, -1, Length::None, 's'},
               pointerText(p));
}

int clampField(long long v) {
    return v > kMaxFieldSize ? kMaxFieldSize : int(v);
}

} // namespace

QString QRV_FormatV(const char* format, const QRV_FormatArg* args, std::size_t count) {
    QString out;
    if (!format) return out;
    const std::size_t formatLength = std::strlen(format);
    out.reserve(qsizetype(formatLength + count * 16));
    // With no array, take() must answer null for every index, whatever count the caller gave.
    if (!args) count = 0;

    std::size_t next = 0; // the next argument taken in order
    auto take = [&](std::size_t index) -> const QRV_FormatArg* { return index < count ? &args[index] : nullptr; };

    const char* p = format;
    const char* const end = format + formatLength;
    while (p < end) {
        // Cutting the text at '%' cannot split a character, since every byte of a multi-byte UTF-8
        // sequence is above 0x7f.
        const char* percent = static_cast<const char*>(std::memchr(p, '%', std::size_t(end - p)));
        if (!percent) {
            out += QString::fromUtf8(p, qsizetype(end - p));
            break;
        }
        if (percent > p) out += QString::fromUtf8(p, qsizetype(percent - p));
        const char* s = percent + 1;

        // A positional argument: "%2$@".
        long long position = -1;
        {
            const char* q = s;
            // The digits are read ahead through q, and s moves only if a '$' follows. In "%05d"
            // the 05 is thus left for the flag and width parsing below. The limit on n keeps long
            // digit runs from overflowing.
            long long n = 0;
            while (q < end && *q >= '0' && *q <= '9' && n < 1000000) n = n * 10 + (*q++ - '0');
            if (q > s && q < end && *q == '$' && n > 0) {
                position = n - 1;
                s = q + 1;
            }
        }

        Spec spec;
        // Flags may come in any order and may repeat.
        for (bool more = true; more && s < end;) {
            switch (*s) {
            case '-': spec.left = true; ++s; break;
            case '+': spec.plus = true; ++s; break;
            case ' ': spec.space = true; ++s; break;
            case '#': spec.alternate = true; ++s; break;
            case '0': spec.zero = true; ++s; break;
            case '\'': ++s; break; // grouping: not applied
            default: more = false; break;
            }
        }
        if (s < end && *s == '*') {
            ++s;
            // A '*' takes its argument before the value does: "%*d" with 5 and 42 gives 42 after
            // three spaces.
            const QRV_FormatArg* w = take(next++);
            long long width = w ? w->asSigned() : 0;
            // A negative width means left-aligned, as in printf. The smallest long long has no
            // positive counterpart, so it is replaced by the limit instead of being negated.
            if (width < 0) {
                spec.left = true;
                width = width == std::numeric_limits<long long>::min() ? kMaxFieldSize : -width;
            }
            spec.width = clampField(width);
        } else {
            long long width = 0;
            while (s < end && *s >= '0' && *s <= '9') {
                // Further digits are skipped once the limit is passed, so the number cannot
                // overflow: 1234567 stops at 123456 and is clamped to 100000.
                if (width <= kMaxFieldSize) width = width * 10 + (*s - '0');
                ++s;
            }
            spec.width = clampField(width);
        }
        if (s < end && *s == '.') {
            ++s;
            if (s < end && *s == '*') {
                ++s;
                const QRV_FormatArg* a = take(next++);
                const long long precision = a ? a->asSigned() : 0;
                // A negative precision from an argument counts as none given.
                spec.precision = precision < 0 ? -1 : clampField(precision);
            } else {
                // A point without digits means precision 0, so "%.s" prints no text.
                long long precision = 0;
                while (s < end && *s >= '0' && *s <= '9') {
                    if (precision <= kMaxFieldSize) precision = precision * 10 + (*s - '0');
                    ++s;
                }
                spec.precision = clampField(precision);
            }
        }
        for (bool more = true; more && s < end;) {
            switch (*s) {
            case 'h':
                spec.length = spec.length == Length::H ? Length::HH : Length::H;
                ++s;
                break;
            case 'l':
                spec.length = spec.length == Length::L ? Length::LL : Length::L;
                ++s;
                break;
            case 'q':
            case 'j':
            case 'z':
            case 't':
                spec.length = Length::LL;
                ++s;
                break;
            case 'L':
                spec.length = Length::Big;
                ++s;
                break;
            default:
                more = false;
                break;
            }
        }
        if (s >= end) {
            // A conversion cut off by the end of the format is kept as text.
            out += QString::fromUtf8(percent, qsizetype(end - percent));
            break;
        }
        spec.conversion = *s++;

        if (spec.conversion == '%') {
            out += QLatin1Char('%');
            p = s;
            continue;
        }
        const bool known = std::strchr("diouxXcCsSfFeEgGaAp@n", spec.conversion) != nullptr;
        if (!known) {
            // Not a conversion: shown as written, so the fault is visible and nothing is consumed.
            out += QString::fromUtf8(percent, qsizetype(s - percent));
            p = s;
            continue;
        }
        // A positional conversion leaves next alone: "%2$@ %@" with a and b gives "b a".
        const QRV_FormatArg* arg = position >= 0 ? take(std::size_t(position)) : take(next++);
        p = s;
        // A missing argument renders as nothing, while %n still uses up its argument, so the
        // conversions after it stay in step.
        if (!arg || spec.conversion == 'n') continue; // %n never writes anywhere

        switch (spec.conversion) {
        case 'd':
        case 'i':
            appendSigned(out, spec, *arg);
            break;
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            appendUnsigned(out, spec, *arg);
            break;
        case 'c':
        case 'C':
            appendChar(out, spec, *arg, spec.conversion == 'C' || spec.length == Length::L);
            break;
        case 's':
        case 'S':
            appendString(out, spec, *arg);
            break;
        case '@':
            // Width and precision apply to "%@" as well, on the finished description.
            appendText(out, spec, textOf(*arg, false));
            break;
        case 'p':
            appendPointer(out, spec, *arg);
            break;
        default: // f F e E g G a A
            // The value is always a double, so the 'L' of "%Lf" must not be passed on: snprintf
            // would then expect a long double.
            appendPrintf(out, spec, "", arg->asDouble());
            break;
        }
    }
    return out;
}
