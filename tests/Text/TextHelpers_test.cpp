// Durations, sizes, dates, the SMS send status, URL completion and web links in text: the helpers that
// panels use to show things, checked against what a user reads.
#include "Widgets/QRV_AttributedString.h"
#include "Text/QRV_Framework_Calendar.h"
#include "Core/QRV_Framework_ConnectionID.h"
#include "Modules/SMS/QRV_Framework_SMS_GetSendStatus.h"
#include "Text/QRV_Framework_SizeString.h"
#include "Widgets/QRV_Framework_URLGuessing.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_Value.h"
#include "support/ForkedRun.h"

#include <QtCore/QLocale>
#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

namespace {

// Local time is Berlin's (with its clock changes) and names are the C locale's, whatever the machine's.
class BerlinEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // TZ has to be in the environment before tzset(), which makes the C library read it again.
        // The expected times below assume Berlin's offsets, one hour ahead of UTC in winter and
        // two in summer, so another zone would shift them.
        qputenv("TZ", "Europe/Berlin");
        tzset();
        // A default-constructed QLocale takes this locale, which keeps expected names such as
        // "Wed" and "January" in English.
        QLocale::setDefault(QLocale::c());
    }
};

QRV_TEST_ENVIRONMENT(BerlinEnvironment);

QDateTime utc(int y, int mo, int d, int h, int mi = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC); }
// Takes a wall-clock time in the zone set by the environment above and returns the same instant in
// UTC: berlin(2024, 3, 15, 12) is 11:00 UTC.
QDateTime berlin(int y, int mo, int d, int h, int mi = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime).toUTC();
}

} // namespace

