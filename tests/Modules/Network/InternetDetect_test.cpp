// Internet detection on the simulated network state (flags set by the test) and against the real kernel
// in a private network namespace (a default route added and removed), the no-roaming key over modem
// nodes, the debugger's override, and the IP monitor's handles over the simulated network configuration.
#include "Core/QRV_Framework_Storage.h"
#include "Debugging/QRV_Framework_Debugger.h"
#include "Modules/Network/QRV_Framework_NetState_Keys.h"
#include "Modules/Network/QRV_Framework_Thread_InternetDetect.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "NDIS/QRV_Framework_IPMonitor.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_UserDefaults.h"
#include "Platform/Network/QRV_PlatformNetStateLinux.h"
#include "Platform/Network/QRV_PlatformNetStateSim.h"
#include "Platform/Network/QRV_PlatformNetworkSim.h"

#include "support/FrameworkTestThread.h"
#include "support/PrivateNetNamespace.h"
#include "support/QtTestSupport.h"
#include "support/StorageElements.h"
#include "support/TestEnvironment.h"
#include "support/TestLogCapture.h"

#include <gtest/gtest.h>

#include <atomic>

namespace internet_detect {

// A network state whose change watch cannot be made (no rtnetlink, say).
class UnwatchableNetState : public QRV_PlatformNetStateSim {
public:
    // Only the watch fails: everything else, setReachabilityFlags included, is inherited from the
    // simulation. The message is written only when the caller passed somewhere to put it, and the
    // null return is the failure itself.
    std::unique_ptr<Watch> watchNetwork(std::function<void()>, QString* error) override {
        if (error) *error = QStringLiteral("no rtnetlink here");
        return nullptr;
    }
};

// Holds what a detection test needs in a fixed order: environment, network state, storage, then a
// recorder thread that is already subscribed when start() runs. The members are destroyed in
// reverse, so the environment outlives the rest.
struct DetectRig {
    TestEnvironment environment;
    std::shared_ptr<QRV_PlatformNetStateSim> net;
    std::shared_ptr<FrameworkTestThread> recorder;
    // Filled and cleared inside recorder->run(), so the subscriptions begin and end on the thread
    // that receives their notifications.
    QRV_Framework_Storage_SubscriptionSet subscriptions;

