// An AT modem over the simulator with its connect thread, as the modem start would launch it: the modem
// thread on the simulator's two ports, the sim network platform (whose PPP connections speak to the
// simulator's PPP peer through the coupled modem port), a stand-in for the privileged service that
// installs the PPP service there, a bundle named "Ambrel", a manual clock, and a recorder of every
// "QRV Connection Progress" the node shows. Tests publish the registration themselves ("QRV CREG"), as
// the registration module would.
#pragma once

#include "Modules/QRV_Framework_Module_ModemConnect.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Network/QRV_PlatformNetworkSim.h"
#include "support/FrameworkTestThread.h"
#include "support/ModemThreadTestRig.h"
#include "support/TemporaryBundle.h"
#include "support/WebModemRig.h"

#include <functional>
#include <memory>

class ConnectTestRig {
public:
    // Each modem has its own simulator, modem thread and connect thread; all share one network.
    explicit ConnectTestRig(int modems = 1,
                            const ModemScenario& scenario = ModemThreadTestRig::twoPortScenario());
    ~ConnectTestRig();

    // Starts the modems and their connect threads; creg is published first (absent for a negative value).
    bool start(QString* error = nullptr, int creg = 1);
    void stopConnectThreads();

    // Runs once a modem's thread has started, before its connect thread is made (for a device binding
    // such as an NDIS driver in the record).
    std::function<void(int modem)> beforeConnectThread;

    ModemSimulator& sim(int modem = 0) { return m_modems[modem]->sim(); }
    const DeviceRecordRef& record(int modem = 0) const { return m_modems[modem]->record(); }
    QString bundlePath() const { return m_bundle.path(); }
    const QRV_Framework_StorageRef& node(int modem = 0) const { return m_modems[modem]->node(); }
    std::shared_ptr<QRV_Framework_Module_ModemConnect> thread(int modem = 0) const {
        return m_threads.value(modem);
    }
    // The framework thread the test calls the connect functions from (its completions run there).
    const std::shared_ptr<FrameworkTestThread>& caller() const { return m_caller; }

    int progress(int modem = 0) const;
    // Every value the progress of the modem took, in order (the thread's first one included).
    QList<int> progressSeen(int modem = 0) const;
    void clearProgressSeen();
    // Waits until the progress shows the value; the manual clock is moved on by stepMs every few
    // milliseconds meanwhile when stepMs is positive (for the waits that only time ends).
    bool waitForProgress(int value, int timeoutMs = 30000, qint64 stepMs = 0, int modem = 0);
    // Waits until the recorded progress values contain the sequence (in order, others in between allowed).
    bool waitForSequence(const QList<int>& sequence, int timeoutMs = 30000, int modem = 0);

    QVariantMap profile() const;

    std::shared_ptr<QRV_ManualClock> clock;
    std::shared_ptr<QRV_PlatformNetworkSim> network;
    std::shared_ptr<WebModemPrivileged> privileged;

private:
    TemporaryBundle m_bundle;
    std::vector<std::unique_ptr<ModemThreadTestRig>> m_modems;
    QList<std::shared_ptr<QRV_Framework_Module_ModemConnect>> m_threads;
    std::shared_ptr<FrameworkTestThread> m_caller;
    std::shared_ptr<FrameworkTestThread> m_recorder;
    QRV_Framework_Storage_SubscriptionSet m_subscriptions;
};
