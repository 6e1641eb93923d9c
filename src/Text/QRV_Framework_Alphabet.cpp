#include "Text/QRV_Framework_Alphabet.h"

#include "Core/QRV_Framework_Assert.h"

#include <array>

namespace {

struct GSMRow {
    quint16 code;
    char16_t unit;
};

// Every GSM code whose character differs from the code's own value, in the order of the codes, then the
// extension table. Line feed and space have rows although their values are equal, so that encoding finds
// them here before their extension codes.
constexpr GSMRow GSMUnicodeTranslation[] = {
    {0x00, 0x0040}, {0x01, 0x00A3}, {0x02, 0x0024}, {0x03, 0x00A5}, {0x04, 0x00E8}, {0x05, 0x00E9},
    {0x06, 0x00F9}, {0x07, 0x00EC}, {0x08, 0x00F2}, {0x09, 0x00C7}, {0x0A, 0x000A}, {0x0B, 0x00D8},
    {0x0C, 0x00F8}, {0x0E, 0x00C5}, {0x0F, 0x00E5}, {0x10, 0x0394}, {0x11, 0x005F}, {0x12, 0x03A6},
    {0x13, 0x0393}, {0x14, 0x039B}, {0x15, 0x03A9}, {0x16, 0x03A0}, {0x17, 0x03A8}, {0x18, 0x03A3},
    {0x19, 0x0398}, {0x1A, 0x039E}, {0x1C, 0x00C6}, {0x1D, 0x00E6}, {0x1E, 0x00DF}, {0x1F, 0x00C9},
    {0x20, 0x0020}, {0x24, 0x00A4}, {0x40, 0x00A1}, {0x5B, 0x00C4}, {0x5C, 0x00D6}, {0x5D, 0x00D1},
    {0x5E, 0x00DC}, {0x5F, 0x00A7}, {0x60, 0x00BF}, {0x7B, 0x00E4}, {0x7C, 0x00F6}, {0x7D, 0x00F1},
    {0x7E, 0x00FC}, {0x7F, 0x00E0},
    // Extension table.
    {0x1B0A, 0x000A}, {0x1B14, 0x005E}, {0x1B1B, 0x0020}, {0x1B28, 0x007B}, {0x1B29, 0x007D},
    {0x1B2F, 0x005C}, {0x1B3C, 0x005B}, {0x1B3D, 0x007E}, {0x1B3E, 0x005D}, {0x1B40, 0x007C},
    {0x1B65, 0x20AC},
};
static_assert(std::size(GSMUnicodeTranslation) == 55);

// Greek capitals whose glyphs equal Latin capitals; the GSM alphabet leaves them out for that reason.
constexpr GSMRow UnicodeReplacements[] = {
    {0x0391, u'A'}, {0x0392, u'B'}, {0x0395, u'E'}, {0x0396, u'Z'}, {0x0397, u'H'}, {0x0399, u'I'},
    {0x039A, u'K'}, {0x039C, u'M'}, {0x039D, u'N'}, {0x039F, u'O'}, {0x03A1, u'P'}, {0x03A4, u'T'},
    {0x03A5, u'Y'}, {0x03A7, u'X'},
};
static_assert(std::size(UnicodeReplacements) == 14);

// Codes of the default alphabet that have no row stand for the code unit of the same value, except the
// escape, which is no character.
constexpr bool isSelfCode(unsigned code) {
    return code == 0x0D || (code >= 0x21 && code <= 0x23) || (code >= 0x25 && code <= 0x3F) ||
           (code >= 0x41 && code <= 0x5A) || (code >= 0x61 && code <= 0x7A);
}

// The default alphabet decoded, one entry per code.
constexpr std::array<char16_t, 128> makeDecodeTable() {
    std::array<char16_t, 128> table{};
    std::array<bool, 128> hit{};
    for (unsigned code = 0; code < 128; ++code) table[code] = char16_t(code);
    for (const GSMRow& row : GSMUnicodeTranslation) {
        if (row.code < 128 && !hit[row.code]) {
            table[row.code] = row.unit;
            hit[row.code] = true;
        }
    }
    return table;
}

// The code after an escape: its extension row, else the default alphabet.
constexpr std::array<char16_t, 128> makeExtensionTable() {
    std::array<char16_t, 128> table = makeDecodeTable();
    std::array<bool, 128> hit{};
    for (const GSMRow& row : GSMUnicodeTranslation) {
        if ((row.code >> 8) == QRV_Framework_GSM_Escape && !hit[row.code & 0x7F]) {
            table[row.code & 0x7F] = row.unit;
            hit[row.code & 0x7F] = true;
        }
    }
    return table;
}

// Every character with a GSM code lies below U+0400 except the euro sign; the table covers that range so
// that encoding is one look-up. Rows are taken in order (the first hit wins); a code unit below U+0080
// without a row is its own code only where that code decodes back to it: a tab, a form feed or a grave
// accent must not go out as whatever GSM character shares its value.
constexpr unsigned EncodeTableSize = 0x400;
constexpr int lookupRow(char16_t unit) {
    for (const GSMRow& row : GSMUnicodeTranslation)
        if (row.unit == unit) return row.code;
    if (unit < 0x80 && isSelfCode(unit)) return unit;
    return -1;
}
constexpr std::array<qint16, EncodeTableSize> makeEncodeTable() {
    std::array<qint16, EncodeTableSize> table{};
    for (unsigned unit = 0; unit < EncodeTableSize; ++unit) {
        char16_t replaced = char16_t(unit);
        for (const GSMRow& row : UnicodeReplacements) {
            if (row.code == unit) {
                replaced = row.unit;
                break;
            }
        }
        table[unit] = qint16(lookupRow(replaced));
    }
    return table;
}
constexpr std::array<qint16, EncodeTableSize> EncodeTable = makeEncodeTable();

} // namespace

