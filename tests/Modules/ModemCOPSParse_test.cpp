// What modems and SIMs say about operators, read without a modem: tables of real answers to "AT+COPS?",
// "AT+COPS=?" and "AT+CRSM", SIM records of the operator name files, the naming of a record and the
// selection command.
#include "Modules/QRV_Framework_ModemCOPS_Parse.h"
#include "Modules/QRV_Framework_Operator_Keys.h"

#include <gtest/gtest.h>

namespace copsparse_test {

using Query = QRV_Framework_COPSQuery;
using Network = QRV_Framework_ScannedNetwork;

// The answer is read field by field. The mode is the one field that must be there, and without it,
// or with another prefix, there is no result at all. The format, the second field, decides nothing
// here: "0,2,..." and "0,0,..." both yield the operator text as it stands.
TEST(ModemCOPSParse, CurrentOperatorLines) {
    struct Case {
        const char* line;
        // An empty optional means the line is no operator answer, while a Query with empty members
        // is a valid answer that names no operator. A technology counts only with an operator:
        // "0,2,,7" gives mode 0 and drops the 7.
        std::optional<Query> expected;
    } cases[] = {
        {"+COPS: 0,2,\"23410\",2", Query{0, "23410", 2}},
        {"+COPS: 0,0,\"O2 - UK\",7", Query{0, "O2 - UK", 7}},
        {"+COPS: 1,1,\"O2\"", Query{1, "O2", std::nullopt}},
        {"+COPS: 4,2,\"26201\",0", Query{4, "26201", 0}},
        {"+COPS:0,2,\"23410\"", Query{0, "23410", std::nullopt}},
        // Not registered: the mode alone.
        {"+COPS: 0", Query{0, std::nullopt, std::nullopt}},
        {"+COPS: 2", Query{2, std::nullopt, std::nullopt}},
        // Technologies of later releases, zero-padded numbers, no blank, a quoted operator with blanks.
        {"+COPS: 0,2,\"23410\",9", Query{0, "23410", 9}},
        {"+COPS: 0,0,\"Op\",13", Query{0, "Op", 13}},
        {"+COPS: 00,2,\"26201\",007", Query{0, "26201", 7}},
        {"+COPS:1,0,\"Vodafone.de\", 2", Query{1, "Vodafone.de", 2}},
        {"+COPS: 0,2,26201,7", Query{0, "26201", 7}},
        {"+COPS: 0,2,,7", Query{0, std::nullopt, std::nullopt}},
        // A name without its closing quote is no name.
        {"+COPS: 0,0,\"Vodaf", Query{0, std::nullopt, std::nullopt}},
        {"+COPS: x", std::nullopt},
        {"+CREG: 0,1", std::nullopt},
        {"", std::nullopt},
    };
    // The line is streamed into the message because the rows share one EXPECT_EQ, so a failure
    // would not otherwise show which row it belongs to.
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_ParseCOPSQuery(c.line), c.expected) << c.line;
}

