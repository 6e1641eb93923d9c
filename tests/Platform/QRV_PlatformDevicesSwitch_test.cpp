// The simulated device tree's storage-mode sticks: switch rules (eject, the vendor property, the vendor
// program) replacing the storage-mode device by its modem-mode self, and the tree loaded from JSON by
// the application process.
#include "Platform/Devices/QRV_PlatformDevicesLinux.h"
#include "Platform/Devices/QRV_PlatformDevicesSim.h"
#include "Platform/Foundation/QRV_SystemPaths.h"

#include "support/FrameworkTestThread.h"
#include "support/SimDeviceTree.h"
#include "support/TestFiles.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// The two modes have different paths, so the events and the tree show which of them is present.
const QString kStick = QStringLiteral("/sim/usb2-3");
const QString kModem = QStringLiteral("/sim/usb2-3b");

// Built anew on each call with the same values, so the rule and the expectations can each take
// their own copy and still compare equal.
SimDeviceTree::Entries modemMode() {
    return SimDeviceTree::modem(kModem, 0x12d1, 0x1001, 2, 4,
                                {{0, QStringLiteral("/dev/pts/70")}, {2, QStringLiteral("/dev/pts/71")}});
}

// Keeps the order of the entries, so comparing two of these lists checks the order of the tree as
// well as its content.
QStringList paths(const QList<QRV_PlatformDeviceEntry>& entries) {
    QStringList out;
    for (const auto& e : entries) out << e.path;
    return out;
}

TEST(PlatformDevicesSwitch, EachTriggerReplacesTheStickByItsModemOnce) {
    // The wait further down runs an event loop, which needs an application object.
    ensureCoreApplication();
    struct Case {
        const char* name;
        QRV_PlatformDevicesSim::Trigger trigger;
        // Receives the last entry of the stick, its CD. The property cases use that entry's
        // parentPath, because the property is set on the entry above the CD and still has to
        // switch the whole stick.
        std::function<void(QRV_PlatformDevicesSim&, const QRV_PlatformDeviceEntry& cd)> act;
        bool switches;
    } cases[] = {
        {"eject of its CD", QRV_PlatformDevicesSim::Trigger::Eject,
         [](auto& sim, const auto& cd) { EXPECT_TRUE(sim.eject(cd)); }, true},
        {"USBModemMode 1 below it", QRV_PlatformDevicesSim::Trigger::ModemModeProperty,
         [](auto& sim, const auto& cd) { EXPECT_TRUE(sim.setProperty(cd.parentPath, "USBModemMode", 1)); }, true},
        {"USBModemMode 0", QRV_PlatformDevicesSim::Trigger::ModemModeProperty,
         [](auto& sim, const auto& cd) { EXPECT_TRUE(sim.setProperty(cd.parentPath, "USBModemMode", 0)); }, false},
        {"the vendor program", QRV_PlatformDevicesSim::Trigger::VendorProgram,
         [](auto& sim, const auto&) { sim.vendorSwitchProgramStarted(kStick); }, true},
        {"the vendor program for another device", QRV_PlatformDevicesSim::Trigger::VendorProgram,
         [](auto& sim, const auto&) { sim.vendorSwitchProgramStarted(kModem); }, false},
        {"eject for a rule of another trigger", QRV_PlatformDevicesSim::Trigger::VendorProgram,
         [](auto& sim, const auto& cd) { EXPECT_TRUE(sim.eject(cd)); }, false},
    };
    // Each case gets its own simulator, since a rule is used up once it has applied and the stick
    // is then gone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QRV_PlatformDevicesSim sim;
        const auto stick = SimDeviceTree::storageStick(kStick, 0x12d1, 0x1446, 2, 3);
        ASSERT_TRUE(SimDeviceTree::add(sim, stick));
        // A rule joins a trigger, the device it concerns and the entries that replace it. The
        // cases that must not switch break one part each: the property's value, the device, or the
        // trigger.
        sim.addSwitchRule({c.trigger, kStick, modemMode()});
        QStringList events;
        // The watch starts after the stick was added, so its arrival is not among the events, and
        // the empty filter lets entries of every subsystem through. The list is declared before
        // the watch and therefore outlives the callback that refers to it.
        auto watch = sim.watch({}, [&](QRV_PlatformDevices::Action action, const QRV_PlatformDeviceEntry& e) {
            events << QStringLiteral("%1 %2").arg(action == QRV_PlatformDevices::Added ? "+" : "-", e.path);
        });
        c.act(sim, stick.last());
        // Runs the event loop briefly, so events that are delivered late still arrive before the
        // list is judged; for the cases without a switch this also gives an unwanted event time to
        // appear.
        QTest::qWait(10);
        // The action itself may succeed without a switch: setting USBModemMode to 0 and ejecting
        // under another trigger's rule both return true, yet the stick must stay and no event may
        // come.
        if (!c.switches) {
            EXPECT_TRUE(events.isEmpty()) << qPrintable(events.join(", "));
            EXPECT_TRUE(sim.entry(kStick).has_value());
            continue;
        }
        // Unplugged deepest first, then the modem arrives parents first.
        QStringList expected;
        // The stick's entries are listed parents first, so walking them backwards gives the
        // removal order: entries a, a/b, a/b/c are expected as "- a/b/c", "- a/b", "- a". The
        // modem's entries follow in their own order.
        for (auto it = stick.crbegin(); it != stick.crend(); ++it) expected << "- " + it->path;
        for (const auto& e : modemMode()) expected << "+ " + e.path;
        EXPECT_EQ(events, expected);
        EXPECT_FALSE(sim.applySwitch(c.trigger, kStick)) << "a rule applies once";
    }
}