    // Leaves the detection stopped, so a test can still add a debugger, a preference or a modem
    // node before start(). Flags of std::nullopt stand for a state that gives no reading, which is
    // different from a reading of 0. The backend can be replaced by a subclass of the simulation.
    explicit DetectRig(std::optional<quint32> flags, std::shared_ptr<QRV_PlatformNetStateSim> backend =
                                                         std::make_shared<QRV_PlatformNetStateSim>())
        : net(std::move(backend)) {
        ensureCoreApplication();
        net->setReachabilityFlags(flags);
        QRV_PlatformNetState::install(net);
        QRV_Framework_Storage::QRV_Framework_Init();
        recorder = FrameworkTestThread::start();
        // Subscribing before the detection starts means that the first published value is recorded
        // too; published() relies on this to show the full sequence.
        recorder->run([&] {
            subscriptions.push_back(
                QRV_Framework_Root_Storage->Subscribe(QRV_Framework_InternetReachable_Key));
            subscriptions.push_back(
                QRV_Framework_Root_Storage->Subscribe(QRV_Framework_InternetReachableNoRoaming_Key));
        });
    }
    // The detection is reset first, while the network state it reads is still installed. The
    // subscriptions go next, on their own thread, and the backend is uninstalled last.
    ~DetectRig() {
        QRV_Framework_Thread_InternetDetect::_Reset();
        recorder->run([&] { subscriptions.clear(); });
        QRV_PlatformNetState::install(nullptr);
    }
    bool start() { return QRV_Framework_Thread_InternetDetect::QRV_Framework_Init(); }
    // Runs "Check" and waits for its answer, twice: everything queued to the thread before has run, and
    // so have the notifications of what that published.
    void check() {
        for (int round = 0; round < 2; ++round)
            QRV_Framework_Thread_InternetDetect::Instance()->QRV_Framework_Thread_RunCommand(
                QVariantMap{{"Command", "Check"}});
    }
    QVariant value(const QString& key) const { return QRV_Framework_Root_Storage->objectForKey(key); }
    // The values published for the key, in order (the subscription's first, absent report left out).
    QList<bool> published(const QString& key) {
        // Lets the recorder handle what is still queued to it; without this the newest values
        // could be missing from the list.
        recorder->drain();
        QList<bool> values;
        for (const auto& n : recorder->notifications())
            if (n.element == key && n.value.isValid()) values << n.value.toBool();
        return values;
    }
};

// Sends each flag word through the running detection and compares the stored value, so the reading
// and the publishing are tested together, not just the rule for the bits.
TEST(InternetDetect, FlagsGiveReachableOnlyWhenReachableWithoutAConnectionRequired) {
    struct Row {
        quint32 flags;
        bool reachable;
    };
    // The result is true when bit 0x2 is set and bit 0x4 is not; the other bits change nothing. So
    // 0x3 and 0x20002 are reachable, 0x7 has 0x2 but also 0x4 and is not, and 0x1 lacks 0x2 and is
    // not.
    const Row rows[] = {
        {0x2, true},  {0x6, false},    {0x3, true}, {0x20002, true}, {0, false},
        {0x4, false}, {0x10002, true}, {0xa, true}, {0x7, false},    {0x1, false},
    };
    DetectRig rig(0x2);
    ASSERT_TRUE(rig.start());
    for (const Row& row : rows) {
        SCOPED_TRACE(QRV_Framework_Thread_InternetDetect::DescribeFlags(row.flags).toStdString());
        rig.net->setReachabilityFlags(row.flags);
        rig.check();
        EXPECT_TRUE(QRV::equal(rig.value(QRV_Framework_InternetReachable_Key), QRV::boolean(row.reachable)));
    }
    // No preference was set, so the first host asked about is the built-in default.
    EXPECT_EQ(rig.net->askedHosts().value(0), QRV_Framework_ReachabilityHost_Default);
}

TEST(InternetDetect, FlagsAreLoggedWithTheirNames) {
    // The number is padded to eight hex digits, and the names follow the bits from low to high:
    // 0x1, 0x2, then 0x20000.
    EXPECT_EQ(QRV_Framework_Thread_InternetDetect::DescribeFlags(0x20003),
              "0x00020003 (TransientConnection, Reachable, IsDirect)");
    // The bit 0x10000000 has no name: it stays visible in the number but adds nothing to the list.
    EXPECT_EQ(QRV_Framework_Thread_InternetDetect::DescribeFlags(0x10000006),
              "0x10000006 (Reachable, ConnectionRequired)");
    EXPECT_EQ(QRV_Framework_Thread_InternetDetect::DescribeFlags(0), "0x00000000 ()");
}

// Compares the whole recorded sequence instead of the last value, since a repeated publication
// would leave the stored value unchanged and go unseen.
TEST(InternetDetect, EachChangeIsPublishedOnce) {
    DetectRig rig(0x2);
    ASSERT_TRUE(rig.start());
    // Changes of the system come as watch notices; equal readings publish nothing.
    for (const quint32 flags : {0x3u, 0x20002u, 0x6u, 0x0u, 0x4u, 0x2u, 0x2u}) {
        rig.net->setReachabilityFlags(flags);
        rig.check();
    }
    // The start at 0x2 gives true, and 0x3 and 0x20002 keep it. 0x6 gives false, which 0x0 and 0x4
    // keep. The first 0x2 gives true again and the second adds nothing: seven settings, three
    // values.
    EXPECT_EQ(rig.published(QRV_Framework_InternetReachable_Key), (QList<bool>{true, false, true}));
    // There is no modem node in this test, so the no-roaming key goes through the same changes as
    // the plain one.
    EXPECT_EQ(rig.published(QRV_Framework_InternetReachableNoRoaming_Key), (QList<bool>{true, false, true}));
}

TEST(InternetDetect, TheDebuggerForcesAvailableOrNotAvailable) {
    struct Row {
        std::optional<int> choice;
        quint32 flags;
        bool published;
    };
    // Choice 2 forces true and 3 forces false, whatever the flags say. Choices 0 and 1 and an
    // absent choice let the reading through: with choice 1, flags 0x2 give true and 0x0 give
    // false.
    const Row rows[] = {
        {2, 0x0, true},
        {2, 0x6, true},
        {3, 0x2, false},
        {3, 0x0, false},
        {1, 0x2, true},
        {1, 0x0, false},
        {0, 0x2, true},
        {std::nullopt, 0x0, false},
        {std::nullopt, 0x2, true},
    };
    DetectRig rig(0x0);
    const auto debugger = QRV_Framework_Debugger::_Create();
    ASSERT_TRUE(debugger);
    ASSERT_TRUE(rig.start());
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "choice " << row.choice.value_or(-1) << " flags " << row.flags);
        // An invalid QVariant stands for no choice. It has to be written explicitly, because the
        // debugger keeps its setting from one row to the next.
        debugger->QRV_Framework_Debugger_Set(row.choice ? QRV::number(*row.choice) : QVariant(),
                                             QRV_Framework_InternetDetect_DebugKey);
        rig.net->setReachabilityFlags(row.flags);
        rig.check();
        EXPECT_TRUE(QRV::equal(rig.value(QRV_Framework_InternetReachable_Key), QRV::boolean(row.published)));
    }
    // DetectRig's destructor does not deal with the debugger, so the test that created it takes it
    // down.
    QRV_Framework_Debugger::_Destroy();
}

