// The device watchers on the simulated device tree: records of plugged USB devices and their keys, devices
// present at arming, serial-port roles and the once-per-device port wait, the driver timer and the driver
// requests it sends, Ethernet interfaces, and the record look-up from a medium. No modem thread class is
// registered here, so the start rule's modem start answers NO (the modem start has its own test).
#include "DeviceLayerTestKit.h"

#include "Core/QRV_Framework_SystemVersion.h"
#include "Devices/QRV_Framework_Device_Common.h"
#include "NDIS/QRV_Framework_NDIS.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "System/QRV_Framework_KernelModules.h"

#include "support/TestEnvironment.h"
#include "support/TestLogCapture.h"

#include <QtCore/QFileInfo>

namespace {

// One model: ports told apart by their interface number one level up; interface 01 is a diagnostics
// port, described but of no role.
QByteArray modelXML(const QByteArray& usbAttributes = "",
                    const QByteArray& drivers = "<Drivers Reenumerate=\"no\"/>",
                    const QByteArray& more = "") {
    // The three parameters go inside the "USB" element, in place of the "Drivers" element, and
    // just before the end of the "Device". The order of the ports matters: the modem pattern
    // "0[01]" also matches interface 01, so the diagnostics port has to stand before it. The
    // lower-case "application" shows that a role is recognised whatever its case.
    return "<Devices><Device Name=\"Sim\"><USB Vendor=\"0x12d1\" Product=\"0x1001\" " + usbAttributes + "/>" +
           drivers +
           "<Port Type=\"Diagnostics\"><Match Property=\"ID_USB_INTERFACE_NUM\" Value=\"01\" "
           "Parent=\"1\"/></Port>"
           "<Port Type=\"Modem\"><Match Property=\"ID_USB_INTERFACE_NUM\" Value=\"0[01]\" "
           "Parent=\"1\"/></Port>"
           "<Port Type=\"application\"><Match Property=\"ID_USB_INTERFACE_NUM\" Value=\"02\" "
           "Parent=\"1\"/></Port>" +
           more + "</Device></Devices>";
}

// A record key is vendor:product and then (bus:address), so this is the device that plug(3, 5)
// makes with its default identity.
const QString kKey35 = QStringLiteral("USB 12d1:1001 (3:5)");

// GoogleTest makes a new fixture for each test, so every test starts with its own environment. The
// kit is a local of the test body and is therefore gone before the environment is.
class DeviceWatchers : public testing::Test {
protected:
    TestEnvironment env;
};

TEST_F(DeviceWatchers, PluggedDeviceGetsItsRecordAndLosesItOnUnplug) {
    DeviceLayerTestKit kit(modelXML());
    ASSERT_TRUE(kit.start());
    TestLogCapture log;
    const QString path = kit.plug(3, 5, {}, {{"manufacturer", "Sim Vendor"}, {"product", "Sim Stick"}});
    // Waiting for the timer rather than for the record alone matters, because the timer is checked
    // below and may be set after the record is entered.
    ASSERT_TRUE(kit.waitFor([&] { return kit.value(kKey35, "Load Driver Timer").isValid(); }));

    const DeviceRecordRef record = kit.record(kKey35);
    EXPECT_EQ(record->value("Key"), QVariant(kKey35));
    EXPECT_EQ(record->value("IOObject"), QVariant(path));
    EXPECT_EQ(record->value("USB Vendor String"), QVariant("Sim Vendor"));
    EXPECT_EQ(record->value("USB Product String"), QVariant("Sim Stick"));
    const auto watcher = QRV::objectAs<QRV_Framework_Device_USB>(record->value("Instance"));
    ASSERT_NE(watcher, nullptr);
    // The watcher's key has no bus or address: one watcher stands for the identity, while the
    // records tell its devices apart.
    EXPECT_EQ(watcher->WatcherKey(), "USB 12d1:1001");
    EXPECT_FALSE(record->value("NDIS").isValid());
    EXPECT_TRUE(record->value("Load Driver Timer").isValid());
    EXPECT_EQ(log.count("New device: USB 12d1:1001 (3:5) (no NDIS)"), 1);

    // The same device on another bus at the same address is another device.
    kit.plug(4, 5);
    ASSERT_TRUE(kit.waitFor([&] { return kit.record("USB 12d1:1001 (4:5)") != nullptr; }));
    EXPECT_NE(kit.record("USB 12d1:1001 (4:5)"), record);

    kit.unplug(path);
    ASSERT_TRUE(kit.waitFor([&] { return kit.record(kKey35) == nullptr; }));
    EXPECT_EQ(log.count("Removing device: USB 12d1:1001 (3:5)"), 1);
    // The reference taken earlier keeps the record alive after it has left the table, which lets
    // the test see that the removal also cleared the timer.
    EXPECT_FALSE(record->value("Load Driver Timer").isValid());
    EXPECT_NE(kit.record("USB 12d1:1001 (4:5)"), nullptr);
}

// udev reports a removed USB device without its attributes: the record still goes, with the numbers the
// device had when it arrived.
TEST_F(DeviceWatchers, RemovalWithoutTheDevicesNumbersStillRemovesItsRecord) {
    DeviceLayerTestKit kit(modelXML());
    ASSERT_TRUE(kit.start());
    TestLogCapture log;
    const QString path = kit.plug(3, 5, {{"00", "/dev/simModem"}});
    ASSERT_TRUE(kit.waitFor([&] { return kit.value(kKey35, "Modem Port").isValid(); }));
    const auto devices = QRV_Framework_Thread_Devices::Instance();
    ASSERT_NE(devices, nullptr);
    // These paths must equal those the kit built: port "00" gives the interface ":1.00", and the
    // tty is named after the last part of "/dev/simModem". Both entries have empty properties, so
    // nothing but the path identifies the device.
    const QRV_PlatformDeviceEntry tty{path + ":1.00/tty/simModem", "tty", QString(), path + ":1.00", {}};
    const QRV_PlatformDeviceEntry bare{path, "usb", "usb_device", QString(), {}};
    // The events are delivered on the devices thread, as real ones are. The last argument makes
    // the call wait until the block has run, which the captures by reference need and which lets
    // the checks below do without waiting.
    devices->PerformSelector(
        [&] {
            // The tty goes before its device, so the lost port can still be logged with the key of
            // a record that exists.
            devices->DeviceEvent(QRV_PlatformDevices::Removed, tty);
            devices->DeviceEvent(QRV_PlatformDevices::Removed, bare);
        },
        true);
    EXPECT_EQ(kit.record(kKey35), nullptr);
    EXPECT_EQ(log.count("Lost BSD serial port on device: \"USB 12d1:1001 (3:5)\""), 1);
    EXPECT_EQ(log.count("Removing device: USB 12d1:1001 (3:5)"), 1);
}

TEST_F(DeviceWatchers, OnlyDescribedDevicesWithACompleteIdentityGetRecords) {
    DeviceLayerTestKit kit(modelXML());
    ASSERT_TRUE(kit.start());
    struct Case {
        const char* what;
        // A null value makes plug() leave the attribute out altogether, so {"busnum", QVariant()}
        // is a device without a bus number and not one with an empty number.
        QVariantMap attributes;
        const char* vendor;
        const char* product;
    } cases[] = {
        {"other product", {}, "12d1", "1002"},
        {"other vendor", {}, "12d2", "1001"},
        {"no bus number", {{"busnum", QVariant()}}, "12d1", "1001"},
        {"no address", {{"devnum", QVariant()}}, "12d1", "1001"},
        {"unreadable product", {}, "12d1", "10x1"},
    };
    // The cases get the addresses 10 to 14, so that no two of them share a path in the simulated
    // tree.
    int address = 10;
    for (const Case& c : cases)
        kit.plug(7, address++, {}, c.attributes, c.vendor, c.product);
    kit.plug(7, 99); // one that is described, reported after all the others
    ASSERT_TRUE(kit.waitFor([&] { return kit.record("USB 12d1:1001 (7:99)") != nullptr; }));
    // The described device was plugged last, so once its record is there the five before it have
    // been handled too. A count of 1 then shows that none of them got a record.
    EXPECT_EQ(QRV_Framework_Device_USB::Records().size(), 1u);
}

TEST_F(DeviceWatchers, ReleaseNumberOfTheDescriptionSelectsDevices) {
    // The description writes the release as "2.1" while the device reports four binary-coded
    // decimal digits: "0210" is 2.1 and matches, "0100" is 1.0 and does not.
    DeviceLayerTestKit kit(
        "<Devices><Device Name=\"R\"><USB Vendor=\"0x12d1\" Product=\"0x1001\" bcdDevice=\"2.1\"/>"
        "</Device></Devices>");
    ASSERT_TRUE(kit.start());
    kit.plug(1, 2, {}, {{"bcdDevice", "0100"}});
    kit.plug(1, 3, {}, {{"bcdDevice", "0210"}});
    ASSERT_TRUE(kit.waitFor([&] { return kit.record("USB 12d1:1001 (1:3)") != nullptr; }));
    // The matching device was plugged second; settling as well gives a wrongly made record for the
    // first one time to appear before its absence is checked.
    kit.settle();
    EXPECT_EQ(kit.record("USB 12d1:1001 (1:2)"), nullptr);
}

TEST_F(DeviceWatchers, DevicesPresentAtArmingArePublishedWithTheirPorts) {
    DeviceLayerTestKit kit(modelXML());
    TestLogCapture log;
    // The device is plugged before start(), so it is found when the watchers read the entries
    // already present and not through an arrival event. The kit must exist by then, as its
    // constructor installs the simulated tree.
    kit.plug(3, 5, {{"00", "/dev/simModem"}, {"02", "/dev/simApp"}, {"01", "/dev/simDiag"}});
    ASSERT_TRUE(kit.start());
    ASSERT_TRUE(kit.waitFor([&] { return kit.value(kKey35, "Application Port").isValid(); }));
    EXPECT_EQ(kit.value(kKey35, "Modem Port"), QVariant("/dev/simModem"));
    EXPECT_EQ(kit.value(kKey35, "Application Port"), QVariant("/dev/simApp"));
    // Published once, although the watch was armed before the present entries were read.
    EXPECT_EQ(log.count("New device: USB 12d1:1001 (3:5)"), 1);
    // A port stops the driver timer; both roles there: the start rule tries the modem.
    EXPECT_TRUE(log.waitFor("Detected required ports"));
    // The timer would load a driver for a device that has no ports yet; with a port there it has
    // no more use.
    EXPECT_FALSE(kit.value(kKey35, "Load Driver Timer").isValid());
    // Another round through the devices thread gives a second report of the same device, or a
    // second start, the chance to show up in the counts below.
    kit.settle();
    EXPECT_EQ(log.count("New device: USB 12d1:1001 (3:5)"), 1);
    EXPECT_EQ(log.count("Detected required ports"), 1);
}

TEST_F(DeviceWatchers, SerialPortRolesFollowTheFirstMatchingPort) {
    DeviceLayerTestKit kit(modelXML());
    ASSERT_TRUE(kit.start());
    TestLogCapture log;
    // The device comes without ports, so that each case can add one port and watch its effect
    // alone.
    const QString device = kit.plug(3, 5);
    ASSERT_TRUE(kit.waitFor([&] { return kit.record(kKey35) != nullptr; }));
    struct Case {
        SimPort port;
        const char* key; // the record key it fills, nullptr for none
        const char* logged;
    } cases[] = {
        // "01" also matches the "Modem" pattern, but the diagnostics "Port" comes first and decides.
        {{"01", "/dev/simDiag"},
         nullptr,
         "Detected an unidentified port \"/dev/simDiag\" on device: \"USB 12d1:1001 (3:5)\""},
        {{"03", "/dev/simOther"}, nullptr, "Detected an unidentified port \"/dev/simOther\""},
        {{"00", "/dev/simModem"},
         "Modem Port",
         "Detected modem port \"/dev/simModem\" on device: \"USB 12d1:1001 (3:5)\""},
        {{"02", "/dev/simApp"}, "Application Port", "Detected application port \"/dev/simApp\""},
    };
    // Each port's line is awaited before the next port is added, which ties the line to its port.
    // Interface 03 matches none of the described ports and, like the diagnostics port, is logged
    // as unidentified.
    for (const Case& c : cases) {
        kit.addPort(device, c.port);
        ASSERT_TRUE(log.waitFor(c.logged)) << c.logged;
        if (c.key) {
            // The record is polled separately from the log line, so the test does not depend on
            // which of the two the devices thread writes first.
            EXPECT_TRUE(kit.waitFor([&] { return kit.value(kKey35, c.key) == QVariant(c.port.devName); }))
                << c.logged;
        }
    }
    const DeviceRecordRef record = kit.record(kKey35);
    EXPECT_EQ(record->value("Modem Port"), QVariant("/dev/simModem"));
    EXPECT_EQ(record->value("Application Port"), QVariant("/dev/simApp"));

    // A port going away leaves the record as it is.
    kit.sim().remove(device + ":1.00/tty/simModem");
    ASSERT_TRUE(log.waitFor("Lost BSD serial port on device: \"USB 12d1:1001 (3:5)\""));
    // The port's name is kept after the loss; what ends the record is the device's removal, not
    // that of its tty.
    EXPECT_EQ(record->value("Modem Port"), QVariant("/dev/simModem"));
    EXPECT_EQ(kit.record(kKey35), record);
}

// The port wait is made once per device, before its first port, on the clock the tests drive.
TEST_F(DeviceWatchers, WaitPortsPausesOnceBeforeTheFirstPort) {
    auto clock = std::make_shared<QRV_ManualClock>();
    // The manual clock is installed before the kit, so the devices thread runs on it from its
    // start. The inner block destroys the kit, and with it the thread, before the clock is taken
    // away again.
    QRV_Clock::install(clock);
    {
        DeviceLayerTestKit kit(modelXML("", "<Drivers Reenumerate=\"no\" WaitPorts=\"2.5\"/>"));
        ASSERT_TRUE(kit.start());
        TestLogCapture log;
        kit.plug(3, 5, {{"00", "/dev/simModem"}, {"02", "/dev/simApp"}});
        ASSERT_TRUE(
            log.waitFor("Waiting 2500000 microseconds for the ports of device \"USB 12d1:1001 (3:5)\""));
        // This pause is in real time, while the manual clock stands still. It shows that the port
        // wait does not end by real time passing.
        QTest::qWait(100);
        EXPECT_FALSE(kit.value(kKey35, "Modem Port").isValid()) << "matched before the wait ended";
        // The clock counts in milliseconds: 2400 of the 2500 pass here and the last 100 below, so
        // the ports must stay unmatched until the second step.
        clock->advance(2400);
        QTest::qWait(200);
        EXPECT_FALSE(kit.value(kKey35, "Modem Port").isValid()) << "matched before the wait ended";
        clock->advance(100);
        // Both ports now, with no second wait.
        ASSERT_TRUE(kit.waitFor([&] { return kit.value(kKey35, "Application Port").isValid(); }));
        EXPECT_EQ(kit.value(kKey35, "Modem Port"), QVariant("/dev/simModem"));
        // The record keeps the attribute as the text of the description, not as a converted
        // number.
        EXPECT_EQ(kit.value(kKey35, "WaitPorts"), QVariant("2.5"));
        // Two ports arrived but one wait was logged, so the second port did not begin a wait of
        // its own.
        EXPECT_EQ(log.count("Waiting 2500000 microseconds"), 1);
    }
    QRV_Clock::install(nullptr);
}

TEST_F(DeviceWatchers, WaitPortsIsBoundedAndEndsWhenTheDeviceLeaves) {
    auto clock = std::make_shared<QRV_ManualClock>();
    QRV_Clock::install(clock);
    {
        TestLogCapture log;
        // A value of 1e9 seconds would hold up the devices thread practically for ever, so it is
        // cut to 30 seconds, which is logged as 30000000 microseconds.
        DeviceLayerTestKit kit(modelXML("", "<Drivers Reenumerate=\"no\" WaitPorts=\"1e9\"/>"));
        ASSERT_TRUE(kit.start());
        const QString device = kit.plug(3, 5, {{"00", "/dev/simModem"}});
        ASSERT_TRUE(log.waitFor("is cut to 30 seconds"));
        ASSERT_TRUE(log.waitFor("Waiting 30000000 microseconds"));
        // The device is unplugged while the devices thread is still in the wait, so its removal
        // cannot have been handled yet.
        kit.unplug(device);
        // The clock then moves the full 30 seconds. When the wait is over the device must be found
        // gone, and its port must not be matched any more.
        clock->advance(30000);
        ASSERT_TRUE(log.waitFor("left while waiting for its ports"));
        ASSERT_TRUE(kit.waitFor([&] { return QRV_Framework_Device_USB::Records().empty(); }));
        EXPECT_EQ(log.count("Detected modem port"), 0);
    }
    QRV_Clock::install(nullptr);
}

// The driver timer: 1 second when a driver must be loaded at run time, 5 when all are installed; when
// it fires, modules that are not loaded are loaded through the privileged service.
TEST_F(DeviceWatchers, DriverTimerLoadsMissingModulesThroughThePrivilegedService) {
    const QString release = QRV_Framework_KernelModules::KernelRelease();
    // Each case sets up one state of the module and one event before the timer fires. "already
    // loaded" still has the delay of 1 second because its module is missing from the index; being
    // loaded only means that no request follows.
    struct Case {
        const char* what;
        bool installed;     // listed in the kernel's module index
        bool loaded;        // already loaded
        bool portFirst;     // a serial port arrives before the timer fires
        bool stopElsewhere; // the timer is stopped from another thread before it fires
        qint64 delayMs;     // the timer's delay
        bool request;       // a load request is expected
    } cases[] = {
        {"not installed", false, false, false, false, 1000, true},
        {"installed, not loaded", true, false, false, false, 5000, true},
        {"already loaded", false, true, false, false, 1000, false},
        {"port first", false, false, true, false, 1000, false},
        {"stopped from another thread", false, false, false, true, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets an environment of its own, so that a module index or a loaded module left
        // by one case is not seen by the next.
        TestEnvironment caseEnv;
        if (c.installed) {
            // This is the index that Linux's depmod writes for the running kernel. Listing the
            // module there is what makes it count as installed and raises the delay from 1 second
            // to 5.
            const QString dep = QRV_SystemPath("/lib/modules/" + release + "/modules.dep");
            QDir().mkpath(QFileInfo(dep).path());
            QFile file(dep);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("kernel/drivers/usb/serial/sim-serial.ko:\n");
        }
        // A loaded module shows as a folder under "/sys/module". The kernel writes the name there
        // with an underscore, although the driver is described as "sim-serial", so the two
        // spellings must be treated as one module.
        if (c.loaded) QDir().mkpath(QRV_SystemPath("/sys/module/sim_serial"));
        auto clock = std::make_shared<QRV_ManualClock>();
        QRV_Clock::install(clock);
        {
            TestLogCapture log;
            DeviceLayerTestKit kit(
                modelXML("", "<Drivers Reenumerate=\"no\"><Driver KEXT=\"sim-serial\"/></Drivers>"));
            kit.startPrivileged();
            ASSERT_TRUE(kit.start());
            const QString device = kit.plug(3, 5);
            ASSERT_TRUE(kit.waitFor([&] { return kit.value(kKey35, "Load Driver Timer").isValid(); }));
            // The log gives the delay in whole seconds: 5000 milliseconds must appear as
            // "Delay:5".
            EXPECT_TRUE(log.waitFor(QString("%1 Delay:%2").arg(kKey35).arg(c.delayMs / 1000)));
            if (c.portFirst) {
                kit.addPort(device, {"00", "/dev/simModem"});
                ASSERT_TRUE(kit.waitFor([&] { return kit.value(kKey35, "Modem Port").isValid(); }));
                // The port is recorded first, the timer stopped right after.
                EXPECT_TRUE(kit.waitFor([&] { return !kit.value(kKey35, "Load Driver Timer").isValid(); }));
            }
            // This call comes from the test's thread, not from the devices thread on which the
            // timer was started, and must still keep it from firing.
            if (c.stopElsewhere)
                QRV_Framework_Device_Common::QRV_Framework_Device_Common_StopDriverTimer(kit.record(kKey35));
            // One millisecond short of the delay nothing may have been sent: for the installed
            // module the clock stands at 4999 here and reaches 5000 with the next step.
            clock->advance(c.delayMs - 1);
            kit.settle();
            EXPECT_TRUE(kit.privilegedRequests().isEmpty());
            clock->advance(1);
            // Settling twice makes six rounds through the devices thread, which leaves room for
            // work that the firing timer queues in its turn.
            kit.settle();
            kit.settle();
            const QVariantList expected =
                c.request ? QVariantList{QVariantMap{{"Command", "Load Driver"}, {"Kext", "sim-serial"}}}
                          : QVariantList{};
            EXPECT_TRUE(QRV::equal(kit.privilegedRequests(), expected))
                << qPrintable(QRV::description(kit.privilegedRequests()));
            EXPECT_EQ(QFileInfo(QRV_SystemPath("/sys/module/sim_serial")).isDir(), c.request || c.loaded);
            EXPECT_FALSE(kit.value(kKey35, "Load Driver Timer").isValid());
            // "Reenumerate" "no": the device stays where it is.
            EXPECT_EQ(kit.sim().reenumerateCount(device), 0);
        }
        QRV_Clock::install(nullptr);
    }
}

TEST_F(DeviceWatchers, LoadingADriverReenumeratesTheDeviceUnlessTheSetSaysNo) {
    // Leaving the attribute out means the same as "YES", so a description has to say "no" to keep
    // its device from being re-enumerated.
    struct Case {
        const char* reenumerate; // nullptr: absent
        int count;
    } cases[] = {{nullptr, 1}, {"YES", 1}, {"no", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reenumerate ? c.reenumerate : "(absent)");
        TestEnvironment caseEnv;
        auto clock = std::make_shared<QRV_ManualClock>();
        QRV_Clock::install(clock);
        {
            // The text begins with a space so that it can follow "<Drivers" directly; for the
            // absent case it is empty and the element becomes plain "<Drivers>".
            const QByteArray attribute =
                c.reenumerate ? QByteArray(" Reenumerate=\"") + c.reenumerate + "\"" : QByteArray();
            DeviceLayerTestKit kit(
                modelXML("", "<Drivers" + attribute +
                                 "><Unload KEXT=\"old_serial\"/><Driver KEXT=\"sim_serial\"/></Drivers>"));
            // The folder makes the old module count as loaded. The unload request must remove it,
            // which is checked further down.
            QDir().mkpath(QRV_SystemPath("/sys/module/old_serial"));
            kit.startPrivileged();
            ASSERT_TRUE(kit.start());
            const QString device = kit.plug(3, 5);
            ASSERT_TRUE(kit.waitFor([&] { return kit.value(kKey35, "Load Driver Timer").isValid(); }));
            clock->advance(1000);
            // Re-enumerating writes a root-only attribute: the privileged service does it.
            QVariantList expected{QVariantMap{{"Command", "Unload Driver"}, {"Kext", "old_serial"}},
                                  QVariantMap{{"Command", "Load Driver"}, {"Kext", "sim_serial"}}};
            // The order is part of what is checked: the old driver goes first, the new one is
            // loaded, and the device is re-enumerated last, so that it comes back to the new
            // driver. That gives three requests, or two with "no".
            if (c.count) expected.append(QVariantMap{{"Command", "Reenumerate Device"}, {"Path", device}});
            ASSERT_TRUE(kit.waitFor([&] { return kit.privilegedRequests().size() == expected.size(); }));
            // The wait above ends as soon as the number is reached; settling lets a surplus
            // request arrive and fail the comparison.
            kit.settle();
            EXPECT_TRUE(QRV::equal(kit.privilegedRequests(), expected))
                << qPrintable(QRV::description(kit.privilegedRequests()));
            EXPECT_FALSE(QFileInfo::exists(QRV_SystemPath("/sys/module/old_serial")));
            EXPECT_EQ(kit.sim().reenumerateCount(device), c.count);
            // Back after re-enumeration, the device has a record again; its driver is loaded now.
            ASSERT_TRUE(kit.waitFor([&] { return kit.record(kKey35) != nullptr; }));
            // Five seconds cover both possible delays of the timer. No request may follow, or a
            // device would be re-enumerated again each time it came back.
            clock->advance(5000);
            kit.settle();
            EXPECT_EQ(kit.privilegedRequests().size(), expected.size());
        }
        QRV_Clock::install(nullptr);
    }
}

TEST_F(DeviceWatchers, DriverBitsAndNDISDecideWhichDriversAreForTheDevice) {
    // This has to come first, as the two lines after it read Is64Bit.
    DetermineBits();
    const char* kernelBits = QRV_Framework_SystemVersion.Is64Bit ? "64" : "32";
    const char* otherBits = QRV_Framework_SystemVersion.Is64Bit ? "32" : "64";
    auto clock = std::make_shared<QRV_ManualClock>();
    QRV_Clock::install(clock);
    {
        TestLogCapture log;
        // Two of the seven drivers are expected to pass: "fits" has the kernel's width, and
        // "no_ndis" asks for a device without an NDIS binding, which this one is. The others fall
        // out by a wrong or invalid width, by needing a "qmi" binding, by being meant for
        // installation, or by a dot in the name.
        DeviceLayerTestKit kit(modelXML("", QByteArray("<Drivers Reenumerate=\"no\">") +
                                                "<Driver KEXT=\"fits\" Bits=\"" + kernelBits +
                                                "\"/>"
                                                "<Driver KEXT=\"other_width\" Bits=\"" +
                                                otherBits +
                                                "\"/>"
                                                "<Driver KEXT=\"bad_width\" Bits=\"16\"/>"
                                                "<Driver KEXT=\"for_ndis\" NDIS=\"qmi\"/>"
                                                "<Driver KEXT=\"no_ndis\" NDIS=\"no\"/>"
                                                "<Driver KEXT=\"installed_only\" When=\"Install\"/>"
                                                "<Driver KEXT=\"bad.name\"/>"
                                                "</Drivers>"));
        kit.startPrivileged();
        ASSERT_TRUE(kit.start());
        kit.plug(3, 5);
        ASSERT_TRUE(kit.waitFor([&] { return kit.value(kKey35, "Load Driver Timer").isValid(); }));
        clock->advance(1000);
        // Waiting for at least two requests and then settling lets a wrongly chosen third driver
        // show up in the list.
        ASSERT_TRUE(kit.waitFor([&] { return kit.privilegedRequests().size() >= 2; }));
        kit.settle();
        QStringList loaded;
        for (const QVariant& request : kit.privilegedRequests())
            loaded << request.toMap().value("Kext").toString();
        EXPECT_EQ(loaded, (QStringList{"fits", "no_ndis"}));
        EXPECT_EQ(log.count("Bits \"16\" is neither 32 nor 64"), 1);
    }
    QRV_Clock::install(nullptr);
}

TEST_F(DeviceWatchers, MediumBeforeItsUSBDeviceStillFindsTheRecord) {
    // The plugged device carries the release number 0000. With "0.0" in the description the
    // look-up from a medium is nevertheless expected to answer no record.
    struct Case {
        const char* bcd; // the description's release number, nullptr for none
        bool record;
    } cases[] = {{nullptr, true}, {"0.0", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bcd ? c.bcd : "(none)");
        const QByteArray bcd = c.bcd ? QByteArray(" bcdDevice=\"") + c.bcd + "\"" : QByteArray();
        DeviceLayerTestKit kit("<Devices><Device Name=\"S\"><USB Vendor=\"0x12d1\" Product=\"0x1001\"" + bcd +
                               "/></Device></Devices>");
        // No devices thread: the look-up as the storage watcher makes it for a medium seen first.
        const QString device = kit.plug(2, 9);
        ASSERT_TRUE(kit.sim().add({device + ":1.0", "usb", "usb_interface", device, {}}));
        // The disk lies two levels below the USB device, under its interface, so the look-up has
        // to climb the parents to reach the entry that carries the identity.
        const QRV_PlatformDeviceEntry disk{
            device + ":1.0/block/sr0", "block", "disk", device + ":1.0", {{"DEVNAME", "/dev/sr0"}}};
        ASSERT_TRUE(kit.sim().add(disk));
        // With false the look-up only searches the existing records, and no devices thread has
        // made one. With true it makes the missing record itself, and a later search with false
        // must then find that same record.
        EXPECT_EQ(QRV_Framework_Devices::QRV_Framework_Devices_FindMain(disk, false), nullptr);
        const DeviceRecordRef record = QRV_Framework_Devices::QRV_Framework_Devices_FindMain(disk, true);
        EXPECT_EQ(record != nullptr, c.record);
        if (record) {
            EXPECT_EQ(record->value("Key"), QVariant("USB 12d1:1001 (2:9)"));
            EXPECT_EQ(QRV_Framework_Devices::QRV_Framework_Devices_FindMain(disk, false), record);
        }
        // An entry on no USB device has no record.
        ASSERT_TRUE(kit.sim().add(
            {"/sys/devices/virtual/tty/ttyS0", "tty", QString(), QString(), {{"DEVNAME", "/dev/ttyS0"}}}));
        EXPECT_EQ(QRV_Framework_Devices::QRV_Framework_Devices_FindMain(
                      *kit.sim().entry("/sys/devices/virtual/tty/ttyS0"), true),
                  nullptr);
        // These records were made without a devices thread whose shutdown could clear them. The
        // next case plugs the same bus and address, so a record left behind would answer for it.
        QRV_Framework_Device_USB::_ForgetRecords();
    }
}

TEST_F(DeviceWatchers, EthernetInterfacesAreEnteredAndAWebInterfaceModemIsStarted) {
    // The "HuaweiHTTP" element marks the model as a modem reached over its web interface, so its
    // network interface is enough for a start and no serial port is plugged.
    DeviceLayerTestKit kit(modelXML("", "<Drivers Reenumerate=\"no\"/>", "<HuaweiHTTP/>"));
    ASSERT_TRUE(kit.start());
    TestLogCapture log;
    const QString device = kit.plug(3, 5);
    ASSERT_TRUE(kit.sim().add({device + ":1.0", "usb", "usb_interface", device, {}}));
    ASSERT_TRUE(kit.sim().add(
        {device + ":1.0/net/eth7", "net", QString(), device + ":1.0", {{"INTERFACE", "eth7"}}}));
    // The lines are awaited in the order of the work: the interface is entered in the record first
    // and the modem start is tried after that.
    ASSERT_TRUE(log.waitFor("Found Ethernet \"eth7\" on device: \"USB 12d1:1001 (3:5)\""));
    ASSERT_TRUE(log.waitFor("Unable to start the web-interface modem of device \"USB 12d1:1001 (3:5)\""));
    EXPECT_EQ(log.count("Found a Huawei HTTP device at eth7"), 1);
    const DeviceRecordRef record = kit.record(kKey35);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->value("HuaweiHTTP BSDName"), QVariant("eth7"));
    // The record maps each interface name to its path in the device tree.
    EXPECT_TRUE(
        QRV::equal(record->value("Ethernet Interfaces"), QVariantMap{{"eth7", device + ":1.0/net/eth7"}}));
    // The kit's privileged service configures no Ethernet service, so the web-interface modem thread's
    // set-up answered NO and the start said so.

    kit.sim().remove(device + ":1.0/net/eth7");
    ASSERT_TRUE(log.waitFor("Lost Ethernet on device: \"USB 12d1:1001 (3:5)\""));
    // As with a serial port, losing the interface leaves the device's record in place.
    EXPECT_EQ(kit.record(kKey35), record);
}

// A stick that arrives as a virtual CD is switched by its model's method and comes back as the modem,
// a new USB device with a record and ports of its own.
TEST_F(DeviceWatchers, StorageModeDeviceIsSwitchedAndComesBackAsAModem) {
    // One "Device" lists both identities of the stick: product 1446 is the virtual CD and 1001 the
    // modem it turns into. Storage method and ports can therefore stand in the same description.
    DeviceLayerTestKit kit(
        "<Devices><Device Name=\"Stick\">"
        "<USB Vendor=\"0x12d1\" Product=\"0x1446\"/><USB Vendor=\"0x12d1\" Product=\"0x1001\"/>"
        "<Storage Type=\"CD\" Method=\"eject\"/><Drivers Reenumerate=\"no\"/>"
        "<Port Type=\"Modem\"><Match Property=\"ID_USB_INTERFACE_NUM\" Value=\"00\" Parent=\"1\"/></Port>"
        "<Port Type=\"Application\"><Match Property=\"ID_USB_INTERFACE_NUM\" Value=\"02\" "
        "Parent=\"1\"/></Port>"
        "</Device></Devices>");
    const QString storageMode = "/sys/devices/usb3/3-5";
    const QString modem = "/sys/devices/usb3/3-6";
    auto entry = [](const QString& path, const QString& subsystem, const QString& type, const QString& parent,
                    QVariantMap properties) {
        return QRV_PlatformDeviceEntry{path, subsystem, type, parent, properties};
    };
    // The rule tells the simulator what an eject does: the device at this path goes, and the
    // listed entries arrive in its place. The list puts every parent before its children. The
    // address changes from 5 to 6, so the modem gets a key of its own.
    QRV_PlatformDevicesSim::SwitchRule rule;
    rule.trigger = QRV_PlatformDevicesSim::Trigger::Eject;
    rule.device = storageMode;
    rule.comeBack = {
        entry(modem, "usb", "usb_device", {},
              {{"idVendor", "12d1"}, {"idProduct", "1001"}, {"busnum", "3"}, {"devnum", "6"}}),
        entry(modem + ":1.0", "usb", "usb_interface", modem, {{"ID_USB_INTERFACE_NUM", "00"}}),
        entry(modem + ":1.0/tty/ttyUSB0", "tty", {}, modem + ":1.0", {{"DEVNAME", "/dev/simModem"}}),
        entry(modem + ":1.2", "usb", "usb_interface", modem, {{"ID_USB_INTERFACE_NUM", "02"}}),
        entry(modem + ":1.2/tty/ttyUSB2", "tty", {}, modem + ":1.2", {{"DEVNAME", "/dev/simApp"}}),
    };
    kit.sim().addSwitchRule(rule);
    ASSERT_TRUE(kit.start());
    TestLogCapture log;

    // The path answered by plug() must equal the one in the rule, or the eject would not trigger
    // the switch.
    ASSERT_EQ(kit.plug(3, 5, {}, {}, "12d1", "1446"), storageMode);
    ASSERT_TRUE(kit.sim().add(entry(storageMode + ":1.0", "usb", "usb_interface", storageMode, {})));
    // The disk is added last because it is what sets off the eject; by then the device and its
    // interface are in the tree.
    ASSERT_TRUE(kit.sim().add(entry(storageMode + ":1.0/block/sr1", "block", "disk", storageMode + ":1.0",
                                    {{"DEVNAME", "/dev/sr1"}, {"ID_CDROM", "1"}})));

    // The application tty is the last entry to come back, so once its port is recorded the entries
    // before it have been handled as well.
    ASSERT_TRUE(kit.waitFor([&] { return kit.value("USB 12d1:1001 (3:6)", "Application Port").isValid(); }));
    EXPECT_EQ(kit.value("USB 12d1:1001 (3:6)", "Modem Port"), QVariant("/dev/simModem"));
    EXPECT_EQ(kit.sim().ejected(), QStringList{storageMode + ":1.0/block/sr1"});
    EXPECT_EQ(kit.record("USB 12d1:1446 (3:5)"), nullptr);
    EXPECT_EQ(log.count("New device: USB 12d1:1446 (3:5)"), 1);
    EXPECT_EQ(log.count("Removing device: USB 12d1:1446 (3:5)"), 1);
}

// "Load Drivers": the medium starts the driver timer again, which then loads the model's driver.
TEST_F(DeviceWatchers, LoadDriversSwitchStartsTheDriverTimerAgain) {
    // The whole course runs on the manual clock: the device arrives at 0, the disk at 900
    // milliseconds, the check that nothing was sent comes at 1100, and the load is due at 1900.
    auto clock = std::make_shared<QRV_ManualClock>();
    QRV_Clock::install(clock);
    {
        DeviceLayerTestKit kit(
            "<Devices><Device Name=\"Stick\"><USB Vendor=\"0x12d1\" Product=\"0x1446\"/>"
            "<Storage Type=\"CD\" Method=\"Load Drivers\"/>"
            "<Drivers Reenumerate=\"no\"><Driver KEXT=\"sim_storage\"/></Drivers></Device></Devices>");
        kit.startPrivileged();
        ASSERT_TRUE(kit.start());
        TestLogCapture log;
        const QString device = kit.plug(3, 5, {}, {}, "12d1", "1446");
        ASSERT_TRUE(
            kit.waitFor([&] { return kit.value("USB 12d1:1446 (3:5)", "Load Driver Timer").isValid(); }));
        // The first timer has 100 milliseconds left when the disk appears, so a timer that was not
        // started again would fire in the next step.
        clock->advance(900);
        ASSERT_TRUE(kit.sim().add({device + ":1.0", "usb", "usb_interface", device, {}}));
        ASSERT_TRUE(kit.sim().add({device + ":1.0/block/sr1",
                                   "block",
                                   "disk",
                                   device + ":1.0",
                                   {{"DEVNAME", "/dev/sr1"}, {"ID_CDROM", "1"}}}));
        // The plugging already logged this line once; the last argument asks for its second
        // appearance, which proves the new start before the clock moves on.
        ASSERT_TRUE(log.waitFor("USB 12d1:1446 (3:5) Delay:1", 5000, 2));
        clock->advance(200); // 1.1 seconds after the device, 0.2 after the switch
        kit.settle();
        EXPECT_TRUE(kit.privilegedRequests().isEmpty());
        // Together with the 200 milliseconds before, this makes the full second since the second
        // start.
        clock->advance(800);
        ASSERT_TRUE(kit.waitFor([&] { return !kit.privilegedRequests().isEmpty(); }))
            << qPrintable(log.messages().join("\n"));
        EXPECT_TRUE(QRV::equal(kit.privilegedRequests(), QVariantList{QVariantMap{{"Command", "Load Driver"},
                                                                                  {"Kext", "sim_storage"}}}));
    }
    QRV_Clock::install(nullptr);
}

// The NDIS binding names a class of the program: only an NDIS driver class is made. A binding that is
// only allowed gives way once both serial ports are there.
TEST_F(DeviceWatchers, NDISBindingMakesOnlyNDISDriversAndGivesWayToSerialPorts) {
    // The empty subclass gives the test a type of its own, so the instance in the binding can be
    // recognised as the one made by this class's create function.
    struct FakeNDIS : QRV_Framework_NDIS {};
    QRV_Framework_Class driver;
    driver.name = "Test_NDIS_Driver";
    driver.create = [] { return std::static_pointer_cast<QRV_Object>(std::make_shared<FakeNDIS>()); };
    driver.operations["SetEthernet:"] = [](const QVariantList&) { return QVariant(); };
    QRV_Framework_ClassRegistry::Register(driver);
    // This class can be created by name too, but it makes a plain QRV_Object and has no
    // "SetEthernet:", so it must not end up in a binding.
    QRV_Framework_Class other;
    other.name = "Test_Not_A_Driver";
    other.create = [] { return std::make_shared<QRV_Object>(); };
    QRV_Framework_ClassRegistry::Register(other);
    struct Case {
        const char* className;
        const char* mode;    // NDISMode
        const char* logged;  // the record's NDIS state as logged
        bool ndisAfterPorts; // "NDIS" still there with both ports
    } cases[] = {
        {"Test_NDIS_Driver", "allow", "('qmi' NDIS)", false},
        {"Test_NDIS_Driver", "always", "('qmi' NDIS)", true},
        {"Test_Not_A_Driver", "allow", "(no NDIS)", false},
        {"Missing_Class", "allow", "(no NDIS)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className + std::string(" ") + c.mode);
        TestLogCapture log;
        // The element links the type "qmi" to a class name, and the attribute NDIS="qmi" of the
        // "USB" element refers to that type. The replacement below puts it in front of the
        // "Device".
        const QByteArray ndis = QByteArray("<NDIS Type=\"qmi\"><Class Name=\"") + c.className + "\"/></NDIS>";
        QByteArray xml = modelXML(QByteArray("NDIS=\"qmi\" NDISMode=\"") + c.mode + "\"");
        xml.replace("<Devices>", "<Devices>" + ndis);
        DeviceLayerTestKit kit(xml);
        ASSERT_TRUE(kit.start());
        kit.plug(3, 5, {{"00", "/dev/simModem"}, {"02", "/dev/simApp"}});
        ASSERT_TRUE(kit.waitFor([&] { return log.count("Detected required ports") == 1; }));
        EXPECT_EQ(log.count(QString("New device: USB 12d1:1001 (3:5) ") + c.logged), 1);
        // Both serial ports are there by now: "allow" drops the binding in their favour and
        // "always" keeps it. For the two names that give no driver there was no binding from the
        // start.
        EXPECT_EQ(kit.value(kKey35, "NDIS").isValid(), c.ndisAfterPorts);
        if (c.ndisAfterPorts) {
            const QVariantMap binding = kit.value(kKey35, "NDIS").toMap();
            EXPECT_EQ(binding.value("Type"), QVariant("qmi"));
            EXPECT_NE(QRV::objectAs<FakeNDIS>(binding.value("Instance")), nullptr);
        }
    }
    // The class registry is shared by the whole process, so the test's classes are taken out again
    // for the tests that follow.
    QRV_Framework_ClassRegistry::Unregister("Test_NDIS_Driver");
    QRV_Framework_ClassRegistry::Unregister("Test_Not_A_Driver");
}

// A device with an application port and an NDIS interface but no modem port: its driver gets the
// interface, and the start rule counts the interface once the NDIS delay is over (at once, or after a
// second for a binding that is only allowed); a device that leaves during the delay starts nothing.
TEST_F(DeviceWatchers, NDISInterfaceArrivalStartsTheModemAfterItsDelay) {
    QRV_Framework_Class driverClass;
    driverClass.name = "Test_NDIS_Base";
    // Here the base class itself is made, as the test needs its real GetEthernet() and
    // OnlyIfRequired().
    driverClass.create = [] {
        return std::static_pointer_cast<QRV_Object>(std::make_shared<QRV_Framework_NDIS>());
    };
    driverClass.operations["SetEthernet:"] = [](const QVariantList&) { return QVariant(); };
    QRV_Framework_ClassRegistry::Register(driverClass);
    struct Case {
        const char* mode;
        qint64 delayMs;
        bool unplugDuringDelay;
    } cases[] = {{"always", 0, false}, {"allow", 1000, false}, {"allow", 1000, true}};
    // One clock serves all three cases and is not set back between them. The steps are relative,
    // so each case counts its delay from the moment its own interface arrives.
    auto clock = std::make_shared<QRV_ManualClock>();
    QRV_Clock::install(clock);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.unplugDuringDelay ? " unplugged" : ""));
        TestLogCapture log;
        QByteArray xml = modelXML(QByteArray("NDIS=\"qmi\" NDISMode=\"") + c.mode + "\"");
        xml.replace("<Devices>", "<Devices><NDIS Type=\"qmi\"><Class Name=\"Test_NDIS_Base\"/></NDIS>");
        DeviceLayerTestKit kit(xml);
        ASSERT_TRUE(kit.start());
        // Without a modem port the start rule has to answer that ports are missing. That line is
        // awaited, so the interface added later is what changes the answer.
        const QString device = kit.plug(3, 5, {{"02", "/dev/simApp"}});
        ASSERT_TRUE(kit.waitFor([&] { return log.count("Required ports not yet detected") == 1; }));
        const DeviceRecordRef record = kit.record(kKey35);
        ASSERT_NE(record, nullptr);
        const auto driver =
            QRV::objectAs<QRV_Framework_NDIS>(record->value("NDIS").toMap().value("Instance"));
        ASSERT_NE(driver, nullptr);
        // The mode reaches the driver as this flag: "allow" makes it a driver to use only if
        // required, and the same flag goes with the delay of one second.
        EXPECT_EQ(driver->OnlyIfRequired(), c.delayMs > 0);

