// LAN detection on the main thread: the first wired port chosen from a rooted sysfs tree, its carrier
// published as "LAN Detect" with the debugger's override, and against the real kernel in a private
// network namespace: the peer of a veth pair set down and up, and the port deleted.
#include "Core/QRV_Framework_Storage.h"
#include "Debugging/QRV_Framework_Debugger.h"
#include "Modules/Network/QRV_Framework_LANDetect.h"
#include "Modules/Network/QRV_Framework_NetState_Keys.h"
#include "Platform/Network/QRV_PlatformNetStateLinux.h"
#include "Platform/Network/QRV_PlatformNetStateSim.h"

#include "support/FrameworkTestThread.h"
#include "support/PrivateNetNamespace.h"
#include "support/QtTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace lan_detect {

// One interface as sysfs would show it: "device" and "wireless" become folders, "type" and
// "carrier" become files with the given text.
struct FakePort {
    const char* name;
    bool device;
    bool wireless;
    // The kernel's hardware type as decimal text: 1 is Ethernet, 772 loopback and 512 PPP.
    const char* type;
    const char* carrier; // nullptr: the read fails (the interface is down)
};

// Replaces the file's content and ends it with a newline, as sysfs files do. The folder must
// exist. A failed ASSERT leaves this helper only: the test is marked as failed but goes on.
void writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text + "\n");
}

// Can be called again for the same port to change its type or carrier. It does not remove a
// "device" or "wireless" folder made by an earlier call, so those two can be switched on but not
// off.
void makePort(const TestEnvironment& environment, const FakePort& port) {
    const QString folder = environment.platformRoot() + "/sys/class/net/" + port.name;
    QDir().mkpath(folder);
    if (port.device) QDir().mkpath(folder + "/device");
    if (port.wireless) QDir().mkpath(folder + "/wireless");
    writeFile(folder + "/type", port.type);
    // A carrier file left from an earlier call must be removed, or a port meant to be unreadable
    // would still show its old value.
    if (port.carrier)
        writeFile(folder + "/carrier", port.carrier);
    else
        QFile::remove(folder + "/carrier");
}

