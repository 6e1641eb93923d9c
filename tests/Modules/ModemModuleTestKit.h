// Shared helpers of the modem module tests over the simulator: waiting for a node's key, counting the
// commands the modem saw, a manual clock for the scope of a test, and running a combined module on a
// client thread of the test rig.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_Value.h"
#include "support/FrameworkTestThread.h"
#include "support/ModemSimulator.h"
#include "support/ModemThreadTestRig.h"

#include <QtCore/QThread>

#include <chrono>
#include <functional>
#include <memory>

namespace modem_module_kit {

// Waits until the key holds a value equal to the expected one (an absent expectation: until it is absent).
inline bool waitForValue(const QRV_Framework_StorageRef& node, const QString& key, const QVariant& expected,
                         int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const QVariant value = node->objectForKey(key);
        if (expected.isValid() ? QRV::equal(value, expected) : !value.isValid()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        QThread::msleep(5);
    }
}

// How many times the modem received exactly this command line.
inline int commandCount(const ModemSimulator& sim, const QByteArray& line) {
    return int(sim.receivedCommands().count(line));
}

// Waits until the modem received the command line at least n times.
inline bool waitForCommandCount(const ModemSimulator& sim, const QByteArray& line, int n,
                                int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (commandCount(sim, line) < n) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QThread::msleep(5);
    }
    return true;
}

// The received commands that begin with the prefix, in order.
inline QList<QByteArray> commandsStartingWith(const ModemSimulator& sim, const QByteArray& prefix) {
    QList<QByteArray> found;
    for (const QByteArray& line : sim.receivedCommands())
        if (line.startsWith(prefix)) found.append(line);
    return found;
}

class ManualClock {
public:
    ManualClock() : clock(std::make_shared<QRV_ManualClock>()) { QRV_Clock::install(clock); }
    ~ManualClock() { QRV_Clock::install(nullptr); }
    std::shared_ptr<QRV_ManualClock> clock;
};

// A combined module of type T made on a client thread of the rig (whose current modem is the rig's node),
// as the combined thread makes its modules; dropped on that thread again.
template <class T> class ModuleOnClient {
public:
    explicit ModuleOnClient(ModemThreadTestRig& rig) : client(rig.makeClient()) {
        client->run([this] {
            module = std::make_shared<T>();
            module->DivertSubscriptions();
        });
    }
    ~ModuleOnClient() {
        client->run([this] { module.reset(); });
        client->stop();
    }
    template <class R> R onThread(const std::function<R(T&)>& read) {
        R result{};
        client->run([&] { result = read(*module); });
        return result;
    }

    std::shared_ptr<FrameworkTestThread> client;
    std::shared_ptr<T> module;
};

} // namespace modem_module_kit