// Covers both conditions that must meet for a false value: registration 5 and a progress that
// counts as carrying data. Either one alone leaves the key true while the internet is reachable.
TEST(InternetDetect, NoRoamingIsNoWhileARoamingModemCarriesData) {
    struct Row {
        int creg;
        int progress;
        bool noRoaming;
    };
    // With registration 5, the progress values 7, 10 to 14 and 16 give false, while -1, 0, 5, 6
    // and 15 give true. Progress 12 gives true at registration 1 and false at 5, so the
    // registration decides there; 13 at registration 2 gives true as well.
    const Row rows[] = {
        {5, 6, true},   {5, 15, true}, {5, 16, false}, {1, 12, true},  {5, 12, false},
        {5, 13, false}, {5, 7, false}, {5, 10, false}, {5, 11, false}, {5, 14, false},
        {5, -1, true},  {5, 0, true},  {2, 13, true},  {5, 5, true},
    };
    DetectRig rig(0x2);
    ASSERT_TRUE(rig.start());
    // The node is created after the start, so the detection also has to pick up a modem that
    // appears while it is running.
    const QRV_Framework_StorageRef modem = QRV_Framework_Storage::Class_CreateNode("/Modems/Modem 1");
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "CREG " << row.creg << " progress " << row.progress);
        // The registration is written before the progress because it is the progress that brings
        // on the evaluation. In the other order a row would be judged with the registration of the
        // row before it.
        modem->setObject(QRV::number(row.creg), QRV_Framework_Network_CREG_Key);
        modem->setObject(QRV::number(row.progress), QRV_Framework_Connect_Progress_Key);
        rig.check();
        EXPECT_TRUE(
            QRV::equal(rig.value(QRV_Framework_InternetReachableNoRoaming_Key), QRV::boolean(row.noRoaming)));
    }
    // Without the internet there is no internet without roaming either.
    modem->setObject(QRV::number(1), QRV_Framework_Network_CREG_Key);
    // The last row left the progress at 5 and the registration is now 1, so no roaming condition
    // holds and the false value can come only from the flags.
    rig.net->setReachabilityFlags(0);
    rig.check();
    rig.check();
    EXPECT_TRUE(QRV::equal(rig.value(QRV_Framework_InternetReachableNoRoaming_Key), QRV::boolean(false)));
}

// Pins down which of the two modem values triggers the evaluation: the registration is read when
// the progress is reported, but its own change does not refresh the key.
TEST(InternetDetect, ARegistrationChangeAloneDoesNotEvaluateNoRoaming) {
    DetectRig rig(0x2);
    // A modem connected at home before the thread starts: its progress is reported at the subscription.
    const QRV_Framework_StorageRef modem = QRV_Framework_Storage::Class_CreateNode("/Modems/Modem 1");
    modem->setObject(QRV::number(1), QRV_Framework_Network_CREG_Key);
    modem->setObject(QRV::number(12), QRV_Framework_Connect_Progress_Key);
    ASSERT_TRUE(rig.start());
    rig.check();
    // Registration 5 with progress 12 would evaluate to false, yet the key is expected to keep
    // true because no progress has been reported since.
    modem->setObject(QRV::number(5), QRV_Framework_Network_CREG_Key);
    rig.check();
    EXPECT_TRUE(QRV::equal(rig.value(QRV_Framework_InternetReachableNoRoaming_Key), QRV::boolean(true)))
        << QRV::description(rig.value(QRV_Framework_InternetReachableNoRoaming_Key)).toStdString();
    // Moving from 12 to 13 is a progress report. The evaluation now finds registration 5 and gives
    // false.
    modem->setObject(QRV::number(13), QRV_Framework_Connect_Progress_Key);
    rig.check();
    EXPECT_TRUE(QRV::equal(rig.value(QRV_Framework_InternetReachableNoRoaming_Key), QRV::boolean(false)));
}

