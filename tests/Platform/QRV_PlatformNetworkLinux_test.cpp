// The linux network backend: pppd peer files (what each setting becomes, what can never get into the
// file, who may read it) and NetworkManager's D-Bus interface, served by python3-dbusmock's NetworkManager
// template on a private bus: Ethernet services with DHCP, DNS and proxy, renewal, service state with its
// watch, WLAN networks and their secrets, and NetworkManager not running.
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Network/QRV_PlatformNetworkLinux.h"

#include "support/NetworkManagerMock.h"
#include "support/QtTestSupport.h"
#include "support/TemporaryBundle.h"
#include "support/TestLogCapture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QCoreApplication>);

// The smallest settings the tests start from. Extra entries replace a whole top level dictionary
// and are not merged into it: an extra "IPv4" would drop the ConfigMethod set here.
QVariantMap pppSettings(const QVariantMap& ppp, const QVariantMap& extra = {}) {
    QVariantMap s{{"UserDefinedName", "Ambrel"},
                  {"PPP", ppp},
                  {"IPv4", QVariantMap{{"ConfigMethod", "PPP"}}},
                  {"Interface", QVariantMap{{"Type", "PPP"}, {"DeviceName", "/dev/pts/7"}}}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        s.insert(it.key(), it.value());
    return s;
}

QStringList optionLines(const QVariantMap& settings) {
    const auto options = QRV_PlatformNetworkLinux::peerOptions(settings);
    // A refusal becomes a marker line that no expected list contains, so a refused case fails in
    // the comparison and shows why.
    if (!options) return {"<refused>"};
    QStringList lines = QString::fromUtf8(*options).split('\n', Qt::SkipEmptyParts);
    // Relies on the file always opening with a comment line. Were that line dropped, the device
    // line would be removed instead and the cases below would fail.
    lines.removeFirst(); // the comment
    return lines;
}

TEST(PlatformNetworkLinuxPPP, EachSettingBecomesItsPPPDOption) {
    // The lines each accepted file starts with, the device coming from the Interface dictionary.
    // Whole lists are compared, so the order of the options is checked along with their presence.
    const QStringList base{"/dev/pts/7", "local", "noauth", "noipdefault", "defaultroute"};
    struct Case {
        const char* what;
        QVariantMap ppp;
        QVariantMap extra;
        QStringList expected; // after the base lines
    } cases[] = {
        {"nothing", {}, {}, {"usepeerdns", "lcp-echo-interval 0"}},
        {"user, password, network, log",
         {{"AuthName", "web"},
          {"AuthPassword", "pa ss"},
          {"CommRemoteAddress", "Ambrel"},
          {"Logfile", "/var/log/Kelvaro-PPP-Log"},
          {"VerboseLogging", 1}},
         {},
         {"user \"web\"", "password \"pa ss\"", "remotename \"Ambrel\"",
          "logfile \"/var/log/Kelvaro-PPP-Log\"", "usepeerdns", "lcp-echo-interval 0", "debug"}},
        {"own DNS servers",
         {},
         {{"DNS", QVariantMap{{"ServerAddresses", QVariantList{"10.0.0.1"}}}}},
         {"lcp-echo-interval 0"}},
        {"PAP only",
         {{"AuthProtocol", QStringList{"PAP"}}},
         {},
         {"usepeerdns", "refuse-chap", "refuse-mschap", "refuse-mschap-v2", "refuse-eap",
          "lcp-echo-interval 0"}},
        {"CHAP family",
         {{"AuthProtocol", QStringList{"CHAP", "MSCHAP1", "MSCHAP2", "EAP"}}},
         {},
         {"usepeerdns", "refuse-pap", "lcp-echo-interval 0"}},
        {"echo, idle, no VJ",
         {{"LCPEchoEnabled", 1},
          {"LCPEchoInterval", 10},
          {"LCPEchoFailure", 4},
          {"DisconnectOnIdle", 1},
          {"DisconnectOnIdleTimer", 600},
          {"IPCPCompressionVJ", 0}},
         {},
         {"usepeerdns", "novj", "lcp-echo-interval 10", "lcp-echo-failure 4", "idle 600"}},
        {"idle reminder only",
         {{"DisconnectOnIdle", 0}, {"DisconnectOnIdleTimer", 600}},
         {},
         {"usepeerdns", "lcp-echo-interval 0"}},
    };
    // Several options depend on what is absent. usepeerdns is written unless the settings bring
    // DNS servers of their own. The echo interval is written as 0 unless echo is enabled. An
    // AuthProtocol list turns into refusals of what it leaves out: PAP alone refuses chap, mschap,
    // mschap-v2 and eap, while the four others together refuse only pap. An idle time counts only
    // with DisconnectOnIdle set.
    for (const auto& c : cases)
        EXPECT_EQ(optionLines(pppSettings(c.ppp, c.extra)), base + c.expected) << c.what;
}

TEST(PlatformNetworkLinuxPPP, NothingCanAddAnOptionOfItsOwn) {
    // Values are refused rather than escaped. A line break would start a new option line, and a
    // quote or backslash could end the quoted word early. A user that is present but empty is
    // refused too, whereas settings with no user at all are accepted, as the "nothing" case above
    // shows.
    struct Case {
        const char* what;
        QVariantMap ppp;
        QString device;
    } cases[] = {
        {"newline in the user", {{"AuthName", "web\nplugin x.so"}}, "/dev/pts/7"},
        {"quote in the user", {{"AuthName", "web\" plugin \"x.so"}}, "/dev/pts/7"},
        {"backslash in the password", {{"AuthPassword", "a\\\"b"}}, "/dev/pts/7"},
        {"carriage return in the network", {{"CommRemoteAddress", "a\rb"}}, "/dev/pts/7"},
        {"empty user", {{"AuthName", ""}}, "/dev/pts/7"},
        {"device with an option", {}, "/dev/pts/7 plugin x.so"},
        {"device outside /dev", {}, "/tmp/pty"},
        {"device climbing out", {}, "/dev/../etc/passwd"},
    };
    for (const auto& c : cases) {
        QVariantMap settings = pppSettings(c.ppp);
        // Replaces the whole Interface dictionary, so the device name of the case is the only
        // thing left in it.
        settings["Interface"] = QVariantMap{{"DeviceName", c.device}};
        QString error;
        EXPECT_FALSE(QRV_PlatformNetworkLinux::peerOptions(settings, &error)) << c.what;
        // A refusal must also say why, so the error text is checked for each case, though not its
        // wording.
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

TEST(PlatformNetworkLinuxPPP, PeerFileIsRootsAloneAndTheRecordHoldsNoPassword) {
    TemporaryBundle bundle({{"CFBundleIdentifier", "com.example.nettest"}});
    // No connection of this name was opened, so the object has no bus to talk to. Installing,
    // reading and removing a PPP service must work from files alone.
    QRV_PlatformNetworkLinux network(QDBusConnection(QStringLiteral("none")));
    const QVariantMap settings =
        pppSettings({{"AuthName", "web"}, {"AuthPassword", "s3cret"}},
                    {{"DNS", QVariantMap{{"ServerAddresses", QVariantList{"10.0.0.1"}}}}});
    ASSERT_TRUE(network.installPPPService("Ambrel", settings));
    // The second call finds both files already there. The checks below therefore hold for a
    // rewritten file as well as for a new one.
    ASSERT_TRUE(network.installPPPService("Ambrel", settings)); // rewritten in place

    const QString peer = QRV_PlatformNetworkLinux::peerPath("Ambrel");
    // lstat looks at the path itself, so a symbolic link there would be judged as a link and not
    // by the file it points to.
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(peer).constData(), &st), 0);
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits. 0600
    // therefore means read and write for the owner and nothing else at all.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    QFile peerFile(peer);
    ASSERT_TRUE(peerFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(peerFile.readAll().contains("password \"s3cret\""));
    // Hidden files are listed too, so a temporary file left behind by either installation, which
    // could hold the password, would show up here.
    EXPECT_EQ(QDir(QFileInfo(peer).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"Ambrel"});

    const QString record = QRV_PlatformNetworkLinux::settingsPath("Ambrel");
    // The record's path carries the identifier of the running bundle, which is why the test sets
    // one up before it asks for the path.
    EXPECT_TRUE(record.contains("com.example.nettest"));
    QFile recordFile(record);
    ASSERT_TRUE(recordFile.open(QIODevice::ReadOnly));
    // The file is searched as raw bytes, so the password would be found under whatever key it was
    // stored.
    EXPECT_FALSE(recordFile.readAll().contains("s3cret"));
    const auto stored = network.pppService("Ambrel");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value("DNS").toMap().value("ServerAddresses").toList(), QVariantList{"10.0.0.1"});
    // In place of the password the record says where it is kept. The rest of the settings, such as
    // the DNS servers, comes back as it was given.
    EXPECT_EQ(stored->value("PPP").toMap().value("AuthPasswordEncryption").toString(), "Peer File");

    ASSERT_TRUE(network.removePPPService("Ambrel"));
    EXPECT_FALSE(QFileInfo::exists(peer));
    EXPECT_FALSE(QFileInfo::exists(record));
    EXPECT_FALSE(network.pppService("Ambrel"));
    // The first removal took both files, so a second one has nothing to remove and reports
    // failure.
    EXPECT_FALSE(network.removePPPService("Ambrel"));
}

TEST(PlatformNetworkLinuxPPP, ProxyScriptNamesOnlyAHost) {
    struct Case {
        const char* host;
        int port;
        const char* proxy; // what the script answers; nullptr: no script
    } cases[] = {
        {"proxy.example.net", 8080, "PROXY proxy.example.net:8080"},
        {"10.0.0.1", 3128, "PROXY 10.0.0.1:3128"},
        {"::1", 3128, "PROXY [::1]:3128"},
        {"fe80::1%wlan0", 3128, "PROXY [fe80::1%wlan0]:3128"},
        // A scope that reads like a place holder stays as it is, and so does the port.
        {"fe80::1%1", 3128, "PROXY [fe80::1%1]:3128"},
        {"fe80::%L0", 3128, "PROXY [fe80::%L0]:3128"},
        {"fe80::1%2", 65535, "PROXY [fe80::1%2]:65535"},
        {"fe80::1%L1", 1, "PROXY [fe80::1%L1]:1"},
        // Addresses go in the form that was checked.
        {"FE80:0:0:0:0:0:0:0001", 80, "PROXY [fe80::1]:80"},
        {"::ffff:10.0.0.1", 80, "PROXY [::ffff:10.0.0.1]:80"},
        {"10.1", 80, "PROXY 10.0.0.1:80"},
        {"0x7f.1", 80, "PROXY 127.0.0.1:80"},
        // Nothing that could end the string or the statement, nor blanks around a name or an address.
        {"", 8080, nullptr},
        {"a\"; evil(); \"", 8080, nullptr},
        {"a';b", 8080, nullptr},
        {"a;b", 8080, nullptr},
        {"a b", 8080, nullptr},
        {"h\n", 8080, nullptr},
        {"a\\", 8080, nullptr},
        {"a%1", 8080, nullptr},
        {"::1%x\"; evil(); \"", 8080, nullptr},
        {"fe80::1%a;b", 8080, nullptr},
        {"10.0.0.1\n", 8080, nullptr},
        {"[::1]", 8080, nullptr},
        {"h", 0, nullptr},
        {"h", 70000, nullptr},
    };
    for (const Case& c : cases) {
        const QString script = QRV_PlatformNetworkLinux::proxyScript(c.host, c.port);
        if (!c.proxy) {
            // A refusal is an empty script, not a script that answers with a direct connection.
            EXPECT_TRUE(script.isEmpty()) << c.host << " " << c.port << ": " << qPrintable(script);
            continue;
        }
        // The proxy goes in with a single arg() call, which does not look again at the text it
        // inserted, so "%1" or "%L0" in a scope survives. Filling in host and port with one call
        // after the other would put the port into a scope such as "fe80::1%1".
        EXPECT_EQ(script.toStdString(),
                  QStringLiteral("function FindProxyForURL(url, host) { return \"%1\"; }")
                      .arg(QLatin1String(c.proxy))
                      .toStdString())
            << c.host << " " << c.port;
    }
}

// --- Against NetworkManager -------------------------------------------------------------------------------

const char* const kDevice = "/org/freedesktop/NetworkManager/Devices/usb0dev";
const char* const kActive = "org.freedesktop.NetworkManager.Connection.Active";

// Each test gets a NetworkManager and a backend of its own. The backend is driven through its C++
// calls, and the outcome is read by Python scripts from NetworkManager itself, so the checks do
// not depend on what the backend says about its own work.
class PlatformNetworkLinuxNM : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // backend pointer without checking it.
        ASSERT_TRUE(mock.isRunning()) << qPrintable(mock.error());
        network = std::make_unique<QRV_PlatformNetworkLinux>(mock.connection());
    }

    // A script hands its result back through out(). It uses names it does not define, such as nm,
    // settings, manager, obj and NM, which have to come from the mock. A script error is recorded
    // as a failure but the test goes on, since ASSERT cannot be used in a function that returns a
    // value.
    QVariant py(const QString& code) {
        QString error;
        const QVariant v = mock.python(code, &error);
        EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
        return v;
    }

    // The connection settings NetworkManager keeps for the service.
    QVariantMap settingsOf(const QString& uuid) {
        // The service identifier the backend returns is the connection's UUID. It is first
        // resolved to an object path, and the settings are then fetched from that object.
        return py(QStringLiteral("out(obj(settings.GetConnectionByUuid('%1'), NM + "
                                 "'.Settings.Connection').GetSettings())")
                      .arg(uuid))
            .toMap();
    }

    static QVariantMap entities(const QVariantList& dns, const QVariantMap& proxies) {
        QVariantMap e{{"Interface", QVariantMap{{"UserDefinedName", "Ambrel (NDIS)"}}},
                      {"IPv4", QVariantMap{{"ConfigMethod", "DHCP"}}},
                      {"Proxies", proxies}};
        // Without servers the DNS key is left out altogether, which is how a caller asks for the
        // automatic ones.
        if (!dns.isEmpty()) e.insert("DNS", QVariantMap{{"ServerAddresses", dns}});
        return e;
    }

    // Declared before the backend, so it is destroyed after it and the bus is still served while
    // the backend shuts down.
    NetworkManagerMock mock;
    std::unique_ptr<QRV_PlatformNetworkLinux> network;
};

