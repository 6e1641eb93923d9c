/*
 * Implements the calls through which any thread talks to its current modem. Each calling thread
 * has its own settings; a command copies the ones in force into a dictionary, hands it to the
 * modem thread and turns the returned record into a reply. The modem thread is looked up again for
 * each call through the modem node and its device record, so a call made without one sends
 * nothing. Settings are pushed and popped in pairs, and the last CME code is kept per thread.
 */
#include "AT/QRV_Framework_Modem.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "AT/DeviceRecord.h"
#include "AT/QRV_Framework_Thread_Modem.h"

#include <vector>

namespace {

// The calling thread's own settings ("QRV Current Modem", "QRV CME Error" and the setting stacks).
struct ClientSettings {
    QRV_Framework_StorageRef currentModem;
    // Empty when the thread's last command did not end with a numeric CME error, or when it has
    // sent none.
    std::optional<int> cmeError;
    // In this and the stacks below, the last value pushed is in force. An empty stack leaves its
    // key out of the command, so the modem thread sees no setting at all.
    std::vector<double> timeouts;
    std::vector<bool> needsEcho;
    std::vector<QVariantMap> prompts;
    std::vector<QRV_Framework_Modem_CompletionCheckerRef> checkers;
    std::vector<int> ports;
};

ClientSettings& settings() {
    // One instance for each thread, so no lock is needed, and a setting made on one thread does
    // not affect commands sent from another.
    thread_local ClientSettings t_settings;
    return t_settings;
}

template <class T>
void pop(std::vector<T>& stack) {
    // A reset without a matching set is a programming error; popping an empty vector would be
    // undefined behaviour.
    QRV_Assert(!stack.empty());
    stack.pop_back();
}

// The current modem thread as an AT modem thread (anything else is a programming error), or nullptr.
std::shared_ptr<QRV_Framework_Thread_Modem> currentModemThread() {
    const QRV_Framework_ThreadRef thread = QRV_Framework_GetModem_Thread();
    if (!thread) return nullptr;
    auto modem = std::dynamic_pointer_cast<QRV_Framework_Thread_Modem>(thread);
    QRV_AssertObject(modem, QRV::wrap(thread));
    return modem;
}

void sendLockCommand(const QRV_Framework_ThreadRef& thread, bool lock, const char* file, unsigned line) {
    QRV_Log(QRV_Log_Calls, "%s from %s:%u", lock ? "Lock" : "Unlock", file ? file : "", line);
    thread->QRV_Framework_Thread_RunCommand(QRV_Framework_Modem_MakeLockCommandDict(lock));
}

} // namespace

// --- The current modem -----------------------------------------------------------------------------------

void QRV_Framework_SetModem(const QRV_Framework_StorageRef& modem) {
    settings().currentModem = modem;
}

QRV_Framework_StorageRef QRV_Framework_GetModem() {
    return settings().currentModem;
}

// Follows the current modem to its "Modem Device" record and from there to "Modem Thread". A
// missing link at any step, such as a record whose thread has not registered yet, gives nullptr.
QRV_Framework_ThreadRef QRV_Framework_GetModem_Thread() {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    if (!modem) return nullptr;
    const auto record = QRV::objectAs<DeviceRecord>(modem->objectForKey(QStringLiteral("Modem Device")));
    if (!record) return nullptr;
    return QRV::objectAs<QRV_Framework_Thread>(record->value(QStringLiteral("Modem Thread")));
}

// --- Setting stacks ----------------------------------------------------------------------------------------

void QRV_Framework_Modem_SetPort(int port) {
    QRV_AssertObject(port == 1 || port == 2, QVariant(port));
    settings().ports.push_back(port);
}

void QRV_Framework_Modem_ResetPort() {
    pop(settings().ports);
}

void QRV_Framework_Modem_SetTimeout(double seconds) {
    settings().timeouts.push_back(seconds);
}

void QRV_Framework_Modem_ResetTimeout() {
    pop(settings().timeouts);
}

void QRV_Framework_Modem_SetModemEcho(bool needsEcho) {
    settings().needsEcho.push_back(needsEcho);
}

void QRV_Framework_Modem_ResetModemEcho() {
    pop(settings().needsEcho);
}

void QRV_Framework_Modem_SetModemPrompt(const QByteArray& prompt, const QByteArray& response) {
    // Both parts are pushed as one entry, so a single reset removes them together.
    settings().prompts.push_back(QVariantMap{{QStringLiteral("Prompt"), prompt}, {QStringLiteral("Response"), response}});
}

void QRV_Framework_Modem_ResetModemPrompt() {
    pop(settings().prompts);
}

void QRV_Framework_Modem_SetCompletionChecker(const QRV_Framework_Modem_CompletionCheckerRef& checker) {
    QRV_Assert(checker);
    settings().checkers.push_back(checker);
}