TEST(ModemCOPSParse, ModeProtocolAndGenerationTables) {
    // Raw modes 2 and 3 give no value because they are not ways of choosing a network: in 27.007
    // they deregister and set the answer's format. The results are numbered on their own, so raw 4
    // becomes 3 and must not be passed on unchanged.
    const std::pair<int, std::optional<int>> modes[] = {
        {0, 1}, {1, 2}, {4, 3}, {2, std::nullopt}, {3, std::nullopt}};
    for (const auto& [raw, mode] : modes)
        EXPECT_EQ(QRV_Framework_COPSModeFromRaw(raw), mode) << raw;
    // The technology number is the index into this array, so the order of the values matters:
    // protocols[3] is 16 and protocols[7] is 30. The loop's bound of 8 is the array's length, and
    // a new entry needs both changed.
    const int protocols[] = {2, 3, 16, 4, 17, 18, 19, 30};
    for (int act = 0; act < 8; ++act)
        EXPECT_EQ(QRV_Framework_COPSProtocolFromAcT(act), protocols[act]) << act;
    // Later technologies by the nearest type: EC-GSM-IoT as GSM, the LTE and 5G ones as LTE.
    const std::pair<int, std::optional<int>> laterProtocols[] = {
        {8, 2}, {9, 30}, {10, 30}, {11, 30}, {12, 30}, {13, 30}, {14, std::nullopt}, {-1, std::nullopt}};
    // Numbers just outside the known range, 14 and -1, must give no value rather than the nearest
    // protocol, so that an unknown technology is not reported as a known one.
    for (const auto& [act, protocol] : laterProtocols)
        EXPECT_EQ(QRV_Framework_COPSProtocolFromAcT(act), protocol) << act;
    // Generations are coarser than protocols: technology 3 has protocol 16 of its own but is
    // generation 2 like technology 0. Technologies 9 to 13 all count as 4, the highest generation
    // given here, which the selection command turns into technology 7.
    const std::pair<int, std::optional<int>> generations[] = {{0, 2},
                                                              {1, 2},
                                                              {2, 3},
                                                              {3, 2},
                                                              {4, 3},
                                                              {5, 3},
                                                              {6, 3},
                                                              {7, 4},
                                                              {8, 2},
                                                              {9, 4},
                                                              {10, 4},
                                                              {11, 4},
                                                              {12, 4},
                                                              {13, 4},
                                                              {14, std::nullopt},
                                                              {-1, std::nullopt}};
    for (const auto& [act, generation] : generations)
        EXPECT_EQ(QRV_Framework_COPSGenerationFromAcT(act), generation) << act;
}