TEST_F(PlatformNetworkLinuxNM, EthernetServiceHasDHCPTheDNSAndTheProxyAskedFor) {
    py("nm.AddEthernetDevice('usb0dev', 'usb0', 30)");
    const QVariantMap proxy{
        {"FTPPassive", 1}, {"HTTPEnable", 1}, {"HTTPProxy", "proxy.example.net"}, {"HTTPPort", 8080}};
    const QString id = network->configureEthernetService("usb0", entities({"1.2.3.4", "5.6.7.8"}, proxy));
    ASSERT_FALSE(id.isEmpty());

    QVariantMap s = settingsOf(id);
    EXPECT_EQ(s["connection"].toMap()["id"].toString(), "Ambrel (NDIS)");
    EXPECT_EQ(s["connection"].toMap()["type"].toString(), "802-3-ethernet");
    EXPECT_EQ(s["connection"].toMap()["interface-name"].toString(), "usb0");
    EXPECT_EQ(s["ipv4"].toMap()["method"].toString(), "auto"); // DHCP
    // NetworkManager keeps IPv4 DNS servers as numbers in network byte order.
    EXPECT_EQ(s["ipv4"].toMap()["dns"].toList(), (QVariantList{0x04030201, 0x08070605}));
    // Without this flag the servers handed out by DHCP would be used next to the ones asked for.
    EXPECT_TRUE(s["ipv4"].toMap()["ignore-auto-dns"].toBool());
    // NetworkManager's proxy setting has no field for a fixed host and port, so the proxy is
    // passed as a small script that always answers with it.
    EXPECT_EQ(s["proxy"].toMap()["method"].toInt(), 1);
    EXPECT_TRUE(s["proxy"].toMap()["pac-script"].toString().contains("PROXY proxy.example.net:8080"));

    // Again for the same interface: the same service, rewritten; without DNS servers the automatic ones
    // come back, and a proxy file replaces the fixed proxy.
    const QVariantMap pac{{"FTPPassive", 1},
                          {"ProxyAutoConfigEnable", 1},
                          {"ProxyAutoConfigURLString", "http://wpad.example.net/proxy.pac"}};
    EXPECT_EQ(network->configureEthernetService("usb0", entities({}, pac)), id);
    // The same identifier alone would not rule out a second connection left beside the first, so
    // the connections are counted.
    EXPECT_EQ(py("out(len(settings.ListConnections()))").toInt(), 1);
    // A fresh copy, since the map read earlier does not follow changes in NetworkManager.
    s = settingsOf(id);
    EXPECT_TRUE(s["ipv4"].toMap()["dns"].toList().isEmpty());
    EXPECT_FALSE(s["ipv4"].toMap()["ignore-auto-dns"].toBool());
    EXPECT_EQ(s["proxy"].toMap()["pac-url"].toString(), "http://wpad.example.net/proxy.pac");

    // FTPPassive is no proxy. With nothing else in the dictionary the proxy file set just before
    // has to go again, and the method falls back to 0.
    EXPECT_EQ(network->configureEthernetService("usb0", entities({}, {{"FTPPassive", 1}})), id);
    EXPECT_EQ(settingsOf(id)["proxy"].toMap()["method"].toInt(), 0);
    // A server that is not an address fails the whole call with an empty identifier instead of
    // being left out.
    EXPECT_TRUE(network->configureEthernetService("usb0", entities({"not an address"}, {})).isEmpty());
}

