/*
 * Keeps a run of bits, packed from the lowest bit of each octet upward, with one cursor that
 * reading and writing share. Factory functions fill a buffer from octets, a bit range or
 * hexadecimal text, and the read calls then consume fields from the cursor on, so they must come
 * in the order of the fields. Larger fields are parsed by a short-lived
 * QRV_Framework_SMS_PDUReader over the same octets, whose final position becomes the new cursor.
 * Decoding a concatenation element works on its map alone and leaves the cursor where it was.
 */
#include "Modules/SMS/QRV_Framework_SMS_BitBuffer.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Modules/SMS/QRV_Framework_SMS_PDUReader.h"
#include "Text/QRV_Framework_Alphabet.h"

#include <QtCore/QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// The 64-bit parameter keeps the addition of 7 from wrapping for counts near the 32-bit limit. 13
// bits give 16, and 16 stay 16.
constexpr quint32 roundUpToOctets(quint64 bits) {
    return quint32((bits + 7) / 8 * 8);
}

int smsHexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

// Completes a concatenation element from its "UDH Data" when the data is a valid one.
bool completeConcatenation(unsigned identifier, QVariantMap& element) {
    const QByteArray data = element.value(QRV_Framework_SMS_UDH_Data_Key).toByteArray();
    const std::optional<QRV_Framework_SMS_PDUReader::Concatenation> concatenation =
        QRV_Framework_SMS_PDUReader::ConcatenationOf(
            identifier, reinterpret_cast<const quint8*>(data.constData()), quint32(data.size()));
    // Nothing has been inserted yet, so an element with invalid data stays exactly as it was.
    if (!concatenation) return false;
    element.insert(QRV_Framework_SMS_UDH_00_ReferenceNumber_Key, qint64(concatenation->reference));
    element.insert(QRV_Framework_SMS_UDH_00_MaxSegments_Key, qint64(concatenation->parts));
    element.insert(QRV_Framework_SMS_UDH_00_CurrentSegment_Key, qint64(concatenation->part));
    return true;
}

} // namespace

// The octet count is taken from m_bufferSize, so that member has to be declared before m_bitData.
QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer(quint32 capacityBits)
    : m_bufferSize(roundUpToOctets(capacityBits)), m_bitData(qsizetype(m_bufferSize / 8)) {
    std::memset(m_bitData.data(), 0, size_t(m_bitData.size()));
}

// A size of zero is a caller's error here, while the forms taking octets or text answer null for
// empty input.
QRV_Framework_SMS_BitBuffer::Ref
QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_InitWithSize(quint32 bits) {
    QRV_Assert(bits != 0);
    return std::make_shared<QRV_Framework_SMS_BitBuffer>(bits);
}

QRV_Framework_SMS_BitBuffer::Ref
QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_InitWithBytes(const quint8* bytes, quint32 count) {
    // 0x1FFFFFFF octets are 0xFFFFFFF8 bits, the largest whole-octet count that fits in 32 bits.
    if (count == 0 || count > 0x1FFFFFFF) return nullptr;
    auto buffer = std::make_shared<QRV_Framework_SMS_BitBuffer>(count * 8);
    std::memcpy(buffer->m_bitData.data(), bytes, count);
    buffer->m_bitCount = count * 8;
    return buffer;
}

QRV_Framework_SMS_BitBuffer::Ref
QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_InitWithBytes(const QByteArray& bytes) {
    // Checked before the cast, which would otherwise cut a larger size down to a plausible small
    // one.
    if (bytes.size() > 0x1FFFFFFF) return nullptr;
    return QRV_Framework_SMS_BitBuffer_InitWithBytes(reinterpret_cast<const quint8*>(bytes.constData()),
                                                     quint32(bytes.size()));
}

// Copies count bits so that the bit at firstBit becomes bit 0 of the new buffer. With firstBit 10
// and count 7 it starts at octet 1 with shift 2, joins the upper six bits of that octet with the
// lowest bit of the next, and masks the result to seven bits. The source must hold firstBit +
// count bits, and count must not be zero.
QRV_Framework_SMS_BitBuffer::Ref
QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_InitWithBits(const quint8* octets, quint32 firstBit,
                                                                      quint32 count) {
    auto buffer = QRV_Framework_SMS_BitBuffer_InitWithSize(count);
    quint8* out = buffer->m_bitData.data();
    const quint8* in = octets + firstBit / 8;
    const unsigned shift = firstBit % 8;
    const quint32 outOctets = (count + 7) / 8;
    // Aligned input needs its own branch, because the word loop would shift by 64 bits, which is
    // undefined.
    if (shift == 0) {
        std::memcpy(out, in, outOctets);
    } else {
        // Each octet from two neighbours of the source, never reading an octet the bits do not touch.
        const quint32 inOctets = (shift + count + 7) / 8;
        quint32 i = 0;
        // The first condition keeps in[i + 8] inside the source, the second keeps the eight
        // written octets inside the target.
        for (; i + 8 < inOctets && i + 8 <= outOctets; i += 8) {
            // Loading as little-endian puts the earliest octet lowest on every host, so the right
            // shift moves later bits down across octet borders. The ninth octet supplies the top
            // shift bits.
            const quint64 word = qFromLittleEndian<quint64>(in + i) >> shift | quint64(in[i + 8])
                                                                                   << (64 - shift);
            qToLittleEndian(word, out + i);
        }
        const quint32 paired = std::min(outOctets, inOctets - 1);
        for (; i < paired; ++i)
            out[i] = quint8(unsigned(in[i]) >> shift | unsigned(in[i + 1]) << (8 - shift));
        // The last source octet has no right neighbour. With shift 1 and count 5 the source is a
        // single octet, paired is 0 and this line does all the work.
        if (paired < outOctets) out[paired] = quint8(unsigned(in[paired]) >> shift);
    }
    // The spare bits of the last octet are zero, as if the bits had been written one by one.
    if (count % 8) out[outOctets - 1] &= quint8((1u << (count % 8)) - 1);
    buffer->m_bitCount = count;
    return buffer;
}

