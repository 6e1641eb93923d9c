#include "Modules/QRV_Framework_Module_ModemCFUN.h"

#include "AT/QRV_Framework_Modem.h"
#include "Modules/QRV_Framework_ModemCFUN_Parse.h"

int QRV_Framework_Module_ModemCFUN::QueryCFUNPlain() {
    const std::optional<QByteArray> line = QRV_Framework_Modem_Send("AT+CFUN?").singleLine();
    return (line ? QRV_Framework_ParseCFUN(*line) : std::nullopt).value_or(-1);
}

bool QRV_Framework_Module_ModemCFUN::SetCFUN(unsigned rawLevel) {
    return QRV_Framework_Modem_RunCommand_Simple(QByteArray("AT+CFUN=") + QByteArray::number(rawLevel));
}
