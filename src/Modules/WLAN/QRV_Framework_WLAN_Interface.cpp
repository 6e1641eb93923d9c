#include "Modules/WLAN/QRV_Framework_WLAN_Interface.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Modules/WLAN/QRV_Framework_WLAN_Keys.h"
#include "Modules/WLAN/QRV_Framework_WLAN_SSID.h"

#include <algorithm>

QVariantMap QRV_Framework_WLAN_SignalStrength(int raw, int minimum, int maximum) {
    const int clamped = std::clamp(raw, minimum, maximum);
    if (clamped != raw) QRV_Log(QRV_Log_Error, "Value %d not in [%d,%d]", raw, minimum, maximum);
    return QVariantMap{
        {QRV_Framework_WLAN_RSSIRaw_Key, QRV::number(qint64(raw))},
        {QRV_Framework_WLAN_RSSIPercent_Key, double(clamped - minimum) / double(maximum - minimum)}};
}

QRV_Framework_WLAN_Interface::~QRV_Framework_WLAN_Interface() = default;

std::unique_ptr<QRV_Framework_WLAN_Interface> QRV_Framework_WLAN_Interface_Create_10_5() {
    // The program takes the road of the newest system version it knows, never that of 10.5.
    return nullptr;
}

std::unique_ptr<QRV_Framework_WLAN_Interface> QRV_Framework_WLAN_Interface_Create_10_6() {
    QRV_Log(QRV_Log_Calls, "");
    std::shared_ptr<QRV_PlatformWLAN> service = QRV_PlatformWLAN::instance();
    if (!service || !service->isAvailable()) return nullptr;
    return std::make_unique<QRV_Framework_WLAN_Interface_10_6>(std::move(service));
}

QRV_Framework_WLAN_Interface_10_6::QRV_Framework_WLAN_Interface_10_6(
    std::shared_ptr<QRV_PlatformWLAN> service)
    : m_service(std::move(service)) {}

QVariantMap QRV_Framework_WLAN_Interface_10_6::RecordOf(const QRV_PlatformWLAN::Network& network,
                                                        int signalMaximum) {
    QVariantMap record{{QRV_Framework_WLAN_SSID_Key, QRV_Framework_WLAN_SSIDText(network.ssid)},
                       {QRV_Framework_WLAN_SSIDData_Key, network.ssid}};
    if (!network.bssid.isEmpty()) record.insert(QRV_Framework_WLAN_BSSID_Key, network.bssid);
    if (network.signal)
        record.insert(QRV_Framework_WLAN_RSSI_Key,
                      QRV_Framework_WLAN_SignalStrength(*network.signal, QRV_Framework_WLAN_SignalMinimum,
                                                        signalMaximum));
    if (!network.handle.isEmpty()) record.insert(QRV_Framework_WLAN_Handle_Key, network.handle);
    if (network.security)
        record.insert(QRV_Framework_WLAN_Security_Key, QRV::number(qint64(*network.security)));
    return record;
}

std::optional<QRV_PlatformWLAN::Network>
QRV_Framework_WLAN_Interface_10_6::NetworkOf(const QVariantMap& record) {
    QRV_PlatformWLAN::Network network;
    const QVariant data = record.value(QRV_Framework_WLAN_SSIDData_Key);
    const auto ssid =
        QRV_Framework_WLAN_SSIDOfValue(data.isValid() ? data : record.value(QRV_Framework_WLAN_SSID_Key));
    const QVariant handle = record.value(QRV_Framework_WLAN_Handle_Key);
    if (!ssid || !QRV::isString(handle)) return std::nullopt;
    network.ssid = *ssid;
    network.handle = handle.toString();
    network.bssid = record.value(QRV_Framework_WLAN_BSSID_Key).toString();
    const QVariant security = record.value(QRV_Framework_WLAN_Security_Key);
    if (security.isValid()) network.security = int(QRV::toInt64(security));
    return network;
}

std::optional<QVariantMap> QRV_Framework_WLAN_Interface_10_6::GetCurrentNetwork() {
    const auto network = m_service->currentNetwork();
    if (!network) return std::nullopt;
    QVariantMap record = RecordOf(*network, QRV_Framework_WLAN_SignalMaximumCurrent);
    record.remove(QRV_Framework_WLAN_Handle_Key);
    record.remove(QRV_Framework_WLAN_Security_Key);
    QRV_Log(QRV_Log_Trace, "%@", record);
    return record;
}

int QRV_Framework_WLAN_Interface_10_6::GetState() {
    return int(m_service->state());
}

std::optional<QVariantList> QRV_Framework_WLAN_Interface_10_6::PerformNetworkScan() {
    const auto networks = m_service->scan();
    if (!networks) {
        QRV_Log(QRV_Log_Error, "scanForNetworksWithParameters: %@", QStringLiteral("the scan failed"));
        return std::nullopt;
    }
    QVariantList result;
    for (const QRV_PlatformWLAN::Network& network : *networks)
        result.append(RecordOf(network, QRV_Framework_WLAN_SignalMaximumScan));
    QRV_Log(QRV_Log_Trace, "%d networks", int(result.size()));
    return result;
}

int QRV_Framework_WLAN_Interface_10_6::Associate_withPassword(const QVariantMap& record,
                                                              const std::optional<QString>& password) {
    const auto network = NetworkOf(record);
    if (!network) return QRV_PlatformWLAN::Failed;
    const int security = network->security.value_or(0);
    // Enterprise, dynamic WEP and WPS networks need more than a password; they are not joined.
    if (security == QRV_PlatformWLAN::DynamicWEP || security == QRV_PlatformWLAN::WPAEnterprise ||
        security == QRV_PlatformWLAN::WPA2Enterprise || security == QRV_PlatformWLAN::WPS)
        return QRV_PlatformWLAN::Failed;
    const std::optional<QString> given = security == QRV_PlatformWLAN::Open ? std::nullopt : password;
    const int result = int(m_service->associate(*network, given));
    if (result != QRV_PlatformWLAN::Accepted)
        QRV_Log(QRV_Log_Error, "associateToNetwork: %@", QStringLiteral("failed with %1").arg(result));
    return result;
}

void QRV_Framework_WLAN_Interface_10_6::Disconnect() {
    m_service->disassociate();
}

QString QRV_Framework_WLAN_Interface_10_6::InterfaceName() {
    return m_service->interfaceName();
}