QRV_Framework_SMS_BitBuffer::Ref
QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_InitWithString(const QChar* characters,
                                                                        qsizetype count) {
    // Two digits make one octet, so an odd length is refused. The upper limit keeps count * 4
    // within 32 bits.
    if (count <= 0 || count % 2 != 0 || count > 0x3FFFFFFF) return nullptr;
    auto buffer = std::make_shared<QRV_Framework_SMS_BitBuffer>(quint32(count * 4));
    for (qsizetype i = 0; i < count; i += 2) {
        const int high = smsHexValue(characters[i].unicode());
        const int low = smsHexValue(characters[i + 1].unicode());
        // One bad character rejects the whole text, and the partly filled buffer is dropped.
        if (high < 0 || low < 0) return nullptr;
        buffer->m_bitData[i / 2] = quint8(high << 4 | low);
    }
    buffer->m_bitCount = quint32(count * 4);
    return buffer;
}

QRV_Framework_SMS_BitBuffer::Ref
QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_InitWithString(const QString& text) {
    return QRV_Framework_SMS_BitBuffer_InitWithString(text.constData(), text.size());
}

// An index equal to m_bitCount is allowed and means that nothing is left to read.
void QRV_Framework_SMS_BitBuffer::SetBitIndex(quint32 index) {
    QRV_Assert(index <= m_bitCount);
    m_bitIndex = index;
}

// Returns a copy from bit 0, whatever the cursor, with a partial last octet included: 12 bits give
// two octets.
QByteArray QRV_Framework_SMS_BitBuffer::BitData() const {
    return QByteArray(reinterpret_cast<const char*>(m_bitData.data()), qsizetype((m_bitCount + 7) / 8));
}

void QRV_Framework_SMS_BitBuffer::failedBounds() {
    QRV_Assert(false);
}

// Only the count and the cursor are reset; the capacity and the stored octets remain.
void QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_Clear() {
    m_bitCount = 0;
    m_bitIndex = 0;
}

std::optional<QByteArray> QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_ReadOctets(quint32 count) {
    QRV_Framework_SMS_PDUReader reader(m_bitData.data(), m_bitCount, m_bitIndex);
    std::optional<QByteArray> octets = reader.ReadOctets(count);
    // The cursor is taken over even when the reader returned nothing, so a caller that wants to
    // retry must save the index first. The other calls that go through the reader do the same.
    m_bitIndex = reader.BitIndex();
    return octets;
}

// The resize can move the storage, so pointers into m_bitData taken earlier must not be used
// afterwards. The added octets are zeroed, as in the constructor.
void QRV_Framework_SMS_BitBuffer::grow(quint32 capacityBits) {
    m_bufferSize = roundUpToOctets(capacityBits);
    const qsizetype old = m_bitData.size();
    m_bitData.resize(qsizetype(m_bufferSize / 8));
    if (m_bitData.size() > old) std::memset(m_bitData.data() + old, 0, size_t(m_bitData.size() - old));
}

// Moves n bits from the source's cursor to this one's and advances both. With both cursors at 5
// and n 27, three single bits bring them to 8, and the other 24 are copied as three octets.
void QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_Append(QRV_Framework_SMS_BitBuffer& source,
                                                                     quint32 n) {
    QRV_Assert(&source != this && n <= source.BitsLeft());
    // Adding in 64 bits makes the check itself immune to wrapping, and the limit leaves room for
    // rounding up to octets.
    QRV_Assert(quint64(m_bitCount) + n <= 0xFFFFFFF0u);
    if (m_bitCount + n > m_bufferSize) grow(m_bitCount + n);
    while (n > 0 && m_bitIndex % 8 != 0) {
        QRV_Framework_SMS_BitBuffer_WriteBits(1, source.QRV_Framework_SMS_BitBuffer_ReadBits(1));
        --n;
    }
    // With eight or more bits left, the loop above can only have ended because this cursor is
    // aligned, so just the source needs testing.
    if (source.m_bitIndex % 8 == 0 && n >= 8) {
        const quint32 octets = n / 8;
        std::memcpy(m_bitData.data() + m_bitIndex / 8, source.m_bitData.data() + source.m_bitIndex / 8,
                    octets);
        source.m_bitIndex += octets * 8;
        m_bitIndex += octets * 8;
        // Writing in the middle of the buffer replaces bits without shortening it.
        m_bitCount = std::max(m_bitCount, m_bitIndex);
        n -= octets * 8;
    }
    // Unaligned source: whole words, then octets.
    while (n >= 32) {
        QRV_Framework_SMS_BitBuffer_WriteBits(32, source.QRV_Framework_SMS_BitBuffer_ReadBits(32));
        n -= 32;
    }
    while (n >= 8) {
        QRV_Framework_SMS_BitBuffer_WriteBits(8, source.QRV_Framework_SMS_BitBuffer_ReadBits(8));
        n -= 8;
    }
    if (n > 0) QRV_Framework_SMS_BitBuffer_WriteBits(n, source.QRV_Framework_SMS_BitBuffer_ReadBits(n));
}

