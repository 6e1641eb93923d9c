// The road of a plugged modem end to end, on the simulated device tree with the modem simulator's ptys as
// the serial ports: the device's record, its ports matched by role, the modem node under "/Modems" with
// "Modem Device" and "Modem Quirks", the modem thread and its module threads, AT commands through the
// node reaching the simulator, unplugging, node names that are never reused, device selection following,
// and the progress reports reaching the project on the main thread.
//
// Modem node names count from 00000000 for the whole process: this file holds the one test that starts
// modems.
#include "DeviceLayerTestKit.h"

#include "Devices/QRV_Framework_ModemStart.h"
#include "AT/QRV_Framework_Modem.h"
#include "Project/ProjectTestKit.h"

#include "support/ModemSimulator.h"
#include "support/ModemThreadTestRig.h"

#include <QtCore/QThread>

namespace {

const QByteArray kStartDevicesXML =
    "<Devices><Device Name=\"Sim\">"
    "<USB Vendor=\"0x12d1\" Product=\"0x1001\"><Quirks><CREG2_broken/><PowerDown Post-CFUN-Delay=\"2\"/></Quirks></USB>"
    "<Drivers Reenumerate=\"no\"/>"
    "<Port Type=\"Modem\"><Match Property=\"ID_USB_INTERFACE_NUM\" Value=\"00\" Parent=\"1\"/></Port>"
    "<Port Type=\"Application\"><Match Property=\"ID_USB_INTERFACE_NUM\" Value=\"02\" Parent=\"1\"/></Port>"
    "<Quirks><PowerDown Post-CFUN-Delay=\"1\"/><BrokenPhonebooks/></Quirks>"
    "</Device></Devices>";

class StartProgressProject : public QRV_Framework_Project {
public:
    struct Report {
        int code;
        QVariantMap info;
        bool onMain;
    };
    std::vector<Report> reports;

