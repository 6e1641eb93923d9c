// Reading reply fields with the cursor and the typed reply, apart from talking to a modem: tables of reply
// lines as modems send them and what a reader gets from them.
#include "AT/QRV_Framework_ATCursor.h"
#include "AT/QRV_Framework_ATReply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A script of reads, one letter each, and what they give in one text: i nextInt, u nextUnsigned, s
// nextString, b nextUnquoted, k skipField, ( openList, ) closeList. A failed read shows as "-".
std::string readScript(QRV_Framework_ATCursor& cursor, const char* script) {
    std::string out;
    for (const char* op = script; *op; ++op) {
        // The separator goes in front of each result except the first, so the text has no trailing
        // space and matches the tables exactly.
        if (!out.empty()) out += ' ';
        switch (*op) {
        case 'i':
        case 'u': {
            // A failed number read does not use up its field: with "-5,3" and the script "ui", the
            // unsigned read gives "-" and the signed read after it still gets -5, leaving "3".
            const auto value = *op == 'i' ? cursor.nextInt() : cursor.nextUnsigned();
            out += value ? std::to_string(*value) : "-";
            break;
        }
        case 's':
        case 'b': {
            const auto value = *op == 's' ? cursor.nextString() : cursor.nextUnquoted();
            // The brackets tell an empty text, "[]", from a failed read, "-", and show where a
            // text with spaces or commas begins and ends.
            out += value ? "[" + value->toStdString() + "]" : "-";
            break;
        }
        case 'k':
            out += cursor.skipField() ? "k" : "-";
            break;
        case '(':
            out += cursor.openList() ? "(" : "-";
            break;
        case ')':
            out += cursor.closeList() ? ")" : "-";
            break;
        }
    }
    return out;
}

