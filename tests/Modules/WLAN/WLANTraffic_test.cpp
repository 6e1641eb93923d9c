// A WLAN connection of the system: its ID, its traffic from the interface's byte counters (files below the
// test's platform root, as sysfs has them), its final record and reason; and the interface watcher that
// names the interface the traffic is counted on.
#include "Modules/WLAN/WLANTestKit.h"

#include "Platform/Devices/QRV_PlatformDevicesLinux.h"
#include "Platform/Devices/QRV_PlatformDevicesSim.h"

#include "support/SimDeviceTree.h"

namespace wlan_traffic_test {

// The numbers are absolute counter values, not increments: each call truncates both files, so a
// later call stands for the interface's next reading. A failed assertion leaves only this helper,
// and the calling test goes on.
void writeWLANCounters(const TestEnvironment& environment, const QString& interface, quint64 in,
                       quint64 out) {
    // The folder is made on demand, so an interface appears below the platform root with its first
    // written counters.
    const QString folder = environment.platformRoot() + "/sys/class/net/" + interface + "/statistics";
    QDir().mkpath(folder);
    for (const auto& [name, value] : {std::pair{"rx_bytes", in}, std::pair{"tx_bytes", out}}) {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::number(value) + "\n");
    }
}

struct WLANTrafficKit : WLANTestKit {
    std::shared_ptr<QRV_PlatformWLANSim> sim;
    // The base class is built first and holds the service, so the member can be taken from it. The
    // static cast holds because this constructor itself passed in an object of that type.
    WLANTrafficKit()
        : WLANTestKit(std::make_shared<QRV_PlatformWLANSim>(
              QList<QRV_PlatformWLANSim::SimNetwork>{simNetwork("Cafe", QRV_PlatformWLAN::Open),
                                                     simNetwork("Bar", QRV_PlatformWLAN::Open)},
              "wlan0")),
          sim(std::static_pointer_cast<QRV_PlatformWLANSim>(service)) {}
    // Read from the storage at each call, so a map kept in a variable is a snapshot and does not
    // follow later counts. With no record stored the map is empty.
    static QVariantMap traffic() { return key(QRV_Framework_WLAN_Traffic_Key).toMap(); }
    // The connection's first record: its baseline is taken, later counts are counted from it.
    void waitForFirstRecord() {
        // Call this after join, when the ID is valid: a missing ID would equal the missing entry
        // of an empty record, and the wait would end at once. Without the wait, counters rewritten
        // early could become the baseline themselves, and a step from 1000 to 5000 would count as
        // 0 instead of 4000.
        const QVariant id = key(QRV_Framework_WLAN_ConnectionID_Key);
        ASSERT_TRUE(waitFor([&] { return traffic().value("QRV Connection ID") == id; }));
    }
    // Joins the network and waits for its connection (a new ID).
    void join(const QString& ssid) {
        // Taken before the request, so that the old connection's ID can be told from the new one.
        // The validity check below is needed too, since between two connections a missing ID also
        // differs from the old one.
        const QVariant before = key(QRV_Framework_WLAN_ConnectionID_Key);
        QRV_Framework_WLAN_Connect(ssid);
        settle();
        ASSERT_TRUE(waitFor([&] {
            const QVariant id = key(QRV_Framework_WLAN_ConnectionID_Key);
            return currentSSID() == ssid && id.isValid() && id != before;
        }));
    }
};

TEST(WLANTraffic, AConnectionCountsItsTrafficAndEndsWithAReasonAlsoWhenItEndedByItself) {
    WLANTrafficKit kit;
    // These values become the baseline. The later 5000 and 1700 then give 5000 - 1000 = 4000 bytes
    // in and 1700 - 500 = 1200 bytes out.
    writeWLANCounters(kit.environment, "wlan0", 1000, 500);
    kit.scanOnce();
    kit.join("Cafe");
    kit.waitForFirstRecord();
    const QString id = kit.key(QRV_Framework_WLAN_ConnectionID_Key).toString();
    EXPECT_TRUE(QRegularExpression("^WLAN [0-9a-f]{16}$").match(id).hasMatch()) << qPrintable(id);

    writeWLANCounters(kit.environment, "wlan0", 5000, 1700);
    ASSERT_TRUE(kit.waitFor([&] { return kit.traffic().value("BytesIn").toULongLong() == 4000; }));
    QVariantMap record = kit.traffic();
    EXPECT_EQ(record.value("BytesOut").toULongLong(), 1200u);
    EXPECT_EQ(record.value("Data Class").toString(), "QRV WLAN");
    EXPECT_EQ(record.value("SSID").toString(), "Cafe");
    EXPECT_EQ(record.value("QRV Connection ID").toString(), id);
    // A running connection has no reason entry at all. Absence has to be tested, because 0 is a
    // reason that an ended connection can have, as the end of this test shows.
    EXPECT_FALSE(record.contains("Disconnect Reason")) << "running";
    EXPECT_TRUE(record.value("End Time").toDateTime() >= record.value("Start Time").toDateTime());

    // Out of range: the connection ends without a request, and still has its reason.
    kit.sim->dropAssociation();
    // The ID's disappearance marks the end. The record is read right after it with no further
    // wait, so the final record has to be stored by the time the ID is gone.
    ASSERT_TRUE(kit.waitFor([&] { return !kit.key(QRV_Framework_WLAN_ConnectionID_Key).isValid(); }));
    record = kit.traffic();
    EXPECT_EQ(record.value("QRV Connection ID").toString(), id);
    EXPECT_EQ(record.value("Disconnect Reason"), QVariant(0));
    // The reasons are kept in a map by connection ID. Comparing the whole map also shows that one
    // connection left exactly one entry.
    EXPECT_EQ(kit.key(QRV_Framework_WLAN_DisconnectReason_Key).toMap(), (QVariantMap{{id, 0}}));
}