// Each entry in brackets holds status, long name, short name, code and optionally a technology.
// Brackets and commas inside quotes belong to the name, so splitting at each of them would break
// "Op (B)" and "Tele, One". The lists of modes and formats after the networks are bracketed too
// and must not come out as networks.
TEST(ModemCOPSParse, ScanAnswersGiveTheNetworksInTheModemsOrder) {
    struct Case {
        const char* what;
        // The rows use the raw string delimiter x because the data itself contains a bracket
        // followed by a quote, as in "Op (B)", which would end a plain raw string early. A new row
        // must not contain a closing bracket, x and a quote in sequence.
        QList<QByteArray> lines;
        // An empty list and an empty optional differ: the first is a scan that found no usable
        // network, the second is no scan answer. A single entry with a missing quote therefore
        // gives an empty list, while "+COPS: garbage" gives no value.
        std::optional<QList<Network>> expected;
    } cases[] = {
        {"27.007 form",
         {R"x(+COPS: (2,"Op A","OpA","23410",2),(1,"Op (B)","B","23415",7),(3,"X","X","23420",0),,(0,1,3,4),(0,1,2))x"},
         QList<Network>{
             {2, "Op A", "OpA", "23410", 2}, {1, "Op (B)", "B", "23415", 7}, {3, "X", "X", "23420", 0}}},
        {"blanks, a comma inside a name, no technology, an empty technology",
         {R"x(+COPS:  ( 1 , "Tele, One" , "T1" , "26201" ) , (1,"Two","2","26202",),,(0-4),(0-2))x"},
         QList<Network>{{1, "Tele, One", "T1", "26201", std::nullopt},
                        {1, "Two", "2", "26202", std::nullopt}}},
        {"a status above 3 is not known; every status is listed",
         {R"x(+COPS: (5,"Five","5","23405",2),(3,"Barred","B","23499",0))x"},
         QList<Network>{{0, "Five", "5", "23405", 2}, {3, "Barred", "B", "23499", 0}}},
        {"six-digit codes; a code that is no number loses its entry",
         {R"x(+COPS: (1,"A","A","310260",7),(1,"Bad","B","23x10",2),,(0,1),(0,2))x"},
         QList<Network>{{1, "A", "A", "310260", 7}}},
        {"empty names left unquoted, an unquoted code",
         {R"x(+COPS: (2,,,"26201",7),(1,"",,26202,2),,(0-4),(0-2))x"},
         QList<Network>{{2, "", "", "26201", 7}, {1, "", "", "26202", 2}}},
        {"HSPA and later technologies",
         {R"x(+COPS: (2,"A","A","26201",6),(1,"B","B","26202",13),,(0-4),(0-2))x"},
         QList<Network>{{2, "A", "A", "26201", 6}, {1, "B", "B", "26202", 13}}},
        {"stray text after an entry",
         {R"x(+COPS: (1,"A","A","23410",2)x(1,"B","B","23415",2) ,(3,"C","C","23420",0)junk,,(0-4))x"},
         QList<Network>{{1, "A", "A", "23410", 2}, {1, "B", "B", "23415", 2}, {3, "C", "C", "23420", 0}}},
        {"over several lines, prefix repeated",
         {R"x(+COPS: (2,"Op A","OpA","23410",2))x", R"x(+COPS: (1,"Op B","OpB","23415",7),,(0-4),(0-2))x"},
         QList<Network>{{2, "Op A", "OpA", "23410", 2}, {1, "Op B", "OpB", "23415", 7}}},
        {"over several lines, continued without prefix",
         {R"x(+COPS: (2,"Op A","OpA","23410",2),)x", R"x((1,"Op B","OpB","23415",7))x", ",,(0-4),(0-2)"},
         QList<Network>{{2, "Op A", "OpA", "23410", 2}, {1, "Op B", "OpB", "23415", 7}}},
        {"a report between the lines",
         {R"x(+COPS: (2,"Op A","OpA","23410",2))x", "+CREG: 1", R"x((1,"Op B","OpB","23415",7))x"},
         QList<Network>{{2, "Op A", "OpA", "23410", 2}, {1, "Op B", "OpB", "23415", 7}}},
        {"nothing found: the lists of modes and formats alone",
         {"+COPS: ,,(0,1,3,4),(0,1,2)"},
         QList<Network>{}},
        // A bad entry loses that entry only.
        {"the last entry cut off",
         {R"x(+COPS: (2,"Op A","OpA","23410",2),(1,"Op (B)","B",)x"},
         QList<Network>{{2, "Op A", "OpA", "23410", 2}}},
        {"an entry with a quote missing", {R"x(+COPS: (2,"Op A,"OpA","23410",2))x"}, QList<Network>{}},
        {"an entry with too few fields",
         {R"x(+COPS: (2,"23410"),(1,"B","B","23415",2))x"},
         QList<Network>{{1, "B", "B", "23415", 2}}},
        // No scan answer at all.
        {"garbage", {"+COPS: garbage"}, std::nullopt},
        {"nothing after the prefix", {"+COPS: "}, std::nullopt},
        {"another answer", {"ERROR"}, std::nullopt},
        {"no lines", {}, std::nullopt},
    };
    // Comparing lists also compares their order, so sorting or merging the networks in the parser
    // would fail here.
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_ParseCOPSScan(c.lines), c.expected) << c.what;
}