TEST_F(PlatformNetworkLinuxNM, RenewalStateWatchAndClearing) {
    py("nm.AddEthernetDevice('usb0dev', 'usb0', 30)");
    const QString id = network->configureEthernetService("usb0", entities({}, {}));
    ASSERT_FALSE(id.isEmpty());
    // A service that is configured but not active has no IPv4 state yet.
    EXPECT_FALSE(network->serviceState(id).ipv4);
    // An interface that does not exist has a result of its own, apart from Failed, which is what a
    // missing NetworkManager gives.
    EXPECT_EQ(network->renewDHCP("nosuch0"), QRV_PlatformNetwork::RenewResult::NoInterface);

    // Renewal activates the interface's connection again.
    EXPECT_EQ(network->renewDHCP("usb0"), QRV_PlatformNetwork::RenewResult::Accepted);
    const QVariantList active =
        py("out(manager.Get(NM, 'ActiveConnections', dbus_interface=dbus.PROPERTIES_IFACE))").toList();
    // Fatal because the path of this one active connection is used by the scripts below.
    ASSERT_EQ(active.size(), 1);
    EXPECT_EQ(
        py(QStringLiteral("out(props('%1', '%2')['Uuid'])").arg(active[0].toString(), kActive)).toString(),
        id);

    // Declared before the watch, whose callback writes to it, so it is still there when the watch
    // goes away.
    QStringList heard;
    auto watch = network->watchService(id, [&](const QString& service) { heard << service; });
    // DHCP completes: the active connection gets its IPv4 configuration and lease.
    py(QStringLiteral(R"(
nm.AddObject('/org/freedesktop/NetworkManager/IP4Config/1', NM + '.IP4Config',
    {'AddressData': dbus.Array([dbus.Dictionary({'address': '192.168.8.100', 'prefix': dbus.UInt32(24)}, signature='sv')], signature='a{sv}'),
     'Gateway': '192.168.8.1'}, [])
nm.AddObject('/org/freedesktop/NetworkManager/DHCP4Config/1', NM + '.DHCP4Config',
    {'Options': dbus.Dictionary({'expiry': '1700003600', 'dhcp_lease_time': '3600'}, signature='sv')}, [])
ac = obj('%1')
ac.AddProperty('%2', 'Dhcp4Config', dbus.ObjectPath('/'))
ac.AddProperty('%2', 'Ip4Config', dbus.ObjectPath('/'))
p = obj('%1', 'org.freedesktop.DBus.Properties')
p.Set('%2', 'Dhcp4Config', dbus.ObjectPath('/org/freedesktop/NetworkManager/DHCP4Config/1'))
p.Set('%2', 'Ip4Config', dbus.ObjectPath('/org/freedesktop/NetworkManager/IP4Config/1'))
)")
           .arg(active[0].toString(), kActive));
    // Hearing from the watch is not enough. The script sets Dhcp4Config before Ip4Config, so the
    // first notice can arrive while there is no address yet. The wait therefore asks for both a
    // notice and an IPv4 state, and since the lease was set first it is there as well.
    ASSERT_TRUE(pumpUntil([&] { return !heard.isEmpty() && network->serviceState(id).ipv4; },
                          std::chrono::seconds(30)));
    const auto state = network->serviceState(id);
    ASSERT_TRUE(state.ipv4);
    EXPECT_EQ(state.ipv4->value("Router").toString(), "192.168.8.1");
    EXPECT_EQ(state.ipv4->value("Addresses").toList(), QVariantList{"192.168.8.100"});
    EXPECT_EQ(state.ipv4->value("InterfaceName").toString(), "usb0");
    ASSERT_TRUE(state.dhcp);
    // The start of the lease is not given by NetworkManager but derived: expiry 1700003600 less a
    // lease time of 3600 seconds is 1700000000.
    EXPECT_EQ(state.dhcp->value("LeaseStartTime").toDateTime(),
              QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));

    // Clearing the state ends the activation, and with it the address of this connection.
    const qsizetype heardBefore = heard.size();
    network->clearInterfaceState(id);
    // The list already holds the notices from the DHCP step, so only growth beyond the earlier
    // count shows that clearing was announced.
    ASSERT_TRUE(pumpUntil([&] { return heard.size() > heardBefore; }, std::chrono::seconds(30)));
    // Covers both phases: the watch was asked about one service and must name no other.
    EXPECT_TRUE(std::all_of(heard.cbegin(), heard.cend(), [&](const QString& s) { return s == id; }));
    EXPECT_FALSE(network->serviceState(id).ipv4);
    EXPECT_TRUE(py("out(manager.Get(NM, 'ActiveConnections', dbus_interface=dbus.PROPERTIES_IFACE))")
                    .toList()
                    .isEmpty());
}

