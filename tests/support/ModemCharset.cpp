/*
 * Converts phonebook and service texts between QString and the bytes of a modem character set.
 * encode and decode choose the conversion by the upper-cased set name and fall back to the GSM
 * alphabet for a name they do not know. toGsm and fromGsm work with two tables, the default
 * alphabet indexed by septet and an extension list reached through the escape 0x1B, and the "HEX"
 * set is the same GSM bytes written as hexadecimal digits. No state is kept between calls.
 */
#include "support/ModemCharset.h"

#include <cctype>

namespace {

// GSM 03.38 default alphabet, indexed by septet.
const char16_t kGsmDefault[128] = {
    u'@',    u'\u00A3', u'$',      u'\u00A5', u'\u00E8', u'\u00E9', u'\u00F9', u'\u00EC',
    u'\u00F2', u'\u00C7', u'\n',   u'\u00D8', u'\u00F8', u'\r',     u'\u00C5', u'\u00E5',
    u'\u0394', u'_',    u'\u03A6', u'\u0393', u'\u039B', u'\u03A9', u'\u03A0', u'\u03A8',
    u'\u03A3', u'\u0398', u'\u039E', u'\u001B', u'\u00C6', u'\u00E6', u'\u00DF', u'\u00C9',
    u' ',    u'!',      u'"',      u'#',      u'\u00A4', u'%',      u'&',      u'\'',
    u'(',    u')',      u'*',      u'+',      u',',      u'-',      u'.',      u'/',
    u'0',    u'1',      u'2',      u'3',      u'4',      u'5',      u'6',      u'7',
    u'8',    u'9',      u':',      u';',      u'<',      u'=',      u'>',      u'?',
    u'\u00A1', u'A',    u'B',      u'C',      u'D',      u'E',      u'F',      u'G',
    u'H',    u'I',      u'J',      u'K',      u'L',      u'M',      u'N',      u'O',
    u'P',    u'Q',      u'R',      u'S',      u'T',      u'U',      u'V',      u'W',
    u'X',    u'Y',      u'Z',      u'\u00C4', u'\u00D6', u'\u00D1', u'\u00DC', u'\u00A7',
    u'\u00BF', u'a',    u'b',      u'c',      u'd',      u'e',      u'f',      u'g',
    u'h',    u'i',      u'j',      u'k',      u'l',      u'm',      u'n',      u'o',
    u'p',    u'q',      u'r',      u's',      u't',      u'u',      u'v',      u'w',
    u'x',    u'y',      u'z',      u'\u00E4', u'\u00F6', u'\u00F1', u'\u00FC', u'\u00E0',
};

// A character sent as two septets, the escape 0x1B and then this septet: the euro sign becomes 1B
// 65.
struct Extension {
    char16_t ch;
    char septet;
};
const Extension kGsmExtension[] = {
    {u'^', 0x14}, {u'{', 0x28}, {u'}', 0x29}, {u'\\', 0x2F}, {u'[', 0x3C},
    {u'~', 0x3D}, {u']', 0x3E}, {u'|', 0x40}, {u'\u20AC', 0x65},
};

bool fromHex(const QByteArray& bytes, int unit, QByteArray* out)
{
    // unit is the number of digits one character takes, 4 for UCS2 and 2 for HEX. The digits are
    // checked here because QByteArray::fromHex skips characters that are not hexadecimal instead
    // of failing. Empty input passes and gives empty output.
    if (bytes.size() % unit != 0) return false;
    for (char c : bytes)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    *out = QByteArray::fromHex(bytes);
    return true;
}

} // namespace

QByteArray ModemCharset::toGsm(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        int septet = -1;
        // Index 0x1B is left out, so an escape character in the text becomes '?' and cannot turn
        // the septet after it into an extension.
        for (int i = 0; i < 128; ++i)
            if (kGsmDefault[i] == c && i != 0x1B) {
                septet = i;
                break;
            }
        if (septet >= 0) {
            out.append(char(septet));
            continue;
        }
        bool done = false;
        for (const Extension& e : kGsmExtension)
            if (e.ch == c) {
                out.append(char(0x1B));
                out.append(e.septet);
                done = true;
                break;
            }
        // The loop goes by UTF-16 units, so a character outside the basic plane gives two '?'. The
        // code of '?' is 0x3F in the GSM alphabet as in ASCII.
        if (!done) out.append('?');
    }
    return out;
}

