// The GSM character mapping both ways, the quoted-list parser of AT answers and the choice of the modem
// character set.
#include "Text/QRV_Framework_Alphabet.h"
#include "Modules/QRV_Framework_Encoding.h"
#include "Text/QRV_Framework_ParseList.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

struct EncodeCase {
    char16_t unit;
    int code;   // -1: no GSM code
};

TEST(GSMAlphabet, EncodesCharactersToTheirCodes) {
    const EncodeCase cases[] = {
        {u'@', 0x00}, {0x00A3, 0x01}, {u'$', 0x02}, {0x00C7, 0x09}, {u'\n', 0x0A}, {u'\r', 0x0D},
        {u'_', 0x11}, {0x0394, 0x10}, {0x03A3, 0x18}, {u' ', 0x20}, {0x00A4, 0x24}, {u'A', 0x41},
        {0x00A1, 0x40}, {0x00BF, 0x60}, {u'z', 0x7A}, {0x00E0, 0x7F},
        // The extension table.
        {u'^', 0x1B14}, {u'{', 0x1B28}, {u'}', 0x1B29}, {u'\\', 0x1B2F}, {u'[', 0x1B3C}, {u'~', 0x1B3D},
        {u']', 0x1B3E}, {u'|', 0x1B40}, {0x20AC, 0x1B65},
        // Greek capitals that look like Latin ones.
        {0x0391, 0x41}, {0x0397, 0x48}, {0x03A1, 0x50}, {0x03A7, 0x58},
        // No GSM code, although some share their value with a GSM code of another character.
        {0x00E7, -1}, {u'\t', -1}, {0x000C, -1}, {u'`', -1}, {0x007F, -1}, {0x0000, -1}, {0x001B, -1},
        {0x0001, -1}, {0x0410, -1}, {0x00E1, -1}, {0xD83D, -1}, {0xFB01, -1}, {0x03A3 + 0x20, -1},
    };
    for (const EncodeCase& c : cases)
        EXPECT_EQ(QRV_Framework_Alphabet_EncodeGSM(c.unit), c.code) << std::hex << "U+" << unsigned(c.unit);
}

// Whatever encodes must decode to the same character (look-alikes to the Latin capital they stand for):
// a code unit that went out as another GSM character would show the recipient something else.
TEST(GSMAlphabet, EveryEncodedCharacterDecodesBack) {
    int encodable = 0;
    for (unsigned u = 0; u <= 0xFFFF; ++u) {
        const int code = QRV_Framework_Alphabet_EncodeGSM(char16_t(u));
        if (code < 0) continue;
        ++encodable;
        std::vector<quint16> codes;
        if (code > 0x7F) codes = {quint16(code >> 8), quint16(code & 0x7F)};
        else codes = {quint16(code)};
        const char16_t decoded = QRV_Framework_Alphabet_DecodeChar(QRV_Framework_Alphabet_GSM, codes.data(), int(codes.size()));
        const bool lookAlike = u >= 0x0391 && u <= 0x03A7 && decoded < 0x80;
        EXPECT_TRUE(decoded == u || lookAlike) << std::hex << "U+" << u << " decodes as U+" << unsigned(decoded);
    }
    // The 127 characters of the default alphabet (every code but the escape), 9 more of the extension
    // table (its line feed and space are already there) and 14 look-alikes.
    EXPECT_EQ(encodable, 127 + 9 + 14);
}

struct DecodeCase {
    int alphabet;
    std::vector<quint16> codes;
    char16_t unit;
};

TEST(GSMAlphabet, DecodesCodes) {
    const DecodeCase cases[] = {
        {0, {0x00}, u'@'},
        {0, {0x0D}, u'\r'},
        {0, {0x60}, 0x00BF},
        {0, {0x7F}, 0x00E0},
        {0, {0x1B}, 0},                 // the escape waits for its second code
        {0, {0x1B, 0x0A}, u'\n'},
        {0, {0x1B, 0x1B}, u' '},
        {0, {0x1B, 0x65}, 0x20AC},
        {0, {0x1B, 0x41}, u'A'},        // an escape without an extension row shows the default character
        {0, {0x1B, 0x00}, u'@'},
        {1, {0x41}, 0xFFFD},            // 8-bit data carries no characters
        {2, {0x0041}, u'A'},
        {2, {0x20AC}, 0x20AC},
        {2, {0xD83D}, 0xD83D},
        {2, {0x0000}, 0},               // not a character
    };
    for (const DecodeCase& c : cases) {
        EXPECT_EQ(QRV_Framework_Alphabet_DecodeChar(c.alphabet, c.codes.data(), int(c.codes.size())), c.unit)
            << "alphabet " << c.alphabet << " first code " << std::hex << c.codes[0];
    }
}

