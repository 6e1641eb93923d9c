#include "Modules/SMS/QRV_Framework_SMS_BitBuffer.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Text/QRV_Framework_Alphabet.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr quint32 roundUpToOctets(quint64 bits) { return quint32((bits + 7) / 8 * 8); }

int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

// Elements with a completing operation; every other readable element is kept as it is.
using UDHDecoder = bool (*)(QVariantMap&);
UDHDecoder udhDecoderFor(unsigned identifier) {
    switch (identifier) {
    case 0x00: return &QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_UDH_Decode_00;
    case 0x08: return &QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_UDH_Decode_08;
    }
    return nullptr;
}

bool setConcatenation(QVariantMap& element, unsigned reference, unsigned parts, unsigned part) {
    if (parts == 0 || part == 0 || part > parts) return false;
    element.insert(QRV_Framework_SMS_UDH_00_ReferenceNumber_Key, qint64(reference));
    element.insert(QRV_Framework_SMS_UDH_00_MaxSegments_Key, qint64(parts));
    element.insert(QRV_Framework_SMS_UDH_00_CurrentSegment_Key, qint64(part));
    return true;
}

} // namespace

QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer(quint32 capacityBits)
    : m_bufferSize(roundUpToOctets(capacityBits)), m_bitData(m_bufferSize / 8, 0) {}

QRV_Framework_SMS_BitBuffer::Ref QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_InitWithSize(quint32 bits) {
    QRV_Assert(bits != 0);
    return std::make_shared<QRV_Framework_SMS_BitBuffer>(bits);
}

QRV_Framework_SMS_BitBuffer::Ref QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_InitWithBytes(
    const quint8* bytes, quint32 count) {
    if (count == 0 || count > 0x1FFFFFFF) return nullptr;
    auto buffer = std::make_shared<QRV_Framework_SMS_BitBuffer>(count * 8);
    std::memcpy(buffer->m_bitData.data(), bytes, count);
    buffer->m_bitCount = count * 8;
    return buffer;
}

QRV_Framework_SMS_BitBuffer::Ref QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_InitWithBytes(
    const QByteArray& bytes) {
    if (bytes.size() > 0x1FFFFFFF) return nullptr;
    return QRV_Framework_SMS_BitBuffer_InitWithBytes(reinterpret_cast<const quint8*>(bytes.constData()),
                                                     quint32(bytes.size()));
}

QRV_Framework_SMS_BitBuffer::Ref QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_InitWithString(
    const QChar* characters, qsizetype count) {
    if (count <= 0 || count % 2 != 0 || count > 0x3FFFFFFF) return nullptr;
    auto buffer = std::make_shared<QRV_Framework_SMS_BitBuffer>(quint32(count * 4));
    for (qsizetype i = 0; i < count; i += 2) {
        const int high = hexValue(characters[i].unicode());
        const int low = hexValue(characters[i + 1].unicode());
        if (high < 0 || low < 0) return nullptr;
        buffer->m_bitData[size_t(i / 2)] = quint8(high << 4 | low);
    }
    buffer->m_bitCount = quint32(count * 4);
    return buffer;
}

QRV_Framework_SMS_BitBuffer::Ref QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_InitWithString(
    const QString& text) {
    return QRV_Framework_SMS_BitBuffer_InitWithString(text.constData(), text.size());
}

void QRV_Framework_SMS_BitBuffer::SetBitIndex(quint32 index) {
    QRV_Assert(index <= m_bitCount);
    m_bitIndex = index;
}

QByteArray QRV_Framework_SMS_BitBuffer::BitData() const {
    return QByteArray(reinterpret_cast<const char*>(m_bitData.data()), qsizetype((m_bitCount + 7) / 8));
}

void QRV_Framework_SMS_BitBuffer::failedBounds() { QRV_Assert(false); }

void QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_Clear() {
    m_bitCount = 0;
    m_bitIndex = 0;
}

std::optional<QByteArray> QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_ReadOctets(quint32 count) {
    QRV_Assert(m_bitIndex % 8 == 0);
    if (quint64(count) * 8 > BitsLeft()) return std::nullopt;
    QByteArray octets(reinterpret_cast<const char*>(m_bitData.data()) + m_bitIndex / 8, qsizetype(count));
    m_bitIndex += count * 8;
    return octets;
}

void QRV_Framework_SMS_BitBuffer::grow(quint32 capacityBits) {
    m_bufferSize = roundUpToOctets(capacityBits);
    m_bitData.resize(m_bufferSize / 8, 0);
}

void QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_Append(QRV_Framework_SMS_BitBuffer& source, quint32 n) {
    QRV_Assert(&source != this && n <= source.BitsLeft());
    QRV_Assert(quint64(m_bitCount) + n <= 0xFFFFFFF0u);
    if (m_bitCount + n > m_bufferSize) grow(m_bitCount + n);
    while (n > 0 && m_bitIndex % 8 != 0) {
        QRV_Framework_SMS_BitBuffer_WriteBits(1, source.QRV_Framework_SMS_BitBuffer_ReadBits(1));
        --n;
    }
    if (source.m_bitIndex % 8 == 0 && n >= 8) {
        const quint32 octets = n / 8;
        std::memcpy(m_bitData.data() + m_bitIndex / 8, source.m_bitData.data() + source.m_bitIndex / 8, octets);
        source.m_bitIndex += octets * 8;
        m_bitIndex += octets * 8;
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

unsigned QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_Fill(unsigned n) {
    QRV_Assert(n != 0);
    const unsigned fill = (n - m_bitIndex % n) % n;
    QRV_Framework_SMS_BitBuffer_WriteBits(fill, 0);
    return fill;
}

std::optional<QChar> QRV_Framework_SMS_BitBuffer::GetAddressDigit() {
    const quint32 value = QRV_Framework_SMS_BitBuffer_ReadBits(4);
    if (value >= 15) return std::nullopt;
    return QChar(QLatin1Char(QRV_Framework_SMS_AddressCharacters[value]));
}

std::optional<QVariantMap> QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_ReadAddress(bool serviceCentre) {
    QRV_Assert(m_bitIndex % 8 == 0);
    if (BitsLeft() < 8) return std::nullopt;
    const unsigned length = QRV_Framework_SMS_BitBuffer_ReadBits(8);
    // A service-centre length of 0 is how a PDU says that it names no service centre.
    if (serviceCentre && length == 0) return QVariantMap();
    if (BitsLeft() < 8) return std::nullopt;
    const int numberingPlan = int(QRV_Framework_SMS_BitBuffer_ReadBits(4));
    const int typeOfNumber = int(QRV_Framework_SMS_BitBuffer_ReadBits(3));
    if (QRV_Framework_SMS_BitBuffer_ReadBits(1) == 0) return std::nullopt;

    // Where the address ends: the service-centre length counts octets (the type octet included), the TP
    // length counts semi-octets of the value, which is padded to whole octets.
    const quint32 bodyBits = serviceCentre ? (length - 1) * 8 : (length + (length & 1)) * 4;
    if (bodyBits > BitsLeft()) return std::nullopt;
    const quint32 end = m_bitIndex + bodyBits;

    QVariantMap address;
    QString number;
    if (typeOfNumber == 5) {
        // Alphanumeric: packed GSM text. In the TP form the length counts the semi-octets it occupies.
        const quint32 textBits = serviceCentre ? bodyBits : length * 4;
        std::optional<QString> text = QRV_Framework_SMS_BitBuffer_DecodeString(QRV_Framework_Alphabet_GSM, textBits);
        m_bitIndex = end;
        if (!text) return address;
        number = *text;
    } else if (typeOfNumber == 7) {
        // Reserved: nothing to read, but the next field starts after it.
        m_bitIndex = end;
        return address;
    } else {
        const quint32 digits = bodyBits / 4;
        number.reserve(qsizetype(digits) + 1);
        if (typeOfNumber == 1) number.append(u'+');
        for (quint32 i = 0; i < digits; ++i) {
            if (std::optional<QChar> digit = GetAddressDigit()) number.append(*digit);
        }
    }
    address.insert(QRV_Framework_SMS_Address_Number_Key, number);
    address.insert(QRV_Framework_SMS_Address_TypeOfNumber_Key, qint64(typeOfNumber));
    address.insert(QRV_Framework_SMS_Address_NumberingPlan_Key, qint64(numberingPlan));
    return address;
}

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
    QRV_Assert(m_bitIndex % 8 == 0);
    if (BitsLeft() < 7 * 8) return std::nullopt;
    const int shortYear = ReadDigitValue(2, false);
    const int year = shortYear < 90 ? 2000 + shortYear : 1900 + shortYear;
    struct Field {
        int low, high;
    };
    static constexpr Field ranges[] = {{1, 12}, {1, 31}, {0, 23}, {0, 59}, {0, 60}};
    int fields[5];
    for (int i = 0; i < 5; ++i) {
        fields[i] = ReadDigitValue(2, false);
        if (fields[i] < ranges[i].low || fields[i] > ranges[i].high) return std::nullopt;
    }
    const int quarters = ReadDigitValue(2, true);
    // A day the month does not have (31 April) is as much out of range as month 13.
    const QDate date(year, fields[0], fields[1]);
    if (!date.isValid()) return std::nullopt;
    // The service centre's local time, less its offset from UTC; a leap second counts into the next minute.
    constexpr qint64 unixEpochJulianDay = 2440588;
    const qint64 seconds = (date.toJulianDay() - unixEpochJulianDay) * 86400 + fields[2] * 3600 +
                           fields[3] * 60 + fields[4] - qint64(quarters) * 900;
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

std::optional<QVariantMap> QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_ReadUserdataHeader() {
    QRV_Assert(m_bitIndex % 8 == 0);
    if (BitsLeft() < 8) return std::nullopt;
    const unsigned headerLength = QRV_Framework_SMS_BitBuffer_ReadBits(8);
    QVariantMap header;
    header.insert(QRV_Framework_SMS_UDH_Length_Key, qint64(headerLength));
    int remaining = int(headerLength);
    while (remaining > 0) {
        if (BitsLeft() < 16) return std::nullopt;
        const unsigned identifier = QRV_Framework_SMS_BitBuffer_ReadBits(8);
        const unsigned length = QRV_Framework_SMS_BitBuffer_ReadBits(8);
        // An element whose data runs past the PDU is left out; the walk goes on after its length octet.
        if (std::optional<QByteArray> data = QRV_Framework_SMS_BitBuffer_ReadOctets(length)) {
            QVariantMap element;
            element.insert(QRV_Framework_SMS_UDH_Identifier_Key, qint64(identifier));
            element.insert(QRV_Framework_SMS_UDH_Length_Key, qint64(length));
            element.insert(QRV_Framework_SMS_UDH_Data_Key, *data);
            const UDHDecoder decode = udhDecoderFor(identifier);
            if (!decode || decode(element)) {
                const char hex[] = "0123456789abcdef";
                const char16_t key[2] = {char16_t(hex[identifier >> 4]), char16_t(hex[identifier & 15])};
                header.insert(QString::fromUtf16(key, 2), element);
            }
        }
        remaining -= int(length) + 2;
    }
    if (remaining != 0) QRV_Log(QRV_Log_Error, "Invalid TP-User Data");
    return header;
}

bool QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_UDH_Decode_00(QVariantMap& element) {
    const QByteArray data = element.value(QRV_Framework_SMS_UDH_Data_Key).toByteArray();
    if (data.size() != 3) return false;
    const auto octet = [&](int i) { return unsigned(quint8(data[i])); };
    return setConcatenation(element, octet(0), octet(1), octet(2));
}

bool QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_UDH_Decode_08(QVariantMap& element) {
    const QByteArray data = element.value(QRV_Framework_SMS_UDH_Data_Key).toByteArray();
    if (data.size() != 4) return false;
    const auto octet = [&](int i) { return unsigned(quint8(data[i])); };
    return setConcatenation(element, octet(0) << 8 | octet(1), octet(2), octet(3));
}

std::optional<QString> QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_DecodeString(int alphabet, quint32 bits) {
    const unsigned size = unsigned(QRV_Framework_Alphabet_CharSize(alphabet));
    if (bits > BitsLeft()) return std::nullopt;
    const quint32 end = m_bitIndex + bits;
    const quint32 count = bits / size;
    QString text(qsizetype(count), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    qsizetype length = 0;
    switch (alphabet) {
    case QRV_Framework_Alphabet_GSM: {
        // An escape waits for its code; the pair is decoded by the one mapping of the alphabet.
        quint16 codes[2];
        bool pending = false;
        for (quint32 i = 0; i < count; ++i) {
            const quint16 code = quint16(QRV_Framework_SMS_BitBuffer_ReadBits(7));
            if (pending) {
                codes[1] = code;
                out[length++] = QRV_Framework_Alphabet_DecodeChar(alphabet, codes, 2);
                pending = false;
            } else if (code == QRV_Framework_GSM_Escape) {
                codes[0] = code;
                pending = true;
            } else {
                out[length++] = QRV_Framework_GSM_DefaultAlphabet[code];
            }
        }
        if (pending) return std::nullopt;
        break;
    }
    case QRV_Framework_Alphabet_UCS2:
        for (quint32 i = 0; i < count; ++i) {
            // Big-endian: the high octet comes first. The code unit 0000 is no character.
            const quint32 pair = QRV_Framework_SMS_BitBuffer_ReadBits(16);
            const char16_t unit = char16_t((pair & 0xFF) << 8 | pair >> 8);
            if (unit == 0) return std::nullopt;
            out[length++] = unit;
        }
        break;
    default:
        for (quint32 i = 0; i < count; ++i) {
            const quint16 code = quint16(QRV_Framework_SMS_BitBuffer_ReadBits(size));
            out[length++] = QRV_Framework_Alphabet_DecodeChar(alphabet, &code, 1);
        }
        break;
    }
    m_bitIndex = end;   // the bits fewer than one code are skipped
    text.truncate(length);
    return text;
}

QString QRV_Framework_SMS_BitBuffer::description() const {
    return QStringLiteral("<QRV_Framework_SMS_BitBuffer %1 bits at %2: %3>")
        .arg(m_bitCount)
        .arg(m_bitIndex)
        .arg(QString::fromLatin1(BitData().toHex()));
}

QVariantMap QRV_Framework_SMS_UDH_ConcatenationElement(const QVariantMap& header) {
    for (const QString& key : {QStringLiteral("00"), QStringLiteral("08")}) {
        const QVariant element = header.value(key);
        if (QRV::isDictionary(element) && element.toMap().contains(QRV_Framework_SMS_UDH_00_MaxSegments_Key))
            return element.toMap();
    }
    return QVariantMap();
}
