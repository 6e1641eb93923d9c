// Decoding PDUs as a modem store gives them: SMS-DELIVER with every coding scheme and with user-data
// headers, SMS-STATUS-REPORT, and the malformed PDUs that must come back undecodable.
#include "Modules/SMS/QRV_Framework_SMS_Decode.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Buffer = QRV_Framework_SMS_BitBuffer;

const QString ServiceCentre = "07917283010010F5";
const QString Originator = "0BC87238880900F1";
const QString Timestamp = "99309251619580";   // 1999-03-29 15:16:59 at +2 hours

std::optional<QVariantMap> decodeHex(const QString& hex) {
    return QRV_Framework_SMS_Decode(QByteArray::fromHex(hex.toLatin1()));
}

// An SMS-DELIVER behind the service centre above, from the originator above.
QString deliver(const QString& firstOctet, const QString& dcs, const QString& udl, const QString& ud,
                const QString& originator = Originator) {
    return ServiceCentre + firstOctet + originator + "00" + dcs + Timestamp + udl + ud;
}

QVariantMap address(const QString& number, int type, int plan) {
    return {{"Number", number}, {"Type-of-number", qint64(type)}, {"Numbering-plan-identification", qint64(plan)}};
}

const QDateTime SentAt = QDateTime::fromString("1999-03-29T13:16:59Z", Qt::ISODate);

// Septets packed least significant bit first after `leadingBits` zero bits, written without the bit
// buffer so that the fixture does not depend on the code under test.
QByteArray packSeptets(const std::vector<int>& septets, int leadingBits = 0) {
    std::vector<int> bits(size_t(leadingBits), 0);
    for (int septet : septets)
        for (int i = 0; i < 7; ++i) bits.push_back((septet >> i) & 1);
    while (bits.size() % 8) bits.push_back(0);
    QByteArray octets;
    for (size_t i = 0; i < bits.size(); i += 8) {
        int octet = 0;
        for (int j = 0; j < 8; ++j) octet |= bits[i + size_t(j)] << j;
        octets.append(char(octet));
    }
    return octets;
}

QString hex(const QByteArray& octets) { return QString::fromLatin1(octets.toHex().toUpper()); }
QString hexOctet(int value) { return QString::asprintf("%02X", value); }

TEST(SMSDecode, DecodesADeliveredMessage) {
    const std::optional<QVariantMap> record =
        decodeHex("07917283010010F5040BC87238880900F10000993092516195800AE8329BFD4697D9EC37");
    ASSERT_TRUE(record);
    const QVariantMap expected = {
        {"Service Center", address("+27381000015", 1, 1)},
        {"TP-OA", address("27838890001", 4, 8)},
        {"TP-PID", 0LL},
        {"TP-DCS", 0LL},
        {"TP-SCTS", SentAt},
        {"TP-UD", "hellohello"},
    };
    EXPECT_EQ(*record, expected);
    EXPECT_EQ(record->value("TP-SCTS").toDateTime().timeSpec(), Qt::UTC);
}

TEST(SMSDecode, AcceptsAPDUWithoutServiceCentre) {
    const std::optional<QVariantMap> record = decodeHex("00040BC87238880900F10000993092516195800AE8329BFD4697D9EC37");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value("Service Center"), QVariant(QVariantMap()));
    EXPECT_EQ(record->value("TP-OA").toMap(), address("27838890001", 4, 8));
    EXPECT_EQ(record->value("TP-SCTS").toDateTime(), SentAt);
    EXPECT_EQ(record->value("TP-UD"), QVariant("hellohello"));
}

