/*
 * Turns storage notifications, modem report lines and timer ticks into one published number, the
 * network type. A SIM state notification opens or closes the m_checking gate; PerformCheck then
 * settles m_modemType, and that value decides how later operator, registration and timer events
 * are served. ZTE, Option and D-Link lines share the single m_unsolicitedHandler, Huawei changes
 * come through two more storage keys, and Alcatel is read by polling. Their results end in the
 * member SetNetworkType, which drops values while the gate is closed, so m_checking and
 * m_modemType have to be set before the calls that test them.
 */
#include "Modules/QRV_Framework_Module_NetworkMode.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Log.h"
#include "Modules/QRV_Framework_NetworkMode_Parse.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Modules/QRV_Framework_Technology_Keys.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_ClockTimer.h"

namespace {

constexpr qint64 kSpeedupSeconds = 10;

// Falls back to 0 when the operator record is absent or not a dictionary, so a Generic modem
// without an operator publishes type 0 instead of keeping the previous one.
int operatorProtocol(const QRV_Framework_StorageRef& node) {
    const QVariant record = node->objectForKey(QRV_Framework_Network_COPS_Key);
    if (!QRV::isDictionary(record)) return 0;
    return int(QRV::toInt64(record.toMap().value(QRV_Framework_Operator_Protocol_Key), 0));
}

qint64 nowMs() {
    return QRV_Clock::current().monotonicMs();
}

} // namespace

void SetNetworkType(const QRV_Framework_StorageRef& node, int type) {
    if (!node) return;
    const QVariant current = node->objectForKey(QRV_Framework_Network_NetworkType_Key);
    if (QRV::isNumber(current) && QRV::toInt64(current, -1) == type) return;
    node->setInteger(type, QRV_Framework_Network_NetworkType_Key);
}

QRV_Framework_Module_NetworkMode::QRV_Framework_Module_NetworkMode() {
    const QRV_Framework_StorageRef& node = ModemStorage();
    if (!node) return;
    for (const QString& key : {QRV_Framework_SIM_State_Key, QRV_Framework_Network_COPS_Key,
                               QRV_Framework_Network_CREG_Key, QRV_Framework_Connection_Progress_Key})
        Subscriptions().push_back(node->Subscribe(key));
}

QRV_Framework_Module_NetworkMode::~QRV_Framework_Module_NetworkMode() {
    // Both timer callbacks capture a plain this, so the timers go before the members they use. The
    // handler holds only a weak pointer.
    m_optionTimer.reset();
    m_pollingTimer.reset();
    removeHandler();
}

void QRV_Framework_Module_NetworkMode::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef&, const QString& element, const QVariant& value) {
    if (element == QRV_Framework_SIM_State_Key) {
        // Any other value, an absent one included, counts as not ready and closes the gate.
        if (QRV::isNumber(value) && QRV::toInt64(value, -1) == QRV_Framework_SIM_State_Ready)
            PerformCheck();
        else
            StopCheck();
    } else if (element == QRV_Framework_Huawei_UnsolicitedMODE_Key ||
               element == QRV_Framework_Huawei_UnsolicitedSRVST_Key) {
        // The two collector keys may be absent or hold raw data, and only a Huawei modem may have
        // them. The value itself is not used further: it is just the trigger to ask the modem
        // again.
        if (m_modemType != Huawei || !(QRV::isAbsent(value) || QRV::isData(value))) {
            QRV_Log(QRV_Log_Error, "Unexpected %s for a modem of type %d: %@", qPrintable(element),
                    m_modemType, value);
            return;
        }
        HuaweiUnsolicited();
    } else if (element == QRV_Framework_Network_COPS_Key) {
        UpdateCOPS();
    } else if (element == QRV_Framework_Network_CREG_Key) {
        UpdateCREG();
    } else if (element == QRV_Framework_Connection_Progress_Key) {
        UpdateConnectionProgress(value);
    }
}

// --- Probing
// ------------------------------------------------------------------------------------------------

