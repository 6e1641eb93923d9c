// The AT command calls of the modules: plain functions that work on the calling thread's current modem
// and shape each command with settings the calling thread pushes and pops in pairs.
//
//   QRV_Framework_SetModem(node);                      // once, in the thread's set-up
//   QRV_Framework_Modem_ScopedTimeout timeout(5.0);    // pushes "QRV Timeout", pops it at scope end
//   if (auto lines = QRV_Framework_Modem_RunCommand_Response("AT+CGSN", 1)) ...
//   const QRV_Framework_ATReply reply = QRV_Framework_Modem_Send("AT+CPIN?");   // the reply as a value
//
// Every setting lives in the calling system thread's own storage, so settings never leak between
// threads. Each command is a synchronous call to the modem thread: the calling thread processes none of
// its own packages while it waits, and calling these on the modem thread itself is a programming error.
// A thread that needs several commands without other threads' commands in between holds the modem lock
// (QRV_Framework_Modem_ScopedLock, or _QRV_Framework_Modem_Lock ... _QRV_Framework_Modem_Unlock).
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"
#include "AT/QRV_Framework_ATFinalResult.h"
#include "AT/QRV_Framework_ATReply.h"
#include "AT/QRV_Framework_Modem_CompletionChecker.h"
#include "AT/QRV_Framework_Modem_UnsolicitedHandler.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>
#include <source_location>

// --- The current modem -----------------------------------------------------------------------------------

// Sets (nullptr: removes) the calling thread's "QRV Current Modem", the modem node its commands go to.
void QRV_Framework_SetModem(const QRV_Framework_StorageRef& modem);
QRV_Framework_StorageRef QRV_Framework_GetModem();
// The current modem node's "Modem Device" record's "Modem Thread", or nullptr.
QRV_Framework_ThreadRef QRV_Framework_GetModem_Thread();

// --- Setting stacks (each push needs its pop; popping an empty stack is a programming error) -------------

void QRV_Framework_Modem_SetPort(int port);   // 1 (application port) or 2 (modem port); else fatal
void QRV_Framework_Modem_ResetPort();
void QRV_Framework_Modem_SetTimeout(double seconds);
void QRV_Framework_Modem_ResetTimeout();
void QRV_Framework_Modem_SetModemEcho(bool needsEcho);
void QRV_Framework_Modem_ResetModemEcho();
// The prompt to wait for (such as "> ") and the bytes written when it arrives (sent as they are: the
// caller adds its own terminator).
void QRV_Framework_Modem_SetModemPrompt(const QByteArray& prompt, const QByteArray& response);
void QRV_Framework_Modem_ResetModemPrompt();
void QRV_Framework_Modem_SetCompletionChecker(const QRV_Framework_Modem_CompletionCheckerRef& checker);
void QRV_Framework_Modem_SetCompletionChecker(QRV_Framework_Modem_CompletionFunction checker);
void QRV_Framework_Modem_ResetCompletionChecker();

// --- Commands ------------------------------------------------------------------------------------------------

// Sends the command as QRV_Framework_Modem_RunCommand does and answers the reply as a value; the default
// value (hasReply() NO) where RunCommand answers nothing. Sets QRV_Framework_Modem_LastCME the same way.
// Modules read replies through this; the calls below keep the reply record for their callers.
QRV_Framework_ATReply QRV_Framework_Modem_Send(const QByteArray& command);
QRV_Framework_ATReply QRV_Framework_Modem_Send(const char* command);

// Sends the command (a carriage return is appended unless it ends with one or is exactly "+++") to the
// current modem's thread and waits for the reply record {"Response", "Error"}. Nothing when there is no
// current modem thread, for an empty command, and when the modem thread ended. Afterwards
// QRV_Framework_Modem_LastCME tells the code of a final "+CME ERROR: n", or -1.
std::optional<QVariantMap> QRV_Framework_Modem_RunCommand(const QByteArray& command);
std::optional<QVariantMap> QRV_Framework_Modem_RunCommand(const char* command);
// YES when a reply came and has no "Error".
bool QRV_Framework_Modem_RunCommand_Simple(const QByteArray& command);
bool QRV_Framework_Modem_RunCommand_Simple(const char* command);
// The reply's lines without the final result line; nothing on failure, and when expectedLines is not 0
// and the reply does not hold exactly expectedLines + 1 lines.
std::optional<QList<QByteArray>> QRV_Framework_Modem_RunCommand_Response(const QByteArray& command, int expectedLines);
std::optional<QList<QByteArray>> QRV_Framework_Modem_RunCommand_Response(const char* command, int expectedLines);
// The calling thread's "QRV CME Error": the code of its last command's final "+CME ERROR: n", else -1.
int QRV_Framework_Modem_LastCME();

