/*
 * Works out the SIM state of an AT modem through a chain of queries and stores it in the modem
 * node together with PIN and PUK retry records. The send functions find the running PIN thread
 * through its entry in the node and hand it a command record, which SetPIN or SetPUK turns into an
 * "AT+CPIN=" command. Both then end in QRV_Framework_Modem_QueryCPIN, as does a notification of
 * "Initialized". A submission is counted in the node before the state is read again, because a
 * modem that reports no counters gets fake ones derived from those tries.
 */
#include "Modules/QRV_Framework_Module_ModemPIN.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Log.h"
#include "Modules/QRV_Framework_ModemPIN_Parse.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Modules/QRV_Framework_WaitDevice.h"
#include "Platform/Foundation/QRV_Value.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

namespace {

// The smallest maximum a record shows, and the starting point from which fake counters subtract
// the counted tries.
constexpr int kDefaultMaxPIN = 3;
constexpr int kDefaultMaxPUK = 10;
// "AT+CSCS=\"GSM\"" is repeated once a second until the modem takes it; a modem that never does must not
// hold its PIN state back for ever.
constexpr int kCharacterSetAttempts = 10;

// An empty result means that this query gave nothing usable, so the caller goes on to the next
// one.
std::optional<QRV_Framework_PINCounters> queryCounters(QRV_Framework_PINCounterQuery query) {
    const QRV_Framework_ATReply reply =
        QRV_Framework_Modem_Send(QRV_Framework_PINCounterQuery_Command(query));
    if (!reply.isOK()) return std::nullopt;
    return QRV_Framework_ParsePINCounters(query, reply.informationLines());
}

// The fallback of 0 lets an absent try counter start at zero and an absent "QRV CPIN" compare as
// not ready.
int storedInt(const QRV_Framework_StorageRef& node, const QString& key) {
    return int(QRV::toInt64(node->objectForKey(key), 0));
}

void publishCounters(const QRV_Framework_StorageRef& node, const QRV_Framework_PINCounters& counters,
                     bool fake) {
    node->setObject(QRV_Framework_Modem_MakePINCount(node, counters.pin, kDefaultMaxPIN, fake, true),
                    QRV_Framework_SIM_PINCount_Key);
    node->setObject(QRV_Framework_Modem_MakePINCount(node, counters.puk, kDefaultMaxPUK, fake, false),
                    QRV_Framework_SIM_PUKCount_Key);
}

// Removes the tries the system counted itself, and the counter record when it is a fake one.
void clearFakeCounter(const QRV_Framework_StorageRef& node, const QString& triesKey,
                      const QString& countKey) {
    // The tries go in either case, but a record the modem reported itself stays, since only its
    // fake flag marks it as derived from them.
    node->removeObjectForKey(triesKey);
    const QVariant record = node->objectForKey(countKey);
    if (QRV::isDictionary(record) && QRV::toBool(record.toMap().value(QRV_Framework_PINCount_Fake_Key)))
        node->removeObjectForKey(countKey);
}

void setGSMCharacterSet(const QRV_Framework_StorageRef& node) {
    // Ten attempts have nine pauses between them. Giving up, or a pause that returns false, only
    // ends this loop: the caller still publishes its state afterwards.
    for (int attempt = 1; !QRV_Framework_Modem_RunCommand_Simple("AT+CSCS=\"GSM\""); ++attempt) {
        if (attempt == kCharacterSetAttempts) {
            QRV_Log(QRV_Log_Error, "The modem does not take the GSM character set");
            return;
        }
        if (!QRV_Framework_Modem_PauseOneSecond(node)) return;
    }
}

void increaseTries(const QRV_Framework_StorageRef& modem, const QString& key) {
    if (!modem) return;
    // The lock spans the read and the write, so two submissions at the same moment count as two.
    std::lock_guard<std::recursive_mutex> lock(modem->ElementLock());
    modem->setInteger(storedInt(modem, key) + 1, key);
}

// Concurrent queries of one modem compare and publish "QRV CPIN" one after the other. The character set
// is set between the comparison and the publication, so the order is kept by a lock of this module: the
// node's own element lock would hold every reader of the node for as long as the modem takes.
std::shared_ptr<std::mutex> publicationLock(const QRV_Framework_StorageRef& node) {
    static std::mutex tableLock;
    static std::map<const QRV_Framework_Storage*, std::weak_ptr<std::mutex>> table;
    std::lock_guard<std::mutex> guard(tableLock);
    // Entries are keyed by address, which a later node may reuse. Dropping expired ones keeps the
    // table from growing with every modem that comes and goes.
    std::erase_if(table, [](const auto& entry) { return entry.second.expired(); });
    std::weak_ptr<std::mutex>& entry = table[node.get()];
    std::shared_ptr<std::mutex> lock = entry.lock();
    // The table holds only weak references, so a mutex lives as long as some query holds the
    // returned pointer. A new node, or one with no query under way, gets a fresh mutex, while
    // overlapping queries share one.
    if (!lock) {
        lock = std::make_shared<std::mutex>();
        entry = lock;
    }
    return lock;
}

} // namespace

