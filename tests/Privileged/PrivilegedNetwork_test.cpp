// The service's network commands: "Config Ethernet" (only for the interface of a described modem; one
// service per interface; against NetworkManager on a private bus the connection has DHCP, the DNS and the
// proxy asked for), "Update DHCP", "Clear Interface State", "Find Preferred WLAN Networks" and "Store WLAN
// Password", and the application's wrappers through the real privileged service.
#include "Platform/Devices/QRV_PlatformDevicesSim.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Network/QRV_PlatformNetworkLinux.h"
#include "Platform/Network/QRV_PlatformNetworkSim.h"
#include "Platform/Security/QRV_Security.h"
#include "Privileged/QRV_Framework_Privileged.h"
#include "Privileged/QRV_Framework_Privileged_ClearInterfaceState.h"
#include "Privileged/QRV_Framework_Privileged_ConfigEthernet.h"
#include "Privileged/QRV_Framework_Privileged_UpdateDHCP.h"

#include "support/NetworkManagerMock.h"
#include "support/PrivilegedServiceRun.h"
#include "support/QtTestSupport.h"
#include "support/SimDeviceTree.h"
#include "support/TestEnvironment.h"
#include "support/TestLogCapture.h"
#include "support/TestPaths.h"
#include "support/ValueAt.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Feeds requests straight into the privileged service's dispatcher in this process, against a
// simulated device tree and a simulated network store, and judges them by the reply, the store and
// the log together. The fixture installs both simulations process-wide and fills the command table
// that its run() helper passes along with a made-up requester. Cases that need NetworkManager
// start a mock and install the Linux backend over the simulated one, while the requests stay the
// same. The last case uses no fixture: it writes the simulated machine to disk, lets the
// application's wrappers talk to a real service, then opens the store that service left behind.
QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QCoreApplication>);

// A web-interface stick the shipped descriptions know (12d1:14dc) with its interface "usb0", an
// unknown USB device with "usb1", a machine's own "eth0" and a WLAN interface.
SimDeviceTree::Entries machine() {
    // The two sticks have the same shape, a USB device with interface 0 and a network interface
    // below it. They differ in vendor, product and address, so a case that accepts usb0 and
    // refuses usb1 turns on the device description and not on the place in the tree.
    const QString stick = "/sys/devices/usb1/1-1";
    const QString other = "/sys/devices/usb1/1-2";
    // An interface added without a parent path belongs to no USB device. It appears under
    // /sys/devices/virtual/net, the path a later case uses to take wlp2s0 away.
    return {SimDeviceTree::usbDevice(stick, 0x12d1, 0x14dc, 1, 5),
            SimDeviceTree::usbInterface(stick, 0),
            SimDeviceTree::netInterface(stick + "/if00", "usb0"),
            SimDeviceTree::usbDevice(other, 0x1234, 0x5678, 1, 6),
            SimDeviceTree::usbInterface(other, 0),
            SimDeviceTree::netInterface(other + "/if00", "usb1"),
            SimDeviceTree::netInterface(QString(), "eth0"),
            SimDeviceTree::netInterface(QString(), "wlp2s0", "wlan")};
}

// Holds the simulated machine and network for one case. The shared pointers refer to the same
// objects that are installed for the service code, so a case can change the machine between
// requests and read the store after them. A failed assertion in SetUp keeps the test body from
// running, but TearDown still runs.
class PrivilegedNetwork : public testing::Test {
protected:
    void SetUp() override {
        // The name given to a new service is made from this bundle's CFBundleDisplayName, so the
        // bundle must be set before a request is handled.
        QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
        devices = std::make_shared<QRV_PlatformDevicesSim>();
        ASSERT_TRUE(SimDeviceTree::add(*devices, machine()));
        QRV_PlatformDevices::install(devices);
        network = std::make_shared<QRV_PlatformNetworkSim>(QString());
        QRV_PlatformNetwork::install(network);
        ASSERT_TRUE(QRV_Framework_Privileged_SetupClasses(&classSlots));
    }
    // The backends are process-wide and would otherwise reach into the next case. This also
    // removes a Linux backend that a case installed over the simulated one. The mock behind such a
    // backend is a local of the test body, so it has already ended when this runs.
    void TearDown() override {
        QRV_PlatformNetwork::install(nullptr);
        QRV_PlatformDevices::install(nullptr);
    }

