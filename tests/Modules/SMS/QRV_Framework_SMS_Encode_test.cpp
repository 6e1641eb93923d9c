// The SMS-SUBMIT encoder as the send thread and the compose view see it: the PDU octets, the part
// splitting and its headers, the alphabet choice, the concatenation references, the number encoding and
// round trips through the decoder.
#include "Modules/SMS/QRV_Framework_SMS_Encode.h"

#include "Core/QRV_Framework_ClassTable.h"
#include "Modules/SMS/QRV_Framework_SMS_Decode.h"
#include "Sources/QRV_Framework_RegisterClasses.h"
#include "support/TemporaryBundle.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Buffer = QRV_Framework_SMS_BitBuffer;

// Builds an address with nothing but a number. The encoder works out the type octet from it:
// "+491" is sent with type 91, "12" with type 81.
QVariantMap recipient(const QString& number) {
    return {{"Number", number}};
}

// An invalid `text` leaves the "TP-UD" key out altogether, which is a different input from an
// empty string under that key; the tests use both. The default number "+491" appears in the
// expected PDUs as 039194F1: three digits, type 91, then the digits swapped in pairs with F
// filling the last half octet.
QVariantMap message(const QVariant& text, const QString& number = "+491") {
    QVariantMap m{{"Type", 2LL}, {"TP-DA", recipient(number)}};
    if (text.isValid()) m.insert("TP-UD", text);
    return m;
}

// Upper-case hex, so that the result compares directly with the PDU strings written in the tests.
QStringList sendParts(const QVariantMap& m) {
    QStringList hex;
    for (const QVariant& part : m.value("Send Parts").toList())
        hex.append(QString::fromLatin1(part.toByteArray().toHex().toUpper()));
    return hex;
}

// Each test starts with a fresh reference counter of its own and the option off.
class SMSEncode : public ::testing::Test {
protected:
    // The option and the reference store are set through free functions and outlast a single test,
    // so both are put into a known state here.
    void SetUp() override {
        QRV_Framework_SMS_SetPreferShortEncoding(false);
        // The encoder reads and writes its counters through these two functions. They work on the
        // member directly, so a test can look at `m_references` after encoding or preset it
        // before.
        QRV_Framework_SMS_SetConcatenatedSMSStore(
            [this] { return m_references; },
            [this](const QVariantMap& references) { m_references = references; });
    }
    void TearDown() override {
        QRV_Framework_SMS_SetPreferShortEncoding(false);
        // The two functions set in `SetUp` capture this fixture, so they must be replaced before
        // it is destroyed.
        QRV_Framework_SMS_SetConcatenatedSMSStore(nullptr, nullptr);
    }

    // Maps a number, as written in the address, to the reference its next multi-part message will
    // take. After two such messages to "+491" it holds 2 under that key.
    QVariantMap m_references;
};

// The fields of one SMS-SUBMIT as built: no validity period, so the layout is fixed.
struct Submit {
    // Bit 0x01 marks SMS-SUBMIT, 0x20 asks for a status report and 0x40 says that the user data
    // starts with a header. A part of a long message with a report requested therefore has 0x61.
    int firstOctet = 0;
    QByteArray destination; // length, type, semi-octets
    int dcs = 0;
    // Counts septets for GSM text and octets for UCS2, with the user-data header included in both.
    int udl = 0;
    QByteArray ud;
};

// Reads the fields at offsets that depend only on the length of the destination. It expects a
// whole PDU as the encoder builds it and does not check the size before indexing.
Submit parseSubmit(const QByteArray& pdu) {
    Submit s;
    s.firstOctet = quint8(pdu[0]);
    EXPECT_EQ(quint8(pdu[1]), 0) << "TP-MR";
    // The length octet counts digits, two to an octet and rounded up, and two more octets hold the
    // length and the type. For "+491" that is 2 + (3 + 1) / 2 = 4, so TP-PID is at index 6, TP-DCS
    // at 7, TP-UDL at 8 and the user data from 9.
    const int daOctets = 2 + (quint8(pdu[2]) + 1) / 2;
    s.destination = pdu.mid(2, daOctets);
    EXPECT_EQ(quint8(pdu[2 + daOctets]), 0) << "TP-PID";
    s.dcs = quint8(pdu[3 + daOctets]);
    s.udl = quint8(pdu[4 + daOctets]);
    s.ud = pdu.mid(5 + daOctets);
    return s;
}

