/*
 * Checks the property-list reader and writer against each other and against bytes made by hand.
 * Tables of named values are written with toData or writeFile, read back with fromData or
 * readFile, and judged by sameValue, which looks at stored kinds as well as at equality. The
 * refusal tests expect a failed read to give an invalid QVariant with a non-empty error, and a
 * failed write to give empty bytes with ok set to false. The tests share helpers but no state, and
 * those that write to disk do so in a temporary folder of their own.
 */
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_Value.h"
#include "support/BinaryPlist.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSize>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimeZone>

#include <sys/stat.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using QRV_PropertyList::Format;

// Builds the moment directly in UTC, so expected values do not depend on the time zone of the
// machine. The milliseconds default to zero, which lets one date pass through both forms and still
// compare equal.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

// Equal by QRV::equal and of the same stored kinds all the way down (a boolean stays a boolean, an
// unsigned number stays unsigned), which QRV::equal alone would not tell.
::testing::AssertionResult sameValue(const QVariant& a, const QVariant& b) {
    // This has to come first: the array loop below runs to the size of a and indexes b with it,
    // without a length check of its own.
    if (!QRV::equal(a, b))
        return ::testing::AssertionFailure()
               << QRV::description(a).toStdString() << " != " << QRV::description(b).toStdString();
    // Runs again at each level of the recursion, so a list that holds true and comes back holding
    // 1 fails on that element although both sides are lists.
    if (a.metaType() != b.metaType())
        return ::testing::AssertionFailure() << "kind " << a.typeName() << " became " << b.typeName();
    if (QRV::isArray(a)) {
        const QVariantList la = a.toList(), lb = b.toList();
        for (qsizetype i = 0; i < la.size(); ++i)
            if (auto r = sameValue(la[i], lb[i]); !r) return r;
    } else if (QRV::isDictionary(a)) {
        // Only the keys of a are walked, so a key that b alone holds has to be caught by the
        // equality check above. On failure the innermost key is added first: a mismatch at x, then
        // y inside it, reads "under y under x".
        const QVariantMap ma = a.toMap(), mb = b.toMap();
        for (auto it = ma.cbegin(); it != ma.cend(); ++it)
            if (auto r = sameValue(it.value(), mb.value(it.key())); !r)
                return r << " under " << it.key().toStdString();
    }
    return ::testing::AssertionSuccess();
}

// One table row. The name appears in failure messages and is only pointed to, so rows use string
// literals. The type also serves for values that must fail to write.
struct RoundTrip {
    const char* name;
    QVariant value;
};

// Builds the table afresh on each call. Integers sit at the edges of the signed and unsigned
// 64-bit ranges, and dates lie on both sides of 1970, 2001 and the end of 32-bit seconds in 2038.
std::vector<RoundTrip> everyKind() {
    // Puts a dictionary inside an array inside a dictionary, and uses a key outside ASCII, so that
    // keys and nesting are exercised along with plain values.
    QVariantMap nested{
        {QStringLiteral("inner"), QVariantList{qint64(1), QStringLiteral("two"), QVariantMap{}}},
        {QStringLiteral("Größe"), 2.5},
        {QString(), QStringLiteral("empty key")}};
    // 2^63 is 9223372036854775808, one more than int64 max, so both unsigned rows hold numbers
    // that no signed kind can carry. The data row gives its length, 4 bytes plus the 7 of "
    // binary", because a constructor that looks for the terminator would stop at the leading zero
    // byte.
    return {
        {"string", QStringLiteral("plain")},
        {"empty string", QString(QLatin1String(""))},
        {"unicode string", QStringLiteral("Grüße, 日本, 😀")},
        {"markup characters", QStringLiteral("<a href=\"x\">&amp;</a>")},
        {"whitespace and control", QStringLiteral("tab\there\r\nline\x01")},
        {"zero", QVariant(qint64(0))},
        {"negative", QVariant(qint64(-1))},
        {"int64 min", QVariant(std::numeric_limits<qint64>::min())},
        {"int64 max", QVariant(std::numeric_limits<qint64>::max())},
        {"uint64 max", QVariant(std::numeric_limits<quint64>::max())},
        {"uint64 2^63", QVariant(quint64(1) << 63)},
        {"real", QVariant(0.1)},
        {"negative real", QVariant(-2.5e300)},
        {"true", QVariant(true)},
        {"false", QVariant(false)},
        {"date", QVariant(utc(2024, 3, 5, 14, 7, 9))},
        {"date before 1970", QVariant(utc(1969, 7, 20, 20, 17, 40))},
        {"date before 2001", QVariant(utc(2000, 12, 31, 23, 58, 20))},
        {"date beyond 32-bit seconds", QVariant(utc(2100, 1, 1, 0, 0, 1))},
        {"data", QVariant(QByteArray("\x00\x01\xff\x7f binary", 11))},
        {"empty data", QVariant(QByteArray(""))},
        {"empty array", QVariant(QVariantList{})},
        {"empty dictionary", QVariant(QVariantMap{})},
        {"array of kinds", QVariant(QVariantList{QStringLiteral("a"), qint64(5), 5.5, true, QByteArray("d"),
                                                 utc(2010, 1, 1, 0, 0, 0)})},
        {"nested dictionary", QVariant(nested)},
    };
}