// "Lock" / "Unlock" to the current modem's thread, synchronously (Lock returns once the lock is granted);
// nothing without a current modem thread. File and line name the caller in the log.
void _QRV_Framework_Modem_Lock(const char* file, unsigned line);
void _QRV_Framework_Modem_Unlock(const char* file, unsigned line);

// Commands for QRV_Framework_Thread_RunCommand: "Lock" (YES) or "Unlock" (NO); a bare "AT Command"
// without any of the calling thread's settings.
QVariantMap QRV_Framework_Modem_MakeLockCommandDict(bool lock);
QVariantMap QRV_Framework_Modem_MakeATCommandDict(const QByteArray& command);

// --- Unsolicited result codes -------------------------------------------------------------------------------

// Registers a handler for lines beginning with the prefix (nullptr: a handler that matches nothing; ""
// matches every line) on the port on top of the calling thread's port stack (else port 1); with
// continuationLines the handler also receives that many following lines, whatever their text. A handler
// without call swallows its lines. Answers the handler record, or nullptr without a current modem
// thread. The call runs on the calling thread.
QRV_Framework_Modem_UnsolicitedHandlerRef QRV_Framework_Modem_RegisterUnsolicitedHandlerEx(
    const char* prefix, QRV_Framework_Modem_UnsolicitedFunction call, unsigned continuationLines);

// The same with a call of a member function of the target (not kept alive by the handler: a target that
// has gone is not called). nullptr without target.
template <class T>
QRV_Framework_Modem_UnsolicitedHandlerRef QRV_Framework_Modem_CreateUnsolicitedHandlerEx(
    const char* prefix, const std::shared_ptr<T>& target,
    void (T::*operation)(const QByteArray& line, const QRV_Framework_Modem_UnsolicitedHandlerRef& handler),
    unsigned continuationLines) {
    if (!target || !operation) return nullptr;
    std::weak_ptr<T> weak = target;
    return QRV_Framework_Modem_RegisterUnsolicitedHandlerEx(
        prefix,
        [weak, operation](const QByteArray& line, const QRV_Framework_Modem_UnsolicitedHandlerRef& handler,
                          const QList<QByteArray>*) {
            if (const auto object = weak.lock()) ((*object).*operation)(line, handler);
        },
        continuationLines);
}
template <class T>
QRV_Framework_Modem_UnsolicitedHandlerRef QRV_Framework_Modem_CreateUnsolicitedHandlerEx(
    const char* prefix, const std::shared_ptr<T>& target,
    void (T::*operation)(const QByteArray& line, const QRV_Framework_Modem_UnsolicitedHandlerRef& handler,
                         const QList<QByteArray>* more),
    unsigned continuationLines) {
    if (!target || !operation) return nullptr;
    std::weak_ptr<T> weak = target;
    return QRV_Framework_Modem_RegisterUnsolicitedHandlerEx(
        prefix,
        [weak, operation](const QByteArray& line, const QRV_Framework_Modem_UnsolicitedHandlerRef& handler,
                          const QList<QByteArray>* more) {
            if (const auto object = weak.lock()) ((*object).*operation)(line, handler, more);
        },
        continuationLines);
}

// Removes the handler from the current modem thread (which must still be the one it was registered with)
// and releases the caller's reference (handler becomes nullptr). Nothing for nullptr.
void QRV_Framework_Modem_RemoveUnsolicitedHandler(QRV_Framework_Modem_UnsolicitedHandlerRef& handler);

// --- Guards that set and reset in pairs ------------------------------------------------------------------

