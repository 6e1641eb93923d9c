/*
 * Asks the modem to select an operator and, when the requester wants it, watches whether the modem
 * gets there. A request is stored as pending and sent once the SIM is ready, so a change of SIM
 * state calls the same sending step again. A watched request moves from Requested through Grace to
 * Waiting, driven by one timer and by the operator record in the modem node, and ends with a
 * verdict that is itself cleared after a while. The published status is 1 for requested, 2
 * accepted by the modem, 3 reached, 4 failed and 0 nothing to show.
 */
#include "Modules/QRV_Framework_ModemSetOperator.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_CommandPackage.h"
#include "Core/QRV_Framework_Log.h"
#include "Modules/QRV_Framework_ModemCOPS_Parse.h"
#include "Modules/QRV_Framework_Module_ModemCOPS.h"
#include "Modules/QRV_Framework_Operator_Keys.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Platform/Foundation/QRV_ClockTimer.h"
#include "Platform/Foundation/QRV_Format.h"

#include <mutex>

namespace {

const QString kClassName = QStringLiteral("_QRV_Framework_ModemSetOperator");
const QString kSetOperator = QStringLiteral("SetOperator");
// The network-mode configuration restores the technology preference a selection may have changed; it is
// built apart and reached through the class registry, so either may be missing.
const QString kModeConfiguration = QStringLiteral("_QRV_Framework_ModemNetworkModeConfiguration");
const QString kReadMode = QStringLiteral("ReadModeForOperatorChange:");
const QString kSetMode = QStringLiteral("SetModeForOperatorChange:on:");

// An invalid QVariant means that the class or the operation is not there; SetOperator tests for it
// before putting a preference back.
QVariant modeConfiguration(const QString& operation, const QVariantList& arguments) {
    const QRV_Framework_ClassRef cls = QRV_Framework_ClassRegistry::Find(kModeConfiguration);
    if (!cls || !cls->answers(operation)) return QVariant();
    return cls->perform(operation, arguments);
}

} // namespace

_QRV_Framework_ModemSetOperator::_QRV_Framework_ModemSetOperator(DeviceRecordRef record)
    : QRV_Framework_Thread_Device_AT(std::move(record)) {
    registerCommand(kSetOperator,
                    [this](const QVariantMap& command) { return ExecuteCommand_SetOperator(command); });
}

_QRV_Framework_ModemSetOperator::~_QRV_Framework_ModemSetOperator() = default;

bool _QRV_Framework_ModemSetOperator::QRV_Framework_Thread_Setup() {
    if (!QRV_Framework_Thread_Device_AT::QRV_Framework_Thread_Setup()) return false;
    if (ModemStorage()) {
        ModemStorage()->setObject(
            QRV::wrap(std::static_pointer_cast<QRV_Framework_Thread>(shared_from_this())),
            QRV_Framework_Network_SetOperatorThread_Key);
    }
    return true;
}

void _QRV_Framework_ModemSetOperator::QRV_Framework_Thread_PrepareRun() {
    QRV_Framework_Thread_Device_AT::QRV_Framework_Thread_PrepareRun();
    if (ModemStorage()) m_simSubscription = ModemStorage()->Subscribe(QRV_Framework_SIM_State_Key);
}

void _QRV_Framework_ModemSetOperator::QRV_Framework_Thread_Cleanup() {
    // The timer's callback holds a raw pointer to this object, so the timer is destroyed here. The
    // key goes before the base class cleans up, so that new requests no longer find a thread that
    // is ending.
    StopGuessing();
    m_timer.reset();
    m_simSubscription.reset();
    if (ModemStorage()) ModemStorage()->removeObjectForKey(QRV_Framework_Network_SetOperatorThread_Key);
    QRV_Framework_Thread_Device_AT::QRV_Framework_Thread_Cleanup();
}

void _QRV_Framework_ModemSetOperator::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef&, const QString& element, const QVariant& value) {
    QRV_Log(QRV_Log_Calls, "Set operator notified: %@ = %@", element, value);
    if (element == QRV_Framework_SIM_State_Key) {
        SetOperator();
    } else if (element == QRV_Framework_Network_COPS_Key) {
        // Only the second wait ends early; in the grace time the first timer decides.
        if (m_state == Guess::Waiting && PerformCOPSCheck()) FinalVerdict(3);
    }
}