TEST(WLANTraffic, AnotherNetworkIsAnotherConnectionAndADisconnectKeepsItsReason) {
    WLANTrafficKit kit;
    writeWLANCounters(kit.environment, "wlan0", 0, 0);
    kit.scanOnce();
    kit.join("Cafe");
    const QString first = kit.key(QRV_Framework_WLAN_ConnectionID_Key).toString();
    // No disconnect is requested in between: joining the second network ends the first connection,
    // which gets reason 0 under its own ID.
    kit.join("Bar");
    const QString second = kit.key(QRV_Framework_WLAN_ConnectionID_Key).toString();
    EXPECT_NE(first, second);
    EXPECT_EQ(kit.key(QRV_Framework_WLAN_DisconnectReason_Key).toMap().value(first), QVariant(0));

    // The number passed here is the reason expected back, both in the map of reasons and in the
    // connection's final record.
    QRV_Framework_WLAN_Disconnect(1);
    ASSERT_TRUE(kit.waitFor([&] { return !kit.key(QRV_Framework_WLAN_ConnectionID_Key).isValid(); }));
    EXPECT_EQ(kit.key(QRV_Framework_WLAN_DisconnectReason_Key).toMap().value(second), QVariant(1));
    const QVariantMap record = kit.traffic();
    // The traffic record outlives the connection: it can still be read, with its ID, after the
    // current ID has been removed.
    EXPECT_EQ(record.value("QRV Connection ID"), QVariant(second)) << "the final record";
    EXPECT_EQ(record.value("Disconnect Reason"), QVariant(1));
}

TEST(WLANTraffic, CountersThatStartAgainKeepTheConnectionsTotalsToItsFinalRecord) {
    WLANTrafficKit kit;
    writeWLANCounters(kit.environment, "wlan0", 1000, 500);
    kit.scanOnce();
    kit.join("Cafe");
    kit.waitForFirstRecord();
    const QString id = kit.key(QRV_Framework_WLAN_ConnectionID_Key).toString();
    const QVariant start = kit.traffic().value("Start Time");
    writeWLANCounters(kit.environment, "wlan0", 5000, 1700);
    ASSERT_TRUE(kit.waitFor([&] { return kit.traffic().value("BytesIn").toULongLong() == 4000; }));

    // The driver made the interface anew: its counters start again from nothing.
    writeWLANCounters(kit.environment, "wlan0", 10, 10);
    // The thread has to see the low reading before the counters move on. If it went straight from
    // 5000 to 110, it could not know of the 10 in between, and the total would not come to 4100.
    // The storage entry for the interface shows the raw count, so it tells when the reading was
    // taken.
    ASSERT_TRUE(kit.waitFor([&] {
        return QRV_Framework_Netstat_Storage->objectForKey("wlan0").toMap().value("BytesIn").toULongLong() ==
               10;
    }));
    // The first reading after the restart is the new baseline: 4000 + (110 - 10) = 4100 bytes in,
    // and 1200 + (30 - 10) = 1220 bytes out.
    writeWLANCounters(kit.environment, "wlan0", 110, 30);
    ASSERT_TRUE(kit.waitFor([&] { return kit.traffic().value("BytesIn").toULongLong() == 4100; }))
        << "counted on from the bytes before: " << kit.traffic().value("BytesIn").toULongLong();
    EXPECT_EQ(kit.traffic().value("BytesOut").toULongLong(), 1220u);
    EXPECT_EQ(kit.traffic().value("Start Time"), start) << "one connection, one start";

    kit.sim->dropAssociation();
    ASSERT_TRUE(kit.waitFor([&] { return !kit.key(QRV_Framework_WLAN_ConnectionID_Key).isValid(); }));
    const QVariantMap last = kit.traffic();
    EXPECT_EQ(last.value("QRV Connection ID").toString(), id);
    EXPECT_EQ(last.value("Disconnect Reason"), QVariant(0));
    EXPECT_EQ(last.value("BytesIn").toULongLong(), 4100u);
}

