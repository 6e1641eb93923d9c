// The simulated network configuration as the privileged service and the application see it: the system's
// own keys, commit before apply, one service per name and interface, the state keys with their watches
// (also across two stores of one file, as the two processes share it), DHCP renewal and the WLAN entity.
#include "Platform/Devices/QRV_PlatformDevicesSim.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Network/QRV_PlatformNetworkSim.h"
#include "Platform/Security/QRV_Security.h"

#include "support/QtTestSupport.h"
#include "support/SimDeviceTree.h"
#include "support/TestEnvironment.h"
#include "support/ValueAt.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace {

// Drives simulated network stores through their public calls and checks what is left in the
// preferences, the applied configuration, the state keys and the secret store. The fixture
// installs a simulated device tree and a manual clock for the whole process, so interfaces and
// times come from the test, and takes both away afterwards. Configuration calls save first and
// apply second, while leases and service state live in separate keys with watches, whose tests
// pump the event loop until the report arrives. Small builders supply the settings, and
// expectations read nested values by slash-separated paths. A table without the fixture covers the
// name rules.
QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QCoreApplication>);

// A missing path and an empty list both come back as an empty list here, so a caller cannot tell a
// set without ServiceOrder from one whose order lists nothing. The simulator treats these two
// differently.
QVariantList serviceOrder(QRV_PlatformNetworkSim& sim) {
    return valueAt(sim.preferences(), "/Sets/0/Network/Global/IPv4/ServiceOrder").toList();
}

// The default password is an invalid QVariant, and then the AuthPassword key is left out
// altogether instead of being stored as an empty value.
QVariantMap pppSettings(const QString& device, const QVariant& password = QVariant()) {
    QVariantMap ppp{{"AuthName", "web"}, {"Logfile", "/var/log/Kelvaro-PPP-Log"}};
    if (password.isValid()) ppp.insert("AuthPassword", password);
    return {{"UserDefinedName", "Ambrel"},
            {"PPP", ppp},
            {"IPv4", QVariantMap{{"ConfigMethod", "PPP"}}},
            {"Interface", QVariantMap{{"Type", "PPP"}, {"DeviceName", device}}}};
}

// Interface carries no DeviceName, since the simulator adds it from the interface it is called
// with. An empty dns leaves the DNS key out, which is how a caller asks for a service without that
// entity.
QVariantMap ethernetEntities(const QVariantList& dns = {}) {
    QVariantMap e{{"Interface", QVariantMap{{"UserDefinedName", "Ambrel (NDIS)"}}},
                  {"IPv4", QVariantMap{{"ConfigMethod", "DHCP"}}},
                  {"Proxies", QVariantMap{{"FTPPassive", 1}}}};
    if (!dns.isEmpty()) e.insert("DNS", QVariantMap{{"ServerAddresses", dns}});
    return e;
}

class PlatformNetworkSim : public testing::Test {
protected:
    // Both installs replace process-wide objects, so they must be in place before a test builds
    // its simulator, and TearDown has to undo them or the next test would inherit this one's
    // devices and time. A failed assertion here skips the test body, but TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(env.isValid());
        devices = std::make_shared<QRV_PlatformDevicesSim>();
        QRV_PlatformDevices::install(devices);
        QRV_Clock::install(clock);
    }
    void TearDown() override {
        QRV_PlatformDevices::install(nullptr);
        QRV_Clock::install(nullptr);
    }

    TestEnvironment env;
    std::shared_ptr<QRV_PlatformDevicesSim> devices;
    std::shared_ptr<QRV_ManualClock> clock = std::make_shared<QRV_ManualClock>();
};

