#include "Modules/SMS/QRV_Framework_SMS_PDUReader.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Modules/SMS/QRV_Framework_SMS_BitBuffer.h"
#include "Text/QRV_Framework_Alphabet.h"

#include <QtCore/QtEndian>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr unsigned semiOctetDigit(unsigned value) {
    return value > 9 ? 0 : value;
}

// An octet of an address: its two characters, low semi-octet first, the filler (15) left out.
struct DigitPair {
    char16_t characters[2];
    quint8 count;
};
constexpr std::array<DigitPair, 256> makeDigitPairs() {
    std::array<DigitPair, 256> pairs{};
    for (unsigned octet = 0; octet < 256; ++octet) {
        DigitPair& pair = pairs[octet];
        for (unsigned value : {octet & 15, octet >> 4}) {
            if (value != 15)
                pair.characters[pair.count++] = char16_t(QRV_Framework_SMS_AddressCharacters[value]);
        }
    }
    return pairs;
}
constexpr std::array<DigitPair, 256> DigitPairs = makeDigitPairs();

// An octet of a time stamp as its two-digit value, low semi-octet first; a semi-octet above 9 counts as 0.
constexpr std::array<quint8, 256> makeTwoDigits() {
    std::array<quint8, 256> values{};
    for (unsigned octet = 0; octet < 256; ++octet)
        values[octet] = quint8(semiOctetDigit(octet & 15) * 10 + semiOctetDigit(octet >> 4));
    return values;
}
constexpr std::array<quint8, 256> TwoDigits = makeTwoDigits();

constexpr bool isLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

constexpr int daysInMonth(int year, int month) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to a date of the Gregorian calendar (the years a time stamp names, 1990 to 2089).
constexpr qint64 daysSinceEpoch(int year, int month, int day) {
    // Counted from 1 March, so that the leap day ends the year.
    const int y = month <= 2 ? year - 1 : year;
    const int era = y / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return qint64(era) * 146097 + dayOfEra - 719468;
}
static_assert(daysSinceEpoch(1970, 1, 1) == 0 && daysSinceEpoch(2000, 3, 1) == 11017 &&
              daysSinceEpoch(1999, 12, 31) == 10956);

// The header keys of the identifiers: two lower-case hexadecimal digits, made once. They refer to a static
// table, so the copies that every record's header makes of its key touch no reference count.
constexpr std::array<char16_t, 512> makeIdentifierDigits() {
    std::array<char16_t, 512> digits{};
    constexpr char16_t hex[] = u"0123456789abcdef";
    for (unsigned i = 0; i < 256; ++i) {
        digits[2 * i] = hex[i >> 4];
        digits[2 * i + 1] = hex[i & 15];
    }
    return digits;
}
constexpr std::array<char16_t, 512> IdentifierDigits = makeIdentifierDigits();

const QString& identifierKey(unsigned identifier) {
    static const std::array<QString, 256> keys = [] {
        std::array<QString, 256> made;
        for (unsigned i = 0; i < 256; ++i)
            made[i] =
                QString::fromRawData(reinterpret_cast<const QChar*>(IdentifierDigits.data() + 2 * i), 2);
        return made;
    }();
    return keys[identifier];
}

// Whether the eight septets in the low 56 bits of a word hold the escape code, tested on the packed
// septets themselves (not on the characters just written, whose read-back would wait for the stores):
// a 7-bit lane is zero after the exclusive or exactly where the escape was.
constexpr quint64 septetLanes(quint64 septet) {
    quint64 lanes = 0;
    for (unsigned k = 0; k < 8; ++k)
        lanes |= septet << (7 * k);
    return lanes;
}
constexpr bool holdsEscape(quint64 word) {
    constexpr quint64 escapes = septetLanes(QRV_Framework_GSM_Escape);
    constexpr quint64 ones = septetLanes(0x01);
    constexpr quint64 highs = septetLanes(0x40);
    const quint64 lanes = (word & 0x00FFFFFFFFFFFFFFULL) ^ escapes;
    return ((lanes - ones) & ~lanes & highs) != 0;
}
static_assert(!holdsEscape(0) && holdsEscape(quint64(0x1B) << 49) && holdsEscape(0x1B) &&
              !holdsEscape(quint64(0x1B) << 56) && !holdsEscape(septetLanes(0x1A)) &&
              !holdsEscape(septetLanes(0x5B)) && holdsEscape(septetLanes(0x1A) ^ (quint64(0x01) << 21)));

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QRV_SMS_WIDE_SEPTETS 1