// Each row runs one script over one line, and the separator after a field goes with that field. In
// the "+COPS:" row the first k takes the empty field between the commas, "(b)" reads the list
// "(0-4)", the next k passes over "(0-2)" whole, and the last b fails because the line is used up.
TEST(ATCursor, ReadsTheFieldsOfRealReplies) {
    struct Case {
        const char* line;
        const char* prefix;
        const char* script;
        std::string expected;
        // This shows how far the cursor moved, which the results alone can't: a number too large
        // for 64 bits, for example, must still be there in full after its read failed.
        const char* rest; // what is left after the script
    } cases[] = {
        {"+CSQ: 17,99", "+CSQ:", "ii", "17 99", ""},
        {"+CREG: 2,1,\"00C3\",\"0000A1B2\",7", "+CREG:", "iissi", "2 1 [00C3] [0000A1B2] 7", ""},
        {"+COPS: (2,\"Op (B), North\",\"OpB\",\"26201\",7),(1,\"Other\",\"Oth\",\"26202\",2),,(0-4),(0-2)",
         "+COPS:", "(isssi)(isssi)k(b)kb",
         "( 2 [Op (B), North] [OpB] [26201] 7 ) ( 1 [Other] [Oth] [26202] 2 ) k ( [0-4] ) k -", ""},
        {"+CPMS: \"SM\",3,20,\"SM\",3,20,\"SM\",3,20", "+CPMS:", "siiskk", "[SM] 3 20 [SM] k k",
         "\"SM\",3,20"},
        {"+CSCS: (\"IRA\",\"GSM\",\"UCS2\")", "+CSCS:", "(sss)", "( [IRA] [GSM] [UCS2] )", ""},
        {"+CMGL: 1,0,,24", "+CMGL:", "iiki", "1 0 k 24", ""},
        {"+CGPADDR: 1,\"10.0.0.5\"", "+cgpaddr:", "is", "1 [10.0.0.5]", ""},
        {"^SYSCFGEX: \"030201\",3FFFFFFF,1,2,7FFFFFFFFFFFFFFF", "^SYSCFGEX:", "sbiib",
         "[030201] [3FFFFFFF] 1 2 [7FFFFFFFFFFFFFFF]", ""},
        {"+CPIN: SIM PIN", "+CPIN:", "b", "[SIM PIN]", ""},
        {"+CCLK: \"24/01/31,12:00:00+04\"", "+CCLK:", "s", "[24/01/31,12:00:00+04]", ""},
        // Numbers: signs, spaces around, and what is not entirely a number.
        {"+X: -5 , +7,  8", "+X:", "iii", "-5 7 8", ""},
        {"+X: -5,3", "+X:", "ui", "- -5", "3"},
        {"+X: 12ab,3", "+X:", "ibi", "- [12ab] 3", ""},
        {"+X: 9223372036854775807,9223372036854775808", "+X:", "ii", "9223372036854775807 -",
         "9223372036854775808"},
        {"+X: -9223372036854775808", "+X:", "i", "-9223372036854775808", ""},
        // Quotes: an unclosed string is no string; a string must end its field.
        {"+X: \"open,1", "+X:", "sb", "- -", "\"open,1"},
        {"+X: \"a\"b,2", "+X:", "sbi", "- [\"a\"b] 2", ""},
        // Lists: a close without an open fails; a skipped list is skipped whole, quotes and all.
        {"+X: 1)", "+X:", "i)", "- -", "1)"},
        {"+X: (1,(2,\")\"),3),4", "+X:", "ki", "k 4", ""},
        {"+X: (1,2", "+X:", "k(ii)", "- ( 1 2 -", ""},
        // Empty fields and the end of the line.
        {"+X: ,,5", "+X:", "ikki", "- k k 5", ""},
        {"+X: 1", "+X:", "iik", "1 - -", ""},
    };
    for (const Case& c : cases) {
        // The extra first line makes the search pass over a line that doesn't match before it
        // reaches the one under test.
        QRV_Framework_ATCursor cursor({QByteArray("ignored"), QByteArray(c.line)});
        // The "+cgpaddr:" row matches a line in capitals, so the comparison of prefixes ignores
        // case. A failure here ends the whole test, since the reads below need a current line.
        ASSERT_TRUE(cursor.nextLine(c.prefix)) << c.line;
        // The script has to run before rest() is checked, because its reads are what move the
        // cursor.
        EXPECT_EQ(readScript(cursor, c.script), c.expected) << c.line;
        EXPECT_EQ(cursor.rest().toStdString(), c.rest) << c.line;
    }
}

TEST(ATCursor, FindsLinesByPrefixInOrder) {
    QRV_Framework_ATCursor cursor(
        {"+CMGL: 1,1,,24", "0791947122", "+CMGL: 2,0,,30", "0791947133", "+CSQ: 5,99"});
    EXPECT_EQ(cursor.rest(), QByteArray()) << "nothing before the first line";
    std::vector<qint64> indexes;
    // Each search goes on from the line after the current one, so the loop ends when no header is
    // left ahead.
    while (cursor.nextLine("+CMGL:")) {
        // A header whose index can't be read adds -1, which makes the comparison after the loop
        // fail instead of being passed over.
        indexes.push_back(cursor.nextInt().value_or(-1));
        // Without a prefix the next line is taken whatever it holds, which is how a line with no
        // name of its own is reached.
        ASSERT_TRUE(cursor.nextLine()) << "the PDU line follows its header";
        EXPECT_TRUE(cursor.line().startsWith("0791"));
    }
    // The parentheses keep the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(indexes, (std::vector<qint64>{1, 2}));
    // The search that found no further header moved nothing: the line after the last PDU is still ahead.
    ASSERT_TRUE(cursor.nextLine("+CSQ:"));
    // An optional equals a plain number only when it holds one, so a failed read fails this check
    // too.
    EXPECT_EQ(cursor.nextInt(), 5);
}

