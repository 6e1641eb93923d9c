// Matching real modem replies with the cached POSIX patterns, reading their groups as numbers and text,
// and the C integer literals of description files. Replies that a reader cannot take are soft failures;
// patterns that do not compile are programming errors.
#include "Text/QRV_Framework_Regex.h"
#include "Text/QRV_Framework_StringToNumber.h"

#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Foundation/QRV_Value.h"
#include "support/TemporaryBundle.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// A group as the test writes it: its text, or std::nullopt for a group that took no part.
using Group = std::optional<QByteArray>;

QString show(const QVariantList& groups) {
    QStringList parts;
    for (const QVariant& g : groups) parts << (QRV::isNull(g) ? QStringLiteral("<null>") : QString::fromUtf8(g.toByteArray()));
    return QStringLiteral("(") + parts.join(QStringLiteral(", ")) + QStringLiteral(")");
}

void expectGroups(const QVariantList& actual, const std::vector<Group>& expected, const char* what) {
    ASSERT_EQ(actual.size(), qsizetype(expected.size())) << what << " " << show(actual).toStdString();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const QVariant& entry = actual[qsizetype(i)];
        if (!expected[i]) {
            EXPECT_TRUE(QRV::isNull(entry)) << what << " group " << i;
        } else {
            ASSERT_TRUE(QRV::isData(entry)) << what << " group " << i;
            EXPECT_EQ(entry.toByteArray(), *expected[i]) << what << " group " << i;
            EXPECT_EQ(entry.toByteArray().constData()[entry.toByteArray().size()], '\0');
        }
    }
}

TEST(Regex, MatchesRepliesWithTheirGroups) {
    struct Row {
        const char* pattern;
        const char* text;
        std::vector<Group> groups;  // empty: no match
    };
    const Row rows[] = {
        {"\\+CREG: *([0-9])", "+creg: 1", {"+creg: 1", "1"}},
        {"\\+CREG: *([0-9])", "\r\n+CREG:5\r\n\r\nOK\r\n", {"+CREG:5", "5"}},
        {"\\+CREG: *([0-9]),? *([0-9])?", "+CREG: 1", {"+CREG: 1", "1", std::nullopt}},
        {"\\+CREG: *([0-9]),? *([0-9])?", "+CREG: 2,1", {"+CREG: 2,1", "2", "1"}},
        {"\\+CSQ: *([0-9]+), *([0-9]+)", "\r\n+CSQ: 17,99\r\n\r\nOK\r\n", {"+CSQ: 17,99", "17", "99"}},
        {"^OK", "OK\r\n", {"OK"}},
        {"^OK", "\r\nOK", {}},
        {"OK$", "OK", {}},              // the end of the text is no end of a line
        {"^ERROR$", "ERROR", {}},
        {"OK$", "OK\nmore", {}},         // a newline is an ordinary character, no line end either
        {"\\^SYSINFO:([0-9]+)", "no such reply", {}},
        {"(a)|(b)", "b", {"b", std::nullopt, "b"}},
        {"x*", "", {""}},
    };
    for (const Row& row : rows) {
        const QVariantList groups = QRV_Framework_Regex_Match_CString(row.pattern, row.text);
        expectGroups(groups, row.groups, row.pattern);
    }
}

TEST(Regex, DataMatchesAsACString) {
    const char* pattern = "OK( [0-9]+)?";
    const QVariantList withNul = QRV_Framework_Regex_Match_Data(pattern, QByteArray("OK 12\0", 6));
    const QVariantList withoutNul = QRV_Framework_Regex_Match_Data(pattern, QByteArray("OK 12"));
    expectGroups(withNul, {"OK 12", " 12"}, "with NUL");
    expectGroups(withoutNul, {"OK 12", " 12"}, "without NUL");
    // Bytes after an inner NUL are not looked at.
    expectGroups(QRV_Framework_Regex_Match_Data("ERROR", QByteArray("OK\0ERROR", 8)), {}, "inner NUL");
    // Raw bytes without a terminator of their own.
    static const char raw[] = {'O', 'K', ' ', '7', 'x'};
    expectGroups(QRV_Framework_Regex_Match_Data("OK [0-9]$", QByteArray::fromRawData(raw, 4)), {}, "raw data");
    expectGroups(QRV_Framework_Regex_Match_Data("OK ([0-9])", QByteArray::fromRawData(raw, 4)), {"OK 7", "7"},
                 "raw data");
    expectGroups(QRV_Framework_Regex_Match_Data("^$|^", QByteArray()), {""}, "empty data");
}

TEST(Regex, GroupsAsNumbers) {
    struct Row {
        const char* group;
        std::optional<int> value;
    };
    const Row rows[] = {
        {"17", 17},
        {"", 0},
        {"  42", 42},
        {"+7", 7},
        {"-5", -5},               // the unsigned conversion wraps a sign around, as the C library does
        {"4294967295", -1},
        {"0012", 12},             // decimal, not octal
        {"12a", std::nullopt},    // a reply the number reader cannot take: soft failure
        {"abc", std::nullopt},
        {" ", std::nullopt},
        {"1 2", std::nullopt},
    };
    for (const Row& row : rows) {
        const QVariantList groups = {QByteArray("whole"), QByteArray(row.group)};
        EXPECT_EQ(QRV_Framework_Regex_GetInteger(groups, 1), row.value) << '"' << row.group << '"';
    }
    // A reply that left an optional group out reads as no number rather than ending the program.
    const QVariantList partial = QRV_Framework_Regex_Match_CString("\\+CSQ: *([0-9]+)(,([0-9]+))?", "+CSQ: 20");
    ASSERT_EQ(partial.size(), 4);
    EXPECT_EQ(QRV_Framework_Regex_GetInteger(partial, 1), 20);
    EXPECT_EQ(QRV_Framework_Regex_GetInteger(partial, 3), std::nullopt);
}

