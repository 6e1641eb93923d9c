// The network type numbering and the vendor technology reports, read without a modem.
#include "Modules/QRV_Framework_NetworkMode_Parse.h"

#include <gtest/gtest.h>

namespace networkmode_parse_test {

// Type 1 and numbers outside the table, such as 31, -1 and 1000, share the result 1 in all three
// columns, while type 0 alone gives zeros. Families 4 and 5 share display classes: types 16 and 24
// both show as 6, types 20 and 28 both as 10.
TEST(NetworkModeParse, EveryTypeHasItsFamilyGenerationAndDisplayClass) {
    // type: family, generation, display class
    const int rows[][4] = {
        {0, 0, 0, 0},   {1, 1, 1, 1},  {2, 2, 2, 2},   {3, 2, 2, 3},    {4, 2, 2, 4},   {5, 3, 2, 5},
        {6, 3, 2, 5},   {7, 3, 2, 5},  {8, 3, 2, 5},   {9, 3, 2, 5},    {10, 3, 2, 5},  {11, 3, 2, 5},
        {12, 3, 2, 5},  {13, 3, 2, 5}, {14, 3, 2, 5},  {15, 3, 2, 5},   {16, 4, 3, 6},  {17, 4, 3, 7},
        {18, 4, 3, 9},  {19, 4, 3, 9}, {20, 4, 3, 10}, {21, 4, 3, 10},  {22, 4, 3, 10}, {23, 4, 3, 10},
        {24, 5, 3, 6},  {25, 5, 3, 7}, {26, 5, 3, 9},  {27, 5, 3, 9},   {28, 5, 3, 10}, {29, 6, 4, 11},
        {30, 7, 4, 12}, {31, 1, 1, 1}, {-1, 1, 1, 1},  {1000, 1, 1, 1},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(QRV_Framework_GetNetworkTechnology(row[0]), row[1]) << row[0];
        EXPECT_EQ(QRV_Framework_GetNetworkGeneration(row[0]), row[2]) << row[0];
        EXPECT_EQ(QRV_Framework_GetNetworkCommonDisplay(row[0]), row[3]) << row[0];
    }
}

TEST(NetworkModeParse, VendorNetworkNamesByTheirBeginning) {
    // An empty optional means a malformed line, whereas a well-formed line with an unlisted name
    // gives type 1. Since names match by their beginning, the longer one must win: "HSPA+" is 20
    // although it also begins with "HSPA", which is 19. Each command has its own table, so the
    // same name can differ between them.
    struct Case {
        const char* line;
        std::optional<int> type;
    } cases[] = {
        {R"(+ZPAS: "HSPA+","CS_PS")", 20},
        {R"(+ZPAS: "HSPA","PS_ONLY")", 19},
        {R"(+ZPAS: "GPRS/EDGE","CS_PS")", 3}, // the "EDGE" row comes first but does not begin the name
        {R"(+ZPAS: "LTE","PS_ONLY")", 1},
        {R"(+ZPAS: "DC-HSPA+","")", 23},
        {R"(+ZPAS: "No Service","CS_ONLY")", 0},
        {R"(+ZPAS: "UMTS","CS_PS")", 16},
        {R"(+ZPAS: "HSPA")", std::nullopt}, // the domain is missing
        {R"(+ZPAS: HSPA,CS_PS)", std::nullopt},
        {"+SSND: HSPA+", 20},
        {"+SSND: HSPA", 19},
        {"+SSND: DC-HSPA+", 23},
        {"+SSND: LTE", 30},
        {"+SSND: NO SERVICE", 0},
        {"+SSND: WiMAX", 1},
    };
    for (const Case& c : cases) {
        const QByteArray line(c.line);
        const std::optional<int> type =
            line.startsWith("+ZPAS") ? QRV_Framework_ParseZPAS(line) : QRV_Framework_ParseSSND(line);
        EXPECT_EQ(type, c.type) << c.line;
    }
    // Each parser checks the prefix itself and rejects the other vendor's line instead of reading
    // a name from it.
    EXPECT_EQ(QRV_Framework_ParseZPAS("+SSND: HSPA"), std::nullopt);
    EXPECT_EQ(QRV_Framework_ParseSSND(R"(+ZPAS: "HSPA","CS_PS")"), std::nullopt);
}

TEST(NetworkModeParse, HuaweiSystemInformation) {
    using Lines = QList<QByteArray>;
    // The sub-mode decides first, then the system mode, then type 1. SYSINFO is consulted when
    // SYSINFOEX did not give exactly one line. The two commands number system modes differently:
    // WCDMA is 3 in SYSINFOEX but 5 in SYSINFO, where 3 is GSM, so their values must not be looked
    // up in one table.
    struct Case {
        const char* what;
        Lines ex;    // "AT^SYSINFOEX" information lines
        Lines plain; // "AT^SYSINFO" information lines
        std::optional<int> type;
    } cases[] = {
        {"DC-HSPA+ sub-mode", {R"(^SYSINFOEX:2,3,0,1,,3,"WCDMA",46,"DC-HSPA+")"}, {}, 23},
        {"unknown sub-mode: the system mode", {R"(^SYSINFOEX:2,3,0,1,,3,"WCDMA",99,"NEW")"}, {}, 16},
        {"unknown sub-mode and mode", {R"(^SYSINFOEX:2,3,0,1,,9,"X",99,"Y")"}, {}, 1},
        {"LTE with a lock field", {R"(^SYSINFOEX: 2,3,0,1,1,6,"LTE",101,"LTE")"}, {}, 30},
        {"no SYSINFOEX: SYSINFO sub-mode", {}, {"^SYSINFO:2,3,0,5,1,,17"}, 21},
        {"SYSINFOEX of two lines counts as none",
         {R"(^SYSINFOEX:2,3,0,1,,3,"WCDMA",46,"DC-HSPA+")", "^SYSINFOEX:"},
         {"^SYSINFO:2,3,0,5,1,0,4"},
         16},
        {"SYSINFO unknown sub-mode and mode", {}, {"^SYSINFO:2,3,0,7,1,,12"}, 1},
        {"SYSINFOEX with unquoted names", {R"(^SYSINFOEX:2,3,0,1,,3,WCDMA,46,DC-HSPA+)"}, {}, 23},
        {"SYSINFOEX with a blank and one name unquoted", {R"(^SYSINFOEX: 2,3,0,1,,6,"LTE",101,LTE)"}, {}, 30},
        // SYSINFO of older firmware: five or six fields, or an empty sub-mode: the system mode tells
        {"SYSINFO of five fields, WCDMA", {}, {"^SYSINFO:2,3,0,5,1"}, 16},
        {"SYSINFO of six fields, GSM", {}, {"^SYSINFO:2,3,0,3,1,0"}, 2},
        {"SYSINFO with an empty sub-mode", {}, {"^SYSINFO:2,3,0,5,1,,"}, 16},
        {"SYSINFO with an empty lock", {}, {"^SYSINFO: 2,3,0,15,1,"}, 24},
        {"SYSINFO without service", {}, {"^SYSINFO:0,0,0,0,1"}, 0},
        {"SYSINFO of a system mode no one knows", {}, {"^SYSINFO:2,3,0,7,1"}, 1},
        {"SYSINFO unknown sub-mode, known mode", {}, {"^SYSINFO:2,3,0,5,1,,99"}, 16},
        {"malformed SYSINFOEX", {R"(^SYSINFOEX:2,3,0,1,,3,"WCDMA")"}, {}, std::nullopt},
        {"malformed SYSINFO", {}, {"^SYSINFO:2,3,0,5"}, std::nullopt},
        {"SYSINFO with a sub-mode that is no number", {}, {"^SYSINFO:2,3,0,5,1,,x"}, std::nullopt},
        {"SYSINFO with more fields", {}, {"^SYSINFO:2,3,0,5,1,,4,9"}, std::nullopt},
        {"neither", {}, {}, std::nullopt},
    };
    // Both parsers run for every case and the choice between their results is made afterwards, so
    // an empty or malformed list has to come through as an absent value.
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_HuaweiNetworkType(QRV_Framework_ParseSysinfoEx(c.ex),
                                                  QRV_Framework_ParseSysinfo(c.plain)),
                  c.type)
            << c.what;

