// The netstat thread and its traffic monitors over a rooted sysfs tree of the test's own (counters as
// the kernel writes them) on a manual clock, and against the real kernel in a private network namespace:
// frames sent through a veth pair show in "/Netstat" and in a monitor's traffic.
#include "NDIS/QRV_Framework_Netstat.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Network/QRV_PlatformNetState.h"

#include "support/FrameworkTestThread.h"
#include "support/PrivateNetNamespace.h"
#include "support/QtTestSupport.h"
#include "support/StorageElements.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace netstat_test {

// The counters of one interface as files below the test's platform root; an empty text removes them.
void writeCounters(const TestEnvironment& environment, const QString& interface, const QByteArray& in,
                   const QByteArray& out) {
    const QString folder = environment.platformRoot() + "/sys/class/net/" + interface + "/statistics";
    QDir().mkpath(folder);
    for (const auto& [name, value] : {std::pair{"rx_bytes", in}, std::pair{"tx_bytes", out}}) {
        QFile file(folder + "/" + name);
        if (value.isEmpty()) {
            file.remove();
            continue;
        }
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(value + "\n");
    }
}

// The netstat thread on a manual clock, with "/Netstat".
struct NetstatRig {
    TestEnvironment environment;
    std::shared_ptr<QRV_ManualClock> clock = std::make_shared<QRV_ManualClock>();

    NetstatRig() {
        ensureCoreApplication();
        QRV_Clock::install(clock);
        QRV_Framework_Storage::QRV_Framework_Init();
        EXPECT_TRUE(QRV_Framework_Netstat_Thread::QRV_Framework_Init());
    }
    ~NetstatRig() {
        QRV_Framework_Netstat_Thread::_Reset();
        QRV_Clock::install(nullptr);
    }
    QVariantMap sample(const QString& interface) const {
        return QRV_Framework_Netstat_Storage->objectForKey(interface).toMap();
    }
    quint64 shownIn(const QString& interface) const {
        return sample(interface).value("BytesIn").toULongLong();
    }
    // Lets the thread run what was queued (a registration samples at once).
    void settle() const {
        QRV_Framework_Netstat_Thread::Instance()->QRV_Framework_Thread_RunCommand(QVariantMap{
            {"Command", "AddInterface"}, {"Handle", QRV::wrap(std::make_shared<QRV_Framework_Netstat>())}});
    }
    // The next second's tick, waited for by its timestamp.
    void tick() {
        clock->advance(1000);
        const QDateTime due = clock->now();
        pumpUntil([&] {
            // A copy under the element lock: the thread writes the samples while this reads.
            for (const QVariant& v : ElementsOf(QRV_Framework_Netstat_Storage))
                if (v.toMap().value("Timestamp").toDateTime() == due) return true;
            return false;
        });
    }
};

quint64 bytesIn(const std::optional<QVariantMap>& traffic) {
    return traffic ? traffic->value("BytesIn").toULongLong() : ~quint64(0);
}
quint64 bytesOut(const std::optional<QVariantMap>& traffic) {
    return traffic ? traffic->value("BytesOut").toULongLong() : ~quint64(0);
}

TEST(Netstat, ReadsCounterTextAsTheKernelWritesIt) {
    struct Case {
        QByteArray text;
        std::optional<quint64> value;
    };
    const Case cases[] = {
        {"0\n", 0},
        {"1234567\n", 1234567},
        {"18446744073709551615\n", 18446744073709551615ull}, // 20 digits, every bit
        {"18446744073709551000", 18446744073709551000ull},
        {"  42  ", 42},
        {"18446744073709551616\n", std::nullopt}, // one above 64 bits
        {"99999999999999999999", std::nullopt},
        {"000000000000000000001", std::nullopt}, // 21 characters
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"12a", std::nullopt},
        {"1 2", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.constData());
        EXPECT_EQ(QRV_PlatformNetState::parseCounter(c.text), c.value);
    }
}

TEST(Netstat, AMonitorMadeJustBeforeATickAnswersZeroBytes) {
    NetstatRig rig;
    writeCounters(rig.environment, "eth7", "5000", "700");
    const auto monitor = QRV_Framework_Netstat::InitWithInterface("eth7");
    const auto traffic = monitor->GetTraffic();
    ASSERT_TRUE(traffic.has_value());
    EXPECT_EQ(bytesIn(traffic), 0u);
    EXPECT_EQ(bytesOut(traffic), 0u);
    EXPECT_EQ(traffic->value("Start Time").toDateTime(), rig.clock->now());
    EXPECT_EQ(traffic->value("Start Time"), traffic->value("End Time"));
    EXPECT_EQ(rig.shownIn("eth7"), 5000u);
    monitor->invalidate();
}

