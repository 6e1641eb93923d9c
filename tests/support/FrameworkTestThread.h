// A framework thread for tests. It runs on a system thread of its own, records every storage notification
// it is told (node, element, value, the system thread it arrived on and the queue pass that brought it) and
// runs test code on itself, so a test can subscribe, send commands and look at what arrived, in the order
// it arrived.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"

#include <QtCore/QVariant>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QThread;

// Makes the QCoreApplication that framework threads need, once per process.
void ensureCoreApplication();

class FrameworkTestThread : public QRV_Framework_Thread {
public:
    struct Notification {
        QRV_Framework_StorageRef node;
        QString element;          // null for node events
        QVariant value;           // absent when removed or never set
        QThread* systemThread = nullptr;
        int pass = 0; // which of the thread's queue passes delivered it
    };

    // A launched thread (the test fails when it cannot be launched).
    static std::shared_ptr<FrameworkTestThread> start();

    // Runs the function on this thread and waits for it.
    void run(const std::function<void()>& function);
    // Waits until the thread has processed every package queued before this call.
    void drain() { run([] {}); }

    std::vector<Notification> notifications() const;
    // Waits until at least count notifications have arrived; answers whether they did in time.
    bool waitForNotifications(std::size_t count, int timeoutMs = 5000) const;
    void clearNotifications();

    // Quits and waits until the system thread has ended.
    void stop();

    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node, const QString& element,
                                                    const QVariant& value) override;
    void QRV_Framework_Thread_Process() override;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    std::vector<Notification> m_notifications;
    int m_pass = 0; // read and written on the thread only
};
