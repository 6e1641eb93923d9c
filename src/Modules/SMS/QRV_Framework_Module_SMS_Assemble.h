// The assembler of received SMS: the class operations that describe a decoded sender and message.
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>

class QRV_Framework_Module_SMS_Assemble {
public:
    // "<type of number>:<numbering plan>:<number>" of an SMSAddress, the sender as text by which the
    // parts of one sender are grouped; a missing value is written as "(null)".
    static QString Address_MakeString(const QVariantMap& address);
    // A new dictionary with the decoded record's "TP-OA", "TP-SCTS" and "TP-UD" (those it has).
    static QVariantMap Decode_MakeSMS(const QVariantMap& decoded);
};