void QRV_Framework_Module_NetworkMode::PerformCheck() {
    // Set before the probes, because the Alcatel and D-Link ones publish a type while they run and
    // SetNetworkType would drop it.
    m_checking = true;
    const int before = m_modemType;
    // Each condition sees what the probes above it left in m_modemType, so the first success skips
    // the rest. On a later run with type Option, for example, only PerformCheckOption runs,
    // followed by UpdateCOPS.
    if (m_modemType == NotProbed || m_modemType == ZTE) PerformCheckZTE();
    if (m_modemType == NotProbed) PerformCheckHuawei();
    if (m_modemType == NotProbed || m_modemType == Option) PerformCheckOption();
    if (m_modemType == NotProbed || m_modemType == Alcatel) PerformCheckAlcatel();
    if (m_modemType == NotProbed || m_modemType == DLink) PerformCheckDLink();
    if (m_modemType == NotProbed) m_modemType = Generic;
    // The type went with the SIM: read it afresh. (A Huawei modem probed just now is read through the
    // collector subscriptions' first notifications.)
    if (before == Huawei) HuaweiUnsolicited();
    if (m_modemType == Generic || m_modemType == Option) UpdateCOPS();
}

void QRV_Framework_Module_NetworkMode::PerformCheckZTE() {
    // The handler has to be in place before the command, since the +ZPAS line is read by
    // ZTEUnsolicitedMessage and not from the reply here. It is given back on refusal only if this
    // call registered it.
    const bool registered =
        registerHandler("+ZPAS: ", &QRV_Framework_Module_NetworkMode::ZTEUnsolicitedMessage);
    if (QRV_Framework_Modem_RunCommand_Simple("AT+ZPAS?")) {
        m_modemType = ZTE;
        StartPolling();
    } else if (registered) {
        removeHandler();
    }
}

void QRV_Framework_Module_NetworkMode::PerformCheckHuawei() {
    if (!QRV_Framework_Modem_RunCommand_Simple("AT^CURC?")) return;
    // The type must be set before subscribing: the first notifications arrive at once and are
    // rejected as unexpected for any type but Huawei.
    m_modemType = Huawei;
    if (m_didSubscribe) return;
    // Each subscription delivers the collector's present value at once, which asks the modem.
    Subscriptions().push_back(ModemStorage()->Subscribe(QRV_Framework_Huawei_UnsolicitedMODE_Key));
    Subscriptions().push_back(ModemStorage()->Subscribe(QRV_Framework_Huawei_UnsolicitedSRVST_Key));
    DivertSubscriptions();
    m_didSubscribe = true;
}

void QRV_Framework_Module_NetworkMode::PerformCheckOption() {
    const bool registered =
        registerHandler("_OCTI: ", &QRV_Framework_Module_NetworkMode::OptionUnsolicitedMessage);
    if (QRV_Framework_Modem_RunCommand_Simple("AT_OCTI=1")) {
        // Set before the query, because OptionUnsolicitedMessage ignores lines while the type is
        // not Option.
        m_modemType = Option;
        QRV_Framework_Modem_Send("AT_OCTI?"); // the answer reaches the handler
    } else if (registered) {
        removeHandler();
    }
}

// Serves both as the probe and as the periodic reading from PollingTimerFire. In the second case
// StartPolling finds its timer and does nothing, and a reply without a single line leaves the last
// published type standing.
void QRV_Framework_Module_NetworkMode::PerformCheckAlcatel() {
    const std::optional<QByteArray> line = QRV_Framework_Modem_Send("AT+SSND?").singleLine();
    if (!line) return;
    m_modemType = Alcatel;
    StartPolling();
    if (const std::optional<int> type = QRV_Framework_ParseSSND(*line)) SetNetworkType(*type);
}

void QRV_Framework_Module_NetworkMode::PerformCheckDLink() {
    const std::optional<QByteArray> line = QRV_Framework_Modem_Send("AT+ERAT?").singleLine();
    if (!line) return;
    m_modemType = DLink;
    // Reports are switched on once per handler. When DLinkUnsolicitedMessage calls back in here
    // the handler exists, so only the +ERAT reading is repeated; if the modem refuses the reports,
    // the new handler is removed again.
    if (!m_unsolicitedHandler &&
        registerHandler("+PSBEARER: ", &QRV_Framework_Module_NetworkMode::DLinkUnsolicitedMessage) &&
        !QRV_Framework_Modem_RunCommand_Simple("AT+PSBEARER=1"))
        removeHandler();
    if (const std::optional<QRV_Framework_ERAT> erat = QRV_Framework_ParseERAT(*line))
        SetNetworkType(QRV_Framework_NetworkTypeOfERAT(erat->current));
}

