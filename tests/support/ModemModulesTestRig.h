// A modem over the simulator with the module threads of the SIM area running on it, as the modem start
// would launch them: the combined module thread (with every registered combined module) and the PIN
// thread. Tests set "Initialized" themselves, as modem initialisation would, and look at the node and at
// the bytes the simulator received.
#pragma once

#include "support/ModemThreadTestRig.h"

#include <memory>

class ModemModulesTestRig {
public:
    explicit ModemModulesTestRig(const ModemScenario& scenario = ModemThreadTestRig::twoPortScenario());
    ~ModemModulesTestRig();

    // Starts the modem, then the combined thread (withCombined) and the PIN thread.
    bool start(QString* error = nullptr, bool withCombined = true);
    // Stops the module threads, then the modem.
    void stop();

    ModemThreadTestRig& modem() { return m_modem; }
    ModemSimulator& sim() { return m_modem.sim(); }
    const QRV_Framework_StorageRef& node() const { return m_modem.node(); }

    // Waits until the node's element equals the value (absent: until it is absent).
    bool waitFor(const QString& element, const QVariant& value, int timeoutMs = 20000) const;
    // The commands the modem received, in order, that begin with the prefix.
    QList<QByteArray> commandsStartingWith(const QByteArray& prefix);

private:
    ModemThreadTestRig m_modem;
    QRV_Framework_ThreadRef m_combined;
    QRV_Framework_ThreadRef m_pin;
};
