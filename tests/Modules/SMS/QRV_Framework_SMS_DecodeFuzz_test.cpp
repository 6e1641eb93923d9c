// Whatever a modem hands over, the decoder answers a record or "undecodable": random octets, valid PDUs
// with random changes, truncated PDUs and PDUs with random length fields. Under the sanitizers a crash,
// an out-of-bounds read or a fatal assertion ends this test; what does decode must be consistent.
#include "Modules/SMS/QRV_Framework_SMS_Decode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <vector>

namespace {

using Buffer = QRV_Framework_SMS_BitBuffer;

// Valid PDUs of every shape the decoder knows; the offsets of their length octets are where a change
// hurts most.
struct Seed {
    const char* hex;
    std::vector<int> lengthOffsets;
};

const Seed Seeds[] = {
    // GSM text.
    {"07917283010010F5040BC87238880900F10000993092516195800AE8329BFD4697D9EC37", {0, 9, 26}},
    // No service centre.
    {"00040BC87238880900F10000993092516195800AE8329BFD4697D9EC37", {0, 2, 19}},
    // Concatenated GSM part with one fill bit.
    {"07917283010010F5440BC87238880900F1000099309251619580"
     "0C"
     "0500032A0201"
     "906536FB0D",
     {0, 9, 26, 27, 29}},
    // 16-bit reference.
    {"07917283010010F5440BC87238880900F1000099309251619580"
     "0D"
     "0608041234"
     "0201"
     "C8329BFD06",
     {0, 9, 26, 27, 29}},
    // UCS2 part, 8-bit part.
    {"07917283010010F5440BC87238880900F1000899309251619580"
     "0A"
     "0500032A0201"
     "00480069",
     {0, 9, 26, 27, 29}},
    {"07917283010010F5440BC87238880900F1000499309251619580"
     "09"
     "0500032A0202"
     "010203",
     {0, 9, 26, 27, 29}},
    // Alphanumeric originator; reserved type of number.
    {"07917283010010F5040ED0D4F29C4E2DE3E9000099309251619580"
     "05"
     "C8329BFD06",
     {0, 9, 27}},
    {"07917283010010F50405F1214365000099309251619580"
     "05"
     "C8329BFD06",
     {0, 9, 23}},
    // Escape pair, message waiting, UCS2 with a surrogate pair.
    {"07917283010010F5040BC87238880900F100F099309251619580"
     "02"
     "9B32",
     {0, 9, 26}},
    {"07917283010010F5040BC87238880900F100E099309251619580"
     "04"
     "D83DDE00",
     {0, 9, 26}},
    // Status report; one on an SMS-COMMAND.
    {"07917283010010F5062A0B917238880900F19930925161958099309251619500"
     "00",
     {0, 10}},
    {"07917283010010F5262A0B917238880900F1993092516195809930925161950000", {0, 10}},
    // A reserved coding group; no time.
    {"07917283010010F5040BC87238880900F10080993092516195800AE8329BFD4697D9EC37", {0, 9, 26}},
    {"07917283010010F5040BC87238880900F100000000000000000005C8329BFD06", {0, 9, 26}},
};

QByteArray randomOctets(std::mt19937& random, int count) {
    QByteArray octets(count, 0);
    for (char& c : octets)
        c = char(random());
    return octets;
}

// What a decoded record must satisfy, whatever octets it came from.
void checkRecord(const QVariantMap& record, const QByteArray& pdu) {
    const auto context = [&] { return pdu.toHex().toStdString(); };
    ASSERT_TRUE(QRV::isDictionary(record.value("Service Center"))) << context();
    // A time is a valid instant in UTC when there is one (an all-zero time stamp gives none).
    for (const char* key : {"TP-SCTS", "TP-DT"}) {
        if (!record.contains(key)) continue;
        const QDateTime time = record.value(key).toDateTime();
        ASSERT_TRUE(time.isValid()) << key << " " << context();
        EXPECT_EQ(time.timeSpec(), Qt::UTC);
    }
    if (record.contains("TP-MR")) {
        EXPECT_TRUE(QRV::isDictionary(record.value("TP-DA"))) << context();
        return;
    }
    ASSERT_TRUE(QRV::isDictionary(record.value("TP-OA"))) << context();
    const int alphabet = QRV_Framework_SMS_AlphabetForDCS(unsigned(record.value("TP-DCS").toLongLong()));
    const QVariant ud = record.value("TP-UD");
    if (ud.isValid()) {
        ASSERT_GE(alphabet, 0) << context();
        EXPECT_EQ(ud.metaType().id(), alphabet == 1 ? QMetaType::QByteArray : QMetaType::QString)
            << context();
    }
    // The kept bits of a concatenated part decode to the part's own text.
    if (record.contains("TP-UD (Bits)")) {
        std::shared_ptr<Buffer> bits = QRV::objectAs<Buffer>(record.value("TP-UD (Bits)"));
        ASSERT_TRUE(bits) << context();
        ASSERT_TRUE(QRV_Framework_SMS_Decoded_IsConcatenated(record)) << context();
        ASSERT_GT(bits->BitCount(), 0u);
        ASSERT_EQ(bits->BitCount() % (alphabet == 0 ? 7 : 8), 0u) << context();
        const std::optional<QVariant> again =
            QRV_Framework_SMS_BitBuffer_DecodePayloadWithAlphabet(*bits, alphabet, bits->BitCount());
        ASSERT_TRUE(again) << context();
        EXPECT_EQ(*again, ud) << context();
    }
}

TEST(SMSDecodeFuzz, RandomAndTruncatedPDUsAreDecodedOrRefused) {
    std::vector<QByteArray> seeds;
    for (const Seed& seed : Seeds) {
        seeds.push_back(QByteArray::fromHex(seed.hex));
        ASSERT_TRUE(QRV_Framework_SMS_Decode(seeds.back())) << seed.hex;
    }

    std::mt19937 random(0x5EED5);
    const int rounds = 120000;
    int decoded = 0;
    int decodedParts = 0;
    const auto started = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
        const size_t which = random() % seeds.size();
        QByteArray pdu = seeds[which];
        switch (round % 5) {
        case 0: // random octets
            pdu = randomOctets(random, int(random() % 200));
            break;
        case 1: { // a few octets changed
            const int changes = 1 + int(random() % 4);
            for (int i = 0; i < changes; ++i) {
                const int at = int(random() % unsigned(pdu.size()));
                if (random() % 2)
                    pdu[at] = char(random());
                else
                    pdu[at] = char(pdu[at] ^ (1 << (random() % 8)));
            }
            break;
        }
        case 2: // truncated
            pdu.truncate(int(random() % unsigned(pdu.size())));
            break;
        case 3: { // a length octet set at random, the PDU perhaps longer than it was
            const std::vector<int>& offsets = Seeds[which].lengthOffsets;
            const int at = offsets[random() % offsets.size()];
            pdu[at] = char(random() % 4 == 0 ? random() : random() % 16);
            if (random() % 2) pdu.append(randomOctets(random, int(random() % 160)));
            break;
        }
        case 4: // a valid beginning with random octets after it
            pdu = pdu.left(int(random() % unsigned(pdu.size()))) + randomOctets(random, int(random() % 160));
            break;
        }
        const std::optional<QVariantMap> record = QRV_Framework_SMS_Decode(pdu);
        if (!record) continue;
        ++decoded;
        if (record->contains("TP-UD (Bits)")) ++decodedParts;
        checkRecord(*record, pdu);
        if (::testing::Test::HasFatalFailure()) return;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The run must reach deep into the decoder, not stop at the first octet every time.
    EXPECT_GT(decoded, rounds / 20);
    EXPECT_GT(decodedParts, rounds / 200);
    RecordProperty("decoded", decoded);
    RecordProperty("seconds", QString::number(seconds).toStdString());
    std::printf("%d of %d PDUs decoded (%d concatenated parts) in %.2f s\n", decoded, rounds, decodedParts,
                seconds);
}

} // namespace
