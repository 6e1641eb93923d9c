#include "Modules/SMS/QRV_Framework_SMS_Decode.h"

#include "Core/QRV_Framework_Assert.h"
#include "Modules/SMS/QRV_Framework_SMS_PDUReader.h"
#include "Text/QRV_Framework_Alphabet.h"

#include <array>
#include <cstring>
#include <variant>

namespace {

using Reader = QRV_Framework_SMS_PDUReader;

// The largest PDU whose bits a 32-bit count can number.
constexpr qsizetype MaxOctets = 0x1FFFFFFF;

Reader readerOf(const QRV_Framework_SMS_BitBuffer& buffer) {
    return Reader(buffer.ConstBitData(), buffer.BitCount(), buffer.BitIndex());
}

// User data as it goes into a record: a text, or octets for the 8-bit alphabet.
using Payload = std::variant<QString, QByteArray>;

std::optional<Payload> decodePayload(Reader& reader, int alphabet, quint32 bits) {
    switch (alphabet) {
    case QRV_Framework_Alphabet_GSM:
        QRV_Assert(bits % 7 == 0);
        break;
    case QRV_Framework_Alphabet_8Bit: {
        QRV_Assert(bits % 8 == 0);
        std::optional<QByteArray> octets = reader.ReadOctets(bits / 8);
        if (!octets) return std::nullopt;
        return Payload(std::move(*octets));
    }
    case QRV_Framework_Alphabet_UCS2:
        break; // a last odd octet is skipped, the whole characters kept
    default:
        QRV_Assert(false);
    }
    // A text that ends in an escape keeps its characters: the escape's code is in the next part (the
    // joined bits decode it), or nowhere.
    std::optional<QString> text = reader.DecodeString(alphabet, bits, Reader::TrailingEscape::Dropped);
    if (!text) return std::nullopt;
    return Payload(std::move(*text));
}

// The records' keys, made once; the values are given in this order.
const QRV_Framework_SMS_DictionaryShape& deliverShape() {
    static const QRV_Framework_SMS_DictionaryShape shape(
        {QRV_Framework_SMS_ServiceCenter_Key, QRV_Framework_SMS_OriginatingAddress_Key,
         QRV_Framework_SMS_ProtocolIdentifier_Key, QRV_Framework_SMS_DataCodingScheme_Key},
        {QRV_Framework_SMS_ServiceCenterTimestamp_Key, QRV_Framework_SMS_UserDataHeader_Key,
         QRV_Framework_SMS_UserDataBits_Key, QRV_Framework_SMS_UserData_Key});
    return shape;
}

const QRV_Framework_SMS_DictionaryShape& statusReportShape() {
    static const QRV_Framework_SMS_DictionaryShape shape(
        {QRV_Framework_SMS_ServiceCenter_Key, QRV_Framework_SMS_MessageReference_Key,
         QRV_Framework_SMS_DestinationAddress_Key, QRV_Framework_SMS_ReportStatus_Key},
        {QRV_Framework_SMS_ServiceCenterTimestamp_Key, QRV_Framework_SMS_DischargeTimestamp_Key});
    return shape;
}

// A time stamp as a record value: an all-zero time stamp (a null date) is no value.
std::optional<QDateTime> timeValue(const QDateTime& time) {
    return time.isValid() ? std::optional<QDateTime>(time) : std::nullopt;
}

// Addresses repeat from record to record: every PDU of a modem's store names the same service centre, and
// the parts of a long message (and the messages of a conversation) come from the same sender. The field
// read last of each kind on this thread is kept with its dictionary, which the next record naming the same
// octets shares instead of making its own.
struct LastAddress {
    std::array<quint8, 16> octets{}; // the field as read: length octet, type octet, digits
    quint32 size = 0;                // 0: none read yet
    QVariantMap address;
};

// The octets the address field at `field` spans, from its length octet: the service-centre form counts
// octets after the length, the TP form semi-octets of the value.
quint32 addressFieldSize(const quint8* field, bool serviceCentre) {
    return serviceCentre ? field[0] + 1u : 2u + (field[0] + 1u) / 2;
}

std::optional<QVariantMap> readSharedAddress(Reader& reader, bool serviceCentre, LastAddress& last) {
    if (reader.BitsLeft() < 8) return std::nullopt;
    const quint8* field = reader.Octets() + reader.BitIndex() / 8;
    const quint32 size = addressFieldSize(field, serviceCentre);
    if (last.size == size && reader.BitsLeft() >= size * 8 &&
        std::memcmp(field, last.octets.data(), size) == 0) {
        reader.Skip(size * 8);
        return last.address;
    }
    const quint32 start = reader.BitIndex();
    std::optional<QVariantMap> address = reader.ReadAddress(serviceCentre);
    if (address && reader.BitIndex() - start == size * 8 && size <= last.octets.size()) {
        std::memcpy(last.octets.data(), field, size);
        last.size = size;
        last.address = *address;
    }
    return address;
}

std::optional<QVariantMap> readServiceCentre(Reader& reader) {
    thread_local LastAddress last;
    return readSharedAddress(reader, true, last);
}

// The originator of a delivered message or the recipient a status report names.
std::optional<QVariantMap> readPartyAddress(Reader& reader) {
    thread_local LastAddress last;
    return readSharedAddress(reader, false, last);
}

// An SMS-DELIVER after its first two bits.
std::optional<QVariantMap> decodeDeliver(Reader& reader, QVariantMap&& serviceCentre) {
    // The rest of the first octet: TP-MMS, two bits, TP-SRI, TP-UDHI, TP-RP.
    reader.ReadBits(4);
    const bool hasHeader = reader.ReadBits(1) != 0;
    reader.ReadBits(1);

    std::optional<QVariantMap> originator = readPartyAddress(reader);
    if (!originator) return std::nullopt;
    if (reader.BitsLeft() < 16) return std::nullopt;
    const unsigned protocol = reader.ReadBits(8);
    const unsigned dcs = reader.ReadBits(8);
    const std::optional<QDateTime> sent = reader.ReadTimestamp();
    if (!sent) return std::nullopt;
    if (reader.BitsLeft() < 8) return std::nullopt;
    quint32 length = reader.ReadBits(8);

    std::optional<QVariantMap> header;
    std::optional<QRV_ObjectRef> partBits;
    std::optional<Payload> userData;
    if (length != 0) {
        const int alphabet = QRV_Framework_SMS_AlphabetForDCS(dcs);
        if (alphabet < 0) return std::nullopt;
        const quint32 unit = alphabet == QRV_Framework_Alphabet_GSM ? 7 : 8;
        std::optional<Reader::Concatenation> concatenation;
        if (hasHeader) {
            const quint32 start = reader.BitIndex();
            header = reader.ReadUserdataHeader(&concatenation);
            if (!header) return std::nullopt;
            // The text starts at the next whole unit (septet for GSM) after the header.
            const quint32 read = reader.BitIndex() - start;
            const quint32 fill = (unit - read % unit) % unit;
            if (fill > reader.BitsLeft()) return std::nullopt;
            reader.Skip(fill);
            const quint32 headerUnits = (read + fill) / unit;
            if (headerUnits > length) return std::nullopt;
            length -= headerUnits;
        }
        quint32 bits = length * unit;
        // UCS2 of an odd number of octets: the whole characters, in the text and in the part's bits.
        if (alphabet == QRV_Framework_Alphabet_UCS2) bits -= bits % 16;
        if (bits != 0 && concatenation && concatenation->parts != 1) {
            // The joined message is decoded from the parts' bits, since a part need not end on a character.
            if (bits > reader.BitsLeft()) return std::nullopt;
            // Moved in as the object reference QRV::wrap makes, without its copies of the reference.
            partBits = QRV_ObjectRef(QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_InitWithBits(
                reader.Octets(), reader.BitIndex(), bits));
        }
        if (length != 0) {
            userData = decodePayload(reader, alphabet, bits);
            if (!userData) return std::nullopt;
        }
    }
    // Service centre, originator, TP-PID, TP-DCS, then the optional TP-SCTS, TP-UDH, part bits, TP-UD.
    return deliverShape().make(std::move(serviceCentre), std::move(*originator), qint64(protocol),
                               qint64(dcs), timeValue(*sent), std::move(header), std::move(partBits),
                               std::move(userData));
}

// An SMS-STATUS-REPORT after its first two bits.
std::optional<QVariantMap> decodeStatusReport(Reader& reader, QVariantMap&& serviceCentre) {
    // The rest of the first octet: TP-MMS and two bits, TP-SRQ, two bits. A report on an SMS-COMMAND
    // (TP-SRQ set) reads like one on a sent message.
    reader.ReadBits(6);

    if (reader.BitsLeft() < 8) return std::nullopt;
    const unsigned reference = reader.ReadBits(8);
    std::optional<QVariantMap> recipient = readPartyAddress(reader);
    if (!recipient) return std::nullopt;
    const std::optional<QDateTime> sent = reader.ReadTimestamp();
    if (!sent) return std::nullopt;
    const std::optional<QDateTime> discharged = reader.ReadTimestamp();
    if (!discharged) return std::nullopt;
    if (reader.BitsLeft() < 8) return std::nullopt;
    const unsigned status = reader.ReadBits(8);
    // TP-PI and the optional fields after it are not needed.

    return statusReportShape().make(std::move(serviceCentre), qint64(reference), std::move(*recipient),
                                    qint64(status), timeValue(*sent), timeValue(*discharged));
}

std::optional<QVariantMap> decodeSMS(Reader& reader) {
    std::optional<QVariantMap> serviceCentre = readServiceCentre(reader);
    if (!serviceCentre) return std::nullopt;
    if (reader.BitsLeft() < 8) return std::nullopt;
    switch (reader.ReadBits(2)) {
    case 0:
        return decodeDeliver(reader, std::move(*serviceCentre));
    case 2:
        return decodeStatusReport(reader, std::move(*serviceCentre));
    }
    return std::nullopt; // SMS-SUBMIT (a sent message in a store) and the reserved type
}

} // namespace

