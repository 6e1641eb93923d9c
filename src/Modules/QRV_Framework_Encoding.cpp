/*
 * Links a modem's list of character sets to the one used for AT text: names become a sorted list
 * for the node, that list gives the preferred number, and the number becomes a name again for
 * AT+CSCS. None has no name, so callers must rule it out before setting an encoding.
 */
#include "Modules/QRV_Framework_Encoding.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Storage.h"
#include "AT/QRV_Framework_Modem.h"

#include <QtCore/QStringList>

#include <algorithm>

QString QRV_Framework_Encoding_String(int encoding) {
    switch (encoding) {
    case QRV_Framework_Encoding_IRA: return QStringLiteral("IRA");
    case QRV_Framework_Encoding_GSM: return QStringLiteral("GSM");
    case QRV_Framework_Encoding_UCS2: return QStringLiteral("UCS2");
    }
    QRV_Assert(false);
}

int QRV_Framework_SelectBestEncoding_InSet(const QSet<QString>& offered) {
    // Order is preference: an offer of IRA and GSM gives GSM (2).
    for (int encoding : {QRV_Framework_Encoding_UCS2, QRV_Framework_Encoding_GSM, QRV_Framework_Encoding_IRA})
        if (offered.contains(QRV_Framework_Encoding_String(encoding))) return encoding;
    return QRV_Framework_Encoding_None;
}

QVariant QRV_Framework_Encoding_SetValue(const QSet<QString>& names) {
    QStringList sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    // The value must stay a QStringList, because the selection by node asserts exactly this type.
    return sorted;
}

int QRV_Framework_SelectBestEncoding(const std::shared_ptr<QRV_Framework_Storage>& modem) {
    const QRV_Framework_StorageRef node = modem ? modem : QRV_Framework_GetModem();
    if (!node) return QRV_Framework_Encoding_None;
    const QVariant value = node->objectForKey(QStringLiteral("CSCS"));
    // Absent and null values must leave here, before the type assertion below would make them
    // fatal.
    if (!value.isValid() || QRV::isNull(value)) return QRV_Framework_Encoding_None;
    QRV_Assert(value.typeId() == QMetaType::QStringList);
    const QStringList names = value.toStringList();
    return QRV_Framework_SelectBestEncoding_InSet(QSet<QString>(names.begin(), names.end()));
}

bool QRV_Framework_Modem_SetEncoding(int encoding) {
    const QByteArray name = QRV_Framework_Encoding_String(encoding).toLatin1();
    return QRV_Framework_Modem_RunCommand_Simple(QByteArray("AT+CSCS=\"") + name + '"');
}