// The same TPDU as the recipient's modem would store it: an SMS-DELIVER without service centre.
QByteArray asDelivered(const QByteArray& pdu) {
    // Takes the submitted fields apart and puts them in SMS-DELIVER order, so that the decoder can
    // check what the encoder wrote. The user data is carried over octet for octet.
    const Submit s = parseSubmit(pdu);
    QByteArray deliver;
    // A service centre of length zero.
    deliver.append(char(0x00));
    // Only the header flag 0x40 is carried over. The type bits change from SUBMIT to DELIVER, and
    // 0x04 says that no more messages are waiting: 0x41 and 0x61 both become 0x44.
    deliver.append(char((s.firstOctet & 0x40) | 0x04));
    // Originator and destination addresses are coded alike, so the recipient's number can stand in
    // the originator's place unchanged.
    deliver.append(s.destination);
    deliver.append(char(0x00));
    deliver.append(char(s.dcs));
    // SMS-DELIVER has a time stamp before TP-UDL where these SMS-SUBMITs have nothing. The value
    // only has to be a valid time, as the decoder refuses a PDU with an invalid one.
    deliver.append(QByteArray::fromHex("99309251619580"));
    deliver.append(char(s.udl));
    deliver.append(s.ud);
    return deliver;
}

// Decodes every part as received, checks the concatenation headers and answers the joined text, both
// from the parts' texts and from their joined bits, as the assembler joins them.
QString receive(const QVariantList& pdus) {
    // `pdus` must be all the parts of one message to one recipient, in order: the part count in
    // each header is compared with the size of the list, and the part number with the position in
    // it.
    QString fromTexts;
    Buffer::Ref joined;
    int alphabet = -1;
    // -1 means that no header has been seen yet. The first part sets the reference, which lies
    // between 0 and 255, and the later parts must repeat it.
    int reference = -1;
    for (int i = 0; i < pdus.size(); ++i) {
        const std::optional<QVariantMap> record =
            QRV_Framework_SMS_Decode(asDelivered(pdus[i].toByteArray()));
        EXPECT_TRUE(record) << "part " << i + 1 << " is undecodable";
        // The ASSERT macros return without a value and cannot be used in a function that returns a
        // string, so a failure is recorded with EXPECT and the function left by hand.
        if (!record) return QString();
        fromTexts += record->value("TP-UD").toString();
        alphabet = QRV_Framework_SMS_AlphabetForDCS(unsigned(record->value("TP-DCS").toLongLong()));
        // A message in one part carries no header, and its bits are not kept for joining. `joined`
        // stays empty then, and the comparison after the loop is passed over.
        if (pdus.size() == 1) {
            EXPECT_FALSE(record->contains("TP-UDH"));
            continue;
        }
        // Element "00" is the concatenation header with a reference of one octet.
        const QVariantMap concatenation = record->value("TP-UDH").toMap().value("00").toMap();
        EXPECT_EQ(concatenation.value("Max Segments").toInt(), pdus.size());
        EXPECT_EQ(concatenation.value("Current Segment").toInt(), i + 1);
        if (reference < 0) reference = concatenation.value("Reference Number").toInt();
        EXPECT_EQ(concatenation.value("Reference Number").toInt(), reference);
        std::shared_ptr<Buffer> bits = QRV::objectAs<Buffer>(record->value("TP-UD (Bits)"));
        EXPECT_TRUE(bits);
        if (!bits) return QString();
        // The buffer is created with the first part's size, and every part, the first included, is
        // then appended to it.
        if (!joined) joined = Buffer::QRV_Framework_SMS_BitBuffer_InitWithSize(bits->BitCount());
        joined->QRV_Framework_SMS_BitBuffer_Append(*bits, bits->BitCount());
    }
    if (joined) {
        // Decoding starts at the buffer's position, so it goes back to the first bit after the
        // appending.
        joined->SetBitIndex(0);
        const std::optional<QVariant> fromBits =
            QRV_Framework_SMS_BitBuffer_DecodePayloadWithAlphabet(*joined, alphabet, joined->BitCount());
        EXPECT_TRUE(fromBits);
        if (fromBits) {
            // The two texts agree only if no character was cut between parts. Had an escape ended
            // one part, the next part alone would give "e" where the joined bits give the euro
            // sign.
            EXPECT_EQ(fromBits->toString(), fromTexts);
        }
    }
    return fromTexts;
}

