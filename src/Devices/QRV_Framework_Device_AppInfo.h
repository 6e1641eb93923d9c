// Device progress reports: the device layer tells the project what happens to a plugged device (seen,
// record made or removed, storage switch, serial port found or lost, driver load requested), so that an
// application can show it. Reports go nowhere unless the project implements the hook.
#pragma once

#include <QtCore/QVariantMap>

class QRV_Framework_Device_AppInfo {
public:
    // Codes: 0 a USB device was seen, 1 its record was made, 2 it was removed, 3 a storage medium
    // triggered a switch, 4 the switching method was chosen, 5 a storage medium went away, 6 a serial port
    // was detected, 7 a serial port went away, 8 a driver load was requested.
    //
    // Hands {"Progress": code, "Info": info} to thread "Main" without waiting, where the project's hook is
    // called with the code and the information; nothing when there is no project or it lacks the hook.
    static void ReportProgress(int code, const QVariantMap& info);
};
