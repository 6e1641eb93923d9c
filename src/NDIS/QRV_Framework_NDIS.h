// NDIS drivers: a modem that offers its own network interface for the data connection is connected
// through a vendor library instead of PPP. One driver object per plugged device (the device record's
// "NDIS" → "Instance"), driven only by the modem's connect thread: it configures the interface's Ethernet
// service through the privileged service, starts and ends the connection, turns the library's reports
// into connection progress, watches the service's IPv4 state and DHCP lease and counts the traffic.
//
// The base class makes no connection itself: its connect steps answer 1 (continue with PPP).
//
// Threads: everything runs on the bound connect thread except SetEthernet/GetEthernet and
// SetOnlyIfRequired/OnlyIfRequired (device layer; the interface name under QRV_Framework_GlobalMutex) and
// the vendor libraries' callbacks, which only store progress values in the modem node; the connect thread
// reacts to those through its storage subscription.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "NDIS/QRV_Framework_IPMonitor.h"
#include "NDIS/QRV_Framework_NDIS_ConnectThread.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

class QRV_ClockTimer;
class QRV_Framework_Netstat;
class QRV_Framework_NDIS;
using QRV_Framework_NDISRef = std::shared_ptr<QRV_Framework_NDIS>;

class QRV_Framework_NDIS : public QRV_Object {
public:
    // Connect results of Connect_Init and Connect_PDPSet.
    enum ConnectResult : int {
        Connect_Done = 0,
        Connect_ContinuePPP = 1,
        Connect_Failed = 2,
        Connect_NoNDIS = 3
    };

    static const QString IPMonitorStateKey; // "QRV NDIS IPMonitor State"

    QRV_Framework_NDIS();
    ~QRV_Framework_NDIS() override;

    // The driver of the modem's device (its record's "NDIS" → "Instance"), or nullptr.
    static QRV_Framework_NDISRef DriverOfModem(const QRV_Framework_StorageRef& modem);

    // The modem node; set once by the modem start (a second call is a programming error).
    void SetStorage(const QRV_Framework_StorageRef& node);
    QRV_Framework_StorageRef GetStorage() const { return m_modemStorage.lock(); }

    void SetEthernet(const QString& bsdName);
    QString GetEthernet() const;
    void SetOnlyIfRequired();
    bool OnlyIfRequired() const;

    // The connect thread's set-up and clean-up.
    virtual void ConnectThreadSetup();
    virtual void ConnectThreadCleanup();

    virtual int Connect_Init(const QVariantMap& profile, const QVariantMap& gprs);
    virtual int Connect_PDPSet(const QVariantMap& profile, const QVariantMap& gprs, int context);
    virtual void Disconnect();
    virtual bool IsConnected();

    bool ConfigEthernet(const QVariantMap& profile, const QVariantMap& gprs);
    void ClearEthernet();
    void StartEthernetTrafficMonitor();
    void StopEthernetTrafficMonitor();
    std::optional<QVariantMap> GetEthernetTraffic();

    void SetProgress(int progress);
    void SetProgressWithDHCP(int progress);

    void SetService(const QString& serviceID);
    QString GetService() const;
    void EnableIPMonitor();
    void DisableIPMonitor();
    void IPMonitor_Changed_Store(const QString& serviceID); // `IPMonitor:Changed:`
    virtual void IPMonitor_Changed();
    void StartDHCPUpdate();
    void StopDHCPUpdate();
    bool DHCPUpdateRunning() const;
    std::optional<QDateTime> ConnectionStart() const { return m_connectionStart; }
    void ConnectionEnd() { m_connectionStart.reset(); }

    QString description() const override;

protected:
    // A programming error unless called on the bound connect thread.
    void AssertConnectThread(const char* operation) const;
    std::shared_ptr<QRV_Framework_NDIS_ConnectThread> ConnectThread() const { return m_connectThread; }
    // YES when the calling thread is the node's "Connect Thread".
    bool OnNodesConnectThread() const;

private:
    void DHCPTimerFire(quint64 generation);

    std::weak_ptr<QRV_Framework_Storage> m_modemStorage;
    bool m_storageSet = false;
    QString m_ethernet;
    std::shared_ptr<QRV_Framework_NDIS_ConnectThread> m_connectThread;
    QRV_Framework_ThreadRef m_connectFrameworkThread; // the same object as a framework thread
    std::optional<QDateTime> m_connectionStart;
    QString m_service;
    QRV_Framework_IPMonitorRef m_ipMonitor;
    std::unique_ptr<QRV_ClockTimer> m_dhcpTimer;
    quint64 m_dhcpGeneration = 0;
    std::shared_ptr<QRV_Framework_Netstat> m_ethernetTraffic;
    bool m_onlyIfRequired = false;
};
