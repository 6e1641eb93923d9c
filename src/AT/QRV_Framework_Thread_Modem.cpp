/*
 * Runs AT commands of many threads over the two serial ports of one modem. Packages wait in one
 * queue per sender; SendNextCommand picks a sender at random and makes it the owner for one
 * package, or for as long as it holds the lock. A sent command occupies its port until a final
 * result, its checker or its deadline ends it. Received lines are offered to the unsolicited
 * handlers first, and their calls go out only when there is no owner and no command. After a
 * time-out the port drains late lines before it takes another command.
 */
#include "AT/QRV_Framework_Thread_Modem.h"

#include "AT/QRV_Framework_ATFinalResult.h"
#include "AT/QRV_Framework_Modem_CompletionChecker.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_ClockTimer.h"

#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <mutex>
#include <thread>

namespace {

// These texts are the contract with the callers, who build command maps and read reply maps by
// them: a changed spelling leaves commands unrecognised or replies unread.
const QString kCommandAT = QStringLiteral("AT Command");
const QString kCommandLock = QStringLiteral("Lock");
const QString kCommandUnlock = QStringLiteral("Unlock");
const QString kCommandSetUnsolicited = QStringLiteral("Set Unsolicited");
const QString kCommandRemoveUnsolicited = QStringLiteral("Remove Unsolicited");
const QString kResponse = QStringLiteral("Response");
const QString kWithoutEcho = QStringLiteral("Without Echo");
const QString kError = QStringLiteral("Error");

// Unsolicited results that hand over a message (27.005: a short message, a status report, a cell
// broadcast). Dropping one without a handler loses what it carries, so it is logged as an error.
bool carriesMessage(const QByteArray& line) {
    // The colon belongs to each prefix, so "+CMTI:", which only tells where a message is stored,
    // does not match "+CMT:".
    for (const char* prefix : {"+CMT:", "+CDS:", "+CBM:"})
        if (line.startsWith(prefix)) return true;
    return false;
}

// Each QVariant holds its QByteArray as it is, so a reply carries the raw bytes of the lines
// without any text decoding.
QVariantList toVariantList(const QList<QByteArray>& lines) {
    QVariantList list;
    list.reserve(lines.size());
    for (const QByteArray& line : lines)
        list.append(QVariant(line));
    return list;
}

// The command for a log line: the AT bytes rendered (and masked) like every other modem traffic.
QVariantMap maskedCommand(const QVariantMap& command) {
    // Masking works on a copy, so the package itself keeps the real bytes.
    QVariantMap copy = command;
    const auto it = copy.find(QStringLiteral("AT Command"));
    if (it != copy.end()) *it = QRV_Framework_Log_ModemData(it->toByteArray());
    return QRV_Framework_Log_MaskSecrets(copy).toMap();
}

} // namespace

// Seeds the generator that SendNextCommand picks senders with, and gives the ports the numbers by
// which commands name them.
QRV_Framework_Thread_Modem::QRV_Framework_Thread_Modem(DeviceRecordRef record)
    : QRV_Framework_DeviceThread_Base(std::move(record)), m_random(std::random_device{}()) {
    m_applicationPort.number = 1;
    m_modemPort.number = 2;
}

QRV_Framework_Thread_Modem::~QRV_Framework_Thread_Modem() {
    // Queued packages are answered before the ports go. After a normal clean-up the queue is
    // already empty and each timer pointer is nullptr, which DeallocPort checks before use.
    FlushPacketQueue();
    // Normally done by the clean-up already; a thread whose set-up never ran has nothing to end.
    DeallocPort(m_applicationPort);
    DeallocPort(m_modemPort);
}

// One shared map, made on first use under the global mutex and never deleted, so no static
// destructor takes it away from a thread that is still running.
const QVariantMap& QRV_Framework_Thread_Modem::EmptyReply() {
    static const QVariantMap* reply = nullptr;
    std::lock_guard lock(QRV_Framework_GlobalMutex());
    if (!reply) reply = new QVariantMap();
    return *reply;
}

QString QRV_Framework_Thread_Modem::description() const {
    return QRV_Format("<QRV_Framework_Thread_Modem %@>", QRV_Framework_Thread_Name());
}

// Deadlines and lock ages are measured on the current QRV_Clock, which may be a manual one; the
// drain uses machineNowMs instead.
qint64 QRV_Framework_Thread_Modem::NowMs() {
    return QRV_Clock::current().monotonicMs();
}

// --- Life cycle ----------------------------------------------------------------------------------------

bool QRV_Framework_Thread_Modem::QRV_Framework_Thread_Setup() {
    if (!QRV_Framework_DeviceThread_Base::QRV_Framework_Thread_Setup()) return false;
    QRV_Framework_SetThreadName(Main()->value(QStringLiteral("Key")).toString());
    const auto self = std::static_pointer_cast<QRV_Framework_Thread>(shared_from_this());
    Main()->setValue(QStringLiteral("Modem Thread"), QRV::wrap(self));
    PreUseDelay();

    for (_SerialPort* port : {&m_applicationPort, &m_modemPort}) {
        // A QTimer fires through the event loop of the thread that creates it, so both timers are
        // made in the set-up and not in the constructor.
        port->Timeout = new QTimer();
        port->Timeout->setSingleShot(true);
        // Qt's default coarse timers may be off by five percent, which is 3 seconds on a time-out
        // of 60.
        port->Timeout->setTimerType(Qt::PreciseTimer);
        // The timer is also the context object, so deleting it ends the connection and with it the
        // use of the captured this.
        QObject::connect(port->Timeout, &QTimer::timeout, port->Timeout, [this] {
            CheckTimeouts();
            SendNextCommand();
        });
        port->Drain = new QTimer();
        port->Drain->setSingleShot(true);
        // SendNextCommand follows because a command held back by the drain may now go out.
        QObject::connect(port->Drain, &QTimer::timeout, port->Drain, [this, port] {
            FinishDrain(*port);
            SendNextCommand();
        });
    }

    // The modem port is tried only when the application port succeeded; either one counts as a
    // success when the record has no path for it.
    if (!InitPort(m_applicationPort, QStringLiteral("Application Port")) ||
        !InitPort(m_modemPort, QStringLiteral("Modem Port"))) {
        // The thread ends without clean-up: undo what set-up did, so that nothing refers to it.
        DeallocPort(m_applicationPort);
        DeallocPort(m_modemPort);
        Main()->removeValue(QStringLiteral("Modem Thread"));
        for (_SerialPort* port : {&m_applicationPort, &m_modemPort}) {
            delete port->Timeout;
            port->Timeout = nullptr;
            delete port->Drain;
            port->Drain = nullptr;
        }
        return false;
    }

    // The connect thread couples the modem port object (not its path) to a pseudo-terminal for PPP.
    if (const auto node =
            QRV::objectAs<QRV_Framework_Storage>(Main()->value(QStringLiteral("Modem Storage")))) {
        node->setObject(m_modemPort.Port ? QRV::wrap(m_modemPort.Port) : QVariant(),
                        QStringLiteral("Modem Port"));
    }
    return true;
}