    // Asks as the given user without changing the process's own uid: the pid is this process's,
    // the uid is whatever the case wants. An empty reply is ambiguous, since a refused command and
    // a successful "Update DHCP" both give one. Cases therefore look at the store or the log as
    // well.
    QVariantMap run(const QVariantMap& request, uid_t uid = getuid()) {
        QRV_Security::Subject peer;
        peer.pid = getpid();
        peer.uid = uid;
        return QRV_Framework_Privileged_HandleRequest(request, classSlots, peer);
    }
    // Leaves "Parameters" out of the request when there are none, so a bare call also covers a
    // request without that key.
    QVariantMap configEthernet(const QString& interface, const QVariantMap& parameters = {}) {
        QVariantMap request{{"Command", "Config Ethernet"}, {"BSDName", interface}};
        if (!parameters.isEmpty()) request.insert("Parameters", parameters);
        return run(request);
    }

    TestEnvironment env;
    std::shared_ptr<QRV_PlatformDevicesSim> devices;
    std::shared_ptr<QRV_PlatformNetworkSim> network;
    // Filled once in SetUp and handed to the dispatcher with each request; without it no command
    // could be looked up.
    std::vector<const QRV_Framework_Privileged_CommandClass*> classSlots;
};

TEST_F(PrivilegedNetwork, ConfigEthernetOnlyForTheInterfaceOfADescribedModem) {
    // The proxy arrives as one string and is stored in two parts: "proxy:3128" becomes HTTPProxy
    // "proxy" and HTTPPort 3128, as checked below.
    const QVariantMap first =
        configEthernet("usb0", {{"DNS", QVariantList{"10.0.0.1"}}, {"HTTP Proxy", "proxy:3128"}});
    const QString id = first.value("Service").toString();
    ASSERT_FALSE(id.isEmpty()) << qPrintable(QRV::description(first));
    const QVariantMap service = valueAt(network->preferences(), "/NetworkServices/" + id).toMap();
    EXPECT_EQ(valueAt(service, "/Interface/UserDefinedName").toString(),
              QRV_Bundle::infoValue("CFBundleDisplayName").toString() + " (NDIS)");
    EXPECT_EQ(valueAt(service, "/IPv4/ConfigMethod").toString(), "DHCP");
    EXPECT_EQ(valueAt(service, "/DNS/ServerAddresses").toList(), QVariantList{"10.0.0.1"});
    EXPECT_EQ(valueAt(service, "/Proxies/HTTPProxy").toString(), "proxy");
    EXPECT_EQ(valueAt(service, "/Proxies/HTTPPort").toInt(), 3128);

    // Twice: the same service; an empty DNS list removes the DNS servers written before.
    EXPECT_TRUE(QRV::equal(configEthernet("usb0", {{"DNS", QVariantList()}}), QVariantMap{{"Service", id}}));
    // An invalid value means the whole DNS entry is gone from the service, not that an empty
    // server list was left in it.
    EXPECT_FALSE(valueAt(network->preferences(), "/NetworkServices/" + id + "/DNS").isValid());

    // A copy of the whole store, taken while usb0 already has its service. Comparing against it
    // shows a new service as well as a half-made change to the existing one.
    const QVariantMap before = network->store();
    // The interface is a QVariant so that a row can send a number where text is expected. The last
    // three rows name usb0, which was accepted above, so their refusal can come only from the bad
    // parameter.
    struct Case {
        const char* what;
        QVariant interface;
        QVariantMap parameters;
    } cases[] = {
        {"an unknown USB device", "usb1", {}},
        {"the machine's own interface", "eth0", {}},
        {"no such interface", "usb9", {}},
        {"no interface name", "../usb0", {}},
        {"not text", 7, {}},
        {"a DNS server that is no address", "usb0", {{"DNS", QVariantList{"10.0.0.1; rm -rf /"}}}},
        {"a proxy that is no host", "usb0", {{"HTTP Proxy", "a\"; evil(); \":80"}}},
        {"a proxy file that is no URL", "usb0", {{"Proxy File", "file name with blanks"}}},
    };
    for (const auto& c : cases) {
        const QVariantMap reply =
            run({{"Command", "Config Ethernet"}, {"BSDName", c.interface}, {"Parameters", c.parameters}});
        EXPECT_TRUE(reply.isEmpty()) << c.what;
        EXPECT_TRUE(QRV::equal(network->store(), before)) << c.what;
    }
}

