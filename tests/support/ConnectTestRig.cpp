/*
 * Builds the simulated world in the constructor, launches the threads in start() and takes
 * everything down in reverse in the destructor. The manual clock and the simulated network are
 * installed globally, so they are in place before a modem or connect thread runs and go only after
 * those have stopped. Progress can be read in two ways: progress() looks at the node's present
 * value, while progressSeen() goes through what the recorder thread collected. The waiting
 * functions poll one or the other.
 */
#include "support/ConnectTestRig.h"

#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QThread>

#include <chrono>
#include <thread>

ConnectTestRig::ConnectTestRig(int modems, const ModemScenario& scenario)
    : m_bundle({{QStringLiteral("CFBundleName"), QStringLiteral("Ambrel")}}) {
    ensureCoreApplication();
    for (int i = 0; i < modems; ++i)
        m_modems.push_back(std::make_unique<ModemThreadTestRig>(scenario));
    clock = std::make_shared<QRV_ManualClock>();
    QRV_Clock::install(clock);
    network = std::make_shared<QRV_PlatformNetworkSim>(QString());
    QRV_PlatformNetwork::install(network);
    privileged = WebModemPrivileged::start(network);
}

ConnectTestRig::~ConnectTestRig() {
    stopConnectThreads();
    // The subscriptions were made on the recorder thread, so they are dropped there too, while it
    // still runs. Recorder and caller are null when start() was not called, and the caller also
    // when it failed.
    if (m_recorder) m_recorder->run([this] { m_subscriptions.clear(); });
    if (m_recorder) m_recorder->stop();
    if (m_caller) m_caller->stop();
    for (auto& modem : m_modems)
        modem->stop();
    privileged->stop();
    QRV_PlatformNetwork::install(nullptr);
    QRV_Clock::install(nullptr);
}

bool ConnectTestRig::start(QString* error, int creg) {
    m_recorder = FrameworkTestThread::start();
    for (size_t i = 0; i < m_modems.size(); ++i) {
        auto& modem = m_modems[i];
        if (!modem->start(error)) return false;
        if (beforeConnectThread) beforeConnectThread(int(i));
        // Published before the connect thread exists, so the thread finds the registration in the
        // node from its first look.
        if (creg >= 0) modem->node()->setObject(QRV::number(creg), QRV_Framework_Network_CREG_Key);
        // run() returns only once the subscription stands, so the first progress value of the
        // connect thread, launched next, is recorded as well.
        m_recorder->run(
            [&] { m_subscriptions.push_back(modem->node()->Subscribe(QRV_Framework_Connect_Progress_Key)); });
        const auto thread = QRV_Framework_Thread_Device_Base::QRV_Framework_DeviceThread_LaunchClass_onDevice(
            QRV_Framework_Thread_Device_Base::MakeClass<QRV_Framework_Module_ModemConnect>(
                QStringLiteral("QRV_Framework_Module_ModemConnect")),
            modem->record());
        // Appended even when the cast gives null, which keeps the positions equal to the modem
        // numbers; stopConnectThreads() skips such an entry.
        m_threads.append(std::dynamic_pointer_cast<QRV_Framework_Module_ModemConnect>(thread));
        if (!m_threads.last()) {
            if (error) *error = QStringLiteral("the connect thread did not start");
            return false;
        }
    }
    m_caller = m_modems.front()->makeClient();
    return true;
}

void ConnectTestRig::stopConnectThreads() {
    for (auto& thread : m_threads) {
        if (!thread) continue;
        thread->QRV_Framework_Thread_Quit();
        if (QThread* system = thread->GetSystemThread()) system->wait();
    }
    m_threads.clear();
}

int ConnectTestRig::progress(int modem) const {
    return int(QRV::toInt64(node(modem)->objectForKey(QRV_Framework_Connect_Progress_Key), -99));
}

QList<int> ConnectTestRig::progressSeen(int modem) const {
    QList<int> seen;
    for (const auto& n : m_recorder->notifications())
        if (n.node == node(modem) && n.element == QRV_Framework_Connect_Progress_Key &&
            QRV::isNumber(n.value))
            seen.append(int(QRV::toInt64(n.value)));
    return seen;
}

void ConnectTestRig::clearProgressSeen() {
    // Notifications already queued are recorded first and then cleared with the rest; otherwise
    // they would turn up after the clearing.
    m_recorder->drain();
    m_recorder->clearNotifications();
}

bool ConnectTestRig::waitForProgress(int value, int timeoutMs, qint64 stepMs, int modem) {
    // The deadline runs on the real clock, so advancing the manual one does not use up the
    // timeout. A value that comes and goes between two looks is missed here; waitForSequence()
    // finds it in the record.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (progress(modem) != value) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (stepMs > 0) clock->advance(stepMs);
    }
    // The node can show the value before the recorder has been told; after this progressSeen() has
    // it too.
    m_recorder->drain();
    return true;
}

bool ConnectTestRig::waitForSequence(const QList<int>& sequence, int timeoutMs, int modem) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const QList<int> seen = progressSeen(modem);
        qsizetype at = 0;
        // Each round matches the whole record anew. For the sequence 1, 3 and the record 1, 2, 3,
        // at goes to 1, stays there at the 2 and reaches 2, the full length. Values recorded
        // before the call count as well, and an empty sequence matches at once.
        for (const int p : seen)
            if (at < sequence.size() && p == sequence[at]) ++at;
        if (at == sequence.size()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

QVariantMap ConnectTestRig::profile() const {
    return {{QStringLiteral("Name"), QStringLiteral("Test Net")},
            {QStringLiteral("GPRS"), QVariantMap{{QStringLiteral("APN"), QStringLiteral("internet")},
                                                 {QStringLiteral("User"), QStringLiteral("web")},
                                                 {QStringLiteral("Password"), QStringLiteral("s3cret")}}}};
}