QString ModemCharset::fromGsm(const QByteArray& septets)
{
    QString out;
    out.reserve(septets.size());
    for (qsizetype i = 0; i < septets.size(); ++i) {
        // The top bit is dropped, which keeps the index inside the 128 entries.
        const int s = static_cast<unsigned char>(septets[i]) & 0x7F;
        // An escape as the last septet has nothing to combine with and falls through to the
        // default table, where it reads as U+001B.
        if (s == 0x1B && i + 1 < septets.size()) {
            const char next = char(static_cast<unsigned char>(septets[i + 1]) & 0x7F);
            bool found = false;
            for (const Extension& e : kGsmExtension)
                if (e.septet == next) {
                    out.append(QChar(e.ch));
                    found = true;
                    break;
                }
            if (found) {
                // Steps over the second septet of the pair; the loop's own increment passes the
                // escape.
                ++i;
                continue;
            }
            out.append(QChar(u' ')); // an unknown escape reads as a blank, as the alphabet says
            ++i;
            continue;
        }
        out.append(QChar(kGsmDefault[s]));
    }
    return out;
}

QByteArray ModemCharset::encode(const QString& text, const QString& charset)
{
    const QString cs = charset.toUpper();
    if (cs == QLatin1String("UCS2")) {
        QByteArray raw;
        raw.reserve(text.size() * 2);
        // High byte first, four digits for each UTF-16 unit: U+00E9 becomes "00E9", and a
        // surrogate pair becomes eight digits.
        for (QChar c : text) {
            raw.append(char(c.unicode() >> 8));
            raw.append(char(c.unicode() & 0xFF));
        }
        return raw.toHex().toUpper();
    }
    if (cs == QLatin1String("HEX")) return toGsm(text).toHex().toUpper();
    if (cs == QLatin1String("UTF-8")) return text.toUtf8();
    if (cs == QLatin1String("8859-1")) {
        QByteArray out;
        for (QChar c : text) out.append(c.unicode() < 256 ? char(c.unicode()) : '?');
        return out;
    }
    if (cs == QLatin1String("IRA")) {
        QByteArray out;
        // Control characters such as a line feed are replaced too, since only 0x20 to 0x7E pass.
        for (QChar c : text) out.append(c.unicode() >= 0x20 && c.unicode() < 0x7F ? char(c.unicode()) : '?');
        return out;
    }
    return toGsm(text);
}

QString ModemCharset::decode(const QByteArray& bytes, const QString& charset, bool* ok)
{
    if (ok) *ok = true;
    const QString cs = charset.toUpper();
    QByteArray raw;
    if (cs == QLatin1String("UCS2")) {
        if (!fromHex(bytes, 4, &raw)) {
            if (ok) *ok = false;
            return {};
        }
        QString out;
        // Two bytes make one unit: "0041" is 00 41 and reads as 'A'. The casts keep a byte above
        // 0x7F from being sign-extended into the high half.
        for (qsizetype i = 0; i + 1 < raw.size(); i += 2)
            out.append(QChar(char16_t((static_cast<unsigned char>(raw[i]) << 8) | static_cast<unsigned char>(raw[i + 1]))));
        return out;
    }
    if (cs == QLatin1String("HEX")) {
        if (!fromHex(bytes, 2, &raw)) {
            if (ok) *ok = false;
            return {};
        }
        return fromGsm(raw);
    }
    if (cs == QLatin1String("UTF-8")) return QString::fromUtf8(bytes);
    if (cs == QLatin1String("8859-1")) return QString::fromLatin1(bytes);
    if (cs == QLatin1String("IRA")) return QString::fromLatin1(bytes);
    return fromGsm(bytes);
}