TEST_F(PlatformNetworkSim, PPPServiceIsOneEntryInOrderWithItsPasswordKeptApart) {
    QRV_PlatformNetworkSim sim(QRV_PlatformNetworkSim::defaultStorePath());
    ASSERT_TRUE(sim.installPPPService("Ambrel", pppSettings("/dev/pts/3", "s3cret")));
    // The second install differs in the device alone. The name is the key, so it overwrites the
    // entry: one item stays in the order, one in NetworkServices, and DeviceName moves from
    // /dev/pts/3 to /dev/pts/4.
    ASSERT_TRUE(sim.installPPPService("Ambrel", pppSettings("/dev/pts/4", "s3cret")));

    EXPECT_EQ(serviceOrder(sim), QVariantList{"Ambrel"});
    EXPECT_EQ(valueAt(sim.preferences(), "/NetworkServices").toMap().keys(), QStringList{"Ambrel"});
    EXPECT_EQ(valueAt(sim.preferences(), "/Sets/0/Network/Service/Ambrel/__LINK__").toString(),
              "/NetworkServices/Ambrel");
    EXPECT_EQ(valueAt(sim.preferences(), "/NetworkServices/Ambrel/Interface/DeviceName").toString(),
              "/dev/pts/4");
    // The configuration refers to the password; the password itself is in the secret store only.
    const auto service = sim.pppService("Ambrel");
    ASSERT_TRUE(service);
    EXPECT_EQ(valueAt(*service, "/PPP/AuthPassword").toString(), "Ambrel");
    EXPECT_EQ(valueAt(*service, "/PPP/AuthPasswordEncryption").toString(), "Keychain");
    EXPECT_EQ(QRV_Security::findSecret("Ambrel PPP", "Ambrel").value_or(QByteArray()), QByteArray("s3cret"));
    // Reads the raw bytes of the store, because the preferences could hide a password that was
    // still written somewhere else in the file.
    QFile file(QRV_PlatformNetworkSim::defaultStorePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("s3cret"));
    EXPECT_TRUE(QRV::equal(sim.applied(), sim.preferences()));

    // Removal has to undo each place the install wrote to: the service order, the service itself
    // and its secret. A second removal returns false, so the result tells whether there was a
    // service to remove.
    ASSERT_TRUE(sim.removePPPService("Ambrel"));
    EXPECT_TRUE(serviceOrder(sim).isEmpty());
    EXPECT_FALSE(sim.pppService("Ambrel"));
    EXPECT_FALSE(QRV_Security::findSecret("Ambrel PPP", "Ambrel"));
    EXPECT_FALSE(sim.removePPPService("Ambrel")); // nothing to remove
}

TEST_F(PlatformNetworkSim, ChangesAreCommittedBeforeTheyAreApplied) {
    QRV_PlatformNetworkSim sim(QString{});
    const QVariantMap before = sim.preferences();

    // Each setFailures call replaces the steps named before: Commit no longer fails once Apply is
    // set, as the stored service below shows.
    sim.setFailures({"Commit"});
    EXPECT_FALSE(sim.installPPPService("Ambrel", pppSettings("/dev/pts/3")));
    EXPECT_TRUE(QRV::equal(sim.preferences(), before));
    EXPECT_TRUE(sim.applied().isEmpty()); // a change that could not be saved never ran

    sim.setFailures({"Apply"});
    EXPECT_FALSE(sim.installPPPService("Ambrel", pppSettings("/dev/pts/3")));
    // The install returned false, yet the service is in the preferences: the save had succeeded
    // and the apply step failed after it. A false result therefore does not mean that nothing was
    // stored.
    EXPECT_TRUE(sim.pppService("Ambrel"));
    EXPECT_TRUE(sim.applied().isEmpty());

    sim.setFailures({"Lock"});
    // Configuring an Ethernet service returns the service's id, so a failure, here of the lock,
    // shows as an empty string.
    EXPECT_TRUE(sim.configureEthernetService("usb0", ethernetEntities()).isEmpty());
}