// Closes the gate first, so a line or reply that still arrives cannot publish a type again after
// the removal at the end. m_modemType stays, which spares the next PerformCheck the full probing.
void QRV_Framework_Module_NetworkMode::StopCheck() {
    m_checking = false;
    // Has to come before removeHandler, since the handler's presence tells that reports were
    // switched on.
    if (m_modemType == DLink && m_unsolicitedHandler) QRV_Framework_Modem_Send("AT+PSBEARER=0");
    removeHandler();
    StopPolling();
    m_optionTimer.reset();
    m_fastPollingEnd.reset();
    // Without a ready SIM the last technology is no longer the modem's; no vendor report publishes one
    // until the SIM is ready again (SetNetworkType and the Huawei reports wait for it).
    ModemStorage()->removeObjectForKey(QRV_Framework_Network_NetworkType_Key);
}

bool QRV_Framework_Module_NetworkMode::registerHandler(
    const char* prefix, void (QRV_Framework_Module_NetworkMode::*call)(const QByteArray&)) {
    if (m_unsolicitedHandler) return false;
    // shared_from_this needs a shared_ptr owner, so this cannot be called from the constructor.
    // The weak pointer keeps the handler from holding the module alive; a line that comes after
    // its end is ignored.
    std::weak_ptr<QRV_Framework_Module_NetworkMode> weak =
        std::static_pointer_cast<QRV_Framework_Module_NetworkMode>(shared_from_this());
    m_unsolicitedHandler = QRV_Framework_Modem_RegisterUnsolicitedHandlerEx(
        prefix,
        [weak, call](const QByteArray& line, const QRV_Framework_Modem_UnsolicitedHandlerRef&,
                     const QList<QByteArray>*) {
            if (const auto self = weak.lock()) ((*self).*call)(line);
        },
        0);
    return m_unsolicitedHandler != nullptr;
}

void QRV_Framework_Module_NetworkMode::removeHandler() {
    if (m_unsolicitedHandler) QRV_Framework_Modem_RemoveUnsolicitedHandler(m_unsolicitedHandler);
}

// --- Vendor reports
// -----------------------------------------------------------------------------------------

void QRV_Framework_Module_NetworkMode::SetNetworkType(int type) {
    if (!m_checking) return;
    ::SetNetworkType(ModemStorage(), type);
}

void QRV_Framework_Module_NetworkMode::HuaweiUnsolicited() {
    // The collector keeps filling its keys whatever the SIM does.
    if (!m_checking) return;
    const QRV_Framework_ATReply ex = QRV_Framework_Modem_Send("AT^SYSINFOEX");
    std::optional<QRV_Framework_HuaweiSysinfoEx> sysinfoEx;
    if (ex.isOK()) sysinfoEx = QRV_Framework_ParseSysinfoEx(ex.informationLines());
    std::optional<QRV_Framework_HuaweiSysinfo> sysinfo;
    // The older command is asked only when the extended one failed or could not be parsed, so at
    // most one of the two results is set. With neither giving a type, the key is removed rather
    // than left stale.
    if (!sysinfoEx) {
        const QRV_Framework_ATReply plain = QRV_Framework_Modem_Send("AT^SYSINFO");
        if (plain.isOK()) sysinfo = QRV_Framework_ParseSysinfo(plain.informationLines());
    }
    QRV_Log(QRV_Log_Trace, "System information: %s", sysinfoEx ? "SYSINFOEX" : sysinfo ? "SYSINFO" : "none");
    if (const std::optional<int> type = QRV_Framework_HuaweiNetworkType(sysinfoEx, sysinfo))
        SetNetworkType(*type);
    else
        ModemStorage()->removeObjectForKey(QRV_Framework_Network_NetworkType_Key);
}

void QRV_Framework_Module_NetworkMode::ZTEUnsolicitedMessage(const QByteArray& line) {
    QRV_Log(QRV_Log_Calls, "ZTE: %s", line.constData());
    if (const std::optional<int> type = QRV_Framework_ParseZPAS(line)) SetNetworkType(*type);
}

// Only remembers the value. It is combined with the operator protocol the next time
// OptionTimerFire runs.
void QRV_Framework_Module_NetworkMode::OptionUnsolicitedMessage(const QByteArray& line) {
    QRV_Log(QRV_Log_Calls, "Option: %s", line.constData());
    if (m_modemType != Option) return; // the probe was refused meanwhile
    if (const std::optional<int> octi = QRV_Framework_ParseOCTI(line)) m_octi = *octi;
}