TEST_F(SMSEncode, EncodesAShortMessage) {
    QVariantMap m = message("Hello");
    ASSERT_TRUE(QRV_Framework_SMS_Encode(m, false));
    // First octet 01, TP-MR 00, the address 039194F1, TP-PID and TP-DCS 00, then TP-UDL 05. Five
    // septets are 35 bits, which take the five octets C8329BFD06.
    EXPECT_EQ(sendParts(m), QStringList{"0100039194F1000005C8329BFD06"});
    EXPECT_FALSE(m.contains("Message References"));
    EXPECT_TRUE(m_references.isEmpty()); // a single part takes no reference
}

// An empty text still goes out, as the one empty part that the compose view counts.
TEST_F(SMSEncode, EncodesAnEmptyTextAsOneEmptyPart) {
    // A null string, an empty string and a missing "TP-UD" key must all give the same PDU.
    for (const QVariant& text : {QVariant(QString()), QVariant(QString("")), QVariant()}) {
        QVariantMap m = message(text);
        ASSERT_TRUE(QRV_Framework_SMS_Encode(m, true));
        // The PDU ends with TP-UDL 00 and has no user data after it.
        EXPECT_EQ(sendParts(m), QStringList{"2100039194F1000000"});
        const std::optional<QVariantMap> received =
            QRV_Framework_SMS_Decode(asDelivered(m.value("Send Parts").toList()[0].toByteArray()));
        ASSERT_TRUE(received);
        // The decoder leaves "TP-UD" out when TP-UDL is zero, instead of giving an empty string.
        EXPECT_FALSE(received->contains("TP-UD"));
    }
}

TEST_F(SMSEncode, RequestsStatusReportsInEveryPart) {
    QVariantMap shortMessage = message("Hello");
    ASSERT_TRUE(QRV_Framework_SMS_Encode(shortMessage, true));
    EXPECT_EQ(sendParts(shortMessage), QStringList{"2100039194F1000005C8329BFD06"});
    // With a report requested the encoder adds this key, with an empty list. Without the request
    // the key is absent, as the short-message test checks.
    EXPECT_EQ(shortMessage.value("Message References"), QVariant(QVariantList()));

    // One septet more than a single part holds, so that there are two parts to look at.
    QVariantMap longMessage = message(QString(161, 'a'));
    ASSERT_TRUE(QRV_Framework_SMS_Encode(longMessage, true));
    // 0x61 is SMS-SUBMIT (0x01) with the report request (0x20) and the header flag (0x40).
    for (const QVariant& pdu : longMessage.value("Send Parts").toList())
        EXPECT_EQ(quint8(pdu.toByteArray()[0]), 0x61);
}

struct SplitCase {
    const char* name;
    QString text;
    int dcs;
    std::vector<int> udls;  // per part, header included
    std::vector<int> units; // septets (GSM) or code units (UCS2) of text per part
};