QVariant _QRV_Framework_ModemSetOperator::ExecuteCommand_SetOperator(const QVariantMap& command) {
    QRV_Log(QRV_Log_Calls, "SetOperator %@", command);
    // A new request replaces the one in progress, timer included, so an earlier timer cannot
    // overwrite the new status.
    StopGuessing();
    const QString code = command.value(QRV_Framework_SetOperator_Operator_Key).toString();
    const int generation = int(QRV::toInt64(command.value(QRV_Framework_SetOperator_Generation_Key), 0));
    const bool guessing = QRV::toBool(command.value(QRV_Framework_SetOperator_PerformGuessing_Key));
    // An empty code names no operator and skips the check. Others are checked after ReverseMap,
    // the form in which SetOperator sends them.
    if (!code.isEmpty() && !QRV_Framework_IsValidOperatorCode(QRV_Framework_COPS_Remap::ReverseMap(code))) {
        // Never formed into a command: the requester learns of the refusal as of any other.
        QRV_Log(QRV_Log_Error, "Refused operator code %@", code);
        FinalVerdict(4);
        return QVariant();
    }
    m_pendingOperator = code;
    m_pendingGeneration = generation;
    if (guessing) {
        m_state = Guess::Requested;
        GuessingStatus(1);
    } else {
        GuessingStatus(0);
    }
    // The status is published first because this call may already set 2 or 4. While the SIM is not
    // ready it returns and the request stays pending.
    SetOperator();
    return QVariant();
}

void _QRV_Framework_ModemSetOperator::SetOperator() {
    const QRV_Framework_StorageRef& node = ModemStorage();
    // An unset pending operator means no request, an empty one a request for no particular
    // operator. In Grace and Waiting the command has already gone out, and a SIM change must not
    // send it twice.
    if (!node || !m_pendingOperator || m_state == Guess::Grace || m_state == Guess::Waiting) return;
    if (QRV::toInt64(node->objectForKey(QRV_Framework_SIM_State_Key), -1) != QRV_Framework_SIM_State_Ready)
        return;
    const QString code =
        m_pendingOperator->isEmpty() ? QString() : QRV_Framework_COPS_Remap::ReverseMap(*m_pendingOperator);
    const std::optional<QByteArray> command = QRV_Framework_COPSSelectionCommand(code, m_pendingGeneration);
    QRV_Assert(command.has_value()); // codes are checked when the request arrives
    // Subscribed before the command runs, so that an operator record published meanwhile is not
    // missed.
    if (m_state == Guess::Requested)
        m_guessingSubscriptions.push_back(node->Subscribe(QRV_Framework_Network_COPS_Key));
    const QVariant mode = modeConfiguration(kReadMode, {QRV::wrap(node)});
    if (QRV_Framework_Modem_RunCommand_Simple(*command)) {
        QRV_Framework_Module_ModemCOPS::ForceUpdate(node);
        if (mode.isValid()) modeConfiguration(kSetMode, {mode, QRV::wrap(node)});
        // An unwatched request ends here; left pending, it would be sent again at the next SIM
        // change. A watched one stays, as PerformCOPSCheck compares with it.
        if (m_state == Guess::None) {
            m_pendingOperator.reset();
            m_pendingGeneration = 0;
            return;
        }
        // The timer is armed before the status is published: whoever sees the status may count from it.
        m_state = Guess::Grace;
        SetGuessingTimer(kGraceMs, Fire::Guess);
        GuessingStatus(2);
        return;
    }
    // A refusal is a verdict whether or not the requester watches: a request the modem refused is not
    // sent again behind the user's back at some later SIM change.
    QRV_Log(QRV_Log_Error, "The modem refused %@", QString::fromLatin1(*command));
    FinalVerdict(4);
}