// Whether the processor (and the system, which saves the registers) has what decodeSeptetsWide uses.
bool hasWideSeptets() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("bmi2");
    return has;
}

// Decodes 32 septets at a time from the packed bits at `position`, as long as at least 32 are left, the
// words read lie within the octets and no escape turns up; answers how many septets it wrote. Each 56-bit
// word is spread into eight octets (pdep), and the 128 characters of the table sit in four registers:
// two 64-entry lookups, chosen between by bit 6 of the code.
__attribute__((target("avx512f,avx512bw,bmi2"))) quint32
decodeSeptetsWide(const quint8* octets, quint32 octetCount, quint32 position, quint32 count,
                  const char16_t* table, char16_t* out) {
    const __m512i low0 = _mm512_loadu_si512(table);
    const __m512i low1 = _mm512_loadu_si512(table + 32);
    const __m512i high0 = _mm512_loadu_si512(table + 64);
    const __m512i high1 = _mm512_loadu_si512(table + 96);
    const __m256i escapes = _mm256_set1_epi8(char(QRV_Framework_GSM_Escape));
    const __m512i bit6 = _mm512_set1_epi16(64);
    constexpr quint64 lanes = 0x7F7F7F7F7F7F7F7FULL;
    quint32 done = 0;
    while (done + 32 <= count && ((position + 3 * 56) >> 3) + 8 <= octetCount) {
        quint64 codes[4];
        for (unsigned k = 0; k < 4; ++k) {
            const quint32 at = position + 56 * k;
            codes[k] = _pdep_u64(qFromLittleEndian<quint64>(octets + (at >> 3)) >> (at & 7), lanes);
        }
        const __m256i packed =
            _mm256_set_epi64x(qint64(codes[3]), qint64(codes[2]), qint64(codes[1]), qint64(codes[0]));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(packed, escapes)) != 0) break;
        const __m512i index = _mm512_cvtepu8_epi16(packed);
        const __m512i low = _mm512_permutex2var_epi16(low0, index, low1);
        const __m512i high = _mm512_permutex2var_epi16(high0, index, high1);
        _mm512_storeu_si512(out + done,
                            _mm512_mask_blend_epi16(_mm512_test_epi16_mask(index, bit6), low, high));
        done += 32;
        position += 32 * 7;
    }
    return done;
}
#endif

const QRV_Framework_SMS_DictionaryShape& addressShape() {
    static const QRV_Framework_SMS_DictionaryShape shape({QRV_Framework_SMS_Address_Number_Key,
                                                          QRV_Framework_SMS_Address_TypeOfNumber_Key,
                                                          QRV_Framework_SMS_Address_NumberingPlan_Key});
    return shape;
}

// An element of the user-data header; a concatenation element has three keys more.
const QRV_Framework_SMS_DictionaryShape& headerElementShape() {
    static const QRV_Framework_SMS_DictionaryShape shape(
        {QRV_Framework_SMS_UDH_Identifier_Key, QRV_Framework_SMS_UDH_Length_Key,
         QRV_Framework_SMS_UDH_Data_Key},
        {QRV_Framework_SMS_UDH_00_ReferenceNumber_Key, QRV_Framework_SMS_UDH_00_MaxSegments_Key,
         QRV_Framework_SMS_UDH_00_CurrentSegment_Key});
    return shape;
}

} // namespace

void QRV_Framework_SMS_PDUReader::FailedBounds() {
    QRV_Assert(false);
}

void QRV_Framework_SMS_PDUReader::Skip(quint32 n) {
    QRV_Assert(n <= BitsLeft());
    m_bitIndex += n;
}