TEST(LANDetect, TheFirstWiredPortIsADeviceThatIsNotWirelessOfTypeEthernet) {
    struct Row {
        std::vector<FakePort> ports;
        std::optional<QString> chosen;
    };
    // Each rejected port fails one condition or more: "wlan0" is wireless, "veth9" has type 1 but
    // no device, and "wwan0" has a device but type 65534. The carrier plays no part, since
    // "enp3s0" is chosen with a carrier of 0. Of two suitable ports, "eno1" comes before "eno2".
    const Row rows[] = {
        {{{"eth0", true, false, "1", "1"}}, "eth0"},
        {{{"wlan0", true, true, "1", "1"}, {"enp3s0", true, false, "1", "0"}}, "enp3s0"},
        {{{"lo", false, false, "772", "1"}, {"veth9", false, false, "1", "1"}}, std::nullopt},
        {{{"eno1", true, false, "1", "1"}, {"eno2", true, false, "1", "1"}}, "eno1"},
        {{{"usb0", true, false, "1", "1"}, {"ppp0", true, false, "512", "1"}}, "usb0"},
        {{{"wwan0", true, false, "65534", "1"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Row& row : rows) {
        // A new environment for each row gives an empty tree, so ports of the row before cannot be
        // chosen.
        TestEnvironment environment;
        for (const FakePort& port : row.ports)
            makePort(environment, port);
        SCOPED_TRACE(row.chosen.value_or("(none)").toStdString());
        EXPECT_EQ(QRV_PlatformNetState::firstWiredInterface(), row.chosen);
    }
}

// Pairs a simulated source of change notices with port files in the environment's own tree. A test
// edits the files, then calls change() to have them read.
struct LANRig {
    TestEnvironment environment;
    std::shared_ptr<QRV_PlatformNetStateSim> net = std::make_shared<QRV_PlatformNetStateSim>();
    std::shared_ptr<FrameworkTestThread> recorder;
    QRV_Framework_Storage_SubscriptionSet subscriptions;

    // The recorder is subscribed before a test starts the detection, so published() includes the
    // very first value.
    LANRig() {
        ensureCoreApplication();
        QRV_PlatformNetState::install(net);
        QRV_Framework_Storage::QRV_Framework_Init();
        recorder = FrameworkTestThread::start();
        recorder->run([&] {
            subscriptions.push_back(QRV_Framework_Root_Storage->Subscribe(QRV_Framework_LANDetect_Key));
        });
    }
    // The detection goes first, while the debugger and the network state it uses are still there.
    // The debugger is destroyed here for every test, including those that did not create one.
    ~LANRig() {
        QRV_Framework_LANDetect::_Reset();
        QRV_Framework_Debugger::_Destroy();
        recorder->run([&] { subscriptions.clear(); });
        QRV_PlatformNetState::install(nullptr);
    }
    QVariant value() const { return QRV_Framework_Root_Storage->objectForKey(QRV_Framework_LANDetect_Key); }
    // Tells of a change and lets the main loop run the evaluation.
    void change() {
        // The notice only asks for an evaluation, which runs later on this thread's event loop.
        // The second pass picks up events that the first one posted.
        net->notifyChanged();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    QList<bool> published() {
        recorder->drain();
        QList<bool> values;
        for (const auto& n : recorder->notifications())
            if (n.element == QRV_Framework_LANDetect_Key && n.value.isValid()) values << n.value.toBool();
        return values;
    }
};

TEST(LANDetect, TheCarrierOfTheFirstWiredPortIsPublishedOncePerChange) {
    LANRig rig;
    makePort(rig.environment, {"eth0", true, false, "1", "1"});
    ASSERT_TRUE(QRV_Framework_LANDetect::QRV_Framework_Init());
    // The start returns before anything is read, so a caller that looks at the key right away
    // finds it absent, not false.
    EXPECT_FALSE(rig.value().isValid()) << "the first reading waits for the main loop";
    ASSERT_TRUE(pumpUntil([&] { return rig.value().isValid(); }));
    EXPECT_TRUE(rig.value().toBool());
    // The first reading has published true, so the opening "1" adds nothing. "0" publishes false,
    // which the second "0" and the unreadable carrier keep. "1" publishes true, "gone" publishes
    // false once for both steps, and the last "1" publishes true.
    const struct {
        const char* carrier; // "gone": the port itself went away
        bool plugged;
    } steps[] = {{"1", true}, {"0", false},    {"0", false},    {nullptr, false},
                 {"1", true}, {"gone", false}, {"gone", false}, {"1", true}};
    const QString folder = rig.environment.platformRoot() + "/sys/class/net/eth0";
    for (const auto& step : steps) {
        SCOPED_TRACE(step.carrier ? step.carrier : "(unreadable)");
        // Removing the folder a second time also succeeds, because QDir reports success for a
        // folder that does not exist.
        if (step.carrier && QByteArray(step.carrier) == "gone")
            ASSERT_TRUE(QDir(folder).removeRecursively());
        else
            makePort(rig.environment, {"eth0", true, false, "1", step.carrier});
        rig.change();
        EXPECT_TRUE(QRV::equal(rig.value(), QRV::boolean(step.plugged)));
    }
    EXPECT_EQ(rig.published(), (QList<bool>{true, false, true, false, true}));
}

// The override replaces the reading of a port but does not stand in for a missing port: without
// one the key stays absent, even when "plugged" is forced.
TEST(LANDetect, TheDebuggerForcesPluggedOrUnpluggedOnlyWithAPortToRead) {
    LANRig rig;
    const auto debugger = QRV_Framework_Debugger::_Create();
    ASSERT_TRUE(debugger);
    ASSERT_TRUE(QRV_Framework_LANDetect::QRV_Framework_Init());
    debugger->QRV_Framework_Debugger_Set(QRV::number(2), QRV_Framework_LANDetect_DebugKey);
    // The change is handled with choice 2 already set, so an absent value shows that the port is
    // looked for before the choice is applied.
    rig.change();
    EXPECT_FALSE(rig.value().isValid()) << "no wired port: nothing to override";

    makePort(rig.environment, {"eth0", true, false, "1", "0"});
    struct Row {
        std::optional<int> choice;
        const char* carrier;
        bool published;
    };
    // Choice 2 forces true and 1 forces false; here 1 means unplugged, while for the internet key
    // it lets the reading through. 0 and no choice pass the carrier on. The expected values
    // alternate, so a row cannot pass on the value left by the one before.
    const Row rows[] = {
        {2, "0", true}, {1, "1", false}, {0, "1", true}, {std::nullopt, "0", false}, {2, "1", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "choice " << row.choice.value_or(-1) << " carrier " << row.carrier);
        debugger->QRV_Framework_Debugger_Set(row.choice ? QRV::number(*row.choice) : QVariant(),
                                             QRV_Framework_LANDetect_DebugKey);
        makePort(rig.environment, {"eth0", true, false, "1", row.carrier});
        rig.change();
        EXPECT_TRUE(QRV::equal(rig.value(), QRV::boolean(row.published)));
    }
}

// The same detection with real interfaces: the test changes links and waits for the key, without
// sending any notice itself.
TEST(LANDetect, AVethPeerGoingDownAndUpIsSeenWithinASecondAndADeletedPortReadsUnplugged) {
    PrivateNetNamespace ns;
    if (!ns.isValid()) GTEST_SKIP() << ns.skipReason().toStdString();
    TestEnvironment environment;
    ensureCoreApplication();
    QString error;
    ASSERT_TRUE(ns.ip({"link", "add", "v0", "type", "veth", "peer", "name", "v1"}, &error))
        << error.toStdString();
    // Both ends must be up before the start, since a veth end has a carrier only while its peer is
    // up as well.
    ASSERT_TRUE(ns.ip({"link", "set", "v0", "up"}, &error)) << error.toStdString();
    ASSERT_TRUE(ns.ip({"link", "set", "v1", "up"}, &error)) << error.toStdString();
    // v0 stands for the machine's wired port; its carrier follows the peer.
    ASSERT_TRUE(ns.exposeInterface("v0", true));
    QRV_Framework_Storage::QRV_Framework_Init();
    QRV_PlatformNetState::install(std::make_shared<QRV_PlatformNetStateLinux>());
    ASSERT_TRUE(QRV_Framework_LANDetect::QRV_Framework_Init());
    const auto lan = [] { return QRV_Framework_Root_Storage->objectForKey(QRV_Framework_LANDetect_Key); };
    // Waiting for true first makes the "down" step that follows a real change.
    ASSERT_TRUE(pumpUntil([&] { return QRV::equal(lan(), QRV::boolean(true)); })) << "plugged at the start";

    // Only the peer v1 is switched; v0 stays up all along, so its carrier is what changes. Going
    // through down and up twice shows that the watch still works after its first notices.
    for (const auto& [state, plugged] :
         {std::pair{"down", false}, std::pair{"up", true}, std::pair{"down", false}, std::pair{"up", true}}) {
        SCOPED_TRACE(state);
        ASSERT_TRUE(ns.ip({"link", "set", "v1", state}, &error)) << error.toStdString();
        EXPECT_TRUE(
            pumpUntil([&] { return QRV::equal(lan(), QRV::boolean(plugged)); }, std::chrono::seconds(1)))
            << "within a second";
    }
    // The port goes away with its cable plugged (an adapter pulled out): no LAN any more.
    ASSERT_TRUE(ns.ip({"link", "del", "v0"}, &error)) << error.toStdString();
    // The loop ended with the peer up and true published, so false can come only from the
    // deletion.
    EXPECT_TRUE(pumpUntil([&] { return QRV::equal(lan(), QRV::boolean(false)); }, std::chrono::seconds(5)))
        << "the port is gone";
    // The detection is stopped before the network state it watches is uninstalled.
    QRV_Framework_LANDetect::_Reset();
    QRV_PlatformNetState::install(nullptr);
}

} // namespace lan_detect
