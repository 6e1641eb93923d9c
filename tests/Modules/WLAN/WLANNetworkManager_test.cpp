// The WLAN thread over the linux backend, against python3-dbusmock's NetworkManager template on a bus of
// the test's own: a Wi-Fi device with an open network, a WPA2 network, a WPA3 one at full strength and one
// whose SSID holds "/" and an octet that is no UTF-8. Joining checks the pre-shared key the way a network
// does: the mock's AddAndActivateConnection is replaced by one that fails the device with "no secrets" for a
// wrong key.
#include "Modules/WLAN/WLANTestKit.h"

#include "Platform/WLAN/QRV_PlatformWLANLinux.h"

#include "support/NetworkManagerMock.h"
#include "support/TestLogCapture.h"

#include <QtCore/QElapsedTimer>

namespace wlan_nm_test {

const char* const kNeighbourhood = R"PY(
dev = nm.AddWiFiDevice('wlan0dev', 'wlp3s0', 30)
nm.AddAccessPoint(dev, 'ap1', 'Cafe', '00:11:22:33:44:01', 2, 2437, 54000, 82, 0)
nm.AddAccessPoint(dev, 'ap2', 'Home', '00:11:22:33:44:02', 2, 2412, 54000, 60, 0x100)
nm.AddAccessPoint(dev, 'ap3', 'odd', '00:11:22:33:44:03', 2, 5180, 54000, 40, 0x100)
nm.AddAccessPoint(dev, 'ap4', 'Modern', '00:11:22:33:44:04', 2, 5500, 54000, 100, 0x400)
nm.SetProperty('/org/freedesktop/NetworkManager/AccessPoint/ap3', NM + '.AccessPoint', 'Ssid',
               dbus.ByteArray(b'a/b\xff'))
# A network that checks its key: a wrong one fails the device for its secrets, as NetworkManager reports
# a failed 4-way handshake; the connection it added stays for the caller to clean up.
nm.AddMethod(NM, 'AddAndActivateConnection', 'a{sa{sv}}oo', 'oo', '''
WANT = {b'Home': 'home-secret', b'a/b\\xff': 'odd-secret', b'Modern': 'modern-secret'}
s = args[0]
ssid = bytes(bytearray(s['802-11-wireless']['ssid']))
psk = str(s.get('802-11-wireless-security', {}).get('psk', ''))
s['connection']['autoconnect'] = False
c = objects['/org/freedesktop/NetworkManager/Settings'].SettingsAddConnection(s)
if ssid in WANT and WANT[ssid] != psk:
    dev = objects[args[1]]
    dev.Set('org.freedesktop.NetworkManager.Device', 'State', dbus.UInt32(120))
    dev.Set('org.freedesktop.NetworkManager.Device', 'StateReason', dbus.Struct((dbus.UInt32(120), dbus.UInt32(7)), signature='uu'))
    ret = (dbus.ObjectPath(c), dbus.ObjectPath('/org/freedesktop/NetworkManager/ActiveConnection/failed'))
else:
    ret = (dbus.ObjectPath(c), self.activate_connection(self, c, args[1], args[2]))
''')
)PY";

struct WLANMockKit {
    NetworkManagerMock mock;
    std::unique_ptr<WLANTestKit> kit;

    bool start(const QString& more = QString()) {
        if (!mock.isRunning()) return false;
        QString error;
        mock.python(QString::fromUtf8(kNeighbourhood) + more, &error);
        EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
        kit =
            std::make_unique<WLANTestKit>(std::make_shared<QRV_PlatformWLANLinux>(mock.connection(), 10000));
        return QRV_Framework_WLAN::Instance() != nullptr;
    }
    QVariant py(const QString& code) {
        QString error;
        const QVariant v = mock.python(code, &error);
        EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
        return v;
    }
    // The security settings NetworkManager keeps for the SSID's connection.
    QVariantMap keptSecurity(const QString& ssid) {
        return py(QStringLiteral(R"(
for c in settings.ListConnections():
    s = obj(c, NM + '.Settings.Connection').GetSettings()
    if bytes(bytearray(s['802-11-wireless']['ssid'])) == b'%1':
        out(s.get('802-11-wireless-security', {}))
)")
                      .arg(ssid))
            .toMap();
    }
    // The SSIDs of the connections NetworkManager keeps, and the pre-shared keys in them.
    QVariantList keptConnections() {
        return py(R"(
out([[list(bytearray(s['802-11-wireless']['ssid'])), str(s.get('802-11-wireless-security', {}).get('psk', ''))]
     for s in [obj(c, NM + '.Settings.Connection').GetSettings() for c in settings.ListConnections()]])
)")
            .toList();
    }
};

