// The one character mapping between UTF-16 code units and the GSM 7-bit default alphabet (with its
// extension table), shared by the SMS codec and the modem phonebook.
#pragma once

#include <QtCore/QtGlobal>

#include <array>

// Alphabet numbers of the SMS engine.
enum QRV_Framework_Alphabet {
    QRV_Framework_Alphabet_GSM = 0,    // GSM 7-bit default alphabet, 7-bit codes
    QRV_Framework_Alphabet_8Bit = 1,   // 8-bit data, 8-bit codes
    QRV_Framework_Alphabet_UCS2 = 2,   // UTF-16 code units, 16-bit codes
};

// The escape code of the GSM alphabet: the next code is read in the extension table.
constexpr quint16 QRV_Framework_GSM_Escape = 0x1B;

// 7, 8 or 16 bits; any other alphabet number is a fatal internal error.
int QRV_Framework_Alphabet_CharSize(int alphabet);

// One UTF-16 code unit from the codes (one per octet for alphabets 0 and 1, a 16-bit unit for alphabet
// 2), or 0 when the codes are an escape that waits for its second code (alphabet 0) or the code unit
// 0000 (alphabet 2, not a character). Unknown codes give U+FFFD. Counts other than 1 (or 2 after an
// escape, alphabet 0) are a fatal internal error.
char16_t QRV_Framework_Alphabet_DecodeChar(int alphabet, const quint16* codes, int count);

// The GSM code of a code unit: 0x00..0x7F, 0x1Bxx for the extension table, or -1 when the character has
// no GSM code. Greek capitals that look like Latin capitals go out as those.
int QRV_Framework_Alphabet_EncodeGSM(char16_t unit);

// The Unicode code unit a GSM code stands for (0x00..0x7F or 0x1Bxx).
bool TranslateGSM(quint16 code, char16_t* unit);

// The default alphabet decoded, one entry per 7-bit code (the escape stands for U+001B here), for text
// decoders that look codes up in bulk.
extern const std::array<char16_t, 128> QRV_Framework_GSM_DefaultAlphabet;
// The code after an escape decoded, one entry per 7-bit code: the extension table's character, else the
// default alphabet's (an unknown escape shows the character of the default alphabet).
extern const std::array<char16_t, 128> QRV_Framework_GSM_ExtensionAlphabet;