TEST_F(PrivilegedNetwork, UpdateDHCPAndClearInterfaceState) {
    TestLogCapture log;
    EXPECT_TRUE(run({{"Command", "Update DHCP"}, {"BSDName", "usb9"}}).isEmpty());
    // The reply is empty whether or not a refresh took place, so the missing log line is what
    // shows that usb9 was left alone.
    EXPECT_EQ(log.count("Refreshing DHCP"), 0);

    const QString id = configEthernet("usb0").value("Service").toString();
    ASSERT_FALSE(id.isEmpty());
    network->setDHCPServer("usb0", {{"Router", "192.168.8.1"}, {"Addresses", QVariantList{"192.168.8.100"}}});
    EXPECT_TRUE(run({{"Command", "Update DHCP"}, {"BSDName", "usb0"}}).isEmpty());
    EXPECT_EQ(log.count("Refreshing DHCP on usb0 -> Success"), 1);
    EXPECT_EQ(network->serviceState(id).ipv4.value_or(QVariantMap()).value("Router").toString(),
              "192.168.8.1");

    // This command takes the service's identifier, not the interface name that "Update DHCP"
    // takes. Both the address part and the DHCP part of the state must be absent afterwards.
    EXPECT_TRUE(run({{"Command", "Clear Interface State"}, {"Service", id}}).isEmpty());
    EXPECT_FALSE(network->serviceState(id).ipv4);
    EXPECT_FALSE(network->serviceState(id).dhcp);
}

TEST_F(PrivilegedNetwork, UpdateDHCPAndClearInterfaceStateOnlyForAModemsOwn) {
    // The machine's own LAN and an unknown USB device's interface, each with a service and an address.
    const QVariantMap lease{{"Router", "10.1.1.1"}, {"Addresses", QVariantList{"10.1.1.5"}}};
    QStringList services;
    // The services are made directly on the backend because "Config Ethernet" refuses these two
    // interfaces. The DHCP server comes first so that the new service has an address at once;
    // without one, the later check that the address was kept would prove nothing.
    for (const char* interface : {"eth0", "usb1"}) {
        network->setDHCPServer(interface, lease);
        const QString id =
            network->configureEthernetService(interface, {{"IPv4", QVariantMap{{"ConfigMethod", "DHCP"}}}});
        ASSERT_FALSE(id.isEmpty()) << interface;
        ASSERT_TRUE(network->serviceState(id).ipv4) << interface;
        services << id;
    }
    // A PPP service is no Ethernet service, even when its name is taken for one.
    ASSERT_TRUE(network->installPPPService(
        "Dialup", {{"PPP", QVariantMap{{"AuthName", "web"}}},
                   {"Interface", QVariantMap{{"Type", "PPP"}, {"DeviceName", "usb0"}}}}));
    // Its DeviceName is usb0, the interface of the described modem, so a check of the interface
    // name alone would let it through. It gets an address here so that a wrongful clearing would
    // show.
    network->setServiceState("Dialup", {QVariantMap{{"Addresses", QVariantList{"10.64.64.2"}}}, {}});
    services << "Dialup";

    TestLogCapture log;
    // Read after the preparation, so whatever that recorded does not count as a renewal by the
    // requests below.
    const QVariantList renewalsBefore = network->store().value("Renewals").toList();
    for (const char* interface : {"eth0", "usb1", "wlp2s0"})
        EXPECT_TRUE(run({{"Command", "Update DHCP"}, {"BSDName", interface}}).isEmpty()) << interface;
    EXPECT_EQ(network->store().value("Renewals").toList(), renewalsBefore) << "nothing renewed";
    EXPECT_EQ(log.count("Refreshing DHCP"), 0);
    // One refusal for each of eth0, usb1 and wlp2s0. The log tells a refusal from a request that
    // merely did nothing.
    EXPECT_EQ(log.count("Refused \"Update DHCP\""), 3);

    for (const QString& id : services) {
        EXPECT_TRUE(run({{"Command", "Clear Interface State"}, {"Service", id}}).isEmpty()) << qPrintable(id);
        EXPECT_TRUE(network->serviceState(id).ipv4) << qPrintable(id) << " kept its address";
    }
    // Three services were collected: those of eth0 and usb1, and "Dialup".
    EXPECT_EQ(log.count("Refused \"Clear Interface State\""), services.size());
}

