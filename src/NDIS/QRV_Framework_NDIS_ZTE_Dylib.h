// The NDIS driver of the ZTE QMI library (QRV_Framework_NDIS_ZTELibrary). One connection is made at a
// time in the process: the driver making it is the current one, through which the library's attach,
// detach and event callbacks reach a driver. They arrive on the library's threads: each takes the current
// lock and a reference that keeps the driver alive, and finds nothing once the driver has gone. A second
// modem asking while another connects answers "no NDIS" and connects with PPP.
#pragma once

#include "NDIS/QRV_Framework_NDIS.h"
#include "NDIS/QRV_Framework_NDIS_ZTELibrary.h"

#include <QtCore/QByteArray>

#include <vector>

class QRV_Framework_NDIS_ZTE_Dylib : public QRV_Framework_NDIS {
public:
    static const QString ConnectionStateKey; // "QRV ZTE-Dylib Connection State"

    static std::shared_ptr<QRV_Framework_NDIS_ZTE_Dylib> Create();
    explicit QRV_Framework_NDIS_ZTE_Dylib(const QRV_Framework_NDIS_ZTELibrary* library);
    ~QRV_Framework_NDIS_ZTE_Dylib() override;

    void ConnectThreadSetup() override;
    void ConnectThreadCleanup() override;
    int Connect_Init(const QVariantMap& profile, const QVariantMap& gprs) override;
    void Disconnect() override;
    bool IsConnected() override;
    void IPMonitor_Changed() override;

    void UpdateConnectionState();
    std::int32_t MyAttach(std::uint32_t device);
    void MyDetach(std::uint32_t device);
    void qmi_event_cb_event(void* context, const void* event);
    QString InterfaceName() const;

    static const char* dc_status2str(int status);
    // The progress value of an event (type, first data byte); absent for events that report none.
    static std::optional<int> ProgressForEvent(std::uint32_t type, std::uint8_t data);

private:
    void StoreState(int progress);

    const QRV_Framework_NDIS_ZTELibrary* m_library;
    QByteArray m_bundleIdentifier;
    QRV_Framework_NDIS_ZTEAppReg m_appReg{};
    void* m_appHandle = nullptr;
    QString m_interfaceName;
    QVariantMap m_gprs;
    std::vector<QRV_Framework_Storage_SubscriptionRef> m_connectSubscriptions;
};
