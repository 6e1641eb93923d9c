/*
 * Runs a real modem thread against the simulator for a test. start() builds a chain in which each
 * link needs the one before: simulator, device record, storage node, thread; stop() takes it down
 * from the thread end. Clients from makeClient() share the node, so start() has to succeed first.
 */
#include "support/ModemThreadTestRig.h"

#include "AT/QRV_Framework_Modem.h"

#include <QtCore/QThread>

#include <atomic>

// Ports count from 0 here, and start() records port 0 as the application port, so unsolicited
// results arrive there.
ModemScenario ModemThreadTestRig::twoPortScenario() {
    ModemScenario scenario;
    scenario.ports = 2;
    scenario.urcPort = 0;
    return scenario;
}

ModemThreadTestRig::ModemThreadTestRig(const ModemScenario& scenario)
    : m_sim(std::make_unique<ModemSimulator>(scenario)) {}

ModemThreadTestRig::~ModemThreadTestRig() {
    stop();
}

// A failed step leaves the earlier ones in place; stop() or the destructor releases them.
bool ModemThreadTestRig::start(QString* error, const std::function<void(DeviceRecord&)>& adjustRecord) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    ensureCoreApplication();
    QRV_Framework_Thread::QRV_Framework_Init();
    if (!QRV_Framework_Storage::QRV_Framework_Init()) return fail(QStringLiteral("storage tree"));
    // Must precede the record, which takes its port paths from the opened ptys.
    if (!m_sim->start(error)) return false;

    // Node names are never reused within the process, as with the modem start's counter.
    static std::atomic<unsigned> counter{0};
    const QString path = QString::asprintf("/Modems/%08x", counter++);
    m_record = std::make_shared<DeviceRecord>(QVariantMap{
        {QStringLiteral("Key"), QStringLiteral("USB 12d1:1001 (%1)").arg(path.right(2))},
        {QStringLiteral("Application Port"), m_sim->slavePath(0)},
        {QStringLiteral("Modem Port"), m_sim->portCount() > 1 ? m_sim->slavePath(1) : QString()},
        {QStringLiteral("Modem ID"), path},
    });
    if (adjustRecord) adjustRecord(*m_record);
    m_node = QRV_Framework_Storage::Class_GetNode(path, true, QVariantMap{{QStringLiteral("Modem Device"), QRV::wrap(m_record)}},
                                                 false);
    if (!m_node) return fail(QStringLiteral("modem node"));
    // The thread is handed just the record, so the node goes into it before the thread is made.
    m_record->setValue(QStringLiteral("Modem Storage"), QRV::wrap(m_node));

    m_thread = std::make_shared<QRV_Framework_Thread_Modem>(m_record);
    if (!m_thread->QRV_Framework_Thread_Launch()) return fail(QStringLiteral("modem thread set-up"));
    return true;
}

void ModemThreadTestRig::stop() {
    if (m_thread) {
        m_thread->QRV_Framework_Thread_Quit();
        // Waiting before the reset keeps the thread object alive until its system thread has
        // ended, and the simulator keeps serving the ports meanwhile.
        if (QThread* system = m_thread->GetSystemThread()) system->wait();
        m_thread.reset();
    }
    m_node.reset();
    m_record.reset();
    if (m_sim) m_sim->stop();
}

std::shared_ptr<FrameworkTestThread> ModemThreadTestRig::makeClient() {
    auto client = FrameworkTestThread::start();
    // The lambda holds its own copy of the reference, so it does not depend on m_node, which
    // stop() resets.
    const QRV_Framework_StorageRef node = m_node;
    client->run([node] { QRV_Framework_SetModem(node); });
    return client;
}
