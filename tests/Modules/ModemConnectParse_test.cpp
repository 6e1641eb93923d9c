// The AT side of the data link as tables of real replies: the context range of "AT+CGDCONT=?", the
// defined contexts of "AT+CGDCONT?", the context chosen for an APN, the texts that may go into a command,
// the dial and context commands, and the final results that end a dial.
#include "Modules/QRV_Framework_ModemConnect_Parse.h"

#include <gtest/gtest.h>

namespace {

// A table of replies against the parsed range. One well-formed IP line is enough, and of several
// the last one counts, so 1-3 followed by 1-8 gives 1-8. Where a line lists several items, the
// first is the range: "(1-17,101-116)" gives 1-17. The later items must still be numbers, since
// "(1-16,x)" gives no range at all. A line that ends right after the type gives none either.
TEST(ModemConnectParse, ContextRangeOfIP) {
    struct Case {
        const char* what;
        QList<QByteArray> lines;
        // Empty when no usable range was found; a plain range could not say so, because 0 is a
        // valid lower bound, as in the 0-4 row.
        std::optional<QRV_Framework_PDPRange> range;
    };
    const Case cases[] = {
        {"3GPP form, one line a type",
         {"+CGDCONT: (1-16),\"IP\",,,(0-2),(0-4)", "+CGDCONT: (1-16),\"IPV6\",,,(0-2),(0-4)"},
         QRV_Framework_PDPRange{1, 16}},
        {"type in a list", {"+CGDCONT: (1-11),(\"IP\"),,,(0-2),(0-4)"}, QRV_Framework_PDPRange{1, 11}},
        {"lower-case type and prefix", {"+cgdcont: (0-4),\"ip\",,,(0-1)"}, QRV_Framework_PDPRange{0, 4}},
        {"the last IP line wins",
         {"+CGDCONT: (1-3),\"IP\",,", "+CGDCONT: (1-8),\"IP\",,"},
         QRV_Framework_PDPRange{1, 8}},
        {"no IP type", {"+CGDCONT: (1-16),\"PPP\",,,(0-2),(0-4)"}, std::nullopt},
        // one number, blanks inside, several items (the modem's own contexts after the ordinary ones)
        {"a single number", {"+CGDCONT: (1),\"IP\",,,(0-2)"}, QRV_Framework_PDPRange{1, 1}},
        {"a single number with blanks",
         {"+CGDCONT: ( 1 ),\"IP\",,,(0-2),(0-4)"},
         QRV_Framework_PDPRange{1, 1}},
        {"blanks around the range",
         {"+CGDCONT: ( 1 - 16 ),\"IP\",,,(0-2),(0-4)"},
         QRV_Framework_PDPRange{1, 16}},
        {"several items",
         {"+CGDCONT: (1-17,101-116),\"IP\",,,(0-2),(0-4),(0-1),(0-1)"},
         QRV_Framework_PDPRange{1, 17}},
        {"several types over several lines",
         {"+CGDCONT: (1-17,101-116),\"IP\",,,(0-2),(0-4)", "+CGDCONT: (1-17,101-116),\"IPV6\",,,(0-2),(0-4)",
          "+CGDCONT: (1-17,101-116),\"IPV4V6\",,,(0-2),(0-4)"},
         QRV_Framework_PDPRange{1, 17}},
        {"a range upside down", {"+CGDCONT: (16-1),\"IP\",,,(0-2)"}, std::nullopt},
        {"an item that is no number", {"+CGDCONT: (1-16,x),\"IP\",,,(0-2)"}, std::nullopt},
        {"an empty list", {"+CGDCONT: (),\"IP\",,,(0-2)"}, std::nullopt},
        {"nothing after the type", {"+CGDCONT: (1-16),\"IP\""}, std::nullopt},
        {"no answer", {"ERROR"}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_ParsePDPRange(c.lines), c.range) << c.what;
}

// Contexts of every type are kept, the IPV6 one too; picking out "IP" is left to the context
// choice. The address and the fields behind it are dropped.
TEST(ModemConnectParse, DefinedContexts) {
    const QList<QByteArray> lines{
        "+CGDCONT: 1,\"IP\",\"internet\",\"0.0.0.0\",0,0",
        "+CGDCONT: 3,\"IP\",\"web.example\",\"10.1.2.3\",0,0",
        "+CGDCONT: 4,\"IPV6\",\"internet\",\"\",0,0",
        "+CGDCONT: 5,\"IP\",\"short\"", // nothing after the APN: not read
        "+CGDCONT: x,\"IP\",\"bad\",,", // no number
        "OK",
    };
    // The list comparison also checks the order, which is that of the reply.
    const QList<QRV_Framework_PDPDefinition> expected{
        {1, "IP", "internet"}, {3, "IP", "web.example"}, {4, "IPV6", "internet"}};
    EXPECT_EQ(QRV_Framework_ParsePDPDefinitions(lines), expected);
}

// A context from 2 upwards that already has this APN and the type "IP" is reused, the highest
// first. Otherwise the lowest free number from 2 is taken, and 1 is the last resort, even when it
// is occupied. With the range 1-4 and only context 7 defined for the APN, 7 is out of range and 2
// is free, so the answer is 2. With the range 5-8 the search starts at 5.
TEST(ModemConnectParse, ContextChoice) {
    const QRV_Framework_PDPRange range{1, 16};
    struct Case {
        const char* what;
        QRV_Framework_PDPRange range;
        QList<QRV_Framework_PDPDefinition> defined;
        int context;
    };
    const Case cases[] = {
        {"contexts 1 and 3 for the APN: the higher one",
         range,
         {{1, "IP", "internet"}, {3, "IP", "internet"}},
         3},
        {"only 1 for the APN: the lowest free from 2", range, {{1, "IP", "internet"}}, 2},
        {"nothing defined: 2", range, {}, 2},
        {"2 taken by another APN: 3", range, {{1, "IP", "other"}, {2, "IP", "other"}}, 3},
        {"the APN compared exactly", range, {{5, "IP", "Internet"}}, 2},
        {"the type compared exactly", range, {{5, "IPV4V6", "internet"}}, 2},
        {"a context outside the range is ignored", {1, 4}, {{7, "IP", "internet"}}, 2},
        {"all of 2..4 taken: 1 when free", {1, 4}, {{2, "IP", "a"}, {3, "IP", "b"}, {4, "IP", "c"}}, 1},
        {"everything taken: 1", {1, 2}, {{1, "IP", "a"}, {2, "IP", "b"}}, 1},
        {"a range from 5: clamped into it", {5, 8}, {}, 5},
    };
    // The APN is the same for every row, so a row varies only the range and the defined contexts.
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_ChoosePDPContext(c.range, c.defined, "internet"), c.context) << c.what;
}

TEST(ModemConnectParse, CommandTextsAndCommands) {
    for (const char* good : {"internet", "web.example.com", "*99#", "+4912345", "a b", ""})
        EXPECT_TRUE(QRV_Framework_IsATCommandText(QString::fromUtf8(good))) << good;
    // A quote would close the quoted argument early, and a carriage return would end the command,
    // so that "ATH" ran as a second one. 0x1A and 0x1B are Ctrl-Z and Escape, which modems treat
    // as control input.
    for (const char* bad : {"inter\"net", "a\rATH", "a\nATZ", "a\x1a", "a\x1b"})
        EXPECT_FALSE(QRV_Framework_IsATCommandText(QString::fromUtf8(bad))) << bad;

    // The context command comes without a line end, whereas the dial commands below include their
    // "\r".
    EXPECT_EQ(QRV_Framework_PDPContextCommand(3, "internet"), "AT+CGDCONT=3,\"IP\",\"internet\"");
    struct Dial {
        const char* number;
        int context;
        QByteArray command;
    };
    // An empty number falls back to "*99***", the context and "#", so context 12 gives
    // "*99***12#". A number without "%d" is dialled as it stands, and the context does not appear
    // in it.
    const Dial dials[] = {
        {"*99#", 2, "ATD*99#\r"},
        {"*99***%d#", 2, "ATD*99***2#\r"},
        {"", 1, "ATD*99***1#\r"},
        {"", 12, "ATD*99***12#\r"},
        // "%d" is text to replace, never a format: other conversions stay as they are.
        {"%s%n%x%d", 3, "ATD%s%n%x3\r"},
    };
    for (const Dial& d : dials)
        EXPECT_EQ(QRV_Framework_DialCommand(QString::fromUtf8(d.number), d.context), d.command) << d.number;
}

// Open means that no final result has arrived yet: nothing at all, the echoed command or an
// incoming "RING" must not end the dial. "CONNECT" counts with or without a speed behind it.
TEST(ModemConnectParse, DialResults) {
    using S = QRV_Framework_DialState;
    struct Case {
        QList<QByteArray> lines;
        S state;
    };
    const Case cases[] = {
        {{}, S::Open},
        {{"ATD*99#"}, S::Open},
        {{"CONNECT"}, S::Connected},
        {{"CONNECT 7200000"}, S::Connected},
        {{"NO CARRIER"}, S::Failed},
        {{"BUSY"}, S::Failed},
        {{"ERROR"}, S::Failed},
        {{"NO DIALTONE"}, S::Failed},
        {{"+CME ERROR: 30"}, S::Failed},
        {{"RING"}, S::Open},
    };
    // value(0) gives an empty text for the row without lines, where first() would need an element.
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_ReadDialState(c.lines), c.state) << c.lines.value(0).constData();
}

} // namespace