namespace {
std::mutex g_preUseDelayMutex;
QRV_Framework_Thread_Modem::PreUseDelayReader g_preUseDelayReader;
} // namespace

// The reader is shared by all modem threads, so it is exchanged under the mutex that PreUseDelay
// reads it with.
void QRV_Framework_Thread_Modem::SetPreUseDelayReader(PreUseDelayReader reader) {
    std::lock_guard<std::mutex> lock(g_preUseDelayMutex);
    g_preUseDelayReader = std::move(reader);
}

void QRV_Framework_Thread_Modem::PreUseDelay() {
    // The reader is copied under the mutex and called outside it, so a slow reader blocks nobody
    // and one that sets a new reader does not deadlock.
    PreUseDelayReader reader;
    {
        std::lock_guard<std::mutex> lock(g_preUseDelayMutex);
        reader = g_preUseDelayReader;
    }
    if (!reader) return;
    QString text;
    // Counted from before the log line that tells a watcher of the log the pause has begun.
    const qint64 from = QRV_Clock::current().monotonicMs();
    qint64 micro = reader(Main()->value(QStringLiteral("Instance")), &text);
    // A negative answer means no pause at all and skips the limit and its log line.
    if (micro < 0) return;
    // Converts seconds to microseconds: a maximum of 2 seconds would give a limit of 2000000.
    const auto limit = qint64(kMaxPreUseDelaySeconds * 1000000.0);
    if (micro > limit) {
        QRV_Log(QRV_Log_Error, "PreUseDelay %@ of device \"%@\" is cut to %g seconds", text,
                Main()->value(QStringLiteral("Key")), kMaxPreUseDelaySeconds);
        micro = limit;
    }
    if (!micro) return;
    QRV_Log(QRV_Log_Trace, "Waiting %lld microseconds before using the modem", micro);
    QRV_ClockTimer::sleepFor(micro, from);
}

// Fails only when a path is given but yields no port object; the set-up then undoes everything it
// did.
bool QRV_Framework_Thread_Modem::InitPort(_SerialPort& port, const QString& recordKey) {
    const QString path = Main()->value(recordKey).toString();
    // A device without a port of this role is not a failure; commands to it answer "UNAVAILABLE".
    if (path.isEmpty()) return true;
    port.Port =
        _QRV_Framework_SerialPort::QRV_Framework_SerialPort_Init(path, _QRV_Framework_Thread_MySignal());
    if (!port.Port) return false;
    port.UnsolicitedQueue.clear();
    return true;
}

// Brings the port back to idle from whatever state it is in, and may run more than once. A command
// still on the port is answered with an invalid QVariant, not with an error record.
void QRV_Framework_Thread_Modem::DeallocPort(_SerialPort& port) {
    if (port.Port) {
        port.Port->invalidate();
        port.Port.reset();
    }
    port.CommandResponse.reset();
    if (port.Package) {
        // A completion waiting for this command must not wait for ever.
        if (!port.Package->package->hasReply())
            QRV_Framework_Thread_SendReply(QVariant(), port.Package->package);
        port.Package.reset();
    }
    port.deadlineMs = -1;
    if (port.Timeout) port.Timeout->stop();
    port.Draining = false;
    port.PromptAnswered = false;
    port.ResyncPending = false;
    port.Resyncing = false;
    if (port.Drain) port.Drain->stop();
    // Handlers and undelivered lines go too, so nothing collected on this port reaches a handler
    // thread later.
    port.Unsolicited.clear();
    port.UnsolicitedQueue.clear();
    port.UnsolicitedLines = 0;
}

// The queue is swapped out first, so the member is already empty while the replies go out and
// nothing they set off can disturb the map being walked.
void QRV_Framework_Thread_Modem::FlushPacketQueue() {
    std::map<QString, std::deque<Queued>> queue;
    queue.swap(m_packageQueue);
    for (auto& [id, list] : queue) {
        for (Queued& entry : list) {
            if (!entry.package->hasReply()) QRV_Framework_Thread_SendReply(QVariant(), entry.package);
        }
    }
}