// Writes zero bits up to the next multiple of n, counted from bit 0 of the buffer, and returns how
// many. At index 13 with n 7 it writes one; at 14 it writes none.
unsigned QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_Fill(unsigned n) {
    QRV_Assert(n != 0);
    const unsigned fill = (n - m_bitIndex % n) % n;
    QRV_Framework_SMS_BitBuffer_WriteBits(fill, 0);
    return fill;
}

std::optional<QChar> QRV_Framework_SMS_BitBuffer::GetAddressDigit() {
    const quint32 value = QRV_Framework_SMS_BitBuffer_ReadBits(4);
    // The value 15 stands for no digit, yet its four bits are consumed all the same.
    if (value >= 15) return std::nullopt;
    return QChar(QLatin1Char(QRV_Framework_SMS_AddressCharacters[value]));
}

std::optional<QVariantMap>
QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_ReadAddress(bool serviceCentre) {
    QRV_Framework_SMS_PDUReader reader(m_bitData.data(), m_bitCount, m_bitIndex);
    std::optional<QVariantMap> address = reader.ReadAddress(serviceCentre);
    m_bitIndex = reader.BitIndex();
    return address;
}

// Reads decimal digits of four bits each, the most significant first. When signed, the top bit of
// the first digit is the sign: the values 10 and 3 give -23. A value above 9 counts as 0, and up
// to nine digits are sure to fit an int.
int QRV_Framework_SMS_BitBuffer::ReadDigitValue(unsigned count, bool isSigned) {
    int value = 0;
    bool negative = false;
    for (unsigned i = 0; i < count; ++i) {
        unsigned digit = QRV_Framework_SMS_BitBuffer_ReadBits(4);
        if (i == 0 && isSigned) {
            negative = (digit & 8) != 0;
            digit &= 7;
        }
        value = value * 10 + (digit > 9 ? 0 : int(digit));
    }
    return negative ? -value : value;
}

std::optional<QDateTime> QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_ReadTimestamp() {
    QRV_Framework_SMS_PDUReader reader(m_bitData.data(), m_bitCount, m_bitIndex);
    std::optional<QDateTime> timestamp = reader.ReadTimestamp();
    m_bitIndex = reader.BitIndex();
    return timestamp;
}

std::optional<QVariantMap> QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_ReadUserdataHeader() {
    QRV_Framework_SMS_PDUReader reader(m_bitData.data(), m_bitCount, m_bitIndex);
    std::optional<QVariantMap> header = reader.ReadUserdataHeader();
    m_bitIndex = reader.BitIndex();
    return header;
}

bool QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_UDH_Decode_00(QVariantMap& element) {
    return completeConcatenation(0x00, element);
}

// Differs from the form for 00 in the identifier, which tells the reader to expect a 16-bit
// reference instead of an 8-bit one.
bool QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_UDH_Decode_08(QVariantMap& element) {
    return completeConcatenation(0x08, element);
}

std::optional<QString> QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_DecodeString(int alphabet,
                                                                                             quint32 bits) {
    QRV_Framework_SMS_PDUReader reader(m_bitData.data(), m_bitCount, m_bitIndex);
    std::optional<QString> text =
        reader.DecodeString(alphabet, bits, QRV_Framework_SMS_PDUReader::TrailingEscape::Undecodable);
    m_bitIndex = reader.BitIndex();
    return text;
}

QString QRV_Framework_SMS_BitBuffer::description() const {
    return QStringLiteral("<QRV_Framework_SMS_BitBuffer %1 bits at %2: %3>")
        .arg(m_bitCount)
        .arg(m_bitIndex)
        .arg(QString::fromLatin1(BitData().toHex()));
}

// An element counts only once its segment total is present, which completeConcatenation adds for
// valid data alone. If both kinds are complete, "00" wins; if neither is, the map is empty.
QVariantMap QRV_Framework_SMS_UDH_ConcatenationElement(const QVariantMap& header) {
    for (const QString& key : {QStringLiteral("00"), QStringLiteral("08")}) {
        const QVariant element = header.value(key);
        if (QRV::isDictionary(element) && element.toMap().contains(QRV_Framework_SMS_UDH_00_MaxSegments_Key))
            return element.toMap();
    }
    return QVariantMap();
}
