#include "Modules/SMS/QRV_Framework_SMS_Decode.h"

#include "Core/QRV_Framework_Assert.h"
#include "Text/QRV_Framework_Alphabet.h"

int QRV_Framework_SMS_AlphabetForDCS(unsigned dcs) {
    switch (dcs >> 6) {
    case 0:   // general data coding
    case 1:   // the same, marked for automatic deletion
        if (dcs & 0x20) return -1;   // compressed: no decompressor, and its octets are no text
        switch ((dcs >> 2) & 3) {
        case 0: return QRV_Framework_Alphabet_GSM;
        case 1: return QRV_Framework_Alphabet_8Bit;
        case 2: return QRV_Framework_Alphabet_UCS2;
        }
        return -1;
    case 2: return -1;   // reserved coding groups
    }
    switch (dcs >> 4) {
    case 0xC:   // message waiting, discard
    case 0xD:   // message waiting, store
        return QRV_Framework_Alphabet_GSM;
    case 0xE:   // message waiting, store, UCS2
        return QRV_Framework_Alphabet_UCS2;
    }
    return (dcs & 0x04) ? QRV_Framework_Alphabet_8Bit : QRV_Framework_Alphabet_GSM;   // data coding, class
}

bool QRV_Framework_SMS_Decoded_IsConcatenated(const QVariantMap& record) {
    const QVariant header = record.value(QRV_Framework_SMS_UserDataHeader_Key);
    if (!QRV::isDictionary(header)) return false;
    const QVariantMap element = QRV_Framework_SMS_UDH_ConcatenationElement(header.toMap());
    if (element.isEmpty()) return false;
    return QRV::toInt64(element.value(QRV_Framework_SMS_UDH_00_MaxSegments_Key)) != 1;
}

std::optional<QVariant> QRV_Framework_SMS_BitBuffer_DecodePayloadWithAlphabet(QRV_Framework_SMS_BitBuffer& buffer,
                                                                              int alphabet, quint32 bits) {
    switch (alphabet) {
    case QRV_Framework_Alphabet_GSM: QRV_Assert(bits % 7 == 0); break;
    case QRV_Framework_Alphabet_8Bit: {
        QRV_Assert(bits % 8 == 0);
        std::optional<QByteArray> octets = buffer.QRV_Framework_SMS_BitBuffer_ReadOctets(bits / 8);
        if (!octets) return std::nullopt;
        return QVariant(*octets);
    }
    case QRV_Framework_Alphabet_UCS2:
        if (bits % 16 != 0) return std::nullopt;
        break;
    default: QRV_Assert(false);
    }
    std::optional<QString> text = buffer.QRV_Framework_SMS_BitBuffer_DecodeString(alphabet, bits);
    if (!text) return std::nullopt;
    return QVariant(*text);
}

bool QRV_Framework_SMS_BitBuffer_DecodeSMS_Deliver(QRV_Framework_SMS_BitBuffer& buffer, QVariantMap& record) {
    // The rest of the first octet: TP-MMS, two bits, TP-SRI, TP-UDHI, TP-RP.
    buffer.QRV_Framework_SMS_BitBuffer_ReadBits(4);
    const bool hasHeader = buffer.QRV_Framework_SMS_BitBuffer_ReadBits(1) != 0;
    buffer.QRV_Framework_SMS_BitBuffer_ReadBits(1);

    std::optional<QVariantMap> originator = buffer.QRV_Framework_SMS_BitBuffer_ReadAddress(false);
    if (!originator) return false;
    record.insert(QRV_Framework_SMS_OriginatingAddress_Key, *originator);
    if (buffer.BitsLeft() < 16) return false;
    record.insert(QRV_Framework_SMS_ProtocolIdentifier_Key, qint64(buffer.QRV_Framework_SMS_BitBuffer_ReadBits(8)));
    const unsigned dcs = buffer.QRV_Framework_SMS_BitBuffer_ReadBits(8);
    record.insert(QRV_Framework_SMS_DataCodingScheme_Key, qint64(dcs));
    std::optional<QDateTime> timestamp = buffer.QRV_Framework_SMS_BitBuffer_ReadTimestamp();
    if (!timestamp) return false;
    record.insert(QRV_Framework_SMS_ServiceCenterTimestamp_Key, *timestamp);

    if (buffer.BitsLeft() < 8) return false;
    quint32 length = buffer.QRV_Framework_SMS_BitBuffer_ReadBits(8);
    if (length == 0) return true;
    const int alphabet = QRV_Framework_SMS_AlphabetForDCS(dcs);
    if (alphabet < 0) return false;
    const quint32 unit = alphabet == QRV_Framework_Alphabet_GSM ? 7 : 8;

    if (hasHeader) {
        const quint32 start = buffer.BitIndex();
        std::optional<QVariantMap> header = buffer.QRV_Framework_SMS_BitBuffer_ReadUserdataHeader();
        if (!header) return false;
        record.insert(QRV_Framework_SMS_UserDataHeader_Key, *header);
        // The text starts at the next whole unit (septet for GSM) after the header.
        const quint32 read = buffer.BitIndex() - start;
        const quint32 fill = (unit - read % unit) % unit;
        if (fill > buffer.BitsLeft()) return false;
        buffer.SetBitIndex(buffer.BitIndex() + fill);
        const quint32 headerUnits = (read + fill) / unit;
        if (headerUnits > length) return false;
        length -= headerUnits;
    }

    const quint32 bits = length * unit;
    if (bits != 0 && QRV_Framework_SMS_Decoded_IsConcatenated(record)) {
        // The joined message is decoded from the parts' bits, since a part need not end on a character.
        if (bits > buffer.BitsLeft()) return false;
        const quint32 mark = buffer.BitIndex();
        QRV_Framework_SMS_BitBuffer::Ref partBits = QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_InitWithSize(bits);
        partBits->QRV_Framework_SMS_BitBuffer_Append(buffer, bits);
        partBits->SetBitIndex(0);
        buffer.SetBitIndex(mark);
        record.insert(QRV_Framework_SMS_UserDataBits_Key, QRV::wrap(partBits));
    }
    if (length == 0) return true;

    std::optional<QVariant> payload = QRV_Framework_SMS_BitBuffer_DecodePayloadWithAlphabet(buffer, alphabet, bits);
    if (!payload) return false;
    record.insert(QRV_Framework_SMS_UserData_Key, *payload);
    return true;
}

