/*
 * Turns PDUs, raw records and decoded messages into short log texts made of sizes, type names, key
 * names and part numbers. The functions read their arguments and share no state. A raw record's
 * text joins its store and index with the PDU description of its octets. A decoded message's
 * pieces are collected in a list, so a field that is absent simply adds no piece.
 */
#include "Modules/SMS/QRV_Framework_SMS_LogDescription.h"

#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QStringList>

namespace {

// Only the low two bits choose the name, so 04 and 24 (hexadecimal) both give SMS-DELIVER and 11
// gives SMS-SUBMIT.
const char* messageTypeName(unsigned firstOctet) {
    // TP-MTI as a modem store holds it: received PDUs and the ones written for sending.
    switch (firstOctet & 0x03u) {
    case 0:
        return "SMS-DELIVER";
    case 1:
        return "SMS-SUBMIT";
    case 2:
        return "SMS-STATUS-REPORT";
    default:
        return "reserved type";
    }
}

QString octetCount(qsizetype count) {
    return QRV_Format(count == 1 ? "%lld octet" : "%lld octets", qint64(count));
}

} // namespace

QString QRV_Framework_SMS_DescribePDU(const QByteArray& octets) {
    if (octets.isEmpty()) return octetCount(0);
    // Octet 0 counts the service-centre octets after it, so 07 puts the TPDU at index 8 and 00
    // puts it at index 1. The quint8 cast keeps values from 80 (hexadecimal) up from turning
    // negative where char is signed.
    const qsizetype first = 1 + qsizetype(quint8(octets.at(0)));
    // Without this test the type octet could be read past the end: 07 followed by seven octets
    // makes 8 in all, and index 8 no longer exists.
    if (first >= octets.size())
        return QRV_Format("%@, service-centre length %u past the end", octetCount(octets.size()),
                          unsigned(quint8(octets.at(0))));
    const unsigned type = quint8(octets.at(first));
    return QRV_Format("%@, first octet %02X (%s)", octetCount(octets.size()), type, messageTypeName(type));
}

QString QRV_Framework_SMS_DescribePDULine(const QByteArray& line) {
    if (line.isEmpty()) return QStringLiteral("an empty line");
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        // The position counts from 1 and the character itself stays out of the text: "07G1" gives
        // 4 characters, not hexadecimal at 3.
        if (!hex)
            return QRV_Format("%lld characters, not hexadecimal at %lld", qint64(line.size()), qint64(i + 1));
    }
    return QRV_Format(line.size() % 2 ? "%lld hexadecimal digits, an odd number" : "%lld hexadecimal digits",
                      qint64(line.size()));
}

QString QRV_Framework_SMS_DescribeRaw(const QVariantMap& raw) {
    QStringList parts;
    const QVariant index = raw.value(QRV_Framework_SMS_Raw_Index_Key);
    if (QRV::isNumber(index)) {
        const QString store =
            QRV_Framework_SMS_Source_Store(raw.value(QRV_Framework_SMS_Raw_Source_Key).toString());
        parts.append(QRV_Format("store %@, index %lld", store.isEmpty() ? QStringLiteral("unknown") : store,
                                QRV::toInt64(index)));
    } else {
        parts.append(QStringLiteral("handed over directly"));
    }
    const QVariant data = raw.value(QRV_Framework_SMS_Raw_Data_Key);
    parts.append(QRV::isData(data) ? QRV_Framework_SMS_DescribePDU(data.toByteArray())
                                   : QStringLiteral("no PDU"));
    return parts.join(QStringLiteral(", "));
}

QString QRV_Framework_SMS_DescribeDecoded(const QVariantMap& decoded) {
    QStringList parts{QRV_Format("keys %@", decoded.keys().join(QStringLiteral(", ")))};
    const QVariantMap element = QRV_Framework_SMS_UDH_ConcatenationElement(
        decoded.value(QRV_Framework_SMS_UserDataHeader_Key).toMap());
    if (!element.isEmpty())
        parts.append(
            QRV_Format("part %lld of %lld, reference %lld",
                       QRV::toInt64(element.value(QRV_Framework_SMS_UDH_00_CurrentSegment_Key), 0),
                       QRV::toInt64(element.value(QRV_Framework_SMS_UDH_00_MaxSegments_Key), 0),
                       QRV::toInt64(element.value(QRV_Framework_SMS_UDH_00_ReferenceNumber_Key), -1)));
    const QVariant text = decoded.value(QRV_Framework_SMS_UserData_Key);
    if (QRV::isString(text))
        parts.append(QRV_Format("a text of %lld characters", qint64(text.toString().size())));
    else if (QRV::isData(text))
        parts.append(octetCount(text.toByteArray().size()) + QStringLiteral(" of data"));
    return parts.join(QStringLiteral("; "));
}

QString QRV_Framework_SMS_DescribeMultipartKey(const QString& key) {
    // Sections 0 and 1 are the fields before the first two colons and whatever follows is dropped,
    // so "12:3:x" reads as reference 12 of 3 parts.
    return QRV_Format("reference %@ of %@ parts", key.section(QLatin1Char(':'), 0, 0),
                      key.section(QLatin1Char(':'), 1, 1));
}