TEST(PlatformDevicesSwitch, EjectAndPropertiesAreRecordedOnlyForEntriesOfTheTree) {
    QRV_PlatformDevicesSim sim;
    const auto stick = SimDeviceTree::storageStick(kStick, 0x12d1, 0x1446, 2, 3);
    ASSERT_TRUE(SimDeviceTree::add(sim, stick));
    QRV_PlatformDeviceEntry stranger = stick.last();
    // Everything but the path is copied from a real entry, so it must be the path that decides
    // whether an entry belongs to the tree.
    stranger.path = QStringLiteral("/sim/nowhere/sr0");
    EXPECT_FALSE(sim.eject(stranger));
    EXPECT_FALSE(sim.setProperty(stranger.path, QStringLiteral("USBModemMode"), 1));
    EXPECT_TRUE(sim.eject(stick.last()));
    // Any property name is accepted, not just the one that switches. The value is stored in the
    // tree itself, where entry() finds it below.
    EXPECT_TRUE(sim.setProperty(stick[1].path, QStringLiteral("Other"), QStringLiteral("x")));
    // Exactly one path: the refused eject of the stranger has left no record. The count of
    // properties below shows the same for the refused setProperty.
    EXPECT_EQ(sim.ejected(), QStringList{stick.last().path});
    ASSERT_EQ(sim.propertiesSet().size(), 1);
    EXPECT_EQ(sim.entry(stick[1].path)->property(QStringLiteral("Other")), QStringLiteral("x"));
}

TEST(PlatformDevicesSwitch, JSONTreeLoadsWithItsRulesAndSkipsWhatIsMalformed) {
    const auto stick = SimDeviceTree::storageStick(kStick, 0x12d1, 0x1446, 2, 3);
    {
        QRV_PlatformDevicesSim sim;
        QString error;
        ASSERT_TRUE(sim.loadJson(SimDeviceTree::toJson(stick, {{QRV_PlatformDevicesSim::Trigger::Eject, kStick, modemMode()}}),
                                 &error));
        EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
        const auto loaded = sim.enumerate({});
        // ASSERT and not EXPECT, because the loop below indexes the loaded list by the stick's
        // size.
        ASSERT_EQ(paths(loaded), paths(stick));
        for (int i = 0; i < stick.size(); ++i) {
            EXPECT_EQ(loaded[i].properties, stick[i].properties) << i;
            EXPECT_EQ(loaded[i].devType, stick[i].devType) << i;
            EXPECT_EQ(loaded[i].parentPath, stick[i].parentPath) << i;
        }
        // The rule came in through the JSON text alone, so the switch shows that its trigger,
        // device and replacement entries survived the round trip. The tree is read without
        // waiting: it must be replaced by the time eject returns.
        EXPECT_TRUE(sim.eject(stick.last()));
        EXPECT_EQ(paths(sim.enumerate({})), paths(modemMode()));
    }
    struct Case {
        const char* name;
        QByteArray json;
        // Tells the two degrees of failure apart. Text that is no JSON object fails as a whole,
        // while a bad entry or rule is left out, the call still returns true and the error says
        // what was skipped.
        bool reads;
        int entries;
        const char* error;
    } cases[] = {
        {"not JSON", "{\"Devices\": [", false, 0, ""},
        {"not an object", "[1, 2]", false, 0, "not a JSON object"},
        {"entry without a path",
         R"({"Devices": [{"Subsystem": "usb"}, {"Path": "/a", "Subsystem": "usb", "Properties": {"devnum": 7}}]})", true, 1,
         "Devices[0]"},
        {"missing parent", R"({"Devices": [{"Path": "/a/b", "Subsystem": "tty", "Parent": "/a"}]})", true, 0, "Devices[0]"},
        {"unknown trigger", R"({"Devices": [], "Switch Rules": [{"Trigger": "Shake", "Device": "/a"}]})", true, 0,
         "unknown trigger"},
    };
    // In "entry without a path", two devices are listed: the first has no Path and is reported as
    // Devices[0], the second still loads, which leaves one entry. In "missing parent", the only
    // device names the parent /a, which is not in the tree, so none is left although the call
    // returns true.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QRV_PlatformDevicesSim sim;
        QString error;
        EXPECT_EQ(sim.loadJson(c.json, &error), c.reads);
        EXPECT_EQ(sim.enumerate({}).size(), c.entries);
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << qPrintable(error);
    }
    QRV_PlatformDevicesSim sim;
    // The JSON number 7 has to come back as the text "7", since properties are read as strings.
    ASSERT_TRUE(sim.loadJson(R"({"Devices": [{"Path": "/a", "Subsystem": "usb", "Properties": {"devnum": 7}}]})"));
    EXPECT_EQ(sim.entry(QStringLiteral("/a"))->property(QStringLiteral("devnum")), QStringLiteral("7"));
}