void QRV_Framework_Thread_Modem::QRV_Framework_Thread_Cleanup() {
    _KillThreads();
    DeallocPort(m_applicationPort);
    DeallocPort(m_modemPort);
    for (_SerialPort* port : {&m_applicationPort, &m_modemPort}) {
        // The pointers are cleared because the destructor runs DeallocPort again, which stops any
        // timer that is not nullptr.
        delete port->Timeout;
        port->Timeout = nullptr;
        delete port->Drain;
        port->Drain = nullptr;
    }
    // The listener holds only weak references, but without this step it would stay in the clock's
    // list after the thread has gone.
    if (m_watchedClock) {
        m_watchedClock->removeListener(m_clockListener);
        m_watchedClock = nullptr;
    }
    Main()->removeValue(QStringLiteral("Modem Thread"));
    const QString modemID = Main()->value(QStringLiteral("Modem ID")).toString();
    if (!modemID.isEmpty() && QRV_Framework_Root_Storage) QRV_Framework_Storage::Class_RemoveNode(modemID);
    if (const auto node =
            QRV::objectAs<QRV_Framework_Storage>(Main()->value(QStringLiteral("Modem Storage")))) {
        node->removeObjectForKey(QStringLiteral("Modem Device"));
    }
    // Senders still in the queue are answered after the modem has left the storage, so one that
    // wakes up and looks for its modem no longer finds this thread.
    FlushPacketQueue();
    ForgetOwner();
    QRV_Framework_DeviceThread_Base::QRV_Framework_Thread_Cleanup();
}

void QRV_Framework_Thread_Modem::QRV_Framework_Thread_Process() {
    QRV_Framework_Thread_Process_AT();
    QRV_Framework_DeviceThread_Base::QRV_Framework_Thread_Process();
}

// --- Packages ----------------------------------------------------------------------------------------------

bool QRV_Framework_Thread_Modem::QRV_Framework_Thread_ExecuteCommandPackage(
    const QRV_Framework_CommandPackageRef& package) {
    // A command that the base class takes never reaches the AT handling, so a name used there
    // would hide the same name here.
    if (QRV_Framework_DeviceThread_Base::QRV_Framework_Thread_ExecuteCommandPackage(package)) return true;
    return QRV_Framework_Thread_ExecuteCommandPackage_AT(package);
}

// Queues the three commands that need a port or the lock, and answers the two handler commands at
// once, even while another thread holds the lock. Answering false tells the caller that the
// package was not handled.
bool QRV_Framework_Thread_Modem::QRV_Framework_Thread_ExecuteCommandPackage_AT(
    const QRV_Framework_CommandPackageRef& package) {
    if (!package || package->isNotification()) return false;
    const QString name = package->commandName();
    if (name.isEmpty()) return false;
    const QRV_Framework_ThreadRef sender = package->sender();
    const bool isQueued = name == kCommandAT || name == kCommandLock || name == kCommandUnlock;

    if (!sender) {
        // A thread outside the framework cannot be served (it has no registry ID). It is answered nil
        // here rather than by the framework, whose log line would show the command's bytes unmasked.
        if (!isQueued) return false;
        QRV_Log(QRV_Log_Error, "Command wasn't processed: %@", maskedCommand(package->command()));
        QRV_Framework_Thread_SendReply(QVariant(), package);
        return true;
    }

    if (isQueued) {
        // The ID is the key of the queue and is looked up later to see whether the sender still
        // runs, so it must not be empty.
        const QString id = sender->QRV_Framework_Thread_ID();
        QRV_AssertObject(!id.isEmpty(), QRV::wrap(sender));
        // The -1 marks a deadline not set yet: SendCommand counts the time-out from the first
        // sending, so waiting in the queue uses none of it.
        m_packageQueue[id].push_back(Queued{package, -1, {}});
        SendNextCommand();
        return true;
    }

    const QVariantMap command = package->command();
    if (name == kCommandSetUnsolicited) {
        _SerialPort& port = GetPortFromCommand(command);
        std::optional<QByteArray> prefix;
        // A missing "Prefix" must stay nullopt, which matches nothing; reading it without this
        // test would give an empty prefix, which matches every line.
        if (command.contains(QStringLiteral("Prefix")))
            prefix = command.value(QStringLiteral("Prefix")).toByteArray();
        // The count is limited at both ends instead of wrapping round: -3 gives 0, and with a 32
        // bit unsigned 4294967297 gives 4294967295 and not 1.
        const qint64 lines = QRV::toInt64(command.value(QStringLiteral("Lines")), 0);
        auto handler = std::make_shared<QRV_Framework_Modem_UnsolicitedHandler>(
            sender,
            QRV::objectAs<QRV_Framework_Modem_UnsolicitedCall>(command.value(QStringLiteral("Invocation"))),
            prefix, lines > 0 ? unsigned(std::min<qint64>(lines, UINT_MAX)) : 0u);
        // The order of the set matters: CheckUnsolicitedPrefix stops at the first match, so of two
        // matching handlers the older one decides whether the line is queued and how many lines
        // follow it.
        port.Unsolicited.push_back(handler);
        QRV_Framework_Thread_SendReply(QRV::wrap(handler), package);
        return true;
    }
    if (name == kCommandRemoveUnsolicited) {
        const auto handler =
            QRV::objectAs<QRV_Framework_Modem_UnsolicitedHandler>(command.value(QStringLiteral("Handler")));
        if (!handler) return false;
        // The command names no port, so both sets are searched. A handler that is in neither
        // changes nothing and is answered all the same.
        for (_SerialPort* port : {&m_applicationPort, &m_modemPort}) {
            std::erase(port->Unsolicited, handler);
        }
        QRV_Framework_Thread_SendReply(QVariant(), package);
        return true;
    }
    return false;
}

// Without "Port" the command goes to the application port. A value other than 1 or 2 trips the
// assertion, as does one for which toInt64 gives its default of -1.
QRV_Framework_Thread_Modem::_SerialPort&
QRV_Framework_Thread_Modem::GetPortFromCommand(const QVariantMap& command) {
    const QVariant value = command.value(QStringLiteral("Port"));
    if (!value.isValid()) return m_applicationPort;
    const qint64 number = QRV::toInt64(value, -1);
    if (number == 1) return m_applicationPort;
    QRV_AssertObject(number == 2, value);
    return m_modemPort;
}

// --- Receiving -------------------------------------------------------------------------------------------

void QRV_Framework_Thread_Modem::QRV_Framework_Thread_Process_AT() {
    ProcessResponses(m_applicationPort);
    ProcessResponses(m_modemPort);
    CheckTimeouts();
    SendNextCommand();
}

