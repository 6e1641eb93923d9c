/*
 * Reads, adds, changes and deletes passwords in the user's secret store and turns each outcome
 * into a small result code. An operation holds the recursive keychain lock, looks the item up
 * through find, and ends in QRV_Framework_KeychainError, which maps the status and logs a failure.
 * Changing and deleting start with the same lookup and touch the store only if its status permits.
 * One process-wide flag tells the lookup whether the user may be asked, and CheckPassword lowers
 * it for the length of its own call.
 */
#include "Modules/Keychain/QRV_Framework_Keychain.h"

#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Security/QRV_Security.h"

#include <atomic>
#include <mutex>

namespace {

// Recursive because CheckPassword holds the lock while lookupPassword takes it again; a plain
// mutex would deadlock there. As a function-local static it is built on first use.
std::recursive_mutex& keychainLock() {
    static std::recursive_mutex lock;
    return lock;
}

// Atomic because UserInteractionAllowed reads it without taking the keychain lock.
std::atomic<bool> g_userInteractionAllowed{true};

// Switches user interaction off for its scope and puts back what was there on every way out.
class InteractionOff {
public:
    // The exchange reads the old value and writes false in one step. Nested scopes unwind
    // correctly: the outer one saves true, the inner one saves false and puts false back, and the
    // outer one then restores true.
    InteractionOff() : m_previous(g_userInteractionAllowed.exchange(false)) {}
    ~InteractionOff() { g_userInteractionAllowed.store(m_previous); }
    InteractionOff(const InteractionOff&) = delete;
    InteractionOff& operator=(const InteractionOff&) = delete;

private:
    const bool m_previous;
};

int statusOf(QRV_Security::SecretStatus status) {
    switch (status) {
    case QRV_Security::SecretStatus::Found:
        return QRV_Framework_Keychain_StatusSuccess;
    case QRV_Security::SecretStatus::NotFound:
        return QRV_Framework_Keychain_StatusNotFound;
    case QRV_Security::SecretStatus::Refused:
        return QRV_Framework_Keychain_StatusRefused;
    case QRV_Security::SecretStatus::Failed:
        // Leaves the switch for the general failure status below, where a value outside the
        // enumeration would end as well.
        break;
    }
    return QRV_Framework_Keychain_StatusNotAvailable;
}

struct Found {
    // The secret means something only when this is StatusSuccess.
    int status;
    QByteArray secret;
};

// The item by service and account in the user's store; a named keychain does not exist here.
Found find(const QString& keychain, const QString& service, const QString& account) {
    // Null and empty names both pass, and both mean the user's own store.
    if (!keychain.isEmpty()) return {QRV_Framework_Keychain_StatusNoSuchKeychain, {}};
    // The flag is read at the moment of the lookup. The callers of find hold the keychain lock, so
    // a CheckPassword on another thread cannot switch interaction off for them.
    const QRV_Security::SecretLookup lookup =
        QRV_Security::lookupSecret(service, account, g_userInteractionAllowed.load());
    return {statusOf(lookup.status), lookup.secret};
}

// The lookup of both getters: the password text, the null marker for a refusal, or absent.
QVariant lookupPassword(const QString& keychain, const QString& service, const QString& account, int* code,
                        bool log) {
    std::lock_guard<std::recursive_mutex> guard(keychainLock());
    const Found found = find(keychain, service, account);
    // Stays invalid for a missing item and for other failures, which is how the caller sees
    // "absent".
    QVariant answer;
    if (found.status == QRV_Framework_Keychain_StatusRefused) {
        answer = QRV::null();
    } else if (found.status == QRV_Framework_Keychain_StatusSuccess) {
        QRV_Log(QRV_Log_Trace, "Got a password for %@/%@", service, account);
        // Mirrors the toUtf8 with which SetPassword stores the text.
        answer = QString::fromUtf8(found.secret);
    }
    // Runs on success too, so the code is written on every path: 0 for a found item, 2 for status
    // -25300.
    const int result = QRV_Framework_KeychainError(false, account, found.status, log);
    if (code) *code = result;
    return answer;
}

// The error is a reference, so its text is read after the store call has filled it, although both
// stand in the same argument list. The text must match exactly; other texts count as "not
// available".
int storeStatus(bool ok, const QString& error) {
    if (ok) return QRV_Framework_Keychain_StatusSuccess;
    return error == QLatin1String("not found") ? QRV_Framework_Keychain_StatusNotFound
                                               : QRV_Framework_Keychain_StatusNotAvailable;
}

} // namespace

