// The storage files' own property-list printer and reader against libplist: the same bytes for every
// value the printer takes, the same value for every document the reader takes, and "not mine" for the
// rest.
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_PropertyListXML.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace QRV_PropertyListXML_Test {

// Random values of the kinds the printer takes, with the characters that need care in XML.
class ValueMaker {
public:
    // A fixed seed repeats the same values in each run of a build, so the round that failed can be
    // found again.
    explicit ValueMaker(unsigned seed) : random(seed) {}

    // Builds one random value. Depths 0 to 3 may pick a list or a map; from depth 4 on the last
    // two kinds are out of reach, which ends the recursion. A container holds at most four
    // entries, so the documents stay small.
    QVariant value(int depth) {
        switch (pick(depth < 4 ? 7 : 5)) {
        case 0:
            return text();
        case 1:
            // Each factor from the generator has 32 bits, so the result stays within about 4.3 *
            // 10^12 either way. That fits 64 bits easily and lies far below the 18 digits at which
            // the reader stops taking integers.
            return QVariant(qint64(random()) - qint64(random()) * qint64(random() % 1000));
        case 2:
            return QVariant(pick(2) == 0);
        case 3: {
            QByteArray data;
            // One time in four up to 299 bytes, long enough for base64 over several lines;
            // otherwise up to 7, which brings up no bytes at all and each length of padding.
            const int n = pick(4) == 0 ? pick(300) : pick(8);
            for (int i = 0; i < n; ++i)
                data.append(char(random()));
            return data;
        }
        case 4:
            // An int from -500 to 499, beside the qint64 of case 1: the printer has to take both
            // types.
            return QVariant(int(pick(1000)) - 500);
        case 5: {
            QVariantList list;
            for (int n = pick(5); n > 0; --n)
                list.append(value(depth + 1));
            return list;
        }
        default: {
            QVariantMap map;
            // Two equal random keys replace one another, so the map may end up smaller than the
            // number picked, and the document never names a key twice.
            for (int n = pick(5); n > 0; --n)
                map.insert(text(), value(depth + 1));
            return map;
        }
        }
    }

private:
    std::mt19937 random;

    // Gives 0 to n - 1, so n must be above zero.
    int pick(int n) { return int(random() % unsigned(n)); }

    QString text() {
        // Pieces that go wrong when escaped carelessly: "&amp;" and "&#13;" are plain text here
        // and need their ampersand escaped again, and neighbouring pieces may join into something
        // that looks like markup. U+001F is the one character here that XML 1.0 does not allow.
        static const QString pieces[] = {"a",
                                         "Z",
                                         " ",
                                         "  ",
                                         "\t",
                                         "\n",
                                         "\r",
                                         "<",
                                         ">",
                                         "&",
                                         "\"",
                                         "'",
                                         "]]>",
                                         "&amp;",
                                         "&#13;",
                                         QString::fromUtf8("é"),
                                         QString::fromUtf8("Ж"),
                                         QString::fromUtf8("世"),
                                         QString::fromUtf8("😀"),
                                         QString(QChar(0x1f)),
                                         "0"};
        QString s;
        // Zero to five pieces, so empty texts and empty keys come up as well.
        for (int n = pick(6); n > 0; --n)
            s += pieces[pick(int(std::size(pieces)))];
        return s;
    }
};

TEST(PropertyListXML, RandomValuesArePrintedAndReadAsLibplistDoes) {
    ValueMaker maker(20260315);
    for (int i = 0; i < 400; ++i) {
        const QVariant value = maker.value(0);
        SCOPED_TRACE(QRV::description(value).toStdString());
        bool ok = false;
        const QByteArray expected = QRV_PropertyList::toData(value, QRV_PropertyList::Format::XML, &ok);
        ASSERT_TRUE(ok);
        // The printer appends, so the buffer starts with six letters that must survive; mid(6)
        // then takes them off for the comparison.
        QByteArray printed("prefix");
        ASSERT_TRUE(QRV_PropertyListXML::appendDocument(printed, value));
        EXPECT_EQ(printed.mid(6).toStdString(), expected.toStdString());

        // The reader gets libplist's bytes, not the printer's, so a fault in the one cannot hide
        // behind the other.
        const auto read = QRV_PropertyListXML::readDocument(expected.constData(), expected.size());
        const QVariant libplist = QRV_PropertyList::fromData(expected);
        // Printed as libplist prints it, a text with U+001F is no well-formed XML: libplist reads it.
        ASSERT_EQ(read.has_value(), !expected.contains('\x1f'));
        // A refused document leaves nothing to compare; the assertion above has already made sure
        // that the refusal was due.
        if (!read) continue;
        // Kind and value are checked apart, so a number of equal value but another integer type
        // would still be noticed.
        EXPECT_EQ(read->metaType(), libplist.metaType());
        EXPECT_TRUE(QRV::equal(*read, libplist));
    }
}

TEST(PropertyListXML, DatesArePrintedAndReadAsLibplistDoes) {
    // The first and the last entry are the ends of the range: one second before 2001 and the start
    // of the year 10000 are refused in a later test. The Berlin time falls in the hour that occurs
    // twice as summer time ends, and it has to come out in UTC as libplist writes it.
    const QDateTime dates[] = {
        QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(2011, 3, 5), QTime(13, 2, 11), Qt::UTC),
        QDateTime(QDate(2025, 5, 2), QTime(9, 0, 1, 999), Qt::UTC), // the fraction is cut off
        QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 1), Qt::UTC),
        QDateTime(QDate(2026, 10, 25), QTime(2, 30), QTimeZone("Europe/Berlin")),
        QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC),
    };
    for (const QDateTime& date : dates) {
        // The date stands once as a value of the dictionary and once inside a list, so both ways
        // to reach it are covered.
        const QVariant value = QVariantMap{{"Start Time", date}, {"list", QVariantList{date, 1}}};
        SCOPED_TRACE(date.toString(Qt::ISODateWithMs).toStdString());
        bool ok = false;
        const QByteArray expected = QRV_PropertyList::toData(value, QRV_PropertyList::Format::XML, &ok);
        ASSERT_TRUE(ok);
        QByteArray printed;
        ASSERT_TRUE(QRV_PropertyListXML::appendDocument(printed, value));
        EXPECT_EQ(printed.toStdString(), expected.toStdString());
        const auto read = QRV_PropertyListXML::readDocument(expected.constData(), expected.size());
        ASSERT_TRUE(read.has_value());
        const QVariant libplist = QRV_PropertyList::fromData(expected);
        EXPECT_TRUE(QRV::equal(*read, libplist)) << QRV::description(*read).toStdString();
        EXPECT_EQ(read->toMap().value("Start Time").toDateTime(),
                  libplist.toMap().value("Start Time").toDateTime());
    }
    // Other forms of a date are libplist's to read.
    const QByteArray prolog =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST "
        "1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n";
    // Each differs in one point from the form the reader takes: a fraction, a year before 2001, a
    // day that February does not have, a blank in place of the T, and a missing Z.
    for (const char* body : {"<date>2011-03-05T13:02:11.5Z</date>", "<date>1999-03-05T13:02:11Z</date>",
                             "<date>2011-02-30T13:02:11Z</date>", "<date>2011-03-05 13:02:11Z</date>",
                             "<date>2011-03-05T13:02:11</date>"}) {
        SCOPED_TRACE(body);
        const QByteArray document = prolog + body + "\n</plist>\n";
        EXPECT_FALSE(QRV_PropertyListXML::readDocument(document.constData(), document.size()).has_value());
    }
}