// A prompt such as "> " has no line end, so the port must be told which text to stop at. That
// happens only while a command with a prompt is on the port; an empty prompt counts as none.
_QRV_Framework_SerialPort::Line QRV_Framework_Thread_Modem::ReadLine(_SerialPort& port) {
    QByteArray prompt;
    if (port.Package) {
        const QVariant record = port.Package->package->argument(QStringLiteral("Prompt"));
        if (record.isValid()) {
            QRV_Log(QRV_Log_Trace, "Prompt: %@", record);
            prompt = record.toMap().value(QStringLiteral("Prompt")).toByteArray();
        }
    }
    return port.Port->QRV_Framework_SerialPort_ReadLine(prompt.isEmpty() ? nullptr : &prompt);
}

// Takes each line through the same steps: the unsolicited handlers, the wait for the echo, the
// command's answer, and last the drain or the log. A step that consumes the line keeps it from the
// later ones.
void QRV_Framework_Thread_Modem::ProcessResponses(_SerialPort& port) {
    if (!port.Port) return;
    for (;;) {
        // The prompt is looked up anew for each line, since the line before may have ended the
        // command and with it the wait for a prompt.
        const _QRV_Framework_SerialPort::Line read = ReadLine(port);
        if (!read) return;
        const QByteArray& line = read.text;

        // Comes before any matching against the command, so an unsolicited result that arrives
        // between the echo and the final result does not land in the reply.
        const bool unsolicited = CheckUnsolicitedPrefix(line, port);
        QRV_Log(QRV_Log_ATCommands, "%s%s %@", port.logPrefix(), unsolicited ? "Unsolicited" : "Received",
                QRV_Framework_Log_ModemData(line));
        bool consumed = unsolicited;

        // An empty CommandResponse slot means that the echo is still awaited. Once the slot is
        // filled, even with an empty list, lines belong to the answer.
        if (!consumed && port.Package && !port.CommandResponse) {
            const QVariantMap command = port.Package->package->command();
            const QByteArray bytes = command.value(kCommandAT).toByteArray();
            const bool needsEcho = QRV::toBool(command.value(QStringLiteral("Needs Echo")), true);
            // Leaves off the carriage return that ends the command, as lines arrive without it:
            // "AT+CGSN\r" has 8 bytes and gives the 7 byte echo "AT+CGSN".
            const QByteArray echo = bytes.left(bytes.size() - 1);
            if (!read.isPrompt() && line == echo) {
                consumed = true;
                port.CommandResponse.emplace();
            } else if (!read.isPrompt() && !echo.isEmpty() && line.endsWith(echo)) {
                // Bytes of an earlier answer that never ended its line, glued in front of the echo.
                QRV_Log(QRV_Log_ATCommands, "%sDropping %lld bytes before the echo", port.logPrefix(),
                        qint64(line.size() - echo.size()));
                // With the echo "AT+CSQ", the line "abcAT+CSQ" counts as the echo and 9 - 6 = 3
                // bytes are dropped. An empty echo is ruled out above because every line ends with
                // the empty text.
                consumed = true;
                port.CommandResponse.emplace();
            } else if (!needsEcho) {
                // The line is not consumed here, so the next step takes it as the first line of
                // the answer.
                port.CommandResponse.emplace();
            } else {
                QRV_Log(QRV_Log_ATCommands, "Ignoring --- need echo");
                // Kept for TimeoutFire, which hands these lines to the caller when no echo ever
                // came.
                port.WithoutEcho.append(line);
                consumed = true;
            }
        }

        if (!consumed && port.Package && port.CommandResponse) {
            consumed = true;
            if (read.isPrompt()) {
                const QByteArray response = port.Package->package->argument(QStringLiteral("Prompt"))
                                                .toMap()
                                                .value(QStringLiteral("Response"))
                                                .toByteArray();
                QRV_Log(QRV_Log_ATCommands, "%sSending %@", port.logPrefix(),
                        QRV_Framework_Log_ModemData(response));
                // The prompt itself is not added to the answer, and the command stays on the port
                // until its final result comes.
                port.Port->QRV_Framework_SerialPort_WriteData(response);
                port.PromptAnswered = true;
            } else {
                port.CommandResponse->append(line);
                // This may end the command and clear both the package and the collected lines, so
                // nothing after it may use them for this line.
                CheckCommandCompletion(port);
            }
        }

        // A line gets here only when no handler took it and no command is on the port, as a
        // command on the port consumes every line.
        if (!consumed) {
            if (port.Draining) {
                DrainLine(port, line);
                // A drain that ended on this line may have sent the resynchronising "AT".
                if (!port.Draining) FinishDrain(port);
            } else if (carriesMessage(line))
                // The result code only: the rest of a "+CMT:" line may be the sender's name.
                QRV_Log(QRV_Log_Error, "%sNo handler for a message the modem handed over; it is lost: %@",
                        port.logPrefix(), QString::fromLatin1(line.left(line.indexOf(':') + 1)));
            else
                QRV_Log(QRV_Log_Trace, "Discarding line");
        }
    }
}

// A checker replaces the final result table altogether: with one, "OK" or "ERROR" ends nothing
// unless the checker says so, and a busy SIM leads to no second sending.
void QRV_Framework_Thread_Modem::CheckCommandCompletion(_SerialPort& port) {
    const QList<QByteArray>& lines = *port.CommandResponse;
    std::optional<QVariantMap> reply;
    const auto checker = QRV::objectAs<QRV_Framework_Modem_CompletionChecker>(
        port.Package->package->argument(QStringLiteral("Completion Check")));
    if (checker) {
        if (!checker->check(lines, reply)) return;
    } else {
        // Only the last line needs a look, since this method runs after each line and the earlier
        // ones have been judged already.
        switch (QRV_Framework_ATFinalResult_Classify(lines.last())) {
        case QRV_Framework_ATFinalResult::NotFinal:
            return;
        case QRV_Framework_ATFinalResult::OK:
            reply.emplace();
            break;
        case QRV_Framework_ATFinalResult::Error:
            reply.emplace();
            reply->insert(kError, true);
            break;
        case QRV_Framework_ATFinalResult::SIMBusy:
            ReQueuePackage(port);
            return;
        }
    }
    if (!reply) reply.emplace();
    // Inserted last, so the collected lines, the final result line among them, replace any
    // "Response" that a checker has put in its reply.
    reply->insert(kResponse, toVariantList(lines));
    SendReply(*reply, port);
}