QVariantMap QRV_Framework_Modem_MakePINCount(const QRV_Framework_StorageRef& modem, int remaining,
                                             int defaultMax, bool fake, bool pin) {
    // Fake counts can go below zero: four counted PIN tries against a maximum of 3 give -1, which
    // becomes 0 here.
    remaining = std::max(0, remaining);
    int max = std::max(remaining, defaultMax);
    if (modem) {
        const QString& maxKey = pin ? QRV_Framework_SIM_MaxPINCount_Key : QRV_Framework_SIM_MaxPUKCount_Key;
        // Comparing and raising the stored maximum is one step under the lock, so a smaller value
        // from another thread cannot overwrite a larger one.
        std::lock_guard<std::recursive_mutex> lock(modem->ElementLock());
        const int stored = storedInt(modem, maxKey);
        if (max > stored)
            modem->setInteger(max, maxKey);
        else
            max = stored;
    }
    // Used is derived from the largest maximum seen. With a default of 3 and nothing stored, 2
    // remaining gives 1 used of 3. If 5 remaining was reported earlier, the stored maximum is 5
    // and 2 remaining gives 3 used of 5.
    return QVariantMap{
        {QRV_Framework_PINCount_Used_Key, QRV::number(max - remaining)},
        {QRV_Framework_PINCount_Max_Key, QRV::number(max)},
        {QRV_Framework_PINCount_Fake_Key, fake},
    };
}

// Status and counters are gathered separately, because one reply may carry both, one or neither.
// Each later query is sent only for what is still missing, and the node is written after all the
// queries are done.
int QRV_Framework_Modem_GetCPINStatus(bool clear) {
    using Query = QRV_Framework_PINCounterQuery;
    const QRV_Framework_StorageRef node = QRV_Framework_GetModem();
    std::optional<QByteArray> status;
    std::optional<QRV_Framework_PINCounters> counters;
    // The "+CME ERROR" code of a failed "AT+CPIN?"; -1 when it answered or failed without a code.
    int keptError = -1;

    if (const std::optional<QByteArray> line = QRV_Framework_Modem_Send("AT^CPIN?").singleLine()) {
        if (const auto vendor = QRV_Framework_ParseVendorCPIN(*line)) {
            status = vendor->status;
            counters = vendor->counters;
        }
    }
    // Skipped as soon as the vendor reply gave either part; a status without counters is completed
    // by the later list instead.
    if (!status && !counters) {
        counters = queryCounters(Query::OERCN);
        if (!counters) counters = queryCounters(Query::PNNM);
    }
    if (!status) {
        const QRV_Framework_ATReply reply = QRV_Framework_Modem_Send("AT+CPIN?");
        if (!reply.isOK())
            keptError = reply.cmeError().value_or(-1);
        else if (const std::optional<QByteArray> line = reply.singleLine())
            status = QRV_Framework_ParseCPIN(*line);
    }
    // An "AT+CPIN?" that failed with an error code ends the search for counters. A status without
    // counters, or a failure without a code, still goes through the list, where the first query
    // that yields counters wins.
    if (!counters && keptError < 0) {
        for (const Query query : {Query::ZPINPUK, Query::PINNUM, Query::EPINC, Query::CPINR}) {
            counters = queryCounters(query);
            if (counters) break;
        }
    }

    if (node) {
        if (counters) {
            publishCounters(node, *counters, false);
        } else if (status) {
            // After two counted PIN tries this gives 3 - 2 = 1 remaining. With neither counters
            // nor a status nothing is published, and the records in the node stay as they were.
            publishCounters(node,
                            {kDefaultMaxPIN - storedInt(node, QRV_Framework_SIM_PINCountTries_Key),
                             kDefaultMaxPUK - storedInt(node, QRV_Framework_SIM_PUKCountTries_Key)},
                            true);
        }
    }

    // Without a status the error code decides the state. A failure without a code and an
    // unreadable answer both arrive here as no code.
    if (!status)
        return int(
            QRV_Framework_CPINStateFromError(keptError >= 0 ? std::optional<int>(keptError) : std::nullopt));
    const std::optional<QRV_Framework_CPINState> state = QRV_Framework_CPINStateFromStatus(*status);
    if (!state) {
        QRV_Log(QRV_Log_Error, "Unknown CPIN response: %s", status->constData());
        return int(QRV_Framework_CPINState::Unknown);
    }
    if (*state == QRV_Framework_CPINState::PhoneLocked)
        QRV_Log(QRV_Log_Error, "The SIM is locked to another network or device: %s", status->constData());
    // This runs after the publication above, so a fake record just written there is removed again
    // once the SIM is ready.
    if (*state == QRV_Framework_CPINState::Ready && clear && node) {
        clearFakeCounter(node, QRV_Framework_SIM_PINCountTries_Key, QRV_Framework_SIM_PINCount_Key);
        clearFakeCounter(node, QRV_Framework_SIM_PUKCountTries_Key, QRV_Framework_SIM_PUKCount_Key);
    }
    return int(*state);
}

