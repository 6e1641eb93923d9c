/*
 * Follows the SIM state and, while it is ready, polls the modem and publishes its answers in
 * storage. The subscription drives UpdateNetworkTimer, which starts or stops the timer; each tick
 * runs UpdateNetwork for registration and operator and hands the operator record on to
 * UpdateStatus for connection, signal and technology. A value the modem does not give is removed
 * from storage, so no old one lingers; only the registration falls back to 2 instead.
 */
#include "HuaweiHTTP/QRV_Framework_HuaweiHTTP_Network.h"

#include "Devices/HuaweiHTTP/QRV_Framework_HuaweiHTTP.h"
#include "HuaweiHTTP/QRV_Framework_HuaweiHTTP_Parse.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Modules/QRV_Framework_Testing_CREG.h"
#include "Platform/Foundation/QRV_ClockTimer.h"

QRV_Framework_HuaweiHTTP_Network::QRV_Framework_HuaweiHTTP_Network() {
    // The handlers below use the storage unchecked: without one nothing is subscribed, so no
    // notification leads to them.
    if (ModemStorage()) Subscriptions().push_back(ModemStorage()->Subscribe(QRV_Framework_SIM_State_Key));
}

// Defined here because the header only declares QRV_ClockTimer, and the unique_ptr needs the
// complete type to delete it.
QRV_Framework_HuaweiHTTP_Network::~QRV_Framework_HuaweiHTTP_Network() = default;

void QRV_Framework_HuaweiHTTP_Network::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef&, const QString&, const QVariant& value) {
    UpdateNetworkTimer(value);
}

void QRV_Framework_HuaweiHTTP_Network::UpdateNetworkTimer(const QVariant& simState) {
    // An invalid value counts as not ready, just like any other state.
    if (simState.isValid() && QRV::toInt64(simState, -1) == QRV_Framework_SIM_State_Ready) {
        StartPolling();
    } else {
        StopPolling();
        // Without a ready SIM nothing the last poll read is the modem's any more, as with AT modems.
        const QRV_Framework_StorageRef& node = ModemStorage();
        QRV_Framework_Testing_ClearCREG(node);
        for (const QString& key : {QRV_Framework_Network_COPS_Key, QRV_Framework_Network_CSQ_Key,
                                   QRV_Framework_Network_NetworkType_Key})
            node->removeObjectForKey(key);
    }
}

void QRV_Framework_HuaweiHTTP_Network::StartPolling() {
    // A repeated "ready" must not replace the running timer: a new one would poll at once and
    // start the interval over.
    if (m_pollingTimer) return;
    m_pollingTimer = std::make_unique<QRV_ClockTimer>([this] { PollingTimerFire(); });
    m_pollingTimer->startIn(0);
}

void QRV_Framework_HuaweiHTTP_Network::StopPolling() {
    // The empty pointer is also what lets StartPolling make a new timer, with its immediate first
    // poll, when the SIM is ready again.
    m_pollingTimer.reset();
}

void QRV_Framework_HuaweiHTTP_Network::PollingTimerFire() {
    // The interval runs from this poll's start, like a repeating timer's.
    m_pollingTimer->startIn(kPollingIntervalMs);
    UpdateStatus(UpdateNetwork());
}

std::optional<QVariantMap> QRV_Framework_HuaweiHTTP_Network::UpdateNetwork() {
    const QRV_Framework_StorageRef& node = ModemStorage();
    int state = QRV_Framework_HuaweiHTTP_CREGState(
        QRV_Framework_HuaweiHTTP_RunCommand_Response(QStringLiteral("api/net/csps_state")));
    std::optional<QVariantMap> record;
    // The operator is asked for in states 1 and 5, and also at -1, where its record may still
    // settle the state. In another state, say 0, the request is saved and the stored operator is
    // removed below.
    if (state == 1 || state == 5 || state == -1) {
        record = QRV_Framework_HuaweiHTTP_Operator(
            QRV_Framework_HuaweiHTTP_RunCommand_Response(QStringLiteral("api/net/current-plmn")));
    }
    // The state is derived here from the operator's number and the SIM's original CIMI. Without an
    // operator record it stays -1.
    if (state == -1 && record) {
        state = QRV_Framework_HuaweiHTTP_CREGFromCOPS(
            record->value(QRV_Framework_Operator_IMSI_Key).toString(),
            node->objectForKey(QRV_Framework_SIM_OriginalCIMI_Key).toString());
    }
    // The -1 stays inside this method: 2 is published in its place.
    QRV_Framework_Testing_SetCREG(node, state == -1 ? 2 : state);
    if (record)
        node->setObject(*record, QRV_Framework_Network_COPS_Key);
    else
        node->removeObjectForKey(QRV_Framework_Network_COPS_Key);
    return record;
}

// One answer serves all three updates, so the values they publish describe the same moment.
void QRV_Framework_HuaweiHTTP_Network::UpdateStatus(const std::optional<QVariantMap>& operatorRecord) {
    const QRV_Framework_XML_ElementRef status =
        QRV_Framework_HuaweiHTTP_RunCommand_Response(QStringLiteral("api/monitoring/status"));
    UpdateStatus_ConnectionStatus(status);
    UpdateStatus_SignalStrength(status);
    UpdateStatus_NetworkType(status, operatorRecord);
}

void QRV_Framework_HuaweiHTTP_Network::UpdateStatus_ConnectionStatus(
    const QRV_Framework_XML_ElementRef& status) {
    if (const std::optional<int> connection = QRV_Framework_HuaweiHTTP_ConnectionStatus(status))
        ModemStorage()->setObject(*connection, QRV_Framework_Network_HuaweiHTTPConnectionStatus_Key);
    else
        ModemStorage()->removeObjectForKey(QRV_Framework_Network_HuaweiHTTPConnectionStatus_Key);
}

void QRV_Framework_HuaweiHTTP_Network::UpdateStatus_SignalStrength(
    const QRV_Framework_XML_ElementRef& status) {
    if (const std::optional<double> percent = QRV_Framework_HuaweiHTTP_SignalPercent(status))
        ModemStorage()->setObject(QVariantMap{{QRV_Framework_SignalStrength_Percent_Key, *percent}},
                                  QRV_Framework_Network_CSQ_Key);
    else
        ModemStorage()->removeObjectForKey(QRV_Framework_Network_CSQ_Key);
}

void QRV_Framework_HuaweiHTTP_Network::UpdateStatus_NetworkType(
    const QRV_Framework_XML_ElementRef& status, const std::optional<QVariantMap>& operatorRecord) {
    const std::optional<int> type = QRV_Framework_HuaweiHTTP_NetworkType(status, operatorRecord);
    if (!type) {
        ModemStorage()->removeObjectForKey(QRV_Framework_Network_NetworkType_Key);
        return;
    }
    const QVariant current = ModemStorage()->objectForKey(QRV_Framework_Network_NetworkType_Key);
    // An unchanged technology is not stored again, unlike the connection status and the signal,
    // which are written at each poll that yields them.
    if (current.isValid() && QRV::toInt64(current, -1) == *type) return;
    ModemStorage()->setObject(*type, QRV_Framework_Network_NetworkType_Key);
}