bool _QRV_Framework_ModemSetOperator::PerformCOPSCheck() const {
    const QRV_Framework_StorageRef& node = ModemStorage();
    if (!node || !m_pendingOperator) return false;
    const QString imsi = node->objectForKey(QRV_Framework_Network_COPS_Key)
                             .toMap()
                             .value(QRV_Framework_Operator_IMSI_Key)
                             .toString();
    // A record without an operator counts as not reached, even when the request named none.
    // Otherwise an empty request accepts any code, while 00101 accepts only 00101.
    if (imsi.isEmpty()) return false;
    return m_pendingOperator->isEmpty() || imsi == *m_pendingOperator;
}

void _QRV_Framework_ModemSetOperator::GuessingStatus(int status) {
    if (ModemStorage()) ModemStorage()->setInteger(status, QRV_Framework_Network_GuessedOperatorChange_Key);
}

void _QRV_Framework_ModemSetOperator::SetGuessingTimer(qint64 ms, Fire fire) {
    if (!m_timer) {
        m_timer = std::make_unique<QRV_ClockTimer>([this] {
            if (m_fire == Fire::Verdict)
                GuessingVerdictFire();
            else
                GuessingTimerFire();
        });
    }
    // The callback reads m_fire when it runs, so the purpose is set before the timer starts.
    m_fire = fire;
    m_timer->startIn(ms);
}

void _QRV_Framework_ModemSetOperator::GuessingTimerFire() {
    QRV_Assert(m_state >= Guess::Grace);
    if (PerformCOPSCheck()) {
        FinalVerdict(3);
    } else if (m_state == Guess::Grace) {
        m_state = Guess::Waiting;
        // Only the remainder is waited, so that both waits together last kGuessingMs, counted from
        // the start of Grace.
        SetGuessingTimer(kGuessingMs - kGraceMs, Fire::Guess);
    } else {
        FinalVerdict(4);
    }
}

void _QRV_Framework_ModemSetOperator::GuessingVerdictFire() {
    GuessingStatus(0);
}

void _QRV_Framework_ModemSetOperator::FinalVerdict(int status) {
    // Must come first, since it stops the timer that the next line starts for clearing the
    // verdict.
    StopGuessing();
    SetGuessingTimer(kVerdictMs, Fire::Verdict);
    GuessingStatus(status);
}

// Forgets the request, the watch and the timer but leaves the published status as it is, for the
// caller to set.
void _QRV_Framework_ModemSetOperator::StopGuessing() {
    m_guessingSubscriptions.clear();
    if (m_timer) m_timer->stop();
    m_pendingOperator.reset();
    m_pendingGeneration = 0;
    m_state = Guess::None;
}

void QRV_Framework_Modem_SetOperator(const QRV_Framework_StorageRef& given, const QString& code,
                                     int generation, bool guessing) {
    // A null node means the current modem. Without a node, or without a thread in it, the request
    // is dropped and no status is published.
    const QRV_Framework_StorageRef node = given ? given : QRV_Framework_GetModem();
    if (!node) return;
    const QVariant value = node->objectForKey(QRV_Framework_Network_SetOperatorThread_Key);
    if (!value.isValid()) return;
    const auto thread = QRV::objectAs<_QRV_Framework_ModemSetOperator>(value);
    QRV_AssertObject(thread != nullptr, QRV_Format("Set Operator Thread %@ of the wrong class", value));
    // A null code goes out as an empty string, which the handler reads as no particular operator.
    // The guessing key is added only when wanted; its absence counts as no.
    QVariantMap command =
        QRV_Framework_MakeCommand(kSetOperator, QRV_Framework_SetOperator_Operator_Key,
                                  code.isNull() ? QString(QLatin1String("")) : code,
                                  QRV_Framework_SetOperator_Generation_Key, QRV::number(generation));
    if (guessing) command.insert(QRV_Framework_SetOperator_PerformGuessing_Key, true);
    thread->QRV_Framework_Thread_RunCommandWithoutReply(command);
}

void QRV_Framework_ModemSetOperator_RegisterClass() {
    static std::once_flag once;
    // Repeated or concurrent calls register the class once.
    std::call_once(once, [] {
        QRV_Framework_ClassRegistry::Register(
            QRV_Framework_Thread_Device_Base::MakeClass<_QRV_Framework_ModemSetOperator>(kClassName));
    });
}
