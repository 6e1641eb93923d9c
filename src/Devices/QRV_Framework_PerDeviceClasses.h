// The per-device module tables: the module thread classes that every plugged modem gets one thread of,
// launched by its modem thread in registration order (the class table's order) and stopped again last
// first. One table serves AT modems, one web-interface modems; a class of the kind "All" is in both.
//
// A table entry is a class of the class registry that answers the two per-device operations
// (QRV_Framework_Thread_Device_Base::MakeClass gives them): "QRV_Framework_DeviceThread_Init:" (record
// -> a new thread) and "QRV_Framework_DeviceThread_LaunchClass:onDevice:" (record -> the launched thread
// or nothing).
//
// One registry lock guards both tables; a modem holds it while it launches its module threads, so the
// launches of two modems never interleave.
#pragma once

#include "Core/QRV_Framework_ClassTable.h"
#include "AT/DeviceRecord.h"

#include <mutex>

struct QRV_Framework_PerDeviceClasses {
    static constexpr unsigned kMaxClasses = 128;
    QRV_Framework_ClassRef classes[kMaxClasses];
    unsigned count = 0;
};

// Appends the class to the table unless a class of that name is in it already. A class without the two
// per-device operations, and a table that is full, are programming errors.
void QRV_Framework_RegisterPerDeviceModule(const QRV_Framework_ClassRef& cls, QRV_Framework_PerDeviceClasses& table);

// Launches one thread of every class of the table for the record, in table order, appending each to the
// record's "Per Device Threads" (made when missing). Stops at the first class whose thread does not start;
// answers YES only when all started.
bool QRV_Framework_LaunchPerDeviceThreads(const DeviceRecordRef& record, const QRV_Framework_PerDeviceClasses& table);

// Tells the record's "Per Device Threads" to quit, last first, taking each off the list; waits for none.
void QRV_Framework_KillPerDeviceThreads(const DeviceRecordRef& record);

// The two tables. Registration writes them at start-up; afterwards they are only read.
QRV_Framework_PerDeviceClasses& _QRV_Framework_PerDeviceClasses_AT();
QRV_Framework_PerDeviceClasses& _QRV_Framework_PerDeviceClasses_HuaweiHTTP();
const QRV_Framework_PerDeviceClasses& PerDeviceClasses_HuaweiHTTP();

// The registry lock of the tables.
std::mutex& _QRV_Framework_PerDeviceClasses_Mutex();

// The operation names of a per-device module thread class.
extern const QString QRV_Framework_Operation_DeviceThread_Init;
extern const QString QRV_Framework_Operation_DeviceThread_LaunchClass;