inline quint64 QRV_Framework_SMS_PDUReader::Load64(quint32 first) const {
    const quint32 octets = (m_bitCount + 7) / 8;
    if (first + 8 <= octets) return qFromLittleEndian<quint64>(m_octets + first);
    quint64 word = 0;
    for (quint32 i = 0; first + i < octets; ++i)
        word |= quint64(m_octets[first + i]) << (8 * i);
    return word;
}

std::optional<QByteArray> QRV_Framework_SMS_PDUReader::ReadOctets(quint32 count) {
    QRV_Assert(m_bitIndex % 8 == 0);
    if (quint64(count) * 8 > BitsLeft()) return std::nullopt;
    QByteArray octets(reinterpret_cast<const char*>(m_octets) + m_bitIndex / 8, qsizetype(count));
    m_bitIndex += count * 8;
    return octets;
}

std::optional<QVariantMap> QRV_Framework_SMS_PDUReader::ReadAddress(bool serviceCentre) {
    QRV_Assert(m_bitIndex % 8 == 0);
    if (BitsLeft() < 8) return std::nullopt;
    const unsigned length = ReadBits(8);
    // A service-centre length of 0 is how a PDU says that it names no service centre.
    if (serviceCentre && length == 0) return QVariantMap();
    if (BitsLeft() < 8) return std::nullopt;
    const unsigned type = ReadBits(8);
    const int numberingPlan = int(type & 15);
    const int typeOfNumber = int((type >> 4) & 7);
    if ((type & 0x80) == 0) return std::nullopt;

    // Where the address ends: the service-centre length counts octets (the type octet included), the TP
    // length counts semi-octets of the value, which is padded to whole octets. Either way the value is
    // whole octets.
    const quint32 bodyBits = serviceCentre ? (length - 1) * 8 : (length + (length & 1)) * 4;
    if (bodyBits > BitsLeft()) return std::nullopt;
    const quint32 end = m_bitIndex + bodyBits;

    QString number;
    if (typeOfNumber == 5) {
        // Alphanumeric: packed GSM text. In the TP form the length counts the semi-octets it occupies.
        const quint32 textBits = serviceCentre ? bodyBits : length * 4;
        std::optional<QString> text =
            DecodeString(QRV_Framework_Alphabet_GSM, textBits, TrailingEscape::Undecodable);
        m_bitIndex = end;
        if (!text) return QVariantMap();
        number = std::move(*text);
    } else if (typeOfNumber == 7) {
        // Reserved: nothing to read, but the next field starts after it.
        m_bitIndex = end;
        return QVariantMap();
    } else {
        // Digits a pair at a time: one octet holds two semi-octets, the low one first.
        const quint32 octets = bodyBits / 8;
        const quint8* digits = m_octets + m_bitIndex / 8;
        qsizetype length = typeOfNumber == 1 ? 1 : 0;
        for (quint32 i = 0; i < octets; ++i)
            length += DigitPairs[digits[i]].count;
        number = QString(length, Qt::Uninitialized);
        char16_t* out = reinterpret_cast<char16_t*>(number.data());
        if (typeOfNumber == 1) *out++ = u'+';
        for (quint32 i = 0; i < octets; ++i) {
            const DigitPair& pair = DigitPairs[digits[i]];
            for (quint8 k = 0; k < pair.count; ++k)
                *out++ = pair.characters[k];
        }
        m_bitIndex = end;
    }
    return addressShape().make(std::move(number), qint64(typeOfNumber), qint64(numberingPlan));
}

