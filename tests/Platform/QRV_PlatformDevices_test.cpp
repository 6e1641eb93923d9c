// The device tree as the device layer sees it: the simulated backend's entries, parent walk, events on the
// watching thread's loop (subtree removal deepest first, re-enumeration), and the udev backend on the
// machine the tests run on.
#include "Platform/Devices/QRV_PlatformDevices.h"
#include "Platform/Devices/QRV_PlatformDevicesLinux.h"
#include "Platform/Devices/QRV_PlatformDevicesSim.h"

#include "support/FrameworkTestThread.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>

#include <gtest/gtest.h>

namespace {

// An empty parent makes a top entry. Another parent must already be in the tree when the entry is
// added, or add() refuses it, so trees are built from the top down.
QRV_PlatformDeviceEntry makeEntry(const QString& path, const QString& subsystem, const QString& devType,
                                  const QString& parent, const QVariantMap& properties = {}) {
    QRV_PlatformDeviceEntry e;
    e.path = path;
    e.subsystem = subsystem;
    e.devType = devType;
    e.parentPath = parent;
    e.properties = properties;
    return e;
}

// A modem: the USB device, two interfaces, a tty on each.
void plugModem(QRV_PlatformDevicesSim& sim, const QString& usb) {
    // Five entries in all, parents first because add() refuses an entry whose parent is not there
    // yet. A failing ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(sim.add(makeEntry(usb, "usb", "usb_device", "",
                                  {{"idVendor", "12d1"}, {"idProduct", "1001"}, {"busnum", "1"}, {"devnum", "5"}})));
    for (const char* number : {"00", "02"}) {
        // "/usb1/1-1" gives "/usb1/1-1:1.00", which is not a path below the device, so the link
        // between the two is the parent given to makeEntry, not the path.
        const QString interface = usb + ":1." + number;
        ASSERT_TRUE(sim.add(makeEntry(interface, "usb", "usb_interface", usb, {{"ID_USB_INTERFACE_NUM", number}})));
        ASSERT_TRUE(sim.add(makeEntry(interface + "/tty" + number, "tty", "", interface,
                                      {{"DEVNAME", QString("/dev/pts/") + number}})));
    }
}

// The tests wrap it in a lambda that captures it by reference, so the events land in the object
// the test reads. It must outlive its watch, hence it is declared first.
struct Recorder {
    QStringList events;
    void operator()(QRV_PlatformDevices::Action action, const QRV_PlatformDeviceEntry& e) {
        events << QString(action == QRV_PlatformDevices::Added ? "+" : "-") + e.path;
    }
};