TEST(QRV_PropertyList, EveryKindSurvivesBothForms) {
    for (Format format : {Format::XML, Format::Binary}) {
        for (const RoundTrip& c : everyKind()) {
            // Starts out false, so a toData that left it alone on success would be noticed.
            bool ok = false;
            const QByteArray data = QRV_PropertyList::toData(c.value, format, &ok);
            ASSERT_TRUE(ok) << c.name;
            QString error;
            // No format is passed: the reader has to tell XML from binary by the bytes alone.
            const QVariant back = QRV_PropertyList::fromData(data, &error);
            EXPECT_TRUE(error.isEmpty()) << c.name << ": " << error.toStdString();
            EXPECT_TRUE(sameValue(c.value, back))
                << c.name << (format == Format::XML ? " (XML)" : " (binary)");
        }
    }
}

TEST(QRV_PropertyList, DatesAreUTCToTheSecond) {
    const QDateTime withMs = utc(2023, 6, 1, 8, 30, 15, 750);
    // Counted from 2001, the epoch of binary dates, this moment is -31622400.5 seconds. Cutting
    // the fraction towards zero would give -31622400, which is the first second of 2000 and one
    // too late, so dates before 2001 have to be rounded down.
    const QDateTime before2001 = utc(1999, 12, 31, 23, 59, 59, 500);
    for (const QDateTime& when : {withMs, before2001}) {
        const QVariant back = QRV_PropertyList::fromData(QRV_PropertyList::toData(when, Format::XML));
        ASSERT_TRUE(QRV::isDate(back));
        // Comparing two QDateTime values looks at the instant only, so the time spec needs a check
        // of its own.
        EXPECT_EQ(back.toDateTime().timeSpec(), Qt::UTC);
        // The XML form holds whole seconds: the fraction is dropped, never rounded into the next second.
        EXPECT_EQ(back.toDateTime().toSecsSinceEpoch(), when.toSecsSinceEpoch())
            << when.toString(Qt::ISODateWithMs).toStdString();
        EXPECT_EQ(back.toDateTime().time().msec(), 0);
    }
    // A date given in another zone is the same instant in UTC.
    const QDateTime zoned(QDate(2022, 1, 1), QTime(12, 0), QTimeZone(3600));
    const QVariant back = QRV_PropertyList::fromData(QRV_PropertyList::toData(zoned, Format::Binary));
    // Noon in a zone 3600 seconds east of UTC is 11:00 in UTC.
    EXPECT_EQ(back.toDateTime(), utc(2022, 1, 1, 11, 0, 0));
    EXPECT_EQ(back.toDateTime().timeSpec(), Qt::UTC);
    // The binary form keeps the milliseconds, also before 2001 and within its first second.
    for (const QDateTime& when :
         {withMs, before2001, utc(2000, 12, 31, 23, 59, 59, 250), utc(1850, 1, 1, 0, 0, 0, 5)})
        EXPECT_EQ(QRV_PropertyList::fromData(QRV_PropertyList::toData(when, Format::Binary)).toDateTime(),
                  when);
}

