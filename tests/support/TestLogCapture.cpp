/*
 * Collects log entries through a sink and lets a test query them or block until a message arrives.
 * The sink and the readers meet in one state, whose mutex guards the list. Each new entry wakes
 * the waiters, which then count again.
 */
#include "support/TestLogCapture.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

struct TestLogCapture::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<QRV_Framework_Log_Entry> entries;

    // The caller holds the mutex: count and waitFor lock it first, and locking it again here would
    // deadlock.
    int countLocked(const QString& text) const {
        int n = 0;
        for (const auto& entry : entries) n += entry.message.contains(text) ? 1 : 0;
        return n;
    }
};

TestLogCapture::TestLogCapture() : m_state(std::make_shared<State>()) {
    QRV_Framework_Log_SetApplicationSink([state = m_state](const QRV_Framework_Log_Entry& entry) {
        std::lock_guard lock(state->mutex);
        state->entries.push_back(entry);
        state->changed.notify_all();
    });
}

TestLogCapture::~TestLogCapture() {
    QRV_Framework_Log_SetApplicationSink({});
}

std::vector<QRV_Framework_Log_Entry> TestLogCapture::entries() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->entries;
}

QStringList TestLogCapture::messages(int level) const {
    std::lock_guard lock(m_state->mutex);
    QStringList out;
    for (const auto& entry : m_state->entries) {
        if (level < 0 || entry.level == level) out.append(entry.message);
    }
    return out;
}

int TestLogCapture::count(const QString& text) const {
    std::lock_guard lock(m_state->mutex);
    return m_state->countLocked(text);
}

bool TestLogCapture::waitFor(const QString& text, int timeoutMs, int n) const {
    std::unique_lock lock(m_state->mutex);
    // The count is checked before the first wait, so a message captured earlier satisfies it at
    // once. Waiting releases the mutex, which lets the sink add entries.
    return m_state->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [&] { return m_state->countLocked(text) >= n; });
}

void TestLogCapture::clear() {
    std::lock_guard lock(m_state->mutex);
    m_state->entries.clear();
}
