// The bit buffer and the PDU field readers: bit order, hexadecimal text, appending across octet
// boundaries, addresses of both forms, time stamps, the user-data header and packed text.
#include "Modules/SMS/QRV_Framework_SMS_BitBuffer.h"

#include "Core/QRV_Framework_Log.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Buffer = QRV_Framework_SMS_BitBuffer;

Buffer::Ref fromHex(const char* hex) {
    Buffer::Ref buffer = Buffer::QRV_Framework_SMS_BitBuffer_InitWithString(QString::fromLatin1(hex));
    EXPECT_TRUE(buffer) << hex;
    return buffer;
}

TEST(BitBuffer, ReadsLeastSignificantBitFirst) {
    Buffer::Ref buffer = fromHex("C832");
    EXPECT_EQ(buffer->QRV_Framework_SMS_BitBuffer_ReadBits(7), 0x48u); // H
    EXPECT_EQ(buffer->QRV_Framework_SMS_BitBuffer_ReadBits(7), 0x65u); // e
    EXPECT_EQ(buffer->BitIndex(), 14u);
    EXPECT_EQ(buffer->BitsLeft(), 2u);
    // A 4-bit read on an octet boundary gives the low semi-octet first.
    Buffer::Ref digits = fromHex("21");
    EXPECT_EQ(digits->QRV_Framework_SMS_BitBuffer_ReadBits(4), 1u);
    EXPECT_EQ(digits->QRV_Framework_SMS_BitBuffer_ReadBits(4), 2u);
}

TEST(BitBuffer, WritesPackedSeptets) {
    Buffer::Ref buffer = Buffer::QRV_Framework_SMS_BitBuffer_InitWithSize(36);
    EXPECT_EQ(buffer->BufferSize(), 40u);
    for (char c : QByteArray("Hello"))
        buffer->QRV_Framework_SMS_BitBuffer_WriteBits(7, quint8(c));
    EXPECT_EQ(buffer->BitCount(), 35u);
    EXPECT_EQ(buffer->QRV_Framework_SMS_BitBuffer_Fill(8), 5u);
    EXPECT_EQ(buffer->BitData().toHex().toUpper(), "C8329BFD06");
    EXPECT_EQ(buffer->QRV_Framework_SMS_BitBuffer_Fill(8), 0u);
}

// Values of every width written at every alignment read back unchanged, and a write in the middle of
// existing bits leaves its neighbours alone.
TEST(BitBuffer, WrittenValuesReadBackAtAnyAlignment) {
    std::mt19937 random(7);
    const unsigned widths[] = {1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32};
    std::vector<std::pair<unsigned, quint32>> written;
    Buffer::Ref buffer = Buffer::QRV_Framework_SMS_BitBuffer_InitWithSize(4096);
    for (int round = 0; round < 8; ++round) {
        for (unsigned n : widths) {
            const quint32 value = quint32(random()) & (n == 32 ? 0xFFFFFFFFu : (1u << n) - 1);
            buffer->QRV_Framework_SMS_BitBuffer_WriteBits(n, value);
            written.emplace_back(n, value);
        }
    }
    const quint32 end = buffer->BitCount();
    buffer->SetBitIndex(0);
    for (const auto& [n, value] : written)
        ASSERT_EQ(buffer->QRV_Framework_SMS_BitBuffer_ReadBits(n), value) << n;

    buffer->SetBitIndex(13);
    buffer->QRV_Framework_SMS_BitBuffer_WriteBits(5, 0);
    EXPECT_EQ(buffer->BitCount(), end); // an inner write does not shorten the buffer
    buffer->SetBitIndex(0);
    // Widths 1, 3, 4, 7, 8 lie at bits 0, 1, 4, 8, 15: the write cleared bits 5-6 of the fourth value
    // and bits 0-2 of the fifth.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(buffer->QRV_Framework_SMS_BitBuffer_ReadBits(written[i].first), written[i].second);
    EXPECT_EQ(buffer->QRV_Framework_SMS_BitBuffer_ReadBits(7), written[3].second & ~(0x3u << 5));
    EXPECT_EQ(buffer->QRV_Framework_SMS_BitBuffer_ReadBits(8), written[4].second & ~0x7u);
}