TEST(QRV_PropertyList, ReadsTheXmlThatOthersWrite) {
    // Written out by hand rather than by toData, so a mistake that reader and writer had in common
    // could not cancel itself out. It also has no DOCTYPE line and no white space between the
    // elements of the dictionary.
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<plist version=\"1.0\"><dict>"
                           "<key>Name</key><string>Ann &amp; Bob</string>"
                           "<key>Count</key><integer>-42</integer>"
                           "<key>Big</key><integer>18446744073709551615</integer>"
                           "<key>Flag</key><true/>"
                           "<key>When</key><date>2011-04-01T10:20:30Z</date>"
                           "<key>Bytes</key><data>AAEC</data>"
                           "<key>List</key><array><real>1.5</real></array>"
                           "</dict></plist>";
    // Integers come back signed where they fit: -42 is a qint64, while 18446744073709551615 is
    // above int64 max and must arrive as a quint64. The base64 text AAEC stands for the three
    // bytes 0, 1 and 2.
    const QVariantMap expected{{QStringLiteral("Name"), QStringLiteral("Ann & Bob")},
                               {QStringLiteral("Count"), qint64(-42)},
                               {QStringLiteral("Big"), std::numeric_limits<quint64>::max()},
                               {QStringLiteral("Flag"), true},
                               {QStringLiteral("When"), utc(2011, 4, 1, 10, 20, 30)},
                               {QStringLiteral("Bytes"), QByteArray("\x00\x01\x02", 3)},
                               {QStringLiteral("List"), QVariantList{1.5}}};
    EXPECT_TRUE(sameValue(expected, QRV_PropertyList::fromData(xml)));
}

TEST(QRV_PropertyList, ValuesThatAreNoPropertyListFailToWrite) {
    class Thing : public QRV_Object {};
    // Each kind that cannot be stored appears at the top or inside a container. In {a: 1, b: null}
    // the good entry must not save the bad one: nothing at all may be written.
    const std::vector<RoundTrip> cases = {
        {"null marker", QRV::null()},
        {"absent", QVariant()},
        {"object", QRV::wrap(std::make_shared<Thing>())},
        {"null inside a dictionary",
         QVariantMap{{QStringLiteral("a"), qint64(1)}, {QStringLiteral("b"), QRV::null()}}},
        {"object inside an array", QVariantList{qint64(1), QRV::wrap(std::make_shared<Thing>())}},
        {"absent inside an array", QVariantList{QVariant()}},
        {"string with NUL", QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))},
        {"key with NUL", QVariantMap{{QString(QStringLiteral("k") + QChar(0)), qint64(1)}}},
        {"invalid date", QDateTime()},
        {"foreign kind", QVariant(QSize(1, 2))},
        // Qt's string list is no property-list array (a QVariantList is): the whole value is refused,
        // rather than written without it.
        {"string list inside a dictionary",
         QVariantMap{{QStringLiteral("DNS"), QStringList{QStringLiteral("192.0.2.53")}},
                     {QStringLiteral("APN"), QStringLiteral("internet")}}},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.plist"));
    // Puts a good file in place first. The failing writes below all aim at the same path, so the
    // check at the end shows whether one of them damaged it.
    ASSERT_TRUE(QRV_PropertyList::writeFile(path, QVariantMap{{QStringLiteral("kept"), true}}));
    for (const RoundTrip& c : cases) {
        for (Format format : {Format::XML, Format::Binary}) {
            // Starts out true, the opposite of what is expected, so toData has to clear it on
            // failure.
            bool ok = true;
            EXPECT_TRUE(QRV_PropertyList::toData(c.value, format, &ok).isEmpty()) << c.name;
            EXPECT_FALSE(ok) << c.name;
            EXPECT_FALSE(QRV_PropertyList::writeFile(path, c.value, format)) << c.name;
        }
    }
    // The earlier file is untouched and no temporary file is left behind.
    EXPECT_TRUE(sameValue(QVariantMap{{QStringLiteral("kept"), true}}, QRV_PropertyList::readFile(path)));
    // QDir::Hidden is needed because entryList otherwise leaves out names that begin with a dot,
    // and a temporary file could have such a name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("out.plist")});
}

