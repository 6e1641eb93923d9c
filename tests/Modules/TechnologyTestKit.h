// The technology modules over the modem simulator: a modem thread on the simulator's ptys, and a host
// thread whose current modem is that modem and which runs modules as a combined thread does (their
// subscriptions diverted to them, the packages it does not handle offered to them).
#pragma once

#include "Core/QRV_Framework_CommandPackage.h"
#include "Devices/QRV_Framework_Thread_Device_Combined_Module.h"
#include "Modules/QRV_Framework_Technology_Keys.h"
#include "support/FrameworkTestThread.h"
#include "support/ModemThreadTestRig.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QThread>

#include <gtest/gtest.h>

namespace technology_kit {

class ModuleHost : public FrameworkTestThread {
public:
    bool QRV_Framework_Thread_ExecuteCommandPackage(const QRV_Framework_CommandPackageRef& package) override {
        if (FrameworkTestThread::QRV_Framework_Thread_ExecuteCommandPackage(package)) return true;
        return QRV_Framework_CombinedModuleClasses::Execute(modules, package);
    }
    std::vector<QRV_Framework_Thread_Device_Combined_ModuleRef> modules; // on the thread only
};

// Waits for a condition that another thread brings about.
template <class F> bool eventually(F condition, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(5);
    }
    return true;
}

inline ModemScenario scenarioOf(const QString& vendor) {
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    const bool known =
        ModemScenario::withPersonality(vendor.isEmpty() ? QStringLiteral("generic") : vendor, &scenario);
    EXPECT_TRUE(known) << vendor.toStdString();
    scenario.technology.network =
        QStringLiteral("HSPA+"); // what "+ZPAS" and "+SSND" report unless a test says
    return scenario;
}

class TechnologyRig {
public:
    explicit TechnologyRig(const ModemScenario& scenario) : rig(scenario) {}
    ~TechnologyRig() { stop(); }

    // Starts the modem; then the host thread with one module of each given type, made on the host.
    template <class... Modules> bool start() {
        QString error;
        if (!rig.start(&error)) {
            ADD_FAILURE() << error.toStdString();
            return false;
        }
        ensureCoreApplication();
        QRV_Framework_Thread::QRV_Framework_Init();
        host = std::make_shared<ModuleHost>();
        if (!host->QRV_Framework_Thread_Launch()) return false;
        const QRV_Framework_StorageRef node = rig.node();
        // "&" rather than "this": with no modules the capture would be unused.
        host->run([&, node] {
            QRV_Framework_SetModem(node);
            (add(std::make_shared<Modules>()), ...);
        });
        return true;
    }
    void stop() {
        if (host) {
            host->run([this] { host->modules.clear(); });
            host->stop();
            host.reset();
        }
        rig.stop();
    }

    QRV_Framework_StorageRef node() const { return rig.node(); }
    ModemSimulator& sim() { return rig.sim(); }
    bool shows(const QString& key, const QVariant& value) {
        return eventually([&] { return QRV::equal(node()->objectForKey(key), value); });
    }
    // Sends a command to the host as a requester would and answers its reply.
    QVariant command(const QVariantMap& command) { return host->QRV_Framework_Thread_RunCommand(command); }
    int count(const QByteArray& command) { return int(sim().receivedCommands().count(command)); }
    // The commands sent so far that begin with the prefix.
    QList<QByteArray> sent(const QByteArray& prefix) {
        QList<QByteArray> matching;
        for (const QByteArray& command : sim().receivedCommands())
            if (command.startsWith(prefix)) matching.append(command);
        return matching;
    }

    ModemThreadTestRig rig;
    std::shared_ptr<ModuleHost> host;

private:
    void add(const QRV_Framework_Thread_Device_Combined_ModuleRef& module) {
        module->DivertSubscriptions();
        host->modules.push_back(module);
    }
};

} // namespace technology_kit