// Frees the port first and answers last, so whatever the reply sets off finds the port ready. The
// package is held in a local because the port's own entry is gone by then.
void QRV_Framework_Thread_Modem::SendReply(const QVariantMap& reply, _SerialPort& port) {
    QRV_Assert(port.Package);
    const QRV_Framework_CommandPackageRef package = port.Package->package;
    port.CommandResponse.reset();
    CancelTimeout(port);
    port.Package.reset();
    port.PromptAnswered = false;
    // ReportLongLock counts the idle time of the lock holder from here.
    if (m_owner) m_ownerIdleSinceMs = NowMs();
    QRV_Framework_Thread_SendReply(QVariant(reply), package);
}

// Puts the command back at the head of its sender's queue, so later packages of that sender cannot
// overtake it. The entry keeps its deadline, and the lines so far, the busy result included, are
// kept for a time-out reply.
void QRV_Framework_Thread_Modem::ReQueuePackage(_SerialPort& port) {
    Queued entry = std::move(*port.Package);
    entry.lastLines = port.CommandResponse ? *port.CommandResponse : QList<QByteArray>();
    port.Package.reset();
    port.CommandResponse.reset();
    if (m_owner) m_ownerIdleSinceMs = NowMs();
    // The time-out timer goes with the attempt; the next sending arms it again for what is left of the
    // command's own time-out.
    CancelTimeout(port);
    const QRV_Framework_ThreadRef sender = entry.package->sender();
    const QString id = sender ? sender->QRV_Framework_Thread_ID() : QString();
    QRV_AssertObject(!id.isEmpty(), QRV::wrap(entry.package));
    QRV_Log(QRV_Log_ATCommands, "%sSIM busy, sending again in a second", port.logPrefix());
    // The pause holds the whole modem thread, unsolicited delivery included, as the modem is busy anyway.
    std::this_thread::sleep_for(std::chrono::milliseconds(kSIMBusyPauseMs));
    // The SendNextCommand call at the end of QRV_Framework_Thread_Process_AT sends it again.
    // Unless the sender holds the modem lock, another sender may be served in between.
    m_packageQueue[id].push_front(std::move(entry));
}

// --- Unsolicited results ----------------------------------------------------------------------------------

bool QRV_Framework_Thread_Modem::CheckUnsolicitedPrefix(const QByteArray& line, _SerialPort& port) {
    if (port.UnsolicitedLines > 0) {
        if (!port.UnsolicitedQueue.empty()) {
            UnsolicitedRecord& record = port.UnsolicitedQueue.back();
            if (!record.More) {
                record.More.emplace();
                record.More->reserve(qsizetype(port.UnsolicitedLines));
            }
            record.More->append(line);
            --port.UnsolicitedLines;
            return true;
        }
        // A count without a record to fill is dropped, and the line is matched like any new one.
        port.UnsolicitedLines = 0;
    }
    for (const auto& handler : port.Unsolicited) {
        if (!handler->matches(line)) continue;
        // A handler without a call takes the line but queues nothing, and it claims none of the
        // lines that follow.
        if (handler->Invocation()) {
            port.UnsolicitedQueue.push_back(UnsolicitedRecord{line, std::nullopt});
            port.UnsolicitedLines = handler->Lines();
        }
        return true;
    }
    return false;
}

void QRV_Framework_Thread_Modem::ProcessUnsolicited(_SerialPort& port) {
    // The newest record still lacks continuation lines. The whole queue waits for them, which
    // keeps the records in order.
    if (port.UnsolicitedLines > 0) return;
    while (!port.UnsolicitedQueue.empty()) {
        UnsolicitedRecord record = std::move(port.UnsolicitedQueue.front());
        port.UnsolicitedQueue.pop_front();
        // A copy: a handler thread may not be reached any more and is then dropped from the set.
        const auto handlers = port.Unsolicited;
        // Handlers are matched again at delivery, and every one that matches is called. One
        // removed since the line came gets nothing, while one added since then may get it.
        for (const auto& handler : handlers) {
            if (!handler->matches(record.Line) || !handler->Invocation()) continue;
            const QRV_Framework_ThreadRef thread = handler->Thread();
            if (!thread) {
                // Erasing from the port's own set does not disturb this loop, which walks the
                // copy.
                std::erase(port.Unsolicited, handler);
                continue;
            }
            const QRV_Framework_Modem_UnsolicitedFunction function = handler->Invocation()->function();
            if (!function) continue;
            // All is captured by value, as the record is gone by the time the handler's thread
            // runs the call. The pointer to the further lines leads into the captured copy, so it
            // is valid only during the call.
            thread->QRV_Framework_Thread_Invoke([function, line = record.Line, handler, more = record.More] {
                function(line, handler, more ? &*more : nullptr);
            });
        }
    }
}

// --- Scheduling
// ---------------------------------------------------------------------------------------------

void QRV_Framework_Thread_Modem::DropSender(const QString& senderID) {
    const auto it = m_packageQueue.find(senderID);
    if (it == m_packageQueue.end()) return;
    std::deque<Queued> list = std::move(it->second);
    m_packageQueue.erase(it);
    for (Queued& entry : list) {
        if (!entry.package->hasReply()) QRV_Framework_Thread_SendReply(QVariant(), entry.package);
    }
}

