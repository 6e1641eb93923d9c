// What the SMS engine writes to the log about a PDU, a raw record or a decoded message. A PDU carries the
// sender's or recipient's number and the text (one-time codes, private messages), and the log file is kept
// and sent with problem reports: these descriptions give what helps to find a fault (sizes, the octet
// that says the PDU's type, the store and index, the keys present) and never an address, a time stamp
// or user data.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

// A PDU as a modem store gives it (service-centre address in front): its length and the TPDU's first
// octet with the message type it names ("23 octets, first octet 04 (SMS-DELIVER)").
QString QRV_Framework_SMS_DescribePDU(const QByteArray& octets);

// A line that should have been a PDU in hexadecimal: its length and why it is none.
QString QRV_Framework_SMS_DescribePDULine(const QByteArray& line);

// A raw record: the store (not the subscriber identity of its source), the index and the PDU.
QString QRV_Framework_SMS_DescribeRaw(const QVariantMap& raw);

// A decoded PDU or a message: the names of its keys, the concatenation fields and the text's length.
QString QRV_Framework_SMS_DescribeDecoded(const QVariantMap& decoded);

// The assembler's join key of a multipart message ("<reference>:<parts>:<sender>") without the sender.
QString QRV_Framework_SMS_DescribeMultipartKey(const QString& key);
