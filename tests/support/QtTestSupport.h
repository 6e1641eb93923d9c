// Small pieces that tests driving Qt share: an application object for the whole test program, and
// processing the calling thread's events until a condition holds.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

// Makes the application object (QApplication, QGuiApplication or QCoreApplication) before the first test
// and destroys it after the last. Register it with QRV_TEST_ENVIRONMENT (support/TestFileEnvironment.h).
template <class Application>
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_app = new Application(m_argc, m_argv); }
    void TearDown() override { delete m_app; }

private:
    int m_argc = 1;
    char m_name[8] = "test";
    char* m_argv[2] = {m_name, nullptr};
    Application* m_app = nullptr;
};

// Processes the calling thread's events until the condition holds (YES) or the time is up (NO).
inline bool pumpUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds within = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}