// The key's name contains a slash, the separator used in node paths such as "/Modems/Modem 1".
// Used as an element name it must stay whole, both in the storage and in the notifications.
TEST(InternetDetect, TheKeyWithASlashIsOneElementOfTheRoot) {
    DetectRig rig(0x2);
    ASSERT_TRUE(rig.start());
    rig.check();
    EXPECT_TRUE(QRV::equal(rig.value(QRV_Framework_InternetReachableNoRoaming_Key), QRV::boolean(true)));
    EXPECT_FALSE(QRV_Framework_Root_Storage->hasChild("QRV Internet Reachable"))
        << "the name is not taken for a path";
    EXPECT_TRUE(ElementsOf(QRV_Framework_Root_Storage).contains("QRV Internet Reachable/No roaming"));
    rig.recorder->drain();
    const auto seen = rig.recorder->notifications();
    // The notification must carry the root as its node and the full name as its element. A split
    // name would show up here as a child node with a shorter element.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const auto& n) {
        return n.node == QRV_Framework_Root_Storage && n.element == "QRV Internet Reachable/No roaming" &&
               n.value.isValid();
    }));
}

TEST(InternetDetect, AWatchThatCannotBeMadeReadsAsNotReachableAndPolls) {
    // The clock is installed before the rig exists, so the polling runs on it from the start. The
    // inner block destroys the rig before the clock is uninstalled.
    auto clock = std::make_shared<QRV_ManualClock>();
    QRV_Clock::install(clock);
    {
        // No flags and no watch together: the missing reading must be published as false, not left
        // absent.
        DetectRig rig(std::nullopt, std::make_shared<UnwatchableNetState>());
        TestLogCapture log;
        ASSERT_TRUE(rig.start()) << "the program start goes on";
        rig.check();
        EXPECT_TRUE(QRV::equal(rig.value(QRV_Framework_InternetReachable_Key), QRV::boolean(false)));
        // A single message, although check() has by now run the command twice: the failure is
        // logged once and not at each reading.
        EXPECT_EQ(log.count("Unable to watch the reachability"), 1);
        // This backend has no watch to report the new flags, so nothing is read until the clock
        // has moved on by one poll interval.
        rig.net->setReachabilityFlags(0x2);
        clock->advance(QRV_Framework_Thread_InternetDetect::PollIntervalMs);
        // Advancing the clock makes the poll due, but the reading happens on the detection thread,
        // so the test waits for the result instead of comparing at once.
        EXPECT_TRUE(pumpUntil([&] {
            return QRV::equal(rig.value(QRV_Framework_InternetReachable_Key), QRV::boolean(true));
        })) << "the next poll reads the flags";
    }
    QRV_Clock::install(nullptr);
}

TEST(InternetDetect, ThePreferenceNamesTheProbeHost) {
    DetectRig rig(0x2);
    // Written after the rig has set up its environment and before start(), so the host is already
    // in place when the detection first asks.
    ASSERT_TRUE(
        QRV_UserDefaults::standard().setObject("probe.example.net", QRV_Framework_ReachabilityHost_Option));
    ASSERT_TRUE(rig.start());
    rig.check();
    EXPECT_EQ(rig.net->askedHosts().last(), "probe.example.net");
}