TEST_F(PlatformNetworkSim, WithoutServiceOrderNothingIsStored) {
    QRV_PlatformNetworkSim sim(QString{});
    QVariantMap prefs = sim.preferences();
    // toMap() gives a copy, so a nested change reaches the store only when each level is put back
    // into its parent and the whole tree is handed to setStorePart.
    QVariantMap sets = prefs["Sets"].toMap();
    sets["0"] = QVariantMap{{"Network", QVariantMap{{"Global", QVariantMap{{"IPv4", QVariantMap()}}}}}};
    prefs["Sets"] = sets;
    sim.setStorePart("Preferences", prefs);

    // A missing ServiceOrder makes both calls refuse, whereas an empty list would be accepted and
    // filled. The comparison with prefs also shows that no service entry is left behind without a
    // place in the order.
    EXPECT_FALSE(sim.installPPPService("Ambrel", pppSettings("/dev/pts/3")));
    EXPECT_TRUE(sim.configureEthernetService("usb0", ethernetEntities()).isEmpty());
    EXPECT_TRUE(QRV::equal(sim.preferences(), prefs));
}

TEST_F(PlatformNetworkSim, EthernetServiceIsFoundAgainThroughTheServiceOrder) {
    QRV_PlatformNetworkSim sim(QString{});
    // The id is made by the simulator and returned; callers have to keep it to address the
    // service, as the name shown to users is only a value inside the Interface entity.
    const QString id = sim.configureEthernetService("usb0", ethernetEntities({"10.0.0.1"}));
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(valueAt(sim.preferences(), "/NetworkServices/" + id + "/Interface/UserDefinedName").toString(),
              "Ambrel (NDIS)");
    EXPECT_EQ(valueAt(sim.preferences(), "/NetworkServices/" + id + "/Interface/DeviceName").toString(),
              "usb0");
    EXPECT_EQ(valueAt(sim.preferences(), "/NetworkServices/" + id + "/DNS/ServerAddresses").toList(),
              QVariantList{"10.0.0.1"});

    // The same interface again: the same service, its DNS entity removed when none is asked for.
    EXPECT_EQ(sim.configureEthernetService("usb0", ethernetEntities()), id);
    EXPECT_FALSE(valueAt(sim.preferences(), "/NetworkServices/" + id + "/DNS").isValid());
    EXPECT_EQ(serviceOrder(sim), QVariantList{id});

    // A service of the interface that the service order does not list is not found.
    QVariantMap prefs = sim.preferences();
    QVariantMap sets = prefs["Sets"].toMap();
    QVariantMap set = sets["0"].toMap();
    QVariantMap network = set["Network"].toMap();
    // Empties the order but keeps the service under NetworkServices. The lookup goes through the
    // order, so the next call for usb0 finds nothing and creates a second service with another id
    // instead of reusing the stored one.
    network["Global"] = QVariantMap{{"IPv4", QVariantMap{{"ServiceOrder", QVariantList()}}}};
    set["Network"] = network;
    sets["0"] = set;
    prefs["Sets"] = sets;
    sim.setStorePart("Preferences", prefs);
    const QString second = sim.configureEthernetService("usb0", ethernetEntities());
    EXPECT_FALSE(second.isEmpty());
    EXPECT_NE(second, id);
}