TEST(SMSDecode, EveryTruncationIsUndecodable) {
    const QByteArray pdu = QByteArray::fromHex("07917283010010F5040BC87238880900F10000993092516195800AE8329BFD4697D9EC37");
    for (int length = 0; length < pdu.size(); ++length)
        EXPECT_FALSE(QRV_Framework_SMS_Decode(pdu.left(length))) << length << " octets";
    const QByteArray report = QByteArray::fromHex("07917283010010F5062A0B917238880900F19930925161958099309251619580" "00");
    for (int length = 0; length < report.size(); ++length)
        EXPECT_FALSE(QRV_Framework_SMS_Decode(report.left(length))) << length << " octets of the report";
}

enum class Payload { Text, Octets, None, Undecodable };

struct PayloadCase {
    const char* dcs;
    const char* udl;
    const char* ud;
    Payload payload;
    QVariant value;
};

TEST(SMSDecode, ReadsTheUserDataByCodingScheme) {
    const QByteArray octets("\x01\x02\x03", 3);
    const PayloadCase cases[] = {
        // GSM: general coding, the automatic-deletion group, message waiting, data coding with class.
        {"00", "05", "C8329BFD06", Payload::Text, "Hello"},
        {"10", "05", "C8329BFD06", Payload::Text, "Hello"},
        {"40", "05", "C8329BFD06", Payload::Text, "Hello"},
        {"53", "05", "C8329BFD06", Payload::Text, "Hello"},
        {"C0", "05", "C8329BFD06", Payload::Text, "Hello"},
        {"D0", "05", "C8329BFD06", Payload::Text, "Hello"},
        {"F0", "05", "C8329BFD06", Payload::Text, "Hello"},
        {"F3", "05", "C8329BFD06FF", Payload::Text, "Hello"},   // octets after the user data are not read
        // UCS2.
        {"08", "04", "00480069", Payload::Text, "Hi"},
        {"48", "04", "00480069", Payload::Text, "Hi"},
        {"E0", "04", "00480069", Payload::Text, "Hi"},
        {"08", "04", "D83DDE00", Payload::Text, QString::fromUtf16(u"\U0001F600")},
        // 8-bit data.
        {"04", "03", "010203", Payload::Octets, octets},
        {"44", "03", "010203", Payload::Octets, octets},
        {"F4", "03", "010203", Payload::Octets, octets},
        {"F6", "03", "010203", Payload::Octets, octets},
        // Compressed text cannot be decoded; reserved groups and the reserved alphabet neither.
        {"20", "05", "C8329BFD06", Payload::Undecodable, {}},
        {"28", "04", "00480069", Payload::Undecodable, {}},
        {"60", "05", "C8329BFD06", Payload::Undecodable, {}},
        {"80", "05", "C8329BFD06", Payload::Undecodable, {}},
        {"B4", "05", "C8329BFD06", Payload::Undecodable, {}},
        {"0C", "05", "C8329BFD06", Payload::Undecodable, {}},
        {"4C", "05", "C8329BFD06", Payload::Undecodable, {}},
        // Malformed user data.
        {"08", "03", "004800", Payload::Undecodable, {}},        // odd number of UCS2 octets
        {"08", "04", "00480000", Payload::Undecodable, {}},      // the code unit 0000
        {"04", "04", "010203", Payload::Undecodable, {}},        // 8-bit data shorter than TP-UDL
        {"00", "06", "C8329BFD06", Payload::Undecodable, {}},    // septets past the end
        {"00", "02", "C10D", Payload::Undecodable, {}},          // ends in the middle of an escape
        {"00", "05", "", Payload::Undecodable, {}},
        // No user data: complete, whatever the coding scheme.
        {"00", "00", "", Payload::None, {}},
        {"40", "00", "", Payload::None, {}},
        {"80", "00", "", Payload::None, {}},
        {"0C", "00", "", Payload::None, {}},
        {"20", "00", "", Payload::None, {}},
    };
    for (const PayloadCase& c : cases) {
        const std::optional<QVariantMap> record = decodeHex(deliver("04", c.dcs, c.udl, c.ud));
        const QString row = QString("DCS %1 UDL %2 UD %3").arg(c.dcs, c.udl, c.ud);
        if (c.payload == Payload::Undecodable) {
            EXPECT_FALSE(record) << row.toStdString();
            continue;
        }
        ASSERT_TRUE(record) << row.toStdString();
        EXPECT_EQ(record->value("TP-DCS").toLongLong(), QString(c.dcs).toLongLong(nullptr, 16)) << row.toStdString();
        EXPECT_FALSE(record->contains("TP-UDH"));
        EXPECT_FALSE(record->contains("TP-UD (Bits)"));
        if (c.payload == Payload::None) {
            EXPECT_FALSE(record->contains("TP-UD")) << row.toStdString();
        } else {
            const QVariant ud = record->value("TP-UD");
            EXPECT_EQ(ud.metaType().id(), c.payload == Payload::Text ? QMetaType::QString : QMetaType::QByteArray)
                << row.toStdString();
            EXPECT_EQ(ud, c.value) << row.toStdString();
        }
    }
}

