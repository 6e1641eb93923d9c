// A web-interface modem plugged into the framework as the device layer does it: the simulated device
// (WebModemSimulator), a manual clock, the sim network platform whose service state carries the router,
// a stand-in for the privileged service's thread that answers "Config Ethernet" through the platform
// network layer, and the modem start of the "QRV_Framework_Thread_HuaweiHTTP" thread for a record like the
// one the USB watcher makes.
#pragma once

#include "AT/DeviceRecord.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Network/QRV_PlatformNetworkSim.h"
#include "support/FrameworkTestThread.h"
#include "support/WebModemSimulator.h"

#include <QtCore/QVariantList>

#include <memory>
#include <mutex>

// Answers "Config Ethernet" with the sim network's service for the interface and "Connect" with the PPP
// service installed there (named after the bundle), and records every request.
class WebModemPrivileged : public QRV_Framework_Thread {
public:
    static std::shared_ptr<WebModemPrivileged> start(std::shared_ptr<QRV_PlatformNetworkSim> network);
    bool QRV_Framework_Thread_ExecuteCommandPackage(const QRV_Framework_CommandPackageRef& package) override;
    QVariantList requests() const;
    // "Connect" answers an empty dictionary, as the service does when the service cannot be installed.
    void refuseConnect(bool refuse);
    void stop();

private:
    std::shared_ptr<QRV_PlatformNetworkSim> m_network;
    mutable std::mutex m_mutex;
    QVariantList m_requests;
    bool m_refuseConnect = false;
};

struct WebModemRig {
    static constexpr const char* kInterface = "eth5";

    // The class table of web-interface modems, once per process: the modem thread class and, with
    // combined, the combined module thread with the modules registered so far.
    static void SetUpClasses(bool combined);

    // With router, the service's state names the simulator as the router from the start.
    explicit WebModemRig(bool router = true);
    ~WebModemRig();

    bool start();
    // Publishes the simulator as the service's router, or takes the router away.
    void publishRouter();
    void clearRouter();
    QString serviceID() const;

    QRV_Framework_StorageRef node() const;
    QRV_Framework_ThreadRef thread() const;
    // Quits the modem thread as an unplug does and waits until it has ended and its node is gone.
    bool unplug();
    // A framework thread whose current modem is this modem (for calls that work on the current modem).
    std::shared_ptr<FrameworkTestThread> client();

    WebModemSimulator modem;
    std::shared_ptr<QRV_ManualClock> clock;
    std::shared_ptr<QRV_PlatformNetworkSim> network;
    std::shared_ptr<WebModemPrivileged> privileged;
    DeviceRecordRef record;

private:
    std::vector<std::shared_ptr<FrameworkTestThread>> m_clients;
};

// Waits (polling, bounded generously for a loaded machine) until the predicate holds.
bool webEventually(const std::function<bool()>& predicate, int timeoutMs = 60000);