TEST_F(PlatformNetworkSim, RenewalPublishesALeaseOfTheSimulatedServer) {
    QRV_PlatformNetworkSim sim(QString{});
    // The device tree has no usb0 yet. This refused renewal must also leave no trace in the
    // Renewals list, which is checked further down.
    EXPECT_EQ(sim.renewDHCP("usb0"), QRV_PlatformNetwork::RenewResult::NoInterface);

    ASSERT_TRUE(devices->add(SimDeviceTree::netInterface(QString(), "usb0")));
    const QString id = sim.configureEthernetService("usb0", ethernetEntities());
    EXPECT_FALSE(sim.serviceState(id).ipv4); // no DHCP server: no address
    sim.setDHCPServer("usb0", {{"Router", "192.168.8.1"}, {"Addresses", QVariantList{"192.168.8.100"}}});

    // Moves time on between the configuration and the renewal, so that a lease stamped with an
    // earlier time would differ from the clock's present one.
    clock->advance(5000);
    EXPECT_EQ(sim.renewDHCP("usb0"), QRV_PlatformNetwork::RenewResult::Accepted);
    const auto state = sim.serviceState(id);
    ASSERT_TRUE(state.ipv4);
    EXPECT_EQ(state.ipv4->value("Router").toString(), "192.168.8.1");
    EXPECT_EQ(state.ipv4->value("InterfaceName").toString(), "usb0");
    ASSERT_TRUE(state.dhcp);
    EXPECT_EQ(state.dhcp->value("LeaseStartTime").toDateTime(), clock->now());
    // Two renewals were asked for up to here, but the list holds one entry: the request without an
    // interface was not recorded, the accepted one was.
    EXPECT_EQ(sim.store().value("Renewals").toList(), QVariantList{"usb0"});

    // Clearing takes the service's address and lease keys away and must leave no DNS key either; a
    // key that stayed would make an old lease look current.
    sim.clearInterfaceState(id);
    EXPECT_FALSE(sim.serviceState(id).ipv4);
    EXPECT_FALSE(sim.serviceState(id).dhcp);
    EXPECT_FALSE(sim.state().contains(QRV_PlatformNetworkSim::stateKey(id, "DNS")));

    // Interface and server are both still there, so Failed comes from the injected failure and is
    // kept apart from NoInterface.
    sim.setFailures({"Renew"});
    EXPECT_EQ(sim.renewDHCP("usb0"), QRV_PlatformNetwork::RenewResult::Failed);
}

TEST_F(PlatformNetworkSim, WatchHearsEachChangeOfItsServiceOnce) {
    QRV_PlatformNetworkSim sim(QString{});
    QStringList heard;
    // The callback holds heard by reference. As heard is declared first, the watch is destroyed
    // before it and cannot report into a list that is gone.
    auto watch = sim.watchService("S1", [&](const QString& id) { heard << id; });

    QRV_PlatformNetwork::ServiceState state;
    state.ipv4 = QVariantMap{{"Router", "10.0.0.1"}};
    sim.setServiceState("S1", state);
    ASSERT_TRUE(pumpUntil([&] { return heard.size() == 1; }));
    sim.setServiceState("S1", state); // unchanged: nothing to tell
    sim.setServiceState("S2", state); // another service
    state.dhcp = QVariantMap{{"LeaseStartTime", clock->now()}};
    // Of the three calls since the first report, this one alone may be heard. Had the unchanged
    // state or S2 been reported too, the final list would hold more than three entries.
    sim.setServiceState("S1", state); // only the DHCP key changed
    ASSERT_TRUE(pumpUntil([&] { return heard.size() == 2; }));
    sim.clearInterfaceState("S1");
    ASSERT_TRUE(pumpUntil([&] { return heard.size() == 3; }));
    EXPECT_EQ(heard, (QStringList{"S1", "S1", "S1"}));

    watch.reset();
    // The state was cleared just before, so setting it again is a real change that a live watch
    // would report. The count staying at 3 shows that dropping the handle ends the watch.
    sim.setServiceState("S1", state);
    QCoreApplication::processEvents();
    EXPECT_EQ(heard.size(), 3);
}

TEST_F(PlatformNetworkSim, TwoStoresOfOneFileShareTheConfiguration) {
    // The privileged service and the application each have a store of the same file.
    QRV_PlatformNetworkSim root(QRV_PlatformNetworkSim::defaultStorePath());
    QRV_PlatformNetworkSim user(QRV_PlatformNetworkSim::defaultStorePath());
    QStringList heard;
    // The watch belongs to one store while the changes are made through the other, so a report can
    // arrive only by way of the shared file.
    auto watch = user.watchService("S1", [&](const QString& id) { heard << id; });

    const QString id = root.configureEthernetService("usb0", ethernetEntities());
    // Read without pumping the event loop first: preferences() of the second store must already
    // show what the first one committed, even though it was opened before the change.
    EXPECT_EQ(valueAt(user.preferences(), "/NetworkServices/" + id + "/Interface/DeviceName").toString(),
              "usb0");
    QRV_PlatformNetwork::ServiceState state;
    state.ipv4 = QVariantMap{{"Router", "10.0.0.1"}};
    root.setServiceState("S1", state);
    ASSERT_TRUE(pumpUntil([&] { return heard.size() == 1; }));
    EXPECT_EQ(user.serviceState("S1").ipv4->value("Router").toString(), "10.0.0.1");
    root.clearInterfaceState("S1");
    ASSERT_TRUE(pumpUntil([&] { return heard.size() == 2; }));
}