void QRV_Framework_Thread_Modem::ReleaseEndedOwner() {
    if (!m_owner) return;
    const QString id = m_owner->QRV_Framework_Thread_ID();
    // The registry is asked because m_owner itself proves nothing: the reference keeps the object
    // alive after its thread has ended.
    if (QRV_Framework_Thread::QRV_Framework_Thread_FindID(id)) return;
    // A thread that ended while it held the lock would otherwise block every other sender for the life
    // of the modem thread.
    QRV_Log(QRV_Log_Error, "Releasing the modem lock of ended thread %@", m_owner);
    // Only queued packages are dropped. A command of that thread that is on a port runs to its
    // end, and SendNextCommand chooses no new owner until then.
    DropSender(id);
    ForgetOwner();
}

// Resets the whole lock state together. The times use -1 for "not set", which ReportLongLock tests
// for.
void QRV_Framework_Thread_Modem::ForgetOwner() {
    m_owner.reset();
    m_ownerCount = 0;
    m_ownedSinceMs = -1;
    m_ownerIdleSinceMs = -1;
    m_longWaitReported = false;
    m_abandonReported = false;
}

// Only logs and never takes the lock away. It keeps apart an owner whose command is still running
// and one that holds the lock with both ports free of commands.
void QRV_Framework_Thread_Modem::ReportLongLock() {
    if (!m_owner || m_ownedSinceMs < 0) return;
    const qint64 now = NowMs();
    if (now - m_ownedSinceMs <= kAbandonedLockMs) return;
    const _SerialPort* busy = m_applicationPort.Package ? &m_applicationPort
                              : m_modemPort.Package     ? &m_modemPort
                                                        : nullptr;
    if (busy) {
        // A slow command (sending an SMS, a network scan): its own time-out bounds the wait.
        if (m_longWaitReported) return;
        // One report for each ownership: the flag is cleared only when the owner changes.
        m_longWaitReported = true;
        QRV_Log(
            QRV_Log_ATCommands,
            "%sThe modem lock of %@ is held past %lld seconds while %@ waits for its answer (given up "
            "in %lld seconds)",
            busy->logPrefix(), m_owner, kAbandonedLockMs / 1000,
            QRV_Framework_Log_ModemData(busy->Package->package->command().value(kCommandAT).toByteArray()),
            std::max<qint64>(0, busy->deadlineMs - now) / 1000);
        return;
    }
    // The idle time counts from the later of taking the lock and the last end of a command. If the
    // limit were 60000 ms, a lock taken at 0 with its last answer at 50000 would be reported after
    // 110000.
    const qint64 idleSince = std::max(m_ownedSinceMs, m_ownerIdleSinceMs);
    // Reported once, until the owner sends another command and SendCommand clears the flag.
    if (m_abandonReported || now - idleSince <= kAbandonedLockMs) return;
    m_abandonReported = true;
    QRV_Log(QRV_Log_Error, "Possible abandoned modem lock from %@", m_owner);
}

// Repeats as long as a package was served, so a lock, the command behind it and a command for the
// other port can all go in a single call.
void QRV_Framework_Thread_Modem::SendNextCommand() {
    bool served;
    do {
        served = false;
        ReleaseEndedOwner();
        ReportLongLock();
        // A new owner needs both ports free of commands, so commands of two senders do not
        // overlap, not even on different ports.
        if (!m_owner && !m_applicationPort.Package && !m_modemPort.Package) {
            QRV_Assert(m_ownerCount == 0);
            // Handlers get this gap before the next sender is chosen, so a full command queue does
            // not hold them back.
            ProcessUnsolicited(m_applicationPort);
            ProcessUnsolicited(m_modemPort);
            while (!m_packageQueue.empty()) {
                // The distribution includes both ends, hence size - 1: three senders give 0, 1 or
                // 2. The pick is among senders and not packages, so a thread with 50 queued
                // commands has no better chance than one with a single command.
                std::uniform_int_distribution<std::size_t> pick(0, m_packageQueue.size() - 1);
                auto it = m_packageQueue.begin();
                std::advance(it, std::ptrdiff_t(pick(m_random)));
                if (QRV_Framework_ThreadRef thread =
                        QRV_Framework_Thread::QRV_Framework_Thread_FindID(it->first)) {
                    m_owner = std::move(thread);
                    m_ownedSinceMs = NowMs();
                    m_ownerIdleSinceMs = -1;
                    m_longWaitReported = false;
                    m_abandonReported = false;
                    break;
                }
                // The sender has ended: nobody waits for its packages any more.
                DropSender(it->first);
            }
        }
        if (m_owner) served = ServeOwnerPackage();
        // Without the lock, ownership ends after one package and the next round picks again. With
        // it the count is above 0, and the owner stays even when it has nothing queued.
        if (m_ownerCount == 0) ForgetOwner();
    } while (served);
}

// Serves at most the front package, so the packages of one sender keep their order. Answers false
// when nothing is queued or the command has to wait for its port.
bool QRV_Framework_Thread_Modem::ServeOwnerPackage() {
    const auto it = m_packageQueue.find(m_owner->QRV_Framework_Thread_ID());
    if (it == m_packageQueue.end() || it->second.empty()) return false;
    std::deque<Queued>& list = it->second;
    const QString name = list.front().package->commandName();
    bool served = true;
    if (name == kCommandLock) {
        // Locks nest: after two "Lock" and one "Unlock" the count is 1 and the modem is still
        // held.
        ++m_ownerCount;
        // The valid but empty map lets the sender tell a granted lock from the invalid QVariant
        // given to packages that were not served.
        QRV_Framework_Thread_SendReply(QVariant(EmptyReply()), list.front().package);
        list.pop_front();
    } else if (name == kCommandUnlock) {
        QRV_AssertObject(m_ownerCount > 0, QRV::wrap(m_owner));
        if (--m_ownerCount == 0) ForgetOwner();
        QRV_Framework_Thread_SendReply(QVariant(EmptyReply()), list.front().package);
        list.pop_front();
    } else if (name == kCommandAT) {
        _SerialPort& port = GetPortFromCommand(list.front().package->command());
        // The command stays at the front while its port runs another one, drains late lines or
        // still has its resynchronising "AT" to come. Later packages of the sender, an "Unlock"
        // included, wait behind it.
        if (port.Package || port.Draining || port.ResyncPending) {
            served = false;
        } else {
            Queued entry = std::move(list.front());
            list.pop_front();
            SendCommand(std::move(entry), port);
        }
    } else {
        QRV_AssertObject(false, QVariant(maskedCommand(list.front().package->command())));
    }
    // No empty list may stay in the map, since each entry counts in the random pick.
    if (list.empty()) m_packageQueue.erase(it);
    return served;
}