TEST(Netstat, TwoMonitorsOfOneInterfaceKeepTheirOwnBaselines) {
    NetstatRig rig;
    writeCounters(rig.environment, "eth7", "100", "10");
    const auto first = QRV_Framework_Netstat::InitWithInterface("eth7");
    ASSERT_TRUE(first->GetTraffic().has_value());
    writeCounters(rig.environment, "eth7", "150", "15");
    rig.tick();
    // The second is sampled at once, not at the next second.
    const auto second = QRV_Framework_Netstat::InitWithInterface("eth7");
    ASSERT_TRUE(second->GetTraffic().has_value());
    writeCounters(rig.environment, "eth7", "230", "40");
    rig.tick();
    EXPECT_EQ(bytesIn(first->GetTraffic()), 130u);
    EXPECT_EQ(bytesOut(first->GetTraffic()), 30u);
    EXPECT_EQ(bytesIn(second->GetTraffic()), 80u);
    EXPECT_EQ(bytesOut(second->GetTraffic()), 25u);
    // The first one's end leaves the second one sampled.
    first->invalidate();
    writeCounters(rig.environment, "eth7", "300", "41");
    rig.tick();
    EXPECT_EQ(bytesIn(second->GetTraffic()), 150u);
    second->invalidate();
}

TEST(Netstat, AnotherInterfaceIsSampledAtOnceAndOutlivesTheFirstOnesEnd) {
    NetstatRig rig;
    writeCounters(rig.environment, "eth7", "10", "10");
    writeCounters(rig.environment, "eth8", "500", "600");
    const auto first = QRV_Framework_Netstat::InitWithInterface("eth7");
    ASSERT_TRUE(first->GetTraffic().has_value());
    rig.clock->advance(400);
    // Registered between two ticks: sampled now, not at the next second.
    const auto second = QRV_Framework_Netstat::InitWithInterface("eth8");
    const auto traffic = second->GetTraffic();
    ASSERT_TRUE(traffic.has_value());
    EXPECT_EQ(traffic->value("Start Time").toDateTime(), rig.clock->now());
    // The end of the first interface's last monitor leaves the timer running for the other.
    first->invalidate();
    writeCounters(rig.environment, "eth7", "90", "90");
    writeCounters(rig.environment, "eth8", "700", "650");
    rig.tick();
    EXPECT_EQ(bytesIn(second->GetTraffic()), 200u);
    EXPECT_EQ(bytesOut(second->GetTraffic()), 50u);
    EXPECT_EQ(rig.shownIn("eth7"), 10u) << "an interface nobody monitors is not sampled";
    second->invalidate();
}

TEST(Netstat, TwentyDigitCountersAreReadExactly) {
    NetstatRig rig;
    writeCounters(rig.environment, "eth7", "18446744073709551000", "18446744073709550000");
    const auto monitor = QRV_Framework_Netstat::InitWithInterface("eth7");
    ASSERT_TRUE(monitor->GetTraffic().has_value());
    writeCounters(rig.environment, "eth7", "18446744073709551615", "18446744073709551614");
    rig.tick();
    EXPECT_EQ(rig.shownIn("eth7"), 18446744073709551615ull);
    EXPECT_EQ(bytesIn(monitor->GetTraffic()), 615u);
    EXPECT_EQ(bytesOut(monitor->GetTraffic()), 1614u);
    monitor->invalidate();
}

TEST(Netstat, ACounterResetNeverWrapsAndTheNextSampleIsTheNewBaseline) {
    NetstatRig rig;
    writeCounters(rig.environment, "eth7", "9000", "9000");
    const auto monitor = QRV_Framework_Netstat::InitWithInterface("eth7");
    ASSERT_TRUE(monitor->GetTraffic().has_value());
    writeCounters(rig.environment, "eth7", "9500", "9100");
    rig.tick();
    EXPECT_EQ(bytesIn(monitor->GetTraffic()), 500u);
    // The interface was made anew: its counters start again from nothing.
    writeCounters(rig.environment, "eth7", "40", "9200");
    rig.tick();
    const auto traffic = monitor->GetTraffic();
    ASSERT_TRUE(traffic.has_value()) << "the sample below the baseline is the new baseline";
    EXPECT_EQ(bytesIn(traffic), 0u);
    EXPECT_EQ(bytesOut(traffic), 0u);
    writeCounters(rig.environment, "eth7", "100", "9300");
    rig.tick();
    EXPECT_EQ(bytesIn(monitor->GetTraffic()), 60u);
    EXPECT_EQ(bytesOut(monitor->GetTraffic()), 100u);
    monitor->invalidate();
}