void QRV_Framework_Module_NetworkMode::DLinkUnsolicitedMessage(const QByteArray& line) {
    if (line.startsWith("+PSBEARER: ")) PerformCheckDLink();
}

// --- Operator, registration and connection
// ------------------------------------------------------------------

void QRV_Framework_Module_NetworkMode::UpdateCOPS() {
    if (!m_checking) return;
    if (m_modemType == Generic)
        SetNetworkType(operatorProtocol(ModemStorage()));
    else if (m_modemType == Option)
        TriggerOptionUpdate();
    // Called for every modem type, but only ZTE and Alcatel start a polling timer; for the others
    // it merely notes the end time.
    SpeedupPolling(kSpeedupSeconds);
}

void QRV_Framework_Module_NetworkMode::UpdateCREG() {
    if (!m_checking) return;
    if (m_modemType == ZTE) QRV_Framework_Modem_Send("AT+ZPAS?");
    SpeedupPolling(kSpeedupSeconds);
}

void QRV_Framework_Module_NetworkMode::UpdateConnectionProgress(const QVariant& progress) {
    const qint64 value = QRV::toInt64(progress, -1);
    // The number test keeps an absent or non-numeric progress from passing as one of these values.
    if (QRV::isNumber(progress) && (value == 0 || value == 12 || value == 13))
        SpeedupPolling(kSpeedupSeconds);
}

void QRV_Framework_Module_NetworkMode::TriggerOptionUpdate() {
    // Gathers a burst into one update: the first trigger starts the 500 ms and later ones do not
    // extend it. Operator changes at 0, 200 and 400 ms give a single reading at 500 ms.
    if (m_optionTimer) return;
    m_optionTimer = std::make_unique<QRV_ClockTimer>([this] { OptionTimerFire(); });
    m_optionTimer->startIn(kOptionUpdateMs);
}

void QRV_Framework_Module_NetworkMode::OptionTimerFire() {
    // Cleared before the queries, since TriggerOptionUpdate refuses to start while a timer exists.
    m_optionTimer.reset();
    const int protocol = operatorProtocol(ModemStorage());
    const int family = QRV_Framework_GetNetworkTechnology(protocol);
    if (family == 4 || family == 5) {
        const std::optional<QByteArray> owcti = QRV_Framework_Modem_Send("AT_OWCTI?").singleLine();
        m_owcti = owcti ? QRV_Framework_ParseOWCTI(*owcti) : 0;
        const std::optional<QByteArray> ohcip = QRV_Framework_Modem_Send("AT_OHCIP?").singleLine();
        m_ohcip = ohcip ? QRV_Framework_ParseOHCIP(*ohcip) : 0;
    }
    SetNetworkType(QRV_Framework_OptionNetworkType(protocol, m_octi, m_owcti));
}

// --- Polling
// ------------------------------------------------------------------------------------------------

void QRV_Framework_Module_NetworkMode::StartPolling() {
    if (m_pollingTimer) return;
    m_pollingTimer = std::make_unique<QRV_ClockTimer>([this] { PollingTimerFire(); });
    m_pollingTimer->startIn(NextPollingDate());
}

void QRV_Framework_Module_NetworkMode::StopPolling() {
    m_pollingTimer.reset();
}

// Answers a delay in milliseconds, not a date. With a fast period ending at 110000, a call at
// 109999 gives 1000 and one at 110000 clears the end and gives 5000.
qint64 QRV_Framework_Module_NetworkMode::NextPollingDate() {
    if (m_fastPollingEnd && *m_fastPollingEnd > nowMs()) return kFastPollingMs;
    m_fastPollingEnd.reset();
    return kPollingMs;
}

void QRV_Framework_Module_NetworkMode::PollingTimerFire() {
    if (m_modemType == Alcatel)
        PerformCheckAlcatel();
    else if (m_modemType == ZTE)
        QRV_Framework_Modem_Send("AT+ZPAS?");
    // Rearmed only after the command, so the interval counts from the end of the reading. The test
    // covers a StopPolling that dropped the timer in the meantime.
    if (m_pollingTimer) m_pollingTimer->startIn(NextPollingDate());
}

void QRV_Framework_Module_NetworkMode::SpeedupPolling(qint64 seconds) {
    // The end is stored before the immediate start, so the tick that follows already picks the
    // fast interval. A new call replaces the old end; periods do not add up.
    m_fastPollingEnd = nowMs() + seconds * 1000;
    if (m_pollingTimer) m_pollingTimer->startIn(0);
}