    bool RespondsTo(QRV_Framework_ProjectHook hook) const override {
        return hook == QRV_Framework_ProjectHook::Device_Progress || QRV_Framework_Project::RespondsTo(hook);
    }
    void QRV_Framework_Device_Progress_Info(int code, const QVariantMap& info) override {
        reports.push_back({code, info, QThread::currentThread() == QCoreApplication::instance()->thread()});
    }
};

QRV_Framework_StorageRef modems() { return QRV_Framework_Storage::Class_GetNode("/Modems"); }
QVariant currentModem() { return modems()->objectForKey("Current Modem"); }

TEST(PluggedModem, GetsANodeThreadsAndTheSelection) {
    ModemSimulator simA(ModemThreadTestRig::twoPortScenario());
    ModemSimulator simB(ModemThreadTestRig::twoPortScenario());
    ModemSimulator simC(ModemThreadTestRig::twoPortScenario());
    for (ModemSimulator* sim : {&simA, &simB, &simC}) ASSERT_TRUE(sim->start());

    ProjectTestKit<StartProgressProject> kit(SetUpModemThreadClasses);
    DeviceLayerTestKit devices(kStartDevicesXML);
    // The modem port is the simulator's port 2, the application port its port 1.
    auto portsOf = [](ModemSimulator& sim) {
        return QList<SimPort>{{"00", sim.slavePath(1)}, {"02", sim.slavePath(0)}};
    };
    bool finished = false;
    const bool ran = kit.run([&](StartProgressProject& project) {
        struct Terminate {
            StartProgressProject& project;
            QRV_Framework_Application& application;
            ~Terminate() { application.terminate(); }
        } terminate{project, kit.application()};

        ASSERT_TRUE(devices.start());
        // Armed before the first plug, so each device is reported once (a device that arrives while the
        // watchers arm may be seen twice, which repeats its progress 0).
        devices.settle();
        const QString a = devices.plug(3, 5, portsOf(simA));
        // The start puts the record and then the quirks on the node; both are waited for.
        ASSERT_TRUE(devices.waitFor([] {
            const QRV_Framework_StorageRef node = ModemNode("00000000");
            return node && node->objectForKey("Modem Device").isValid() && node->objectForKey("Modem Quirks").isValid();
        }));
        const DeviceRecordRef recordA = devices.record("USB 12d1:1001 (3:5)");
        ASSERT_NE(recordA, nullptr);
        const QRV_Framework_StorageRef nodeA = ModemNode("00000000");
        EXPECT_EQ(QRV::toObject(nodeA->objectForKey("Modem Device")), recordA);
        EXPECT_EQ(recordA->value("Modem ID"), QVariant("/Modems/00000000"));
        EXPECT_EQ(QRV::objectAs<QRV_Framework_Storage>(recordA->value("Modem Storage")), nodeA);
        // Quirks of the model and of its USB identity; the identity's own "PowerDown" wins.
        const QVariantMap quirks = nodeA->objectForKey("Modem Quirks").toMap();
        EXPECT_EQ(quirks.keys(), (QStringList{"BrokenPhonebooks", "CREG2_broken", "PowerDown"}));
        EXPECT_EQ(QRV_Framework_Device_Base::QRV_Framework_CheckQuirk_Device(nodeA, "PowerDown")
                      ->QRV_Framework_XML_Element_GetAttributeValue("Post-CFUN-Delay"),
                  "2");

        // The modem thread and, before it serves, its module threads (the combined one here).
        ASSERT_TRUE(devices.waitFor([&] {
            return nodeA->objectForKey("QRV Combined Device Thread").isValid() &&
                   !recordA->value("Per Device Threads").toList().isEmpty();
        }));
        EXPECT_TRUE(recordA->value("Modem Thread").isValid());
        const QVariantList perDevice = recordA->value("Per Device Threads").toList();
        ASSERT_FALSE(perDevice.isEmpty());
        EXPECT_EQ(QRV::toObject(perDevice.first()), QRV::toObject(nodeA->objectForKey("QRV Combined Device Thread")));

        // An AT command sent to the node reaches the modem over its application port.
        auto client = FrameworkTestThread::start();
        bool answered = false;
        bool quirkOfCurrentModem = false;
        client->run([&] {
            QRV_Framework_SetModem(nodeA);
            answered = QRV_Framework_Modem_RunCommand_Simple("AT+CGMM");
            // A module thread asks for its own modem's quirks without naming the node.
            quirkOfCurrentModem = QRV_Framework_Device_Base::QRV_Framework_CheckQuirk_Device(nullptr, "CREG2_broken") != nullptr;
            QRV_Framework_SetModem(nullptr);
        });
        client->stop();
        EXPECT_TRUE(answered);
        EXPECT_TRUE(quirkOfCurrentModem);
        EXPECT_TRUE(simA.receivedCommands(0).contains("AT+CGMM"));

        // The first modem became the current one.
        EXPECT_TRUE(devices.waitFor([&] { return project.CurrentModem().Path == "/Modems/00000000"; }));
        EXPECT_EQ(currentModem(), QVariant("/Modems/00000000"));

        const QString b = devices.plug(3, 6, portsOf(simB));
        ASSERT_TRUE(devices.waitFor([] { return ModemNode("00000001") && ModemNode("00000001")->objectForKey("Modem Device").isValid(); }));
        EXPECT_EQ(currentModem(), QVariant("/Modems/00000000"));

        // Unplugged: the modem thread quits, stops its module threads and removes the node; the
        // selection moves to the other modem.
        devices.unplug(a);
        ASSERT_TRUE(devices.waitFor([] { return ModemNode("00000000") == nullptr; }));
        // The record leaves the table after the modem thread was told to quit, which may end first.
        EXPECT_TRUE(devices.waitFor([&] { return devices.record("USB 12d1:1001 (3:5)") == nullptr; }));
        EXPECT_TRUE(devices.waitFor([&] { return project.CurrentModem().Path == "/Modems/00000001"; }));
        EXPECT_TRUE(devices.waitFor([&] { return !recordA->value("Modem Thread").isValid(); }));
        EXPECT_TRUE(recordA->value("Per Device Threads").toList().isEmpty());

        devices.unplug(b);
        ASSERT_TRUE(devices.waitFor([] { return ModemNode("00000001") == nullptr; }));
        EXPECT_TRUE(devices.waitFor([&] { return project.CurrentModem().Path.isNull() && !currentModem().isValid(); }));

        // A name is never used twice.
        const QString c = devices.plug(4, 2, portsOf(simC));
        ASSERT_TRUE(devices.waitFor([] { return ModemNode("00000002") != nullptr; }));
        EXPECT_TRUE(devices.waitFor([&] { return project.CurrentModem().Path == "/Modems/00000002"; }));
        devices.unplug(c);
        ASSERT_TRUE(devices.waitFor([] { return ModemNode("00000002") == nullptr && modems()->GetChildCount() == 0; }));

        // Progress reports, on the main thread: the first device seen, its record, its two ports; its ports
        // lost and the device removed.
        ASSERT_TRUE(devices.waitFor([&] { return project.reports.size() >= 21; }));
        std::vector<std::pair<int, qint64>> first;   // code, port type (0 without)
        for (const auto& report : project.reports) {
            EXPECT_TRUE(report.onMain);
            if (report.info.value("Key") == QVariant("USB 12d1:1001 (3:5)") || report.info.value("Address") == QVariant(qint64(5)))
                first.emplace_back(report.code, QRV::toInt64(report.info.value("Port Type")));
        }
        const std::vector<std::pair<int, qint64>> expected{{0, 0}, {1, 0}, {6, 2}, {6, 1}, {7, 0}, {7, 0}, {2, 0}};
        EXPECT_EQ(first, expected);
        finished = true;
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(finished);
}

} // namespace