void QRV_Framework_Modem_SetCompletionChecker(QRV_Framework_Modem_CompletionFunction checker) {
    QRV_Assert(checker);
    // Wrapped in a shared object because the command dictionary carries the checker as a wrapped
    // reference.
    settings().checkers.push_back(std::make_shared<QRV_Framework_Modem_CompletionChecker>(std::move(checker)));
}

void QRV_Framework_Modem_ResetCompletionChecker() {
    pop(settings().checkers);
}

// --- Commands ------------------------------------------------------------------------------------------------

QVariantMap QRV_Framework_Thread_Modem::QRV_Framework_Modem_CreateATCommand(const QByteArray& command) {
    // Has to run on the thread that made the settings, before the command is handed over; on the
    // modem thread it would read that thread's own stacks.
    const ClientSettings& s = settings();
    QVariantMap result = QRV_Framework_Modem_MakeATCommandDict(command);
    if (!s.timeouts.empty()) result.insert(QStringLiteral("Timeout"), s.timeouts.back());
    if (!s.checkers.empty()) result.insert(QStringLiteral("Completion Check"), QRV::wrap(s.checkers.back()));
    if (!s.needsEcho.empty()) result.insert(QStringLiteral("Needs Echo"), bool(s.needsEcho.back()));
    if (!s.prompts.empty()) result.insert(QStringLiteral("Prompt"), s.prompts.back());
    if (!s.ports.empty()) result.insert(QStringLiteral("Port"), qint64(s.ports.back()));
    return result;
}

// The bare command, without any of the calling thread's settings.
QVariantMap QRV_Framework_Modem_MakeATCommandDict(const QByteArray& command) {
    return QVariantMap{{QStringLiteral("Command"), QStringLiteral("AT Command")}, {QStringLiteral("AT Command"), command}};
}

QVariantMap QRV_Framework_Modem_MakeLockCommandDict(bool lock) {
    return QRV_Framework_MakeCommand(lock ? QStringLiteral("Lock") : QStringLiteral("Unlock"));
}

namespace {

// The modem thread's reply record to the command, or nothing (no modem thread, empty command, thread ended).
std::optional<QVariantMap> runRecord(const QByteArray& command) {
    const auto thread = currentModemThread();
    // The empty command is refused before the carriage return is added, since afterwards it would
    // no longer be empty.
    if (!thread || command.isEmpty()) return std::nullopt;
    QByteArray bytes = command;
    // "AT+CSQ" becomes "AT+CSQ" plus a carriage return, and a command that already ends with one
    // is left alone. The escape sequence "+++" goes out bare, because it is not a command line and
    // takes no terminator.
    if (!bytes.endsWith('\r') && bytes != "+++") bytes.append('\r');
    const QVariant reply =
        thread->QRV_Framework_Thread_RunCommand(QRV_Framework_Thread_Modem::QRV_Framework_Modem_CreateATCommand(bytes));
    if (!reply.isValid()) return std::nullopt;
    QRV_AssertObject(QRV::isDictionary(reply), reply);
    return reply.toMap();
}

QByteArray commandBytes(const char* command) {
    // A null pointer becomes an empty command, which runRecord answers with nothing.
    return QByteArray(command ? command : "");
}

} // namespace

QRV_Framework_ATReply QRV_Framework_Modem_Send(const QByteArray& command) {
    const std::optional<QVariantMap> record = runRecord(command);
    QRV_Framework_ATReply reply = record ? QRV_Framework_ATReply::fromRecord(*record) : QRV_Framework_ATReply();
    // Overwritten by every send, also after success or without a reply, so an old code does not
    // outlive the next command.
    settings().cmeError = reply.cmeError();
    return reply;
}

QRV_Framework_ATReply QRV_Framework_Modem_Send(const char* command) {
    return QRV_Framework_Modem_Send(commandBytes(command));
}

std::optional<QVariantMap> QRV_Framework_Modem_RunCommand(const QByteArray& command) {
    const std::optional<QVariantMap> record = runRecord(command);
    // The record is parsed here only for its CME code; the caller gets it unchanged.
    settings().cmeError = record ? QRV_Framework_ATReply::fromRecord(*record).cmeError() : std::nullopt;
    return record;
}

std::optional<QVariantMap> QRV_Framework_Modem_RunCommand(const char* command) {
    return QRV_Framework_Modem_RunCommand(commandBytes(command));
}

bool QRV_Framework_Modem_RunCommand_Simple(const QByteArray& command) {
    return QRV_Framework_Modem_Send(command).isOK();
}

bool QRV_Framework_Modem_RunCommand_Simple(const char* command) {
    return QRV_Framework_Modem_RunCommand_Simple(commandBytes(command));
}

