#include "AT/QRV_Framework_DeviceThread_Base.h"

#include "Core/QRV_Framework_Assert.h"

QRV_Framework_DeviceThread_Base::QRV_Framework_DeviceThread_Base(DeviceRecordRef record) : m_main(std::move(record)) {
    QRV_Assert(m_main);
}

QRV_Framework_DeviceThread_Base::~QRV_Framework_DeviceThread_Base() = default;

void QRV_Framework_DeviceThread_Base::QRV_Framework_Thread_Run() {
    if (!_LaunchThreads()) {
        // Not served at all: the clean-up stops the module threads that did start.
        QRV_Framework_Thread_Quit();
        return;
    }
    // An unplug during the launch has set Quit already; the loop then ends at once.
    QRV_Framework_Thread::QRV_Framework_Thread_Run();
}

bool QRV_Framework_DeviceThread_Base::_LaunchThreads() {
    return !m_moduleThreads.launch || m_moduleThreads.launch(m_main);
}

void QRV_Framework_DeviceThread_Base::_KillThreads() {
    if (m_moduleThreads.stop) m_moduleThreads.stop(m_main);
}