void QRV_Framework_Modem_QueryCPIN(bool clear) {
    constexpr int ready = int(QRV_Framework_CPINState::Ready);
    const QRV_Framework_StorageRef node = QRV_Framework_GetModem();
    if (!node) return;
    // A modem that is not initialised is not asked at all, and its old state is removed so that
    // readers do not take it for current.
    if (!node->boolForKey(QRV_Framework_Modem_Initialized_Key)) {
        node->removeObjectForKey(QRV_Framework_SIM_CPIN_Key);
        return;
    }
    QRV_Framework_WaitDevice_SIM();
    const int status = QRV_Framework_Modem_GetCPINStatus(clear);
    if (status == ready) {
        // The class is looked up by name, so this code also works without it. The call comes
        // before the publication lock is taken and does not hold up another query's publication.
        if (const QRV_Framework_ClassRef support =
                QRV_Framework_ClassRegistry::Find(QStringLiteral("QRV_Framework_NetworkTypeSupport"));
            support && support->answers(QStringLiteral("Check")))
            support->perform(QStringLiteral("Check"));
    }
    const std::shared_ptr<std::mutex> order = publicationLock(node);
    std::lock_guard<std::mutex> guard(*order);
    // Read under the lock, so a query that had to wait sees the state the previous one published.
    // Going from 3 to 2 sets the character set and then writes 2; 2 to 2 does neither; 3 to 3
    // writes 3 again.
    const int old = storedInt(node, QRV_Framework_SIM_CPIN_Key);
    // Ready is published only once the modem reads texts in the GSM character set.
    if (old != ready && status == ready) setGSMCharacterSet(node);
    // A ready that stays ready is not written again; every other result is, and so notified.
    if (old != ready || status != ready) node->setInteger(status, QRV_Framework_SIM_CPIN_Key);
}

void QRV_Framework_CPIN_IncreaseFakePINCount(const QRV_Framework_StorageRef& modem) {
    increaseTries(modem, QRV_Framework_SIM_PINCountTries_Key);
}

void QRV_Framework_CPIN_IncreaseFakePUKCount(const QRV_Framework_StorageRef& modem) {
    increaseTries(modem, QRV_Framework_SIM_PUKCountTries_Key);
}

// --- The PIN thread -------------------------------------------------------------------------------------

QRV_Framework_Module_ModemPIN::QRV_Framework_Module_ModemPIN(DeviceRecordRef record)
    : QRV_Framework_Thread_Device_AT(std::move(record)) {
    registerCommand(QRV_Framework_Command_SetPIN, &QRV_Framework_Module_ModemPIN::SetPIN);
    registerCommand(QRV_Framework_Command_SetPUK, &QRV_Framework_Module_ModemPIN::SetPUK);
}

void QRV_Framework_Module_ModemPIN::RegisterClass() {
    QRV_Framework_ClassRegistry::Register(
        MakeClass<QRV_Framework_Module_ModemPIN>(QStringLiteral("QRV_Framework_Module_ModemPIN")));
}

void QRV_Framework_Module_ModemPIN::QRV_Framework_Thread_PrepareRun() {
    QRV_Framework_Thread_Device_AT::QRV_Framework_Thread_PrepareRun();
    const QRV_Framework_StorageRef& node = ModemStorage();
    if (!node) return;
    // Changes of this key arrive in QRV_Framework_Storage_NotificationFor_Value, which starts the
    // query.
    Subscriptions().push_back(node->Subscribe(QRV_Framework_Modem_Initialized_Key));
    // From here on the send functions can find this thread; before it, and after the cleanup, they
    // do nothing.
    node->setObject(QRV::fromObject(shared_from_this()), QRV_Framework_SIM_PINThread_Key);
}

void QRV_Framework_Module_ModemPIN::QRV_Framework_Thread_Cleanup() {
    if (const QRV_Framework_StorageRef& node = ModemStorage()) {
        // Only our own entry: a thread that follows for the same node must not lose its own.
        std::lock_guard<std::recursive_mutex> lock(node->ElementLock());
        if (QRV::toObject(node->objectForKey(QRV_Framework_SIM_PINThread_Key)).get() == this)
            node->removeObjectForKey(QRV_Framework_SIM_PINThread_Key);
    }
    QRV_Framework_Thread_Device_AT::QRV_Framework_Thread_Cleanup();
}