TEST(QRV_PropertyList, MalformedInputReadsAsAbsentWithAReason) {
    QByteArray truncatedBinary =
        QRV_PropertyList::toData(QVariantList{qint64(1), QStringLiteral("x")}, Format::Binary);
    // A binary property list ends in a 32-byte trailer that leads to its offset table. Losing ten
    // bytes therefore breaks the way to every object, not just the last value.
    truncatedBinary.chop(10);
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"empty", QByteArray()},
        {"text", QByteArray("hello world")},
        {"unclosed XML", QByteArray("<plist><dict><key>a</key><string>b</string>")},
        {"value without key", QByteArray("<plist><dict><string>a</string></dict></plist>")},
        {"truncated binary", truncatedBinary},
        {"binary header only", QByteArray("bplist00")},
    };
    for (const auto& [name, bytes] : cases) {
        QString error;
        EXPECT_FALSE(QRV_PropertyList::fromData(bytes, &error).isValid()) << name;
        EXPECT_FALSE(error.isEmpty()) << name;
    }
    // A fresh string, so the reason checked below must come from readFile and not from the loop
    // above.
    QString error;
    EXPECT_FALSE(QRV_PropertyList::readFile(QStringLiteral("/nonexistent/file.plist"), &error).isValid());
    EXPECT_FALSE(error.isEmpty());
}

TEST(QRV_PropertyList, DeepXmlIsRefusedWithoutCrashing) {
    // Deep enough that a reader which recursed once for each level could run out of stack, which
    // would end the test process instead of failing a check.
    const int depth = 200000;
    QByteArray xml = "<plist>";
    // Each level takes 7 bytes to open and 8 to close. Reserving 16 per level plus 32 gives
    // 3200032 bytes, enough for the 3000015 that are written, so the appends do not reallocate.
    xml.reserve(depth * 16 + 32);
    for (int i = 0; i < depth; ++i)
        xml += "<array>";
    for (int i = 0; i < depth; ++i)
        xml += "</array>";
    xml += "</plist>";
    QString error;
    EXPECT_FALSE(QRV_PropertyList::fromData(xml, &error).isValid());
    EXPECT_FALSE(error.isEmpty());

    // Moderate nesting is fine, and so are empty containers written as <array/>.
    QByteArray fine = "<plist>";
    // Each of the 50 levels also holds two empty containers. A depth counter that failed to step
    // down after <dict/> or <array/> would reach 150 here instead of staying near 50.
    for (int i = 0; i < 50; ++i)
        fine += "<array><dict/><array/>";
    for (int i = 0; i < 50; ++i)
        fine += "</array>";
    fine += "</plist>";
    EXPECT_TRUE(QRV::isArray(QRV_PropertyList::fromData(fine)));
}