bool QRV_Framework_SMS_BitBuffer_DecodeSMS_StatusReport(QRV_Framework_SMS_BitBuffer& buffer, QVariantMap& record) {
    // The rest of the first octet: TP-MMS and two bits, TP-SRQ, two bits.
    buffer.QRV_Framework_SMS_BitBuffer_ReadBits(3);
    if (buffer.QRV_Framework_SMS_BitBuffer_ReadBits(1) != 0) return false;   // a report on an SMS-COMMAND
    buffer.QRV_Framework_SMS_BitBuffer_ReadBits(2);

    if (buffer.BitsLeft() < 8) return false;
    record.insert(QRV_Framework_SMS_MessageReference_Key, qint64(buffer.QRV_Framework_SMS_BitBuffer_ReadBits(8)));
    std::optional<QVariantMap> recipient = buffer.QRV_Framework_SMS_BitBuffer_ReadAddress(false);
    if (!recipient) return false;
    record.insert(QRV_Framework_SMS_DestinationAddress_Key, *recipient);
    std::optional<QDateTime> timestamp = buffer.QRV_Framework_SMS_BitBuffer_ReadTimestamp();
    if (!timestamp) return false;
    record.insert(QRV_Framework_SMS_ServiceCenterTimestamp_Key, *timestamp);
    std::optional<QDateTime> discharge = buffer.QRV_Framework_SMS_BitBuffer_ReadTimestamp();
    if (!discharge) return false;
    record.insert(QRV_Framework_SMS_DischargeTimestamp_Key, *discharge);
    if (buffer.BitsLeft() < 8) return false;
    record.insert(QRV_Framework_SMS_ReportStatus_Key, qint64(buffer.QRV_Framework_SMS_BitBuffer_ReadBits(8)));
    return true;   // TP-PI and the optional fields after it are not needed
}

std::optional<QVariantMap> QRV_Framework_SMS_BitBuffer_DecodeSMS(QRV_Framework_SMS_BitBuffer& buffer) {
    QVariantMap record;
    std::optional<QVariantMap> serviceCentre = buffer.QRV_Framework_SMS_BitBuffer_ReadAddress(true);
    if (!serviceCentre) return std::nullopt;
    record.insert(QRV_Framework_SMS_ServiceCenter_Key, *serviceCentre);
    if (buffer.BitsLeft() < 8) return std::nullopt;
    bool decoded = false;
    switch (buffer.QRV_Framework_SMS_BitBuffer_ReadBits(2)) {
    case 0: decoded = QRV_Framework_SMS_BitBuffer_DecodeSMS_Deliver(buffer, record); break;
    case 2: decoded = QRV_Framework_SMS_BitBuffer_DecodeSMS_StatusReport(buffer, record); break;
    default: break;   // SMS-SUBMIT (a sent message in a store) and the reserved type
    }
    if (!decoded) return std::nullopt;
    return record;
}

std::optional<QVariantMap> QRV_Framework_SMS_Decode(const QByteArray& pdu) {
    QRV_Framework_SMS_BitBuffer::Ref buffer = QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_InitWithBytes(pdu);
    if (!buffer) return std::nullopt;
    return QRV_Framework_SMS_BitBuffer_DecodeSMS(*buffer);
}