// The user data has room for 140 octets: 160 septets or 70 code units. In a part of a longer
// message the header takes 7 septets or 6 octets of that, which leaves 153 septets or 67 code
// units. So 161 GSM characters split into 153 and 8, with TP-UDL 160 and 15.
TEST_F(SMSEncode, SplitsLongTextsIntoParts) {
    const QString euro(QChar(0x20AC));
    const QString zhe(QChar(0x0416));
    const QString grin = QString::fromUtf16(u"\U0001F600");
    // Where a pair would straddle the cut, the part ends early. After 152 letters only one septet
    // is left for a euro sign that needs two, so part 1 has TP-UDL 152 + 7 = 159 and part 2 has 2
    // + 7 + 7 = 16. After 66 Cyrillic letters only one code unit is left for the emoji, which
    // gives 66 * 2 + 6 = 138 and 12 * 2 + 6 = 30.
    const SplitCase cases[] = {
        {"160 GSM characters", QString(160, 'a'), 0x00, {160}, {160}},
        {"161 GSM characters", QString(161, 'a'), 0x00, {160, 15}, {153, 8}},
        {"80 euro signs", euro.repeated(80), 0x00, {160}, {160}},
        // 162 septets; an escape pair is never cut, so the first part holds 76 euro signs.
        {"81 euro signs", euro.repeated(81), 0x00, {159, 17}, {152, 10}},
        {"escape at the cut", QString(152, 'a') + euro + QString(7, 'b'), 0x00, {159, 16}, {152, 9}},
        {"70 UCS2 characters", zhe.repeated(70), 0x08, {140}, {70}},
        {"71 UCS2 characters", zhe.repeated(71), 0x08, {140, 14}, {67, 4}},
        // A surrogate pair is never cut either.
        {"surrogate pair at the cut", zhe.repeated(66) + grin + zhe.repeated(10), 0x08, {138, 30}, {66, 12}},
        {"surrogate pairs in one part", grin.repeated(35), 0x08, {140}, {70}},
    };
    for (const SplitCase& c : cases) {
        QVariantMap m = message(c.text);
        ASSERT_TRUE(QRV_Framework_SMS_Encode(m, false)) << c.name;
        const QVariantList pdus = m.value("Send Parts").toList();
        // Must stop the test on a mismatch, as the loop below indexes `udls` and `units` by part.
        ASSERT_EQ(size_t(pdus.size()), c.udls.size()) << c.name;
        for (int i = 0; i < pdus.size(); ++i) {
            const Submit s = parseSubmit(pdus[i].toByteArray());
            EXPECT_EQ(s.dcs, c.dcs) << c.name;
            EXPECT_EQ(s.udl, c.udls[size_t(i)]) << c.name << " part " << i + 1;
            const bool several = pdus.size() > 1;
            EXPECT_EQ(s.firstOctet, several ? 0x41 : 0x01) << c.name;
            const int headerOctets = several ? 6 : 0;
            if (several) {
                // Header length 5, element 00 and its data length 3. The reference in octet 3 is
                // not compared, because it goes up from case to case: all of them send to the same
                // number through the same store.
                EXPECT_EQ(s.ud.left(3), QByteArray::fromHex("050003")) << c.name;
                EXPECT_EQ(quint8(s.ud[4]), pdus.size()) << c.name;
                EXPECT_EQ(quint8(s.ud[5]), i + 1) << c.name;
            }
            // Text units: after the header (7 septets with its fill bit in GSM).
            const int units = c.dcs == 0 ? s.udl - (several ? 7 : 0) : (s.udl - headerOctets) / 2;
            EXPECT_EQ(units, c.units[size_t(i)]) << c.name << " part " << i + 1;
            // No octet beyond what TP-UDL says.
            const int udOctets = c.dcs == 0 ? (s.udl * 7 + 7) / 8 : s.udl;
            // With TP-UDL 15 in GSM, 105 bits round up to 14 octets; in UCS2, TP-UDL is already
            // the number of octets.
            EXPECT_EQ(s.ud.size(), udOctets) << c.name;
        }
        EXPECT_EQ(receive(pdus), c.text) << c.name;
    }
}

// The six header octets are 48 bits and the text must start on a septet boundary, which is bit 49.
// That is where the single fill bit and the 7 septets counted for the header come from.
TEST_F(SMSEncode, WritesTheConcatenationHeaderAndFillBit) {
    QVariantMap m = message(QString(161, 'a'));
    ASSERT_TRUE(QRV_Framework_SMS_Encode(m, false));
    const QStringList parts = sendParts(m);
    ASSERT_EQ(parts.size(), 2);
    // Header 05 00 03, reference 0, 2 parts, part n, then one fill bit before the first septet: 'a' (0x61)
    // shifted by one is C2.
    EXPECT_TRUE(parts[0].startsWith("4100039194F10000A0"
                                    "050003000201"
                                    "C2"))
        << parts[0].toStdString();
    // TP-UDL is 0F: 7 septets for the header and the remaining 8 letters. The reference is the
    // same as in part 1 and only the part number differs.
    EXPECT_TRUE(parts[1].startsWith("4100039194F100000F"
                                    "050003000202"
                                    "C2"))
        << parts[1].toStdString();
}

// In `info`, alphabet 0 is GSM and 2 is UCS2. Capacity is for all parts together, such as 2 * 67 =
// 134. Length counts the UTF-16 units of the text as sent, not septets: "{[~]}" has length 5
// although its characters are escape pairs. Compatibility is 1 where the option made the encoder
// replace a character by GSM letters.
struct InfoCase {
    const char* name;
    QVariant text;
    bool preferShort;
    bool encodable;
    SMSEncodeInfo info; // parts, alphabet, compatibility, capacity, length
    QString sent;       // the text the recipient gets
};

