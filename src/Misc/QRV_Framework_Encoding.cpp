/*
 * Names the modem character sets and picks the preferred one from a modem's offer.
 */
#include "Misc/QRV_Framework_Encoding.h"

#include "Core/QRV_Framework_Assert.h"

QString QRV_Framework_Encoding_String(int encoding) {
    switch (encoding) {
    case QRV_Framework_Encoding_IRA: return QStringLiteral("IRA");
    case QRV_Framework_Encoding_GSM: return QStringLiteral("GSM");
    case QRV_Framework_Encoding_UCS2: return QStringLiteral("UCS2");
    }
    QRV_Assert(false);
}

int QRV_Framework_SelectBestEncoding_InSet(const QSet<QString>& offered) {
    // The array order is the preference. Names must match exactly, including case: "gsm" would not
    // be found.
    for (int encoding : {QRV_Framework_Encoding_UCS2, QRV_Framework_Encoding_GSM, QRV_Framework_Encoding_IRA})
        if (offered.contains(QRV_Framework_Encoding_String(encoding))) return encoding;
    return QRV_Framework_Encoding_None;
}