void QRV_Framework_Module_ModemPIN::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef&, const QString& element, const QVariant&) {
    // The value is ignored because the query reads the flag itself and handles both cases. It
    // passes false since no PIN was submitted, so the counted tries stay.
    if (element == QRV_Framework_Modem_Initialized_Key) QRV_Framework_Modem_QueryCPIN(false);
}

QVariant QRV_Framework_Module_ModemPIN::SetPIN(const QVariantMap& command) {
    const QString pin = command.value(QRV_Framework_Command_PIN_Key).toString();
    if (!QRV_Framework_IsValidPIN(pin)) {
        // Refused before any command is formed: the text could end the quoted argument and add commands.
        QRV_Log(QRV_Log_Error, "Set PIN refused: a PIN is 4 to 8 digits");
        // Nothing was sent, so no try is counted. The query still writes any state other than a
        // repeated ready, which tells observers that the request has ended.
        QRV_Framework_Modem_QueryCPIN(false);
        return QVariant();
    }
    const std::optional<QVariantMap> reply =
        QRV_Framework_Modem_RunCommand(QByteArray("AT+CPIN=\"") + pin.toLatin1() + '"');
    // Counted whatever the modem replied, and before the query, so that a fake counter published
    // there already includes this try. If the PIN was accepted, the query's clear flag removes the
    // count again.
    QRV_Framework_CPIN_IncreaseFakePINCount(ModemStorage());
    QRV_Framework_Modem_QueryCPIN(true);
    return reply ? QVariant(*reply) : QVariant();
}

QVariant QRV_Framework_Module_ModemPIN::SetPUK(const QVariantMap& command) {
    const QString puk = command.value(QRV_Framework_Command_PUK_Key).toString();
    const QString pin = command.value(QRV_Framework_Command_PIN_Key).toString();
    // The new PIN is checked along with the PUK, so a malformed PIN does not use up one of the PUK
    // attempts.
    if (!QRV_Framework_IsValidPUK(puk) || !QRV_Framework_IsValidPIN(pin)) {
        QRV_Log(QRV_Log_Error, "Set PUK refused: a PUK is 8 digits and a PIN 4 to 8 digits");
        QRV_Framework_Modem_QueryCPIN(false);
        return QVariant();
    }
    const std::optional<QVariantMap> reply = QRV_Framework_Modem_RunCommand(
        QByteArray("AT+CPIN=\"") + puk.toLatin1() + "\",\"" + pin.toLatin1() + '"');
    // Only the PUK try is counted, although the command carries a PIN too.
    QRV_Framework_CPIN_IncreaseFakePUKCount(ModemStorage());
    QRV_Framework_Modem_QueryCPIN(true);
    return reply ? QVariant(*reply) : QVariant();
}

namespace {

// Null without a modem or a registered thread, which makes the send functions do nothing.
QRV_Framework_ThreadRef pinThreadOf(const QRV_Framework_StorageRef& modem) {
    return modem ? QRV::objectAs<QRV_Framework_Thread>(modem->objectForKey(QRV_Framework_SIM_PINThread_Key))
                 : nullptr;
}

} // namespace

void QRV_Framework_Modem_SendPIN(const QRV_Framework_StorageRef& modem, const QString& pin) {
    // Only a null string is ruled out here; the format is checked in SetPIN on the PIN thread.
    QRV_Assert(!pin.isNull());
    if (const QRV_Framework_ThreadRef thread = pinThreadOf(modem))
        thread->QRV_Framework_Thread_RunCommandWithoutReply(
            QRV_Framework_MakeCommand(QRV_Framework_Command_SetPIN, QRV_Framework_Command_PIN_Key, pin));
}

void QRV_Framework_Modem_SendPUKWithoutWaiting(const QRV_Framework_StorageRef& modem, const QString& puk,
                                               const QString& pin) {
    QRV_Assert(!puk.isNull() && !pin.isNull());
    if (const QRV_Framework_ThreadRef thread = pinThreadOf(modem))
        thread->QRV_Framework_Thread_RunCommandWithoutReply(
            QRV_Framework_MakeCommand(QRV_Framework_Command_SetPUK, QRV_Framework_Command_PUK_Key, puk,
                                      QRV_Framework_Command_PIN_Key, pin));
}

void QRV_Framework_Modem_SendPUK(const QRV_Framework_StorageRef& modem, const QString& puk,
                                 const QString& pin) {
    QRV_Assert(!puk.isNull() && !pin.isNull());
    if (const QRV_Framework_ThreadRef thread = pinThreadOf(modem))
        thread->QRV_Framework_Thread_RunCommand(
            QRV_Framework_MakeCommand(QRV_Framework_Command_SetPUK, QRV_Framework_Command_PUK_Key, puk,
                                      QRV_Framework_Command_PIN_Key, pin));
}