std::optional<QList<QByteArray>> QRV_Framework_Modem_RunCommand_Response(const QByteArray& command, int expectedLines) {
    const QRV_Framework_ATReply reply = QRV_Framework_Modem_Send(command);
    // The caller gets nothing both for a failed command and for a wrong line count. An empty list
    // is different: the command succeeded with no information lines.
    if (!reply.isOK()) return std::nullopt;
    // An answered command ends with its final result line.
    QRV_AssertObject(!reply.lines().isEmpty(), QVariant(QString::fromLatin1(command)));
    // The extra one is the final result line: expecting 1 line requires 2 in the reply. Zero
    // accepts any count.
    if (expectedLines != 0 && reply.lines().size() != qsizetype(expectedLines) + 1) return std::nullopt;
    return reply.informationLines();
}

std::optional<QList<QByteArray>> QRV_Framework_Modem_RunCommand_Response(const char* command, int expectedLines) {
    return QRV_Framework_Modem_RunCommand_Response(commandBytes(command), expectedLines);
}

int QRV_Framework_Modem_LastCME() {
    // Codes are read from digits alone and cannot be negative, so -1 is free to mean that there is
    // none.
    return settings().cmeError.value_or(-1);
}

void _QRV_Framework_Modem_Lock(const char* file, unsigned line) {
    // The target is looked up at the moment of the call, so the same modem must be current at the
    // matching unlock. The scoped lock remembers its thread instead.
    if (const auto thread = currentModemThread()) sendLockCommand(thread, true, file, line);
}

void _QRV_Framework_Modem_Unlock(const char* file, unsigned line) {
    if (const auto thread = currentModemThread()) sendLockCommand(thread, false, file, line);
}

// --- Unsolicited result codes -------------------------------------------------------------------------------

QRV_Framework_Modem_UnsolicitedHandlerRef QRV_Framework_Modem_RegisterUnsolicitedHandlerEx(
    const char* prefix, QRV_Framework_Modem_UnsolicitedFunction call, unsigned continuationLines) {
    const auto thread = currentModemThread();
    if (!thread) return nullptr;
    QVariantMap command = QRV_Framework_MakeCommand(QStringLiteral("Set Unsolicited"));
    const ClientSettings& s = settings();
    // Of the calling thread's settings only the port applies to a registration.
    if (!s.ports.empty()) command.insert(QStringLiteral("Port"), qint64(s.ports.back()));
    if (call) {
        command.insert(QStringLiteral("Invocation"),
                       QRV::wrap(std::make_shared<QRV_Framework_Modem_UnsolicitedCall>(std::move(call))));
    }
    // Without a prefix, a function or continuation lines the key is left out rather than sent
    // empty.
    if (prefix) command.insert(QStringLiteral("Prefix"), QByteArray(prefix));
    if (continuationLines) command.insert(QStringLiteral("Lines"), qint64(continuationLines));
    return QRV::objectAs<QRV_Framework_Modem_UnsolicitedHandler>(thread->QRV_Framework_Thread_RunCommand(command));
}

void QRV_Framework_Modem_RemoveUnsolicitedHandler(QRV_Framework_Modem_UnsolicitedHandlerRef& handler) {
    if (!handler) return;
    // The request goes to the modem that is current now, so that should be the one the handler was
    // registered with.
    if (const auto thread = currentModemThread()) {
        thread->QRV_Framework_Thread_RunCommand(
            QRV_Framework_MakeCommand(QStringLiteral("Remove Unsolicited"), "Handler", handler));
    }
    // Cleared even when no modem thread is left to ask, so a second call with the same variable
    // does nothing.
    handler.reset();
}

// --- Guards ----------------------------------------------------------------------------------------------------

QRV_Framework_ScopedModem::QRV_Framework_ScopedModem(const QRV_Framework_StorageRef& modem)
    : m_previous(QRV_Framework_GetModem()) {
    // The previous modem was saved in the initialiser list, before this replaces it. Nested guards
    // therefore unwind in reverse order, provided each is destroyed on the thread that made it.
    QRV_Framework_SetModem(modem);
}

QRV_Framework_ScopedModem::~QRV_Framework_ScopedModem() {
    QRV_Framework_SetModem(m_previous);
}

QRV_Framework_Modem_ScopedLock::QRV_Framework_Modem_ScopedLock(std::source_location where) : m_where(where) {
    // The thread is kept so that the unlock reaches the one that was locked, even if the current
    // modem has changed or its record has lost the thread by then.
    m_thread = currentModemThread();
    if (m_thread) sendLockCommand(m_thread, true, m_where.file_name(), m_where.line());
}

QRV_Framework_Modem_ScopedLock::~QRV_Framework_Modem_ScopedLock() {
    // Nothing was locked when there was no modem thread at construction, so nothing is unlocked,
    // even if one has appeared since.
    if (m_thread) sendLockCommand(m_thread, false, m_where.file_name(), m_where.line());
}
