// Reading the identity answers and the vendor's unsolicited lines: tables of real replies, no modem.
#include "Modules/QRV_Framework_ModemInit_Parse.h"

#include "Modules/QRV_Framework_Modem_Keys.h"

#include <gtest/gtest.h>

namespace modeminit_parse_test {

// Only the prefix of the command asked is cut, in either letter case, so with "CGMI" the line
// "+CGMM: E1750" comes back whole. The two bytes \xc3\xa9 would be one letter in UTF-8, yet two
// replacement characters are expected: each byte outside ASCII is replaced by itself.
TEST(ModemInitParse, DeviceInfoLinesLoseTheirPrefixAndBlanksAndJoinByNewline) {
    // An empty optional stands for an answer without lines, which must stay distinct from an
    // answer whose text is empty.
    struct Case {
        const char* what;
        QList<QByteArray> lines;
        const char* name;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"prefixed", {"+CGMI: huawei"}, "CGMI", QStringLiteral("huawei")},
        {"prefix in other case", {"+cgmi: ZTE CORPORATION"}, "CGMI", QStringLiteral("ZTE CORPORATION")},
        {"plain", {"E1750"}, "CGMM", QStringLiteral("E1750")},
        {"two plain lines, trimmed",
         {"  Option N.V. ", "\tGlobeTrotter\t"},
         "CGMM",
         QStringLiteral("Option N.V.\nGlobeTrotter")},
        {"another command's prefix stays", {"+CGMM: E1750"}, "CGMI", QStringLiteral("+CGMM: E1750")},
        {"bytes outside ASCII", {"Caf\xc3\xa9"}, "CGMI", QStringLiteral("Caf\uFFFD\uFFFD")},
        {"no lines", {}, "CGMR", std::nullopt},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after one fails; the row's label then
    // tells which one it was.
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_ParseDeviceInfo(c.lines, c.name), c.expected) << c.what;
}

// The digits are taken as they come, with no check of their number: 23 digits give 23. A serial is
// read only when the comma follows the digits, or their closing quote, directly, so the blank in
// "356938035643809 ,SN" leaves it absent.
TEST(ModemInitParse, CGSNGivesTheLeadingDigitsAndTheSerialAfterAComma) {
    struct Case {
        QByteArray line;
        QRV_Framework_CGSNReading expected;
    };
    // A comma with nothing after it gives a serial that is present but empty, while no comma gives
    // std::nullopt. A line without digits in the leading place, such as "IMEI: 356938035643809",
    // gives the default reading.
    const Case cases[] = {
        {"356938035643809", {QStringLiteral("356938035643809"), std::nullopt}},
        {"356938035643809,SN12345", {QStringLiteral("356938035643809"), QStringLiteral("SN12345")}},
        {"356938035643809,", {QStringLiteral("356938035643809"), QString()}},
        {" 356938035643809", {QStringLiteral("356938035643809"), std::nullopt}},
        {"35693803564380912345678", {QStringLiteral("35693803564380912345678"), std::nullopt}},
        {"356938035643809 ,SN", {QStringLiteral("356938035643809"), std::nullopt}},
        {"IMEI: 356938035643809", {}},
        // the command's prefix and quotes, as 27.007 modems of later releases answer
        {"+CGSN: 356938035643809", {QStringLiteral("356938035643809"), std::nullopt}},
        {"+CGSN: \"356938035643809\"", {QStringLiteral("356938035643809"), std::nullopt}},
        {"+cgsn:\"356938035643809\"", {QStringLiteral("356938035643809"), std::nullopt}},
        {"\"356938035643809\"", {QStringLiteral("356938035643809"), std::nullopt}},
        {"+CGSN: \"356938035643809\",SN1", {QStringLiteral("356938035643809"), QStringLiteral("SN1")}},
        {"+CGSN: \"IMEI\"", {}},
        {"+CGSN:", {}},
        {"", {}},
    };
    // Whole readings are compared, so a wrong serial fails the row even when the digits are right.
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_ParseCGSN(c.line), c.expected) << c.line.constData();
}

// The prefix must match exactly, blank included: "_OHWV:1.0" lacks the blank of "_OHWV: " and
// gives no value.
TEST(ModemInitParse, HardwareVersionLosesItsPrefixAndEnclosingQuotes) {
    // A null prefix means that none is required, and the line itself is the value.
    struct Case {
        QByteArray line;
        const char* prefix;
        std::optional<QString> expected;
    };
    // Quotes go only as a pair around the whole remainder. A lone quote cannot both open and
    // close, so it stays; in "^HWVER: \"A\"" the remainder starts with a blank, so blank and
    // quotes all stay.
    const Case cases[] = {
        {"^HWVER:\"CH1E3531SM\"", "^HWVER:", QStringLiteral("CH1E3531SM")},
        {"^HWVER:CD1E3531SM", "^HWVER:", QStringLiteral("CD1E3531SM")},
        {"^HWVER:\"", "^HWVER:", QStringLiteral("\"")},
        {"^HWVER:\"\"", "^HWVER:", QString()},
        {"^HWVER: \"A\"", "^HWVER:", QStringLiteral(" \"A\"")},
        {"_OHWV: 1.0,0", "_OHWV: ", QStringLiteral("1.0,0")},
        {"_OHWV:1.0", "_OHWV: ", std::nullopt},
        {"CD1E3531SM", "^HWVER:", std::nullopt},
        {"\"plain\"", nullptr, QStringLiteral("plain")},
        {"^HWVER:\"\xff\xfe\"", "^HWVER:", QStringLiteral("\uFFFD\uFFFD")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_ParseHardwareVersion(c.line,
                                                     c.prefix ? QByteArrayView(c.prefix) : QByteArrayView()),
                  c.expected)
            << c.line.constData();
}

// Names match in their exact case, so "^rssi:17" finds no key, and a leading "^" is not enough:
// "^STIN:1,0" finds none either.
TEST(ModemInitParse, VendorLinesFindTheirCollectorKey) {
    struct Case {
        QByteArray line;
        std::optional<QString> key;
    };
    const Case cases[] = {
        {"^BOOT:12345,0,0,0,72", QRV_Framework_HuaweiUnsolicitedKey_BOOT},
        {"^SRVST:2", QRV_Framework_HuaweiUnsolicitedKey_SRVST},
        {"^MODE:5,4", QRV_Framework_HuaweiUnsolicitedKey_MODE},
        {"^SIMST:1", QRV_Framework_HuaweiUnsolicitedKey_SIMST},
        {"^RSSI:17", QRV_Framework_HuaweiUnsolicitedKey_RSSI},
        {"^CSNR:-99,-10", QRV_Framework_HuaweiUnsolicitedKey_CSNR},
        {"^LTERSRP:-90,-8", QRV_Framework_HuaweiUnsolicitedKey_LTERSRP},
        {"^HWNAT:1", QRV_Framework_HuaweiUnsolicitedKey_HWNAT},
        {"^rssi:17", std::nullopt},
        {"^STIN:1,0", std::nullopt},
        {"+CREG: 1", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_HuaweiUnsolicitedKeyFor(c.line), c.key) << c.line.constData();
}

} // namespace modeminit_parse_test