std::optional<QDateTime> QRV_Framework_SMS_PDUReader::ReadTimestamp() {
    QRV_Assert(m_bitIndex % 8 == 0);
    constexpr quint32 Octets = 7;
    if (BitsLeft() < Octets * 8) return std::nullopt;
    const quint8* octets = m_octets + m_bitIndex / 8;
    if (std::all_of(octets, octets + Octets, [](quint8 octet) { return octet == 0; })) {
        // Some service centres send no time at all as zeros; the message is whole without one.
        m_bitIndex += Octets * 8;
        return QDateTime();
    }
    const int shortYear = TwoDigits[octets[0]];
    const int year = shortYear < 90 ? 2000 + shortYear : 1900 + shortYear;
    struct Field {
        int low, high;
    };
    static constexpr Field ranges[] = {{1, 12}, {1, 31}, {0, 23}, {0, 59}, {0, 60}};
    int fields[5];
    for (int i = 0; i < 5; ++i) {
        fields[i] = TwoDigits[octets[1 + i]];
        if (fields[i] < ranges[i].low || fields[i] > ranges[i].high) return std::nullopt;
    }
    // The time zone in quarters of an hour; bit 3 of its first semi-octet is the sign.
    const quint8 zone = octets[6];
    const int quarters = int((zone & 7) * 10 + semiOctetDigit(zone >> 4)) * ((zone & 8) ? -1 : 1);
    // A day the month does not have (31 April) is as much out of range as month 13.
    if (fields[1] > daysInMonth(year, fields[0])) return std::nullopt;
    m_bitIndex += Octets * 8;
    // The service centre's local time, less its offset from UTC; a leap second counts into the next minute.
    const qint64 seconds = daysSinceEpoch(year, fields[0], fields[1]) * 86400 + fields[2] * 3600 +
                           fields[3] * 60 + fields[4] - qint64(quarters) * 900;
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000, Qt::UTC);
}

std::optional<QVariantMap>
QRV_Framework_SMS_PDUReader::ReadUserdataHeader(std::optional<Concatenation>* concatenation) {
    QRV_Assert(m_bitIndex % 8 == 0);
    if (BitsLeft() < 8) return std::nullopt;
    const unsigned headerLength = ReadBits(8);
    QRV_Framework_SMS_DictionaryBuilder header;
    std::optional<Concatenation> found[2]; // the last accepted 00 and 08
    int remaining = int(headerLength);
    while (remaining > 0) {
        if (BitsLeft() < 16) return std::nullopt;
        const unsigned identifier = ReadBits(8);
        const unsigned length = ReadBits(8);
        // An element whose data runs past the PDU is left out; the walk goes on after its length octet.
        if (length * 8 <= BitsLeft()) {
            const quint8* data = m_octets + m_bitIndex / 8;
            m_bitIndex += length * 8;
            // Only the concatenation elements are checked (and dropped when they fail); every other
            // element is kept as it is.
            std::optional<Concatenation> element;
            const bool isConcatenation = identifier == 0x00 || identifier == 0x08;
            if (isConcatenation) element = ConcatenationOf(identifier, data, length);
            if (!isConcatenation || element) {
                const auto number = [&](unsigned Concatenation::*field) {
                    return element ? std::optional<qint64>(qint64((*element).*field)) : std::nullopt;
                };
                header.add(identifierKey(identifier),
                           headerElementShape().make(
                               qint64(identifier), qint64(length),
                               QByteArray(reinterpret_cast<const char*>(data), qsizetype(length)),
                               number(&Concatenation::reference), number(&Concatenation::parts),
                               number(&Concatenation::part)));
                if (element) found[identifier == 0x00 ? 0 : 1] = element;
            }
        }
        remaining -= int(length) + 2;
    }
    if (remaining != 0) QRV_Log(QRV_Log_Error, "Invalid TP-User Data");
    header.add(QRV_Framework_SMS_UDH_Length_Key, qint64(headerLength));
    if (concatenation) *concatenation = found[0] ? found[0] : found[1];
    return header.take();
}