TEST(TextHelpers, DurationsAsText) {
    struct Case {
        double seconds;
        bool askShort;
        const char* text;
        bool shortUsed;
    } cases[] = {
        {3599.6, true, "1:00:00", false},
        {3599.4, true, "59:59", true},
        {59.4, true, "0:59", true},
        {0.4, true, "0", true},
        {0, true, "0", true},
        {0, false, "0:00:00", false},
        {59.5, false, "0:01:00", false},
        {90061, false, "25:01:01", false},
        {std::numeric_limits<double>::quiet_NaN(), false, "0:00:00", false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected flag, so a call that leaves it unwritten fails
        // the check below.
        bool shortUsed = !c.shortUsed;
        // The pointer is also the request for the short form. With null the text keeps hours,
        // minutes and seconds, which is why 0 gives "0" in one row and "0:00:00" in another.
        const QString text = QRV_Framework_StringFromDuration(c.seconds, c.askShort ? &shortUsed : nullptr);
        EXPECT_EQ(text, c.text) << c.seconds;
        if (c.askShort) {
            EXPECT_EQ(shortUsed, c.shortUsed) << c.seconds;
        }
    }
}

// Mode 0 divides by powers of 1000. Modes 1 and 2 divide by powers of 1024 and differ in the
// unit's spelling, KiB against kB. The unit is picked before rounding, so 999999 stays in kB and
// shows as 1000kB. Gigabytes do not give way to a larger unit: 3.5e12 is 3500GB.
TEST(TextHelpers, SizesAsText) {
    struct Case {
        double size;
        int mode;
        // Changes the unit's name without multiplying by eight: 2048000 gives 2.05Mbit.
        bool bits;
        const char* text;
    } cases[] = {
        {999999, 0, false, "1000kB"},
        {1234567, 0, false, "1.23MB"},
        {0, 0, false, "0B"},
        {999, 0, false, "999B"},
        {1000, 0, false, "1kB"},
        {1536, 1, false, "1.5KiB"},
        {1536, 2, false, "1.5kB"},
        {1023, 1, false, "1023B"},
        {3.5e12, 0, false, "3500GB"},
        {2048000, 0, true, "2.05Mbit"},
        {1048576, 1, true, "1Mibit"},
        {5e9, 2, true, "4.66Gbit"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_StringFromSize(c.size, c.mode, c.bits), c.text) << c.size << " mode " << c.mode;

    // Given a place for the unit, the function returns the bare number and stores the unit there,
    // so a caller can lay them out separately.
    QString unit;
    EXPECT_EQ(QRV_Framework_StringFromSize(1536, 1, false, &unit), "1.5");
    EXPECT_EQ(unit, "KiB");
}

TEST(TextHelpers, ANegativeSizeOrAnUnknownModeIsAProgrammingError) {
    // The lambdas have different types, so each is wrapped in std::function to share one
    // initializer list. NaN is refused here, although the duration helper reads it as zero.
    for (const auto& body : {std::function<void()>([] { QRV_Framework_StringFromSize(-1, 0, false); }),
                             std::function<void()>([] { QRV_Framework_StringFromSize(std::nan(""), 0, false); }),
                             std::function<void()>([] { QRV_Framework_StringFromSize(1, 3, false); })}) {
        // The failed assertion ends its process with code 1, so the body runs apart from the test
        // program, which can then inspect the exit code and the error output.
        const ForkedRun run = ForkedRun::run(body);
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.standardError.contains("Assertion Failed")) << run.standardError.toStdString();
    }
}

// Anything but a numeric Type of 2 gives 0, even the text "2". Before completion the fail count
// decides between 2 and 3. After it, a missing reference list gives 4. In a list, -2 outranks a
// valid reference and gives 6; otherwise one number of zero or more gives 5, and a list without
// any gives 7, as {"x", -1} and the empty list show.
TEST(TextHelpers, SendStatusOfAnOutgoingMessage) {
    const QVariant sent = QVariant(true);
    struct Case {
        QVariantMap message;
        int status;
    } cases[] = {
        {{{"Type", 0}}, 0},
        {{{"Type", 1}, {"Sending completed", sent}}, 0},
        {{}, 0},
        {{{"Type", 2}}, 2},
        {{{"Type", 2}, {"Send fail count", 0}}, 2},
        {{{"Type", 2}, {"Send fail count", 2}}, 3},
        {{{"Type", 2}, {"Sending completed", sent}}, 4},
        {{{"Type", 2}, {"Sending completed", sent}, {"Message References", QVariantList{5, -1}}}, 5},
        {{{"Type", 2}, {"Sending completed", sent}, {"Message References", QVariantList{-1, -1}}}, 7},
        {{{"Type", 2}, {"Sending completed", sent}, {"Message References", QVariantList{-2, 5}}}, 6},
        {{{"Type", 2}, {"Sending completed", sent}, {"Message References", QVariantList{}}}, 7},
        {{{"Type", 2}, {"Sending completed", sent}, {"Message References", QVariantList{0}}}, 5},
        {{{"Type", 2.0}, {"Sending completed", sent}, {"Message References", QVariantList{"x", -1}}}, 7},
        {{{"Type", "2"}}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_SMS_GetSendStatus(c.message), c.status) << qPrintable(QRV::description(c.message));
}

TEST(TextHelpers, ConnectionIDs) {
    // The space after the word belongs to the prefix, so the same digits directly behind "Modem"
    // are refused on the next line.
    EXPECT_TRUE(QRV_Framework_ConnectionID_IsModem("Modem 0005f1a2b3c4d5e6"));
    EXPECT_FALSE(QRV_Framework_ConnectionID_IsModem("Modem0005f1a2b3c4d5e6"));
    EXPECT_TRUE(QRV_Framework_ConnectionID_IsWLAN("WLAN 0005f1a2b3c4d5e6"));
    EXPECT_FALSE(QRV_Framework_ConnectionID_IsWLAN("Modem 0005f1a2b3c4d5e6"));
    EXPECT_FALSE(QRV_Framework_ConnectionID_IsModem(QString()));
}

// --- Dates -----------------------------------------------------------------------------------------------

TEST(TextHelpers, CompressedTimeTellsTheDateApartFromNow) {
    // Passed as the third argument, so the result does not depend on the day the test runs.
    const QDateTime now = berlin(2024, 3, 15, 12, 0);   // a Friday
    struct Case {
        QDateTime date;
        // Style 0 abbreviates weekday and month names and style 1 writes them out. Times, numeric
        // dates and years appear here with style 0 alone.
        int style;
        const char* text;
    } cases[] = {
        {berlin(2024, 3, 15, 9, 5), 0, "09:05"},
        {berlin(2024, 3, 15, 15, 0), 0, "15:00"},            // later today
        {berlin(2024, 3, 14, 17, 0), 0, "17:00"},            // 19 hours ago
        {berlin(2024, 3, 13, 12, 0), 0, "Wed"},
        {berlin(2024, 3, 13, 12, 0), 1, "Wednesday"},
        {berlin(2024, 3, 8, 12, 0), 0, "8.03"},              // a week ago: the same weekday
        {berlin(2024, 2, 24, 12, 0), 0, "24.02"},
        {berlin(2024, 1, 25, 12, 0), 0, "Jan"},              // 50 days ago, another month
        {berlin(2024, 1, 25, 12, 0), 1, "January"},
        {berlin(2023, 2, 9, 12, 0), 0, "2023"},              // 400 days ago
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_CompressedTimeString(c.date, c.style, now), c.text) << qPrintable(c.date.toString(Qt::ISODate));
}

TEST(TextHelpers, BeginningsOfDaysAndMonthsFollowTheClockChanges) {
    // Berlin changes to summer time in the night to 31 March 2024.
    EXPECT_EQ(QRV_Framework_BeginningOfDay(utc(2024, 3, 31, 10)), utc(2024, 3, 30, 23));
    // This day has 23 hours in Berlin, from 23:00 UTC on the 30th to 22:00 UTC on the 31st. Adding
    // 24 hours to its beginning would land at 01:00 on 1 April.
    EXPECT_EQ(QRV_Framework_BeginningOfNextDay(utc(2024, 3, 31, 10)), utc(2024, 3, 31, 22));
    // Counts calendar days: 31 days before 31 March is 29 February, which begins at 23:00 UTC on
    // the 28th.
    EXPECT_EQ(QRV_Framework_BeginningOfOtherDay(utc(2024, 3, 31, 10), -31), utc(2024, 2, 28, 23));
    EXPECT_EQ(QRV_Framework_BeginningOfMonth(utc(2024, 3, 15, 10)), utc(2024, 2, 29, 23));
    EXPECT_EQ(QRV_Framework_BeginningOfNextMonth(utc(2024, 3, 15, 10)), utc(2024, 3, 31, 22));
    // The month is that of the local date. 23:30 UTC is already 00:30 on 1 January in Berlin, so
    // the next month is February; an hour earlier, on the line below, it is still January.
    EXPECT_EQ(QRV_Framework_BeginningOfNextMonth(utc(2024, 12, 31, 23, 30)), utc(2025, 1, 31, 23));   // 1 Jan local
    EXPECT_EQ(QRV_Framework_BeginningOfNextMonth(utc(2024, 12, 31, 22, 30)), utc(2024, 12, 31, 23));   // still December

    // In an explicit time zone.
    const QTimeZone newYork("America/New_York");
    ASSERT_TRUE(newYork.isValid());
    // 02:00 UTC is 22:00 on 30 March in New York, four hours behind, so that day began at 04:00
    // UTC on the 30th.
    EXPECT_EQ(QRV_Framework_BeginningOfDay(utc(2024, 3, 31, 2), newYork), utc(2024, 3, 30, 4));
    EXPECT_EQ(QRV_Framework_BeginningOfMonth(utc(2024, 3, 1, 2), QTimeZone::utc()), utc(2024, 3, 1, 0));
}

TEST(TextHelpers, SameDayAndToday) {
    EXPECT_TRUE(QRV_Framework_SameDay(utc(2024, 3, 15, 23, 30), utc(2024, 3, 16, 10)));   // both the 16th in Berlin
    // Both instants share a UTC date, but in Berlin they are 23:00 on the 15th and 00:30 on the
    // 16th.
    EXPECT_FALSE(QRV_Framework_SameDay(utc(2024, 3, 15, 22), utc(2024, 3, 15, 23, 30)));

    // The shared pointer is kept so that the test can move the installed clock on. It starts at
    // 13:00 on 1 January in Berlin.
    auto clock = std::make_shared<QRV_ManualClock>(utc(2024, 1, 1, 12));
    QRV_Clock::install(clock);
    EXPECT_TRUE(QRV_Framework_IsToday(utc(2023, 12, 31, 23, 30)));   // half past midnight in Berlin
    EXPECT_FALSE(QRV_Framework_IsToday(utc(2024, 1, 1, 23, 30)));
    // Milliseconds: one day on, the instant that was tomorrow on the line above counts as today.
    clock->advance(24 * 3600 * 1000LL);
    EXPECT_TRUE(QRV_Framework_IsToday(utc(2024, 1, 1, 23, 30)));
    // Takes the manual clock out again, so that later tests in this process do not run on a
    // January 2024 date.
    QRV_Clock::install(nullptr);
}

// --- URLs and links --------------------------------------------------------------------------------------

TEST(TextHelpers, CompletingTypedURLs) {
    // This value leaves the typed port as it is, 0 removes the port, and another valid number sets
    // or replaces it.
    const quint32 keep = QRV_Framework_URL_KeepPort;
    struct Case {
        // Text without a scheme gets http. "proxy.local:3128" is the delicate row: by URL syntax
        // the part before the colon could be a scheme, but it has to be taken as host and port.
        const char* typed;
        quint32 port;
        const char* url;   // "" for none
    } cases[] = {
        {"example.org", keep, "http://example.org"},
        {"example.org", 8080, "http://example.org:8080"},
        {"example.org/path?q=1", 8080, "http://example.org:8080/path?q=1"},
        {"https://example.org:8443/x", 0, "https://example.org/x"},
        {"https://example.org:8443/x", keep, "https://example.org:8443/x"},
        {"https://example.org:8443/x", 443, "https://example.org:443/x"},
        {"proxy.local:3128", keep, "http://proxy.local:3128"},
        {"proxy.local:3128", 8000, "http://proxy.local:8000"},
        {"http://user@example.org:81/", 0, "http://user@example.org:81/"},   // a user name: left as made
        {"http://[::1]:81/a", 0, "http://[::1]/a"},
        {"", keep, ""},
        {"a b", keep, ""},
        {"/", keep, ""},
    };
    for (const Case& c : cases) {
        const QUrl url = QRV_Framework_URL_Guess(c.typed, c.port);
        EXPECT_EQ(url.toString(QUrl::FullyEncoded), c.url) << c.typed << " port " << c.port;
    }
}

TEST(TextHelpers, APortOutsideTheRulesIsAProgrammingError) {
    // 70000 is above 65535, the highest port number, and is not the keep value either.
    const ForkedRun run = ForkedRun::run([] { QRV_Framework_URL_Guess("example.org", 70000); });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.standardError.contains("Assertion Failed"));
}

// A link has to begin its run of non-space characters, which rules out the www inside the mailto
// and ftp rows. It needs at least 10 characters, and closing punctuation such as "." or "!?" stays
// outside it.
TEST(TextHelpers, FindingLinksInText) {
    struct Link {
        const char* url;
        quint64 start;
        quint64 length;
    };
    struct Case {
        const char* text;
        std::vector<Link> links;
    } cases[] = {
        {"see www.x-example.org.", {{"http://www.x-example.org", 4, 17}}},
        {"http://a", {}},
        {"http://ab", {}},                                   // 9 characters
        {"http://abc", {{"http://abc", 0, 10}}},
        {"Go to HTTPS://Example.org/a?b=c, now!", {{"https://example.org/a?b=c", 6, 25}}},
        {"two: http://one.example/x; www.two.example!?", {{"http://one.example/x", 5, 20}, {"http://www.two.example", 27, 15}}},
        {"mailto:someone@www.example.org and ftp://www.example.org/file", {}},
        {"javascript:alert(1)//www.example.org", {}},
        {"wwwexample.org", {}},
        {"(www.example.org)", {}},                           // the run begins with "("
        {"\u00e4 www.example.org\u00a0x", {{"http://www.example.org", 2, 15}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const QVariantList found = QRV_Framework_String_FindLinks(QString::fromUtf8(c.text));
        // Stops the test on a wrong count, because the loop below indexes the found records by the
        // expected ones.
        ASSERT_EQ(found.size(), qsizetype(c.links.size())) << c.text;
        for (size_t i = 0; i < c.links.size(); ++i) {
            const QVariantMap record = found.at(i).toMap();
            EXPECT_EQ(record.value(QRV_Framework_String_FindLinks_URL).toUrl().toString(QUrl::FullyEncoded), c.links[i].url)
                << c.text;
            const QVariantList range = record.value(QRV_Framework_String_FindLinks_Range).toList();
            ASSERT_EQ(range.size(), 2);
            EXPECT_EQ(range.at(0).toULongLong(), c.links[i].start) << c.text;
            EXPECT_EQ(range.at(1).toULongLong(), c.links[i].length) << c.text;
        }
    }
}

TEST(TextHelpers, LinkedTextIsEscapedAndLinksOnlyWebPages) {
    const QString text = QStringLiteral("<script>x</script> & \"see\" www.x-example.org.");
    QVariantList links = QRV_Framework_String_FindLinks(text);
    ASSERT_EQ(links.size(), 1);
    // A record from elsewhere with another scheme, and one outside the text, are not shown as links.
    links.append(QVariantMap{{QRV_Framework_String_FindLinks_URL, QUrl("javascript:alert(1)")},
                             {QRV_Framework_String_FindLinks_Range, QVariantList{quint64(0), quint64(8)}}});
    // Start 40 lies within the 45 characters of the text, but 40 + 100 runs past the end, so the
    // whole record has to be dropped rather than cut short. It also overlaps the real link.
    links.append(QVariantMap{{QRV_Framework_String_FindLinks_URL, QUrl("http://far.example")},
                             {QRV_Framework_String_FindLinks_Range, QVariantList{quint64(40), quint64(100)}}});
    const QRV_AttributedString linked = QRV_Framework_String_AddLinks(text, links);
    // The plain text stays as it was; escaping happens when toHtml() builds the markup.
    EXPECT_EQ(linked.string(), text);
    // The link covers positions 27 to 43, so 29 lies inside it.
    EXPECT_EQ(linked.linkAt(29), QUrl("http://www.x-example.org"));
    EXPECT_EQ(linked.linkAt(45), QUrl());   // the full stop
    EXPECT_EQ(linked.toHtml(),
              "&lt;script&gt;x&lt;/script&gt; &amp; &quot;see&quot; "
              "<a href=\"http://www.x-example.org\">www.x-example.org</a>.");
}

TEST(TextHelpers, BracketsMarkTheTextThatGetsTheAttributes) {
    QRV_AttributedString text(QStringLiteral("Press [OK] to go\non"));
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    QRV_Framework_AddSubstringAttributes(text, bold);
    EXPECT_EQ(text.string(), "Press OK to go\non");
    EXPECT_EQ(text.attributesAt(5).fontWeight(), QTextCharFormat().fontWeight());
    // Positions count after the brackets are gone: O moves from 7 to 6, and K from 8 to 7.
    EXPECT_EQ(text.attributesAt(6).fontWeight(), int(QFont::Bold));
    EXPECT_EQ(text.attributesAt(7).fontWeight(), int(QFont::Bold));
    // Checks that the property is absent, not merely that the weight is normal: text outside the
    // brackets must not receive the attribute at all.
    EXPECT_FALSE(text.attributesAt(8).hasProperty(QTextFormat::FontWeight));
    EXPECT_EQ(text.toHtml(), "Press <b>OK</b> to go<br>on");

    // One attribute, and the brackets of a text that has only one of them or them the wrong way round.
    QRV_AttributedString coloured(QStringLiteral("[a<b]"));
    QRV_Framework_AddSubstringAttribute(coloured, QTextFormat::ForegroundBrush, QBrush(QColor(255, 0, 0)));
    // With brackets at both ends the whole remaining text is one coloured span, and its "<" is
    // still escaped.
    EXPECT_EQ(coloured.toHtml(), "<span style=\"color:#ff0000\">a&lt;b</span>");
    for (const char* unchanged : {"no brackets", "only [ one", "] wrong [", ""}) {
        QRV_AttributedString plain{QString::fromUtf8(unchanged)};
        QRV_Framework_AddSubstringAttributes(plain, bold);
        EXPECT_EQ(plain.string(), unchanged);
        // Text without a proper pair must not be split: it stays a single run, and empty text has
        // none.
        EXPECT_EQ(plain.runs().size(), plain.string().isEmpty() ? 0 : 1) << unchanged;
    }
}
