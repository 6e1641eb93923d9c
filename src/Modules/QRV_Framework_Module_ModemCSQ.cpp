/*
 * Publishes an AT modem's signal strength while its SIM is ready, from vendor reports where the
 * modem offers them and by polling otherwise. The first ready state tries the vendor variants in
 * turn and keeps the outcome for the life of the module. Whatever the source, a parsed value ends
 * in UpdateCSQ, which checks readiness and drops repeats before it writes the key. Losing
 * readiness stops polling and removes the key but leaves the chosen variant and its report handler
 * in place.
 */
#include "Modules/QRV_Framework_Module_ModemCSQ.h"

#include "AT/QRV_Framework_ATCursor.h"
#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Assert.h"
#include "Devices/QRV_Framework_Thread_Device_Combined_AT.h"
#include "Modules/QRV_Framework_ModemCSQ_Parse.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Platform/Foundation/QRV_ClockTimer.h"

namespace {

// Stands for a failed poll in m_previousCSQ and equals that member's initial value, so the first
// poll and one after a failure are treated alike.
constexpr std::uint32_t kFailed = 0xFFFFFFFFu;

} // namespace

QRV_Framework_Module_ModemCSQ::QRV_Framework_Module_ModemCSQ() {
    if (ModemStorage()) Subscriptions().push_back(ModemStorage()->Subscribe(QRV_Framework_SIM_State_Key));
}

QRV_Framework_Module_ModemCSQ::~QRV_Framework_Module_ModemCSQ() {
    EndPolling();
    QRV_Framework_Modem_RemoveUnsolicitedHandler(m_unsolicitedHandler);
}

void QRV_Framework_Module_ModemCSQ::RegisterModule() {
    QRV_Framework_Thread_Device_Combined_AT::RegisterModule<QRV_Framework_Module_ModemCSQ>(
        QStringLiteral("QRV_Framework_Module_ModemCSQ"));
}

bool QRV_Framework_Module_ModemCSQ::simReady() const {
    return ModemStorage() && QRV::equal(ModemStorage()->objectForKey(QRV_Framework_SIM_State_Key),
                                        QRV_Framework_SIM_State_Ready);
}

void QRV_Framework_Module_ModemCSQ::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef&, const QString& element, const QVariant& value) {
    // The second key arrives only after InitHuawei has subscribed to it.
    if (element == QRV_Framework_SIM_State_Key)
        HandleSIMState(value);
    else if (element == QRV_Framework_HuaweiUnsolicitedKey_RSSI)
        HandleHuaweiRSSI(value);
}

void QRV_Framework_Module_ModemCSQ::HandleSIMState(const QVariant& state) {
    if (!QRV::equal(state, QRV_Framework_SIM_State_Ready)) {
        EndPolling();
        ModemStorage()->removeObjectForKey(QRV_Framework_Network_CSQ_Key);
        return;
    }
    // The first variant that succeeds ends the search. If all three fail the type is still
    // Undecided here, and the assignment of Polling below keeps later ready states from probing
    // again.
    if (m_modemType == Type::Undecided && !InitHuawei() && !InitNokia()) InitDLink();
    if (m_modemType == Type::Huawei || m_modemType == Type::Nokia || m_modemType == Type::DLink) {
        // Reports may be long in coming, so one direct reading gives the key a value now. It is
        // repeated at each ready state because the key was removed in between.
        PerformCSQ();
        return;
    }
    m_modemType = Type::Polling;
    StartPolling();
}

bool QRV_Framework_Module_ModemCSQ::InitHuawei() {
    // The collected reports flow only while the modem's report switch is on; an answer that does not say
    // so must not leave the signal unread for good.
    const QRV_Framework_ATReply reply = QRV_Framework_Modem_Send("AT^CURC?");
    if (!reply.isOK()) return false;
    QRV_Framework_ATCursor cursor(reply.informationLines());
    const std::optional<qint64> mode = cursor.nextLine("^CURC:") ? cursor.nextInt() : std::nullopt;
    // An answer of "^CURC: 0" or one without a number counts as off, and the next variant is
    // tried.
    if (!mode || *mode == 0) return false;
    m_modemType = Type::Huawei;
    QRV_Framework_Storage_SubscriptionRef subscription =
        ModemStorage()->Subscribe(QRV_Framework_HuaweiUnsolicitedKey_RSSI);
    // The subscription must be diverted before the move below, which leaves the local reference
    // empty.
    QRV_Framework_DivertSubscription(subscription, this);
    Subscriptions().push_back(std::move(subscription));
    return true;
}

bool QRV_Framework_Module_ModemCSQ::InitNokia() {
    // The command comes first here, so a modem that refuses it never gets a handler that would
    // have to be removed.
    if (!QRV_Framework_Modem_RunCommand_Simple("AT*TUNSOL=\"SQ\",1")) return false;
    m_modemType = Type::Nokia;
    const auto self = std::static_pointer_cast<QRV_Framework_Module_ModemCSQ>(shared_from_this());
    m_unsolicitedHandler = QRV_Framework_Modem_CreateUnsolicitedHandlerEx(
        "*TSQN: ", self, &QRV_Framework_Module_ModemCSQ::NokiaUnsolicitedMessage, 0);
    return true;
}