TEST_F(PlatformNetworkLinuxNM, WLANNetworksAndTheirPasswords) {
    EXPECT_FALSE(network->wlanInterface());
    // Without a WLAN interface there is no list at all, which is not the same as an empty list of
    // known networks.
    EXPECT_FALSE(network->preferredWLANNetworks());

    py(R"(
dev = nm.AddWiFiDevice('wlan0dev', 'wlp3s0', 30)
nm.AddAccessPoint(dev, 'ap1', 'Home', '00:11:22:33:44:55', 2, 2437, 54000, 80, 0x100)
nm.AddWiFiConnection(dev, 'c1', 'Home', 'wpa-psk')
)");
    EXPECT_EQ(network->wlanInterface().value_or(""), "wlp3s0");
    const auto networks = network->preferredWLANNetworks();
    ASSERT_TRUE(networks);
    // The list is checked with a fatal assertion because its first element is read next.
    ASSERT_EQ(networks->size(), 1);
    const QVariantMap home = networks->first().toMap();
    EXPECT_EQ(home["SSID_STR"].toString(), "Home");
    EXPECT_FALSE(home["Unique Password ID"].toString().isEmpty());

    // A known network keeps its connection and gets the password, kept by NetworkManager for everyone.
    EXPECT_EQ(network->storeWLANPassword("Home", "pass phrase"), QRV_PlatformNetwork::SecretResult::Stored);
    // The key can be read back here because the mock includes it in GetSettings. A real
    // NetworkManager leaves secrets out of that reply.
    const QVariantMap security = py("out(obj('/org/freedesktop/NetworkManager/Settings/c1', NM + "
                                    "'.Settings.Connection').GetSettings()['802-11-wireless-security'])")
                                     .toMap();
    EXPECT_EQ(security["psk"].toString(), "pass phrase");
    // Flags of 0 mean that NetworkManager stores the key itself, so no user's secret agent has to
    // be asked when the network is joined.
    EXPECT_EQ(security["psk-flags"].toInt(), 0);
    EXPECT_EQ(security["key-mgmt"].toString(), "wpa-psk");

    // An unknown one becomes a new WPA connection.
    EXPECT_EQ(network->storeWLANPassword("Other", "another pass"), QRV_PlatformNetwork::SecretResult::Stored);
    const QVariantList ssids = py(R"(
out([obj(c, NM + '.Settings.Connection').GetSettings()['802-11-wireless']['ssid'] for c in settings.ListConnections()])
)")
                                   .toList();
    // An SSID is a string of bytes, not text, so it arrives as a list of numbers: 79, 116, 104,
    // 101, 114 spell "Other". The outer QVariant makes that list a single element to look for.
    EXPECT_TRUE(ssids.contains(QVariant(QVariantList{79, 116, 104, 101, 114})));
    // A network without a name can be neither found nor created.
    EXPECT_EQ(network->storeWLANPassword("", "x"), QRV_PlatformNetwork::SecretResult::Failed);
}

