/*
 * Checks the helpers that read and write QVariantMap records by key, then those that build URL
 * queries, escape HTML and turn sort orders into text and back. The map tests run from storing and
 * removing to typed reads, and the reads that must fail run as death tests, because a failed
 * assertion ends the process. Each test builds its own maps, sets and strings, so none depends on
 * the order they run in. Where many inputs share one rule they stand in a table, and a new edge
 * case is a new row.
 */
#include "Core/KelvaroExtensions.h"
#include "Core/QRV_SortDescriptor.h"

#include <gtest/gtest.h>

#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

#include <limits>
#include <set>
#include <vector>

namespace {

// The kind of a stored value is checked as well as its content, since the typed getters refuse a
// value of the wrong kind. In the text that is not UTF-8 the literal is split before the b, which
// would otherwise be read as a further hex digit of the escape.
TEST(KelvaroExtensions, SettersStoreTheirKinds) {
    QVariantMap map;
    QRV_Framework_SetInt(map, -7, QStringLiteral("int"));
    QRV_Framework_SetDouble(map, 2.5, QStringLiteral("double"));
    QRV_Framework_SetBool(map, true, QStringLiteral("bool"));
    // The largest quint64 has all 64 bits set, so losing its unsigned type anywhere on the way
    // would turn it into -1.
    QRV_Framework_SetUnsignedLongLong(map, std::numeric_limits<quint64>::max(), QStringLiteral("u64"));
    // The setter hands back the text it decoded, so the UTF-8 decoding is checked here and the
    // kind of the stored value further down.
    EXPECT_EQ(QRV_Framework_SetCString(map, "Grüße", QStringLiteral("text")), QStringLiteral("Grüße"));

    EXPECT_TRUE(QRV::equal(map.value(QStringLiteral("int")), QRV::number(-7)));
    EXPECT_TRUE(QRV::isNumber(map.value(QStringLiteral("int"))));
    EXPECT_EQ(map.value(QStringLiteral("double")).toDouble(), 2.5);
    EXPECT_TRUE(QRV::isBool(map.value(QStringLiteral("bool"))));
    EXPECT_EQ(map.value(QStringLiteral("u64")).toULongLong(), std::numeric_limits<quint64>::max());
    // This is the other half of the check for the largest value: a comparison that looked at the
    // bit pattern alone would call the two equal.
    EXPECT_FALSE(QRV::equal(map.value(QStringLiteral("u64")), QRV::number(-1)));
    EXPECT_TRUE(QRV::isString(map.value(QStringLiteral("text"))));

    // Text that is not UTF-8 is kept with replacement characters rather than dropped.
    EXPECT_EQ(QRV_Framework_SetCString(map, "a\xff" "b", QStringLiteral("bad")), QStringLiteral("a\uFFFDb"));
    // A NULL text removes the key.
    EXPECT_TRUE(QRV_Framework_SetCString(map, nullptr, QStringLiteral("text")).isNull());
    // The null result does not prove that the old entry is gone, so the map itself is asked too.
    EXPECT_FALSE(map.contains(QStringLiteral("text")));
}

// An invalid QVariant means "no value", and storing it takes the key out of the map. The steps
// build on each other, because each works on what the one before left in the map.
TEST(KelvaroExtensions, SetObjectAndCopyRemoveOnAbsent) {
    QVariantMap map{{QStringLiteral("a"), 1}};
    // Removing a key that was never there must leave the other entries as they are.
    QRV_Framework_SetObject(map, QVariant(), QStringLiteral("missing"));
    EXPECT_EQ(map, (QVariantMap{{QStringLiteral("a"), 1}}));
    QRV_Framework_SetObject(map, QVariant(), QStringLiteral("a"));
    EXPECT_TRUE(map.isEmpty());
    // The null marker is a present value, not a removal.
    QRV_Framework_SetObject(map, QRV::null(), QStringLiteral("n"));
    EXPECT_TRUE(QRV::isNull(map.value(QStringLiteral("n"))));

    // Copy takes the target map, the key and the source map in that order, and returns the value
    // it found in the source.
    const QVariantMap source{{QStringLiteral("k"), QStringLiteral("v")}};
    EXPECT_EQ(QRV_Framework_Copy(map, QStringLiteral("k"), source).toString(), QStringLiteral("v"));
    EXPECT_EQ(map.value(QStringLiteral("k")).toString(), QStringLiteral("v"));
    // The empty source has no "k", so the entry from the copy just before must go. Without that
    // earlier copy the last check would prove nothing.
    EXPECT_FALSE(QRV_Framework_Copy(map, QStringLiteral("k"), QVariantMap{}).isValid());
    EXPECT_FALSE(map.contains(QStringLiteral("k")));
}

TEST(KelvaroExtensions, TypedGetters) {
    // "Ratio", "Word", "Dot" and "Exponent only" are strings that GetDouble has to parse; the
    // others cover a real number, a bool and a list.
    const QVariantMap record{{QStringLiteral("Name"), QStringLiteral("Ann")},
                             {QStringLiteral("Count"), QRV::number(3)},
                             {QStringLiteral("Flag"), true},
                             {QStringLiteral("Ratio"), QStringLiteral("  -1.5e2xyz")},
                             {QStringLiteral("Word"), QStringLiteral("abc")},
                             {QStringLiteral("Dot"), QStringLiteral(".5")},
                             {QStringLiteral("Exponent only"), QStringLiteral("7e")},
                             {QStringLiteral("List"), QVariantList{1}}};
    EXPECT_EQ(QRV_Framework_StringForKey(record, QStringLiteral("Name")), QStringLiteral("Ann"));
    // An absent key gives a null string and no assertion; only a present value of the wrong kind
    // is fatal, as the death test shows.
    EXPECT_TRUE(QRV_Framework_StringForKey(record, QStringLiteral("none")).isNull());
    EXPECT_TRUE(QRV::equal(QRV_Framework_NumberForKey(record, QStringLiteral("Count")), QRV::number(3)));
    // A bool is accepted where a number is asked for, and it keeps its own kind instead of turning
    // into 1.
    EXPECT_TRUE(QRV::isBool(QRV_Framework_NumberForKey(record, QStringLiteral("Flag"))));
    EXPECT_FALSE(QRV_Framework_NumberForKey(record, QStringLiteral("none")).isValid());

    struct DoubleCase {
        const char* key;
        double expected;
    };
    // Text is read as far as it makes a number: "  -1.5e2xyz" skips the blanks, stops at the x and
    // gives -1.5 * 100 = -150, and "7e" drops the exponent that has no digits. "abc" gives 0 and
    // not the default, which is kept for a key that is absent.
    const std::vector<DoubleCase> doubles = {
        {"Count", 3.0}, {"Flag", 1.0}, {"Ratio", -150.0}, {"Word", 0.0}, {"Dot", 0.5}, {"Exponent only", 7.0},
        {"absent", 42.5},
    };
    // All expected values have an exact binary form, so plain equality is enough. The default 42.5
    // differs from every other expected result and cannot be mistaken for a parsed one.
    for (const DoubleCase& c : doubles)
        EXPECT_EQ(QRV_Framework_GetDouble(record, QString::fromLatin1(c.key), 42.5), c.expected) << c.key;

    EXPECT_EQ(QRV_Framework_GetObjectForKey(record, QStringLiteral("Name"), QRV::Kind::String).toString(), QStringLiteral("Ann"));
    // Asking by kind is the mild way to read: a mismatch gives an invalid value here, where
    // StringForKey and NumberForKey end the process.
    EXPECT_FALSE(QRV_Framework_GetObjectForKey(record, QStringLiteral("Name"), QRV::Kind::Number).isValid());
    // The relation goes one way. A bool passes as a number, but the number 3 in the next check
    // does not pass as a bool.
    EXPECT_TRUE(QRV_Framework_GetObjectForKey(record, QStringLiteral("Flag"), QRV::Kind::Number).isValid());
    EXPECT_FALSE(QRV_Framework_GetObjectForKey(record, QStringLiteral("Count"), QRV::Kind::Bool).isValid());
    EXPECT_TRUE(QRV::isArray(QRV_Framework_GetObjectForKey(record, QStringLiteral("List"), QRV::Kind::Array)));
    EXPECT_FALSE(QRV_Framework_GetObjectForKey(record, QStringLiteral("none"), QRV::Kind::String).isValid());
}

// All three derive from QRV_Object and so can be wrapped into a QVariant. Only the class asked for
// separates them: a Derived is a Base, an Unrelated is not.
class Base : public QRV_Object {};
class Derived : public Base {};
class Unrelated : public QRV_Object {};

// The template form of the getter returns a null pointer for every mismatch, be it another class,
// a value that is no object or an absent key.
TEST(KelvaroExtensions, ObjectGetterTakesTheClassAndItsSubclasses) {
    const QVariantMap record{{QStringLiteral("d"), QRV::wrap(std::make_shared<Derived>())},
                             {QStringLiteral("u"), QRV::wrap(std::make_shared<Unrelated>())},
                             {QStringLiteral("s"), QStringLiteral("text")}};
    EXPECT_NE(QRV_Framework_GetObjectForKey<Base>(record, QStringLiteral("d")), nullptr);
    EXPECT_NE(QRV_Framework_GetObjectForKey<Derived>(record, QStringLiteral("d")), nullptr);
    // Sharing the root class QRV_Object is not enough to be taken for a Base.
    EXPECT_EQ(QRV_Framework_GetObjectForKey<Base>(record, QStringLiteral("u")), nullptr);
    EXPECT_EQ(QRV_Framework_GetObjectForKey<Base>(record, QStringLiteral("s")), nullptr);
    EXPECT_EQ(QRV_Framework_GetObjectForKey<Base>(record, QStringLiteral("none")), nullptr);
}

using KelvaroExtensionsDeathTest = ::testing::Test;

// GoogleTest runs suites whose names end in DeathTest before the others. Each EXPECT_EXIT runs its
// statement in a child process and matches the text against the child's standard error stream.
TEST(KelvaroExtensionsDeathTest, AValueOfTheWrongClassIsFatal) {
    // In this style the child starts the test program anew and runs this test up to the statement,
    // so threads already running in the parent do no harm.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // "Number" and "Text" hold the same digit in different kinds, which shows that the getters do
    // not convert one into the other.
    const QVariantMap record{{QStringLiteral("Number"), QRV::number(5)},
                             {QStringLiteral("Text"), QStringLiteral("5")},
                             {QStringLiteral("Date"), QDateTime::currentDateTimeUtc()},
                             {QStringLiteral("Null"), QRV::null()}};
    EXPECT_EXIT(QRV_Framework_StringForKey(record, QStringLiteral("Number")), ::testing::ExitedWithCode(1), "Assertion Failed");
    EXPECT_EXIT(QRV_Framework_NumberForKey(record, QStringLiteral("Text")), ::testing::ExitedWithCode(1), "Assertion Failed");
    // The default of 0 does not cover for a value that is present but is neither number nor text.
    EXPECT_EXIT(QRV_Framework_GetDouble(record, QStringLiteral("Date"), 0), ::testing::ExitedWithCode(1), "Assertion Failed");
    // The null marker counts as a present value, so it is fatal here, while an absent key gives a
    // null string.
    EXPECT_EXIT(QRV_Framework_StringForKey(record, QStringLiteral("Null")), ::testing::ExitedWithCode(1), "Assertion Failed");
    std::set<std::shared_ptr<Base>> set;
    // A null pointer is refused before it can become a member of the set.
    EXPECT_EXIT(addObjectRelease(set, std::shared_ptr<Base>()), ::testing::ExitedWithCode(1), "Assertion Failed");
}

TEST(KelvaroExtensions, AddObjectReleaseHandsOwnershipToTheSet) {
    std::set<std::shared_ptr<Base>> set;
    auto object = std::make_shared<Derived>();
    // A weak pointer does not keep the object alive, so expired() tells when the last owner has
    // let go.
    std::weak_ptr<Base> watch = object;
    // The move converts the pointer to Derived into one to Base and leaves the caller's variable
    // null, so the set is the only owner left.
    addObjectRelease(set, std::move(object));
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(set.size(), 1u);
    EXPECT_FALSE(watch.expired());
    set.clear(); // emptying the set ends what it held
    EXPECT_TRUE(watch.expired());
}

// AddURLParameter appends the given key text as it stands and percent-encodes the value, so no
// character of the value can end the parameter or start another.
TEST(KelvaroExtensions, URLParametersCannotChangeTheQuery) {
    struct Case {
        const char* name;
        QVariant value;
        const char* expected;
    };
    // Letters, digits and - . _ ~ pass unchanged, and other characters become their UTF-8 bytes in
    // hex: é is the bytes C3 A9 and gives %C3%A9. An empty string still writes "&build=", while an
    // invalid value or the null marker adds nothing, not even the key.
    const std::vector<Case> cases = {
        {"plain", QStringLiteral("1.0_beta-2~x"), "base?a=1&build=1.0_beta-2~x"},
        {"space", QStringLiteral("a b"), "base?a=1&build=a%20b"},
        {"ampersand and equals", QStringLiteral("x&admin=1"), "base?a=1&build=x%26admin%3D1"},
        {"plus hash percent question", QStringLiteral("+#%?"), "base?a=1&build=%2B%23%25%3F"},
        {"slash and colon", QStringLiteral("a/b:c"), "base?a=1&build=a%2Fb%3Ac"},
        {"utf8", QStringLiteral("é日"), "base?a=1&build=%C3%A9%E6%97%A5"},
        {"control", QStringLiteral("a\r\nb"), "base?a=1&build=a%0D%0Ab"},
        {"empty", QString(QLatin1String("")), "base?a=1&build="},
        {"number", QRV::number(42), "base?a=1&build=42"},
        {"absent", QVariant(), "base?a=1"},
        {"null marker", QRV::null(), "base?a=1"},
    };
    for (const Case& c : cases) {
        // The helper appends in place, so every row needs a fresh address to start from.
        QString url = QStringLiteral("base?a=1");
        AddURLParameter(url, QStringLiteral("&build="), c.value);
        EXPECT_EQ(url, QString::fromUtf8(c.expected)) << c.name;
    }

    // Whatever the value, a parser sees exactly the two parameters and the value as it was.
    const QString hostile = QStringLiteral("v&x=1#frag ?+%41=");
    QString url = QStringLiteral("https://example.invalid/check?a=1");
    AddURLParameter(url, QStringLiteral("&build="), hostile);
    // Strict mode refuses a malformed address, where the tolerant mode would mend it and hide a
    // missing escape.
    const QUrl parsed(url, QUrl::StrictMode);
    ASSERT_TRUE(parsed.isValid());
    // A bare # in the value would have cut the query short and begun a fragment.
    EXPECT_FALSE(parsed.hasFragment());
    const QUrlQuery query(parsed);
    // The two are "a" and "build"; an unescaped & in the value would make x a third.
    EXPECT_EQ(query.queryItems().size(), 2);
    // The value must be fully decoded for this comparison, because the default form of QUrlQuery
    // may leave some escapes in place.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("build"), QUrl::FullyDecoded), hostile);
}

// The characters & < > and the double quote are replaced; the apostrophe and letters beyond ASCII
// stay.
TEST(KelvaroExtensions, EscapeHTML) {
    EXPECT_EQ(QRV_Framework_EscapeHTML(QStringLiteral("a<b")), QStringLiteral("a&lt;b"));
    EXPECT_EQ(QRV_Framework_EscapeHTML(QStringLiteral("\"Tom & Jerry\" <tag>")),
              QStringLiteral("&quot;Tom &amp; Jerry&quot; &lt;tag&gt;"));
    EXPECT_EQ(QRV_Framework_EscapeHTML(QStringLiteral("it's plain, ünïcode")), QStringLiteral("it's plain, ünïcode"));
    // Text that already holds an entity is escaped again, so callers must escape exactly once.
    EXPECT_EQ(QRV_Framework_EscapeHTML(QStringLiteral("&amp;")), QStringLiteral("&amp;amp;"));
    EXPECT_TRUE(QRV_Framework_EscapeHTML(QString()).isEmpty());
}

// One order is written as A for ascending or D for descending, a colon and the key. Several are
// joined by the character U+FFFD.
TEST(KelvaroExtensions, SortOrdersAsText) {
    const QList<QRV_SortDescriptor> orders{QRV_SortDescriptor(QStringLiteral("Date"), false),
                                           QRV_SortDescriptor(QStringLiteral("Name"), true)};
    const QString text = QRV_SortDescriptor::QRV_Framework_EncodeDescriptorArrayAsString(orders);
    EXPECT_EQ(text, QStringLiteral("D:Date") + QChar(0xFFFD) + QStringLiteral("A:Name"));
    EXPECT_EQ(QRV_SortDescriptor::QRV_Framework_DecodeDescriptorArrayFromString(text), orders);

    // An empty list becomes an empty string, but an empty string does not decode to an empty list,
    // so this one case does not make the round trip.
    EXPECT_EQ(QRV_SortDescriptor::QRV_Framework_EncodeDescriptorArrayAsString({}), QString());
    EXPECT_FALSE(QRV_SortDescriptor::QRV_Framework_DecodeDescriptorArrayFromString(QString()).has_value());

    struct Case {
        const char* text;
        bool decodes;
        bool ascending;
        const char* key;
    };
    // Only the first colon separates, so "A:a:b" has the key "a:b". An unknown or lower-case
    // letter, another separator or an empty key makes the text invalid.
    const std::vector<Case> cases = {
        {"A:Name", true, true, "Name"}, {"D:x", true, false, "x"},  {"A:a:b", true, true, "a:b"},
        {"X:Name", false, false, ""},   {"A:", false, false, ""},   {"AB", false, false, ""},
        {"a:Name", false, false, ""},   {"A-Name", false, false, ""}, {"", false, false, ""},
    };
    for (const Case& c : cases) {
        const auto order = QRV_SortDescriptor::QRV_Framework_InitWithString(QString::fromLatin1(c.text));
        ASSERT_EQ(order.has_value(), c.decodes) << c.text;
        // A rejected text has no order to look into, and reading the empty optional would be
        // undefined.
        if (!order) continue;
        EXPECT_EQ(order->ascending(), c.ascending) << c.text;
        EXPECT_EQ(order->key(), QString::fromLatin1(c.key)) << c.text;
        EXPECT_EQ(order->QRV_framework_EncodeAsString(), QString::fromLatin1(c.text));
    }
    // One bad piece spoils the list.
    EXPECT_FALSE(QRV_SortDescriptor::QRV_Framework_DecodeDescriptorArrayFromString(
                     QStringLiteral("A:Name") + QChar(0xFFFD) + QStringLiteral("X:Date"))
                     .has_value());
    // The separator at the end leaves an empty last piece, and since an empty text is no order the
    // whole list fails.
    EXPECT_FALSE(QRV_SortDescriptor::QRV_Framework_DecodeDescriptorArrayFromString(QStringLiteral("A:Name") + QChar(0xFFFD))
                     .has_value());
}

} // namespace
