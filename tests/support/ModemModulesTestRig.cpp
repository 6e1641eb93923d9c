/*
 * Runs a simulated modem with its module threads and lets a test wait for a node value or look up
 * received commands. The modem has to start first, because the threads are launched on the record
 * it supplies, and it has to stop last, because they work on it until they end. A start that fails
 * midway leaves the parts already running in place; stop, which the destructor also calls, takes
 * them down.
 */
#include "support/ModemModulesTestRig.h"

#include "Devices/QRV_Framework_Thread_Device_Combined_AT.h"
#include "Modules/QRV_Framework_Module_ModemPIN.h"
#include "Modules/QRV_Framework_SIM_RegisterClasses.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QThread>

ModemModulesTestRig::ModemModulesTestRig(const ModemScenario& scenario) : m_modem(scenario) {}

ModemModulesTestRig::~ModemModulesTestRig() {
    stop();
}

bool ModemModulesTestRig::start(QString* error, bool withCombined) {
    QRV_Framework_SIM_RegisterClasses();
    if (!m_modem.start(error)) return false;
    if (withCombined) {
        m_combined = QRV_Framework_Thread_Device_Base::QRV_Framework_DeviceThread_LaunchClass_onDevice(
            QRV_Framework_Thread_Device_Base::MakeClass<QRV_Framework_Thread_Device_Combined_AT>(
                QStringLiteral("QRV_Framework_Thread_Device_Combined_AT")),
            m_modem.record());
        if (!m_combined) {
            if (error) *error = QStringLiteral("combined thread");
            return false;
        }
    }
    m_pin = QRV_Framework_Thread_Device_Base::QRV_Framework_DeviceThread_LaunchClass_onDevice(
        QRV_Framework_Thread_Device_Base::MakeClass<QRV_Framework_Module_ModemPIN>(
            QStringLiteral("QRV_Framework_Module_ModemPIN")),
        m_modem.record());
    if (!m_pin) {
        if (error) *error = QStringLiteral("PIN thread");
        return false;
    }
    return true;
}

void ModemModulesTestRig::stop() {
    for (QRV_Framework_ThreadRef* thread : {&m_pin, &m_combined}) {
        // A thread that was not launched is skipped, and each reference is cleared after the wait,
        // so a second stop finds no thread to quit.
        if (!*thread) continue;
        (*thread)->QRV_Framework_Thread_Quit();
        if (QThread* system = (*thread)->GetSystemThread()) system->wait();
        thread->reset();
    }
    m_modem.stop();
}

bool ModemModulesTestRig::waitFor(const QString& element, const QVariant& value, int timeoutMs) const {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const QVariant now = node()->objectForKey(element);
        // An invalid value asks for absence. The test comes before the deadline check, so even a
        // timeout of 0 looks at the node once.
        if (value.isValid() ? QRV::equal(now, value) : !now.isValid()) return true;
        if (deadline.hasExpired()) return false;
        QThread::msleep(10);
    }
}

QList<QByteArray> ModemModulesTestRig::commandsStartingWith(const QByteArray& prefix) {
    QList<QByteArray> found;
    for (const QByteArray& command : sim().receivedCommands())
        if (command.startsWith(prefix)) found << command;
    return found;
}