TEST(PlatformDevicesSwitch, LinuxEjectsOnlyDeviceNodesAndHasNoVendorProperty) {
    QRV_PlatformDevicesLinux devices;
    // Names that are no device node of /dev are never opened; a node that is no drive is refused.
    for (const char* node : {"", "sr0", "/tmp/sr0", "/dev/../etc/passwd", "/dev/..", "/dev//sr0", "/dev/null"}) {
        // The path stays the same in every round, so only DEVNAME varies. "/dev/../etc/passwd"
        // begins with /dev/ but leads out of it, so looking at the beginning is not enough.
        // "/dev/null" is well formed and exists, and is refused for not being a drive.
        QRV_PlatformDeviceEntry medium;
        medium.path = QStringLiteral("/sys/block/sr0");
        if (*node) medium.properties.insert(QStringLiteral("DEVNAME"), QString::fromLatin1(node));
        EXPECT_FALSE(devices.eject(medium)) << node;
    }
    EXPECT_FALSE(devices.setProperty(QStringLiteral("/sys/block/sr0"), QStringLiteral("USBModemMode"), 1));
}

TEST(PlatformDevicesSwitch, TheProcessTreeComesFromTheScenarioOrTheSimFolder) {
    // Checked first because the rest replaces the process-wide tree and expects simulated entries;
    // on another platform instance() would not answer from these files.
    ASSERT_TRUE(QRV_PlatformIsSim());
    const auto stick = SimDeviceTree::storageStick(kStick, 0x12d1, 0x1446, 2, 3);
    writeTestFile(QRV_PlatformDevicesSim::configurationPath(), SimDeviceTree::toJson(stick));
    // Drops the installed tree, so the next instance() builds a new one from the files as they are
    // then. Each change of a file or of the variable below needs this step before it shows.
    QRV_PlatformDevices::install(nullptr);
    EXPECT_EQ(paths(QRV_PlatformDevices::instance().enumerate({})), paths(stick));

    // A scenario with "Devices" wins; one without it leaves the folder's file in charge.
    const QString scenario = QDir::temp().filePath(QStringLiteral("scenario.json"));
    writeTestFile(scenario, SimDeviceTree::toJson(modemMode()));
    setenv("QRV_SIM_SCENARIO", QFile::encodeName(scenario).constData(), 1);
    QRV_PlatformDevices::install(nullptr);
    EXPECT_EQ(paths(QRV_PlatformDevices::instance().enumerate({})), paths(modemMode()));
    // The variable still names this scenario, but without "Devices" it says nothing about the
    // tree, so the stick from the folder's file is expected again.
    writeTestFile(scenario, R"({"Ports": []})");
    QRV_PlatformDevices::install(nullptr);
    EXPECT_EQ(paths(QRV_PlatformDevices::instance().enumerate({})), paths(stick));

    // A broken file is an empty tree, not a crash.
    unsetenv("QRV_SIM_SCENARIO");
    writeTestFile(QRV_PlatformDevicesSim::configurationPath(), "{ not json");
    QRV_PlatformDevices::install(nullptr);
    EXPECT_TRUE(QRV_PlatformDevices::instance().enumerate({}).isEmpty());
    // The tree built here is not left installed for whatever runs next in this process.
    QRV_PlatformDevices::install(nullptr);
}

} // namespace
