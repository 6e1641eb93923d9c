/*
 * Keeps the SIM's PIN state current and carries out the PIN and PUK commands. The constructor
 * stores its thread in the modem's storage and subscribes to the "Initialized" mark; that
 * notification runs QueryPIN, which publishes the remaining tries and then the state. A command's
 * codes are checked, sent to the modem and, whatever the outcome, followed by QueryPIN, so that
 * storage shows what the modem reports and not what was asked of it.
 */
#include "HuaweiHTTP/QRV_Framework_HuaweiHTTP_PIN.h"

#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Thread.h"
#include "Devices/HuaweiHTTP/QRV_Framework_HuaweiHTTP.h"
#include "HuaweiHTTP/QRV_Framework_HuaweiHTTP_Parse.h"
#include "Modules/QRV_Framework_ModemPIN_Parse.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/QRV_Framework_SIM_Keys.h"

#include <mutex>

namespace {

// A SIM allows 3 tries for its PIN and 10 for its PUK; each number goes along as the maximum of
// its counter.
constexpr int kMaxPIN = 3;
constexpr int kMaxPUK = 10;
const QString kPINOperate = QStringLiteral("api/pin/operate");

} // namespace

QRV_Framework_HuaweiHTTP_PIN::QRV_Framework_HuaweiHTTP_PIN() {
    if (!ModemStorage()) return;
    // This is the constructing thread, so the module must be made on the thread that is to execute
    // the PIN commands.
    ModemStorage()->setObject(QRV::wrap(QRV_Framework_Thread::currentThread()),
                              QRV_Framework_SIM_PINThread_Key);
    Subscriptions().push_back(ModemStorage()->Subscribe(QRV_Framework_Modem_Initialized_Key));
}

QRV_Framework_HuaweiHTTP_PIN::~QRV_Framework_HuaweiHTTP_PIN() {
    // The entry goes with the module, so that the thread is not found under this key once nothing
    // there handles the commands.
    if (ModemStorage()) ModemStorage()->removeObjectForKey(QRV_Framework_SIM_PINThread_Key);
}

void QRV_Framework_HuaweiHTTP_PIN::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef&, const QString&, const QVariant&) {
    // The value is not looked at: each notification of the mark reads the PIN state afresh.
    QueryPIN();
}

void QRV_Framework_HuaweiHTTP_PIN::QueryPIN() {
    const QRV_Framework_StorageRef& node = ModemStorage();
    if (!node) return;
    const QRV_Framework_XML_ElementRef status =
        QRV_Framework_HuaweiHTTP_RunCommand_Response(QStringLiteral("api/pin/status"));
    const int state = QRV_Framework_HuaweiHTTP_CPINState(status);
    // The counters come before the state: whoever reacts to the state finds them current.
    const std::pair<const char*, std::pair<const QString*, int>> counters[] = {
        {"SimPinTimes", {&QRV_Framework_SIM_PINCount_Key, kMaxPIN}},
        {"SimPukTimes", {&QRV_Framework_SIM_PUKCount_Key, kMaxPUK}}};
    for (const auto& [element, target] : counters) {
        const auto& [key, max] = target;
        // A count that cannot be read is removed, so that an old number of tries is not taken for
        // the current one.
        if (const auto record = QRV_Framework_HuaweiHTTP_PINCount(status, QString::fromLatin1(element), max))
            node->setObject(*record, *key);
        else
            node->removeObjectForKey(*key);
    }
    // "Ready" that stays ready is not published again: it would start the SIM's ready work a second time.
    std::lock_guard lock(node->ElementLock());
    // The lock spans the comparison and the store, so both rest on the same stored state. It is
    // taken after the request, so it is not held while the modem answers.
    const QVariant current = node->objectForKey(QRV_Framework_SIM_CPIN_Key);
    // Only 2 after 2 is held back; another state read twice is stored twice.
    if (current.isValid() && QRV::toInt64(current, -1) == 2 && state == 2) return;
    node->setObject(state, QRV_Framework_SIM_CPIN_Key);
}

void QRV_Framework_HuaweiHTTP_PIN::EnterPIN(const QString& pin) {
    if (!QRV_Framework_IsValidPIN(pin)) {
        // Refused before any request is formed; the state is read again so the PIN window asks again.
        QRV_Log(QRV_Log_Error, "Set PIN refused: a PIN is 4 to 8 digits");
        QueryPIN();
        return;
    }
    const QRV_Framework_XML_ElementRef request = QRV_Framework_HuaweiHTTP_MakeRequest();
    QRV_Framework_HuaweiHTTP_AddChildInteger(request, QStringLiteral("OperateType"), 0);
    QRV_Framework_HuaweiHTTP_AddChildString(request, QStringLiteral("CurrentPin"), pin);
    // The result is not used here: the query that follows tells from the modem's own state whether
    // the PIN was accepted.
    QRV_Framework_HuaweiHTTP_RunCommand_OK(kPINOperate, request);
    QueryPIN();
}

void QRV_Framework_HuaweiHTTP_PIN::EnterPUK(const QString& puk, const QString& pin) {
    // One malformed code stops the whole request, so neither code reaches the modem and no try is
    // spent.
    if (!QRV_Framework_IsValidPUK(puk) || !QRV_Framework_IsValidPIN(pin)) {
        QRV_Log(QRV_Log_Error, "Set PUK refused: a PUK is 8 digits and a PIN 4 to 8 digits");
        QueryPIN();
        return;
    }
    const QRV_Framework_XML_ElementRef request = QRV_Framework_HuaweiHTTP_MakeRequest();
    QRV_Framework_HuaweiHTTP_AddChildInteger(request, QStringLiteral("OperateType"), 4);
    // The new PIN is sent both as the current and as the new one; the PUK is what authorises the
    // change.
    QRV_Framework_HuaweiHTTP_AddChildString(request, QStringLiteral("CurrentPin"), pin);
    QRV_Framework_HuaweiHTTP_AddChildString(request, QStringLiteral("NewPin"), pin);
    QRV_Framework_HuaweiHTTP_AddChildString(request, QStringLiteral("PukCode"), puk);
    QRV_Framework_HuaweiHTTP_RunCommand_OK(kPINOperate, request);
    QueryPIN();
}

bool QRV_Framework_HuaweiHTTP_PIN::QRV_Framework_Thread_ExecuteCommandPackage(
    const QRV_Framework_CommandPackageRef& package) {
    // The base class goes first, and a package it handles gets no reply from here.
    if (QRV_Framework_Thread_Device_Combined_Module::QRV_Framework_Thread_ExecuteCommandPackage(package))
        return true;
    if (!package || package->isNotification()) return false;
    const QString name = package->commandName();
    // A missing argument, or one that is not a string, becomes empty text and meets the same check
    // as a mistyped code.
    const auto text = [&](const QString& key) {
        const QVariant value = package->argument(key);
        return QRV::isString(value) ? value.toString() : QString();
    };
    if (name == QRV_Framework_Command_SetPIN)
        EnterPIN(text(QRV_Framework_Command_PIN_Key));
    else if (name == QRV_Framework_Command_SetPUK)
        EnterPUK(text(QRV_Framework_Command_PUK_Key), text(QRV_Framework_Command_PIN_Key));
    else
        return false;
    // The reply carries no result, even after a refused code; the outcome is in the stored state,
    // which QueryPIN has already gone through by now.
    QRV_Framework_Thread::QRV_Framework_Thread_SendReply(QVariant(), package);
    return true;
}
