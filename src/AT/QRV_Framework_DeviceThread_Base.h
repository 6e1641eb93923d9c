// The common base of the modem threads: a framework thread that serves one plugged device, described by
// its device record (Main). The AT modem thread derives from it, and so does the device layer's
// web-interface thread.
//
// Before it serves, a modem thread launches the device's module threads; when one fails it quits at once,
// and its clean-up stops the ones that did start, last started first. Which threads those are is the
// device layer's business (its per-device tables): the modem start hands the launch and the stop to the
// thread before it launches it (SetModuleThreads). A thread made without them (a test building a modem
// thread over the simulator's ptys) starts none.
#pragma once

#include "AT/DeviceRecord.h"
#include "Core/QRV_Framework_Thread.h"

#include <functional>

class QRV_Framework_DeviceThread_Base : public QRV_Framework_Thread {
public:
    // How the device's module threads are launched and stopped; either may be empty.
    struct ModuleThreads {
        // Launches them in order; NO when one did not start.
        std::function<bool(const DeviceRecordRef&)> launch;
        // Tells them to quit, last started first, without waiting.
        std::function<void(const DeviceRecordRef&)> stop;
    };

    // QRV_Framework_Thread_Modem_Init: keeps the record (a reference of its own).
    explicit QRV_Framework_DeviceThread_Base(DeviceRecordRef record);
    ~QRV_Framework_DeviceThread_Base() override;

    const DeviceRecordRef& Main() const { return m_main; }

    // Given by the modem start before the launch; read only on the thread afterwards.
    void SetModuleThreads(ModuleThreads threads) { m_moduleThreads = std::move(threads); }

    // Launches the module threads, then serves until quit; when a module thread fails to launch the
    // thread quits at once (its clean-up stops the ones that did start).
    void QRV_Framework_Thread_Run() override;

protected:
    // YES when all module threads started (also when there are none).
    bool _LaunchThreads();
    // Tells the device's module threads to quit, last started first, without waiting for them.
    void _KillThreads();

private:
    DeviceRecordRef m_main;
    ModuleThreads m_moduleThreads;
};