// The option changes the text only where that saves a part. A ligature after 100 letters makes 102
// septets, one part instead of two in UCS2, so "fi" is sent. After a single "x" both alphabets
// need one part, and the ligature stays. The full-width letter after 200 others gives 201 units:
// three UCS2 parts of 67, but two GSM parts.
TEST_F(SMSEncode, ChoosesTheAlphabetThatNeedsFewerParts) {
    const QString a100(100, 'a');
    const QString ligature(QChar(0xFB01));
    const QString cyrillic(QChar(0x0416));
    const QString grin = QString::fromUtf16(u"\U0001F600");
    const InfoCase cases[] = {
        {"GSM text", "Hello", false, true, {1, 0, 0, 160, 5}, "Hello"},
        {"extension characters", "{[~]}", false, true, {1, 0, 0, 160, 5}, "{[~]}"},
        {"Greek look-alikes",
         QString::fromUtf16(u"\u0391\u0392\u0393"),
         false,
         true,
         {1, 0, 0, 160, 3},
         QString::fromUtf16(u"AB\u0393")},
        {"one Cyrillic letter", a100 + cyrillic, false, true, {2, 2, 0, 134, 101}, a100 + cyrillic},
        {"ligature, option off", a100 + ligature, false, true, {2, 2, 0, 134, 101}, a100 + ligature},
        {"ligature, option on", a100 + ligature, true, true, {1, 0, 1, 160, 102}, a100 + "fi"},
        {"short ligature, option on", "x" + ligature, true, true, {1, 2, 0, 70, 2}, "x" + ligature},
        {"full-width letter, option on",
         QString(200, 'a') + QChar(0xFF21),
         true,
         true,
         {2, 0, 1, 306, 201},
         QString(200, 'a') + "A"},
        // Characters below U+0080 without a GSM code go out in UCS2, never as another GSM character.
        {"tab", "a\tb", false, true, {1, 2, 0, 70, 3}, "a\tb"},
        {"form feed", "a\fb", false, true, {1, 2, 0, 70, 3}, "a\fb"},
        {"grave accent", "a`b", false, true, {1, 2, 0, 70, 3}, "a`b"},
        {"grave accent, option on", "a`b", true, true, {1, 2, 0, 70, 3}, "a`b"},
        {"delete", QString("a") + QChar(0x7F), false, true, {1, 2, 0, 70, 2}, QString("a") + QChar(0x7F)},
        // Composed to form C before counting.
        {"decomposed letter",
         QString::fromUtf16(u"e\u0301"),
         false,
         true,
         {1, 0, 0, 160, 1},
         QString::fromUtf16(u"\u00E9")},
        // Outside the 16-bit range: UTF-16 pairs in UCS2.
        {"emoji", "Hi " + grin, false, true, {1, 2, 0, 70, 5}, "Hi " + grin},
        {"empty text", "", false, true, {1, 0, 0, 160, 0}, ""},
        {"no text", QVariant(), false, true, {1, 0, 0, 160, 0}, ""},
        {"lone surrogate", QString("a") + QChar(0xD800), false, false, {}, ""},
        {"lone surrogate, option on", QString("a") + QChar(0xDC00), true, false, {}, ""},
        {"octets", QByteArray("Hello"), false, false, {}, ""},
        {"a number", 5LL, false, false, {}, ""},
        // The concatenation header counts parts in one octet.
        {"255 parts",
         QString(153 * 255, 'a'),
         false,
         true,
         {255, 0, 0, 153 * 255, 153 * 255},
         QString(153 * 255, 'a')},
        {"256 parts", QString(153 * 255 + 1, 'a'), false, false, {}, ""},
    };
    for (const InfoCase& c : cases) {
        // Set for every case, since the value would otherwise carry over from the case before.
        QRV_Framework_SMS_SetPreferShortEncoding(c.preferShort);
        SMSEncodeInfo info;
        const QVariantMap original = message(c.text);
        // The count shown while composing and the encoding itself must agree on which messages can
        // be sent.
        ASSERT_EQ(QRV_Framework_SMS_GetEncodeInfo(original, info), c.encodable) << c.name;
        // The encoder writes its results into the map it is given, so it gets a copy and
        // `original` stays for the comparison.
        QVariantMap m = original;
        ASSERT_EQ(QRV_Framework_SMS_Encode(m, false), c.encodable) << c.name;
        if (!c.encodable) {
            EXPECT_EQ(m, original) << c.name; // left unchanged
            continue;
        }
        EXPECT_EQ(info.parts, c.info.parts) << c.name;
        EXPECT_EQ(info.alphabet, c.info.alphabet) << c.name;
        EXPECT_EQ(info.compatibility, c.info.compatibility) << c.name;
        EXPECT_EQ(info.capacity, c.info.capacity) << c.name;
        EXPECT_EQ(info.length, c.info.length) << c.name;
        const QVariantList pdus = m.value("Send Parts").toList();
        // The number of parts announced must be the number of PDUs built.
        EXPECT_EQ(quint32(pdus.size()), c.info.parts) << c.name;
        // Compared with `sent` and not with the input, because look-alikes, replaced characters
        // and composed letters arrive differently from how they were typed.
        EXPECT_EQ(receive(pdus), c.sent) << c.name;
    }
}

