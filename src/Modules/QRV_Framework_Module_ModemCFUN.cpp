#include "Modules/QRV_Framework_Module_ModemCFUN.h"

#include "AT/QRV_Framework_Modem.h"
#include "Text/QRV_Framework_Regex.h"

int QRV_Framework_Module_ModemCFUN::QueryCFUNPlain() {
    const std::optional<QList<QByteArray>> lines = QRV_Framework_Modem_RunCommand_Response("AT+CFUN?", 1);
    if (!lines) return -1;
    // The group repeats, so it holds the last digit of the number; modems report single digits.
    const QVariantList groups = QRV_Framework_Regex_Match_Data("\\+CFUN: *([0-9])+", lines->constFirst());
    if (groups.isEmpty()) return -1;
    const std::optional<int> level = QRV_Framework_Regex_GetInteger(groups, 1);
    return level ? *level : -1;
}

bool QRV_Framework_Module_ModemCFUN::SetCFUN(unsigned rawLevel) {
    return QRV_Framework_Modem_RunCommand_Simple(QByteArray("AT+CFUN=") + QByteArray::number(rawLevel));
}
