// Captures the log entries of the process while it exists (through the application log sink, which sees
// every entry whatever the level mask), so a test can look at what was logged, in order.
#pragma once

#include "Core/QRV_Framework_Log.h"

#include <QtCore/QStringList>

#include <memory>
#include <vector>

class TestLogCapture {
public:
    TestLogCapture();
    ~TestLogCapture();
    TestLogCapture(const TestLogCapture&) = delete;
    TestLogCapture& operator=(const TestLogCapture&) = delete;

    std::vector<QRV_Framework_Log_Entry> entries() const;
    // The messages, optionally only those of one level.
    QStringList messages(int level = -1) const;
    // How many messages contain the text.
    int count(const QString& text) const;
    // Waits until at least n messages contain the text; answers whether they did in time.
    bool waitFor(const QString& text, int timeoutMs = 5000, int n = 1) const;
    void clear();

private:
    struct State;
    // Shared with the sink: a thread that took the sink just before it was removed may still call it.
    std::shared_ptr<State> m_state;
};