QString QRV_Framework_Keychain_StatusText(int status) {
    switch (status) {
    case QRV_Framework_Keychain_StatusSuccess:
        return QStringLiteral("No error.");
    case QRV_Framework_Keychain_StatusRefused:
        return QStringLiteral("The authorization failed.");
    case QRV_Framework_Keychain_StatusNotFound:
        return QStringLiteral("The specified item could not be found in the keychain.");
    case QRV_Framework_Keychain_StatusNotAvailable:
        return QStringLiteral("No keychain is available.");
    case QRV_Framework_Keychain_StatusNoSuchKeychain:
        return QStringLiteral("The specified keychain could not be found.");
    default:
        // Status -5, for example, gives "Unknown error -5."
        return QStringLiteral("Unknown error %1.").arg(status);
    }
}

int QRV_Framework_KeychainError(bool system, const QString& name, int status, bool log) {
    if (status != QRV_Framework_Keychain_StatusSuccess && log)
        QRV_Log(QRV_Log_Error, "%s: %@: %@ (%d)", system ? "System keychain" : "Default keychain", name,
                QRV_Framework_Keychain_StatusText(status), status);
    switch (status) {
    case QRV_Framework_Keychain_StatusSuccess:
        return 0;
    case QRV_Framework_Keychain_StatusRefused:
        return 1;
    case QRV_Framework_Keychain_StatusNotFound:
        return 2;
    default:
        // -25291, -25294 and unknown statuses all become 3, so only the log line above still tells
        // them apart.
        return 3;
    }
}

// Lets a caller group several operations, since they can take the recursive lock again on the same
// thread. Each call needs its own Unlock on that thread; until then other threads' operations
// wait.
void QRV_Framework_Keychain_Lock() {
    keychainLock().lock();
}

void QRV_Framework_Keychain_Unlock() {
    keychainLock().unlock();
}

bool QRV_Framework_Keychain_UserInteractionAllowed() {
    // The answer is process-wide: it is false for every thread while one of them is inside
    // CheckPassword.
    return g_userInteractionAllowed.load();
}

QString QRV_Framework_Keychain_GetPassword(const QString& keychain, const QString& service,
                                           const QString& account, int* code, bool log) {
    const QVariant answer = lookupPassword(keychain, service, account, code, log);
    // The null marker of a refusal is not a string, so it becomes a null string like a missing
    // item; only the code separates the two.
    return QRV::isString(answer) ? answer.toString() : QString();
}

QVariant QRV_Framework_Keychain_CheckPassword(const QString& keychain, const QString& service,
                                              const QString& account, int* code, bool log) {
    std::lock_guard<std::recursive_mutex> guard(keychainLock());
    // Declared after the guard and so destroyed before it: the flag is restored while the lock is
    // still held, and no waiting lookup sees it switched off.
    const InteractionOff off;
    return lookupPassword(keychain, service, account, code, log);
}

int QRV_Framework_Keychain_SetPassword(const QString& keychain, const QString& service,
                                       const QString& account, const std::optional<QString>& password) {
    std::lock_guard<std::recursive_mutex> guard(keychainLock());
    // Decides between changing and adding.
    const Found found = find(keychain, service, account);
    int status = found.status;
    QString error;
    if (status == QRV_Framework_Keychain_StatusSuccess) {
        if (password) {
            status =
                storeStatus(QRV_Security::storeSecret(service, account, password->toUtf8(), &error), error);
            if (status == QRV_Framework_Keychain_StatusSuccess)
                QRV_Log(QRV_Log_Milestone, "Changed password for %@/%@ in keychain", service, account);
        } else {
            status = storeStatus(QRV_Security::removeSecret(service, account, &error), error);
            if (status == QRV_Framework_Keychain_StatusSuccess)
                QRV_Log(QRV_Log_Milestone, "Deleted password for %@/%@ from keychain", service, account);
        }
    } else if (status != QRV_Framework_Keychain_StatusRefused &&
               status != QRV_Framework_Keychain_StatusNoSuchKeychain && password) {
        // Also reached when the lookup failed as "not available": the store is tried anyway and
        // its answer replaces the lookup's status. Without a password the status stays, so a
        // missing item ends as code 2.
        status = storeStatus(QRV_Security::storeSecret(service, account, password->toUtf8(), &error), error);
        if (status == QRV_Framework_Keychain_StatusSuccess)
            QRV_Log(QRV_Log_Milestone, "Added password for %@/%@ to keychain", service, account);
    }
    return QRV_Framework_KeychainError(false, account, status, true);
}

int QRV_Framework_Keychain_DeletePassword(const QString& keychain, const QString& service,
                                          const QString& account) {
    QRV_Log(QRV_Log_Calls, "%@/%@", service, account);
    // Held over lookup and removal, so no other operation here can change the item in between.
    std::lock_guard<std::recursive_mutex> guard(keychainLock());
    int status = find(keychain, service, account).status;
    if (status == QRV_Framework_Keychain_StatusSuccess) {
        QString error;
        status = storeStatus(QRV_Security::removeSecret(service, account, &error), error);
    }
    return QRV_Framework_KeychainError(false, account, status, true);
}