extern constexpr std::array<char16_t, 128> QRV_Framework_GSM_DefaultAlphabet = makeDecodeTable();
extern constexpr std::array<char16_t, 128> QRV_Framework_GSM_ExtensionAlphabet = makeExtensionTable();

int QRV_Framework_Alphabet_CharSize(int alphabet) {
    switch (alphabet) {
    case QRV_Framework_Alphabet_GSM: return 7;
    case QRV_Framework_Alphabet_8Bit: return 8;
    case QRV_Framework_Alphabet_UCS2: return 16;
    }
    QRV_Assert(false);
}

bool TranslateGSM(quint16 code, char16_t* unit) {
    if (code < 128) {
        *unit = QRV_Framework_GSM_DefaultAlphabet[code];
        return true;
    }
    for (const GSMRow& row : GSMUnicodeTranslation) {
        if (row.code == code) {
            *unit = row.unit;
            return true;
        }
    }
    return false;
}

char16_t QRV_Framework_Alphabet_DecodeChar(int alphabet, const quint16* codes, int count) {
    switch (alphabet) {
    case QRV_Framework_Alphabet_8Bit:
        QRV_Assert(count == 1);
        return 0xFFFD;   // 8-bit data carries no characters
    case QRV_Framework_Alphabet_UCS2:
        QRV_Assert(count == 1);
        return char16_t(codes[0]);
    case QRV_Framework_Alphabet_GSM: break;
    default: QRV_Assert(false);
    }
    QRV_Assert(count == 1 || (count == 2 && codes[0] == QRV_Framework_GSM_Escape));
    char16_t unit = 0xFFFD;
    if (codes[0] != QRV_Framework_GSM_Escape) {
        TranslateGSM(codes[0], &unit);
        return unit;
    }
    if (count == 1) return 0;
    // An escape to a code without an extension row shows the character of the default alphabet.
    const quint16 second = codes[1] & 0x7F;
    if (!TranslateGSM(quint16(0x1B00 | second), &unit)) TranslateGSM(second, &unit);
    return unit;
}

int QRV_Framework_Alphabet_EncodeGSM(char16_t unit) {
    if (unit < EncodeTableSize) return EncodeTable[unit];
    return lookupRow(unit);
}
