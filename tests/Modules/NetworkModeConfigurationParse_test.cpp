// The technology preference, the support tests and the vendors' configuration commands, without a modem.
#include "Modules/QRV_Framework_NetworkModeConfiguration_Parse.h"

#include <gtest/gtest.h>

namespace networkmode_configuration_parse_test {

using Vendor = QRV_Framework_TechnologyVendor;

// A preference is a row of octal digits read from the lowest up, the most wanted generation first:
// 1 is 2G, 2 is 3G and 3 is 4G. So 83 is octal 123, read as 3, 2, 1, which gives "4G/3G/2G". An
// unknown digit becomes "?", and a repeated one is kept.
TEST(NetworkModeConfigurationParse, PreferenceTexts) {
    const std::pair<qint32, const char*>
        rows[] =
            {
                {-1, "Auto"},   {0, "Unknown"}, {83, "4G/3G/2G"}, {10, "3G/2G"},
                {17, "2G/3G"},  {3, "4G"},      {90, "3G/4G/2G"}, {209, "2G/3G/4G"},
                {033, "4G/4G"}, {041, "2G/?"},  {0101, "2G"}, // the sequence ends at the first digit 0
            };
    for (const auto& [preference, text] : rows)
        EXPECT_EQ(QRV_Framework_ConfiguedTechnologyGenerationString(preference), QString::fromLatin1(text))
            << preference;
}

// Digits whose generation the modem lacks are dropped and the others keep their order; the bits
// are 4 for 2G, 8 for 3G and 16 for 4G. 83 with 4 | 8 loses its 3 and becomes octal 12, which is
// 10. If no digit is left, or the modem's generations are not known, the result is -1, automatic.
// 0 stays 0.
TEST(NetworkModeConfigurationParse, RestrictingAPreferenceToTheModem) {
    struct Case {
        qint32 preference;
        std::optional<int> generationBits;
        qint32 expected;
    } cases[] = {
        {83, 4 | 8, 10},        {83, 4 | 8 | 16, 83},   {83, 8, 2}, {3, 4 | 8, -1},
        {83, std::nullopt, -1}, {-1, std::nullopt, -1}, {0, 4, 0},  {041, 4, 1},
        {209, 16 | 4, 031},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_RestrictTechnologyPreference(c.preference, c.generationBits), c.expected)
            << c.preference;

    // The value is wider than 32 bits, so -1 is accepted in its signed form and as 0xffffffff,
    // while 0x100000000 is refused instead of being cut down to 0. 041 is accepted because it has
    // a known digit; 044 has none.
    const std::pair<qint64, bool> requests[] = {{-1, true},  {0xffffffffLL, true}, {83, true},
                                                {0, false},  {4, false},           {044, false},
                                                {041, true}, {-2, false},          {0x100000000LL, false}};
    for (const auto& [value, valid] : requests)
        EXPECT_EQ(QRV_Framework_IsTechnologyPreference(value), valid) << value;
    // Technology bits are folded into generations: 4 gives 4, 16 and 32 give 8, and 64 and 128
    // give 16. So 148, which is 4 + 16 + 128, becomes 4 + 8 + 16 = 28.
    EXPECT_EQ(QRV_Framework_GenerationBits(148), 28);
    EXPECT_EQ(QRV_Framework_GenerationBits(4 | 32), 12);
    EXPECT_EQ(QRV_Framework_GenerationBits(64), 16);
}

TEST(NetworkModeConfigurationParse, SupportTests) {
    using Support = QRV_Framework_TechnologySupport;
    // The second number collects one bit for each acquisition code in the first list: "01" gives
    // 4, "02" gives 16 and "03" gives 128, together 148. "00" adds nothing.
    EXPECT_EQ(
        QRV_Framework_ParseSYSCFGEXTest(
            R"(^SYSCFGEX: ("00","03","02","01"),((2000004e80380,"GSM850/GSM900"),(3fffffff,"All bands")),(0-3),(0-4),((7fffffffffffffff,"All bands")))"),
        (Support{252, 148}));
    // The code "04" has its own bit, 8, so together with "01" the result is 12.
    EXPECT_EQ(
        QRV_Framework_ParseSYSCFGEXTest(R"(^SYSCFGEX: ("00","01","04"),((3fffffff,"All")),(0-2),(0-4),)"),
        (Support{252, 12}));
    // Combined acquisition orders list every code in them; codes may come unquoted.
    EXPECT_EQ(QRV_Framework_ParseSYSCFGEXTest(
                  R"(^SYSCFGEX: ("00","030201","0302","99"),((3fffffff,"All bands")),(0-3),(0-4),)"),
              (Support{252, 148}));
    EXPECT_EQ(
        QRV_Framework_ParseSYSCFGEXTest(R"(^SYSCFGEX: ("00","0201"),((3fffffff,"All bands")),(0-2),(0-4),)"),
        (Support{252, 20}));
    // Here the codes have no quotes, and the next line has blanks around them; both forms are read
    // like the usual one.
    EXPECT_EQ(QRV_Framework_ParseSYSCFGEXTest(R"(^SYSCFGEX: (01,02),(0-2))"), (Support{252, 20}));
    EXPECT_EQ(QRV_Framework_ParseSYSCFGEXTest(R"(^SYSCFGEX: ( "00" , "03" ),(0-2))"), (Support{252, 128}));
    EXPECT_EQ(QRV_Framework_ParseSYSCFGEXTest(R"(^SYSCFGEX: 00,03)"), std::nullopt);
    // The raw string ends at its first closing parenthesis followed by a quote, so the text itself
    // has no closing parenthesis. An unfinished list gives no result, not a partial one.
    EXPECT_EQ(QRV_Framework_ParseSYSCFGEXTest(R"(^SYSCFGEX: ("00","03")"), std::nullopt);
    // The upper end of the first range decides: up to 40 includes the bit 128, while up to 39
    // leaves it out and gives 4 + 16 = 20. A range that starts at 1 or has no parentheses gives no
    // result.
    EXPECT_EQ(QRV_Framework_ParseSYSSELTest("+SYSSEL: (0-40),(0-5),(0-2),(0-1)"), (Support{148, 148}));
    EXPECT_EQ(QRV_Framework_ParseSYSSELTest("+SYSSEL: (0-39),(0-5),(0-2),(0-1)"), (Support{148, 20}));
    EXPECT_EQ(QRV_Framework_ParseSYSSELTest("+SYSSEL: (1-40),(0-5)"), std::nullopt);
    EXPECT_EQ(QRV_Framework_ParseSYSSELTest("+SYSSEL: 0-40"), std::nullopt);
}

// Turns each vendor's reply into the octal form of the preference. Three outcomes must be kept
// apart: -1 for automatic, 0 for unknown, and no value for some replies that cannot be used.
TEST(NetworkModeConfigurationParse, ReadingEachVendorsSetting) {
    struct Case {
        Vendor vendor;
        const char* line;
        std::optional<qint32> expected;
    } cases[] = {
        {Vendor::HuaweiSYSCFGEX, R"(^SYSCFGEX: "0201",3fffffff,1,2,7fffffffffffffff,,)", 10},
        {Vendor::HuaweiSYSCFGEX, R"(^SYSCFGEX:"0302",3fffffff,1,2,7fffffffffffffff,,)", 19},
        {Vendor::HuaweiSYSCFGEX, R"(^SYSCFGEX: "030201",3fffffff,1,2,7fffffffffffffff,,)", 83},
        {Vendor::HuaweiSYSCFGEX, R"(^SYSCFGEX: "00",3fffffff,1,2,7fffffffffffffff,,)", -1},
        {Vendor::HuaweiSYSCFGEX, R"(^SYSCFGEX: "020",3fffffff,1,2,7fffffffffffffff,,)", 0},
        {Vendor::HuaweiSYSCFGEX, R"(^SYSCFGEX: "0704",3fffffff,1,2,7fffffffffffffff,,)", 1},
        {Vendor::HuaweiSYSCFGEX, R"(^SYSCFGEX: "0107",3fffffff,1,2,7fffffffffffffff,,)", 1},
        {Vendor::HuaweiSYSCFGEX, R"(^SYSCFGEX: "0201",3fffffff,1,2,7fffffffffffffff,,)", 10},
        {Vendor::HuaweiSYSCFGEX, R"(^SYSCFGEX: "0101",3fffffff,1,2,7fffffffffffffff,,)",
         1}, // one digit a generation
        {Vendor::HuaweiSYSCFGEX, R"(^SYSCFGEX: "0707",3fffffff)", 0},
        {Vendor::HuaweiSYSCFGEX, "^SYSCFGEX: garbage", 0},
        {Vendor::HuaweiSYSCFGEX, "+SYSSEL: 0,3,1,0", 0}, // a line of another form reads as unknown
        {Vendor::HuaweiSYSCFG, "^SYSCFG:13,0,3FFFFFFF,1,2", 1},
        {Vendor::HuaweiSYSCFG, "^SYSCFG:14,0,3FFFFFFF,1,2", 2},
        {Vendor::HuaweiSYSCFG, "^SYSCFG:2,0,3FFFFFFF,1,2", -1},
        {Vendor::HuaweiSYSCFG, "^SYSCFG:2,1,3FFFFFFF,1,2", 17},
        {Vendor::HuaweiSYSCFG, "^SYSCFG:2,2,3FFFFFFF,1,2", 10},
        {Vendor::HuaweiSYSCFG, "^SYSCFG:16,3,3FFFFFFF,1,2", std::nullopt},
        {Vendor::Option, "_OPSYS: 3,2", 10},
        {Vendor::Option, "_OPSYS: 5,2", -1},
        {Vendor::Option, "_OPSYS: 6,2", std::nullopt},
        {Vendor::Nokia, "%IPSYS: 2, 4", 17},
        {Vendor::ZTE, "+ZSNT: 0,0,2", 10},
        {Vendor::ZTE, "+ZSNT: 1,0,2", 1},
        {Vendor::ZTE, "+ZSNT: 0,0,5", std::nullopt},
        {Vendor::Alcatel, "+SYSSEL: 0,3,1,0", 83},
        {Vendor::Alcatel, "+SYSSEL: 0,5,1,0", 3},
        {Vendor::Alcatel, "+SYSSEL: 0,4,2,0", 17},
        {Vendor::Alcatel, "+SYSSEL: 0,9,9,0", 0},
        {Vendor::DLink, "+ERAT: 2,0,2,1", 17},
        {Vendor::DLink, "+ERAT: 2,0,2,7", -1},
        {Vendor::DLink, "+ERAT: 2,0,1,0", 2},
        {Vendor::DLink, "+ERAT: 2,0,5,0", 0},
        {Vendor::DLink, "+ERAT: 2,0", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_ParseTechnologySetting(c.vendor, c.line), c.expected) << c.line;
}

// The reverse direction: a preference becomes the vendor's command, or no value for a combination
// that cannot be written. The technology bits matter in the rows for SYSCFGEX and Alcatel; the
// others pass 0.
TEST(NetworkModeConfigurationParse, WritingEachVendorsSetting) {
    struct Case {
        Vendor vendor;
        qint32 preference;
        int technologyBits;
        std::optional<QByteArray> command;
    } cases[] = {
        {Vendor::HuaweiSYSCFGEX, 83, 4 | 16 | 128, R"(AT^SYSCFGEX="030201",3fffffff,2,4,7fffffffffffffff,,)"},
        {Vendor::HuaweiSYSCFGEX, 10, 4 | 8 | 16 | 32,
         R"(AT^SYSCFGEX="02050104",3fffffff,2,4,7fffffffffffffff,,)"},
        {Vendor::HuaweiSYSCFGEX, 3, 64 | 4, R"(AT^SYSCFGEX="06",3fffffff,2,4,7fffffffffffffff,,)"},
        {Vendor::HuaweiSYSCFGEX, -1, 0, R"(AT^SYSCFGEX="00",3fffffff,2,4,7fffffffffffffff,,)"},
        {Vendor::HuaweiSYSCFGEX, 3, 4 | 16, std::nullopt},
        {Vendor::HuaweiSYSCFG, 17, 0, "AT^SYSCFG=2,1,2000004F80380,2,4"},
        {Vendor::HuaweiSYSCFG, 2, 0, "AT^SYSCFG=14,0,2000004F80380,2,4"},
        {Vendor::HuaweiSYSCFG, -1, 0, "AT^SYSCFG=2,0,2000004F80380,2,4"},
        {Vendor::HuaweiSYSCFG, 83, 0, std::nullopt},
        {Vendor::Option, 10, 0, "AT_OPSYS=3,4"},
        {Vendor::Option, 83, 0, std::nullopt},
        {Vendor::Nokia, -1, 0, "AT%IPSYS=5,4"},
        {Vendor::ZTE, 17, 0, "AT+ZSNT=0,0,1"},
        {Vendor::ZTE, 2, 0, "AT+ZSNT=2,0,0"},
        {Vendor::ZTE, 83, 0, std::nullopt},
        {Vendor::Alcatel, 10, 148, "AT+SYSSEL=,4,1,0"},
        {Vendor::Alcatel, 10, 20, "AT+SYSSEL=,0,1,0"},
        {Vendor::Alcatel, 209, 148, "AT+SYSSEL=,3,2,0"},
        {Vendor::Alcatel, 90, 148, "AT+SYSSEL=,0,0,0"},
        {Vendor::DLink, 17, 0, "AT+ERAT=2,1"},
        {Vendor::DLink, 1, 0, "AT+ERAT=0"},
        {Vendor::DLink, 83, 0, "AT+ERAT=2,0"},
    };
    // The vendor is converted to int for the failure message because a scoped enumeration has no
    // stream output of its own.
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_TechnologyWriteCommand(c.vendor, c.preference, c.technologyBits), c.command)
            << int(c.vendor) << " " << c.preference;
}

} // namespace networkmode_configuration_parse_test
