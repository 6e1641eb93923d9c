/*
 * Reads and sets the functionality level of the calling thread's current modem and keeps the level
 * published on its node in step. Bringing the modem to a level ends in a fresh query, so what is
 * published is what the modem reports and not what was asked of it. Raw AT numbers become
 * published levels on reading and turn back into raw ones on setting; the two scales differ, as
 * "on" is raw 1 but published 2.
 */
#include "Modules/QRV_Framework_Module_ModemCFUN.h"

#include "AT/QRV_Framework_Modem.h"
#include "Modules/QRV_Framework_IsCGMI.h"
#include "Modules/QRV_Framework_ModemCFUN_Parse.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Platform/Foundation/QRV_Value.h"

#include <optional>

namespace {

constexpr int kOn = int(QRV_Framework_CFUNLevel::On);

int publishedLevel(const QRV_Framework_StorageRef& node) {
    return node ? int(QRV::toInt64(node->objectForKey(QRV_Framework_Network_CFUN_Key), 0)) : 0;
}

void publishIfChanged(const QRV_Framework_StorageRef& node, int level) {
    // A missing key reads as 0, so a level of 0 is not written to a node that has none.
    if (node && publishedLevel(node) != level) node->setInteger(level, QRV_Framework_Network_CFUN_Key);
}

} // namespace

int QRV_Framework_Module_ModemCFUN::QueryCFUNPlain() {
    const std::optional<QByteArray> line = QRV_Framework_Modem_Send("AT+CFUN?").singleLine();
    return (line ? QRV_Framework_ParseCFUN(*line) : std::nullopt).value_or(-1);
}

int QRV_Framework_Module_ModemCFUN::QueryCFUN() {
    const int raw = QueryCFUNPlain();
    // Raw 0 is a valid answer (radio off), so only a negative value means that nothing could be
    // read.
    return raw < 0 ? int(QRV_Framework_CFUNLevel::Unknown) : int(QRV_Framework_CFUNLevelFromRaw(raw));
}

bool QRV_Framework_Module_ModemCFUN::SetCFUN(unsigned rawLevel) {
    return QRV_Framework_Modem_RunCommand_Simple(QByteArray("AT+CFUN=") + QByteArray::number(rawLevel));
}

int QRV_Framework_Module_ModemCFUN::SetCFUN_Current(int level, int current) {
    std::optional<unsigned> raw;
    switch (QRV_Framework_CFUNLevel(level)) {
    case QRV_Framework_CFUNLevel::Off:
        raw = 0;
        break;
    case QRV_Framework_CFUNLevel::On:
        raw = 1;
        break;
    case QRV_Framework_CFUNLevel::Flight:
        if (QRV_Framework_IsCGMI(nullptr, QStringLiteral("huawei"))) {
            // This vendor's flight mode (5) is reached only from "on".
            if (current != kOn) SetCFUN_Current(kOn, current);
            raw = 5;
        } else {
            raw = 4;
        }
        break;
    default:
        break;
    }
    // Whether the modem accepted the command is not looked at: the level read back decides.
    if (raw) SetCFUN(*raw);
    return QueryCFUN();
}

void QRV_Framework_Module_ModemCFUN::RestoreCFUN() {
    const QRV_Framework_StorageRef node = QRV_Framework_GetModem();
    int level = publishedLevel(node);
    if (level == int(QRV_Framework_CFUNLevel::Unknown)) level = kOn;
    // Giving the current level as unknown makes a return to flight mode on the vendor's modem go
    // through "on" again: raw 1 first, then raw 5.
    publishIfChanged(node, SetCFUN_Current(level, int(QRV_Framework_CFUNLevel::Unknown)));
}

void QRV_Framework_Module_ModemCFUN::InitCFUN() {
    int level = QueryCFUN();
    if (level != kOn) level = SetCFUN_Current(kOn, level);
    if (const QRV_Framework_StorageRef node = QRV_Framework_GetModem())
        node->setInteger(level, QRV_Framework_Network_CFUN_Key);
}

int QRV_Framework_Modem_SetCFUN(const QRV_Framework_StorageRef& modem, int level) {
    const QRV_Framework_ScopedModem scope(modem ? modem : QRV_Framework_GetModem());
    // Taken after the scope has switched modems, so it is the node of the modem that the commands
    // go to.
    const QRV_Framework_StorageRef node = QRV_Framework_GetModem();
    const int stored = publishedLevel(node);
    if (stored == level) return stored;
    const int reached = QRV_Framework_Module_ModemCFUN::SetCFUN_Current(level, stored);
    publishIfChanged(node, reached);
    return publishedLevel(node);
}