// A part of a concatenated GSM message: the 6-octet header takes 7 septets with one fill bit, the text
// starts after that bit, and the part's bits are kept for joining.
TEST(SMSDecode, KeepsTheBitsOfAConcatenatedPart) {
    std::vector<int> septets;
    QString text;
    for (int i = 0; i < 153; ++i) {
        const char c = "abcdefghijklmnopqrstuvwxyz0123456789"[i % 36];
        septets.push_back(c);
        text.append(QLatin1Char(c));
    }
    const QByteArray ud = QByteArray::fromHex("0500032A0201") + packSeptets(septets, 1);
    ASSERT_EQ(ud.size(), 140);
    const std::optional<QVariantMap> record = decodeHex(deliver("44", "00", "A0", hex(ud)));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value("TP-UD").toString(), text);
    const QVariantMap header = record->value("TP-UDH").toMap();
    EXPECT_EQ(header.value("UDH Length"), QVariant(5LL));
    EXPECT_EQ(header.value("00").toMap().value("Reference Number"), QVariant(42LL));
    EXPECT_EQ(header.value("00").toMap().value("Max Segments"), QVariant(2LL));
    EXPECT_EQ(header.value("00").toMap().value("Current Segment"), QVariant(1LL));
    std::shared_ptr<Buffer> bits = QRV::objectAs<Buffer>(record->value("TP-UD (Bits)"));
    ASSERT_TRUE(bits);
    EXPECT_EQ(bits->BitCount(), 1071u);
    EXPECT_EQ(bits->BitIndex(), 0u);
    std::optional<QVariant> joined = QRV_Framework_SMS_BitBuffer_DecodePayloadWithAlphabet(*bits, 0, 1071);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->toString(), text);
    EXPECT_TRUE(QRV_Framework_SMS_Decoded_IsConcatenated(*record));
}

struct HeaderCase {
    const char* name;
    const char* dcs;
    int udl;
    QString ud;
    bool decodable;
    QVariant text;        // absent: no "TP-UD"
    quint32 partBits;     // 0: no "TP-UD (Bits)"
    const char* element;  // the header entry that must be there
};

