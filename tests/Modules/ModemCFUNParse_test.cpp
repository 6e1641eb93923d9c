// The functionality level as modems report it, read without a modem.
#include "Modules/QRV_Framework_ModemCFUN_Parse.h"

#include <gtest/gtest.h>

namespace {

TEST(ModemCFUNParse, TheRawLevelOfTheReplyLine) {
    struct Case {
        const char* line;
        std::optional<int> expected;
    } cases[] = {
        {"+CFUN: 1", 1},
        {"+CFUN: 0", 0},
        {"+CFUN: 4", 4},
        {"+CFUN:7", 7},
        {"+CFUN: 1,0", 1}, // modems that add the reset flag or the radio state
        {"+CFUN: 5,1", 5},
        {"+cfun: 1", 1},
        // vendor levels of several digits, leading zeros, blanks around the number
        {"+CFUN: 19", 19},
        {"+CFUN: 15", 15},
        {"+CFUN: 127,0", 127},
        {"+CFUN: 01", 1},
        {"+CFUN:  4 ", 4},
        {"+CFUN: 1x", std::nullopt},
        {"+CFUN: -1", std::nullopt},
        {"+CFUN: ", std::nullopt},
        {"+CFUN: x", std::nullopt},
        {"+COPS: 0", std::nullopt},
        {"OK", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_ParseCFUN(c.line), c.expected) << c.line;
}

} // namespace
