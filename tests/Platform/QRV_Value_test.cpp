/*
 * Checks how QVariant values are compared, described and read through the QRV helpers, mostly with
 * tables of cases. Equality goes by kind and value: numbers and booleans compare by their numeric
 * value whatever type holds them, texts, data and containers match their own kind, and wrapped
 * objects match by identity. Descriptions are compared as whole strings, so line breaks, quotes
 * and the indentation of nested containers count. The readers at the end show what comes back when
 * a value does not fit: a fallback, a limit of the type or a null pointer.
 */
#include "Platform/Foundation/QRV_Value.h"

#include <gtest/gtest.h>

#include <QtCore/QTimeZone>

#include <limits>
#include <vector>

namespace {

// An object with a fixed description, so that two instances can look the same and still be
// different objects.
class Named : public QRV_Object {
public:
    explicit Named(QString name) : m_name(std::move(name)) {}
    QString description() const override { return m_name; }

private:
    QString m_name;
};

struct EqualCase {
    const char* name;
    QVariant a, b;
    bool equal;
};

TEST(QRV_Value, EqualityRespectsKinds) {
    const auto object = QRV::wrap(std::make_shared<Named>(QStringLiteral("x")));
    // The copy still refers to the object made above, while the next wrap makes a second one with
    // the same text. The table needs both to tell identity from equal looks.
    const auto sameObject = object;
    const auto otherObject = QRV::wrap(std::make_shared<Named>(QStringLiteral("x")));
    const quint64 umax = std::numeric_limits<quint64>::max();
    // The table compares this time with the same instant at an offset of 3600 seconds, which reads
    // 03:02:02 instead of 02:02:02. The instant decides, not the clock reading.
    const QDateTime when(QDate(2020, 2, 2), QTime(2, 2, 2), QTimeZone::utc());
    // The wide integers catch conversions that lose a difference: the largest quint64 has the same
    // 64 bits as qint64 -1, and as doubles the two neighbours at the top of qint64 both round to
    // 9223372036854775808.
    const std::vector<EqualCase> cases = {
        {"5 == 5.0", QRV::number(5), QRV::number(5.0), true},
        {"int and qint64", QVariant(5), QVariant(qint64(5)), true},
        {"YES == 1", QRV::boolean(true), QRV::number(1), true},
        {"NO == 0.0", QRV::boolean(false), QRV::number(0.0), true},
        {"YES != 2", QRV::boolean(true), QRV::number(2), false},
        {"5 != 5.5", QRV::number(5), QRV::number(5.5), false},
        {"text \"5\" != 5", QVariant(QStringLiteral("5")), QRV::number(5), false},
        {"text \"1\" != YES", QVariant(QStringLiteral("1")), QRV::boolean(true), false},
        {"text equal", QVariant(QStringLiteral("a")), QVariant(QStringLiteral("a")), true},
        {"text case differs", QVariant(QStringLiteral("a")), QVariant(QStringLiteral("A")), false},
        {"uint64 max equal", QVariant(umax), QVariant(umax), true},
        {"uint64 max != -1", QVariant(umax), QRV::number(qint64(-1)), false},
        {"-1 != uint64 max", QRV::number(qint64(-1)), QVariant(umax), false},
        {"unsigned 7 == signed 7", QVariant(quint64(7)), QRV::number(qint64(7)), true},
        {"int64 max neighbours", QRV::number(std::numeric_limits<qint64>::max()),
         QRV::number(std::numeric_limits<qint64>::max() - 1), false},
        {"null == null", QRV::null(), QRV::null(), true},
        {"null != absent", QRV::null(), QVariant(), false},
        {"absent == absent", QVariant(), QVariant(), true},
        {"absent != empty text", QVariant(), QVariant(QString()), false},
        {"data", QVariant(QByteArray("ab")), QVariant(QByteArray("ab")), true},
        {"data != text", QVariant(QByteArray("ab")), QVariant(QStringLiteral("ab")), false},
        {"dates", QVariant(when), QVariant(when.toOffsetFromUtc(3600)), true},
        {"nested equal", QVariantMap{{QStringLiteral("k"), QVariantList{QRV::number(1), QVariantMap{{QStringLiteral("z"), true}}}}},
         QVariantMap{{QStringLiteral("k"), QVariantList{QRV::number(1.0), QVariantMap{{QStringLiteral("z"), QRV::number(1)}}}}}, true},
        {"nested text vs number", QVariantList{QVariantList{QRV::number(5)}}, QVariantList{QVariantList{QStringLiteral("5")}}, false},
        {"array order", QVariantList{1, 2}, QVariantList{2, 1}, false},
        {"array length", QVariantList{1}, QVariantList{1, 1}, false},
        {"dictionary keys differ", QVariantMap{{QStringLiteral("a"), 1}}, QVariantMap{{QStringLiteral("b"), 1}}, false},
        {"null inside vs missing", QVariantMap{{QStringLiteral("a"), QRV::null()}}, QVariantMap{}, false},
        {"array != dictionary", QVariantList{}, QVariantMap{}, false},
        {"same object", object, sameObject, true},
        {"equal-looking objects", object, otherObject, false},
    };
    for (const EqualCase& c : cases) {
        EXPECT_EQ(QRV::equal(c.a, c.b), c.equal) << c.name;
        // A comparison that converts one operand to the kind of the other could answer differently
        // when the two change places, so the swapped pair must give the same result.
        EXPECT_EQ(QRV::equal(c.b, c.a), c.equal) << c.name << " (swapped)";
    }
}

struct DescriptionCase {
    const char* name;
    QVariant value;
    const char* expected;
};

TEST(QRV_Value, DescriptionsAsFormatsShowThem) {
    // The date row is given at 7200 seconds ahead of UTC, so 09:05:01 is described as 07:05:01
    // +0000. Data is written in groups of four bytes, which is why the row has five: the fifth
    // shows the break.
    const std::vector<DescriptionCase> cases = {
        {"text", QVariant(QStringLiteral("Grüße")), "Grüße"},
        {"integer", QRV::number(-42), "-42"},
        {"uint64 max", QVariant(std::numeric_limits<quint64>::max()), "18446744073709551615"},
        {"real", QRV::number(2.5), "2.5"},
        {"real that binary cannot hold", QRV::number(0.1), "0.1"},
        {"whole real", QRV::number(3.0), "3"},
        {"boolean", QRV::boolean(true), "1"},
        {"null", QRV::null(), "<null>"},
        {"absent", QVariant(), "(null)"},
        {"date", QVariant(QDateTime(QDate(2021, 7, 4), QTime(9, 5, 1), QTimeZone(7200))),
         "2021-07-04 07:05:01 +0000"},
        {"data", QVariant(QByteArray("\x0a\x0b\x0c\x0d\x0e", 5)), "<0a0b0c0d 0e>"},
        {"empty array", QVariantList{}, "(\n)"},
        {"array", QVariantList{QStringLiteral("a b"), QRV::number(1)}, "(\n    \"a b\",\n    1\n)"},
        {"dictionary",
         QVariantMap{{QStringLiteral("key"), QStringLiteral("value")}, {QStringLiteral("two words"), 2}},
         "{\n    key = value;\n    \"two words\" = 2;\n}"},
        {"nested", QVariantMap{{QStringLiteral("list"), QVariantList{QRV::number(1)}}},
         "{\n    list = (\n        1\n    );\n}"},
        {"object", QRV::wrap(std::make_shared<Named>(QStringLiteral("<Modem Thread>"))), "<Modem Thread>"},
        // Every line break inside a nested element continues at its depth, keys at their container's.
        {"line breaks at depth",
         QVariantMap{{QStringLiteral("a"),
                      QVariantList{QStringLiteral("x\ny"),
                                   QVariantMap{{QStringLiteral("k\nl"), QRV::wrap(std::make_shared<Named>(
                                                                            QStringLiteral("o1\no2")))}},
                                   QVariantList{}, QVariantMap{}}}},
         "{\n    a = (\n        \"x\n        y\",\n        {\n            \"k\n        l\" = o1\n            "
         "o2;\n        },\n"
         "        (\n        ),\n        {\n        }\n    );\n}"},
    };
    for (const DescriptionCase& c : cases) EXPECT_EQ(QRV::description(c.value), QString::fromUtf8(c.expected)) << c.name;
}

TEST(QRV_Value, DeepValuesAreDescribedInOnePass) {
    // 500 dictionaries, one inside the other: each line is written once, at its depth.
    const int depth = 500;
    QVariant value = QRV::number(1);
    // Each round puts the value so far under "k" in a new dictionary, so the number ends up
    // innermost with 500 dictionaries around it.
    for (int i = 0; i < depth; ++i)
        value = QVariantMap{{QStringLiteral("k"), value}};
    auto pad = [](int level) { return QString(level * 4, QLatin1Char(' ')); };
    QString expected = QStringLiteral("{");
    // The first brace stands without key or indent; levels 1 to 499 each open one dictionary more,
    // which makes 500 in all.
    for (int level = 1; level < depth; ++level)
        expected += QLatin1Char('\n') + pad(level) + QStringLiteral("k = {");
    // The number stands at level 500, behind 2000 spaces.
    expected += QLatin1Char('\n') + pad(depth) + QStringLiteral("k = 1;");
    // A nested dictionary is a value in its parent and closes with a semicolon; the outermost one,
    // added after the loop, closes without.
    for (int level = depth - 1; level >= 1; --level)
        expected += QLatin1Char('\n') + pad(level) + QStringLiteral("};");
    expected += QStringLiteral("\n}");
    EXPECT_EQ(QRV::description(value), expected);
}

TEST(QRV_Value, KindsAndNumberReaders) {
    EXPECT_TRUE(QRV::isPropertyList(QVariantMap{{QStringLiteral("a"), QVariantList{1, QByteArray("x")}}}));
    // The null sits in an array inside a dictionary, so the check has to look into nested
    // containers to find it.
    EXPECT_FALSE(QRV::isPropertyList(QVariantMap{{QStringLiteral("a"), QVariantList{QRV::null()}}}));
    EXPECT_FALSE(QRV::isPropertyList(QVariant()));
    EXPECT_TRUE(QRV::isNumber(QRV::boolean(false)));
    EXPECT_FALSE(QRV::isNumber(QVariant(QStringLiteral("5"))));
    // Digits in a text are not parsed: the reader returns the fallback, -1 here.
    EXPECT_EQ(QRV::toInt64(QVariant(QStringLiteral("5")), -1), -1);
    // A double beyond the range of qint64 gives the nearest limit, since a plain C++ cast of such
    // a value is undefined.
    EXPECT_EQ(QRV::toInt64(QRV::number(1e300)), std::numeric_limits<qint64>::max());
    // NaN has no nearest limit, so the fallback of 7 comes back.
    EXPECT_EQ(QRV::toInt64(QRV::number(std::numeric_limits<double>::quiet_NaN()), 7), 7);
    // Going through an integer first would cut 0.5 to 0 and give false.
    EXPECT_TRUE(QRV::toBool(QRV::number(0.5)));
    EXPECT_EQ(QRV::objectAs<Named>(QRV::wrap(std::make_shared<Named>(QStringLiteral("n"))))->description(), QStringLiteral("n"));
    EXPECT_EQ(QRV::toObject(QRV::number(1)), nullptr);
}

} // namespace