// Runs the detection against the kernel's routing table: the probe host becomes reachable when a
// default route exists and unreachable when it is deleted.
TEST(InternetDetect, TheDefaultRouteOfAPrivateNamespaceFlipsReachable) {
    // Comes before anything that starts a thread: on Linux a new thread takes over the network
    // namespace of the thread that creates it.
    PrivateNetNamespace ns;
    if (!ns.isValid()) GTEST_SKIP() << ns.skipReason().toStdString();
    TestEnvironment environment;
    ensureCoreApplication();
    QString error;
    ASSERT_TRUE(ns.ip({"link", "add", "v0", "type", "veth", "peer", "name", "v1"}, &error))
        << error.toStdString();
    ASSERT_TRUE(ns.ip({"addr", "add", "10.99.0.1/24", "dev", "v0"}, &error)) << error.toStdString();
    ASSERT_TRUE(ns.ip({"link", "set", "v0", "up"}, &error)) << error.toStdString();
    ASSERT_TRUE(ns.ip({"link", "set", "v1", "up"}, &error)) << error.toStdString();
    // An address literal: no resolver is asked, and nothing is ever sent to it.
    ASSERT_TRUE(
        QRV_UserDefaults::standard().setObject("198.51.100.7", QRV_Framework_ReachabilityHost_Option));
    QRV_Framework_Storage::QRV_Framework_Init();
    QRV_PlatformNetState::install(std::make_shared<QRV_PlatformNetStateLinux>());
    ASSERT_TRUE(QRV_Framework_Thread_InternetDetect::QRV_Framework_Init());
    const auto reachable = [] {
        return QRV_Framework_Root_Storage->objectForKey(QRV_Framework_InternetReachable_Key);
    };
    EXPECT_TRUE(pumpUntil([&] { return QRV::equal(reachable(), QRV::boolean(false)); })) << "no route yet";

    // The gateway has to lie in the link's own range for the kernel to accept the route, but no
    // machine needs to answer there, since the route's presence is what is tested.
    ASSERT_TRUE(ns.ip({"route", "add", "default", "via", "10.99.0.254", "dev", "v0"}, &error))
        << error.toStdString();
    EXPECT_TRUE(
        pumpUntil([&] { return QRV::equal(reachable(), QRV::boolean(true)); }, std::chrono::seconds(2)))
        << "the route change is noticed without a poll";
    // The route of the link itself stays, so false here means that the probe host has no route,
    // not that the interface is gone.
    ASSERT_TRUE(ns.ip({"route", "del", "default"}, &error)) << error.toStdString();
    EXPECT_TRUE(
        pumpUntil([&] { return QRV::equal(reachable(), QRV::boolean(false)); }, std::chrono::seconds(2)));
    // A host on the link itself is reached directly.
    EXPECT_EQ(QRV_PlatformNetStateLinux::routeFlags("10.99.0.9"),
              std::optional<quint32>(QRV_PlatformNetState::Reachable | QRV_PlatformNetState::IsDirect));
    EXPECT_EQ(QRV_PlatformNetStateLinux::routeFlags("10.99.0.1"),
              std::optional<quint32>(QRV_PlatformNetState::Reachable | QRV_PlatformNetState::IsLocalAddress));
    // A name goes through the resolver ("localhost" from the hosts file) before its route is asked.
    EXPECT_EQ(QRV_PlatformNetStateLinux().reachabilityFlags("localhost"),
              std::optional<quint32>(QRV_PlatformNetState::Reachable | QRV_PlatformNetState::IsLocalAddress));
    // The top-level domain "invalid" is reserved and does not resolve. A failed lookup gives flags
    // of 0, a definite not reachable, and not an absent reading.
    EXPECT_EQ(QRV_PlatformNetStateLinux().reachabilityFlags("name.invalid"), std::optional<quint32>(0));
    QRV_Framework_Thread_InternetDetect::_Reset();
    QRV_PlatformNetState::install(nullptr);
}

// --- IP monitor ------------------------------------------------------------------------------------------

