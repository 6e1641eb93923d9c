// The bit-level reader and writer of SMS PDUs, and the readers of the PDU fields that several PDU types
// share (addresses, time stamps, the user-data header, packed text).
//
// Bit i of the buffer is bit (i mod 8) of octet (i div 8), counting from the least significant bit; a
// value of n bits is read and written least significant bit first. That is the septet packing of GSM
// text, and a 4-bit read at an octet boundary yields the low semi-octet first, as addresses store digits.
#pragma once

#include "Modules/SMS/QRV_Framework_SMS_PDUReader.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QVarLengthArray>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

// SMSAddress: a dictionary with these keys. "Number" alone is enough for encoding.
inline const QString QRV_Framework_SMS_Address_Number_Key = QStringLiteral("Number");
inline const QString QRV_Framework_SMS_Address_TypeOfNumber_Key = QStringLiteral("Type-of-number");
inline const QString QRV_Framework_SMS_Address_NumberingPlan_Key =
    QStringLiteral("Numbering-plan-identification");

// SMSUserDataHeader ("TP-UDH"): "UDH Length" plus one dictionary per accepted element, keyed by its
// identifier as two lower-case hexadecimal digits ("00", "08").
inline const QString QRV_Framework_SMS_UDH_Length_Key = QStringLiteral("UDH Length");
inline const QString QRV_Framework_SMS_UDH_Identifier_Key = QStringLiteral("UDH Identifier");
inline const QString QRV_Framework_SMS_UDH_Data_Key = QStringLiteral("UDH Data");
inline const QString QRV_Framework_SMS_UDH_00_ReferenceNumber_Key = QStringLiteral("Reference Number");
inline const QString QRV_Framework_SMS_UDH_00_MaxSegments_Key = QStringLiteral("Max Segments");
inline const QString QRV_Framework_SMS_UDH_00_CurrentSegment_Key = QStringLiteral("Current Segment");

// Semi-octet value v of an address stands for the character at position v; 15 is the filler.
inline constexpr char QRV_Framework_SMS_AddressCharacters[] = "0123456789*#abc";

class QRV_Framework_SMS_BitBuffer : public QRV_Object {
public:
    using Ref = std::shared_ptr<QRV_Framework_SMS_BitBuffer>;

    // An empty buffer of the capacity rounded up to whole octets. A capacity of 0 is a fatal error.
    static Ref QRV_Framework_SMS_BitBuffer_InitWithSize(quint32 bits);
    // A copy of the octets, all bits valid, read position 0; nothing for no octets.
    static Ref QRV_Framework_SMS_BitBuffer_InitWithBytes(const quint8* bytes, quint32 count);
    static Ref QRV_Framework_SMS_BitBuffer_InitWithBytes(const QByteArray& bytes);
    // count (not 0) bits of the octets from bit firstBit on, at read position 0; the octets must hold them.
    static Ref QRV_Framework_SMS_BitBuffer_InitWithBits(const quint8* octets, quint32 firstBit,
                                                        quint32 count);
    // Hexadecimal text, two characters an octet, high semi-octet first; nothing for an empty or odd
    // count or a character other than 0-9, A-F, a-f.
    static Ref QRV_Framework_SMS_BitBuffer_InitWithString(const QChar* characters, qsizetype count);
    static Ref QRV_Framework_SMS_BitBuffer_InitWithString(const QString& text);

    // Use the initialisers; public only for std::make_shared.
    explicit QRV_Framework_SMS_BitBuffer(quint32 capacityBits);

    quint32 BitCount() const { return m_bitCount; }
    quint32 BitIndex() const { return m_bitIndex; }
    quint32 BufferSize() const { return m_bufferSize; }
    quint32 BitsLeft() const { return m_bitCount - m_bitIndex; }
    // Moves the read and write position; beyond BitCount is a fatal error.
    void SetBitIndex(quint32 index);
    // The octets that hold the valid bits (the last one completed with whatever bits it holds).
    QByteArray BitData() const;
    // The same octets in place, for readers that work on them without a copy.
    const quint8* ConstBitData() const { return m_bitData.data(); }

