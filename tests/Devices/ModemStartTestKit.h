// What the modem-start tests share: waiting for an effect, and a modem on a simulator of its own with the
// record the USB watcher would make, started and unplugged as the device layer does.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"
#include "AT/DeviceRecord.h"
#include "Devices/QRV_Framework_ModemStart.h"
#include "Devices/QRV_Framework_Device_Base.h"
#include "support/ModemSimulator.h"
#include "support/ModemThreadTestRig.h"

#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

template <class Predicate>
// The bound only ends a test whose effect never comes; it is generous for a loaded machine.
inline bool eventually(Predicate predicate, int timeoutMs = 60000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A modem on a simulator of its own: the record as the USB watcher makes it.
struct Modem {
    ModemSimulator sim{ModemThreadTestRig::twoPortScenario()};
    DeviceRecordRef record;

    explicit Modem(const QString& key = QStringLiteral("USB 12d1:1001 (3:5)"),
                   const std::shared_ptr<QRV_Framework_Device_Base>& watcher = nullptr) {
        QString error;
        EXPECT_TRUE(sim.start(&error)) << error.toStdString();
        record = std::make_shared<DeviceRecord>(QVariantMap{
            {QStringLiteral("Key"), key},
            {QStringLiteral("Application Port"), sim.slavePath(0)},
            {QStringLiteral("Modem Port"), sim.slavePath(1)},
        });
        if (watcher) record->setValue(QStringLiteral("Instance"), QRV::wrap(watcher));
    }
    ~Modem() {
        // A test that failed half-way still ends its threads before the simulator goes.
        if (const auto thread = modemThread()) {
            QRV_Framework_ModemStart::QRV_Framework_Thread_Modem_Unplugged(record);
            if (QThread* system = thread->GetSystemThread()) system->wait(60000);
        }
        sim.stop();
    }
    bool start() { return QRV_Framework_ModemStart::QRV_Framework_Thread_Modem_Start("QRV_Framework_Thread_Modem", record); }
    QString path() const { return record->value(QStringLiteral("Modem ID")).toString(); }
    QRV_Framework_StorageRef node() const {
        return QRV::objectAs<QRV_Framework_Storage>(record->value(QStringLiteral("Modem Storage")));
    }
    QRV_Framework_ThreadRef modemThread() const {
        return QRV::objectAs<QRV_Framework_Thread>(record->value(QStringLiteral("Modem Thread")));
    }
    QVariantList perDeviceThreads() const {
        std::lock_guard lock(record->Mutex());
        return record->value(QStringLiteral("Per Device Threads")).toList();
    }
    // Unplugs and waits until the modem thread has ended and its node is gone.
    bool unplug() {
        const QRV_Framework_ThreadRef thread = modemThread();
        QRV_Framework_ModemStart::QRV_Framework_Thread_Modem_Unplugged(record);
        if (thread && thread->GetSystemThread() && !thread->GetSystemThread()->wait(60000)) return false;
        return eventually([&] { return !QRV_Framework_Storage::Class_GetNode(path()); });
    }
};
