/*
 * Keeps the device record a modem thread works on and, when that thread cleans up, empties the
 * record's list of module threads while telling them to quit.
 */
#include "Devices/QRV_Framework_DeviceThread_Base.h"

#include "Core/QRV_Framework_Assert.h"
#include "Debugging/QRV_Framework_Log.h"

QRV_Framework_DeviceThread_Base::QRV_Framework_DeviceThread_Base(DeviceRecordRef record) : m_main(std::move(record)) {
    QRV_Assert(m_main);
}

QRV_Framework_DeviceThread_Base::~QRV_Framework_DeviceThread_Base() = default;

void QRV_Framework_DeviceThread_Base::_KillThreads() {
    QRV_Log(QRV_Log_Calls, "Stopping the per-device threads");
    std::lock_guard lock(m_main->Mutex());
    QVariantList threads = m_main->value(QStringLiteral("Per Device Threads")).toList();
    while (!threads.isEmpty()) {
        if (const auto thread = QRV::objectAs<QRV_Framework_Thread>(threads.takeLast())) thread->QRV_Framework_Thread_Quit();
        // The loop shortens a copy, so the record follows only through this write: [A, B] becomes
        // [A], then empty.
        m_main->setValue(QStringLiteral("Per Device Threads"), threads);
    }
}
