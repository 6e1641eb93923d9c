/*
 * Switches the SIM's PIN lock, changes its PIN and keeps the stored lock state current, all on the
 * modem's combined thread. Callers elsewhere go through RunCommand, which hands a command map to
 * that thread; the registered handlers unpack it, call EnableDisable or ChangePIN and return the
 * result as a number for the completion. Both operations need a ready SIM and check the form of
 * the PINs before they send anything. ChangePIN relies on EnableDisable to switch the lock on for
 * the change and off again afterwards.
 */
#include "Modules/QRV_Framework_Module_ModemCLCK.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Thread.h"
#include "Devices/QRV_Framework_Thread_Device_Combined_AT.h"
#include "Modules/QRV_Framework_ModemPIN_Parse.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/QRV_Framework_Module_ModemPIN.h"
#include "Modules/QRV_Framework_SIM_Keys.h"

namespace {

constexpr int kIncorrectPassword = 16;

// The saved PIN is kept by a class that a build may leave out; it is found by name.
void clearSavedPIN() {
    if (const QRV_Framework_ClassRef saved =
            QRV_Framework_ClassRegistry::Find(QStringLiteral("QRV_Framework_PIN_Save"));
        saved && saved->answers(QStringLiteral("ClearPIN")))
        saved->perform(QStringLiteral("ClearPIN"));
}

} // namespace

QRV_Framework_Module_ModemCLCK::QRV_Framework_Module_ModemCLCK() {
    // The two names must be those that the request functions at the end of the file put into their
    // commands, or the request would not reach its handler.
    registerCommand(QRV_Framework_Command_EnableDisablePIN,
                    &QRV_Framework_Module_ModemCLCK::ExecuteEnableDisablePIN);
    registerCommand(QRV_Framework_Command_ChangePIN, &QRV_Framework_Module_ModemCLCK::ExecuteChangePIN);
    if (const QRV_Framework_StorageRef& node = ModemStorage())
        Subscriptions().push_back(node->Subscribe(QRV_Framework_SIM_State_Key));
}

void QRV_Framework_Module_ModemCLCK::RegisterModule() {
    QRV_Framework_Thread_Device_Combined_AT::RegisterModule<QRV_Framework_Module_ModemCLCK>(
        QStringLiteral("QRV_Framework_Module_ModemCLCK"));
}

void QRV_Framework_Module_ModemCLCK::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef&, const QString& element, const QVariant&) {
    if (element == QRV_Framework_SIM_State_Key) QueryCLCK();
}

int QRV_Framework_Module_ModemCLCK::SimState() const {
    // The -1 covers both a missing node and a missing state. A method that has seen the ready
    // state may therefore use ModemStorage() without a null check.
    return ModemStorage() ? int(QRV::toInt64(ModemStorage()->objectForKey(QRV_Framework_SIM_State_Key), -1))
                          : -1;
}

void QRV_Framework_Module_ModemCLCK::QueryCLCK() {
    if (SimState() != QRV_Framework_SIM_State_Ready) return;
    const std::optional<QByteArray> line = QRV_Framework_Modem_Send("AT+CLCK=\"SC\",2").singleLine();
    const std::optional<bool> enabled = line ? QRV_Framework_ParseCLCK(*line) : std::nullopt;
    // An unreadable answer leaves the last known lock state in place.
    if (enabled) ModemStorage()->setBool(*enabled, QRV_Framework_SIM_PINEnabled_Key);
}

int QRV_Framework_Module_ModemCLCK::EnableDisable(bool enable, const QString& pin) {
    if (SimState() != QRV_Framework_SIM_State_Ready) return NotDone;
    // A malformed PIN is turned away before the modem is asked, so it cannot use up one of the
    // SIM's few attempts.
    if (!QRV_Framework_IsValidPIN(pin)) {
        QRV_Log(QRV_Log_Error, "PIN lock change refused: a PIN is 4 to 8 digits");
        return NotDone;
    }
    int result = NotDone;
    // Switching the lock on with the PIN 1234 sends AT+CLCK="SC",1,"1234".
    const QRV_Framework_ATReply reply = QRV_Framework_Modem_Send(
        QByteArray("AT+CLCK=\"SC\",") + (enable ? "1" : "0") + ",\"" + pin.toLatin1() + '"');
    if (reply.isOK()) {
        // The lock state is read back from the SIM and not derived from the request.
        QueryCLCK();
        result = Done;
    } else if (reply.cmeError() == kIncorrectPassword) {
        // Only error 16 is counted as a wrong PIN; after any other refusal the count stays and the
        // result remains NotDone.
        QRV_Framework_CPIN_IncreaseFakePINCount(ModemStorage());
        result = WrongPIN;
    }
    QRV_Framework_Modem_QueryCPIN(result == Done);
    return result;
}