// A private connection (NetworkManager's "permissions" naming one user) is that user's alone: a password
// another user stores under its name goes to a connection of that user's own, and the owner's key stays.
TEST_F(PlatformNetworkLinuxNM, AStoredPasswordNeverReplacesTheKeyOfAnotherUsersPrivateNetwork) {
    // Two networks to start with: "Home", kept for alice alone, and "Cafe", for everyone. The
    // permissions key is left out when the list is empty, since a connection without it belongs to
    // all users.
    py(R"(
def add(ssid, psk, permissions):
    c = {'id': ssid, 'type': '802-11-wireless'}
    if permissions:
        c['permissions'] = dbus.Array(permissions, signature='s')
    settings.AddConnection(dbus.Dictionary({
        'connection': dbus.Dictionary(c, signature='sv'),
        '802-11-wireless': dbus.Dictionary({'ssid': dbus.ByteArray(ssid.encode()), 'mode': 'infrastructure'},
                                           signature='sv'),
        '802-11-wireless-security': dbus.Dictionary({'key-mgmt': 'wpa-psk', 'psk': psk}, signature='sv')},
        signature='sa{sv}'))
add('Home', 'alice-key', ['user:alice:'])
add('Cafe', 'cafe-key', [])
)");
    // Each kept connection: its SSID, the users it is kept for and its key.
    const auto kept = [&] {
        QStringList rows;
        // One row per connection, with missing permissions or a missing key read as empty. A
        // private network becomes "Home|user:alice:|alice-key" and a shared one "Cafe||cafe-key",
        // where the gap in the middle means everyone.
        const QVariantList all = py(R"(
out([[bytes(bytearray(s['802-11-wireless']['ssid'])).decode(), ','.join(s['connection'].get('permissions', [])),
      str(s.get('802-11-wireless-security', {}).get('psk', ''))]
     for s in [obj(c, NM + '.Settings.Connection').GetSettings() for c in settings.ListConnections()]])
)")
                                     .toList();
        for (const QVariant& row : all)
            rows.append(row.toStringList().join(QLatin1Char('|')));
        // Sorted so that the comparison does not depend on the order in which NetworkManager lists
        // its connections.
        rows.sort();
        return rows;
    };
    using R = QRV_PlatformNetwork::SecretResult;
    // The steps build on one another: each starts from the connections the one before it left, and
    // each expected list is the complete state. Moving, adding or removing a step changes the
    // lists of those after it.
    struct Step {
        const char* what;
        const char* ssid;
        const char* password;
        // An empty name is not the same as no user given. It stands for a user who has no login
        // name and is refused, since a connection could not be tied to that user.
        std::optional<QString> user;
        R result;
        QStringList expected; // every kept connection afterwards, sorted
    } steps[] = {
        {"bob, for alice's private network: a network of his own",
         "Home",
         "bob-key",
         QString("bob"),
         R::Stored,
         {"Cafe||cafe-key", "Home|user:alice:|alice-key", "Home|user:bob:|bob-key"}},
        {"bob again: his own one takes it",
         "Home",
         "bob-key-2",
         QString("bob"),
         R::Stored,
         {"Cafe||cafe-key", "Home|user:alice:|alice-key", "Home|user:bob:|bob-key-2"}},
        {"alice: her own one",
         "Home",
         "alice-key-2",
         QString("alice"),
         R::Stored,
         {"Cafe||cafe-key", "Home|user:alice:|alice-key-2", "Home|user:bob:|bob-key-2"}},
        {"a user without a login name: nothing of anyone's",
         "Home",
         "nameless",
         QString(""),
         R::Refused,
         {"Cafe||cafe-key", "Home|user:alice:|alice-key-2", "Home|user:bob:|bob-key-2"}},
        {"bob, for the network every user shares: that one",
         "Cafe",
         "cafe-key-2",
         QString("bob"),
         R::Stored,
         {"Cafe||cafe-key-2", "Home|user:alice:|alice-key-2", "Home|user:bob:|bob-key-2"}},
    };
    // Bob's first key for "Home" finds only alice's private connection, so a third row appears.
    // His second key finds his own row and changes it, leaving three. For "Cafe" the shared
    // connection takes the key and no private copy is made.
    for (const Step& step : steps) {
        EXPECT_EQ(network->storeWLANPassword(step.ssid, step.password, step.user), step.result) << step.what;
        // Checked even for the refused step, which must leave all three connections as they were.
        EXPECT_EQ(kept(), step.expected) << step.what;
    }
}