struct MonitorRig : DetectRig {
    std::shared_ptr<QRV_PlatformNetworkSim> network = std::make_shared<QRV_PlatformNetworkSim>(QString());
    // Handles are registered, called and unregistered on this thread, apart from the test's own.
    std::shared_ptr<FrameworkTestThread> client = FrameworkTestThread::start();
    MonitorRig() : DetectRig(0x2) {
        QRV_PlatformNetwork::install(network);
        // EXPECT is used because gtest's ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(start());
    }
    ~MonitorRig() { QRV_PlatformNetwork::install(nullptr); }
    // The handle can be returned at once because run() waits for the registration. The counter is
    // captured by reference, so it must outlive the registration, and it is atomic because the
    // client thread raises it while the test thread reads it.
    QRV_Framework_IPMonitorRef enroll(const QString& service, std::atomic<int>& calls) {
        QRV_Framework_IPMonitorRef handle;
        client->run([&] {
            handle = QRV_Framework_IPMonitor_Register(service, [&calls](const QString&) { ++calls; });
        });
        return handle;
    }
    void drop(const QRV_Framework_IPMonitorRef& handle) {
        client->run([&] { QRV_Framework_IPMonitor_Unregister(handle); });
    }
    // Builds a service state whose address and interface are fixed, so a test can move the router
    // and the lease start separately. The day must be valid for January; calling with the same
    // router and another day changes the DHCP part alone.
    void setLease(const QString& service, const QString& router, int leaseDay) {
        QRV_PlatformNetwork::ServiceState state;
        state.ipv4 = QVariantMap{
            {"Addresses", QVariantList{"10.64.64.64"}}, {"Router", router}, {"InterfaceName", "wwan0"}};
        state.dhcp =
            QVariantMap{{"LeaseStartTime", QDateTime(QDate(2024, 1, leaseDay), QTime(8, 0), Qt::UTC)}};
        network->setServiceState(service, state);
    }
};

// Follows three handles on two services through registration, changes and removal. The first
// handle's count goes 1, 2, 3 and stops there, the second's goes on to 4, and the one on the other
// service stays at 1.
TEST(IPMonitor, HandlesAreCalledOnTheirThreadAfterRegistrationAndEveryChange) {
    MonitorRig rig;
    std::atomic<int> first{0}, second{0}, other{0};
    const auto a = rig.enroll("svc-1", first);
    const auto b = rig.enroll("svc-1", second);
    const auto c = rig.enroll("svc-2", other);
    rig.client->drain();
    EXPECT_EQ(first.load(), 1) << "once soon after registration";
    EXPECT_EQ(second.load(), 1);
    // Two handles share "svc-1", yet it is listed once: services are watched, not handles.
    EXPECT_EQ(QRV_Framework_IPMonitor_WatchedServices(), (QStringList{"svc-1", "svc-2"}));

    rig.setLease("svc-1", "10.64.64.1", 1);
    EXPECT_TRUE(pumpUntil([&] { return first.load() == 2 && second.load() == 2; }));
    // Only the lease's start moved (a renewal): the handles are told too.
    rig.setLease("svc-1", "10.64.64.1", 2);
    EXPECT_TRUE(pumpUntil([&] { return first.load() == 3 && second.load() == 3; }));
    EXPECT_EQ(other.load(), 1) << "another service's change is not told";

    // Unregistering one keeps the service watched; the last one releases it.
    rig.drop(a);
    EXPECT_EQ(QRV_Framework_IPMonitor_WatchedServices(), (QStringList{"svc-1", "svc-2"}));
    rig.setLease("svc-1", "10.64.64.2", 2);
    EXPECT_TRUE(pumpUntil([&] { return second.load() == 4; }));
    // The second handle's call has arrived. Draining the client lets a stray call to the removed
    // handle be counted before its total is compared.
    rig.client->drain();
    EXPECT_EQ(first.load(), 3) << "no call after unregistration";
    rig.drop(b);
    rig.drop(c);
    EXPECT_TRUE(QRV_Framework_IPMonitor_WatchedServices().isEmpty());
}

TEST(IPMonitor, AHandleUnregisteredBeforeItsFirstCallIsNeverCalled) {
    MonitorRig rig;
    std::atomic<int> calls{0};
    // Both calls are made in one task, so the client thread has no chance to run the queued first
    // call in between. Unregistering must therefore cancel a call that is already on its way.
    rig.client->run([&] {
        const auto handle = QRV_Framework_IPMonitor_Register("svc-1", [&calls](const QString&) { ++calls; });
        QRV_Framework_IPMonitor_Unregister(handle);
    });
    rig.setLease("svc-1", "10.64.64.1", 1);
    rig.client->drain();
    // Waits for the detection thread to finish its queue; the drain after it then catches anything
    // that was passed on to the client meanwhile.
    rig.check();
    rig.client->drain();
    EXPECT_EQ(calls.load(), 0);
}

} // namespace internet_detect
