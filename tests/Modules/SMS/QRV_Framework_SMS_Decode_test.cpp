// Decoding PDUs as a modem store gives them: SMS-DELIVER with every coding scheme and with user-data
// headers, SMS-STATUS-REPORT, and the malformed PDUs that must come back undecodable.
#include "Modules/SMS/QRV_Framework_SMS_Decode.h"

#include "Modules/SMS/QRV_Framework_Module_SMS_Assemble.h"
#include "Text/QRV_Framework_Alphabet.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Buffer = QRV_Framework_SMS_BitBuffer;

const QString ServiceCentre = "07917283010010F5";
const QString Originator = "0BC87238880900F1";
const QString Timestamp = "99309251619580"; // 1999-03-29 15:16:59 at +2 hours

std::optional<QVariantMap> decodeHex(const QString& hex) {
    return QRV_Framework_SMS_Decode(QByteArray::fromHex(hex.toLatin1()));
}

// An SMS-DELIVER behind the service centre above, from the originator above.
QString deliver(const QString& firstOctet, const QString& dcs, const QString& udl, const QString& ud,
                const QString& originator = Originator) {
    return ServiceCentre + firstOctet + originator + "00" + dcs + Timestamp + udl + ud;
}

QVariantMap address(const QString& number, int type, int plan) {
    return {{"Number", number},
            {"Type-of-number", qint64(type)},
            {"Numbering-plan-identification", qint64(plan)}};
}

const QDateTime SentAt = QDateTime::fromString("1999-03-29T13:16:59Z", Qt::ISODate);

// Septets packed least significant bit first after `leadingBits` zero bits, written without the bit
// buffer so that the fixture does not depend on the code under test.
QByteArray packSeptets(const std::vector<int>& septets, int leadingBits = 0) {
    std::vector<int> bits(size_t(leadingBits), 0);
    for (int septet : septets)
        for (int i = 0; i < 7; ++i)
            bits.push_back((septet >> i) & 1);
    while (bits.size() % 8)
        bits.push_back(0);
    QByteArray octets;
    for (size_t i = 0; i < bits.size(); i += 8) {
        int octet = 0;
        for (int j = 0; j < 8; ++j)
            octet |= bits[i + size_t(j)] << j;
        octets.append(char(octet));
    }
    return octets;
}

QString hex(const QByteArray& octets) {
    return QString::fromLatin1(octets.toHex().toUpper());
}
QString hexOctet(int value) {
    return QString::asprintf("%02X", value);
}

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
    const std::optional<QVariantMap> record =
        decodeHex("00040BC87238880900F10000993092516195800AE8329BFD4697D9EC37");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value("Service Center"), QVariant(QVariantMap()));
    EXPECT_EQ(record->value("TP-OA").toMap(), address("27838890001", 4, 8));
    EXPECT_EQ(record->value("TP-SCTS").toDateTime(), SentAt);
    EXPECT_EQ(record->value("TP-UD"), QVariant("hellohello"));
}