TEST(ATCursor, APrefixNotAtTheLineStartIsNoMatch) {
    QRV_Framework_ATCursor cursor({"junk +CSQ: 5,99", "+CSQ:5,99"});
    ASSERT_TRUE(cursor.nextLine("+CSQ:"));
    // Both lines carry the value 5, so only the text of the line proves that the first one was
    // passed over.
    EXPECT_EQ(cursor.line(), QByteArray("+CSQ:5,99"));
    // The space after the colon is optional: "+CSQ:5,99" reads the same as "+CSQ: 5,99".
    EXPECT_EQ(cursor.nextInt(), 5);
    // The current line matches the prefix but isn't found a second time, as a search looks only at
    // the lines ahead.
    EXPECT_FALSE(cursor.nextLine("+CSQ:"));
    EXPECT_EQ(cursor.line(), QByteArray("+CSQ:5,99")) << "a failed search leaves the cursor where it was";
}

TEST(ATReply, TellsTheOutcomeLinesAndErrorCodesOfAReplyRecord) {
    struct Case {
        const char* name;
        QVariantMap record;
        bool ok;
        // The final line, be it OK, an error or TIMEOUT, is not among these; lines that came
        // before a time-out are kept.
        QList<QByteArray> information;
        // Set only for a successful reply with exactly one information line. The row with "+CPIN:
        // READY" and then TIMEOUT has one such line too, yet expects none here.
        std::optional<QByteArray> single;
        // Only a numeric code counts: "+CME ERROR: 10" gives 10, while "+CME ERROR: SIM busy"
        // gives no code although the reply is still an error.
        std::optional<int> cme;
        std::optional<int> cms;
    } cases[] = {
        {"one information line",
         {{"Response", QVariantList{QByteArray("+CPIN: READY"), QByteArray("OK")}}},
         true,
         {"+CPIN: READY"},
         QByteArray("+CPIN: READY"),
         {},
         {}},
        {"no information line", {{"Response", QVariantList{QByteArray("OK")}}}, true, {}, {}, {}, {}},
        {"two information lines",
         {{"Response", QVariantList{QByteArray("+CNUM: a"), QByteArray("+CNUM: b"), QByteArray("OK")}}},
         true,
         {"+CNUM: a", "+CNUM: b"},
         {},
         {},
         {}},
        {"CME error",
         {{"Error", true}, {"Response", QVariantList{QByteArray("+CME ERROR: 10")}}},
         false,
         {},
         {},
         10,
         {}},
        {"CMS error",
         {{"Error", true}, {"Response", QVariantList{QByteArray("+CMS ERROR: 500")}}},
         false,
         {},
         {},
         {},
         500},
        {"CME error as text",
         {{"Error", true}, {"Response", QVariantList{QByteArray("+CME ERROR: SIM busy")}}},
         false,
         {},
         {},
         {},
         {}},
        {"timeout after a line",
         {{"Error", true}, {"Response", QVariantList{QByteArray("+CPIN: READY"), QByteArray("TIMEOUT")}}},
         false,
         {"+CPIN: READY"},
         {},
         {},
         {}},
        {"timeout before any line", {{"Error", true}}, false, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        const QRV_Framework_ATReply reply = QRV_Framework_ATReply::fromRecord(c.record);
        // Holds even for the record with nothing but "Error": a command that timed out in silence
        // still has a reply.
        EXPECT_TRUE(reply.hasReply()) << c.name;
        EXPECT_EQ(reply.isOK(), c.ok) << c.name;
        EXPECT_EQ(reply.informationLines(), c.information) << c.name;
        // Two empty optionals compare equal, so {} in a row demands that there is no value; it
        // doesn't skip the check.
        EXPECT_EQ(reply.singleLine(), c.single) << c.name;
        EXPECT_EQ(reply.cmeError(), c.cme) << c.name;
        EXPECT_EQ(reply.cmsError(), c.cms) << c.name;
    }
    // A reply not made from a record stands for no reply at all. It is not OK either, so isOK()
    // alone can't tell it from a failed command; hasReply() can.
    const QRV_Framework_ATReply none;
    EXPECT_FALSE(none.hasReply());
    EXPECT_FALSE(none.isOK());
    EXPECT_EQ(none.singleLine(), std::nullopt);
    EXPECT_EQ(none.cmeError(), std::nullopt);
}

} // namespace
