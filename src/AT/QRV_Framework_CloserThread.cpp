/*
 * Closes file descriptors on one detached background thread fed by a locked queue. CloseHandle
 * adds a descriptor and raises the state flag; run takes descriptors in order of arrival and
 * lowers the flag only once it finds the queue empty.
 */
#include "AT/QRV_Framework_CloserThread.h"

#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include <unistd.h>

QRV_Framework_CloserThread& QRV_Framework_CloserThread::Instance() {
    static QRV_Framework_CloserThread* instance = nullptr;
    std::lock_guard lock(QRV_Framework_GlobalMutex());
    if (!instance) {
        // Lives (with its thread) until the process ends.
        instance = new QRV_Framework_CloserThread();
        // Started after the pointer is assigned, since the new thread reads it without taking the
        // global mutex.
        std::thread([] { instance->run(); }).detach();
    }
    return *instance;
}

QRV_Framework_CloserThread::QRV_Framework_CloserThread() = default;

void QRV_Framework_CloserThread::Class_CloseHandle(int fd) {
    Instance().CloseHandle(fd);
}

void QRV_Framework_CloserThread::CloseHandle(int fd) {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(fd);
    m_state = 1;
    m_condition.notify_all();
}

std::size_t QRV_Framework_CloserThread::PendingCount() {
    std::lock_guard lock(m_mutex);
    // A descriptor that run has already taken is no longer counted, though it may still be waiting
    // to be closed.
    return m_queue.size();
}

void QRV_Framework_CloserThread::run() {
    QRV_Framework_SetThreadName(QStringLiteral("Closer"));
    for (;;) {
        int fd;
        {
            std::unique_lock lock(m_mutex);
            m_condition.wait(lock, [this] { return m_state == 1; });
            if (m_queue.empty()) {
                m_state = 0;
                continue;
            }
            fd = m_queue.front();
            m_queue.pop_front();
        }
        // Slept without the lock, so CloseHandle is not held up. The pause applies to each
        // descriptor in turn: three queued together close after about one, two and three seconds.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        QRV_Log(QRV_Log_Trace, "About to close filehandle %d", fd);
        if (::close(fd) == 0) {
            QRV_Log(QRV_Log_Trace, "Closed filehandle %d", fd);
        } else {
            // Saved before logging, which may change errno.
            const int error = errno;
            QRV_Log(QRV_Log_Trace, "Failed to close filehandle %d: %s", fd, std::strerror(error));
        }
    }
}