TEST(WLANNetworkManager, ScansJoinsDisconnectsAndForgetsARefusedPassword) {
    WLANMockKit m;
    ASSERT_TRUE(m.start()) << qPrintable(m.mock.error());
    WLANTestKit& kit = *m.kit;
    kit.settle();
    EXPECT_EQ(kit.state(), QRV_PlatformWLAN::Inactive);

    // The scan: four networks, each under a name of its own octets.
    kit.scanOnce();
    QStringList names = kit.scannedNames();
    names.sort();
    ASSERT_EQ(names, (QStringList{"Cafe", "Home", "Modern", "a%2Fb%FF"}));
    const auto home = kit.scanned()->GetNode("Home");
    EXPECT_EQ(home->objectForKey("Security").toInt(), 5);
    EXPECT_EQ(home->objectForKey("BSSID").toString(), "00:11:22:33:44:02");
    EXPECT_EQ(home->objectForKey("RSSI").toMap().value("Raw").toInt(), -60) << "60 % is -60 dBm";
    EXPECT_EQ(kit.scanned()->GetNode("Cafe")->objectForKey("Security").toInt(), 1);
    EXPECT_EQ(kit.scanned()->GetNode("a%2Fb%FF")->objectForKey("SSID Data").toByteArray(),
              QByteArray("a/b\xff", 4));
    const auto known = QRV_Framework_WLAN_GetKnownNetworks();
    ASSERT_TRUE(known);
    EXPECT_EQ(*known, (QVariantMap{{"Cafe", 3}, {"Home", 0}, {"Modern", 0}, {"a%2Fb%FF", 0}}));

    // Joining the protected network with its password.
    QRV_Framework_WLAN_SetPassword("Home", QString("home-secret"));
    QRV_Framework_WLAN_Connect("Home");
    ASSERT_TRUE(kit.waitFor([&] { return kit.key(QRV_Framework_WLAN_AppState_Key) == QVariant(5); }));
    EXPECT_EQ(kit.state(), QRV_PlatformWLAN::Connected);
    EXPECT_EQ(kit.currentSSID(), "Home");
    EXPECT_EQ(kit.key(QRV_Framework_WLAN_CurrentNetwork_Key).toMap().value("BSSID").toString(),
              "00:11:22:33:44:02");
    EXPECT_TRUE(kit.waitFor([&] { return kit.typedPasswords().isEmpty(); })) << "NetworkManager keeps it now";
    EXPECT_TRUE(
        m.keptConnections().contains(QVariant(QVariantList{QVariantList{72, 111, 109, 101}, "home-secret"})));
    EXPECT_EQ(QRV_Framework_WLAN_GetKnownNetworks()->value("Home").toInt(), 2);

    // Disconnect.
    QRV_Framework_WLAN_Disconnect(1);
    ASSERT_TRUE(kit.waitFor([&] { return !kit.key(QRV_Framework_WLAN_AppState_Key).isValid(); }));
    EXPECT_EQ(kit.state(), QRV_PlatformWLAN::Inactive);
    EXPECT_FALSE(kit.key(QRV_Framework_WLAN_CurrentNetwork_Key).isValid());

    // A refused password: the typed one is gone, and NetworkManager keeps no connection with it.
    const QByteArray odd("a/b\xff", 4);
    QRV_Framework_WLAN_SetPassword(QVariant(odd), QString("wrong"));
    QRV_Framework_WLAN_Connect(QVariant(odd));
    ASSERT_TRUE(kit.waitFor([&] { return kit.state() == QRV_PlatformWLAN::Refused; }));
    ASSERT_TRUE(kit.waitFor([&] { return kit.typedPasswords().isEmpty(); }));
    EXPECT_FALSE(kit.key(QRV_Framework_WLAN_AppState_Key).isValid());
    EXPECT_EQ(kit.key(QRV_Framework_WLAN_ConnectToSSID_Key).toByteArray(), odd) << "waits for the right one";
    for (const QVariant& c : m.keptConnections())
        EXPECT_NE(c.toList().value(1).toString(), "wrong");
}

TEST(WLANNetworkManager, AWPA3NetworkIsJoinedWithSAEAndAFullSignalStaysInRange) {
    WLANMockKit m;
    ASSERT_TRUE(m.start()) << qPrintable(m.mock.error());
    WLANTestKit& kit = *m.kit;
    TestLogCapture log;
    kit.scanOnce();
    EXPECT_EQ(kit.scanned()->GetNode("Modern")->objectForKey("Security").toInt(), 5) << "a personal network";
    QRV_Framework_WLAN_SetPassword("Modern", QString("modern-secret"));
    QRV_Framework_WLAN_Connect("Modern");
    ASSERT_TRUE(kit.waitFor([&] { return kit.state() == QRV_PlatformWLAN::Connected; }));
    const QVariantMap security = m.keptSecurity("Modern");
    EXPECT_EQ(security.value("key-mgmt").toString(), "sae");
    EXPECT_EQ(security.value("psk").toString(), "modern-secret");
    // Its signal is NetworkManager's 100 %: full strength, not a reading out of range.
    const QVariantMap rssi = kit.key(QRV_Framework_WLAN_CurrentNetwork_Key).toMap().value("RSSI").toMap();
    EXPECT_EQ(rssi.value("Percent").toDouble(), 1.0);
    kit.settle();
    EXPECT_EQ(log.count("not in ["), 0) << qPrintable(log.messages().join('\n'));
}

