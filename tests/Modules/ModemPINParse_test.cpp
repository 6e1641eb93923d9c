// What modems say about their SIM, read without a modem: tables of real reply lines of several vendors and
// what the PIN module takes from them.
#include "Modules/QRV_Framework_ModemPIN_Parse.h"

#include "AT/QRV_Framework_ATReply.h"

#include <gtest/gtest.h>

namespace {

using Counters = QRV_Framework_PINCounters;
using State = QRV_Framework_CPINState;
using Query = QRV_Framework_PINCounterQuery;

// The line gives the PUK count before the PIN count, and the result holds them the other way
// round: SIM PIN,,10,2,10,3 becomes {2, 10}. The last two counters, those of the second codes, are
// not returned but still have to be numbers that fit, so 99999999999 in the last place refuses the
// whole line.
TEST(ModemPINParse, VendorStatusLinesGiveTheStatusAndBothCounters) {
    struct Case {
        const char* line;
        // All or nothing: a good status text with a bad counter is not returned alone.
        std::optional<QRV_Framework_VendorCPIN> expected;
    } cases[] = {
        // "^CPIN: <code>,[<times>],<puk times>,<pin times>,<puk2 times>,<pin2 times>"
        {"^CPIN: READY,,10,3,10,3", QRV_Framework_VendorCPIN{"READY", {3, 10}}},
        {"^CPIN: SIM PIN,3,10,3,10,3", QRV_Framework_VendorCPIN{"SIM PIN", {3, 10}}},
        {"^CPIN: SIM PIN,,10,2,10,3", QRV_Framework_VendorCPIN{"SIM PIN", {2, 10}}},
        {"^CPIN: SIM PUK,10,10,0,10,3", QRV_Framework_VendorCPIN{"SIM PUK", {0, 10}}},
        {"^CPIN: SIM PIN2,3,10,3,10,3", QRV_Framework_VendorCPIN{"SIM PIN2", {3, 10}}},
        {"^CPIN:READY,,10,3,10,3", QRV_Framework_VendorCPIN{"READY", {3, 10}}},
        {"^cpin: READY,,10,3,10,3", QRV_Framework_VendorCPIN{"READY", {3, 10}}},
        {"^CPIN: \"SIM PIN\",3,10,3,10,3", QRV_Framework_VendorCPIN{"SIM PIN", {3, 10}}},
        {"^CPIN: SIM PUK, ,10,0,10,3", QRV_Framework_VendorCPIN{"SIM PUK", {0, 10}}},
        // Not the vendor form: too few fields, a counter that is no number, another command's line.
        {"^CPIN: READY", std::nullopt},
        {"^CPIN: READY,,10,3,10", std::nullopt},
        {"^CPIN: READY,,10,x,10,3", std::nullopt},
        {"^CPIN: READY,,10,-3,10,3", std::nullopt},
        {"^CPIN: READY,,10,3,10,99999999999", std::nullopt},
        {"+CPIN: READY", std::nullopt},
        {"COMMAND NOT SUPPORT", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_ParseVendorCPIN(c.line), c.expected) << c.line;
}

TEST(ModemPINParse, CounterQueriesOfEachVendor) {
    // The order of the counters differs between the queries, so the query decides which fields are
    // read. For EPINC, 1,3,9,10 gives {1, 9} from the first and third fields, while for PINNUM
    // 1,8,2,10 gives {1, 8} from the first two. A line with another query's prefix gives nothing,
    // even if its numbers would fit.
    struct Case {
        Query query;
        QList<QByteArray> lines;
        // Both counters or none. The standard query collects them from separate lines, where the
        // first number is what is left and the second, if there, the default: SIM PUK,8,10 gives
        // 8. SIM PIN2 must not be taken for SIM PIN, so a reply with just PIN2 and PUK gives
        // nothing.
        std::optional<Counters> expected;
    } cases[] = {
        {Query::OERCN, {"_OERCN: 3, 10"}, Counters{3, 10}},
        {Query::OERCN, {"_OERCN: 0, 7"}, Counters{0, 7}},
        {Query::PNNM, {"+PNNM: 2, 10"}, Counters{2, 10}},
        {Query::PNNM, {"+PNNM:1,9"}, Counters{1, 9}},
        {Query::ZPINPUK, {"+ZPINPUK: 3,10"}, Counters{3, 10}},
        {Query::ZPINPUK, {"+ZPINPUK:1,10"}, Counters{1, 10}},
        // PIN, PUK, PIN2, PUK2
        {Query::PINNUM, {"%PINNUM: 3, 10, 3, 10"}, Counters{3, 10}},
        {Query::PINNUM, {"%PINNUM: 1, 8, 2, 10"}, Counters{1, 8}},
        // PIN, PIN2, PUK, PUK2
        {Query::EPINC, {"+EPINC: 1, 3, 9, 10"}, Counters{1, 9}},
        {Query::EPINC, {"+EPINC: 3, 3, 10, 10"}, Counters{3, 10}},
        // Incomplete, signed, or another query's line.
        {Query::OERCN, {"_OERCN: 3"}, std::nullopt},
        {Query::ZPINPUK, {"+ZPINPUK: -1,10"}, std::nullopt},
        {Query::PINNUM, {"%PINNUM: 3, 10"}, std::nullopt},
        {Query::EPINC, {"+EPINC: 1, 3, 9"}, std::nullopt},
        {Query::EPINC, {"+ZPINPUK: 3,10"}, std::nullopt},
        {Query::PNNM, {""}, std::nullopt},
        // The standard query: a line per code, in any order, quoted or not, with or without the default
        {Query::CPINR,
         {"+CPINR: SIM PIN,3,3", "+CPINR: SIM PUK,10,10", "+CPINR: SIM PIN2,3,3", "+CPINR: SIM PUK2,10,10"},
         Counters{3, 10}},
        {Query::CPINR,
         {"+CPINR: \"SIM PUK2\",9,10", "+CPINR: \"SIM PUK\",8,10", "+CPINR: \"SIM PIN\",1,3"},
         Counters{1, 8}},
        {Query::CPINR, {"+CPINR: SIM PIN,2", "+CPINR: SIM PUK,10"}, Counters{2, 10}},
        {Query::CPINR,
         {"+CPINR: \"SIM PIN\", 0, 3", "+CPINR: PH-NET PIN,10,10", "+CPINR: SIM PUK, 7, 10"},
         Counters{0, 7}},
        {Query::CPINR, {"+CPINR: SIM PIN2,3,3", "+CPINR: SIM PUK,10,10"}, std::nullopt},
        {Query::CPINR, {"+CPINR: SIM PIN,x,3", "+CPINR: SIM PUK,10,10"}, std::nullopt},
        {Query::CPINR, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QRV_Framework_ParsePINCounters(c.query, c.lines), c.expected)
            << QRV_Framework_PINCounterQuery_Command(c.query) << " " << c.lines.value(0).constData();
    }
}

// The standard status query, from its reply to the published state: the status line of an answered query,
// or the CME error of a failed one.
TEST(ModemPINParse, StandardStatusRepliesBecomeTheState) {
    // Builds the reply as the record carries it, with the closing OK as the last entry, so
    // singleLine() has to leave that one out and return the status line.
    const auto line = [](const char* text) { return QVariantList{QByteArray(text), QByteArray("OK")}; };
    struct Case {
        const char* name;
        QVariantMap record;
        std::optional<State> expected; // nothing: an unknown status text, logged by the module
    } cases[] = {
        {"READY", {{"Response", line("+CPIN: READY")}}, State::Ready},
        {"SIM PIN", {{"Response", line("+CPIN: SIM PIN")}}, State::PINNeeded},
        {"SIM PUK", {{"Response", line("+CPIN: SIM PUK")}}, State::PUKNeeded},
        // the second PIN guards a few functions only: the SIM is open
        {"SIM PIN2 is ready", {{"Response", line("+CPIN: SIM PIN2")}}, State::Ready},
        {"SIM PUK2 is ready", {{"Response", line("+CPIN: SIM PUK2")}}, State::Ready},
        {"no space after the colon", {{"Response", line("+CPIN:READY")}}, State::Ready},
        {"quoted", {{"Response", line("+CPIN: \"SIM PIN\"")}}, State::PINNeeded},
        {"quoted ready", {{"Response", line("+CPIN: \"READY\"")}}, State::Ready},
        {"quoted PUK2", {{"Response", line("+CPIN: \"SIM PUK2\"")}}, State::Ready},
        {"blanks after", {{"Response", line("+CPIN: SIM PUK  ")}}, State::PUKNeeded},
        {"lower case", {{"Response", line("+cpin: sim pin")}}, State::PINNeeded},
        // personalisation locks
        {"network personalisation", {{"Response", line("+CPIN: PH-NET PIN")}}, State::PhoneLocked},
        {"network subset PUK", {{"Response", line("+CPIN: PH-NETSUB PUK")}}, State::PhoneLocked},
        {"locked to the device", {{"Response", line("+CPIN: PH-SIM PIN")}}, State::PhoneLocked},
        {"quoted corporate lock", {{"Response", line("+CPIN: \"PH-CORP PIN\"")}}, State::PhoneLocked},
        {"an unknown text", {{"Response", line("+CPIN: BUSY")}}, std::nullopt},
        {"an empty status", {{"Response", line("+CPIN: ")}}, std::nullopt},
        {"SIM not inserted",
         {{"Error", true}, {"Response", QVariantList{QByteArray("+CME ERROR: 10")}}},
         State::NoSIM},
        {"SIM failure",
         {{"Error", true}, {"Response", QVariantList{QByteArray("+CME ERROR: 13")}}},
         State::NoSIM},
        {"SIM PIN required as an error",
         {{"Error", true}, {"Response", QVariantList{QByteArray("+CME ERROR: 11")}}},
         State::Unknown},
        {"plain ERROR", {{"Error", true}, {"Response", QVariantList{QByteArray("ERROR")}}}, State::Unknown},
        {"timeout", {{"Error", true}, {"Response", QVariantList{QByteArray("TIMEOUT")}}}, State::Unknown},
    };
    for (const Case& c : cases) {
        const QRV_Framework_ATReply reply = QRV_Framework_ATReply::fromRecord(c.record);
        std::optional<State> state;
        if (!reply.isOK()) {
            // A failed query still has a state. Errors 10 and 13 give NoSIM; error 11, a plain
            // ERROR and a timeout give Unknown, the last two without a CME number to go by.
            state = QRV_Framework_CPINStateFromError(reply.cmeError());
        } else {
            const std::optional<QByteArray> single = reply.singleLine();
            ASSERT_TRUE(single) << c.name;
            // Two kinds of failure are kept apart here. A line that is no standard status line
            // fails the parse, but BUSY and even the empty status are parsed and give nothing one
            // step later, when the text is mapped to a state.
            const std::optional<QByteArray> status = QRV_Framework_ParseCPIN(*single);
            ASSERT_TRUE(status) << c.name;
            state = QRV_Framework_CPINStateFromStatus(*status);
        }
        EXPECT_EQ(state, c.expected) << c.name;
    }
    EXPECT_EQ(QRV_Framework_ParseCPIN("^CPIN: READY,,10,3,10,3"), std::nullopt)
        << "the vendor line is not the standard one";
}

TEST(ModemPINParse, OnlyDigitsOfTheRightLengthPassAsPINOrPUK) {
    // A PIN passes with 4 and with 8 digits and fails with 3 and with 9; a PUK needs 8, so
    // 12345678 passes as both. A quote, a semicolon or a carriage return must fail, as it could
    // end the string or the command when the code is put into an AT line. 1234567 with a carriage
    // return has 8 characters, so the length alone would let it pass.
    struct Case {
        const char* text;
        bool pin;
        bool puk;
    } cases[] = {
        {"1234", true, false},
        {"12345678", true, true},
        {"0000", true, false},
        {"123", false, false},
        {"123456789", false, false},
        {"", false, false},
        {"1234\"", false, false},
        {"12;AT+CFUN=0", false, false},
        {"1234567\r", false, false},
        {" 1234", false, false},
        {"12a4", false, false},
        {"\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4", false, false}, // Arabic-Indic digits are not ASCII digits
    };
    for (const Case& c : cases) {
        // Decoded from UTF-8, the last case is four characters that Unicode counts as digits, so a
        // check with QChar::isDigit() would accept them as a PIN.
        EXPECT_EQ(QRV_Framework_IsValidPIN(QString::fromUtf8(c.text)), c.pin) << c.text;
        EXPECT_EQ(QRV_Framework_IsValidPUK(QString::fromUtf8(c.text)), c.puk) << c.text;
    }
}

TEST(ModemPINParse, LockStateLines) {
    // Just 0 and 1 are states, and what follows a comma is ignored, as in 1,7. The value 2 and the
    // bracketed list of lock names give nothing and not false: a line that cannot be read must not
    // pass for an open lock.
    struct Case {
        const char* line;
        std::optional<bool> expected;
    } cases[] = {
        {"+CLCK: 1", true},         {"+CLCK: 0", false},        {"+CLCK:1,7", true},
        {"+clck: 0", false},        {"+CLCK: 2", std::nullopt}, {"+CLCK: (\"SC\")", std::nullopt},
        {"+CPWD: 1", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_ParseCLCK(c.line), c.expected) << c.line;
}

TEST(ModemPINParse, OwnNumberOnlyWhenExactlyOneIsListed) {
    using Number = QRV_Framework_OwnNumber;
    // The number is the quoted text directly before the type, not the first quoted text: with the
    // name 123 in front, +4917 is still the number, and with the name left out the one quoted text
    // is the number. The type is required. Lines of other commands are passed over, but a second
    // +CNUM line makes the answer nothing, since either number could be meant.
    struct Case {
        const char* what;
        QList<QByteArray> lines;
        std::optional<Number> expected;
    } cases[] = {
        {"one number", {"+CNUM: \"\",\"+491711234567\",145"}, Number{"+491711234567", 145}},
        {"with a name and more fields",
         {"+CNUM: \"Voice\",\"01711234567\",129,7,4"},
         Number{"01711234567", 129}},
        {"a line of something else beside it", {"+CNUM: \"\",\"+4917\",145", "OTHER"}, Number{"+4917", 145}},
        {"two numbers", {"+CNUM: \"\",\"+4917\",145", "+CNUM: \"Fax\",\"+4918\",145"}, std::nullopt},
        {"none", {}, std::nullopt},
        {"the number not quoted", {"+CNUM: \"\",+4917,145"}, std::nullopt},
        // the name left out, bare or empty without quotes
        {"without name", {"+CNUM: \"+491711234567\",145"}, Number{"+491711234567", 145}},
        {"without name, more fields", {"+CNUM: \"+4917\",145,,4"}, Number{"+4917", 145}},
        {"empty bare name", {"+CNUM: ,\"+4917\",145"}, Number{"+4917", 145}},
        {"bare name", {"+CNUM: Own number,\"0171\",129"}, Number{"0171", 129}},
        {"a name of digits", {"+CNUM: \"123\",\"+4917\",145"}, Number{"+4917", 145}},
        {"no space, lower case", {"+cnum:\"\",\"+4917\",145"}, Number{"+4917", 145}},
        {"no type", {"+CNUM: \"\",\"+4917\""}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_ParseCNUM(c.lines), c.expected) << c.what;
}

TEST(ModemPINParse, CharacterSetListsSerialNumbersAndReadinessReports) {
    using Sets = QSet<QString>;
    // Sets, so the order in which the modem lists the names does not matter.
    const Sets three{QStringLiteral("IRA"), QStringLiteral("GSM"), QStringLiteral("UCS2")};
    // An empty pair of parentheses is a valid list and gives an empty set, while a broken list
    // gives nothing. Parentheses come as a pair or not at all, the names have to be quoted, and
    // one empty place between commas refuses the whole list instead of giving the names around it.
    const std::pair<QByteArray, std::optional<Sets>> lists[] = {
        {"+CSCS: (\"IRA\",\"GSM\",\"UCS2\")", three},
        {"+CSCS:(\"GSM\")", Sets{QStringLiteral("GSM")}},
        {"+CSCS: ( \"IRA\" , \"GSM\",\"UCS2\" ) ", three},
        {"+CSCS: ()", Sets{}},
        // the quoted names without parentheses
        {"+CSCS: \"GSM\",\"IRA\",\"UCS2\"", three},
        {"+CSCS: \"GSM\"", Sets{QStringLiteral("GSM")}},
        {"+cscs:\"IRA\", \"GSM\", \"UCS2\"", three},
        // no list
        {"+CSCS: (\"GSM\",,\"IRA\")", std::nullopt},
        {"+CSCS: (\"GSM\",\"IRA\"", std::nullopt},
        {"+CSCS: \"GSM\",\"IRA\")", std::nullopt},
        {"+CSCS: ", std::nullopt},
        {"+CSCS: GSM,IRA", std::nullopt},
        {"+CSCS: \"GSM", std::nullopt},
        {"\"GSM\",\"IRA\"", std::nullopt},
    };
    for (const auto& [line, expected] : lists)
        EXPECT_EQ(QRV_Framework_ParseCSCSList(line), expected) << line.constData();

    // The bare number and the one behind the prefix give the same result, with quotes and outer
    // blanks removed. If no digits are left the answer is nothing, not an empty IMSI.
    const std::pair<QByteArray, std::optional<QByteArray>> imsis[] = {
        {"262011234567890", QByteArray("262011234567890")},
        {"+CIMI: 262011234567890", QByteArray("262011234567890")},
        {"+CIMI:\"262011234567890\"", QByteArray("262011234567890")},
        {" 262011234567890 ", QByteArray("262011234567890")},
        {"+CIMI: ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [line, imsi] : imsis)
        EXPECT_EQ(QRV_Framework_ParseCIMI(line), imsi) << line.constData();

    // The prefix is required here, unlike for the IMSI above, so the line of another command is
    // refused.
    EXPECT_EQ(QRV_Framework_ParseSerialNumber("^SN: ABC0123456789"), QByteArray("ABC0123456789"));
    EXPECT_EQ(QRV_Framework_ParseSerialNumber("+CGSN: 3512"), std::nullopt);

    using Q = QRV_Framework_DeviceStatusQuery;
    using S = QRV_Framework_DeviceStatus;
    // Three fields are required, and the prefix has to belong to the query asked. The first field
    // takes 0 to 2, so 3 is refused, while the second already refuses 2. A value out of range
    // gives nothing and is not read as true.
    struct Case {
        Q query;
        const char* line;
        std::optional<S> expected;
    } cases[] = {
        {Q::OBLS, "_OBLS: 1,1,1", S{1, 1, 1}},         {Q::OBLS, "_OBLS: 0,0,0", S{0, 0, 0}},
        {Q::OBLS, "_OBLS: 2,0,1", S{2, 0, 1}},         {Q::OBLS, "_OBLS: 3,0,1", std::nullopt},
        {Q::OBLS, "_OBLS: 1,2,1", std::nullopt},       {Q::OBLS, "%ISIMINIT: 1,1,1", std::nullopt},
        {Q::ISIMINIT, "%ISIMINIT: 1,0,1", S{1, 0, 1}}, {Q::ISIMINIT, "%ISIMINIT: 1,0", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_ParseDeviceStatus(c.query, c.line), c.expected) << c.line;
}

} // namespace