        ASSERT_TRUE(kit.sim().add({device + ":1.4", "usb", "usb_interface", device, {}}));
        ASSERT_TRUE(kit.sim().add(
            {device + ":1.4/net/wwan0", "net", QString(), device + ":1.4", {{"INTERFACE", "wwan0"}}}));
        ASSERT_TRUE(log.waitFor("Found an NDIS interface wwan0 for USB 12d1:1001 (3:5)"));
        // The name is handed over right after the line is logged.
        ASSERT_TRUE(kit.waitFor([&] { return driver->GetEthernet() == "wwan0"; }));
        if (c.delayMs > 0) {
            // Settling makes sure that the delay timer has been started before the clock moves;
            // otherwise the timer would count from a later moment and the step of 999 milliseconds
            // would prove nothing.
            kit.settle();
            EXPECT_TRUE(record->value("NDIS Delay Timer").isValid());
            clock->advance(c.delayMs - 1);
            kit.settle();
            EXPECT_EQ(log.count("Detected required ports"), 0);
        }
        if (c.unplugDuringDelay) {
            kit.unplug(device);
            ASSERT_TRUE(kit.waitFor([&] { return kit.record(kKey35) == nullptr; }));
            // The record is held by the test, so the cleared timer can still be seen after the
            // record has left the table.
            EXPECT_FALSE(record->value("NDIS Delay Timer").isValid());
            // This is the millisecond in which the delay would have ended. A timer that outlived
            // its device would now start a modem that is gone.
            clock->advance(1);
            kit.settle();
            EXPECT_EQ(log.count("Detected required ports"), 0);
            continue;
        }
        // For "always" the clock is not moved at all, so the start must follow from the
        // interface's arrival alone.
        if (c.delayMs > 0) clock->advance(1);
        ASSERT_TRUE(kit.waitFor([&] { return log.count("Detected required ports") == 1; }));
        EXPECT_FALSE(record->value("NDIS Delay Timer").isValid());
        // The binding stays: the modem connects over its interface.
        EXPECT_TRUE(record->value("NDIS").isValid());
    }
    QRV_Clock::install(nullptr);
    QRV_Framework_ClassRegistry::Unregister("Test_NDIS_Base");
}

