// The settings panel beside a simulated modem: the modem thread, its combined thread (operator scan,
// technology) and its set-operator thread over the simulator's ptys, the modem node the main thread's
// current modem, with the SIM ready and registered.
#pragma once

#include "Sources/Settings/SettingsTestKit.h"

#include "Devices/QRV_Framework_Thread_Device_Combined_AT.h"
#include "Modules/QRV_Framework_ModemNetworkModeConfiguration.h"
#include "Modules/QRV_Framework_ModemSetOperator.h"
#include "Modules/QRV_Framework_Module_ModemCLCK.h"
#include "Modules/QRV_Framework_Module_ModemCOPS.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "support/ModemThreadTestRig.h"

#include <QtCore/QThread>

namespace SettingsTestKit {

inline QVariantMap allGenerationsSupport(int bits = 28) {
    auto group = [](int mask, int value) {
        return QVariantMap{{QStringLiteral("Mask"), mask}, {QStringLiteral("Bits"), value}};
    };
    return {{QStringLiteral("Technology"), group(148, 148)}, {QStringLiteral("Generation"), group(28, bits)}};
}

class SimulatedModem {
public:
    // Starts the simulator and the threads; the scenario may be changed before.
    // Without the set-operator thread operator choices go nowhere (and show no progress).
    explicit SimulatedModem(const std::function<void(ModemScenario&)>& adjust = {},
                            bool withSetOperator = true) {
        ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
        if (adjust) adjust(scenario);
        rig = std::make_unique<ModemThreadTestRig>(scenario);
        QString error;
        started = rig->start(&error);
        EXPECT_TRUE(started) << error.toStdString();
        if (!started) return;
        node()->setObject(allGenerationsSupport(), QStringLiteral("QRV Network Type Support"));
        node()->setObject(scenario.imsi, QRV_Framework_SIM_CIMI_Key);
        node()->setInteger(1, QStringLiteral("QRV CREG"));
        node()->setInteger(QRV_Framework_SIM_State_Ready, QRV_Framework_SIM_State_Key);
        // As the modem's initialisation leaves it (the SIM modules read the PIN counters only then).
        node()->setBool(true, QStringLiteral("Initialized"));
        QRV_Framework_Operator_RegisterModules();
        QRV_Framework_Technology_RegisterClasses();
        QRV_Framework_Module_ModemCLCK::RegisterModule();
        combined = std::make_shared<QRV_Framework_Thread_Device_Combined_AT>(rig->record());
        EXPECT_TRUE(combined->QRV_Framework_Thread_Launch());
        if (!withSetOperator) return;
        setOperator = std::make_shared<_QRV_Framework_ModemSetOperator>(rig->record());
        EXPECT_TRUE(setOperator->QRV_Framework_Thread_Launch());
    }
    ~SimulatedModem() {
        for (const QRV_Framework_ThreadRef& thread :
             {QRV_Framework_ThreadRef(setOperator), QRV_Framework_ThreadRef(combined)})
            if (thread) {
                thread->QRV_Framework_Thread_Quit();
                thread->GetSystemThread()->wait(60000);
            }
        if (rig) rig->stop();
    }
    const QRV_Framework_StorageRef& node() const { return rig->node(); }
    ModemSimulator& sim() { return rig->sim(); }
    int count(const QByteArray& command) { return int(sim().receivedCommands().count(command)); }
    // Runs the main thread until the modem received the command (the main thread must go on working).
    bool received(const QByteArray& command, int milliseconds = 30000) {
        return eventually([&] { return sim().receivedCommands().contains(command); }, milliseconds);
    }

    bool started = false;
    std::unique_ptr<ModemThreadTestRig> rig;
    std::shared_ptr<QRV_Framework_Thread_Device_Combined_AT> combined;
    std::shared_ptr<_QRV_Framework_ModemSetOperator> setOperator;
};

} // namespace SettingsTestKit