TEST(GSMAlphabet, TranslatesKnownCodesOnly) {
    char16_t unit = 0;
    EXPECT_TRUE(TranslateGSM(0x1B28, &unit));
    EXPECT_EQ(unit, u'{');
    EXPECT_TRUE(TranslateGSM(0x41, &unit));
    EXPECT_EQ(unit, u'A');
    EXPECT_FALSE(TranslateGSM(0x1B41, &unit));
    EXPECT_FALSE(TranslateGSM(0x80, &unit));
}

TEST(GSMAlphabet, CodeSizes) {
    EXPECT_EQ(QRV_Framework_Alphabet_CharSize(0), 7);
    EXPECT_EQ(QRV_Framework_Alphabet_CharSize(1), 8);
    EXPECT_EQ(QRV_Framework_Alphabet_CharSize(2), 16);
}

TEST(GSMAlphabetDeathTest, UnknownAlphabetIsAProgrammingError) {
    EXPECT_EXIT(QRV_Framework_Alphabet_CharSize(3), ::testing::ExitedWithCode(1), "Assertion Failed");
}

struct ListCase {
    const char* text;
    std::optional<QSet<QString>> items;
};

TEST(ParseList, ReadsQuotedItems) {
    using Set = QSet<QString>;
    const ListCase cases[] = {
        {R"("IRA", "GSM")", Set{"IRA", "GSM"}},
        {R"("IRA","GSM","UCS2")", Set{"IRA", "GSM", "UCS2"}},
        {R"(  "IRA" ,  "GSM"  )", Set{"IRA", "GSM"}},
        {"", Set{}},
        {"   ", Set{}},
        {R"("")", Set{""}},
        {R"("a,b")", Set{"a,b"}},
        {R"("IRA""GSM")", Set{"IRA", "GSM"}},   // items back to back need no comma
        {R"("SM","SM")", Set{"SM"}},
        {R"(,"IRA")", std::nullopt},
        {R"("IRA",)", std::nullopt},
        {R"("IRA",,"GSM")", std::nullopt},
        {",", std::nullopt},
        {R"("IRA)", std::nullopt},
        {"IRA", std::nullopt},
        {R"("IRA";"GSM")", std::nullopt},
        {R"(("IRA"))", std::nullopt},
    };
    for (const ListCase& c : cases) {
        const std::optional<QSet<QString>> items = QRV_Framework_ParseList(QString::fromUtf8(c.text));
        ASSERT_EQ(items.has_value(), c.items.has_value()) << c.text;
        if (items) {
            EXPECT_EQ(*items, *c.items) << c.text;
        }
    }
}

TEST(CharacterSets, ChoosesTheBestOfferedSet) {
    using Set = QSet<QString>;
    const std::pair<Set, int> cases[] = {
        {{"IRA", "GSM", "UCS2"}, 3},
        {{"GSM", "IRA", "HEX"}, 2},
        {{"IRA", "8859-1"}, 1},
        {{"HEX", "PCCP437"}, 0},
        {{}, 0},
        {{"ucs2"}, 0},
    };
    for (const auto& [offered, expected] : cases)
        EXPECT_EQ(QRV_Framework_SelectBestEncoding_InSet(offered), expected) << QStringList(offered.values()).join(',').toStdString();
    // Straight from a "+CSCS:" list.
    EXPECT_EQ(QRV_Framework_SelectBestEncoding_InSet(*QRV_Framework_ParseList(R"("IRA","GSM","UCS2")")), 3);
}

TEST(CharacterSets, NamesTheSets) {
    EXPECT_EQ(QRV_Framework_Encoding_String(1), "IRA");
    EXPECT_EQ(QRV_Framework_Encoding_String(2), "GSM");
    EXPECT_EQ(QRV_Framework_Encoding_String(3), "UCS2");
}

} // namespace