// Sets the current modem and restores the previous one at the end of the scope.
class QRV_Framework_ScopedModem {
public:
    explicit QRV_Framework_ScopedModem(const QRV_Framework_StorageRef& modem);
    ~QRV_Framework_ScopedModem();
    QRV_Framework_ScopedModem(const QRV_Framework_ScopedModem&) = delete;
    QRV_Framework_ScopedModem& operator=(const QRV_Framework_ScopedModem&) = delete;

private:
    QRV_Framework_StorageRef m_previous;
};

// Holds the modem lock of the current modem for the scope. The unlock goes to the modem thread that was
// locked, even if the current modem changed meanwhile.
class QRV_Framework_Modem_ScopedLock {
public:
    explicit QRV_Framework_Modem_ScopedLock(std::source_location where = std::source_location::current());
    ~QRV_Framework_Modem_ScopedLock();
    QRV_Framework_Modem_ScopedLock(const QRV_Framework_Modem_ScopedLock&) = delete;
    QRV_Framework_Modem_ScopedLock& operator=(const QRV_Framework_Modem_ScopedLock&) = delete;

    // NO when there was no modem thread to lock.
    bool isLocked() const { return m_thread != nullptr; }

private:
    QRV_Framework_ThreadRef m_thread;
    std::source_location m_where;
};

class QRV_Framework_Modem_ScopedPort {
public:
    explicit QRV_Framework_Modem_ScopedPort(int port) { QRV_Framework_Modem_SetPort(port); }
    ~QRV_Framework_Modem_ScopedPort() { QRV_Framework_Modem_ResetPort(); }
    QRV_Framework_Modem_ScopedPort(const QRV_Framework_Modem_ScopedPort&) = delete;
    QRV_Framework_Modem_ScopedPort& operator=(const QRV_Framework_Modem_ScopedPort&) = delete;
};

class QRV_Framework_Modem_ScopedTimeout {
public:
    explicit QRV_Framework_Modem_ScopedTimeout(double seconds) { QRV_Framework_Modem_SetTimeout(seconds); }
    ~QRV_Framework_Modem_ScopedTimeout() { QRV_Framework_Modem_ResetTimeout(); }
    QRV_Framework_Modem_ScopedTimeout(const QRV_Framework_Modem_ScopedTimeout&) = delete;
    QRV_Framework_Modem_ScopedTimeout& operator=(const QRV_Framework_Modem_ScopedTimeout&) = delete;
};

class QRV_Framework_Modem_ScopedModemEcho {
public:
    explicit QRV_Framework_Modem_ScopedModemEcho(bool needsEcho) { QRV_Framework_Modem_SetModemEcho(needsEcho); }
    ~QRV_Framework_Modem_ScopedModemEcho() { QRV_Framework_Modem_ResetModemEcho(); }
    QRV_Framework_Modem_ScopedModemEcho(const QRV_Framework_Modem_ScopedModemEcho&) = delete;
    QRV_Framework_Modem_ScopedModemEcho& operator=(const QRV_Framework_Modem_ScopedModemEcho&) = delete;
};

class QRV_Framework_Modem_ScopedModemPrompt {
public:
    QRV_Framework_Modem_ScopedModemPrompt(const QByteArray& prompt, const QByteArray& response) {
        QRV_Framework_Modem_SetModemPrompt(prompt, response);
    }
    ~QRV_Framework_Modem_ScopedModemPrompt() { QRV_Framework_Modem_ResetModemPrompt(); }
    QRV_Framework_Modem_ScopedModemPrompt(const QRV_Framework_Modem_ScopedModemPrompt&) = delete;
    QRV_Framework_Modem_ScopedModemPrompt& operator=(const QRV_Framework_Modem_ScopedModemPrompt&) = delete;
};

class QRV_Framework_Modem_ScopedCompletionChecker {
public:
    explicit QRV_Framework_Modem_ScopedCompletionChecker(QRV_Framework_Modem_CompletionFunction checker) {
        QRV_Framework_Modem_SetCompletionChecker(std::move(checker));
    }
    ~QRV_Framework_Modem_ScopedCompletionChecker() { QRV_Framework_Modem_ResetCompletionChecker(); }
    QRV_Framework_Modem_ScopedCompletionChecker(const QRV_Framework_Modem_ScopedCompletionChecker&) = delete;
    QRV_Framework_Modem_ScopedCompletionChecker& operator=(const QRV_Framework_Modem_ScopedCompletionChecker&) = delete;
};