    const auto plain = QRV_Framework_ParseSysinfo({"^SYSINFO:2,3,1,5,1,,4"});
    ASSERT_TRUE(plain);
    // The empty sixth field stays absent instead of becoming 0, and the sub-mode after it keeps
    // its place.
    EXPECT_EQ(*plain, (QRV_Framework_HuaweiSysinfo{2, 3, 1, 5, 1, std::nullopt, 4}));
    const auto ex = QRV_Framework_ParseSysinfoEx({R"(^SYSINFOEX:2,3,0,1,,3,"WCDMA",41,"WCDMA")"});
    ASSERT_TRUE(ex);
    // The line has nine fields and the structure eight: the empty fifth field is left out, so the
    // system mode 3 follows directly after the 1. The names are stored without their quotes.
    EXPECT_EQ(*ex, (QRV_Framework_HuaweiSysinfoEx{2, 3, 0, 1, 3, "WCDMA", 41, "WCDMA"}));
}

TEST(NetworkModeParse, DLinkAndOperatorAccessTechnologies) {
    const auto erat = QRV_Framework_ParseERAT("+ERAT: 2, 1, 2, 0");
    ASSERT_TRUE(erat);
    EXPECT_EQ(*erat, (QRV_Framework_ERAT{2, 1, 2, 0}));
    // All four fields are required; blanks after the commas are accepted, as the line above shows.
    EXPECT_EQ(QRV_Framework_ParseERAT("+ERAT: 2,1,2"), std::nullopt);
    // These codes agree with the operator's numbering below only from 2 to 6. Code 0 is type 3
    // here but 2 there, and 7 is unknown here but LTE there.
    const int erats[][2] = {{0, 3}, {1, 1}, {2, 16}, {3, 4}, {4, 17}, {5, 18}, {6, 19}, {7, 1}};
    for (const auto& row : erats)
        EXPECT_EQ(QRV_Framework_NetworkTypeOfERAT(row[0]), row[1]) << row[0];
    // Later technologies by the nearest type: EC-GSM-IoT as GSM, NB-IoT, E-UTRA and NR of 5G as LTE.
    const int acts[][2] = {{0, 2}, {1, 3},  {2, 16},  {3, 4},   {4, 17},  {5, 18},  {6, 19}, {7, 30},
                           {8, 2}, {9, 30}, {10, 30}, {11, 30}, {12, 30}, {13, 30}, {14, 1}, {-1, 1}};
    for (const auto& row : acts)
        EXPECT_EQ(QRV_Framework_NetworkTypeOfAcT(row[0]), row[1]) << row[0];
}