TEST(WLANNetworkManager, ANetworkThatComesIntoRangeDuringTheRequestsScanIsJoined) {
    WLANMockKit m;
    // NetworkManager tells the end of a scan by a new "LastScan".
    ASSERT_TRUE(m.start(
        QStringLiteral("\nobj(dev).AddProperty(NM + '.Device.Wireless', 'LastScan', dbus.Int64(1000))\n")))
        << qPrintable(m.mock.error());
    WLANTestKit& kit = *m.kit;
    kit.settle();
    QRV_Framework_WLAN_Connect("Newcomer");
    // The scan the request asked for is running: the network turns up in it, and the scan ends.
    const QString device = QStringLiteral("'/org/freedesktop/NetworkManager/Devices/wlan0dev'");
    ASSERT_TRUE(kit.waitFor(
        [&] { return m.py("out(len(obj(" + device + ").GetMethodCalls('RequestScan')))").toInt() >= 1; },
        60));
    m.py("nm.AddAccessPoint(" + device +
         ", 'ap9', 'Newcomer', '00:11:22:33:44:09', 2, 2412, 54000, 70, 0)\n"
         "nm.SetProperty(" +
         device + ", NM + '.Device.Wireless', 'LastScan', dbus.Int64(2000))\n");
    ASSERT_TRUE(kit.waitFor([&] { return kit.currentSSID() == "Newcomer"; }, 60));
    EXPECT_EQ(kit.state(), QRV_PlatformWLAN::Connected);
    // The request ends once the thread has seen the network it joined as the current one.
    EXPECT_TRUE(kit.waitFor([&] { return !kit.key(QRV_Framework_WLAN_ConnectToSSID_Key).isValid(); }))
        << "the request is done";
}

TEST(WLANNetworkManager, AHangingNetworkManagerDoesNotHoldUpReadersOfTheWLANNode) {
    WLANMockKit m;
    ASSERT_TRUE(m.start()) << qPrintable(m.mock.error());
    WLANTestKit& kit = *m.kit;
    kit.settle();
    ASSERT_EQ(kit.state(), QRV_PlatformWLAN::Inactive);
    TestLogCapture log;
    m.mock.pause();
    // A new interface description makes the WLAN thread read state and network again: every call now
    // waits for NetworkManager.
    QRV_Framework_WLAN::Instance()->DevicePublish(
        QVariantMap{{"Class", "iwlwifi"}, {"BSD Name", "hangtest0"}});
    ASSERT_TRUE(log.waitFor("hangtest0", 30000));
    // Readers of "/WLAN" on this (the GUI) thread meanwhile, for a good while.
    qint64 longest = 0;
    QElapsedTimer window;
    window.start();
    while (window.elapsed() < 1500) {
        QElapsedTimer read;
        read.start();
        EXPECT_EQ(kit.state(), QRV_PlatformWLAN::Inactive);
        (void)kit.key(QRV_Framework_WLAN_CurrentNetwork_Key);
        longest = std::max(longest, read.elapsed());
        QThread::msleep(10);
    }
    m.mock.resume();
    EXPECT_LT(longest, 500) << "a read of \"/WLAN\" waited " << longest << " ms";
    kit.settle();
}

TEST(WLANNetworkManager, TheBackendAnswersTwoForARefusedPasswordAndOneForTheRightOne) {
    NetworkManagerMock mock;
    ASSERT_TRUE(mock.isRunning()) << qPrintable(mock.error());
    ensureCoreApplication();
    QString error;
    mock.python(QString::fromUtf8(kNeighbourhood), &error);
    ASSERT_TRUE(error.isEmpty()) << qPrintable(error);
    QRV_Framework_WLAN_Interface_10_6 backend(
        std::make_shared<QRV_PlatformWLANLinux>(mock.connection(), 10000));
    const auto networks = backend.PerformNetworkScan();
    ASSERT_TRUE(networks);
    QVariantMap home;
    for (const QVariant& n : *networks)
        if (n.toMap().value("SSID") == QVariant("Home")) home = n.toMap();
    ASSERT_FALSE(home.isEmpty());
    EXPECT_EQ(backend.Associate_withPassword(home, QString("guess")), 2);
    EXPECT_EQ(backend.GetState(), QRV_PlatformWLAN::Refused);
    EXPECT_EQ(backend.Associate_withPassword(home, QString("home-secret")), 1);
    EXPECT_EQ(backend.GetState(), QRV_PlatformWLAN::Connected);
}

} // namespace wlan_nm_test