// Either answers at once, when the port is not open or the time has run out, or puts the entry on
// the port and writes its bytes. The port must have no command and no drain, which
// ServeOwnerPackage checks.
void QRV_Framework_Thread_Modem::SendCommand(Queued entry, _SerialPort& port) {
    const QVariantMap command = entry.package->command();
    const QByteArray bytes = command.value(kCommandAT).toByteArray();
    QRV_AssertObject(!bytes.isEmpty(), maskedCommand(command));

    if (!port.Port || !port.Port->QRV_Framework_SerialPort_IsOpen()) {
        // The reply has the form of a failed command with one line, so callers need no separate
        // case for a missing port.
        QVariantMap reply{{kError, true}, {kResponse, QVariantList{QVariant(QByteArray("UNAVAILABLE"))}}};
        QRV_Framework_Thread_SendReply(QVariant(reply), entry.package);
        return;
    }

    const qint64 now = NowMs();
    // Only the first sending sets the deadline; a command sent again keeps the one it has.
    if (entry.deadlineMs < 0) {
        double seconds = kDefaultTimeoutSeconds;
        const QVariant timeout = command.value(QStringLiteral("Timeout"));
        if (timeout.isValid()) seconds = QRV::toDouble(timeout, kDefaultTimeoutSeconds);
        // Comparisons with NaN are false, so the clamp would let it through, and rounding it to an
        // integer gives no usable value.
        if (std::isnan(seconds)) seconds = kDefaultTimeoutSeconds;
        // Negative values become 0 and infinity becomes 1000000 seconds; 2.5 seconds gives a
        // deadline of now + 2500.
        seconds = std::clamp(seconds, 0.0, 1.0e6);
        entry.deadlineMs = now + qint64(std::llround(seconds * 1000.0));
    } else if (now >= entry.deadlineMs) {
        // Sent again after "SIM busy", but the command's own time-out has run out meanwhile.
        QList<QByteArray> lines = entry.lastLines;
        lines.append(QByteArray("TIMEOUT"));
        QVariantMap reply{{kError, true}, {kResponse, toVariantList(lines)}};
        QRV_Log(QRV_Log_ATCommands, "%sTimeout while the SIM was busy", port.logPrefix());
        QRV_Framework_Thread_SendReply(QVariant(reply), entry.package);
        return;
    }

    // Copied out first, because the entry is moved to the port on the next line.
    const qint64 deadline = entry.deadlineMs;
    port.Package = std::move(entry);
    // The empty slot makes ProcessResponses wait for the echo of this command.
    port.CommandResponse.reset();
    port.WithoutEcho.clear();
    port.PromptAnswered = false;
    m_abandonReported = false;
    QRV_Log(QRV_Log_ATCommands, "%sSending %@", port.logPrefix(), QRV_Framework_Log_ModemData(bytes));
    port.Port->QRV_Framework_SerialPort_WriteData(bytes);
    ArmTimeout(port, deadline);
}

// --- Time-outs
// -------------------------------------------------------------------------------------------------

void QRV_Framework_Thread_Modem::ArmTimeout(_SerialPort& port, qint64 deadlineMs) {
    QRV_AssertObject(port.deadlineMs < 0, QVariant(port.number));
    port.deadlineMs = deadlineMs;
    // A deadline already past starts the timer with 0. The longest time-out, 1000000 seconds, is
    // 1000000000 ms and fits the int that QTimer takes.
    const qint64 remaining = std::max<qint64>(0, deadlineMs - NowMs());
    port.Timeout->start(int(std::min<qint64>(remaining, INT_MAX)));
    WatchManualClock();
}

void QRV_Framework_Thread_Modem::CancelTimeout(_SerialPort& port) {
    port.deadlineMs = -1;
    if (port.Timeout) port.Timeout->stop();
}

// Judges by deadline and clock, not by which timer fired, so it may be called at any moment and
// for both ports at once.
void QRV_Framework_Thread_Modem::CheckTimeouts() {
    for (_SerialPort* port : {&m_applicationPort, &m_modemPort}) {
        if (!port->Package || port->deadlineMs < 0) continue;
        const qint64 remaining = port->deadlineMs - NowMs();
        if (remaining <= 0) {
            TimeoutFire(*port);
        } else if (!port->Timeout->isActive()) {
            // The timer fired early in the clock's terms (a manual clock that has not moved that far).
            port->Timeout->start(int(std::min<qint64>(remaining, INT_MAX)));
        }
    }
}

// Answers the command as failed with the lines received so far, then prepares the port to discard
// an answer that comes late.
void QRV_Framework_Thread_Modem::TimeoutFire(_SerialPort& port) {
    if (!port.Package) return;
    QVariantMap reply{{kError, true}};
    if (port.CommandResponse) {
        QList<QByteArray> lines = *port.CommandResponse;
        lines.append(QByteArray("TIMEOUT"));
        reply.insert(kResponse, toVariantList(lines));
    } else if (!port.WithoutEcho.isEmpty()) {
        // The modem may have answered without echoing the command: the caller can say so.
        reply.insert(kWithoutEcho, toVariantList(port.WithoutEcho));
    }
    // A command with a prompt may have left the modem waiting for text, or in the middle of its echo.
    const bool prompted = port.Package->package->argument(QStringLiteral("Prompt")).isValid();
    QRV_Log(QRV_Log_ATCommands, "%sTimeout", port.logPrefix());
    // This clears port.Package, so everything needed from the package has to be read before.
    SendReply(reply, port);
    CountTimeout();
    if (prompted && port.Port) {
        QRV_Log(QRV_Log_ATCommands, "%sSending ESC to leave the text prompt", port.logPrefix());
        port.Port->QRV_Framework_SerialPort_WriteData(QByteArray(1, '\x1B'));
        // ServeOwnerPackage holds commands back while this is set, until FinishDrain has sent an
        // "AT" to find out where the modem stands.
        port.ResyncPending = true;
    }
    StartDrain(port);
}