TEST_F(DeviceWatchers, ASecondDescriptionOfOneIdentityIsLoggedAndLeftOut) {
    // The capture has to come before the kit: the kit's constructor makes the registry from the
    // descriptions, and the test does not call start().
    TestLogCapture log;
    // Both descriptions name the same device: 4817 is 0x12d1 and 4097 is 0x1001. Numbers are thus
    // compared by value, whether written in decimal or hexadecimal.
    DeviceLayerTestKit kit(
        "<Devices><Device Name=\"First\"><USB Vendor=\"0x12d1\" Product=\"0x1001\"/></Device>"
        "<Device Name=\"Second\"><USB Vendor=\"4817\" Product=\"4097\"/></Device></Devices>");
    const auto registry = QRV_Framework_Devices::Shared();
    ASSERT_EQ(registry->Instances().size(), 1u);
    const auto& watcher = registry->Instances().begin()->second;
    // The first description in the file keeps the identity; the second one does not replace it.
    EXPECT_EQ(watcher.device->QRV_Framework_Device_GetCommon()
                  ->Device()
                  ->QRV_Framework_XML_Element_GetAttributeValue("Name"),
              "First");
    EXPECT_EQ(log.count("USB watcher USB 12d1:1001 described twice"), 1);
}

} // namespace