TEST(BitBuffer, ReadsHexadecimalText) {
    const std::pair<const char*, const char*> cases[] = {
        {"07917283010010F5", "07917283010010f5"},
        {"abCD", "abcd"},
        {"", nullptr},
        {"0", nullptr},
        {"ABC", nullptr},
        {"0G", nullptr},
        {"C8 32", nullptr},
        {"0x12", nullptr},
    };
    for (const auto& [hex, octets] : cases) {
        Buffer::Ref buffer = Buffer::QRV_Framework_SMS_BitBuffer_InitWithString(QString::fromLatin1(hex));
        ASSERT_EQ(bool(buffer), octets != nullptr) << hex;
        if (!buffer) continue;
        EXPECT_EQ(buffer->BitData().toHex(), QByteArray(octets)) << hex;
        EXPECT_EQ(buffer->BitCount(), quint32(qstrlen(hex) * 4));
        EXPECT_EQ(buffer->BitIndex(), 0u);
    }
    EXPECT_FALSE(Buffer::QRV_Framework_SMS_BitBuffer_InitWithBytes(QByteArray()));
}

TEST(BitBuffer, ReadsOctetsOnlyWhenAllAreThere) {
    Buffer::Ref buffer = fromHex("010203");
    EXPECT_EQ(buffer->QRV_Framework_SMS_BitBuffer_ReadOctets(2), QByteArray("\x01\x02", 2));
    EXPECT_FALSE(buffer->QRV_Framework_SMS_BitBuffer_ReadOctets(2));
    EXPECT_EQ(buffer->BitIndex(), 16u); // nothing read, nothing moved
    EXPECT_EQ(buffer->QRV_Framework_SMS_BitBuffer_ReadOctets(0), QByteArray());
}

// Appending is how the parts of a concatenated message are joined: bits from an odd source position to an
// odd destination position, growing the destination, also past what one PDU's user data holds (three
// full parts).
TEST(BitBuffer, AppendsBitsAcrossOctetBoundaries) {
    std::mt19937 random(11);
    for (unsigned destinationStart : {0u, 1u, 5u, 8u, 13u}) {
        for (unsigned sourceStart : {0u, 1u, 7u}) {
            for (unsigned n : {0u, 1u, 6u, 7u, 8u, 9u, 64u, 1071u, 3 * 1071u}) {
                QByteArray sourceOctets(int((sourceStart + n + 7) / 8) + 1, 0);
                for (char& c : sourceOctets)
                    c = char(random());
                Buffer::Ref source = Buffer::QRV_Framework_SMS_BitBuffer_InitWithBytes(sourceOctets);
                Buffer::Ref destination = Buffer::QRV_Framework_SMS_BitBuffer_InitWithSize(16);
                for (unsigned i = 0; i < destinationStart; ++i)
                    destination->QRV_Framework_SMS_BitBuffer_WriteBits(1, i & 1);
                source->SetBitIndex(sourceStart);
                destination->QRV_Framework_SMS_BitBuffer_Append(*source, n);
                EXPECT_EQ(source->BitIndex(), sourceStart + n);
                EXPECT_EQ(destination->BitIndex(), destinationStart + n);
                EXPECT_GE(destination->BitCount(), destinationStart + n);
                EXPECT_GE(destination->BufferSize(), destination->BitCount());
                // Bit by bit, the bits before stay and the appended run equals the source run.
                destination->SetBitIndex(0);
                for (unsigned i = 0; i < destinationStart; ++i)
                    ASSERT_EQ(destination->QRV_Framework_SMS_BitBuffer_ReadBits(1), i & 1);
                source->SetBitIndex(sourceStart);
                for (unsigned i = 0; i < n; ++i) {
                    ASSERT_EQ(destination->QRV_Framework_SMS_BitBuffer_ReadBits(1),
                              source->QRV_Framework_SMS_BitBuffer_ReadBits(1))
                        << "bit " << i << " of " << n << " from " << sourceStart << " to "
                        << destinationStart;
                }
                // The grown buffer holds nothing but the bits written: its spare bits are zero.
                const QByteArray kept = destination->BitData();
                const unsigned spare = destination->BitCount() % 8;
                if (spare) {
                    EXPECT_EQ(quint8(kept.back()) >> spare, 0) << n << " to " << destinationStart;
                }
            }
        }
    }
}