// A reply is two status numbers and an optional record in hex. Each status number has to fit one
// octet, so 999 refuses the whole line. A record that is not hex, such as "4305XY", loses only the
// record, and the status can still be judged.
TEST(ModemCOPSParse, SIMRecordReplies) {
    using Reply = QRV_Framework_CRSMReply;
    struct Case {
        const char* line;
        // The record inside the reply is optional as well: the quoted empty string after 148,4 is
        // kept as an empty record, whereas 106,131 has none.
        std::optional<Reply> expected;
    } cases[] = {
        {"+CRSM: 144,0,\"430584D4F29C0EFFFF\"", Reply{144, 0, "430584D4F29C0EFFFF"}},
        {"+CRSM: 144, 0, \"32F4010000FFFE01\"", Reply{144, 0, "32F4010000FFFE01"}},
        {"+CRSM: 106,131", Reply{106, 131, std::nullopt}},
        {"+CRSM: 148,4,\"\"", Reply{148, 4, ""}},
        // Lower case and unquoted records, as some modems send them, read as upper case.
        {"+CRSM: 144,0,\"430584d4\"", Reply{144, 0, "430584D4"}},
        {"+CRSM: 144,0,430584D4F29C", Reply{144, 0, "430584D4F29C"}},
        {"+CRSM:144,0,\"62f2100000fffe01\"", Reply{144, 0, "62F2100000FFFE01"}},
        {"+CRSM: 103,18", Reply{103, 18, std::nullopt}},
        {"+CRSM: 144,0,\"4305XY\"", Reply{144, 0, std::nullopt}},
        {"+CRSM: 144", std::nullopt},
        {"+CRSM: 999,0", std::nullopt},
        {"+CPIN: READY", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_ParseCRSM(c.line), c.expected) << c.line;

    // The same reply as a map, for use by key instead of by member.
    const QVariantMap record = QRV_Framework_CRSMReplyRecord(Reply{144, 0, "43"});
    EXPECT_EQ(record.value(QRV_Framework_CRSM_SW1_Key).toInt(), 144);
    EXPECT_EQ(record.value(QRV_Framework_CRSM_SW2_Key).toInt(), 0);
    EXPECT_EQ(record.value(QRV_Framework_CRSM_Response_Key).toString(), QStringLiteral("43"));
    // A missing record leaves its key out altogether instead of storing an empty value, so
    // contains() tells the two apart.
    EXPECT_FALSE(QRV_Framework_CRSMReplyRecord(Reply{106, 131, std::nullopt})
                     .contains(QRV_Framework_CRSM_Response_Key));

    // A refused length that names the right one is read again with it, once.
    const std::tuple<Reply, unsigned, std::optional<unsigned>> retries[] = {
        {Reply{103, 18, std::nullopt}, 255, 18u},         {Reply{108, 24, std::nullopt}, 255, 24u},
        {Reply{103, 0, std::nullopt}, 255, std::nullopt}, {Reply{103, 18, std::nullopt}, 18, std::nullopt},
        {Reply{144, 0, "43"}, 255, std::nullopt},         {Reply{106, 131, std::nullopt}, 255, std::nullopt},
    };
    // The second status number is the length to ask for: 103,18 after asking for 255 gives 18. The
    // same reply after asking for 18 gives nothing, which keeps a SIM that repeats its refusal
    // from being asked forever. A named length of 0 is no length to retry with.
    for (const auto& [reply, asked, expected] : retries)
        EXPECT_EQ(QRV_Framework_CRSMRetryLength(reply, asked), expected) << reply.sw1 << "," << reply.sw2;
}

// A record is the tag 43, a length, a coding octet and the text. In "430584D4F29C0EFFFF" the
// length 5 covers 84 and four text octets. 84 is 1000 0100 in binary: scheme 000 and 4 spare bits,
// so 32 - 4 = 28 bits make 4 septets. Without the spare bits the count of characters would be
// ambiguous. The FF filling lies beyond the length and is not read.
TEST(ModemCOPSParse, PNNRecordsDecodeTheFullName) {
    struct Case {
        const char* hex;
        // In the UCS2 row the length 7 is the coding octet and six text octets, thus three
        // characters. In "430884D4F29C0E" the length claims 8 octets but 5 follow, so the record
        // is refused rather than read past its end.
        std::optional<QString> expected;
    } cases[] = {
        // GSM default alphabet, 4 spare bits: "Test".
        {"430584D4F29C0EFFFF", QStringLiteral("Test")},
        // "Vodafone": 8 septets fill 7 octets exactly.
        {"430880D637396C7EBBCBFFFF", QStringLiteral("Vodafone")},
        // UCS2 (coding scheme 001).
        {"430790042104420441FFFF", QString::fromUtf16(u"Стс")},
        // Too short, a length below 2, an element longer than the record, a coding byte that is no
        // number, a reserved coding scheme.
        {"430584", std::nullopt},
        {"430184D4", std::nullopt},
        {"430884D4F29C0E", std::nullopt},
        {"4305X4D4F29C0E", std::nullopt},
        {"4305A4D4F29C0E", std::nullopt},
        {"430584d4f29c0e", std::nullopt},
    };
    // The last row holds the bytes of the first in lower case and is refused: the decoder relies
    // on upper case, which QRV_Framework_ParseCRSM produces. A record from elsewhere has to be
    // converted first.
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_DecodePNN(c.hex), c.expected) << c.hex;
}

