// The common base of the modem threads: a framework thread that serves one plugged device, described by
// its device record (Main). The AT modem thread derives from it.
//
// Launching the device's module threads before serving and the modem start and unplug belong to the
// device layer, which builds them on this class; until then a modem thread can be made directly over a
// record that names its ports (tests do).
#pragma once

#include "Core/QRV_Framework_Thread.h"
#include "Devices/DeviceRecord.h"

class QRV_Framework_DeviceThread_Base : public QRV_Framework_Thread {
public:
    // Keeps the record (a reference of its own).
    explicit QRV_Framework_DeviceThread_Base(DeviceRecordRef record);
    ~QRV_Framework_DeviceThread_Base() override;

    const DeviceRecordRef& Main() const { return m_main; }

protected:
    // Tells the device's module threads ("Per Device Threads" of the record) to quit, last started first,
    // without waiting for them.
    void _KillThreads();

private:
    DeviceRecordRef m_main;
};