// A concatenated part keeps its bits in a buffer of their own, taken from any bit of the PDU.
TEST(BitBuffer, TakesBitsFromAnyPosition) {
    std::mt19937 random(13);
    QByteArray octets(140, 0);
    for (char& c : octets)
        c = char(random());
    const auto* data = reinterpret_cast<const quint8*>(octets.constData());
    Buffer::Ref source = Buffer::QRV_Framework_SMS_BitBuffer_InitWithBytes(octets);
    for (quint32 first : {0u, 1u, 7u, 8u, 49u}) {
        for (quint32 n : {1u, 7u, 8u, 9u, 16u, 1071u - 49u}) {
            Buffer::Ref bits = Buffer::QRV_Framework_SMS_BitBuffer_InitWithBits(data, first, n);
            EXPECT_EQ(bits->BitCount(), n);
            EXPECT_EQ(bits->BitIndex(), 0u);
            source->SetBitIndex(first);
            for (quint32 i = 0; i < n; ++i)
                ASSERT_EQ(bits->QRV_Framework_SMS_BitBuffer_ReadBits(1),
                          source->QRV_Framework_SMS_BitBuffer_ReadBits(1))
                    << "bit " << i << " of " << n << " from " << first;
            // Nothing of the source past the n bits comes along in the last octet.
            const QByteArray kept = bits->BitData();
            ASSERT_EQ(kept.size(), qsizetype((n + 7) / 8));
            if (n % 8) {
                EXPECT_EQ(quint8(kept.back()) >> (n % 8), 0) << n << " from " << first;
            }
        }
    }
}

TEST(BitBuffer, ClearKeepsTheCapacity) {
    Buffer::Ref buffer = fromHex("FFFF");
    buffer->QRV_Framework_SMS_BitBuffer_Clear();
    EXPECT_EQ(buffer->BitCount(), 0u);
    EXPECT_EQ(buffer->BitIndex(), 0u);
    EXPECT_EQ(buffer->BufferSize(), 16u);
}

struct AddressCase {
    const char* hex;
    bool serviceCentre;
    bool readable;
    QVariantMap address; // empty: a record without keys
    quint32 endBit;      // where the next field starts
};

QVariantMap addressRecord(const QString& number, int type, int plan) {
    return {{"Number", number},
            {"Type-of-number", qint64(type)},
            {"Numbering-plan-identification", qint64(plan)}};
}