// The code takes three octets with the digits of each swapped. 32 F4 01 reads 2, 3, then 4 with F
// as filler, then 1, 0: 23410. In 13 00 62 the filler's place holds a digit, 0, which goes to the
// end: 310, 26, 0. Two area codes follow, and the last octet is the PNN number.
TEST(ModemCOPSParse, OPLRecordsGiveTheCodeAndThePNNNumber) {
    using Record = QRV_Framework_OPLRecord;
    struct Case {
        const char* hex;
        std::optional<Record> expected;
    } cases[] = {
        {"32F4010000FFFE01", Record{QStringLiteral("23410"), 1}},
        {"62F2100000FFFE02", Record{QStringLiteral("26201"), 2}},
        // A three-digit network code: 310 260.
        {"1300620000FFFE03", Record{QStringLiteral("310260"), 3}},
        // Wildcards: every network of country 234.
        {"32F4DD0000FFFE04", Record{QStringLiteral("234DD"), 4}},
        // Index 0 is read as it is; the table decides what to do with it.
        {"32F4010000FFFE00", Record{QStringLiteral("23410"), 0}},
        // A code digit that is no BCD, a PNN number that is no number, too short.
        {"3AF4010000FFFE01", std::nullopt},
        {"32F4010000FFFEXY", std::nullopt},
        {"32F4010000FFFE", std::nullopt},
    };
    // D is accepted as a code digit because it is the wildcard and is kept in the code for the
    // later lookup. A is neither digit nor wildcard, so 3A refuses the record.
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_ParseOPL(c.hex), c.expected) << c.hex;
}

// Codes are looked up as they are first. Only then are keys with D tried, where each D matches one
// digit: 23415 has no entry of its own and falls to 234DD.
TEST(ModemCOPSParse, SIMNameLookupTakesExactCodesBeforeWildcards) {
    const QVariantMap names{{QStringLiteral("23410"), QStringLiteral("Exact")},
                            {QStringLiteral("234DD"), QStringLiteral("Country")},
                            {QStringLiteral("310260"), QStringLiteral("Six")}};
    EXPECT_EQ(QRV_Framework_LookupPNNOPL(names, QStringLiteral("23410")), QStringLiteral("Exact"));
    EXPECT_EQ(QRV_Framework_LookupPNNOPL(names, QStringLiteral("23415")), QStringLiteral("Country"));
    EXPECT_EQ(QRV_Framework_LookupPNNOPL(names, QStringLiteral("310260")), QStringLiteral("Six"));
    EXPECT_EQ(QRV_Framework_LookupPNNOPL(names, QStringLiteral("26201")), std::nullopt);
    // A wildcard does not stretch: 234DD has five places, so the six digits of 234101 do not match
    // although the country does.
    EXPECT_EQ(QRV_Framework_LookupPNNOPL(names, QStringLiteral("234101")), std::nullopt);
}