TEST(Regex, GroupsAsText) {
    const QVariantList groups = {QByteArray("x"), QByteArray("Vodafone \xc3\xa9"), QByteArray(""),
                                 QByteArray("\xff\xfe"), QRV::null()};
    EXPECT_EQ(QRV_Framework_Regex_GetString(groups, 1), QString::fromUtf8("Vodafone \xc3\xa9"));
    const std::optional<QString> empty = QRV_Framework_Regex_GetString(groups, 2);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_EQ(QRV_Framework_Regex_GetString(groups, 3), std::nullopt);  // not UTF-8
    EXPECT_EQ(QRV_Framework_Regex_GetString(groups, 4), std::nullopt);  // took no part
}

TEST(Regex, ProgrammingErrorsAreFatal) {
    EXPECT_EXIT(QRV_Framework_GetCompiledRegex("([0-9]"), ::testing::ExitedWithCode(1), "Misc/Regex");
    QByteArray many;
    for (int i = 0; i < 32; ++i) many += "(a)";
    EXPECT_EXIT(QRV_Framework_GetCompiledRegex(many.constData()), ::testing::ExitedWithCode(1), "at most 31");
    EXPECT_EXIT(QRV_Framework_Regex_Match_CString("OK", static_cast<const char*>(nullptr)),
                ::testing::ExitedWithCode(1), "Misc/Regex");
    const QVariantList groups = {QByteArray("whole")};
    EXPECT_EXIT(QRV_Framework_Regex_GetInteger(groups, 1), ::testing::ExitedWithCode(1), "Misc/Regex");
    EXPECT_EXIT(QRV_Framework_Regex_GetString(groups, -1), ::testing::ExitedWithCode(1), "Misc/Regex");
}

TEST(Regex, PatternIsCompiledOnceForAllThreads) {
    const char* pattern = "\\+COPS: *([0-9]),([0-9]),\"([^\"]*)\"";
    std::vector<const regex_t*> seen(8, nullptr);
    std::vector<int> matched(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            seen[t] = QRV_Framework_GetCompiledRegex(pattern);
            for (int i = 0; i < 200; ++i) {
                const QByteArray reply = "+COPS: 0,0,\"Operator " + QByteArray::number(t * 1000 + i) + "\"";
                const QVariantList g = QRV_Framework_Regex_Match_Data(pattern, reply);
                if (g.size() == 4 && g[3].toByteArray() == reply.mid(12, reply.size() - 13)) ++matched[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(std::set<const regex_t*>(seen.begin(), seen.end()).size(), 1u);
    for (int t = 0; t < 8; ++t) EXPECT_EQ(matched[t], 200) << "thread " << t;
}

TEST(Regex, UnreadableNumberIsLoggedAsError) {
    // The log mask is fixed at the first entry of a process, and the other tests here have logged
    // already: this case runs in a freshly started copy of the test program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString logPath = QRV_SystemPath(QStringLiteral("/tmp/Kelvaro.Log"));
    QDir().mkpath(QFileInfo(logPath).path());
    TemporaryBundle bundle;
    bundle.writeUserDefaults({{QStringLiteral("Kelvaro-Logging"), 32}});
    EXPECT_EXIT(
        {
            const QVariantList groups = QRV_Framework_Regex_Match_CString("\\+CSQ: *([0-9a-f]+)", "+CSQ: 1f");
            std::fprintf(stderr, "read: %d\n", QRV_Framework_Regex_GetInteger(groups, 1).has_value() ? 1 : 0);
            std::fflush(stderr);
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "\\|Error\\|.*Not a number: \"1f\".*read: 0");
}

TEST(StringToNumber, CIntegerLiterals) {
    struct Row {
        QVariant in;
        QVariant out;  // invalid: absent
    };
    const QVariantList list = {1, 2};
    const Row rows[] = {
        {QStringLiteral("0x12d1"), QRV::number(0x12d1)},
        {QStringLiteral("0X1001"), QRV::number(0x1001)},
        {QStringLiteral("010"), QRV::number(8)},
        {QStringLiteral("12"), QRV::number(12)},
        {QStringLiteral("  -3"), QRV::number(-3)},
        {QStringLiteral("+9"), QRV::number(9)},
        {QStringLiteral(""), QRV::number(0)},
        {QStringLiteral("0xffffffff"), QRV::number(-1)},
        {QStringLiteral("12abc"), QVariant()},   // a bad attribute is logged, not fatal
        {QStringLiteral("09"), QVariant()},      // not an octal literal
        {QStringLiteral("x"), QVariant()},
        {QRV::number(42), QRV::number(42)},      // not text: the object itself
        {QVariant(list), QVariant(list)},
    };
    for (const Row& row : rows) {
        const QVariant result = QRV_Framework_StringToNumber(row.in);
        if (!row.out.isValid()) {
            EXPECT_FALSE(result.isValid()) << qPrintable(QRV::description(row.in));
        } else {
            EXPECT_TRUE(QRV::equal(result, row.out)) << qPrintable(QRV::description(row.in)) << " gave "
                                                     << qPrintable(QRV::description(result));
            EXPECT_EQ(QRV::isNumber(result), QRV::isNumber(row.out));
        }
    }
}

}  // namespace