TEST_F(PrivilegedNetwork, PreferredNetworksOfWhateverTheWLANInterfaceIsCalled) {
    // With no WLAN interface in the machine there is nothing to look up. The one added next has
    // another name but the same "wlan" kind, so it has to be found by kind.
    devices->remove("/sys/devices/virtual/net/wlp2s0");
    EXPECT_TRUE(run({{"Command", "Find Preferred WLAN Networks"}}).isEmpty());
    ASSERT_TRUE(devices->add(SimDeviceTree::netInterface(QString(), "wlx001122", "wlan")));
    EXPECT_TRUE(run({{"Command", "Find Preferred WLAN Networks"}}).isEmpty()); // no settings yet

    const QVariantList known{QVariantMap{{"SSID_STR", "Home"}, {"Unique Password ID", "A1"}}};
    // QVariantMap values are copies, so each level is taken out, changed and put back from the
    // inside outwards. Leaving out one of these steps would lose the change. The list ends up at
    // /Sets/0/Network/Interface/wlx001122/AirPort/PreferredNetworks.
    QVariantMap prefs = network->preferences();
    QVariantMap set = valueAt(prefs, "/Sets/0").toMap();
    QVariantMap net = set["Network"].toMap();
    net["Interface"] =
        QVariantMap{{"wlx001122", QVariantMap{{"AirPort", QVariantMap{{"PreferredNetworks", known}}}}}};
    set["Network"] = net;
    prefs["Sets"] = QVariantMap{{"0", set}};
    network->setStorePart("Preferences", prefs);
    EXPECT_TRUE(
        QRV::equal(run({{"Command", "Find Preferred WLAN Networks"}}), QVariantMap{{"Networks", known}}));
}

TEST_F(PrivilegedNetwork, PreferredNetworksLeaveOutOtherUsersPrivateConnections) {
    NetworkManagerMock mock;
    ASSERT_TRUE(mock.isRunning()) << qPrintable(mock.error());
    QRV_PlatformNetwork::install(std::make_shared<QRV_PlatformNetworkLinux>(mock.connection()));
    // The account file lies under the simulated system root. It is needed because a connection's
    // permissions name users by login name while a request carries a uid: 1001 has to become
    // "alice" before "user:alice:" can match.
    QDir().mkpath(QRV_SystemPath("/etc"));
    QFile passwd(QRV_SystemPath("/etc/passwd"));
    ASSERT_TRUE(passwd.open(QIODevice::WriteOnly));
    passwd.write("root:x:0:0:root:/root:/bin/sh\nalice:x:1001:1001::/home/alice:/bin/sh\n"
                 "bob:x:1002:1002::/home/bob:/bin/sh\n");
    // Closing writes out QFile's buffer; the accounts must be on disk before the first request
    // looks a uid up.
    passwd.close();
    QString error;
    // A connection without permissions belongs to everybody, so 'shared' gets no such key at all.
    // The other two are private to Alice, and to Bob and Alice together.
    mock.python(R"(
nm.AddWiFiDevice('wlan0dev', 'wlp3s0', 30)
def wifi(name, ssid, permissions):
    c = {'id': name, 'uuid': name + '-uuid', 'type': '802-11-wireless'}
    if permissions:
        c['permissions'] = dbus.Array(permissions, signature='s')
    settings.AddConnection({'connection': c,
                            '802-11-wireless': {'ssid': dbus.ByteArray(ssid.encode()), 'mode': 'infrastructure'}})
wifi('shared', 'Office', [])
wifi('alices', 'AliceHome', ['user:alice:'])
wifi('both', 'Flat', ['user:bob:', 'user:alice:'])
)",
                &error);
    ASSERT_TRUE(error.isEmpty()) << qPrintable(error);
    // Sorted, so the expectations do not depend on the order in which the connections are listed.
    const auto ssidsFor = [&](uid_t uid) {
        QStringList ssids;
        for (const QVariant& n :
             run({{"Command", "Find Preferred WLAN Networks"}}, uid).value("Networks").toList())
            ssids << n.toMap().value("SSID_STR").toString();
        ssids.sort();
        return ssids;
    };
    EXPECT_EQ(ssidsFor(1001), (QStringList{"AliceHome", "Flat", "Office"}));
    EXPECT_EQ(ssidsFor(1002), (QStringList{"Flat", "Office"})) << "not Alice's own";
    // The uid 4321 is not in the account file, so no "user:" entry can match it and just the
    // connection without permissions remains.
    EXPECT_EQ(ssidsFor(4321), (QStringList{"Office"})) << "a user without a name sees the shared ones";
    EXPECT_EQ(ssidsFor(0), (QStringList{"AliceHome", "Flat", "Office"})) << "root sees all";
}