TEST_F(SMSEncode, CountsReferencesPerDestination) {
    // The reference follows the three octets 05 00 03 of the header. This holds only for a message
    // of several parts, hence the texts of 200 letters.
    const auto referenceOf = [](const QVariantMap& m) {
        return quint8(parseSubmit(m.value("Send Parts").toList().first().toByteArray()).ud[3]);
    };
    QVariantMap first = message(QString(200, 'a'), "+491");
    QVariantMap second = message(QString(200, 'b'), "+491");
    QVariantMap other = message(QString(200, 'c'), "0171");
    ASSERT_TRUE(QRV_Framework_SMS_Encode(first, false));
    ASSERT_TRUE(QRV_Framework_SMS_Encode(second, false));
    ASSERT_TRUE(QRV_Framework_SMS_Encode(other, false));
    EXPECT_EQ(referenceOf(first), 0);
    EXPECT_EQ(referenceOf(second), 1);
    // Another number has a counter of its own and starts at 0 again.
    EXPECT_EQ(referenceOf(other), 0);
    // The store holds the next reference to use, one more than the last one sent.
    EXPECT_EQ(m_references, (QVariantMap{{"+491", 2LL}, {"0171", 1LL}}));

    // The counter wraps after 255.
    m_references.insert("+491", 255LL);
    // The reference is one octet in the header: 255 is still used, and the value stored after it
    // is 0, not 256.
    QVariantMap wrapped = message(QString(200, 'd'), "+491");
    ASSERT_TRUE(QRV_Framework_SMS_Encode(wrapped, false));
    EXPECT_EQ(referenceOf(wrapped), 255);
    EXPECT_EQ(m_references.value("+491"), QVariant(0LL));
}

TEST_F(SMSEncode, EncodesForEveryRecipientInOrder) {
    // Several recipients come as a list under "TP-DAs", with no "TP-DA" beside it. The encoder
    // does not add that key either, as the last check shows.
    QVariantMap m{{"TP-UD", QString(161, 'a')}, {"TP-DAs", QVariantList{recipient("+491"), recipient("12")}}};
    ASSERT_TRUE(QRV_Framework_SMS_Encode(m, false));
    const QVariantList pdus = m.value("Send Parts").toList();
    // Two parts for each of two recipients. All parts for the first recipient come before those
    // for the second.
    ASSERT_EQ(pdus.size(), 4);
    EXPECT_EQ(parseSubmit(pdus[0].toByteArray()).destination.toHex(), "039194f1");
    EXPECT_EQ(parseSubmit(pdus[1].toByteArray()).destination.toHex(), "039194f1");
    EXPECT_EQ(parseSubmit(pdus[2].toByteArray()).destination.toHex(), "028121");
    EXPECT_EQ(parseSubmit(pdus[3].toByteArray()).destination.toHex(), "028121");
    // Each recipient's pair is received separately, because each is a complete message whose
    // headers say two parts, not four.
    EXPECT_EQ(receive(pdus.mid(0, 2)), QString(161, 'a'));
    EXPECT_EQ(receive(pdus.mid(2, 2)), QString(161, 'a'));
    EXPECT_FALSE(m.contains("TP-DA"));
}

