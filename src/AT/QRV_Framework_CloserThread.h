// The closer: file descriptors of serial ports are never closed on the thread that used them. A plain
// system thread closes them in the background, one at a time and one second after each hand-over, so a
// descriptor number is not reused while the serial-port I/O thread may still have it in its wait set.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

class QRV_Framework_CloserThread {
public:
    // The singleton, made (with its thread) on first use under the framework's global mutex.
    static QRV_Framework_CloserThread& Instance();

    // Queues the descriptor with the singleton.
    static void Class_CloseHandle(int fd);
    // Queues the descriptor; the thread closes it about a second later.
    void CloseHandle(int fd);

    // How many descriptors wait (diagnostics and tests).
    std::size_t PendingCount();

private:
    QRV_Framework_CloserThread();
    void run();

    std::mutex m_mutex;
    std::condition_variable m_condition;
    int m_state = 0;   // 1: the queue may hold work
    std::deque<int> m_queue;
};
