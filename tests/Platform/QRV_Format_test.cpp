/*
 * Checks the printf-style formatter with tables of small render functions, each paired with the
 * text it must give. The first table holds formats that are meant to work, fed with C++ values, Qt
 * strings, variants and objects; the second holds formats and arguments that do not fit together
 * and must still give a defined string. The last test calls QRV_FormatV directly with a format and
 * an argument array built at run time.
 */
#include "Platform/Foundation/QRV_Format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

// Wrapping each call in a function lets rows with different argument types share one table and
// delays the formatting until the loop. The expected text is UTF-8 and is decoded before
// comparing.
struct FormatCase {
    const char* name;
    std::function<QString()> render;
    const char* expected;
};

// The smallest object that %@ can print: its text comes from the description() override.
class Described : public QRV_Object {
public:
    QString description() const override { return QStringLiteral("<Described>"); }
};

// The length modifier, not the argument's own type, decides how many bits count. 65537 is 0x10001,
// so %hd keeps the low 16 bits and gives 1; 255 under %hhd gives -1; 0x100000001 under a plain %x
// keeps the low 32 bits and gives 1; -1 under %u gives 4294967295.
TEST(QRV_Format, FollowsPrintfRulesAndRendersValues) {
    // The row using this passes a precision of 3, so reading has to stop after C; looking for a
    // terminator first would run past the array.
    const char unterminated[4] = {'A', 'B', 'C', 'D'}; // no terminating NUL on purpose
    // Numbers convert between kinds: 3.9 under %d is cut to 3, and 3 under %.1f gives 3.0. 2.5
    // under %.0f gives 2 because the tie goes to the even digit, and 1.005 to two places gives
    // 1.00 because the nearest double lies just below it. A negative star width means
    // left-aligned, a negative star precision means none. Precision on a QString counts UTF-16
    // units, so two of "äöü" are "äö" although they take four bytes in UTF-8. An absent variant
    // prints (null), but an explicit null value prints <null>.
    const std::vector<FormatCase> cases = {
        {"plain text", [] { return QRV_Format("no conversions"); }, "no conversions"},
        {"utf8 literal", [] { return QRV_Format("Grüße %d", 1); }, "Grüße 1"},
        {"percent", [] { return QRV_Format("100%% sure"); }, "100% sure"},
        {"signed", [] { return QRV_Format("%d %i", -42, 7); }, "-42 7"},
        {"width", [] { return QRV_Format("[%5d]", 42); }, "[   42]"},
        {"left", [] { return QRV_Format("[%-5d]", 42); }, "[42   ]"},
        {"zero pad", [] { return QRV_Format("%02d:%02d", 7, 5); }, "07:05"},
        {"zero pad negative", [] { return QRV_Format("%05d", -42); }, "-0042"},
        {"plus and space", [] { return QRV_Format("%+d % d %+d", 5, 5, -5); }, "+5  5 -5"},
        {"precision on int", [] { return QRV_Format("%.3d", 7); }, "007"},
        {"unsigned", [] { return QRV_Format("%u", 4000000000u); }, "4000000000"},
        {"negative as unsigned", [] { return QRV_Format("%u", -1); }, "4294967295"},
        {"hex", [] { return QRV_Format("%x %X %#x", 255, 255, 255); }, "ff FF 0xff"},
        {"octal", [] { return QRV_Format("%o %#o", 8, 8); }, "10 010"},
        {"64-bit hex", [] { return QRV_Format("%016llx", 0x1234abcdULL); }, "000000001234abcd"},
        {"64-bit q", [] { return QRV_Format("%qd", LLONG_MIN); }, "-9223372036854775808"},
        {"unsigned 64 max", [] { return QRV_Format("%llu", ULLONG_MAX); }, "18446744073709551615"},
        {"size_t", [] { return QRV_Format("%zu %zd", std::size_t(12), std::ptrdiff_t(-3)); }, "12 -3"},
        {"intmax", [] { return QRV_Format("%jd %td", std::intmax_t(-9), std::ptrdiff_t(9)); }, "-9 9"},
        {"long", [] { return QRV_Format("%ld %lu", -5L, 5UL); }, "-5 5"},
        {"short truncates", [] { return QRV_Format("%hd %hu", 65537, 65537); }, "1 1"},
        {"char truncates", [] { return QRV_Format("%hhd %hhx", 255, 0x1ff); }, "-1 ff"},
        {"no modifier truncates to int", [] { return QRV_Format("%x", 0x100000001LL); }, "1"},
        {"negative char byte", [] { return QRV_Format("%02X", static_cast<unsigned char>(0xAB)); }, "AB"},
        {"char", [] { return QRV_Format("%c%c", 'o', 'k'); }, "ok"},
        {"char width", [] { return QRV_Format("[%3c]", 'x'); }, "[  x]"},
        {"c string", [] { return QRV_Format("%s!", "hi"); }, "hi!"},
        {"null c string", [] { return QRV_Format("%s", static_cast<const char*>(nullptr)); }, "(null)"},
        {"string width", [] { return QRV_Format("[%-4s|%4s]", "ab", "cd"); }, "[ab  |  cd]"},
        {"string precision", [] { return QRV_Format("%.2s", "abcdef"); }, "ab"},
        {"unterminated buffer", [&] { return QRV_Format("%.*s", 3, unterminated); }, "ABC"},
        {"qstring %s", [] { return QRV_Format("%s", QStringLiteral("Grüße")); }, "Grüße"},
        {"qbytearray %s", [] { return QRV_Format("%s", QByteArray("bytes")); }, "bytes"},
        {"qstring precision in utf16", [] { return QRV_Format("%.2s", QStringLiteral("äöü")); }, "äö"},
        {"float", [] { return QRV_Format("%f", 1.5); }, "1.500000"},
        {"float precision", [] { return QRV_Format("%.2f %.0f", 3.14159, 2.5); }, "3.14 2"},
        {"float width", [] { return QRV_Format("%8.3f|%-8.1f|", -1.0, 2.25); }, "  -1.000|2.2     |"},
        {"F", [] { return QRV_Format("%F", 2.0); }, "2.000000"},
        {"exponent", [] { return QRV_Format("%e %E", 12345.678, 0.00012); }, "1.234568e+04 1.200000E-04"},
        {"general", [] { return QRV_Format("%g %g %G", 0.0001, 1e20, 1e-10); }, "0.0001 1e+20 1E-10"},
        {"hex float", [] { return QRV_Format("%a", 1.0); }, "0x1p+0"},
        {"long double modifier", [] { return QRV_Format("%Lf", 1.25); }, "1.250000"},
        {"int as double", [] { return QRV_Format("%.1f", 3); }, "3.0"},
        {"double as int", [] { return QRV_Format("%d", 3.9); }, "3"},
        {"star width", [] { return QRV_Format("[%*d]", 4, 7); }, "[   7]"},
        {"negative star width", [] { return QRV_Format("[%*d]", -4, 7); }, "[7   ]"},
        {"star precision", [] { return QRV_Format("%.*f", 2, 1.005); }, "1.00"},
        {"negative star precision", [] { return QRV_Format("%.*s", -1, "all"); }, "all"},
        {"pointer", [] { return QRV_Format("%p", reinterpret_cast<const void*>(0x1f)); }, "0x1f"},
        {"null pointer", [] { return QRV_Format("%p", nullptr); }, "0x0"},
        {"object", [] { return QRV_Format("%@", std::make_shared<Described>()); }, "<Described>"},
        {"object width", [] { return QRV_Format("[%12@]", std::make_shared<Described>()); }, "[ <Described>]"},
        {"value string", [] { return QRV_Format("%@", QVariant(QStringLiteral("txt"))); }, "txt"},
        {"value number", [] { return QRV_Format("%@ %@", QRV::number(5), QRV::number(2.5)); }, "5 2.5"},
        {"value bool", [] { return QRV_Format("%@", QRV::boolean(true)); }, "1"},
        {"value null", [] { return QRV_Format("%@", QRV::null()); }, "<null>"},
        {"value absent", [] { return QRV_Format("%@", QVariant()); }, "(null)"},
        {"value array", [] { return QRV_Format("%@", QVariantList{1, QStringLiteral("a b")}); }, "(\n    1,\n    \"a b\"\n)"},
        {"plain args as %@", [] { return QRV_Format("%@/%@/%@", 3, "c", 4u); }, "3/c/4"},
        {"number value as %d", [] { return QRV_Format("%d", QRV::number(qint64(-12))); }, "-12"},
        {"number value as %02x", [] { return QRV_Format("%02x", QVariant(quint64(10))); }, "0a"},
        {"bool value as %d", [] { return QRV_Format("%d", QRV::boolean(true)); }, "1"},
        {"double value as %d", [] { return QRV_Format("%d", QRV::number(7.8)); }, "7"},
        {"unsigned value max as %llu", [] { return QRV_Format("%llu", QRV::number(quint64(ULLONG_MAX))); }, "18446744073709551615"},
        {"number value as %f", [] { return QRV_Format("%.1f", QRV::number(2)); }, "2.0"},
        {"positional", [] { return QRV_Format("%2$@ %1$@", "world", "hello"); }, "hello world"},
        {"positional out of range", [] { return QRV_Format("[%3$@]", "a"); }, "[]"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(c.render(), QString::fromUtf8(c.expected)) << c.name;
}

// A conversion without an argument prints nothing, and surplus arguments are ignored. Text is not
// parsed as a number, so "12" under %d gives 0, while a number under %s prints as its text. An
// unknown conversion is copied as written and uses up no argument: in "%k%d" with 4, the 4 still
// goes to %d.
TEST(QRV_Format, SurvivesMismatchedFormatsAndArguments) {
    // The raw pointer under %s must come out as its address, since reading from 0x10 would crash.
    // The %n row appends n after formatting, so the final 0 shows that nothing was stored through
    // the pointer. The huge width row compares only the size, because padding to the full width
    // would need about a million million characters.
    const std::vector<FormatCase> cases = {
        {"missing argument", [] { return QRV_Format("a%db%sc%@"); }, "abc"},
        {"surplus argument", [] { return QRV_Format("x", 1, 2); }, "x"},
        {"string for int", [] { return QRV_Format("%d", "12"); }, "0"},
        {"string value for int", [] { return QRV_Format("%d", QVariant(QStringLiteral("12"))); }, "0"},
        {"int for string", [] { return QRV_Format("%s", 12); }, "12"},
        {"non-null pointer for string is not read", [] { return QRV_Format("%s", reinterpret_cast<const void*>(0x10)); }, "0x10"},
        {"number for %s", [] { return QRV_Format("%s", QRV::number(1.5)); }, "1.5"},
        {"dangling percent", [] { return QRV_Format("50%"); }, "50%"},
        {"dangling spec", [] { return QRV_Format("50%-3l"); }, "50%-3l"},
        {"unknown conversion", [] { return QRV_Format("%k%d", 4); }, "%k4"},
        {"%n writes nothing", [] { int n = 0; return QRV_Format("ab%n", &n) + QString::number(n); }, "ab0"},
        {"huge width is clamped", [] { return QRV_Format("%999999999999d", 1).size() <= 100001 ? QString("ok") : QString("big"); }, "ok"},
        {"star without argument", [] { return QRV_Format("[%*d]"); }, "[]"},
        {"null format", [] { return QRV_FormatV(nullptr, nullptr, 0); }, ""},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(c.render(), QString::fromUtf8(c.expected)) << c.name;
}

TEST(QRV_Format, LongOutputStaysLinear) {
    // Many conversions into one string: quadratic building would make this crawl.
    std::string format;
    // Entry i belongs to the i-th "%d," in the format, so the two must grow together.
    std::vector<QRV_FormatArg> args;
    for (int i = 0; i < 20000; ++i) {
        format += "%d,";
        args.emplace_back(i);
    }
    // The raw pointers are taken only after both containers have stopped growing, since growth may
    // move their storage.
    const QString out = QRV_FormatV(format.c_str(), args.data(), args.size());
    EXPECT_TRUE(out.startsWith(QStringLiteral("0,1,2,")));
    // The end is checked as well, to show that nothing was cut off. The text has 88890 digits and
    // 20000 commas, 108890 characters in all, which is more than the size accepted for the huge
    // width row: that limit applies to a single width, not to the whole output.
    EXPECT_TRUE(out.endsWith(QStringLiteral("19998,19999,")));
}

} // namespace