TEST_F(SMSEncode, RefusesWithoutChangingTheMessage) {
    // In the case with two recipients the first address is good and the text needs two parts. The
    // bad second address must still stop the whole message, with no parts added and no reference
    // used up for the first.
    const QVariantMap cases[] = {
        {{"TP-UD", "Hello"}},                             // no recipient
        {{"TP-UD", "Hello"}, {"TP-DAs", QVariantList()}}, // empty list
        {{"TP-UD", "Hello"}, {"TP-DAs", "+491"}},         // not a list
        {{"TP-UD", "Hello"}, {"TP-DA", "+491"}},          // not an address
        {{"TP-UD", QString(200, 'a')}, {"TP-DAs", QVariantList{recipient("+491"), recipient("*#")}}},
        {{"TP-UD", ""}, {"TP-DA", recipient("+49 171")}}, // checked even without text
    };
    for (const QVariantMap& original : cases) {
        QVariantMap m = original;
        EXPECT_FALSE(QRV_Framework_SMS_Encode(m, true)) << QRV::description(original).toStdString();
        EXPECT_EQ(m, original);
    }
    EXPECT_TRUE(m_references.isEmpty()); // a refused message takes no reference
}

TEST_F(SMSEncode, LeavesEncodedMessagesAlone) {
    // The number "*#" cannot be encoded, so the call can succeed only if "Send Parts" being there
    // already makes the encoder return before it looks at the recipient.
    QVariantMap m{
        {"TP-UD", "Hello"}, {"TP-DA", recipient("*#")}, {"Send Parts", QVariantList{QByteArray("x")}}};
    const QVariantMap original = m;
    EXPECT_TRUE(QRV_Framework_SMS_Encode(m, true));
    EXPECT_EQ(m, original);
}

struct NumberCase {
    QVariant number;
    const char* octets; // nullptr: cannot be encoded
};

// The octets are the digit count, the type (91 after a leading "+", otherwise 81) and the digits
// swapped in pairs, with F filling an odd one. "*" is coded as A, "#" as B and "a" to "c" as C to
// E, so "12abc" gives 05 81 21 DC FE. Twenty digits are the most that are accepted, and "+" counts
// only at the front.
TEST(SMSEncodeNumber, EncodesSemiOctets) {
    const NumberCase cases[] = {
        {"+491", "039194f1"},
        {"12", "028121"},
        {"+27381000015", "0b917283010010f5"},
        {"*#1", "0381baf1"},
        {"12abc", "058121dcfe"},
        {"12345678901234567890", "1481"
                                 "21436587092143658709"},
        {"*#", nullptr},
        {"123456789012345678901", nullptr},
        {"+", nullptr},
        {"", nullptr},
        {"1+2", nullptr},
        {"++1", nullptr},
        {"+49 171", nullptr},
        {"12A", nullptr},
        {"12d", nullptr},
        {QString::fromUtf16(u"\u0661"), nullptr}, // an Arabic-Indic digit
        {491LL, nullptr},
        {QVariant(), nullptr},
    };
    for (const NumberCase& c : cases) {
        // Starts with other content, so that the comparison below also shows the result replacing
        // what was there and not being appended to it.
        QByteArray octets = "unchanged";
        // Returns the number of octets written, or 0 for a number that cannot be encoded.
        const int written = QRV_Framework_SMS_EncodeNumber({{"Number", c.number}}, octets);
        const std::string row = QRV::description(c.number).toStdString();
        if (!c.octets) {
            EXPECT_EQ(written, 0) << row;
            continue;
        }
        EXPECT_EQ(octets.toHex(), QByteArray(c.octets)) << row;
        EXPECT_EQ(written, octets.size()) << row;
    }
}