TEST(SMSDecode, ReadsUserDataHeaders) {
    const QString hello = "C8329BFD06";
    const HeaderCase cases[] = {
        {"16-bit reference", "00", 8 + 5, "0608041234" "0201" + hello, true, "Hello", 35, "08"},
        {"single part", "00", 7 + 5, "0500032A0101" + hex(packSeptets({'H', 'e', 'l', 'l', 'o'}, 1)), true, "Hello", 0, "00"},
        {"header only", "00", 7, "0500032A0201" "00", true, QVariant(), 0, "00"},
        {"UCS2 part", "08", 6 + 4, "0500032A0201" "00480069", true, "Hi", 32, "00"},
        {"8-bit part", "04", 6 + 3, "0500032A0202" "010203", true, QByteArray("\x01\x02\x03"), 24, "00"},
        {"other element", "00", 5 + 5, "03240101" + hex(packSeptets({'H', 'e', 'l', 'l', 'o'}, 3)), true, "Hello", 0, "24"},
        {"header longer than the user data", "00", 6, "0500032A0201" "00", false, QVariant(), 0, ""},
        {"header past the end", "00", 20, "0500032A", false, QVariant(), 0, ""},
        {"text past the end", "00", 7 + 5, "0500032A0201" "C8", false, QVariant(), 0, ""},
    };
    for (const HeaderCase& c : cases) {
        const std::optional<QVariantMap> record = decodeHex(deliver("44", c.dcs, hexOctet(c.udl), c.ud));
        ASSERT_EQ(record.has_value(), c.decodable) << c.name;
        if (!record) continue;
        EXPECT_EQ(record->value("TP-UD"), c.text) << c.name;
        EXPECT_TRUE(record->value("TP-UDH").toMap().contains(c.element)) << c.name;
        std::shared_ptr<Buffer> bits = QRV::objectAs<Buffer>(record->value("TP-UD (Bits)"));
        EXPECT_EQ(bits ? bits->BitCount() : 0u, c.partBits) << c.name;
    }
}

TEST(SMSDecode, PassesOverAReservedOriginatorType) {
    const std::optional<QVariantMap> record = decodeHex(deliver("04", "00", "05", "C8329BFD06", "05F1214365"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value("TP-OA"), QVariant(QVariantMap()));
    EXPECT_EQ(record->value("TP-PID"), QVariant(0LL));
    EXPECT_EQ(record->value("TP-SCTS").toDateTime(), SentAt);
    EXPECT_EQ(record->value("TP-UD"), QVariant("Hello"));
}

TEST(SMSDecode, ReadsAnAlphanumericOriginator) {
    const std::optional<QVariantMap> record = decodeHex(deliver("04", "00", "05", "C8329BFD06", "0ED0D4F29C4E2DE3E9"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value("TP-OA").toMap(), address("TestText", 5, 0));
    EXPECT_EQ(record->value("TP-UD"), QVariant("Hello"));
}

TEST(SMSDecode, RejectsOtherMessageTypes) {
    EXPECT_FALSE(decodeHex(ServiceCentre + "0100" + "0B917238880900F1" + "0000" + "05C8329BFD06"));   // SMS-SUBMIT
    EXPECT_FALSE(decodeHex(deliver("07", "00", "05", "C8329BFD06")));                                 // reserved type
    EXPECT_FALSE(decodeHex(deliver("04", "00", "05", "C8329BFD06", "0B487238880900F1")));             // extension bit 0
    EXPECT_FALSE(QRV_Framework_SMS_Decode(QByteArray()));
}

TEST(SMSDecode, DecodesStatusReports) {
    const QString report = ServiceCentre + "06" "2A" "0B917238880900F1" + Timestamp + "99309251619500" + "00";
    std::optional<QVariantMap> record = decodeHex(report);
    ASSERT_TRUE(record);
    const QVariantMap expected = {
        {"Service Center", address("+27381000015", 1, 1)},
        {"TP-MR", 42LL},
        {"TP-DA", address("+27838890001", 1, 1)},
        {"TP-SCTS", SentAt},
        {"TP-DT", SentAt.addSecs(7200)},
        {"TP-ST", 0LL},
    };
    EXPECT_EQ(*record, expected);
    // TP-PI and the fields after it are not read.
    record = decodeHex(report + "07" "00" "00" "05C8329BFD06");
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, expected);
    // A report on an SMS-COMMAND.
    EXPECT_FALSE(decodeHex(ServiceCentre + "26" "2A" "0B917238880900F1" + Timestamp + Timestamp + "00"));
    // A discharge time that is no time.
    EXPECT_FALSE(decodeHex(ServiceCentre + "06" "2A" "0B917238880900F1" + Timestamp + "99319251619500" + "00"));
}

} // namespace
