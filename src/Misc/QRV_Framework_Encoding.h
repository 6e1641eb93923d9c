// The character sets a modem offers for AT text ("AT+CSCS") and the choice among them.
#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>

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
// The choice for a modem node reads the node's "CSCS" and asks this.
int QRV_Framework_SelectBestEncoding_InSet(const QSet<QString>& offered);