// The record is changed in place. The SIM's name comes before the modem's long name, and the long
// name before the short one and the table's. The code is used when no name is left, and "?" when
// there is no code either.
TEST(ModemCOPSParse, NamingDropsCodesAsNamesAndPicksTheDisplayName) {
    // The table is passed in as a function, so the naming is tested without the real one. An empty
    // string means it has no name for the code; then "UQE Name" is absent, and an old value such
    // as "stale" is removed.
    const auto table = [](const QString& imsi) {
        return imsi == QLatin1String("23410") ? QStringLiteral("Table O2") : QString();
    };
    struct Case {
        QVariantMap record;
        QVariantMap expected;
    } cases[] = {
        // The SIM's name wins over the modem's.
        {{{"IMSI", "23410"}, {"Name", "O2 - UK"}, {"SIM Operator Name", "Test"}},
         {{"IMSI", "23410"},
          {"Name", "O2 - UK"},
          {"SIM Operator Name", "Test"},
          {"UQE Name", "Table O2"},
          {"Display Name", "Test"}}},
        {{{"IMSI", "23410"}, {"Name", "O2 - UK"}, {"Short Name", "O2"}},
         {{"IMSI", "23410"},
          {"Name", "O2 - UK"},
          {"Short Name", "O2"},
          {"UQE Name", "Table O2"},
          {"Display Name", "O2 - UK"}}},
        {{{"IMSI", "26201"}, {"Short Name", "T-D1"}},
         {{"IMSI", "26201"}, {"Short Name", "T-D1"}, {"Display Name", "T-D1"}}},
        // Long and short names that are the code are dropped: the table's name, else the code.
        {{{"IMSI", "23410"}, {"Name", "23410"}, {"Short Name", "23410"}},
         {{"IMSI", "23410"}, {"UQE Name", "Table O2"}, {"Display Name", "Table O2"}}},
        {{{"IMSI", "26201"}, {"Name", "26201"}, {"Short Name", ""}, {"UQE Name", "stale"}},
         {{"IMSI", "26201"}, {"Display Name", "26201"}}},
        // Nothing to name it by.
        {{{"Mode", 1}}, {{"Mode", 1}, {"Display Name", "?"}}},
    };
    for (Case& c : cases) {
        // The naming works on a copy, which leaves c.record as the untouched input for the message
        // below.
        QVariantMap record = c.record;
        QRV_Framework_COPSNames_ProcessNames(record, table);
        // Whole maps are compared, so a name that should have been dropped but stayed in the
        // record fails just like a wrong display name.
        EXPECT_EQ(record, c.expected) << c.record.value("IMSI").toString().toStdString();
    }
}

// An empty code asks for automatic selection, whatever the generation. Otherwise the code must be
// five or six ASCII digits. The full-width digits in the last row are why: Unicode counts them as
// digits, so a test such as QChar::isDigit would let them through.
TEST(ModemCOPSParse, SelectionCommandsAndRefusedCodes) {
    struct Case {
        QString code;
        // Generations 2, 3 and 4 become technologies 0, 2 and 7. Any other number here, 0 or 1,
        // leaves the field out, and the modem is free to choose the technology.
        int generation;
        std::optional<QByteArray> expected;
    } cases[] = {
        {"", 3, "AT+COPS=0"},
        {"23410", 2, "AT+COPS=1,2,\"23410\",0"},
        {"23410", 3, "AT+COPS=1,2,\"23410\",2"},
        {"23410", 4, "AT+COPS=1,2,\"23410\",7"},
        {"310260", 0, "AT+COPS=1,2,\"310260\""},
        {"23410", 1, "AT+COPS=1,2,\"23410\""},
        // Codes that could change the command line never form one.
        {"2341\"0", 3, std::nullopt},
        {"23410;+CFUN=0", 3, std::nullopt},
        {"2341", 3, std::nullopt},
        {"2341010", 3, std::nullopt},
        {"2341a", 3, std::nullopt},
        {QString::fromUtf16(u"２３４１０"), 3, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_COPSSelectionCommand(c.code, c.generation), c.expected)
            << c.code.toStdString();
}

} // namespace copsparse_test
