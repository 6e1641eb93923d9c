/*
 * Follows an AT modem's network registration from the moment its SIM becomes ready and publishes
 * the resulting state and cell. Readiness creates the line handlers, switches reporting on and
 * sends the queries; query answers and spontaneous reports then take the same path through
 * UnsolicitedMessage, which files each report by domain and has publish pick among them. If the
 * modem accepts no report mode, a timer repeats the queries instead. Losing readiness drops the
 * filed reports, clears the published state and stops the timer, while the line handlers stay for
 * the next SIM.
 */
#include "Modules/QRV_Framework_Module_ModemCREG.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Log.h"
#include "Devices/QRV_Framework_Device_Base.h"
#include "Devices/QRV_Framework_Thread_Device_Combined_AT.h"
#include "Modules/QRV_Framework_ModemCREG_Parse.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Modules/QRV_Framework_Testing_CREG.h"
#include "Platform/Foundation/QRV_ClockTimer.h"

namespace {

// The pause between the end of one poll and the start of the next, since the timer is armed again
// only after the queries return.
constexpr qint64 kPollMs = 5000;

// The commands of each domain, in the order of QRV_Framework_RegistrationDomain.
struct DomainCommands {
    const char* prefix;
    const char* withCell;
    const char* withoutCell;
    const char* query;
};
// The row number is also the index into the handlers, reports and refusal flags, so the rows must
// keep the enumeration's order. Row 0 must stay circuit-switched because PerformCREG treats it
// apart.
constexpr DomainCommands kDomains[QRV_Framework_RegistrationDomainCount] = {
    {"+CREG:", "AT+CREG=2", "AT+CREG=1", "AT+CREG?"},
    {"+CGREG:", "AT+CGREG=2", "AT+CGREG=1", "AT+CGREG?"},
    {"+CEREG:", "AT+CEREG=2", "AT+CEREG=1", "AT+CEREG?"},
    {"+C5GREG:", "AT+C5GREG=2", "AT+C5GREG=1", "AT+C5GREG?"},
};

} // namespace

QRV_Framework_Module_ModemCREG::QRV_Framework_Module_ModemCREG() {
    QRV_Framework_Testing_InstallCREG();
    if (ModemStorage()) Subscriptions().push_back(ModemStorage()->Subscribe(QRV_Framework_SIM_State_Key));
}

QRV_Framework_Module_ModemCREG::~QRV_Framework_Module_ModemCREG() {
    stopTimer();
    for (QRV_Framework_Modem_UnsolicitedHandlerRef& handler : m_unsolicitedHandlers)
        QRV_Framework_Modem_RemoveUnsolicitedHandler(handler);
}

void QRV_Framework_Module_ModemCREG::RegisterModule() {
    QRV_Framework_Thread_Device_Combined_AT::RegisterModule<QRV_Framework_Module_ModemCREG>(
        QStringLiteral("QRV_Framework_Module_ModemCREG"));
}

bool QRV_Framework_Module_ModemCREG::simReady() const {
    return ModemStorage() && QRV::equal(ModemStorage()->objectForKey(QRV_Framework_SIM_State_Key),
                                        QRV_Framework_SIM_State_Ready);
}

void QRV_Framework_Module_ModemCREG::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef&, const QString& element, const QVariant& value) {
    if (element == QRV_Framework_SIM_State_Key) HandleSIMState(value);
}