// With the lock off, a change from 1234 to 5678 takes three steps: lock on with 1234, AT+CPWD with
// both PINs, lock off with 5678. If AT+CPWD is refused, the lock goes off with 1234, which is
// still the valid PIN. With the lock already on, only AT+CPWD is needed.
int QRV_Framework_Module_ModemCLCK::ChangePIN(const QString& current, const QString& replacement) {
    if (SimState() != QRV_Framework_SIM_State_Ready) return NotDone;
    if (!QRV_Framework_IsValidPIN(current) || !QRV_Framework_IsValidPIN(replacement)) {
        QRV_Log(QRV_Log_Error, "PIN change refused: a PIN is 4 to 8 digits");
        return NotDone;
    }
    const QRV_Framework_StorageRef& node = ModemStorage();
    QVariant lock = node->objectForKey(QRV_Framework_SIM_PINEnabled_Key);
    // The lock state may not have been read yet. If the query cannot settle it either, no change
    // is tried and the result stays NotDone.
    if (QRV::isAbsent(lock)) {
        QueryCLCK();
        lock = node->objectForKey(QRV_Framework_SIM_PINEnabled_Key);
    }
    int result = NotDone;
    bool switchedOn = false;
    if (!QRV::isAbsent(lock)) {
        result = Done;
        // The SIM takes a new PIN only while its lock is on.
        if (!QRV::toBool(lock)) {
            // A failure here becomes the result as it is, and AT+CPWD is not sent. EnableDisable
            // has already counted a wrong PIN by then, so it is not counted again.
            result = EnableDisable(true, current);
            // Remembered so that only a lock switched on here is switched off again; one that the
            // user had on stays on.
            switchedOn = result == Done;
        }
        if (result == Done) {
            const QRV_Framework_ATReply reply =
                QRV_Framework_Modem_Send(QByteArray("AT+CPWD=\"SC\",\"") + current.toLatin1() + "\",\"" +
                                         replacement.toLatin1() + '"');
            if (reply.isOK()) {
                result = Done;
                // A change to the same PIN is how a PIN is checked: the saved one stays right.
                if (current != replacement) clearSavedPIN();
            } else if (reply.cmeError() == kIncorrectPassword) {
                QRV_Framework_CPIN_IncreaseFakePINCount(node);
                result = WrongPIN;
            } else {
                result = NotDone;
            }
            // Leave the lock as the user had it: off again, with whichever PIN is now valid.
            if (switchedOn) EnableDisable(false, result == Done ? replacement : current);
        }
    }
    QRV_Framework_Modem_QueryCPIN(result == Done);
    return result;
}

QVariant QRV_Framework_Module_ModemCLCK::ExecuteEnableDisablePIN(const QVariantMap& command) {
    // A command without a PIN entry gives an empty text, which the PIN check in EnableDisable
    // refuses.
    return QRV::number(EnableDisable(QRV::toBool(command.value(QRV_Framework_Command_Enable_Key)),
                                     command.value(QRV_Framework_Command_PIN_Key).toString()));
}

QVariant QRV_Framework_Module_ModemCLCK::ExecuteChangePIN(const QVariantMap& command) {
    return QRV::number(ChangePIN(command.value(QRV_Framework_Command_Current_Key).toString(),
                                 command.value(QRV_Framework_Command_New_Key).toString()));
}

void QRV_Framework_Module_ModemCLCK::RunCommand(const QVariantMap& command,
                                                const QRV_Framework_StorageRef& modem,
                                                QRV_Framework_Completion completion) {
    const QRV_Framework_ThreadRef caller = QRV_Framework_Thread::currentThread();
    // The answer is to be delivered on the caller's own thread, so the caller must be a framework
    // thread.
    QRV_Assert(caller != nullptr);
    // The current modem belongs to the calling thread, so it has to be looked up here, before the
    // command changes threads.
    const QRV_Framework_StorageRef node = modem ? modem : QRV_Framework_GetModem();
    const QVariant stored = node ? node->objectForKey(QRV_Framework_Modem_CombinedThread_Key) : QVariant();
    if (QRV::isAbsent(stored)) {
        // A modem on its way out has no combined thread; the caller still gets its answer, later, as
        // it would from the thread.
        caller->QRV_Framework_Thread_Invoke([completion] {
            if (completion) completion(QRV::number(int(NotDone)));
        });
        return;
    }
    const QRV_Framework_ThreadRef combined = QRV::objectAs<QRV_Framework_Thread>(stored);
    // A missing thread is an expected state and was answered above; a stored object of another
    // class is a programming error.
    QRV_AssertObject(combined != nullptr, stored);
    combined->QRV_Framework_Thread_RunCommand_completionInvocation(command, std::move(completion));
}

void QRV_Framework_Modem_ChangePINState(const QRV_Framework_StorageRef& modem, bool enable,
                                        const QString& pin, QRV_Framework_Completion completion) {
    QRV_Framework_Module_ModemCLCK::RunCommand(
        QRV_Framework_MakeCommand(QRV_Framework_Command_EnableDisablePIN, QRV_Framework_Command_Enable_Key,
                                  QRV::number(enable ? 1 : 0), QRV_Framework_Command_PIN_Key, pin),
        modem, std::move(completion));
}

void QRV_Framework_Modem_ChangePIN(const QRV_Framework_StorageRef& modem, const QString& current,
                                   const QString& replacement, QRV_Framework_Completion completion) {
    QRV_Framework_Module_ModemCLCK::RunCommand(
        QRV_Framework_MakeCommand(QRV_Framework_Command_ChangePIN, QRV_Framework_Command_Current_Key, current,
                                  QRV_Framework_Command_New_Key, replacement),
        modem, std::move(completion));
}