TEST_F(PlatformNetworkSim, PreferredNetworksOfTheWLANInterface) {
    QRV_PlatformNetworkSim sim(QString{});
    EXPECT_FALSE(sim.wlanInterface());
    EXPECT_FALSE(sim.preferredWLANNetworks());

    ASSERT_TRUE(devices->add(SimDeviceTree::netInterface(QString(), "eth0")));
    ASSERT_TRUE(devices->add(SimDeviceTree::netInterface(QString(), "wlp2s0", "wlan")));
    // The tree holds eth0 as well, added first. The interface is chosen by its kind, not by its
    // position, so wlp2s0 is returned.
    EXPECT_EQ(sim.wlanInterface().value_or(""), "wlp2s0");
    EXPECT_FALSE(sim.preferredWLANNetworks()); // no settings for the interface

    QVariantMap prefs = sim.preferences();
    QVariantMap sets = prefs["Sets"].toMap();
    QVariantMap set = sets["0"].toMap();
    QVariantMap network = set["Network"].toMap();
    const QVariantList known{QVariantMap{{"SSID_STR", "Home"}, {"Unique Password ID", "A1"}}};
    network["Interface"] =
        QVariantMap{{"wlp2s0", QVariantMap{{"AirPort", QVariantMap{{"PreferredNetworks", known}}}}}};
    set["Network"] = network;
    sets["0"] = set;
    prefs["Sets"] = sets;
    sim.setStorePart("Preferences", prefs);
    EXPECT_TRUE(QRV::equal(sim.preferredWLANNetworks().value_or(QVariantList()), known));

    // The secret is filed under the service AirPort with the network's name as the account; the
    // Unique Password ID in the preferences plays no part in the lookup.
    EXPECT_EQ(sim.storeWLANPassword("Home", "pass phrase"), QRV_PlatformNetwork::SecretResult::Stored);
    EXPECT_EQ(QRV_Security::findSecret("AirPort", "Home").value_or(QByteArray()), QByteArray("pass phrase"));
}

TEST(PlatformNetworkNames, ServiceAndInterfaceNames) {
    struct Case {
        const char* name;
        bool service;
        bool interface;
    } cases[] = {
        {"Ambrel", true, true},
        {"usb0", true, true},
        {"wwp0s20f0u6i12", true, true},
        {"", false, false},
        {"a/b", false, false},
        {"..", false, false},
        {".hidden", false, true},
        {"-opt", false, false},
        {"two words", false, false},
        {"a\nb", false, false},
        {"sixteen-chars-xx", true, false},
        {"7F3B1C2A-9D4E-4F60-8A1B-2C3D4E5F6A7B", true, false},
    };
    // The two rules differ in both directions. ".hidden" may be an interface but not a service,
    // while the 16 characters of "sixteen-chars-xx" are too long for an interface (Linux allows 15
    // and a terminating null) but fit a service, as does the 36-character identifier. A slash is
    // refused by both, since it would split a path such as /NetworkServices/a/b into one step too
    // many.
    for (const auto& c : cases) {
        EXPECT_EQ(QRV_PlatformNetwork::isServiceName(c.name), c.service) << c.name;
        EXPECT_EQ(QRV_PlatformNetwork::isInterfaceName(c.name), c.interface) << c.name;
    }
}

} // namespace