TEST(PropertyListXML, KindsLeftToLibplistAreRefusedAndNothingIsPrinted) {
    // Some of these are near misses. The largest quint64 does not fit a signed 64-bit integer; the
    // texts with a NUL are built with their length, since a plain literal would end at it; 0xD800
    // is half of a surrogate pair; and a QStringList is another type than the QVariantList the
    // printer takes, whatever it holds.
    const QVariant cases[] = {
        2.5,
        QDateTime(QDate(2000, 12, 31), QTime(23, 59, 59), Qt::UTC),
        QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(),
        quint64(std::numeric_limits<quint64>::max()),
        QVariantList{"ok", 1.5},
        QVariantMap{{"nul", QString::fromUtf8("a\0b", 3)}},
        QVariantMap{{QString::fromUtf8("a\0b", 3), 1}},
        QVariantList{QString(QChar(0xD800))},
        QRV::null(),
        QVariantList{QVariant()},
        QStringList{"a"},
    };
    for (const QVariant& value : cases) {
        SCOPED_TRACE(QRV::description(value).toStdString());
        // The buffer must come back unchanged even when the refusal comes late: in the list of
        // "ok" and 1.5 the first entry is printable and only the second is not.
        QByteArray out("kept");
        EXPECT_FALSE(QRV_PropertyListXML::appendDocument(out, value));
        EXPECT_EQ(out, "kept");
    }
}

