// A modem that arrives in storage mode, end to end on the simulated device tree: the devices thread
// notices its CD, ejects it, the stick leaves and comes back as the modem (the modem simulator's ptys as
// its serial ports), whose modem thread starts under "/Modems/00000000" and answers AT commands.
//
// Modem node names count from 00000000 for the whole process: this file holds the one test that starts
// a modem.
#include "DeviceLayerTestKit.h"

#include "Devices/QRV_Framework_Device_Storage.h"
#include "AT/QRV_Framework_Modem.h"
#include "Project/ProjectTestKit.h"

#include "support/ModemSimulator.h"
#include "support/ModemThreadTestRig.h"
#include "support/SimDeviceTree.h"
#include "support/TestLogCapture.h"

namespace {

// One model with both identities: the storage-mode stick (12d1:1446) and the modem it becomes.
const QByteArray kDevicesXML =
    "<Devices><Device Name=\"Sim\">"
    "<USB Vendor=\"0x12d1\" Product=\"0x1446\"/>"
    "<USB Vendor=\"0x12d1\" Product=\"0x1001\"/>"
    "<Storage Type=\"CD\" Method=\"Eject\" PreSwitchDelay=\"0.05\"/>"
    "<Drivers Reenumerate=\"no\"/>"
    "<Port Type=\"Modem\"><Match Property=\"ID_USB_INTERFACE_NUM\" Value=\"00\" Parent=\"1\"/></Port>"
    "<Port Type=\"Application\"><Match Property=\"ID_USB_INTERFACE_NUM\" Value=\"02\" Parent=\"1\"/></Port>"
    "</Device></Devices>";

TEST(StorageModeModem, IsSwitchedAndComesBackAsAModemWhoseThreadStarts) {
    ModemSimulator modem(ModemThreadTestRig::twoPortScenario());
    ASSERT_TRUE(modem.start());
    ProjectTestKit<QRV_Framework_Project> kit(SetUpModemThreadClasses);
    DeviceLayerTestKit devices(kDevicesXML);
    bool finished = false;
    const bool ran = kit.run([&](QRV_Framework_Project&) {
        struct Terminate {
            QRV_Framework_Application& application;
            ~Terminate() { application.terminate(); }
        } terminate{kit.application()};
        TestLogCapture log;

        // Plugged before start: the stick with its CD; ejecting the CD brings the modem at a new address,
        // its modem port on interface 00 (the simulator's second pty), the application port on 02.
        const QString stick = QStringLiteral("/sys/devices/usb1/1-4");
        const SimDeviceTree::Entries storage = SimDeviceTree::storageStick(stick, 0x12d1, 0x1446, 1, 4);
        devices.sim().addSwitchRule(
            {QRV_PlatformDevicesSim::Trigger::Eject, stick,
             SimDeviceTree::modem(QStringLiteral("/sys/devices/usb1/1-5"), 0x12d1, 0x1001, 1, 5,
                                  {{0, modem.slavePath(1)}, {2, modem.slavePath(0)}})});
        ASSERT_TRUE(SimDeviceTree::add(devices.sim(), storage));

        ASSERT_TRUE(devices.start());
        ASSERT_TRUE(devices.waitFor([] { return ModemNode("00000000") && ModemNode("00000000")->objectForKey("Modem Device").isValid(); }, 10000));
        EXPECT_EQ(devices.sim().ejected(), QStringList{storage.last().path});
        EXPECT_EQ(log.count(QStringLiteral("Ejecting \"/dev/sr4\" on device \"USB 12d1:1446 (1:4)\"")), 1);
        const DeviceRecordRef record = devices.record(QStringLiteral("USB 12d1:1001 (1:5)"));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(QRV::toObject(ModemNode("00000000")->objectForKey("Modem Device")), record);
        EXPECT_TRUE(devices.waitFor([] { return DeviceLayerTestKit::record(QStringLiteral("USB 12d1:1446 (1:4)")) == nullptr; }))
            << "the storage-mode device's record went with it";

        // The modem answers through its node.
        ASSERT_TRUE(devices.waitFor([&] { return record->value("Modem Thread").isValid(); }));
        auto client = FrameworkTestThread::start();
        bool answered = false;
        client->run([&] {
            QRV_Framework_SetModem(ModemNode("00000000"));
            answered = QRV_Framework_Modem_RunCommand_Simple("AT+CGMI");
            QRV_Framework_SetModem(nullptr);
        });
        client->stop();
        EXPECT_TRUE(answered);
        EXPECT_TRUE(modem.receivedCommands(0).contains("AT+CGMI"));

        devices.unplug(QStringLiteral("/sys/devices/usb1/1-5"));
        EXPECT_TRUE(devices.waitFor([] { return ModemNode("00000000") == nullptr; }));
        finished = true;
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(finished);
}

} // namespace