TEST(SMSDecode, EveryTruncationIsUndecodable) {
    const QByteArray pdu =
        QByteArray::fromHex("07917283010010F5040BC87238880900F10000993092516195800AE8329BFD4697D9EC37");
    for (int length = 0; length < pdu.size(); ++length)
        EXPECT_FALSE(QRV_Framework_SMS_Decode(pdu.left(length))) << length << " octets";
    const QByteArray report =
        QByteArray::fromHex("07917283010010F5062A0B917238880900F19930925161958099309251619580"
                            "00");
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
        {"F3", "05", "C8329BFD06FF", Payload::Text, "Hello"}, // octets after the user data are not read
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
        // Reserved coding groups and the reserved alphabet are the GSM default alphabet (TS 23.038).
        {"80", "05", "C8329BFD06", Payload::Text, "Hello"},
        {"B4", "05", "C8329BFD06", Payload::Text, "Hello"},
        {"0C", "05", "C8329BFD06", Payload::Text, "Hello"},
        {"4C", "05", "C8329BFD06", Payload::Text, "Hello"},
        // Compressed text cannot be decoded.
        {"20", "05", "C8329BFD06", Payload::Undecodable, {}},
        {"28", "04", "00480069", Payload::Undecodable, {}},
        {"60", "05", "C8329BFD06", Payload::Undecodable, {}},
        // Text that is whole although its user data is not: the characters are kept.
        {"08", "03", "004800", Payload::Text, "H"}, // odd number of UCS2 octets
        {"08", "01", "00", Payload::Text, ""},
        {"00", "02", "C10D", Payload::Text, "A"}, // ends in an escape without its code
        // Malformed user data.
        {"08", "04", "00480000", Payload::Undecodable, {}},   // the code unit 0000
        {"08", "04", "004800", Payload::Undecodable, {}},     // UCS2 past the end
        {"04", "04", "010203", Payload::Undecodable, {}},     // 8-bit data shorter than TP-UDL
        {"00", "06", "C8329BFD06", Payload::Undecodable, {}}, // septets past the end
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
        EXPECT_EQ(record->value("TP-DCS").toLongLong(), QString(c.dcs).toLongLong(nullptr, 16))
            << row.toStdString();
        EXPECT_FALSE(record->contains("TP-UDH"));
        EXPECT_FALSE(record->contains("TP-UD (Bits)"));
        if (c.payload == Payload::None) {
            EXPECT_FALSE(record->contains("TP-UD")) << row.toStdString();
        } else {
            const QVariant ud = record->value("TP-UD");
            EXPECT_EQ(ud.metaType().id(),
                      c.payload == Payload::Text ? QMetaType::QString : QMetaType::QByteArray)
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
    QVariant text;       // absent: no "TP-UD"
    quint32 partBits;    // 0: no "TP-UD (Bits)"
    const char* element; // the header entry that must be there
};

TEST(SMSDecode, ReadsUserDataHeaders) {
    const QString hello = "C8329BFD06";
    const HeaderCase cases[] = {
        {"16-bit reference", "00", 8 + 5,
         "0608041234"
         "0201" +
             hello,
         true, "Hello", 35, "08"},
        {"single part", "00", 7 + 5, "0500032A0101" + hex(packSeptets({'H', 'e', 'l', 'l', 'o'}, 1)), true,
         "Hello", 0, "00"},
        {"header only", "00", 7,
         "0500032A0201"
         "00",
         true, QVariant(), 0, "00"},
        {"UCS2 part", "08", 6 + 4,
         "0500032A0201"
         "00480069",
         true, "Hi", 32, "00"},
        {"8-bit part", "04", 6 + 3,
         "0500032A0202"
         "010203",
         true, QByteArray("\x01\x02\x03"), 24, "00"},
        {"other element", "00", 5 + 5, "03240101" + hex(packSeptets({'H', 'e', 'l', 'l', 'o'}, 3)), true,
         "Hello", 0, "24"},
        {"header longer than the user data", "00", 6,
         "0500032A0201"
         "00",
         false, QVariant(), 0, ""},
        {"header past the end", "00", 20, "0500032A", false, QVariant(), 0, ""},
        {"text past the end", "00", 7 + 5,
         "0500032A0201"
         "C8",
         false, QVariant(), 0, ""},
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
    const std::optional<QVariantMap> record =
        decodeHex(deliver("04", "00", "05", "C8329BFD06", "05F1214365"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value("TP-OA"), QVariant(QVariantMap()));
    EXPECT_EQ(record->value("TP-PID"), QVariant(0LL));
    EXPECT_EQ(record->value("TP-SCTS").toDateTime(), SentAt);
    EXPECT_EQ(record->value("TP-UD"), QVariant("Hello"));
}

TEST(SMSDecode, ReadsAnAlphanumericOriginator) {
    const std::optional<QVariantMap> record =
        decodeHex(deliver("04", "00", "05", "C8329BFD06", "0ED0D4F29C4E2DE3E9"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value("TP-OA").toMap(), address("TestText", 5, 0));
    EXPECT_EQ(record->value("TP-UD"), QVariant("Hello"));
}

TEST(SMSDecode, RejectsOtherMessageTypes) {
    EXPECT_FALSE(
        decodeHex(ServiceCentre + "0100" + "0B917238880900F1" + "0000" + "05C8329BFD06")); // SMS-SUBMIT
    EXPECT_FALSE(decodeHex(deliver("07", "00", "05", "C8329BFD06")));                      // reserved type
    EXPECT_FALSE(decodeHex(deliver("04", "00", "05", "C8329BFD06", "0B487238880900F1")));  // extension bit 0
    EXPECT_FALSE(QRV_Framework_SMS_Decode(QByteArray()));
}

TEST(SMSDecode, DecodesStatusReports) {
    const QString report = ServiceCentre +
                           "06"
                           "2A"
                           "0B917238880900F1" +
                           Timestamp + "99309251619500" + "00";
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
    record = decodeHex(report + "07"
                                "00"
                                "00"
                                "05C8329BFD06");
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, expected);
    // A report on an SMS-COMMAND (TP-SRQ set) reads the same.
    record = decodeHex(ServiceCentre + "262A0B917238880900F1" + Timestamp + "99309251619500" + "00");
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, expected);
    // A discharge time that is no time.
    EXPECT_FALSE(decodeHex(ServiceCentre +
                           "06"
                           "2A"
                           "0B917238880900F1" +
                           Timestamp + "99319251619500" + "00"));
}

// Some service centres send zeros for a time they do not give: the message is whole, only without it.
TEST(SMSDecode, AnAllZeroTimeStampIsNoTime) {
    const QString zero = "00000000000000";
    const QString recipient = "0B917238880900F1";
    struct Case {
        const char* name;
        QString pdu;
        std::optional<QStringList> keys; // nothing: undecodable
    };
    const Case cases[] = {
        {"message", ServiceCentre + "04" + Originator + "0000" + zero + "05C8329BFD06",
         QStringList{"Service Center", "TP-DCS", "TP-OA", "TP-PID", "TP-UD"}},
        {"report sent at no time", ServiceCentre + "062A" + recipient + zero + Timestamp + "00",
         QStringList{"Service Center", "TP-DA", "TP-DT", "TP-MR", "TP-ST"}},
        {"report discharged at no time", ServiceCentre + "062A" + recipient + Timestamp + zero + "00",
         QStringList{"Service Center", "TP-DA", "TP-MR", "TP-SCTS", "TP-ST"}},
        // Only all seven octets zero say "no time"; month 0 with a time zone is no date.
        {"zero date with a zone",
         ServiceCentre + "04" + Originator + "0000" + "00000000000004" + "05C8329BFD06", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<QVariantMap> record = decodeHex(c.pdu);
        ASSERT_EQ(record.has_value(), c.keys.has_value()) << c.name;
        if (!record) continue;
        EXPECT_EQ(record->keys(), *c.keys) << c.name;
        EXPECT_EQ(record->value("TP-UD"), record->contains("TP-UD") ? QVariant("Hello") : QVariant())
            << c.name;
        if (record->contains("TP-DT")) {
            EXPECT_EQ(record->value("TP-DT").toDateTime(), SentAt) << c.name;
        }
    }
}

// Parts whose own text ends off a character boundary: each part keeps the characters it has, and the
// joined bits give the character that the boundary cut.
TEST(SMSDecode, APartKeepsItsTextWhenACharacterGoesOnInTheNext) {
    struct Case {
        const char* name;
        const char* dcs;
        QString parts[2]; // user data after the header 05 00 03 2A 02 0n
        int udl[2];
        QString texts[2];
        QString joined;
    };
    const Case cases[] = {
        // The escape ends part 1, its code 0x65 begins part 2: the euro sign.
        {"escape",
         "00",
         {hex(packSeptets({'a', 'b', 'c', 0x1B}, 1)), hex(packSeptets({0x65, 'x', 'y'}, 1))},
         {7 + 4, 7 + 3},
         {"abc", "exy"},
         QString("abc") + QChar(0x20AC) + "xy"},
        // UCS2 of an odd number of octets: the stray octet belongs to no character and is left out.
        {"odd UCS2", "08", {"004800", "0069"}, {6 + 3, 6 + 2}, {"H", "i"}, "Hi"},
    };
    for (const Case& c : cases) {
        Buffer::Ref joined;
        for (int part = 0; part < 2; ++part) {
            const QString ud = "0500032A02" + hexOctet(part + 1) + c.parts[part];
            const std::optional<QVariantMap> record =
                decodeHex(deliver("44", c.dcs, hexOctet(c.udl[part]), ud));
            ASSERT_TRUE(record) << c.name << " part " << part + 1;
            EXPECT_EQ(record->value("TP-UD"), QVariant(c.texts[part])) << c.name << " part " << part + 1;
            std::shared_ptr<Buffer> bits = QRV::objectAs<Buffer>(record->value("TP-UD (Bits)"));
            ASSERT_TRUE(bits) << c.name << " part " << part + 1;
            if (!joined) joined = Buffer::QRV_Framework_SMS_BitBuffer_InitWithSize(bits->BitCount());
            joined->QRV_Framework_SMS_BitBuffer_Append(*bits, bits->BitCount());
        }
        joined->SetBitIndex(0);
        const int alphabet = QRV_Framework_SMS_AlphabetForDCS(QString(c.dcs).toUInt(nullptr, 16));
        const std::optional<QVariant> text =
            QRV_Framework_SMS_BitBuffer_DecodePayloadWithAlphabet(*joined, alphabet, joined->BitCount());
        ASSERT_TRUE(text) << c.name;
        EXPECT_EQ(text->toString(), c.joined) << c.name;
    }
}

// Long texts are decoded eight septets at a time; an escape anywhere in such a group (its code in the
// same group or the next) must still give the extension character, and codes that differ from the
// escape in one bit must not be taken for it.
TEST(SMSDecode, FindsTheEscapeAnywhereInALongText) {
    for (int at = 0; at <= 17; ++at) {
        std::vector<int> septets(24, 'a');
        septets.insert(septets.begin() + at, {0x1B, 0x65});
        const std::optional<QVariantMap> record =
            decodeHex(deliver("04", "00", hexOctet(int(septets.size())), hex(packSeptets(septets))));
        ASSERT_TRUE(record) << "escape at " << at;
        EXPECT_EQ(record->value("TP-UD").toString(), QString(at, 'a') + QChar(0x20AC) + QString(24 - at, 'a'))
            << "escape at " << at;
    }
    const struct {
        int code;
        QChar character;
    } neighbours[] = {{0x1A, QChar(0x039E)}, {0x1C, QChar(0x00C6)}, {0x5B, QChar(0x00C4)}, {0x3B, ';'}};
    for (const auto& n : neighbours) {
        const std::optional<QVariantMap> record =
            decodeHex(deliver("04", "00", hexOctet(17), hex(packSeptets(std::vector<int>(17, n.code)))));
        ASSERT_TRUE(record) << "code " << n.code;
        EXPECT_EQ(record->value("TP-UD").toString(), QString(17, n.character)) << "code " << n.code;
    }
}

// Long texts are decoded many septets at a time from wherever the header leaves them in the octets:
// every code of the default alphabet, after headers that leave each number of fill bits, and with an
// escape pair at every position of the first groups.
TEST(SMSDecode, DecodesLongTextsAtEveryBitOffset) {
    const char16_t* alphabet = QRV_Framework_GSM_DefaultAlphabet.data();
    std::vector<int> codes;
    QString characters;
    for (int i = 0; i < 140; ++i) {
        const int code = (i * 37 + 11) % 128 == 0x1B ? 0x1A : (i * 37 + 11) % 128;
        codes.push_back(code);
        characters += QChar(alphabet[code]);
    }
    for (int dataOctets = 0; dataOctets <= 6; ++dataOctets) {
        // A header of one element (identifier 24, not a concatenation one) with dataOctets octets of data.
        const int headerBits = 8 * (3 + dataOctets);
        const int fill = (7 - headerBits % 7) % 7;
        const QString header =
            hexOctet(2 + dataOctets) + "24" + hexOctet(dataOctets) + QString(2 * dataOctets, '5');
        const auto decodeText = [&](const std::vector<int>& septets) {
            const int udl = (headerBits + fill) / 7 + int(septets.size());
            const std::optional<QVariantMap> record =
                decodeHex(deliver("44", "00", hexOctet(udl), header + hex(packSeptets(septets, fill))));
            return record ? record->value("TP-UD").toString() : QString("(undecodable)");
        };
        EXPECT_EQ(decodeText(codes), characters) << dataOctets << " octets of header data";
        for (int at = 0; at <= 70; ++at) {
            std::vector<int> septets(codes);
            septets.insert(septets.begin() + at, {0x1B, 0x65});
            EXPECT_EQ(decodeText(septets), characters.left(at) + QChar(0x20AC) + characters.mid(at))
                << "escape at " << at << " after " << dataOctets << " octets of header data";
        }
    }
}

// PDUs one after the other each get their own service centre, whichever came before.
TEST(SMSDecode, ReadsTheServiceCentreOfEachPDU) {
    const std::pair<QString, QVariantMap> centres[] = {
        {"07917283010010F5", address("+27381000015", 1, 1)},
        {"07917283010010F6", address("+27381000016", 1, 1)},
        {"07917283010010F5", address("+27381000015", 1, 1)},
        {"00", QVariantMap()},
        {"0491214365", address("+123456", 1, 1)},
        {"0481214365", address("123456", 0, 1)},
        {"0491214365", address("+123456", 1, 1)},
        {"07917283010010F5", address("+27381000015", 1, 1)},
    };
    for (const auto& [centre, expected] : centres) {
        const std::optional<QVariantMap> record = decodeHex(centre + "04" + Originator +
                                                            "00"
                                                            "00" +
                                                            Timestamp +
                                                            "05"
                                                            "C8329BFD06");
        ASSERT_TRUE(record) << centre.toStdString();
        EXPECT_EQ(record->value("Service Center").toMap(), expected) << centre.toStdString();
        EXPECT_EQ(record->value("TP-UD"), QVariant("Hello")) << centre.toStdString();
    }
    // A service centre cut short by the end of the PDU is not taken for the one read before.
    EXPECT_FALSE(decodeHex("07917283010010"));
}

// The same for the originator of a message and the recipient a status report names: a record never gets
// the address of the record decoded before it, however alike their fields are.
TEST(SMSDecode, ReadsTheSenderOrRecipientOfEachPDU) {
    const struct {
        const char* name;
        QString field;
        bool report;
        QVariantMap expected;
    } cases[] = {
        {"national", "0BC87238880900F1", false, address("27838890001", 4, 8)},
        {"international", "0B917238880900F1", false, address("+27838890001", 1, 1)},
        {"the same again", "0BC87238880900F1", false, address("27838890001", 4, 8)},
        {"a last digit apart", "0BC87238880900F2", false, address("27838890002", 4, 8)},
        {"one digit fewer", "0AC87238880900", false, address("2783889000", 4, 8)},
        {"recipient of a report", "0BC87238880900F2", true, address("27838890002", 4, 8)},
        {"alphanumeric", "0ED0D4F29C4E2DE3E9", false, address("TestText", 5, 0)},
        {"reserved type", "04F12143", false, QVariantMap()},
        {"national once more", "0BC87238880900F1", true, address("27838890001", 4, 8)},
    };
    for (const auto& c : cases) {
        const QString pdu = c.report ? ServiceCentre + "062A" + c.field + Timestamp + Timestamp + "00"
                                     : deliver("04", "00", "05", "C8329BFD06", c.field);
        const std::optional<QVariantMap> record = decodeHex(pdu);
        ASSERT_TRUE(record) << c.name;
        EXPECT_EQ(record->value(c.report ? "TP-DA" : "TP-OA").toMap(), c.expected) << c.name;
    }

    // A record changed by its reader leaves the next record's address as the PDU says.
    std::optional<QVariantMap> first = decodeHex(deliver("04", "00", "05", "C8329BFD06"));
    ASSERT_TRUE(first);
    QVariantMap sender = (*first)["TP-OA"].toMap();
    sender["Number"] = "changed";
    (*first)["TP-OA"] = sender;
    const std::optional<QVariantMap> second = decodeHex(deliver("04", "00", "05", "C8329BFD06"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->value("TP-OA").toMap(), address("27838890001", 4, 8));

    // An originator cut short by the end of the PDU is not taken for the one read before.
    EXPECT_FALSE(decodeHex(ServiceCentre + "04" + "0BC8723888"));
}

// The bit-buffer form of the decoder reads from the buffer's position and leaves it after the PDU.
TEST(SMSDecode, DecodesFromABitBuffersPosition) {
    const QByteArray pdu = QByteArray::fromHex(deliver("04", "00", "05", "C8329BFD06").toLatin1());
    Buffer::Ref buffer = Buffer::QRV_Framework_SMS_BitBuffer_InitWithBytes(QByteArray::fromHex("A5A5") + pdu);
    buffer->SetBitIndex(16);
    const std::optional<QVariantMap> record = QRV_Framework_SMS_BitBuffer_DecodeSMS(*buffer);
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, *QRV_Framework_SMS_Decode(pdu));
    EXPECT_EQ(buffer->BitIndex(), 16u + 8u * quint32(pdu.size()) - 5u); // the last 5 bits are no septet
}

TEST(SMSAssemble, DescribesTheSenderAndTheMessage) {
    const std::optional<QVariantMap> record = decodeHex(deliver("04", "00", "05", "C8329BFD06"));
    ASSERT_TRUE(record);
    const std::pair<QVariantMap, QString> senders[] = {
        {record->value("TP-OA").toMap(), "4:8:27838890001"},
        {record->value("Service Center").toMap(), "1:1:+27381000015"},
        {address("TestText", 5, 0), "5:0:TestText"},
        {QVariantMap(), "(null):(null):(null)"}, // a reserved type of number gives no keys
        {{{"Number", "+491"}}, "(null):(null):+491"},
    };
    for (const auto& [sender, text] : senders)
        EXPECT_EQ(QRV_Framework_Module_SMS_Assemble::Address_MakeString(sender), text) << text.toStdString();

    EXPECT_EQ(
        QRV_Framework_Module_SMS_Assemble::Decode_MakeSMS(*record),
        (QVariantMap{{"TP-OA", address("27838890001", 4, 8)}, {"TP-SCTS", SentAt}, {"TP-UD", "Hello"}}));
    // Only what the record has: no text, no time.
    const std::optional<QVariantMap> empty =
        decodeHex(ServiceCentre + "04" + Originator + "0000" + "00000000000000" + "00");
    ASSERT_TRUE(empty);
    EXPECT_EQ(QRV_Framework_Module_SMS_Assemble::Decode_MakeSMS(*empty),
              (QVariantMap{{"TP-OA", address("27838890001", 4, 8)}}));
}

} // namespace