// Takes the list by reference because the callbacks fill it while the loop runs here. The count is
// a minimum: the wait ends once that many have come, or after three seconds with whatever is
// there, so the caller has to check the result.
QStringList waitForEvents(QStringList& events, int count) {
    QDeadlineTimer deadline(3000);
    while (events.size() < count && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return events;
}

TEST(PlatformDevicesSim, ParentWalkAndAncestorSearch) {
    QRV_PlatformDevicesSim sim;
    plugModem(sim, "/usb1/1-1");
    const auto tty = sim.entry("/usb1/1-1:1.02/tty02");
    ASSERT_TRUE(tty);
    EXPECT_EQ(sim.ancestor(*tty, 0)->path, tty->path);
    EXPECT_EQ(sim.ancestor(*tty, 1)->property("ID_USB_INTERFACE_NUM"), "02");
    EXPECT_EQ(sim.ancestor(*tty, 2)->property("idVendor"), "12d1");
    // The tty is step 0, its interface 1 and the USB device 2. The device has no parent, so step 3
    // gives nothing rather than the topmost entry.
    EXPECT_FALSE(sim.ancestor(*tty, 3));
    EXPECT_EQ(sim.findAncestor(*tty, "usb", "usb_device")->path, "/usb1/1-1");
    EXPECT_FALSE(sim.findAncestor(*tty, "block", ""));
    EXPECT_EQ(sim.enumerate({"tty"}).size(), 2);
    // An empty subsystem list means no filter: one device, two interfaces and two ttys.
    EXPECT_EQ(sim.enumerate({}).size(), 5);
    // An entry must have a path, a unique one, and a parent that exists.
    EXPECT_FALSE(sim.add(makeEntry("/usb1/1-1", "usb", "usb_device", "")));
    EXPECT_FALSE(sim.add(makeEntry("/x/tty", "tty", "", "/nowhere")));
    EXPECT_FALSE(sim.add(makeEntry("", "tty", "", "")));
}

TEST(PlatformDevicesSim, EventsArriveOnTheWatchingLoopAndUnplugTakesTheSubtree) {
    ensureCoreApplication();
    QRV_PlatformDevicesSim sim;
    Recorder all, ttys;
    auto watchAll = sim.watch({}, [&all](auto a, const auto& e) { all(a, e); });
    auto watchTty = sim.watch({"tty"}, [&ttys](auto a, const auto& e) { ttys(a, e); });
    plugModem(sim, "/usb1/1-1");
    EXPECT_TRUE(all.events.isEmpty()) << "delivered through the loop, not from the announcing call";
    EXPECT_EQ(waitForEvents(all.events, 5).size(), 5);
    EXPECT_EQ(waitForEvents(ttys.events, 2), QStringList({"+/usb1/1-1:1.00/tty00", "+/usb1/1-1:1.02/tty02"}));

    // Without this the five old events would satisfy the next wait at once.
    all.events.clear();
    EXPECT_TRUE(sim.remove("/usb1/1-1"));
    EXPECT_FALSE(sim.remove("/usb1/1-1"));
    // Each tty goes before its interface and the device goes last, so a listener never sees a
    // child whose parent was already announced as gone.
    EXPECT_EQ(waitForEvents(all.events, 5),
              QStringList({"-/usb1/1-1:1.00/tty00", "-/usb1/1-1:1.00", "-/usb1/1-1:1.02/tty02", "-/usb1/1-1:1.02",
                           "-/usb1/1-1"}));
    EXPECT_TRUE(sim.enumerate({}).isEmpty());

    // A dropped watch hears nothing more.
    watchAll.reset();
    ttys.events.clear();
    all.events.clear();
    plugModem(sim, "/usb1/1-2");
    // The tty watch, still alive, shows that the new modem's events were delivered. Only then does
    // an empty list for the dropped watch mean something.
    EXPECT_EQ(waitForEvents(ttys.events, 2).size(), 2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(all.events.isEmpty());
}

TEST(PlatformDevicesSim, ReenumerationRemovesAndAnnouncesTheDeviceAgain) {
    ensureCoreApplication();
    QRV_PlatformDevicesSim sim;
    plugModem(sim, "/usb1/1-1");
    Recorder usb;
    // Watching starts after the modem was plugged in, so the events expected below are those of
    // the re-enumeration alone.
    auto watch = sim.watch({"usb"}, [&usb](auto a, const auto& e) { usb(a, e); });
    EXPECT_TRUE(sim.reenumerate("/usb1/1-1"));
    EXPECT_FALSE(sim.reenumerate("/usb1/none"));
    // Three removals and three additions: the device and its two interfaces. The ttys go and
    // return too, but this watch filters them out.
    const QStringList events = waitForEvents(usb.events, 6);
    ASSERT_EQ(events.size(), 6);
    EXPECT_EQ(events.mid(0, 3).filter("-").size(), 3);
    EXPECT_EQ(events[3], "+/usb1/1-1") << "the device comes back before its interfaces";
    // The refused call for the unknown path is not counted here.
    EXPECT_EQ(sim.reenumerateCount("/usb1/1-1"), 1);
    EXPECT_EQ(sim.enumerate({}).size(), 5);
}

// A tree file can nest as deep as it is long: loading and unplugging it take time in proportion to its
// size and never exhaust the stack; the rest of the tree is still found by path afterwards.
TEST(PlatformDevicesSim, DeepTreeFromAFileLoadsAndUnplugsWhole) {
    ensureCoreApplication();
    constexpr int kDepth = 50000;
    // A small tree of its own beside the deep one, to show later that unplugging "/d0" leaves it
    // alone.
    QByteArray json = "{\"Devices\":[{\"Path\":\"/other\",\"Subsystem\":\"usb\",\"DevType\":\"usb_device\"},"
                      "{\"Path\":\"/other/tty\",\"Subsystem\":\"tty\",\"Parent\":\"/other\"}";
    for (int i = 0; i < kDepth; ++i) {
        json += ",{\"Path\":\"/d" + QByteArray::number(i) + "\",\"Subsystem\":\"usb\"";
        // "/d0" has no parent and each later entry names the one before it, which makes a single
        // chain with one entry per level.
        if (i > 0) json += ",\"Parent\":\"/d" + QByteArray::number(i - 1) + "\"";
        json += "}";
    }
    json += "]}";
    QRV_PlatformDevicesSim sim;
    QString error;
    ASSERT_TRUE(sim.loadJson(json, &error));
    EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
    EXPECT_EQ(sim.enumerate({}).size(), kDepth + 2);

    Recorder events;
    auto watch = sim.watch({"usb"}, [&events](auto a, const auto& e) { events(a, e); });
    EXPECT_TRUE(sim.remove("/d0"));
    const QStringList removed = waitForEvents(events.events, kDepth);
    // "/other" is a usb entry as well, so an exact count also shows that nothing was announced for
    // it.
    ASSERT_EQ(removed.size(), kDepth);
    EXPECT_EQ(removed.first(), QString("-/d%1").arg(kDepth - 1)) << "deepest first";
    EXPECT_EQ(removed.last(), "-/d0");
    EXPECT_FALSE(sim.entry(QString("/d%1").arg(kDepth / 2)));

    EXPECT_EQ(sim.enumerate({}).size(), 2);
    ASSERT_TRUE(sim.entry("/other/tty"));
    EXPECT_EQ(sim.findAncestor(*sim.entry("/other/tty"), "usb", "usb_device")->path, "/other");
    EXPECT_TRUE(sim.setProperty("/other/tty", "DEVNAME", "/dev/ttyX"));
    EXPECT_EQ(sim.entry("/other/tty")->property("DEVNAME"), "/dev/ttyX");
    EXPECT_TRUE(sim.add(makeEntry("/d0", "usb", "usb_device", ""))) << "an unplugged path can come back";
}

TEST(PlatformDevicesSim, ChosenByTheEnvironment) {
    // The test runner sets QRV_PLATFORM=sim.
    EXPECT_NE(dynamic_cast<QRV_PlatformDevicesSim*>(&QRV_PlatformDevices::instance()), nullptr);
}

// The udev backend on this machine: whatever it lists can be read back by path, and every parent walk ends.
TEST(PlatformDevicesLinux, EnumeratedEntriesReadBackAndWalkToTheTop) {
    QRV_PlatformDevicesLinux linux;
    const auto entries = linux.enumerate({"tty", "net", "usb", "block"});
    // At most 40 entries, to bound the time on a machine with many devices. With no devices listed
    // the loop checks nothing.
    for (const auto& e : entries.mid(0, 40)) {
        const auto again = linux.entry(e.path);
        ASSERT_TRUE(again) << e.path.toStdString();
        EXPECT_EQ(again->subsystem, e.subsystem);
        EXPECT_TRUE(QStringList({"tty", "net", "usb", "block"}).contains(e.subsystem));
        int depth = 0;
        // The walk ends at an entry without a parent or at a parent that cannot be read. The limit
        // of 100 turns a loop in the parent links into a failed check instead of a hang.
        for (auto up = again; up && !up->parentPath.isEmpty() && depth < 100; up = linux.entry(up->parentPath)) ++depth;
        EXPECT_LT(depth, 100);
    }
    EXPECT_FALSE(linux.entry("/sys/devices/no-such-device"));
    EXPECT_FALSE(linux.reenumerate("/etc/passwd"));
    // The text begins with "/sys/devices/" but the path leads to "/etc", so a check of the prefix
    // alone would let it through.
    EXPECT_FALSE(linux.reenumerate("/sys/devices/../../etc"));
}

} // namespace