TEST_F(PrivilegedNetwork, StoreWLANPassword) {
    TestLogCapture log;
    EXPECT_TRUE(
        QRV::equal(run({{"Command", "Store WLAN Password"}, {"SSID", "Home"}, {"Password", "pass phrase 1"}}),
                   QVariantMap{{"Success", true}}));
    // The secret is filed under "AirPort" with the SSID as its account name.
    EXPECT_EQ(QRV_Security::findSecret("AirPort", "Home").value_or(QByteArray()),
              QByteArray("pass phrase 1"));
    for (const QString& message : log.messages())
        EXPECT_FALSE(message.contains("pass phrase 1")) << qPrintable(message);
    // An SSID holds at most 32 bytes, so 33 characters are one too many. The other two rows have a
    // line break in the password and no password at all. Unlike a refused "Config Ethernet", these
    // get an explicit "Success" of false.
    for (const QVariantMap& bad :
         {QVariantMap{{"SSID", QString(33, 'x')}, {"Password", "pass phrase"}},
          QVariantMap{{"SSID", "Home"}, {"Password", "two\nlines"}}, QVariantMap{{"SSID", "Home"}}}) {
        QVariantMap request = bad;
        request.insert("Command", "Store WLAN Password");
        EXPECT_TRUE(QRV::equal(run(request), QVariantMap{{"Success", false}}))
            << qPrintable(QRV::description(bad));
    }
}

// Through the command as Bob asks it (his uid, his login name from the account database): the password
// for the name of Alice's private network goes to a connection of Bob's own, and Alice's key stays.
TEST_F(PrivilegedNetwork, StoreWLANPasswordForAnotherUsersPrivateNetworkMakesTheRequestersOwn) {
    NetworkManagerMock mock;
    ASSERT_TRUE(mock.isRunning()) << qPrintable(mock.error());
    QRV_PlatformNetwork::install(std::make_shared<QRV_PlatformNetworkLinux>(mock.connection()));
    QDir().mkpath(QRV_SystemPath("/etc"));
    QFile passwd(QRV_SystemPath("/etc/passwd"));
    ASSERT_TRUE(passwd.open(QIODevice::WriteOnly));
    passwd.write("root:x:0:0:root:/root:/bin/sh\nalice:x:1001:1001::/home/alice:/bin/sh\n"
                 "bob:x:1002:1002::/home/bob:/bin/sh\n");
    passwd.close();
    QString error;
    // Alice's connection already carries a key, so overwriting it would be visible as a changed
    // 'psk'.
    mock.python(R"(
settings.AddConnection({'connection': {'id': 'AliceHome', 'type': '802-11-wireless',
                                       'permissions': dbus.Array(['user:alice:'], signature='s')},
                        '802-11-wireless': {'ssid': dbus.ByteArray(b'AliceHome'), 'mode': 'infrastructure'},
                        '802-11-wireless-security': {'key-mgmt': 'wpa-psk', 'psk': 'alice-key'}})
)",
                &error);
    ASSERT_TRUE(error.isEmpty()) << qPrintable(error);
    EXPECT_TRUE(QRV::equal(
        run({{"Command", "Store WLAN Password"}, {"SSID", "AliceHome"}, {"Password", "evil twin"}}, 1002),
        QVariantMap{{"Success", true}}));
    // Reduces each connection to its permissions and its key. Sorting puts "user:alice:" before
    // "user:bob:", which fixes the order of the expected list. The mock hands the key out in
    // GetSettings; NetworkManager itself leaves secrets out of that reply.
    const QVariantList kept = mock.python(R"(
out(sorted([[','.join(s['connection'].get('permissions', [])), str(s['802-11-wireless-security']['psk'])]
            for s in [obj(c, NM + '.Settings.Connection').GetSettings() for c in settings.ListConnections()]]))
)",
                                          &error)
                                  .toList();
    ASSERT_TRUE(error.isEmpty()) << qPrintable(error);
    EXPECT_EQ(kept, (QVariantList{QVariantList{"user:alice:", "alice-key"},
                                  QVariantList{"user:bob:", "evil twin"}}));
}

