// Decoding of one PDU as a modem store gives it in PDU mode (the service-centre address in front of the
// TPDU): SMS-DELIVER and SMS-STATUS-REPORT. A pure function of the octets; it runs on any thread.
#pragma once

#include "Modules/SMS/QRV_Framework_SMS_BitBuffer.h"

#include <QtCore/QByteArray>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <optional>

// SMSDecodedPDU keys.
inline const QString QRV_Framework_SMS_ServiceCenter_Key = QStringLiteral("Service Center");
inline const QString QRV_Framework_SMS_OriginatingAddress_Key = QStringLiteral("TP-OA");
inline const QString QRV_Framework_SMS_ProtocolIdentifier_Key = QStringLiteral("TP-PID");
inline const QString QRV_Framework_SMS_DataCodingScheme_Key = QStringLiteral("TP-DCS");
inline const QString QRV_Framework_SMS_ServiceCenterTimestamp_Key = QStringLiteral("TP-SCTS");
inline const QString QRV_Framework_SMS_UserDataHeader_Key = QStringLiteral("TP-UDH");
inline const QString QRV_Framework_SMS_UserData_Key = QStringLiteral("TP-UD");
inline const QString QRV_Framework_SMS_UserDataBits_Key = QStringLiteral("TP-UD (Bits)");
inline const QString QRV_Framework_SMS_MessageReference_Key = QStringLiteral("TP-MR");
inline const QString QRV_Framework_SMS_DestinationAddress_Key = QStringLiteral("TP-DA");
inline const QString QRV_Framework_SMS_DischargeTimestamp_Key = QStringLiteral("TP-DT");
inline const QString QRV_Framework_SMS_ReportStatus_Key = QStringLiteral("TP-ST");

// The decoded record, or nothing when the PDU is malformed (undecodable), read straight from the octets.
// Nothing is logged here. "TP-UD (Bits)" of a concatenated part holds a QRV_Framework_SMS_BitBuffer (read
// position 0) with the user-data bits after the header and its fill bits (for UCS2, whole code units). An
// all-zero time stamp names no time: the record has no "TP-SCTS" (or "TP-DT") then.
std::optional<QVariantMap> QRV_Framework_SMS_Decode(const QByteArray& pdu);

// The same, reading from the buffer's position; the position ends after what was read.
std::optional<QVariantMap> QRV_Framework_SMS_BitBuffer_DecodeSMS(QRV_Framework_SMS_BitBuffer& buffer);

// The user data in the next `bits` bits: a text (alphabets 0 and 2) or octets (alphabet 1), or nothing
// when it cannot be decoded. A text keeps its whole characters: an escape at its end (whose code a part
// leaves to the next) is dropped, and so are UCS2 bits short of a code unit. Also used on the joined bits
// of a concatenated message. An alphabet other than 0, 1 and 2, or a bit count that is not a whole number
// of 7-bit or 8-bit codes, is a fatal internal error.
std::optional<QVariant>
QRV_Framework_SMS_BitBuffer_DecodePayloadWithAlphabet(QRV_Framework_SMS_BitBuffer& buffer, int alphabet,
                                                      quint32 bits);

// The alphabet (0, 1 or 2) that a TP-DCS octet gives, or -1 for compressed text, which cannot be
// decoded. Reserved coding groups and the reserved alphabet give the GSM default alphabet.
int QRV_Framework_SMS_AlphabetForDCS(unsigned dcs);

// Whether a decoded record is a part of a concatenated message: its header has an accepted
// concatenation element (8-bit or 16-bit reference) of more than one part.
bool QRV_Framework_SMS_Decoded_IsConcatenated(const QVariantMap& record);
