// An AT modem thread over the modem simulator's ptys, made as the modem start makes one: a device record
// that names the two ports by path, a modem node "/Modems/<n>" whose "Modem Device" is the record, and
// the modem thread launched on it. Client threads get the node as their current modem, so the AT client
// calls of Devices/QRV_Framework_Modem.h reach the simulator through real bytes.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "AT/DeviceRecord.h"
#include "AT/QRV_Framework_Thread_Modem.h"
#include "support/FrameworkTestThread.h"
#include "support/ModemSimulator.h"

#include <functional>
#include <memory>

class ModemThreadTestRig {
public:
    // Two ports; unsolicited results on port 1 (the application port).
    static ModemScenario twoPortScenario();

    explicit ModemThreadTestRig(const ModemScenario& scenario = twoPortScenario());
    ~ModemThreadTestRig();
    ModemThreadTestRig(const ModemThreadTestRig&) = delete;
    ModemThreadTestRig& operator=(const ModemThreadTestRig&) = delete;

    // Starts the simulator and the modem thread. adjustRecord may change the record's values before the
    // thread is made (another port path, no modem port). False, with the reason, when a step fails.
    bool start(QString* error = nullptr, const std::function<void(DeviceRecord&)>& adjustRecord = {});
    // Quits the modem thread and waits until it has ended; then stops the simulator.
    void stop();

    ModemSimulator& sim() { return *m_sim; }
    const DeviceRecordRef& record() const { return m_record; }
    const QRV_Framework_StorageRef& node() const { return m_node; }
    const std::shared_ptr<QRV_Framework_Thread_Modem>& thread() const { return m_thread; }

    // A launched framework thread whose current modem is this modem. The caller stops it.
    std::shared_ptr<FrameworkTestThread> makeClient();

private:
    std::unique_ptr<ModemSimulator> m_sim;
    DeviceRecordRef m_record;
    QRV_Framework_StorageRef m_node;
    std::shared_ptr<QRV_Framework_Thread_Modem> m_thread;
};