TEST_F(PrivilegedNetwork, StoreWLANPasswordNeedsTheRightForEveryUsersSettings) {
    // The user at the machine, whom the policy does not let change the connections every user shares.
    setenv("QRV_SIM_SECURITY_DENY", "system.privilege.network.settings.system", 1);
    const QVariantMap reply =
        run({{"Command", "Store WLAN Password"}, {"SSID", "Office"}, {"Password", "pass phrase 2"}});
    // Looked up while the right is still denied, together with the reply above; both are judged
    // after the denial is lifted.
    const auto stored = QRV_Security::findSecret("AirPort", "Office");
    EXPECT_FALSE(run({{"Command", "Config Ethernet"}, {"BSDName", "usb0"}}).isEmpty())
        << "the network right itself stays";
    // The variable belongs to the whole process, so leaving it set would carry the denial into
    // later cases that store a password.
    unsetenv("QRV_SIM_SECURITY_DENY");
    EXPECT_TRUE(QRV::equal(reply, QVariantMap{{"Success", false}})) << qPrintable(QRV::description(reply));
    EXPECT_FALSE(stored) << "nothing stored";
}

TEST_F(PrivilegedNetwork, ConfigEthernetAgainstNetworkManager) {
    NetworkManagerMock mock;
    ASSERT_TRUE(mock.isRunning()) << qPrintable(mock.error());
    QRV_PlatformNetwork::install(std::make_shared<QRV_PlatformNetworkLinux>(mock.connection()));
    QString error;
    mock.python("nm.AddEthernetDevice('usb0dev', 'usb0', 30)", &error);
    ASSERT_TRUE(error.isEmpty()) << qPrintable(error);

    const QVariantMap parameters{{"DNS", QVariantList{"10.0.0.1", "10.0.0.2"}},
                                 {"HTTP Proxy", "proxy.example.net:3128"}};
    const QString id = configEthernet("usb0", parameters).value("Service").toString();
    ASSERT_FALSE(id.isEmpty());
    // Asking again with the same parameters must find the connection made before; the count of 1
    // below confirms that no second one was added.
    EXPECT_TRUE(QRV::equal(configEthernet("usb0", parameters), QVariantMap{{"Service", id}}));

    const QVariantMap settings =
        mock.python(QStringLiteral("out([obj(c, NM + '.Settings.Connection').GetSettings() for c in "
                                   "settings.ListConnections()])"),
                    &error)
            .toList()
            .value(0)
            .toMap();
    ASSERT_TRUE(error.isEmpty()) << qPrintable(error);
    EXPECT_EQ(mock.python("out(len(settings.ListConnections()))").toInt(), 1);
    // On this backend the service identifier is the connection's UUID, which is also how the
    // script further down finds it again.
    EXPECT_EQ(valueAt(settings, "/connection/uuid").toString(), id);
    EXPECT_EQ(valueAt(settings, "/connection/interface-name").toString(), "usb0");
    EXPECT_EQ(valueAt(settings, "/ipv4/method").toString(), "auto");
    EXPECT_EQ(valueAt(settings, "/ipv4/dns").toList(), (QVariantList{0x0100000a, 0x0200000a}));
    // Without this flag the servers from DHCP would be used beside the ones asked for.
    EXPECT_TRUE(valueAt(settings, "/ipv4/ignore-auto-dns").toBool());
    // Method 1 is NetworkManager's automatic mode, which works from a PAC script. The fixed proxy
    // is therefore wrapped in a script that returns it.
    EXPECT_EQ(valueAt(settings, "/proxy/method").toInt(), 1);
    EXPECT_TRUE(valueAt(settings, "/proxy/pac-script").toString().contains("PROXY proxy.example.net:3128"));

    // A proxy at a link-local address reaches NetworkManager with its scope and its port, however the
    // scope reads.
    const struct {
        // In a URL the percent sign before a scope is written "%25", so "%251" means scope "1" and
        // must come out as "%1". Such scopes look like the placeholders of QString::arg, so a
        // script put together by repeated substitution would lose them.
        const char* proxy;
        const char* script;
    } scoped[] = {
        {"http://[fe80::1%251]:3128", "PROXY [fe80::1%1]:3128"},
        {"http://[fe80::%25L0]:3128", "PROXY [fe80::%L0]:3128"},
        {"http://[fe80::2%25usb0]:8080", "PROXY [fe80::2%usb0]:8080"},
    };
    // Each round changes the proxy of the same service, so the identifier stays and the script is
    // read afresh.
    for (const auto& c : scoped) {
        EXPECT_TRUE(
            QRV::equal(configEthernet("usb0", {{"HTTP Proxy", c.proxy}}), QVariantMap{{"Service", id}}))
            << c.proxy;
        const QString script =
            mock.python(QStringLiteral("out(obj(settings.GetConnectionByUuid('%1'), NM + "
                                       "'.Settings.Connection').GetSettings()['proxy']['pac-script'])")
                            .arg(id),
                        &error)
                .toString();
        ASSERT_TRUE(error.isEmpty()) << qPrintable(error);
        // A single arg() call does not look for placeholders in the text it inserts, so the "%1"
        // in "[fe80::1%1]:3128" survives in the expected script.
        EXPECT_EQ(script.toStdString(),
                  QStringLiteral("function FindProxyForURL(url, host) { return \"%1\"; }")
                      .arg(QLatin1String(c.script))
                      .toStdString())
            << c.proxy;
    }
}

