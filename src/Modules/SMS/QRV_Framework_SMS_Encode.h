// The SMS-SUBMIT encoder: the alphabet choice, part splitting with concatenation headers, the PDUs of
// every recipient ("Send Parts"), and the encoding of an address into semi-octets.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <functional>

// What a text costs, for the compose view.
struct SMSEncodeInfo {
    quint32 parts = 0;        // number of parts the text needs
    qint32 alphabet = 0;      // 0 GSM 7-bit or 2 UCS2
    quint8 compatibility = 0; // YES when compatibility normalisation changed the text to fit the alphabet
    quint32 capacity = 0;     // what that many parts hold: septets (GSM) or code units (UCS2)
    quint32 length = 0;       // UTF-16 code units of the normalised text
};

// The option that lets the encoder replace characters by compatibility forms (the ligature "fi" by the
// letters f and i) when that saves parts. Read at start-up into the encoder's setting.
inline const QString QRV_Framework_Option_SMS_PreferShortEncoding_Key =
    QStringLiteral("QRV SMS: Prefer short");
void QRV_Framework_SMS_SetPreferShortEncoding(bool preferShort);
bool QRV_Framework_SMS_PreferShortEncoding();

// Where the encoder keeps "Concatenated SMS" (destination number → next concatenation reference, 0 to
// 255): it reads the dictionary and stores back a changed copy. The SMS store binds this to its node "SMS
// IDs"; empty functions restore the encoder's own dictionary in memory.
void QRV_Framework_SMS_SetConcatenatedSMSStore(std::function<QVariantMap()> read,
                                               std::function<void(const QVariantMap&)> write);

// Turns the message's text ("TP-UD", absent for none) into SMS-SUBMIT PDUs for each recipient ("TP-DAs",
// else "TP-DA") and stores them as "Send Parts" (and an empty "Message References" when status reports
// are requested); an empty text is one empty part. A message that has "Send Parts" is left as it is. Answers
// NO, and changes nothing, when the text or a recipient number cannot be encoded or there is no recipient.
//
// Parts are cut so that neither a GSM escape pair nor a UTF-16 surrogate pair is split across two of
// them; characters outside the 16-bit range travel as UTF-16 pairs in UCS2. A text that needs more than
// 255 parts cannot be encoded (the concatenation header counts parts in one octet).
bool QRV_Framework_SMS_Encode(QVariantMap& message, bool requestStatusReports);

// Fills the record with what "TP-UD" costs and answers YES, or NO when the text cannot be encoded.
bool QRV_Framework_SMS_GetEncodeInfo(const QVariantMap& message, SMSEncodeInfo& info);

// Replaces the octets with the digit count, the type of address (0x91 international, 0x81 otherwise) and
// the semi-octets of the address's "Number", and answers their count (2 + (digits + 1) / 2); 0 when the
// number cannot be encoded: a "+" not in front, a character other than "0123456789*#abc", more than 20 of
// them, or no decimal digit.
int QRV_Framework_SMS_EncodeNumber(const QVariantMap& address, QByteArray& octets);