TEST(WLANTraffic, WithoutCountsNoRecordIsWrittenButTheConnectionStillEnds) {
    WLANTrafficKit kit; // no counter files at all
    kit.scanOnce();
    // Joining waits for the SSID and the ID only, so it succeeds without counters. Waiting for a
    // first record would fail here.
    kit.join("Cafe");
    kit.sim->dropAssociation();
    ASSERT_TRUE(kit.waitFor([&] { return !kit.key(QRV_Framework_WLAN_ConnectionID_Key).isValid(); }));
    EXPECT_FALSE(kit.key(QRV_Framework_WLAN_Traffic_Key).isValid());
}

TEST(WLANDevice, TheWatcherDescribesWLANInterfacesOnlyAndTheThreadCountsOnIt) {
    auto devices = std::make_shared<QRV_PlatformDevicesSim>();
    QRV_PlatformDevices::install(devices);
    QRV_PlatformDeviceEntry controller{
        "/sys/devices/pci0000:00/0000:00:14.3", "pci", "", "", {{"DRIVER", "iwlwifi"}}};
    QRV_PlatformDeviceEntry wired = SimDeviceTree::netInterface("", "eth0");
    QRV_PlatformDeviceEntry wireless = SimDeviceTree::netInterface(controller.path, "wlp0s20f3", "wlan");
    wireless.properties.insert("address", "a4:c3:f0:12:34:56");
    // The controller has to be known before the wireless interface is described: the driver name
    // expected as the class is set on this parent entry, which is found through the interface's
    // path.
    ASSERT_TRUE(devices->add(controller));
    ASSERT_TRUE(devices->add(wired));

    EXPECT_FALSE(QRV_Framework_WLAN_Device::DescriptionOf(wired));
    const auto info = QRV_Framework_WLAN_Device::DescriptionOf(wireless);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->value("Class").toString(), "iwlwifi");
    EXPECT_EQ(info->value("BSD Name").toString(), "wlp0s20f3");
    // The address is given as text with colons and comes back as its six raw octets.
    EXPECT_EQ(info->value("MAC Address").toByteArray(), QByteArray::fromHex("a4c3f0123456"));

    {
        // The block ends the kit, and with it the use of the devices, before the simulated backend
        // is taken out below.
        WLANTrafficKit kit;
        EXPECT_FALSE(QRV_Framework_WLAN_Device::GetInfo()) << "no WLAN interface yet";
        // It arrives: the thread counts its traffic on the interface the watcher named.
        ASSERT_TRUE(devices->add(wireless));
        ASSERT_TRUE(kit.waitFor([&] { return QRV_Framework_WLAN_Device::GetInfo().has_value(); }));
        // Written before the join, so 10 is the baseline and the later 110 counts as 100.
        writeWLANCounters(kit.environment, "wlp0s20f3", 10, 10);
        kit.settle();
        kit.scanOnce();
        kit.join("Cafe");
        kit.waitForFirstRecord();
        writeWLANCounters(kit.environment, "wlp0s20f3", 110, 20);
        ASSERT_TRUE(kit.waitFor([&] { return kit.traffic().value("BytesIn").toULongLong() == 100; }));
        EXPECT_TRUE(QRV_Framework_Netstat_Storage->objectForKey("wlp0s20f3").isValid());
        // The simulated service was built with the name wlan0, yet nothing may be counted there:
        // the interface named by the watcher takes precedence.
        EXPECT_FALSE(QRV_Framework_Netstat_Storage->objectForKey("wlan0").isValid());
    }
    QRV_PlatformDevices::install(nullptr);
}

// The udev backend on this machine: network interfaces carry their hardware address, and only WLAN ones
// are described.
TEST(WLANDevice, TheMachinesInterfacesAsUdevListsThem) {
    QRV_PlatformDevicesLinux udev;
    // The backend lives on the stack, so the shared pointer gets a deleter that does nothing. It
    // has to be uninstalled before this function returns.
    QRV_PlatformDevices::install(std::shared_ptr<QRV_PlatformDevices>(&udev, [](QRV_PlatformDevices*) {}));
    int seen = 0;
    for (const QRV_PlatformDeviceEntry& entry : udev.enumerate({"net"})) {
        SCOPED_TRACE(entry.path.toStdString());
        ++seen;
        EXPECT_FALSE(entry.property("INTERFACE").isEmpty());
        EXPECT_TRUE(entry.properties.contains("address")) << "sysfs has one for every interface";
        const auto info = QRV_Framework_WLAN_Device::DescriptionOf(entry);
        // Only the negative case is checked, since a machine need not have a WLAN interface.
        if (entry.devType != "wlan") {
            EXPECT_FALSE(info) << "only WLAN interfaces are described";
        }
    }
    EXPECT_GT(seen, 0) << "every machine has a loopback";
    QRV_PlatformDevices::install(nullptr);
}

} // namespace wlan_traffic_test