int QRV_Framework_SMS_AlphabetForDCS(unsigned dcs) {
    // Reserved codings read as the GSM default alphabet, as receivers are to take them (TS 23.038).
    switch (dcs >> 6) {
    case 0:                        // general data coding
    case 1:                        // the same, marked for automatic deletion
        if (dcs & 0x20) return -1; // compressed: no decompressor, and its octets are no text
        switch ((dcs >> 2) & 3) {
        case 1:
            return QRV_Framework_Alphabet_8Bit;
        case 2:
            return QRV_Framework_Alphabet_UCS2;
        }
        return QRV_Framework_Alphabet_GSM; // the default alphabet, or the reserved alphabet 11
    case 2:
        return QRV_Framework_Alphabet_GSM; // reserved coding groups
    }
    switch (dcs >> 4) {
    case 0xC: // message waiting, discard
    case 0xD: // message waiting, store
        return QRV_Framework_Alphabet_GSM;
    case 0xE: // message waiting, store, UCS2
        return QRV_Framework_Alphabet_UCS2;
    }
    return (dcs & 0x04) ? QRV_Framework_Alphabet_8Bit : QRV_Framework_Alphabet_GSM; // data coding, class
}

bool QRV_Framework_SMS_Decoded_IsConcatenated(const QVariantMap& record) {
    const QVariant header = record.value(QRV_Framework_SMS_UserDataHeader_Key);
    if (!QRV::isDictionary(header)) return false;
    const QVariantMap element = QRV_Framework_SMS_UDH_ConcatenationElement(header.toMap());
    if (element.isEmpty()) return false;
    return QRV::toInt64(element.value(QRV_Framework_SMS_UDH_00_MaxSegments_Key)) != 1;
}

