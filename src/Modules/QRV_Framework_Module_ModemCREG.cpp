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

constexpr qint64 kPollMs = 5000;

} // namespace

QRV_Framework_Module_ModemCREG::QRV_Framework_Module_ModemCREG() {
    QRV_Framework_Testing_InstallCREG();
    if (ModemStorage()) Subscriptions().push_back(ModemStorage()->Subscribe(QRV_Framework_SIM_State_Key));
}

QRV_Framework_Module_ModemCREG::~QRV_Framework_Module_ModemCREG() {
    stopTimer();
    QRV_Framework_Modem_RemoveUnsolicitedHandler(m_unsolicitedHandler);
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
        m_useTimer = false;
        QRV_Framework_Testing_ClearCREG(ModemStorage());
        stopTimer();
        return;
    }
    if (!m_unsolicitedHandler) {
        const auto self = std::static_pointer_cast<QRV_Framework_Module_ModemCREG>(shared_from_this());
        m_unsolicitedHandler = QRV_Framework_Modem_CreateUnsolicitedHandlerEx(
            "+CREG:", self, &QRV_Framework_Module_ModemCREG::UnsolicitedMessage, 0);
    }
    if (!m_useTimer) {
        const bool cellBroken = QRV_Framework_Device_Base::QRV_Framework_CheckQuirk_Device(
                                    ModemStorage(), QStringLiteral("CREG2_broken")) != nullptr;
        if (!cellBroken && (QRV_Framework_Modem_RunCommand_Simple("AT+CREG=2") ||
                            QRV_Framework_Modem_RunCommand_Simple("AT+CGREG=2"))) {
            PerformCREG();
        } else if (QRV_Framework_Modem_RunCommand_Simple("AT+CREG=1")) {
            PerformCREG();
        } else {
            m_useTimer = true;
        }
    }
    if (m_useTimer)
        startTimer();
    else
        stopTimer();
}

void QRV_Framework_Module_ModemCREG::PerformCREG() {
    QRV_Framework_Modem_RunCommand_Simple("AT+CREG?");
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
    const QRV_Framework_StorageRef& node = ModemStorage();
    QRV_Framework_Testing_SetCREG(node, QRV_Framework_CREGState(report->state));
    const std::optional<QVariantMap> cell =
        report->lac && report->ci ? QRV_Framework_MakeCREGCell(*report->lac, *report->ci) : std::nullopt;
    if (cell)
        node->setObject(*cell, QRV_Framework_Network_CREGCell_Key);
    else
        node->removeObjectForKey(QRV_Framework_Network_CREGCell_Key);
}

void QRV_Framework_Module_ModemCREG::startTimer() {
    if (m_timer && m_timer->isActive()) return;
    if (!m_timer) {
        m_timer = std::make_unique<QRV_ClockTimer>([this] {
            PerformCREG();
            if (m_useTimer) m_timer->startIn(kPollMs);
        });
    }
    m_timer->startIn(0);
}

void QRV_Framework_Module_ModemCREG::stopTimer() {
    if (m_timer) m_timer->stop();
}