TEST(PropertyListXML, DocumentsReadAsLibplistReadsThemOrLeftToIt) {
    const QByteArray prolog =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST "
        "1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n";
    // A false in read means that the reader declines the document, not that the document is bad:
    // libplist may well read it.
    struct Case {
        const char* what;
        QByteArray body;
        bool read;
    };
    // The limits are narrower than the format's. Integers go up to 18 digits, so 10^18 is declined
    // although it fits 64 bits, and they must be written plainly, without a plus, a leading zero
    // or a minus before zero. Octets may be spread over lines: "AAEC" and "Aw==" give 00 01 02 03.
    // Padding may only stand at the end, and the characters must come in groups of four.
    const Case cases[] = {
        {"blanks around and between", "  <array>\n \t<integer>1</integer>  <true/>\r\n</array>  ", true},
        {"texts keep their blanks", "<dict><key> k </key><string>  a  \n b </string></dict>", true},
        {"entities", "<string>&lt;&gt;&amp;&quot;&apos;&#13;</string>", true},
        {"octets over lines and blanks", "<data>\n\tAAEC\n\tAw==\n</data>", true},
        {"octets with one padding", "<data>AAE=</data>", true},
        {"empty forms", "<array><string/><array/><dict/><data></data></array>", true},
        {"largest integers",
         "<array><integer>999999999999999999</integer><integer>-999999999999999999</integer></array>", true},
        {"real", "<real>1.5</real>", false},
        {"date", "<date>2011-03-05T13:02:11Z</date>", true},
        {"integer of 19 digits", "<integer>1000000000000000000</integer>", false},
        {"integer with a leading zero", "<integer>01</integer>", false},
        {"minus zero", "<integer>-0</integer>", false},
        {"integer with a sign", "<integer>+1</integer>", false},
        {"other numeric reference", "<string>&#65;</string>", false},
        {"CDATA", "<string><![CDATA[a]]></string>", false},
        {"comment", "<array><!-- c --></array>", false},
        {"key twice", "<dict><key>a</key><true/><key>a</key><false/></dict>", false},
        {"key without a value", "<dict><key>a</key></dict>", false},
        {"padding in the middle", "<data>AA==AAAA</data>", false},
        {"octets not in groups of four", "<data>AAE</data>", false},
        {"character outside base64", "<data>AA*A</data>", false},
        {"attribute on a tag", "<string a=\"1\">x</string>", false},
        {"unclosed", "<array><true/>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each body is closed in the same way, so a difference in the result comes from the body
        // alone.
        const QByteArray document = prolog + c.body + "\n</plist>\n";
        const auto read = QRV_PropertyListXML::readDocument(document.constData(), document.size());
        EXPECT_EQ(read.has_value(), c.read);
        if (read) {
            const QVariant libplist = QRV_PropertyList::fromData(document);
            // Where the reader gives a value, libplist must be able to give one too, or there is
            // nothing to measure it by.
            ASSERT_TRUE(libplist.isValid());
            EXPECT_EQ(read->metaType(), libplist.metaType());
            EXPECT_TRUE(QRV::equal(*read, libplist));
        }
    }
    // Anything but libplist's own prolog.
    const QByteArray bare = "<plist version=\"1.0\"><true/></plist>";
    EXPECT_FALSE(QRV_PropertyListXML::readDocument(bare.constData(), bare.size()).has_value());
}

// Shared by the tests below and by readsAsLibplist()'s callers, who build whole documents from it.
const QByteArray kProlog =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST "
    "1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n";

// What the reader answers is absent or libplist's value, in kind and value; true when it read the document.
bool readsAsLibplist(const QByteArray& document) {
    const auto read = QRV_PropertyListXML::readDocument(document.constData(), document.size());
    // A refusal is no failure here, since the document is then left to libplist. Callers that
    // expect an answer have to check the result.
    if (!read) return false;
    const QVariant libplist = QRV_PropertyList::fromData(document);
    // The expecting macros are used because the asserting ones return without a value, which a
    // function returning bool cannot do.
    EXPECT_TRUE(libplist.isValid()) << "libplist cannot read what the reader read";
    EXPECT_EQ(read->metaType(), libplist.metaType());
    EXPECT_TRUE(QRV::equal(*read, libplist)) << "reader: " << QRV::description(*read).toStdString()
                                             << "\nlibplist: " << QRV::description(libplist).toStdString();
    return true;
}

// Inside a text or a key, bytes that are no well-formed XML are libplist's to read, which reads them its
// own way (a NUL cuts or shifts what follows it); well-formed characters of every length are read here.
TEST(PropertyListXML, TextsThatAreNoWellFormedXMLAreLeftToLibplist) {
    // The text is put into documents as it stands, so entities are written out in it and other
    // bytes arrive unescaped.
    struct Case {
        const char* what;
        QByteArray text;
        bool read;
    };
    // Many cases sit on either side of a border: ED 9F BF (U+D7FF) is read and ED A0 80 (U+D800)
    // is not, EF BF BD is read and EF BF BE is not, F4 8F BF BF is U+10FFFF and F4 90 80 80 lies
    // beyond it. When adding one, note that a hex escape swallows any hex digits after it, so a
    // following letter from a to f has to go into a separate literal.
    const Case cases[] = {
        {"control character, NULs and entities",
         QByteArray("a\x11") + QByteArray(24, '\0') + "&amp;amp;&lt;b&gt;", false},
        {"NUL", QByteArray("a\0b", 3), false},
        {"start of heading", "a\x01", false},
        {"backspace", "\x08", false},
        {"vertical tab", "a\x0bz", false},
        {"form feed", "\x0c", false},
        {"escape", "\x1b[0m", false},
        {"unit separator", "a\x1f", false},
        {"lone continuation byte", "a\x80", false},
        {"sequence cut by the end", "\xc3", false},
        {"sequence cut before an entity", "\xe2\x82&amp;", false},
        {"overlong two bytes", "\xc0\xaf", false},
        {"overlong three bytes", "\xe0\x80\xaf", false},
        {"overlong four bytes", "\xf0\x80\x80\xaf", false},
        {"encoded surrogate", "\xed\xa0\x80", false},
        {"encoded surrogate pair", "\xed\xa0\xbd\xed\xb8\x80", false},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", false},
        {"byte F5", "\xf5\x80\x80\x80", false},
        {"byte FF", "a\xff", false},
        {"U+FFFE", "\xef\xbf\xbe", false},
        {"U+FFFF", "\xef\xbf\xbf", false},
        {"end of a CDATA section", "a]]>b", false},
        {"tab, line feed and carriage return", "a\tb\nc\rd", true},
        {"delete", "a\x7f", true},
        {"next line (C1)", "\xc2\x85", true},
        {"largest two-byte character", "\xdf\xbf", true},
        {"last character before the surrogates", "\xed\x9f\xbf", true},
        {"first private-use character", "\xee\x80\x80", true},
        {"replacement character", "\xef\xbf\xbd", true},
        {"U+10FFFF", "\xf4\x8f\xbf\xbf", true},
        {"emoji", "\xf0\x9f\x98\x80", true},
        {"brackets and an escaped end", "]] ]]&gt; ]>", true},
    };
    for (const Case& c : cases) {
        // The text is tried as a string, as a key and as a value, each time with something after
        // it, so that a misjudged end of the text would also show in the entries that follow.
        const QByteArray documents[] = {
            kProlog + "<array><string>" + c.text + "</string><integer>1</integer></array>\n</plist>\n",
            kProlog + "<dict><key>" + c.text + "</key><true/><key>z</key><string>" + c.text +
                "</string></dict>\n</plist>\n",
        };
        for (const QByteArray& document : documents) {
            // One text gives two documents; the trace says which of them failed.
            SCOPED_TRACE(std::string(c.what) + (document.contains("<dict>") ? " (key)" : " (string)"));
            EXPECT_EQ(readsAsLibplist(document), c.read);
        }
    }
}

// Random bytes of every kind in a text: the reader's answer is absent or libplist's.
TEST(PropertyListXML, RandomBytesInATextAreReadAsLibplistReadsThemOrLeftToIt) {
    // Several pieces are only halves: C3 followed by 80 or BF makes a valid character, while C3
    // before a letter does not, and "]]" followed by ">" makes the sequence that is not allowed in
    // a text. The NUL is built with a length, because a literal would give an empty piece.
    static const QByteArray pieces[] = {"a",
                                        " ",
                                        "\t",
                                        "\n",
                                        "\r",
                                        QByteArray(1, '\0'),
                                        "\x01",
                                        "\x11",
                                        "\x1f",
                                        "\x7f",
                                        "&amp;",
                                        "&lt;",
                                        "&gt;",
                                        "&#13;",
                                        "&amp;amp;",
                                        "]]",
                                        ">",
                                        "\x80",
                                        "\xbf",
                                        "\xc3",
                                        "\xc3\xa9",
                                        "\xe4\xb8\x96",
                                        "\xed\xa0\x80",
                                        "\xef\xbf\xbf",
                                        "\xf0\x9f\x98\x80",
                                        "\xf4\x90\x80\x80",
                                        "\xff"};
    // The same seed gives the same 3000 texts in each run, so the count checked at the end does
    // not vary.
    std::mt19937 random(20261218);
    int read = 0;
    for (int i = 0; i < 3000; ++i) {
        QByteArray text;
        // Up to seven pieces, and sometimes none, which leaves the string empty.
        for (int n = int(random() % 8); n > 0; --n)
            text += pieces[random() % std::size(pieces)];
        // In hex, since the bytes may hold a NUL or be no valid UTF-8 and would not show in a
        // plain message.
        SCOPED_TRACE(text.toHex(' ').toStdString());
        // The leading k keeps the key from being empty when the text is. Key and string hold the
        // same bytes, so a text that is declined in either place declines the whole document.
        if (readsAsLibplist(kProlog + "<dict><key>k" + text + "</key><string>" + text +
                            "</string></dict>\n</plist>\n"))
            ++read;
    }
    // Well-formed texts come up often enough that the comparison is not only of refusals.
    EXPECT_GT(read, 300);
}

} // namespace QRV_PropertyListXML_Test