// The application's wrappers through the real service, which reads the simulated machine from
// QRV_PLATFORM_ROOT.
TEST(PrivilegedNetworkService, WrappersReachTheService) {
    ASSERT_EQ(geteuid(), 0u) << "the privileged service runs as root, as the tests do here";
    // Must hold before the service is started: run as root without the simulation, it would act on
    // this machine's own network.
    ASSERT_TRUE(QRV_PlatformIsSim());
    QDir().mkpath(QRV_SystemPath("/etc/qrv-sim"));
    // Installing a simulated backend in this process would not reach the service, so the machine
    // is handed over as a file, closed before the service starts.
    QFile json(QRV_PlatformDevicesSim::configurationPath());
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    json.write(SimDeviceTree::toJson(machine()));
    json.close();

    // The map this function returns comes back as run.out. An empty one means the run did not get
    // that far, so the assertion below prints the process's output.
    const PrivilegedServiceRun run = PrivilegedServiceRun::run([] {
        QVariantMap out;
        const QString id = QRV_Framework_ConfigEthernet("usb0", {{"DNS", QVariantList{"10.0.0.1"}}});
        out.insert("Service", id);
        out.insert("Again", QRV_Framework_ConfigEthernet("usb0"));
        // A refusal reaches the caller of the wrapper as a null string.
        out.insert("Unknown", QRV_Framework_ConfigEthernet("usb1").isNull());
        QRV_Framework_UpdateDHCP("usb0");
        QRV_Framework_ClearInterfaceState(id);
        return out;
    });
    ASSERT_FALSE(run.out.isEmpty()) << run.process.standardOutput.constData()
                                    << run.process.standardError.constData();
    const QString id = run.out.value("Service").toString();
    EXPECT_FALSE(id.isEmpty());
    EXPECT_EQ(run.out.value("Again").toString(), id);
    EXPECT_TRUE(QRV::toBool(run.out.value("Unknown")));
    // Opens the store by its path once the run is over, so the checks see what the service wrote
    // and not merely what the wrappers returned.
    QRV_PlatformNetworkSim store(QRV_PlatformNetworkSim::defaultStorePath());
    EXPECT_EQ(valueAt(store.preferences(), "/NetworkServices/" + id + "/Interface/DeviceName").toString(),
              "usb0");
    // Exactly one renewal, from the single UpdateDHCP call; neither of the two calls that
    // configured usb0 added one.
    EXPECT_EQ(store.store().value("Renewals").toList(), QVariantList{"usb0"});
}

} // namespace