// Counts the time-outs of both ports together and publishes the total in the modem's storage node,
// if there is one.
void QRV_Framework_Thread_Modem::CountTimeout() {
    ++m_timeouts;
    if (const auto node =
            QRV::objectAs<QRV_Framework_Storage>(Main()->value(QStringLiteral("Modem Storage"))))
        node->setObject(QRV::number(m_timeouts), QRV_Framework_Modem_ATTimeouts_Key);
}

// --- Late answers ------------------------------------------------------------------------------------------

namespace {
// Drain times must run on the same real time as the QTimer that ends the drain: on a manual clock
// that stands still, the maximum would never be reached.
qint64 machineNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

// From here to EndDrain no command goes to the port, and lines that no handler takes are
// discarded. The drain ends after kLateAnswerQuietMs without such a line.
void QRV_Framework_Thread_Modem::StartDrain(_SerialPort& port) {
    if (!port.Drain) return;
    port.Draining = true;
    port.drainStartedMs = machineNowMs();
    port.Drain->start(kLateAnswerQuietMs);
}

void QRV_Framework_Thread_Modem::DrainLine(_SerialPort& port, const QByteArray& line) {
    QRV_Log(QRV_Log_Trace, "%sDiscarding the late answer of a timed-out command", port.logPrefix());
    // The given-up command has ended: whatever follows belongs to the next one.
    if (QRV_Framework_ATFinalResult_Classify(line) != QRV_Framework_ATFinalResult::NotFinal) {
        // Only ends the drain; ProcessResponses sees Draining turned off and goes on with
        // FinishDrain.
        EndDrain(port);
        return;
    }
    // Each line restarts the quiet time, but not beyond the total. With a quiet time of 500 and a
    // maximum of 3000, a line at 2800 ms would leave 200 ms.
    const qint64 left = kLateAnswerMaxMs - (machineNowMs() - port.drainStartedMs);
    if (left <= 0) {
        EndDrain(port);
        return;
    }
    // The resynchronising "AT" is waited for to the end: only its result ends that drain.
    port.Drain->start(int(port.Resyncing ? left : std::min<qint64>(kLateAnswerQuietMs, left)));
}

// Does nothing without a drain, as FinishDrain calls it both from the timer, with the drain still
// on, and after a line that has already ended it.
void QRV_Framework_Thread_Modem::EndDrain(_SerialPort& port) {
    if (!port.Draining) return;
    port.Draining = false;
    port.drainStartedMs = -1;
    if (port.Drain) port.Drain->stop();
}

// Runs twice after a prompted command timed out: the first pass sends the "AT" and starts a second
// drain, and the second pass ends that one and leaves the port free.
void QRV_Framework_Thread_Modem::FinishDrain(_SerialPort& port) {
    EndDrain(port);
    if (port.Resyncing) {
        port.Resyncing = false;
        QRV_Log(QRV_Log_ATCommands, "%sResynchronised", port.logPrefix());
    }
    if (!port.ResyncPending) return;
    // Cleared before the checks below, so a port that has gone does not hold back commands for
    // ever.
    port.ResyncPending = false;
    if (!port.Port || !port.Drain) return;
    // The echo of the text may have no line end: the "AT" echo must not be glued to it.
    const qsizetype dropped = port.Port->QRV_Framework_SerialPort_DropIncompleteLine();
    if (dropped > 0)
        QRV_Log(QRV_Log_ATCommands, "%sDropped %lld bytes of an unended line", port.logPrefix(),
                qint64(dropped));
    QRV_Log(QRV_Log_ATCommands, "%sSending %@", port.logPrefix(), QRV_Framework_Log_ModemData("AT\r"));
    // The "AT" is not a package on the port, so its echo and result arrive as lines without a
    // command and end up in DrainLine.
    port.Port->QRV_Framework_SerialPort_WriteData(QByteArray("AT\r"));
    port.Resyncing = true;
    port.Draining = true;
    port.drainStartedMs = machineNowMs();
    // Bounds the wait when the modem does not answer the "AT" at all.
    port.Drain->start(kLateAnswerMaxMs);
}

// Called at each arming, since the current clock may have been replaced between two commands. The
// cast gives nullptr for a clock that is not manual, and the old listener is then removed without
// a new one.
void QRV_Framework_Thread_Modem::WatchManualClock() {
    auto* manual = dynamic_cast<QRV_ManualClock*>(&QRV_Clock::current());
    if (manual == m_watchedClock) return;
    if (m_watchedClock) m_watchedClock->removeListener(m_clockListener);
    m_watchedClock = manual;
    if (!manual) return;
    // A manual clock moves without any timer firing: each move wakes this thread to look at its deadlines.
    const std::weak_ptr<QRV_Framework_Thread_Modem> weak =
        std::static_pointer_cast<QRV_Framework_Thread_Modem>(shared_from_this());
    // The listener touches no port itself but hands the check to this thread through
    // PerformSelector. Both steps hold weak references, so neither the clock nor a waiting call
    // keeps the thread alive.
    m_clockListener = manual->addListener([weak] {
        const auto self = weak.lock();
        if (!self) return;
        self->PerformSelector(
            [weak] {
                if (const auto thread = weak.lock()) {
                    thread->CheckTimeouts();
                    thread->SendNextCommand();
                }
            },
            false);
    });
}
