// The common base of the modem threads: a framework thread that serves one plugged device, described by
// its device record (Main). The AT modem thread derives from it.
//
// The class side holds the modem start and unplug: the start makes the modem's node under "/Modems"
// ("%08x" from a process-wide counter whose values are never reused), fills the record's "Modem ID" and
// "Modem Storage" and the node's "Modem Device" and "Modem Quirks", and launches the modem thread of the
// class it is given (looked up among the classes registered with RegisterModemThreadClass). Before it
// serves, a modem thread launches the device's module threads of the per-device table (see
// Devices/QRV_Framework_PerDeviceClasses.h); when one fails it quits at once. Its clean-up stops them
// again, last started first.
#pragma once

#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"
#include "Devices/DeviceRecord.h"

#include <functional>
#include <memory>

class QRV_Framework_DeviceThread_Base;
struct QRV_Framework_PerDeviceClasses;

// Makes a modem thread object for a device record (QRV_Framework_Thread_Modem_Init:); nullptr when it
// cannot be made.
using QRV_Framework_DeviceThreadFactory =
    std::function<std::shared_ptr<QRV_Framework_DeviceThread_Base>(const DeviceRecordRef&)>;

class QRV_Framework_DeviceThread_Base : public QRV_Framework_Thread {
public:
    // Keeps the record (a reference of its own).
    explicit QRV_Framework_DeviceThread_Base(DeviceRecordRef record);
    ~QRV_Framework_DeviceThread_Base() override;

    const DeviceRecordRef& Main() const { return m_main; }

    // Launches the module threads, then serves until quit; when a module thread fails to launch the
    // thread quits at once (its clean-up stops the ones that did start).
    void QRV_Framework_Thread_Run() override;

    // --- Class side -------------------------------------------------------------------------------------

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

protected:
    // Launches the module threads of the web-interface table when the record has a "HuaweiHTTP Thread",
    // else of the AT table; YES when all started.
    bool _LaunchThreads();
    // Tells the device's module threads ("Per Device Threads" of the record) to quit, last started first,
    // without waiting for them.
    void _KillThreads();

private:
    DeviceRecordRef m_main;
};

// "/Modems", set once by the class-table set-up of the modem thread classes; nullptr before.
extern QRV_Framework_StorageRef& QRV_Framework_Modem_Storage;
