#include "Core/QRV_Framework_FirstPaint.h"

#include "Platform/Foundation/QRV_StartHeap.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

std::mutex g_mutex;
std::condition_variable g_done;
bool g_pending = false;
std::chrono::steady_clock::time_point g_deadline;

} // namespace

void QRV_Framework_FirstPaint_Expect(int deadlineMs) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_pending = true;
    g_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
}

void QRV_Framework_FirstPaint_Done() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_pending = false;
    }
    g_done.notify_all();
    // The start is over: what it left unused of its heap growth goes back to the heap.
    QRV_StartHeap_End();
}

void QRV_Framework_FirstPaint_Wait() {
    std::unique_lock<std::mutex> lock(g_mutex);
    if (!g_done.wait_until(lock, g_deadline, [] { return !g_pending; }))
        // The deadline passed: later waits do not wait again.
        g_pending = false;
}
