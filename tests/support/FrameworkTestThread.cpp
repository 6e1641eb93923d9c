/*
 * Lets a test drive a real framework thread and see what it was told. start() launches it, run()
 * queues a function as a command, and the overridden notification handler appends to a list that
 * the test reads as a copy. The mutex guards that list because handler and test are on different
 * threads.
 */
#include "support/FrameworkTestThread.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <chrono>

void ensureCoreApplication() {
    if (QCoreApplication::instance()) return;
    // Static because QCoreApplication keeps referring to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "framework-test";
    static char* argv[] = {name, nullptr};
    // Lives until the process ends, like an application's.
    new QCoreApplication(argc, argv);
}

std::shared_ptr<FrameworkTestThread> FrameworkTestThread::start() {
    ensureCoreApplication();
    QRV_Framework_Thread::QRV_Framework_Init();
    auto thread = std::make_shared<FrameworkTestThread>();
    EXPECT_TRUE(thread->QRV_Framework_Thread_Launch());
    return thread;
}

void FrameworkTestThread::run(const std::function<void()>& function) {
    QRV_Framework_Thread_RunCommand(QRV_Framework_MakeCommand(
        QRV_Framework_Command_RunInvocation, "Invocation", QRV_Framework_MakeInvocation(function)));
}

std::vector<FrameworkTestThread::Notification> FrameworkTestThread::notifications() const {
    std::lock_guard lock(m_mutex);
    return m_notifications;
}

bool FrameworkTestThread::waitForNotifications(std::size_t count, int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    // The condition is tested before waiting, so notifications that came earlier count and a count
    // already reached returns at once.
    return m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_notifications.size() >= count; });
}

void FrameworkTestThread::clearNotifications() {
    std::lock_guard lock(m_mutex);
    m_notifications.clear();
}

void FrameworkTestThread::stop() {
    QRV_Framework_Thread_Quit();
    if (QThread* system = GetSystemThread()) system->wait();
}

void FrameworkTestThread::QRV_Framework_Thread_Process() {
    // Counted before the packages are handled, so what the first pass delivers carries 1.
    ++m_pass;
    QRV_Framework_Thread::QRV_Framework_Thread_Process();
}

void FrameworkTestThread::QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                                     const QString& element, const QVariant& value) {
    std::lock_guard lock(m_mutex);
    m_notifications.push_back({node, element, value, QThread::currentThread(), m_pass});
    m_arrived.notify_all();
}
