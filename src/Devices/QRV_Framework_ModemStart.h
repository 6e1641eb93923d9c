// The modem start and unplug, and the per-device module tables of AT modems: the device layer's side of
// the modem threads (AT/QRV_Framework_DeviceThread_Base.h is the thread's own side).
//
// The start makes the modem's node under "/Modems" ("%08x" from a process-wide counter whose values are
// never reused), fills the record's "Modem ID" and "Modem Storage" and the node's "Modem Device" and
// "Modem Quirks", and launches a modem thread of the class it is given (looked up among the classes
// registered with RegisterModemThreadClass), handing it the launch and stop of the device's module
// threads (the per-device tables of Devices/QRV_Framework_PerDeviceClasses.h: the web-interface table
// for a record with a "HuaweiHTTP Thread", else the AT table).
#pragma once

#include "AT/DeviceRecord.h"
#include "AT/QRV_Framework_DeviceThread_Base.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Storage.h"

#include <functional>
#include <memory>

struct QRV_Framework_PerDeviceClasses;

// Makes a modem thread object for a device record (QRV_Framework_Thread_Modem_Init:); nullptr when it
// cannot be made.
using QRV_Framework_DeviceThreadFactory =
    std::function<std::shared_ptr<QRV_Framework_DeviceThread_Base>(const DeviceRecordRef&)>;

class QRV_Framework_ModemStart {
public:
    // The class-table set-up of the modem thread classes: makes "/Modems" once (QRV_Framework_Modem_Storage).
    // Answers whether the node exists. Needs the storage tree.
    static bool QRV_Framework_Init(const QRV_Framework_Class& cls);

    // Class name -> factory. Registering a name again replaces its factory.
    static void RegisterModemThreadClass(const QString& className, QRV_Framework_DeviceThreadFactory make);
    // The modem start: a new node "/Modems/%08x", the record's keys, the node's "Modem Device" and "Modem
    // Quirks", then the launch of a thread of the class. NO (and no node left) for an unknown class, when
    // the thread cannot be made and when its launch fails.
    static bool QRV_Framework_Thread_Modem_Start(const QString& threadClass, const DeviceRecordRef& record);
    // The device went away: tells its "HuaweiHTTP Thread", else its "Modem Thread", to quit, without
    // waiting. Nothing for a record whose modem was never started.
    static void QRV_Framework_Thread_Modem_Unplugged(const DeviceRecordRef& record);

    // The AT modems' module table: registration (at start-up) and the table itself.
    static void QRV_Framework_Modem_RegisterPerDeviceModule_AT(const QRV_Framework_ClassRef& cls);
    static const QRV_Framework_PerDeviceClasses& PerDeviceClasses_AT();
};

// "/Modems", set once by the class-table set-up of the modem thread classes; nullptr before.
extern QRV_Framework_StorageRef& QRV_Framework_Modem_Storage;
