/*
 * Keeps registrations, posted power changes and acknowledgements in one process-wide state behind
 * a single mutex, so that a test can play the system's part. simPost numbers a change, notes which
 * holding registrations owe an answer and queues the message on each receiver's thread. The
 * receiver answers through allowPowerChange, which strikes it off the pending set, records the
 * time and wakes simWaitForAcknowledgement. A change counts as acknowledged when it had at least
 * one holder and none is left pending.
 */
#include "Platform/Power/QRV_PlatformPowerSim.h"

#include "Platform/Foundation/QRV_Clock.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QThread>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace {

class SimRegistration;

// holders keeps the number asked at posting while pending shrinks with each answer. Without it, a
// change that nobody was asked about would look the same as one that is fully answered.
struct Change {
    int holders = 0;
    std::set<int> pending;
};

struct SimState {
    std::mutex mutex;
    std::condition_variable changed;
    int nextRegistration = 1;
    quint64 nextArgument = 1;
    std::map<int, SimRegistration*> registrations;
    std::map<quint64, Change> changes;
    QList<QRV_PlatformPower::SimAcknowledgement> acknowledgements;
    // The original system waits 30 seconds for an answer to its will-sleep notice.
    qint64 holdLimitMs = 30000;
};

SimState& state() {
    // Never deleted, so a registration destroyed during static destruction still finds a live
    // mutex and map.
    static SimState* const s = new SimState;
    return *s;
}

class SimRegistration : public QRV_PlatformPower::Registration {
public:
    // The context object belongs to the constructing thread, so the callback runs there and needs
    // that thread's event loop.
    SimRegistration(bool holds, QRV_PlatformPower::Callback callback)
        : m_holds(holds), m_callback(std::move(callback)), m_context(new QObject) {
        SimState& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        m_number = s.nextRegistration++;
        s.registrations[m_number] = this;
    }

    ~SimRegistration() override {
        {
            SimState& s = state();
            std::lock_guard<std::mutex> lock(s.mutex);
            s.registrations.erase(m_number);
        }
        // By now simPost can no longer reach this object. A QObject must not be deleted from a
        // foreign thread while its own may be delivering events to it, so in that case its own
        // event loop deletes it.
        if (m_context->thread() == QThread::currentThread()) delete m_context;
        else m_context->deleteLater();
    }

    bool allowPowerChange(quint64 argument) override {
        SimState& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        const auto it = s.changes.find(argument);
        // erase returns 0 for a registration that was not asked or has already answered, so an
        // answer counts once. With pending {1, 2}, registration 1 leaves {2}; its second try
        // returns false and records nothing.
        if (it == s.changes.end() || it->second.pending.erase(m_number) == 0) return false;
        s.acknowledgements.append({argument, m_number, QRV_Clock::current().monotonicMs()});
        s.changed.notify_all();
        return true;
    }

    bool holds() const { return m_holds; }
    int number() const { return m_number; }

    // Called with the state's lock held, so the registration cannot go while the message is posted; the
    // posted call dies with the context object.
    void post(quint32 message, quint64 argument) {
        // The queued call carries its own copy, so it does not touch this registration when it
        // runs.
        QRV_PlatformPower::Callback callback = m_callback;
        QMetaObject::invokeMethod(
            m_context, [callback, message, argument] { callback(message, argument); }, Qt::QueuedConnection);
    }

private:
    bool m_holds;
    QRV_PlatformPower::Callback m_callback;
    QObject* m_context;
    int m_number = 0;
};

} // namespace

namespace QRV_PlatformPowerSim {

std::unique_ptr<QRV_PlatformPower::Registration> registerForSystemPower(QRV_PlatformPower::Callback callback) {
    return std::make_unique<SimRegistration>(true, std::move(callback));
}

std::unique_ptr<QRV_PlatformPower::Registration> observeWake(std::function<void()> callback) {
    return std::make_unique<SimRegistration>(false, [callback](quint32 message, quint64) {
        if (message == QRV_PlatformPower::SystemHasPoweredOn) callback();
    });
}

qint64 sleepHoldLimitMs() {
    SimState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.holdLimitMs;
}

} // namespace QRV_PlatformPowerSim

// With two holders and one observer, SystemWillSleep sets holders to 2 with two numbers pending,
// and the observer hears nothing. SystemHasPoweredOn reaches all three but leaves holders at 0, so
// simIsAcknowledged stays false for it.
quint64 QRV_PlatformPower::simPost(quint32 message) {
    SimState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const quint64 argument = s.nextArgument++;
    const bool held = message == CanSystemSleep || message == SystemWillSleep;
    Change& change = s.changes[argument];
    for (const auto& [number, registration] : s.registrations) {
        if (registration->holds()) {
            if (held) {
                ++change.holders;
                change.pending.insert(number);
            }
            registration->post(message, argument);
        } else if (message == SystemHasPoweredOn) {
            registration->post(message, argument);
        }
    }
    return argument;
}

int QRV_PlatformPower::simHolders(quint64 argument) {
    SimState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto it = s.changes.find(argument);
    return it == s.changes.end() ? 0 : it->second.holders;
}

bool QRV_PlatformPower::simIsAcknowledged(quint64 argument) {
    SimState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto it = s.changes.find(argument);
    return it != s.changes.end() && it->second.holders > 0 && it->second.pending.empty();
}

bool QRV_PlatformPower::simWaitForAcknowledgement(quint64 argument, int timeoutMs) {
    SimState& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    // The condition is tested before the first wait too, so an answer that came early is not
    // missed. False means the time ran out.
    return s.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        const auto it = s.changes.find(argument);
        return it != s.changes.end() && it->second.holders > 0 && it->second.pending.empty();
    });
}

QList<QRV_PlatformPower::SimAcknowledgement> QRV_PlatformPower::simAcknowledgements() {
    SimState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.acknowledgements;
}

int QRV_PlatformPower::simRegistrationCount() {
    SimState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    int count = 0;
    // Registrations made by observeWake do not hold sleep and are left out of the count.
    for (const auto& entry : s.registrations) count += entry.second->holds() ? 1 : 0;
    return count;
}

void QRV_PlatformPower::simSetSleepHoldLimitMs(qint64 ms) {
    SimState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.holdLimitMs = ms;
}

// Registrations stay, as their owners still have them, and so do both counters: a late answer to a
// change from before the reset finds no entry instead of matching a newer change.
void QRV_PlatformPower::simReset() {
    SimState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.changes.clear();
    s.acknowledgements.clear();
    s.holdLimitMs = 30000;
}