void QRV_Framework_Module_ModemCREG::HandleSIMState(const QVariant& state) {
    if (!QRV::equal(state, QRV_Framework_SIM_State_Ready)) {
        // Clearing the flag also makes the next ready state try the report modes again, as a new
        // SIM state may be answered differently.
        m_useTimer = false;
        // A report kept from before would compete with fresh ones in publish and could win.
        for (std::optional<QRV_Framework_CREGReport>& report : m_reports)
            report.reset();
        QRV_Framework_Testing_ClearCREG(ModemStorage());
        stopTimer();
        return;
    }
    // The handlers need shared ownership of the module, which is why they are created here and not
    // in the constructor, where shared_from_this cannot work yet.
    const auto self = std::static_pointer_cast<QRV_Framework_Module_ModemCREG>(shared_from_this());
    for (int i = 0; i < QRV_Framework_RegistrationDomainCount; ++i) {
        if (m_unsolicitedHandlers[i]) continue;
        m_unsolicitedHandlers[i] = QRV_Framework_Modem_CreateUnsolicitedHandlerEx(
            kDomains[i].prefix, self, &QRV_Framework_Module_ModemCREG::UnsolicitedMessage, 0);
    }
    // While polling is already chosen, a repeated ready notification skips the mode commands and
    // goes on polling.
    if (!m_useTimer) {
        const bool cellBroken = QRV_Framework_Device_Base::QRV_Framework_CheckQuirk_Device(
                                    ModemStorage(), QStringLiteral("CREG2_broken")) != nullptr;
        bool reporting = false;
        for (const DomainCommands& domain : kDomains) {
            // The mode without cell is sent only if the one with cell was refused or is barred by
            // the quirk. One accepted mode in one domain is enough to do without the timer.
            if ((!cellBroken && QRV_Framework_Modem_RunCommand_Simple(domain.withCell)) ||
                QRV_Framework_Modem_RunCommand_Simple(domain.withoutCell))
                reporting = true;
        }
        for (bool& refused : m_queryRefused)
            refused = false;
        // Reports announce changes, so the present registration has to be queried once.
        if (reporting)
            PerformCREG();
        else
            m_useTimer = true;
    }
    if (m_useTimer)
        startTimer();
    else
        stopTimer();
}

void QRV_Framework_Module_ModemCREG::PerformCREG() {
    // The circuit-switched query is sent every time, as it always was; a modem that refuses one of the
    // others (no packet, LTE or 5G registration) is not asked again until the SIM is ready anew.
    QRV_Framework_Modem_RunCommand_Simple(kDomains[0].query);
    for (int i = 1; i < QRV_Framework_RegistrationDomainCount; ++i)
        if (!m_queryRefused[i]) m_queryRefused[i] = !QRV_Framework_Modem_RunCommand_Simple(kDomains[i].query);
}

void QRV_Framework_Module_ModemCREG::UnsolicitedMessage(const QByteArray& line,
                                                        const QRV_Framework_Modem_UnsolicitedHandlerRef&) {
    const std::optional<QRV_Framework_CREGReport> report = QRV_Framework_ParseCREG(line);
    if (!report) {
        QRV_Log(QRV_Log_Error, "Unsupported CREG result format");
        QRV_Log(QRV_Log_Trace, "CREG line: %s", line.constData());
        return;
    }
    // The keys are absent while the SIM is not ready, whatever the modem still reports.
    if (!simReady()) return;
    // Only this domain's entry is replaced, so an LTE report leaves the last circuit-switched one
    // in the comparison.
    m_reports[int(report->domain)] = report;
    publish();
}

void QRV_Framework_Module_ModemCREG::publish() {
    const std::optional<QRV_Framework_CREGReport> best = QRV_Framework_BestRegistration(m_reports);
    if (!best) return;
    const QRV_Framework_StorageRef& node = ModemStorage();
    QRV_Framework_Testing_SetCREG(node, QRV_Framework_CREGState(best->state));
    // Both area and cell number are needed. Without them the key is removed below, so that a new
    // state never stands beside the cell of an earlier registration.
    const std::optional<QVariantMap> cell =
        best->lac && best->ci ? QRV_Framework_MakeCREGCell(*best->lac, *best->ci) : std::nullopt;
    if (cell)
        node->setObject(*cell, QRV_Framework_Network_CREGCell_Key);
    else
        node->removeObjectForKey(QRV_Framework_Network_CREGCell_Key);
}

void QRV_Framework_Module_ModemCREG::startTimer() {
    // A pending poll keeps its time, so repeated ready notifications do not cause extra queries.
    if (m_timer && m_timer->isActive()) return;
    if (!m_timer) {
        m_timer = std::make_unique<QRV_ClockTimer>([this] {
            PerformCREG();
            // Checked again after the queries, so that polling ended in the meantime is not
            // revived.
            if (m_useTimer) m_timer->startIn(kPollMs);
        });
    }
    m_timer->startIn(0);
}

void QRV_Framework_Module_ModemCREG::stopTimer() {
    if (m_timer) m_timer->stop();
}