TEST(BitBuffer, ReadsAddresses) {
    const AddressCase cases[] = {
        // Service-centre form: the length counts octets, the type octet included; the filler is dropped.
        {"04912143F5", true, true, addressRecord("+12345", 1, 1), 40},
        {"07917283010010F5", true, true, addressRecord("+27381000015", 1, 1), 64},
        {"0281"
         "21",
         true, true, addressRecord("12", 0, 1), 24},
        {"0191", true, true, addressRecord("+", 1, 1), 16},
        // No service centre at all.
        {"00", true, true, QVariantMap(), 8},
        {"00"
         "AA",
         true, true, QVariantMap(), 8},
        // TP form: the length counts semi-octets; an odd count is padded to a whole octet.
        {"0BC87238880900F1", false, true, addressRecord("27838890001", 4, 8), 64},
        {"0B917238880900F1", false, true, addressRecord("+27838890001", 1, 1), 64},
        {"04812143", false, true, addressRecord("1234", 0, 1), 32},
        {"0381"
         "BAFC",
         false, true, addressRecord("*#a", 0, 1), 32},
        {"0081", false, true, addressRecord("", 0, 1), 16},
        // Alphanumeric: 14 semi-octets hold 8 septets; 11 hold 6 septets and 2 bits, then the pad.
        {"0ED0"
         "D4F29C4E2DE3E9",
         false, true, addressRecord("TestText", 5, 0), 72},
        {"0BD0"
         "D4F29C4E2DE3",
         false, true, addressRecord("TestTe", 5, 0), 64},
        {"04D0"
         "61F118",
         true, true, addressRecord("abc", 5, 0), 40},
        // An alphanumeric text that ends in an escape: no text, but the field is passed over.
        {"04D0"
         "C10D",
         false, true, QVariantMap(), 32},
        // A reserved type of number is passed over by its length.
        {"05F1"
         "214365"
         "AA",
         false, true, QVariantMap(), 40},
        {"04F1"
         "2143"
         "AA",
         true, true, QVariantMap(), 40},
        // Unreadable: extension bit 0, or the field runs past the end.
        {"04112143F5", true, false, QVariantMap(), 0},
        {"0491"
         "2143",
         true, false, QVariantMap(), 0},
        {"0B91"
         "72388809",
         false, false, QVariantMap(), 0},
        {"05F1"
         "2143",
         false, false, QVariantMap(), 0},
        {"0ED0"
         "D4F29C",
         false, false, QVariantMap(), 0},
        {"07", true, false, QVariantMap(), 0},
        {"0B", false, false, QVariantMap(), 0},
    };
    for (const AddressCase& c : cases) {
        Buffer::Ref buffer = fromHex(c.hex);
        const std::optional<QVariantMap> read =
            buffer->QRV_Framework_SMS_BitBuffer_ReadAddress(c.serviceCentre);
        ASSERT_EQ(read.has_value(), c.readable) << c.hex;
        if (!read) continue;
        EXPECT_EQ(*read, c.address) << c.hex;
        EXPECT_EQ(buffer->BitIndex(), c.endBit) << c.hex;
    }
}

struct TimestampCase {
    const char* hex;
    const char* utc; // nullptr: unreadable; empty: no time
};

TEST(BitBuffer, ReadsTimestampsAsUTC) {
    const TimestampCase cases[] = {
        {"99309251619580", "1999-03-29T13:16:59Z"}, // +2 hours (8 quarters)
        {"99309251619500", "1999-03-29T15:16:59Z"},
        {"9930925161958A", "1999-03-29T22:16:59Z"}, // -7 hours (sign bit, 28 quarters)
        {"40101000101040", "2003-12-31T23:01:01Z"}, // +1 hour, back across midnight and the year
        {"98211332959506", "2089-12-31T08:59:59Z"}, // below 90: this century; +15 hours
        {"09211332959500", "1990-12-31T23:59:59Z"},
        {"01100100000000", "2010-01-10T00:00:00Z"},
        {"99211332959500", "1999-12-31T23:59:59Z"},
        {"99211332950600", "2000-01-01T00:00:00Z"}, // a leap second counts into the next minute
        {"0A101010101000", "2000-01-01T01:01:01Z"}, // a semi-octet above 9 counts as 0
        {"00000000000000", ""},                     // all zero: no time
        {"00000000000080", nullptr},                // month 0
        {"99319251619580", nullptr},                // month 13
        {"99300051619580", nullptr},                // day 0
        {"99401351619580", nullptr},                // day 31 of April
        {"99300214619580", nullptr},                // hour 41
        {"99309251969580", nullptr},                // minute 69
        {"99309251619680", nullptr},                // second 69
        {"993092516195", nullptr},                  // six octets
    };
    for (const TimestampCase& c : cases) {
        Buffer::Ref buffer = fromHex(c.hex);
        const std::optional<QDateTime> read = buffer->QRV_Framework_SMS_BitBuffer_ReadTimestamp();
        ASSERT_EQ(read.has_value(), c.utc != nullptr) << c.hex;
        if (!read) continue;
        EXPECT_EQ(buffer->BitIndex(), 56u);
        if (!*c.utc) {
            EXPECT_TRUE(read->isNull()) << c.hex;
            continue;
        }
        EXPECT_EQ(read->timeSpec(), Qt::UTC);
        EXPECT_EQ(read->toString(Qt::ISODate), QString::fromLatin1(c.utc)) << c.hex;
    }
}

