// The character sets a modem offers for AT text ("AT+CSCS") and the choice among them.
#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>

class QRV_Framework_Storage;

// Modem character sets, as numbers.
enum QRV_Framework_Encoding {
    QRV_Framework_Encoding_None = 0,
    QRV_Framework_Encoding_IRA = 1,
    QRV_Framework_Encoding_GSM = 2,
    QRV_Framework_Encoding_UCS2 = 3,
};

// "IRA", "GSM" or "UCS2"; any other number is a fatal internal error.
QString QRV_Framework_Encoding_String(int encoding);

// The best set among the names a modem offers (its "CSCS"): UCS2, else GSM, else IRA, else none.
int QRV_Framework_SelectBestEncoding_InSet(const QSet<QString>& offered);

// A set of names as a modem node keeps it ("CSCS"): the names sorted, so that an unchanged set published
// again compares equal and wakes no subscriber.
QVariant QRV_Framework_Encoding_SetValue(const QSet<QString>& names);

// The best set the modem offers by its node's "CSCS" (the calling thread's current modem when none is
// given); none when "CSCS" is absent or there is no modem. A "CSCS" that is not a list of names is a
// programming error: only the modem's start-up queries write it.
int QRV_Framework_SelectBestEncoding(const std::shared_ptr<QRV_Framework_Storage>& modem = nullptr);

// Sends AT+CSCS="<name>" (1, 2 or 3) to the current modem; YES when it answered without error.
bool QRV_Framework_Modem_SetEncoding(int encoding);