TEST(NetworkModeParse, OptionCellIndicationsRefineTheOperatorsProtocol) {
    // The second number is the one returned when there are two, and a lone number is taken as it
    // is.
    EXPECT_EQ(QRV_Framework_ParseOCTI("_OCTI: 1,3"), 3);
    EXPECT_EQ(QRV_Framework_ParseOCTI("_OCTI: 2"), 2);
    EXPECT_EQ(QRV_Framework_ParseOCTI("_OCTI: x"), std::nullopt);
    EXPECT_EQ(QRV_Framework_ParseOWCTI("_OWCTI: 4"), 4);
    // An empty value reads as 0, unlike text that is no number, which gives no result.
    EXPECT_EQ(QRV_Framework_ParseOWCTI("_OWCTI: "), 0);
    EXPECT_EQ(QRV_Framework_ParseOHCIP("_OHCIP: 1"), 1);
    // protocol, OCTI, OWCTI: type
    const int rows[][4] = {
        {2, 3, 0, 4},   {2, 2, 0, 3},   {2, 1, 4, 2},   {16, 3, 2, 17}, {16, 0, 3, 18}, {16, 0, 4, 19},
        {16, 0, 5, 16}, {24, 0, 2, 25}, {24, 0, 4, 27}, {30, 3, 4, 30}, {1, 3, 4, 1},
    };
    // OCTI refines only protocol 2, and OWCTI only 16 and 24. So {16, 3, 2} ignores the 3 and
    // moves 16 up to 17, while {2, 1, 4} ignores the 4 and stays 2. OWCTI 2, 3 and 4 add one, two
    // and three; 5 changes nothing. Protocols 30 and 1 pass through unchanged.
    for (const auto& row : rows)
        EXPECT_EQ(QRV_Framework_OptionNetworkType(row[0], row[1], row[2]), row[3])
            << row[0] << " " << row[1] << " " << row[2];
}

} // namespace networkmode_parse_test