// Random texts from every alphabet's characters (including extension characters and surrogate pairs,
// which must not be cut) arrive as they were sent.
TEST_F(SMSEncode, RandomTextsSurviveTheRoundTrip) {
    // Characters with a GSM code, the last group of them extension characters that take two
    // septets. Greek capitals that look like Latin letters are left out: U+0391 would come back as
    // "A" and the round trip would not match.
    const QString pool = QString::fromUtf16(u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 "
                                            u".,!?@\u00A3$\u00A5\u00E8\u00E9\u00F9\u00EC"
                                            u"\u00F2\u00C7\n\r\u00D8\u00F8\u00C5\u00E5\u0394_"
                                            u"\u03A6\u0393\u039B\u03A9\u03A0\u03A8\u03A3\u0398\u039E"
                                            u"\u00C6\u00E6\u00DF\u00C9\u00A4\u00A1\u00C4\u00D6\u00D1\u00DC"
                                            u"\u00A7\u00BF\u00E4\u00F6\u00F1\u00FC\u00E0"
                                            u"^{}\\[~]|\u20AC");
    // None of these has a GSM code, so a single one moves the whole text to UCS2.
    const QString foreign = QString::fromUtf16(u"\u0416\u044F\u4E2D\u00E7\t");
    const QString grin = QString::fromUtf16(u"\U0001F600");
    // A fixed seed gives the same texts on every run, so the round number printed on a failure is
    // enough to repeat it.
    std::mt19937 random(42);
    for (int round = 0; round < 400; ++round) {
        QString text;
        // Up to 500 units, enough for texts of one part and of many. A surrogate pair added at the
        // end can make the text one unit longer than `length`.
        const int length = 1 + int(random() % 500);
        const int kind = round % 3; // GSM only, with foreign characters, with surrogate pairs
        while (text.size() < length) {
            // About one character in 40 is foreign in the second and third kind, and about one in
            // 40 is an emoji in the third. The first kind stays within the pool.
            const unsigned pick = random() % 40;
            if (kind >= 1 && pick == 0)
                text += foreign[int(random() % unsigned(foreign.size()))];
            else if (kind == 2 && pick == 1)
                text += grin;
            else
                text += pool[int(random() % unsigned(pool.size()))];
        }
        QVariantMap m = message(text);
        ASSERT_TRUE(QRV_Framework_SMS_Encode(m, false)) << round;
        ASSERT_EQ(receive(m.value("Send Parts").toList()), text) << round;
    }
}

// The application reads "QRV SMS: Prefer short" once at start-up, through its row of the class table:
// on, a ligature that would cost a second UCS2 part goes out as GSM letters.
TEST_F(SMSEncode, PreferShortComesFromThePreferencesAtStartUp) {
    TemporaryBundle bundle;
    QRV_Framework_RegisterClasses();
    std::vector<QRV_Framework_ClassTableRow> rows;
    // Only this row is walked later, so no other class is set up by the test.
    for (const QRV_Framework_ClassTableRow& row : QRV_Framework_ClassList())
        if (QLatin1String(row.name) == QLatin1String("_QRV_Framework_SMS_Options")) rows.push_back(row);
    // With no matching row the walk would have nothing to set up, and the cases below would not
    // test the option.
    ASSERT_EQ(rows.size(), 1u);

    // With the option on this is 102 septets in one GSM part; with it off, 101 units in two UCS2
    // parts.
    const QVariantMap ligature = message(QString(100, 'a') + QChar(0xFB01));
    struct Case {
        const char* name;
        QVariantMap preferences;
        int alphabet;
    };
    // The order matters. "on again" shows that a later walk can turn the option back on, and "not
    // a number" comes right after it to show that an unusable value turns the option off and does
    // not keep the previous one.
    const Case cases[] = {
        {"on", {{"QRV SMS: Prefer short", true}}, 0},
        {"off", {{"QRV SMS: Prefer short", false}}, 2},
        {"absent", {}, 2},
        {"on again", {{"QRV SMS: Prefer short", true}}, 0},
        {"not a number", {{"QRV SMS: Prefer short", "yes"}}, 2},
    };
    for (const Case& c : cases) {
        // Has to come before the walk, which is where the preference is read.
        bundle.writeUserDefaults(c.preferences);
        const QRV_Framework_ClassWalk walk = QRV_Framework_WalkClassTable(rows, QRV_Framework_RunMode_Normal);
        ASSERT_TRUE(walk.ok) << c.name;
        EXPECT_EQ(walk.setUp, QStringList{"_QRV_Framework_SMS_Options"}) << c.name;
        SMSEncodeInfo info;
        ASSERT_TRUE(QRV_Framework_SMS_GetEncodeInfo(ligature, info)) << c.name;
        EXPECT_EQ(info.alphabet, c.alphabet) << c.name;
        QVariantMap m = ligature;
        ASSERT_TRUE(QRV_Framework_SMS_Encode(m, false)) << c.name;
        // Checks the PDU as well as the information, so that both are seen to follow the
        // preference.
        EXPECT_EQ(parseSubmit(m.value("Send Parts").toList()[0].toByteArray()).dcs,
                  c.alphabet == 0 ? 0x00 : 0x08)
            << c.name;
    }
}

} // namespace