struct HeaderFieldsCase {
    const char* hex;
    bool readable;
    QVariantMap header;
    bool logged; // "Invalid TP-User Data"
};

QVariantMap element(int identifier, const QByteArray& data) {
    return {{"UDH Identifier", qint64(identifier)}, {"UDH Length", qint64(data.size())}, {"UDH Data", data}};
}

QVariantMap concatenation(int identifier, const QByteArray& data, int reference, int parts, int part) {
    QVariantMap e = element(identifier, data);
    e.insert("Reference Number", qint64(reference));
    e.insert("Max Segments", qint64(parts));
    e.insert("Current Segment", qint64(part));
    return e;
}

TEST(BitBuffer, ReadsUserDataHeaders) {
    const QByteArray c8("\x2A\x02\x01", 3);
    const QByteArray c16("\x12\x34\x03\x02", 4);
    const HeaderFieldsCase cases[] = {
        {"0500032A0201", true, {{"UDH Length", 5LL}, {"00", concatenation(0, c8, 42, 2, 1)}}, false},
        {"0608041234"
         "0302",
         true,
         {{"UDH Length", 6LL}, {"08", concatenation(8, c16, 0x1234, 3, 2)}},
         false},
        // Rejected concatenation elements: part 3 of 2, part 0, no parts, the wrong length.
        {"0500032A0203", true, {{"UDH Length", 5LL}}, false},
        {"0500032A0200", true, {{"UDH Length", 5LL}}, false},
        {"0500032A0001", true, {{"UDH Length", 5LL}}, false},
        {"060004"
         "2A020100",
         true,
         {{"UDH Length", 6LL}},
         false},
        {"0508031234"
         "02",
         true,
         {{"UDH Length", 5LL}},
         false},
        // Other elements are kept as they are.
        {"0324010A", true, {{"UDH Length", 3LL}, {"24", element(0x24, "\x0A")}}, false},
        {"07"
         "00032A0201"
         "7000",
         true,
         {{"UDH Length", 7LL}, {"00", concatenation(0, c8, 42, 2, 1)}, {"70", element(0x70, QByteArray())}},
         false},
        // Elements that do not add up to the header length: logged, still used.
        {"0400032A0201", true, {{"UDH Length", 4LL}, {"00", concatenation(0, c8, 42, 2, 1)}}, true},
        {"0600032A0201"
         "AA01BB",
         true,
         {{"UDH Length", 6LL}, {"00", concatenation(0, c8, 42, 2, 1)}, {"aa", element(0xAA, "\xBB")}},
         true},
        // An element whose data runs past the end is left out; the walk goes on after its length octet.
        {"05"
         "0003"
         "2A",
         true,
         {{"UDH Length", 5LL}},
         false},
        {"02"
         "0003",
         true,
         {{"UDH Length", 2LL}},
         true},
        {"08"
         "0005"
         "0A00"
         "0B00",
         true,
         {{"UDH Length", 8LL}, {"0a", element(0x0A, QByteArray())}},
         true},
        // An identifier or length octet past the end.
        {"05", false, {}, false},
        {"0500", false, {}, false},
        {"00", true, {{"UDH Length", 0LL}}, false},
    };
    for (const HeaderFieldsCase& c : cases) {
        bool logged = false;
        QRV_Framework_Log_SetApplicationSink([&](const QRV_Framework_Log_Entry& entry) {
            if (entry.message == "Invalid TP-User Data" && entry.level == QRV_Log_Error) logged = true;
        });
        Buffer::Ref buffer = fromHex(c.hex);
        const std::optional<QVariantMap> header = buffer->QRV_Framework_SMS_BitBuffer_ReadUserdataHeader();
        QRV_Framework_Log_SetApplicationSink(nullptr);
        ASSERT_EQ(header.has_value(), c.readable) << c.hex;
        if (!header) continue;
        EXPECT_EQ(*header, c.header) << c.hex;
        EXPECT_EQ(logged, c.logged) << c.hex;
    }
}

