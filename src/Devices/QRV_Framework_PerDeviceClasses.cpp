/*
 * Keeps the two tables of module thread classes, and starts and stops a device's module threads. A
 * launch walks a table, has each class in turn make and launch a thread, and appends it to the
 * record's list; a stop empties that list from the end. The launch holds the registry lock
 * throughout and takes the record's mutex inside it for short list updates, while the stop takes
 * the record's mutex alone.
 */
#include "Devices/QRV_Framework_PerDeviceClasses.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Thread.h"
#include "Core/QRV_Framework_Log.h"

#include <mutex>

const QString QRV_Framework_Operation_DeviceThread_Init = QStringLiteral("QRV_Framework_DeviceThread_Init:");
const QString QRV_Framework_Operation_DeviceThread_LaunchClass =
    QStringLiteral("QRV_Framework_DeviceThread_LaunchClass:onDevice:");

namespace {
const QString kPerDeviceThreads = QStringLiteral("Per Device Threads");
}

std::mutex& _QRV_Framework_PerDeviceClasses_Mutex() {
    // Made on first use under the framework's global lock, so two first users agree on one lock.
    static std::mutex* mutex = nullptr;
    std::lock_guard lock(QRV_Framework_GlobalMutex());
    // Never deleted, so a thread still running while the process ends can lock it.
    if (!mutex) mutex = new std::mutex();
    return *mutex;
}

QRV_Framework_PerDeviceClasses& _QRV_Framework_PerDeviceClasses_AT() {
    static QRV_Framework_PerDeviceClasses PerDeviceClasses;
    return PerDeviceClasses;
}

QRV_Framework_PerDeviceClasses& _QRV_Framework_PerDeviceClasses_HuaweiHTTP() {
    static QRV_Framework_PerDeviceClasses PerDeviceClasses;
    return PerDeviceClasses;
}

const QRV_Framework_PerDeviceClasses& PerDeviceClasses_HuaweiHTTP() {
    return _QRV_Framework_PerDeviceClasses_HuaweiHTTP();
}

void QRV_Framework_RegisterPerDeviceModule(const QRV_Framework_ClassRef& cls, QRV_Framework_PerDeviceClasses& table) {
    QRV_Assert(cls);
    QRV_Log(QRV_Log_Calls, "Registering per-device module %@", cls->name);
    // Checked at registration, so that a launch can perform the operation without asking first.
    QRV_AssertObject(cls->answers(QRV_Framework_Operation_DeviceThread_Init), cls->name);
    QRV_AssertObject(cls->answers(QRV_Framework_Operation_DeviceThread_LaunchClass), cls->name);

    std::lock_guard lock(_QRV_Framework_PerDeviceClasses_Mutex());
    // Compares names, not pointers, because ClassRefOf can give a new object for the same class. A
    // duplicate entry would start two threads of that class for each modem.
    for (unsigned i = 0; i < table.count; ++i) {
        if (table.classes[i]->name == cls->name) return;
    }
    // The tables are filled from the program's own class table, so running out of slots is a mistake
    // in the program, not something a user can cause.
    QRV_AssertObject(table.count < QRV_Framework_PerDeviceClasses::kMaxClasses, cls->name);
    // Slots 0 to count - 1 are in use. With count at 127 the class still fits, in slot 127, and
    // count becomes 128, which is full.
    table.classes[table.count++] = cls;
}

bool QRV_Framework_LaunchPerDeviceThreads(const DeviceRecordRef& record, const QRV_Framework_PerDeviceClasses& table) {
    QRV_Assert(record);
    QRV_Log(QRV_Log_Calls, "Launching the per-device threads of %@", record->value(QStringLiteral("Key")));
    {
        std::lock_guard lock(record->Mutex());
        if (!record->value(kPerDeviceThreads).isValid()) record->setValue(kPerDeviceThreads, QVariantList());
    }

    // The record's mutex was released above, so the order is registry lock first, record mutex
    // second. Code that nests them the other way round could deadlock with this loop.
    std::lock_guard lock(_QRV_Framework_PerDeviceClasses_Mutex());
    for (unsigned i = 0; i < table.count; ++i) {
        const QRV_Framework_ClassRef& cls = table.classes[i];
        // A modem found while the application ends gets no more module threads; its modem thread then
        // stops the ones it has.
        if (QRV_Framework_Thread::IsShuttingDown()) {
            QRV_Log(QRV_Log_Milestone, "Per-device thread %@ not started: the application is quitting",
                    cls->name);
            return false;
        }
        const auto thread = QRV::objectAs<QRV_Framework_Thread>(
            cls->perform(QRV_Framework_Operation_DeviceThread_LaunchClass, {QRV::wrap(record)}));
        // Threads already started stay on the list for the stop to find. With classes A, B and C
        // and B failing, the list holds A's thread and C is not tried.
        if (!thread) {
            if (QRV_Framework_Thread::IsShuttingDown())
                QRV_Log(QRV_Log_Milestone, "Per-device thread %@ not started: the application is quitting",
                        cls->name);
            else
                QRV_Log(QRV_Log_Error, "Per-device thread %@ did not start; the later ones are not started",
                        cls->name);
            return false;
        }
        // toList gives a copy, so the list is read, extended and written back; the mutex keeps
        // another change from getting lost in between.
        std::lock_guard recordLock(record->Mutex());
        QVariantList threads = record->value(kPerDeviceThreads).toList();
        threads.append(QRV::wrap(thread));
        record->setValue(kPerDeviceThreads, threads);
    }
    return true;
}

void QRV_Framework_KillPerDeviceThreads(const DeviceRecordRef& record) {
    QRV_Assert(record);
    QRV_Log(QRV_Log_Calls, "Stopping the per-device threads of %@", record->value(QStringLiteral("Key")));
    // Each round takes one thread off under the mutex but calls quit after releasing it, so the
    // call cannot block on a lock held here. A list of A, B, C is told C, B, A. A missing list
    // reads as empty, so a repeated call does nothing.
    for (;;) {
        QRV_Framework_ThreadRef thread;
        {
            std::lock_guard lock(record->Mutex());
            QVariantList threads = record->value(kPerDeviceThreads).toList();
            if (threads.isEmpty()) return;
            thread = QRV::objectAs<QRV_Framework_Thread>(threads.takeLast());
            record->setValue(kPerDeviceThreads, threads);
        }
        if (thread) thread->QRV_Framework_Thread_Quit();
    }
}