TEST_F(PlatformNetworkLinuxNM, OnlyAnEthernetConnectionNamesItsInterface) {
    py(R"(
nm.AddEthernetDevice('usb0dev', 'usb0', 30)
dev = nm.AddWiFiDevice('wlan0dev', 'wlp3s0', 30)
nm.AddAccessPoint(dev, 'ap1', 'Home', '00:11:22:33:44:55', 2, 2437, 54000, 80, 0x100)
nm.AddWiFiConnection(dev, 'c1', 'Home', 'wpa-psk')
)");
    const QString id = network->configureEthernetService("usb0", entities({}, {}));
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(network->ethernetServiceInterface(id).value_or("none"), "usb0");
    // The WLAN connection was not made by the backend, so its UUID is read from NetworkManager.
    // That way the lookup below is refused for the type of the connection, not for an unknown
    // identifier.
    const QString wifi = py("out(obj('/org/freedesktop/NetworkManager/Settings/c1', NM + "
                            "'.Settings.Connection').GetSettings()['connection']['uuid'])")
                             .toString();
    // With an empty identifier the next check would pass without testing a WLAN connection.
    ASSERT_FALSE(wifi.isEmpty());
    EXPECT_FALSE(network->ethernetServiceInterface(wifi)) << "a WLAN connection";
    EXPECT_FALSE(network->ethernetServiceInterface("0b5b1a2c-0000-4000-8000-000000000000")) << "no such";
    EXPECT_FALSE(network->ethernetServiceInterface("../x")) << "no service name";
}

TEST_F(PlatformNetworkLinuxNM, WithoutNetworkManagerEachCallFailsWithOneClearLine) {
    mock.stopNetworkManager();
    // Started after the stop, so that only lines logged by the four calls below, or while they
    // run, are counted.
    TestLogCapture log;
    EXPECT_TRUE(network->configureEthernetService("usb0", entities({}, {})).isEmpty());
    EXPECT_EQ(network->renewDHCP("usb0"), QRV_PlatformNetwork::RenewResult::Failed);
    // No value rather than an empty list, so a caller can tell a failed query from a machine that
    // knows no networks.
    EXPECT_FALSE(network->preferredWLANNetworks());
    EXPECT_EQ(network->storeWLANPassword("Home", "pass phrase"), QRV_PlatformNetwork::SecretResult::Failed);
    // Four calls, four lines. A call that logged this message for each of its inner steps, or
    // failed without logging it, would change the count.
    EXPECT_EQ(log.count("NetworkManager is not running"), 4);
}

} // namespace