TEST(BitBuffer, FindsTheConcatenationElement) {
    const QVariantMap c8 = concatenation(0, "\x2A\x02\x01", 42, 2, 1);
    const QVariantMap c16 = concatenation(8, "\x12\x34\x02\x01", 0x1234, 2, 1);
    EXPECT_EQ(QRV_Framework_SMS_UDH_ConcatenationElement({{"UDH Length", 5LL}, {"00", c8}}), c8);
    EXPECT_EQ(QRV_Framework_SMS_UDH_ConcatenationElement({{"UDH Length", 6LL}, {"08", c16}}), c16);
    EXPECT_EQ(QRV_Framework_SMS_UDH_ConcatenationElement({{"UDH Length", 11LL}, {"08", c16}, {"00", c8}}),
              c8);
    EXPECT_TRUE(
        QRV_Framework_SMS_UDH_ConcatenationElement({{"UDH Length", 3LL}, {"24", element(0x24, "\x0A")}})
            .isEmpty());
}

struct TextCase {
    const char* hex;
    int alphabet;
    quint32 bits;
    std::optional<QString> text;
    quint32 endBit;
};

TEST(BitBuffer, DecodesPackedText) {
    const TextCase cases[] = {
        {"C8329BFD06", 0, 35, QStringLiteral("Hello"), 35},
        {"C8329BFD06", 0, 40, QStringLiteral("Hello"), 40}, // 5 bits too few for a septet: skipped
        {"C8329BFD06", 0, 14, QStringLiteral("He"), 14},
        {"C8329BFD06", 0, 0, QString(), 0},
        {"9B32", 0, 14, QString(QChar(0x20AC)), 14},
        {"C10D", 0, 14, std::nullopt, 0},       // ends in the middle of an escape
        {"C8329BFD06", 0, 42, std::nullopt, 0}, // past the end
        {"00480069", 2, 32, QStringLiteral("Hi"), 32},
        {"D83DDE00", 2, 32, QString::fromUtf16(u"\U0001F600"), 32},
        {"00480000", 2, 32, std::nullopt, 0}, // the code unit 0000
        {"414243", 1, 24, QString(3, QChar(0xFFFD)), 24},
    };
    for (const TextCase& c : cases) {
        Buffer::Ref buffer = fromHex(c.hex);
        const std::optional<QString> text =
            buffer->QRV_Framework_SMS_BitBuffer_DecodeString(c.alphabet, c.bits);
        ASSERT_EQ(text.has_value(), c.text.has_value()) << c.hex << " " << c.bits;
        if (!text) continue;
        EXPECT_EQ(*text, *c.text) << c.hex;
        EXPECT_EQ(buffer->BitIndex(), c.endBit) << c.hex;
    }
}

TEST(BitBufferDeathTest, MisuseByTheEngineIsFatal) {
    EXPECT_EXIT(fromHex("00")->QRV_Framework_SMS_BitBuffer_ReadBits(9), ::testing::ExitedWithCode(1),
                "Assertion Failed");
    EXPECT_EXIT(Buffer::QRV_Framework_SMS_BitBuffer_InitWithSize(0), ::testing::ExitedWithCode(1),
                "Assertion Failed");
    EXPECT_EXIT(
        Buffer::QRV_Framework_SMS_BitBuffer_InitWithSize(8)->QRV_Framework_SMS_BitBuffer_WriteBits(9, 0),
        ::testing::ExitedWithCode(1), "Assertion Failed");
    EXPECT_EXIT(
        {
            Buffer::Ref buffer = fromHex("0000");
            buffer->QRV_Framework_SMS_BitBuffer_ReadBits(1);
            buffer->QRV_Framework_SMS_BitBuffer_ReadOctets(1);
        },
        ::testing::ExitedWithCode(1), "Assertion Failed");
}

} // namespace