std::optional<QString> QRV_Framework_SMS_PDUReader::DecodeString(int alphabet, quint32 bits,
                                                                 TrailingEscape trailingEscape) {
    const unsigned size = unsigned(QRV_Framework_Alphabet_CharSize(alphabet));
    if (bits > BitsLeft()) return std::nullopt;
    const quint32 end = m_bitIndex + bits;
    const quint32 count = bits / size;
    QString text(qsizetype(count), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    qsizetype length = 0;
    switch (alphabet) {
    case QRV_Framework_Alphabet_GSM: {
        const char16_t* const table = QRV_Framework_GSM_DefaultAlphabet.data();
        const quint32 octets = (m_bitCount + 7) / 8;
        quint32 position = m_bitIndex;
        quint32 i = 0;
#ifdef QRV_SMS_WIDE_SEPTETS
        if (count >= 32 && hasWideSeptets()) {
            i = decodeSeptetsWide(m_octets, octets, position, count, table, out);
            length = qsizetype(i);
            position += 7 * i;
        }
#endif
        // Whole groups of eight septets from one 64-bit word, as long as no escape turns up: the group
        // that holds one is decoded again a septet at a time below.
        while (i + 8 <= count && (position >> 3) + 8 <= octets) {
            const quint64 word = qFromLittleEndian<quint64>(m_octets + (position >> 3)) >> (position & 7);
            if (holdsEscape(word)) break;
            char16_t* group = out + length;
            for (unsigned k = 0; k < 8; ++k)
                group[k] = table[(word >> (7 * k)) & 0x7F];
            length += 8;
            i += 8;
            position += 56;
        }
        bool escaped = false;
        for (; i < count; ++i, position += 7) {
            const unsigned code = unsigned(Load64(position >> 3) >> (position & 7)) & 0x7F;
            if (escaped) {
                out[length++] = QRV_Framework_GSM_ExtensionAlphabet[code];
                escaped = false;
            } else if (code == QRV_Framework_GSM_Escape) {
                escaped = true;
            } else {
                out[length++] = table[code];
            }
        }
        if (escaped && trailingEscape == TrailingEscape::Undecodable) return std::nullopt;
        break;
    }
    case QRV_Framework_Alphabet_UCS2:
        // Big-endian: the high octet comes first. The code unit 0000 is no character.
        if (m_bitIndex % 8 == 0) {
            qFromBigEndian<quint16>(m_octets + m_bitIndex / 8, count, out);
            if (std::find(out, out + count, u'\0') != out + count) return std::nullopt;
            length = count;
        } else {
            for (quint32 i = 0; i < count; ++i) {
                const quint32 pair = ReadBits(16);
                const char16_t unit = char16_t((pair & 0xFF) << 8 | pair >> 8);
                if (unit == 0) return std::nullopt;
                out[length++] = unit;
            }
        }
        break;
    default:
        for (quint32 i = 0; i < count; ++i) {
            const quint16 code = quint16(ReadBits(size));
            out[length++] = QRV_Framework_Alphabet_DecodeChar(alphabet, &code, 1);
        }
        break;
    }
    m_bitIndex = end; // the bits fewer than one code are skipped
    text.truncate(length);
    return text;
}

std::optional<QRV_Framework_SMS_PDUReader::Concatenation>
QRV_Framework_SMS_PDUReader::ConcatenationOf(unsigned identifier, const quint8* data, quint32 length) {
    Concatenation concatenation;
    if (identifier == 0x00 && length == 3) {
        concatenation = {data[0], data[1], data[2]};
    } else if (identifier == 0x08 && length == 4) {
        concatenation = {unsigned(data[0]) << 8 | data[1], data[2], data[3]};
    } else {
        return std::nullopt;
    }
    if (concatenation.parts == 0 || concatenation.part == 0 || concatenation.part > concatenation.parts)
        return std::nullopt;
    return concatenation;
}

QRV_Framework_SMS_DictionaryShape::QRV_Framework_SMS_DictionaryShape(std::initializer_list<QString> required,
                                                                     std::initializer_list<QString> optional)
    : m_required(quint32(required.size())), m_optional(quint32(optional.size())) {
    QRV_Assert(m_optional <= 8 && m_required + m_optional <= 255);
    std::vector<QString> keys(required);
    keys.insert(keys.end(), optional.begin(), optional.end());
    m_maps.resize(size_t(1) << m_optional);
    for (quint32 present = 0; present < m_maps.size(); ++present) {
        std::map<QString, quint8> valueOf;
        for (quint32 i = 0; i < keys.size(); ++i) {
            if (i >= m_required && !(present & (1u << (i - m_required)))) continue;
            const bool added = valueOf.emplace(keys[i], quint8(i)).second;
            QRV_Assert(added); // each key once
        }
        Map& map = m_maps[present];
        for (const auto& [key, value] : valueOf) {
            map.keys.emplace(key, QVariant());
            map.values.push_back(value);
        }
    }
}