std::optional<QVariant>
QRV_Framework_SMS_BitBuffer_DecodePayloadWithAlphabet(QRV_Framework_SMS_BitBuffer& buffer, int alphabet,
                                                      quint32 bits) {
    Reader reader = readerOf(buffer);
    std::optional<Payload> payload = decodePayload(reader, alphabet, bits);
    buffer.SetBitIndex(reader.BitIndex());
    if (!payload) return std::nullopt;
    return std::visit([](auto&& value) { return QRV_Framework_SMS_VariantTaking(std::move(value)); },
                      std::move(*payload));
}

std::optional<QVariantMap> QRV_Framework_SMS_BitBuffer_DecodeSMS(QRV_Framework_SMS_BitBuffer& buffer) {
    Reader reader = readerOf(buffer);
    std::optional<QVariantMap> record = decodeSMS(reader);
    buffer.SetBitIndex(reader.BitIndex());
    return record;
}

std::optional<QVariantMap> QRV_Framework_SMS_Decode(const QByteArray& pdu) {
    // Straight from the modem's bytes: nothing is copied before the fields are read.
    if (pdu.isEmpty() || pdu.size() > MaxOctets) return std::nullopt;
    Reader reader(reinterpret_cast<const quint8*>(pdu.constData()), quint32(pdu.size()) * 8);
    return decodeSMS(reader);
}