bool QRV_Framework_Module_ModemCSQ::InitDLink() {
    // The handler comes first, so that a report sent right after the switch is not lost.
    const auto self = std::static_pointer_cast<QRV_Framework_Module_ModemCSQ>(shared_from_this());
    m_unsolicitedHandler = QRV_Framework_Modem_CreateUnsolicitedHandlerEx(
        "+ECSQ: ", self, &QRV_Framework_Module_ModemCSQ::DLinkUnsolicitedMessage, 0);
    if (!QRV_Framework_Modem_RunCommand_Simple("AT+ECSQ=1")) {
        // The refused variant's handler is taken away again, and the type stays Undecided so that
        // the caller falls back to polling.
        QRV_Framework_Modem_RemoveUnsolicitedHandler(m_unsolicitedHandler);
        return false;
    }
    m_modemType = Type::DLink;
    return true;
}

// The signed 64-bit result holds every 32-bit raw value and still leaves -1 free for a missing or
// unreadable answer. The value is returned even when UpdateCSQ does not publish it.
std::int64_t QRV_Framework_Module_ModemCSQ::PerformCSQ() {
    const std::optional<QByteArray> line = QRV_Framework_Modem_Send("AT+CSQ").singleLine();
    const std::optional<std::uint32_t> raw = line ? QRV_Framework_ParseCSQ(*line) : std::nullopt;
    if (!raw) return -1;
    UpdateCSQ(*raw);
    return *raw;
}

void QRV_Framework_Module_ModemCSQ::UpdateCSQ(std::uint32_t raw) {
    // Vendor reports keep coming while the SIM is not ready; the key stays absent then.
    if (!simReady()) return;
    const QRV_Framework_StorageRef& node = ModemStorage();
    // Only the raw value is compared: with 17 stored, another 17 returns early and the record is
    // not written again, while 18 replaces it.
    const QVariant stored = node->objectForKey(QRV_Framework_Network_CSQ_Key);
    if (QRV::isDictionary(stored) &&
        QRV::equal(stored.toMap().value(QRV_Framework_SignalStrength_Raw_Key), qint64(raw)))
        return;
    node->setObject(QRV_Framework_MakeSignalStrength(raw), QRV_Framework_Network_CSQ_Key);
}

void QRV_Framework_Module_ModemCSQ::StartPolling() {
    if (!m_pollingTimer) m_pollingTimer = std::make_unique<QRV_ClockTimer>([this] { PollingTimerFire(); });
    // The first poll is due at once; a timer already running keeps its interval.
    if (!m_pollingTimer->isActive()) m_pollingTimer->startIn(0);
}

void QRV_Framework_Module_ModemCSQ::EndPolling() {
    if (m_pollingTimer) m_pollingTimer->stop();
}

void QRV_Framework_Module_ModemCSQ::PollingTimerFire() {
    const std::int64_t value = PerformCSQ();
    // The -1 of a failed reading is mapped explicitly, and the failure is remembered as the
    // previous value for the next interval.
    const std::uint32_t current = value < 0 ? kFailed : std::uint32_t(value);
    const int next = QRV_Framework_CSQ_NextPollMs(m_previousCSQ, current);
    m_previousCSQ = current;
    // The timer is armed anew after each poll, with the interval just computed. Readiness is
    // checked again because arming it after EndPolling would start polling for a SIM that is gone.
    if (m_modemType == Type::Polling && simReady()) m_pollingTimer->startIn(next);
}

void QRV_Framework_Module_ModemCSQ::HandleHuaweiRSSI(const QVariant& value) {
    // An absent value means that the key holds no report, so the published strength is left as it
    // is.
    if (QRV::isAbsent(value)) return;
    // Only the initialisation's collector writes this key, always as data.
    QRV_AssertObject(QRV::isData(value), value);
    if (const std::optional<std::uint32_t> raw = QRV_Framework_ParseHuaweiRSSI(value.toByteArray()))
        UpdateCSQ(*raw);
}

void QRV_Framework_Module_ModemCSQ::NokiaUnsolicitedMessage(
    const QByteArray& line, const QRV_Framework_Modem_UnsolicitedHandlerRef&) {
    // A line that cannot be parsed is ignored and the last published value stays.
    if (const std::optional<std::uint32_t> raw = QRV_Framework_ParseNokiaTSQN(line)) UpdateCSQ(*raw);
}

void QRV_Framework_Module_ModemCSQ::DLinkUnsolicitedMessage(
    const QByteArray& line, const QRV_Framework_Modem_UnsolicitedHandlerRef&) {
    if (const std::optional<std::uint32_t> raw = QRV_Framework_ParseDLinkECSQ(line)) UpdateCSQ(*raw);
}