// The thread hands a sample to the monitors a moment before it writes it into "/Netstat"; a monitor
// asked in between sees the node behind its baseline. Here the node is put behind by hand.
TEST(Netstat, ANodeBehindTheBaselineAnswersNoTrafficYet) {
    struct Case {
        const char* name;
        bool removed;    // the node has no sample of the interface yet
        quint64 in, out; // otherwise its older sample's counters
    };
    const Case cases[] = {
        {"no sample yet", true, 0, 0},
        {"an older sample above the baseline", false, 9500, 9500},
        {"an older sample below the baseline", false, 100, 9500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetstatRig rig;
        writeCounters(rig.environment, "eth7", "9000", "9000");
        const auto monitor = QRV_Framework_Netstat::InitWithInterface("eth7");
        ASSERT_TRUE(monitor->GetTraffic().has_value());
        const QDateTime baseline = rig.clock->now();
        if (c.removed)
            QRV_Framework_Netstat_Storage->removeObjectForKey("eth7");
        else
            QRV_Framework_Netstat_Storage->setObject(
                QVariantMap{{QRV_Framework_Netstat_BytesIn, QRV::number(c.in)},
                            {QRV_Framework_Netstat_BytesOut, QRV::number(c.out)},
                            {QRV_Framework_Netstat_Timestamp, baseline.addSecs(-1)}},
                "eth7");
        const auto traffic = monitor->GetTraffic();
        ASSERT_TRUE(traffic.has_value());
        EXPECT_EQ(bytesIn(traffic), 0u);
        EXPECT_EQ(bytesOut(traffic), 0u);
        EXPECT_EQ(traffic->value("Start Time").toDateTime(), baseline);
        EXPECT_EQ(traffic->value("End Time").toDateTime(), baseline);
        // The node catches up: the next sample counts from the baseline as before.
        writeCounters(rig.environment, "eth7", "9400", "9010");
        rig.tick();
        EXPECT_EQ(bytesIn(monitor->GetTraffic()), 400u);
        EXPECT_EQ(bytesOut(monitor->GetTraffic()), 10u);
        monitor->invalidate();
    }
}

TEST(Netstat, WithoutCountersThereIsNoTrafficAndTheLastSampleStays) {
    NetstatRig rig;
    const auto missing = QRV_Framework_Netstat::InitWithInterface("nothere0");
    EXPECT_FALSE(missing->GetTraffic().has_value()) << "no baseline within a second";
    EXPECT_FALSE(QRV_Framework_Netstat_Storage->objectForKey("nothere0").isValid());
    missing->invalidate();

    writeCounters(rig.environment, "eth7", "70", "80");
    const auto monitor = QRV_Framework_Netstat::InitWithInterface("eth7");
    ASSERT_TRUE(monitor->GetTraffic().has_value());
    writeCounters(rig.environment, "eth7", "", "");
    rig.clock->advance(1000);
    rig.settle();
    EXPECT_EQ(rig.shownIn("eth7"), 70u) << "the previous sample stays";
    EXPECT_EQ(bytesIn(monitor->GetTraffic()), 0u);
    monitor->invalidate();
    rig.settle();
    EXPECT_TRUE(QRV_Framework_Netstat_Storage->objectForKey("eth7").isValid())
        << "the element stays after the last monitor";
}

TEST(Netstat, FramesSentThroughAVethPairShowInNetstatAndInTheTraffic) {
    PrivateNetNamespace ns;
    if (!ns.isValid()) GTEST_SKIP() << ns.skipReason().toStdString();
    TestEnvironment environment;
    QString error;
    ASSERT_TRUE(ns.ip({"link", "add", "v0", "type", "veth", "peer", "name", "v1"}, &error))
        << error.toStdString();
    // No IPv6 link-local addresses: their announcements would be traffic of their own.
    for (const char* link : {"v0", "v1"})
        ASSERT_TRUE(ns.ip({"link", "set", link, "addrgenmode", "none"}, &error)) << error.toStdString();
    ASSERT_TRUE(ns.ip({"link", "set", "v0", "up"}, &error)) << error.toStdString();
    ASSERT_TRUE(ns.ip({"link", "set", "v1", "up"}, &error)) << error.toStdString();
    ASSERT_TRUE(ns.exposeInterface("v0", false));
    ASSERT_TRUE(ns.exposeInterface("v1", false));

    ensureCoreApplication();
    QRV_Framework_Storage::QRV_Framework_Init();
    ASSERT_TRUE(QRV_Framework_Netstat_Thread::QRV_Framework_Init());
    const auto sent = QRV_Framework_Netstat::InitWithInterface("v0");
    const auto received = QRV_Framework_Netstat::InitWithInterface("v1");
    ASSERT_TRUE(sent->GetTraffic().has_value());
    ASSERT_TRUE(received->GetTraffic().has_value());
    const quint64 before =
        QRV_Framework_Netstat_Storage->objectForKey("v0").toMap().value("BytesOut").toULongLong();

    ASSERT_TRUE(PrivateNetNamespace::sendFrames("v0", 10, 1000));
    // The thread samples once a second on the real clock; the peer counts what it received when the
    // kernel has delivered it, which may be a sample after the sender counted it.
    EXPECT_TRUE(pumpUntil(
        [&] { return bytesOut(sent->GetTraffic()) >= 10000 && bytesIn(received->GetTraffic()) >= 10000; },
        std::chrono::seconds(4)));
    EXPECT_EQ(bytesOut(sent->GetTraffic()), 10000u) << "exactly the frames sent (no other traffic here)";
    EXPECT_EQ(bytesIn(received->GetTraffic()), 10000u);
    EXPECT_EQ(QRV_Framework_Netstat_Storage->objectForKey("v0").toMap().value("BytesOut").toULongLong(),
              before + 10000);
    sent->invalidate();
    received->invalidate();
    QRV_Framework_Netstat_Thread::_Reset();
}

} // namespace netstat_test