    // The next n (at most 32) bits. Reading past BitCount is a fatal error: readers of outside data check
    // BitsLeft() first.
    quint32 QRV_Framework_SMS_BitBuffer_ReadBits(unsigned n);
    // Writes the n low bits of the value; writing past the capacity is a fatal error.
    void QRV_Framework_SMS_BitBuffer_WriteBits(unsigned n, quint32 value);
    void QRV_Framework_SMS_BitBuffer_Clear();
    // The next count octets, or nothing (without moving) when fewer are left. The position must be on an
    // octet boundary.
    std::optional<QByteArray> QRV_Framework_SMS_BitBuffer_ReadOctets(quint32 count);
    // Copies n bits from the source's position (which advances) to this buffer's position, growing the
    // capacity when needed. The source must hold n more bits.
    void QRV_Framework_SMS_BitBuffer_Append(QRV_Framework_SMS_BitBuffer& source, quint32 n);
    // Writes zero bits up to the next multiple of n; answers how many.
    unsigned QRV_Framework_SMS_BitBuffer_Fill(unsigned n);

    // PDU field readers: each answers nothing when its field runs past BitCount, never a fatal error.
    // The next semi-octet as an address character; nothing for the filler (15).
    std::optional<QChar> GetAddressDigit();
    // An SMSAddress in the service-centre form (length in octets, type octet included) or the TP form
    // (length in semi-octets). Nothing for a field past the end or an extension bit of 0. A service
    // centre of length 0 (none) and an address whose type of number is reserved (7) give an empty record;
    // both are passed over by their length so that the next field is read from its own octets.
    std::optional<QVariantMap> QRV_Framework_SMS_BitBuffer_ReadAddress(bool serviceCentre);
    // count semi-octets as a decimal number (a semi-octet above 9 counts as 0); signed: bit 3 of the
    // first semi-octet is the sign. The caller checks that 4 × count bits are left.
    int ReadDigitValue(unsigned count, bool isSigned);
    // The 7-octet time stamp as an instant (UTC); a null date for the all-zero time stamp, which names no
    // time; nothing for a field out of range or past the end.
    std::optional<QDateTime> QRV_Framework_SMS_BitBuffer_ReadTimestamp();
    // The SMSUserDataHeader, or nothing when an identifier or length octet lies past the end.
    std::optional<QVariantMap> QRV_Framework_SMS_BitBuffer_ReadUserdataHeader();
    // Completes and accepts a concatenation element: 00 with an 8-bit reference, 08 with a 16-bit one.
    static bool QRV_Framework_SMS_BitBuffer_UDH_Decode_00(QVariantMap& element);
    static bool QRV_Framework_SMS_BitBuffer_UDH_Decode_08(QVariantMap& element);
    // The text packed in the next `bits` bits (alphabet 0, 1 or 2), or nothing when the bits run past the
    // end, the text ends in the middle of an escape, or a UCS2 code unit is 0000. Advances past all
    // `bits` bits when it answers a text.
    std::optional<QString> QRV_Framework_SMS_BitBuffer_DecodeString(int alphabet, quint32 bits);

    QString description() const override;

private:
    void grow(quint32 capacityBits);
    [[noreturn]] static void failedBounds();

    quint32 m_bitCount = 0;
    quint32 m_bitIndex = 0;
    quint32 m_bufferSize = 0;
    // The user data of one PDU (at most 140 octets) fits in the object itself: a part's bits, which every
    // decoded part of a concatenated message keeps, then take one allocation instead of two.
    QVarLengthArray<quint8, 140> m_bitData;
};

// Bit access is the inner loop of every PDU, hence inline; the reader reads bits the one way.
inline quint32 QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_ReadBits(unsigned n) {
    QRV_Framework_SMS_PDUReader reader(m_bitData.data(), m_bitCount, m_bitIndex);
    const quint32 value = reader.ReadBits(n);
    m_bitIndex = reader.BitIndex();
    return value;
}

inline void QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_WriteBits(unsigned n, quint32 value) {
    if (n > 32 || quint64(m_bitIndex) + n > m_bufferSize) failedBounds();
    if (n == 0) return;
    const quint32 first = m_bitIndex >> 3;
    const unsigned offset = m_bitIndex & 7;
    const unsigned octets = (offset + n + 7) >> 3;
    const quint64 mask = ((quint64(1) << n) - 1) << offset;
    const quint64 bits = (quint64(value) << offset) & mask;
    for (unsigned i = 0; i < octets; ++i) {
        quint8& octet = m_bitData[first + i];
        const unsigned shift = 8 * i;
        octet = quint8((octet & ~(mask >> shift)) | (bits >> shift));
    }
    m_bitIndex += n;
    if (m_bitCount < m_bitIndex) m_bitCount = m_bitIndex;
}

// The concatenation element of a header: the accepted "00", else the accepted "08" (a 16-bit reference,
// joined the same way); an empty dictionary when there is none.
QVariantMap QRV_Framework_SMS_UDH_ConcatenationElement(const QVariantMap& header);