TEST(QRV_PropertyList, HostileBinaryShapesAreRefused) {
    // The fixture itself is sound: a small tree reads back.
    EXPECT_TRUE(sameValue(QVariantList{QVariantList{}, QVariantList{}},
                          QRV_PropertyList::fromData(BinaryPlistOfArrays({{1, 2}, {}, {}}, 0))));

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Object i refers to object i + 1 and the last one is empty. Nothing is shared and nothing
    // loops back, so depth is the only reason to refuse this one.
    std::vector<std::vector<uint32_t>> chain;
    for (uint32_t i = 0; i < 100000; ++i)
        chain.push_back(i + 1 < 100000 ? std::vector<uint32_t>{i + 1} : std::vector<uint32_t>{});
    // The inner lists give the object numbers each array refers to, and the last argument names
    // the top object. So {{0}} is an array whose one element is itself, {{7}} points past a table
    // of one object, and in the last row the array is sound but top object 3 does not exist.
    const std::vector<Case> cases = {
        {"array holding itself", BinaryPlistOfArrays({{0}}, 0)},
        {"two arrays holding each other", BinaryPlistOfArrays({{1}, {0}}, 0)},
        {"deep chain", BinaryPlistOfArrays(chain, 0)},
        // Each array holds the next one twice: 64 objects that expand to 2^64.
        {"exponential sharing", BinaryPlistDoubling(64)},
        {"reference out of range", BinaryPlistOfArrays({{7}}, 0)},
        {"top object out of range", BinaryPlistOfArrays({{}}, 3)},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(QRV_PropertyList::fromData(c.bytes, &error).isValid()) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
}

TEST(QRV_PropertyList, ACallersBoundOnExpandedObjectsHoldsToTheObject) {
    // One top array referring to the same empty array n times: n + 1 objects once expanded.
    auto flat = [](uint32_t n) { return BinaryPlistOfArrays({std::vector<uint32_t>(n, 1), {}}, 0); };
    struct Case {
        uint32_t references;
        quint64 bound;
        bool read;
    };
    // The bound is inclusive and counts the top array too: 999 references make 1000 objects and
    // are read, 1000 make 1001 and are refused. The bytes hold just two objects in each row, so a
    // count of stored objects would let all four through.
    const Case cases[] = {
        {999, 1000, true},
        {1000, 1000, false},
        {20, 1000, true},
        {4000, 1000, false},
    };
    for (const Case& c : cases) {
        QString error;
        const QVariant value = QRV_PropertyList::fromData(flat(c.references), c.bound, &error);
        EXPECT_EQ(value.isValid(), c.read)
            << c.references << " under " << c.bound << ": " << qPrintable(error);
        if (c.read) {
            // The shared array has to show up once for each reference, so the list is neither
            // merged nor cut short near the bound.
            EXPECT_EQ(value.toList().size(), qsizetype(c.references));
        }
    }
    // A bound above the default does not lift the default.
    QString error;
    // 23 doublings expand to about 2^23, some 8 million objects. That is far below the 2^40 passed
    // here, so the refusal has to come from the default bound.
    EXPECT_FALSE(QRV_PropertyList::fromData(BinaryPlistDoubling(23), quint64(1) << 40, &error).isValid());
    EXPECT_FALSE(error.isEmpty());
}

TEST(QRV_PropertyList, NulInsideABinaryKeyIsRefusedNotAborted) {
    // libplist would abort on handing out such a key.
    for (const QVariant& value : {QVariant(QVariantMap{{QStringLiteral("kx"), qint64(1)}}),
                                  QVariant(QVariantList{QStringLiteral("kx")})}) {
        QByteArray bytes = QRV_PropertyList::toData(value, Format::Binary);
        // 0x52 is the binary marker for an ASCII string of length 2, so this finds the marker
        // together with its text. The loop covers the string once as a key and once as an array
        // element.
        const qsizetype at = bytes.indexOf("\x52kx");
        // Without this stop, a failed search (-1) would put the zero byte at index 1, inside the
        // file header, and the read would fail for another reason.
        ASSERT_GE(at, 0);
        // Replaces the x and leaves the marker alone. The length is still 2 and all offsets still
        // hold, so the zero byte is the only thing wrong.
        bytes[at + 2] = '\0';
        QString error;
        EXPECT_FALSE(QRV_PropertyList::fromData(bytes, &error).isValid());
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(QRV_PropertyList, MutatedInputNeverCrashes) {
    const QVariantMap sample{
        {QStringLiteral("a"),
         QVariantList{1, QStringLiteral("two"), 3.5, true, QByteArray("xyz"), utc(2020, 1, 1, 1, 2, 3)}},
        {QStringLiteral("b"), QVariantMap{{QStringLiteral("c"), QVariantList{QVariantMap{}, QVariantList{}}},
                                          {QStringLiteral("d"), std::numeric_limits<quint64>::max()}}},
        {QStringLiteral("Grüße"), QStringLiteral("日本語のテキスト")}};
    const QByteArray seeds[] = {QRV_PropertyList::toData(sample, Format::Binary),
                                QRV_PropertyList::toData(sample, Format::XML)};
    std::mt19937 random(20240601); // fixed: the same inputs on every run
    int readable = 0;
    for (int i = 0; i < 4000; ++i) {
        // Even rounds start from the binary seed and odd rounds from the XML one, each from an
        // unchanged copy, so damage does not add up between rounds.
        QByteArray bytes = seeds[i % 2];
        // One to four changes per round. The emptiness test protects the modulo on the next line,
        // since removals can shrink the bytes and a remainder by zero is undefined.
        for (int k = 0, n = 1 + int(random() % 4); k < n && !bytes.isEmpty(); ++k) {
            const qsizetype at = qsizetype(random() % quint32(bytes.size()));
            switch (random() % 4) {
            case 0:
                bytes[at] = char(random());
                break;
            case 1:
                bytes[at] = char(bytes[at] ^ (1 << (random() % 8)));
                break;
            case 2:
                // Takes out one to eight bytes. Near the end fewer may be left, and
                // QByteArray::remove then just cuts off the rest.
                bytes.remove(at, 1 + qsizetype(random() % 8));
                break;
            default:
                bytes.insert(at, char(random()));
                break;
            }
        }
        // Returning at all is the main thing tested here. Refusing the bytes is as good an answer
        // as reading them.
        const QVariant value = QRV_PropertyList::fromData(bytes);
        if (!value.isValid()) continue;
        ++readable;
        // Whatever was read is a property list again and can be written back.
        ASSERT_TRUE(QRV::isPropertyList(value)) << i;
    }
    EXPECT_GT(readable, 0); // the mutations are not all fatal to the format, so reading is exercised
}

// A dictionary holding arrays of every kind, read from its file and written again (in the same form and
// in the other), keeps every array and every element.
TEST(QRV_PropertyList, DictionariesHoldingArraysSurviveFileRoundTrips) {
    const QVariantList strings{QStringLiteral("a"), QString(QLatin1String("")), QStringLiteral("Grüße <&>")};
    // Mixes signed, unsigned, real and boolean elements in one array, so each element has to keep
    // its own kind instead of taking that of its neighbours.
    const QVariantList numbers{
        qint64(0), qint64(-7), std::numeric_limits<qint64>::max(), std::numeric_limits<quint64>::max(), 2.5,
        true,      false};
    const QVariantList dictionaries{
        QVariantMap{{QStringLiteral("Name"), QStringLiteral("one")}}, QVariantMap{},
        QVariantMap{{QStringLiteral("List"), QVariantList{qint64(1), qint64(2)}}}};
    const QVariantList nested{QVariantList{}, QVariantList{QVariantList{QStringLiteral("deep")}},
                              QVariantList{qint64(1), QVariantList{}}};
    const QVariantList data{QByteArray("\x00\x01\xff", 3), QByteArray("")};
    const QVariantList dates{QVariant(utc(2024, 3, 5, 14, 7, 9)), QVariant(utc(1969, 7, 20, 20, 17, 40))};
    QVariantList many;
    // Binary arrays of up to 14 elements keep the count in the marker byte, and files of up to 255
    // objects can use one-byte references. A thousand different strings go past both limits.
    for (int i = 0; i < 1000; ++i)
        many.append(QStringLiteral("item %1").arg(i));
    // The combined row holds the same string array directly and again under Inner, so equal
    // content at two depths must come back in both places.
    const std::vector<RoundTrip> rows = {
        {"array of strings", QVariantMap{{QStringLiteral("Strings"), strings}}},
        {"array of numbers", QVariantMap{{QStringLiteral("Numbers"), numbers}}},
        {"array of dictionaries", QVariantMap{{QStringLiteral("Records"), dictionaries}}},
        {"empty array", QVariantMap{{QStringLiteral("Empty"), QVariantList{}}}},
        {"nested arrays", QVariantMap{{QStringLiteral("Nested"), nested}}},
        {"array of data", QVariantMap{{QStringLiteral("Data"), data}}},
        {"array of dates", QVariantMap{{QStringLiteral("Dates"), dates}}},
        {"a long array", QVariantMap{{QStringLiteral("Many"), many}}},
        {"every kind side by side, with scalars",
         QVariantMap{{QStringLiteral("Strings"), strings},
                     {QStringLiteral("Numbers"), numbers},
                     {QStringLiteral("Records"), dictionaries},
                     {QStringLiteral("Empty"), QVariantList{}},
                     {QStringLiteral("Nested"), nested},
                     {QStringLiteral("Data"), data},
                     {QStringLiteral("Dates"), dates},
                     {QStringLiteral("Flag"), true},
                     {QStringLiteral("Inner"), QVariantMap{{QStringLiteral("Strings"), strings}}}}},
        {"the top is an array of dictionaries holding arrays",
         QVariantList{QVariantMap{{QStringLiteral("Strings"), strings}},
                      QVariantMap{{QStringLiteral("Empty"), QVariantList{}}}}},
    };
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.plist"));
    const QString second = dir.filePath(QStringLiteral("second.plist"));
    for (const RoundTrip& row : rows) {
        for (Format written : {Format::XML, Format::Binary}) {
            // Together with the loop around it this gives four runs per row: each form rewritten
            // as itself and as the other.
            for (Format rewritten : {Format::XML, Format::Binary}) {
                SCOPED_TRACE(std::string(row.name) + (written == Format::XML ? ", XML" : ", binary") +
                             (rewritten == Format::XML ? " then XML" : " then binary"));
                // Both files are reused by every run. Going on after a failed write would read
                // what an earlier run left there, so this has to stop the test.
                ASSERT_TRUE(QRV_PropertyList::writeFile(first, row.value, written));
                QString error;
                const QVariant read = QRV_PropertyList::readFile(first, &error);
                EXPECT_TRUE(error.isEmpty()) << error.toStdString();
                EXPECT_TRUE(sameValue(row.value, read));
                // Writes what was read, not the original row, so a loss in the first pass carries
                // over and shows in the comparison with row.value below.
                ASSERT_TRUE(QRV_PropertyList::writeFile(second, read, rewritten));
                EXPECT_TRUE(sameValue(row.value, QRV_PropertyList::readFile(second, &error)))
                    << error.toStdString();
            }
        }
    }
}

TEST(QRV_PropertyList, WriteFileIsAtomicAndAppliesTheMode) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.plist"));
    const QVariantMap first{{QStringLiteral("a"), qint64(1)}};
    const QVariantMap second{{QStringLiteral("b"), QStringLiteral("two")}};

    ASSERT_TRUE(QRV_PropertyList::writeFile(path, first, Format::XML, 0600));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file-type bits of st_mode and keeps the permissions along with setuid,
    // setgid and sticky, none of which may be set.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(sameValue(first, QRV_PropertyList::readFile(path)));
    // Looks at the raw bytes, because readFile accepts either form and could not show which one
    // was written. The file also stays open until the test ends, which keeps the old inode in use,
    // so its number cannot be given to the replacement.
    QFile xml(path);
    ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
    EXPECT_TRUE(xml.readAll().startsWith("<?xml"));

    // Replacing: a new file (new inode) takes the old one's place in one step.
    ASSERT_TRUE(QRV_PropertyList::writeFile(path, second, Format::Binary, 0644));
    struct stat st2 {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st2), 0);
    // Overwriting the file in place would keep the inode number, so a different one shows that the
    // file was replaced.
    EXPECT_NE(st.st_ino, st2.st_ino);
    // The mode must hold exactly. If it were only handed to open(), a umask of 077 would turn 0644
    // into 0600.
    EXPECT_EQ(st2.st_mode & 07777, 0644u);
    EXPECT_TRUE(sameValue(second, QRV_PropertyList::readFile(path)));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("prefs.plist")});

    // A folder that does not exist: the write fails and says so.
    EXPECT_FALSE(QRV_PropertyList::writeFile(dir.filePath(QStringLiteral("missing/prefs.plist")), first));
}

} // namespace
