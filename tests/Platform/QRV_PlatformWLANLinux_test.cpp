// The linux WLAN backend: NetworkManager's access point flags, device states and signal as the WLAN
// module's security types, states and dBm; and against python3-dbusmock's NetworkManager template on a
// bus of the test's own: the current network, known networks and their secrets, and NetworkManager not
// running.
#include "Platform/WLAN/QRV_PlatformWLANLinux.h"

#include "support/NetworkManagerMock.h"
#include "support/QtTestSupport.h"
#include "support/TestLogCapture.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

namespace platform_wlan_linux_test {

// The D-Bus calls and the event pumping of these tests need a QCoreApplication.
QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QCoreApplication>);

TEST(PlatformWLANLinux, AccessPointFlagsGiveTheSecurityType) {
    // NetworkManager's bits: privacy belongs to the access point's general flags, the others to
    // its WPA and RSN flags. Each cipher is given as its pairwise bit together with its group bit.
    constexpr uint privacy = 0x1, psk = 0x100, x8021 = 0x200, sae = 0x400, owe = 0x800, ccmp = 0x8 | 0x80,
                   tkip = 0x4 | 0x40, wep = 0x1 | 0x10;
    // Key management decides before the privacy bit does: privacy with no psk, sae, owe or 802.1X
    // bit is WEP, even when WEP group ciphers are named. RSN wins over WPA, so an access point
    // offering psk in both gives 5, and one with psk in WPA alone gives 4.
    struct Case {
        const char* what;
        uint flags, wpa, rsn;
        int security;
    } cases[] = {
        {"open", 0, 0, 0, 1},
        {"WEP", privacy, 0, 0, 2},
        {"WEP with group keys named", privacy, wep, 0, 2},
        {"WPA personal", privacy, psk | tkip, 0, 4},
        {"WPA2 personal", privacy, 0, psk | ccmp, 5},
        {"WPA and WPA2 personal", privacy, psk | tkip, psk | ccmp, 5},
        {"WPA3 personal", privacy, 0, sae | ccmp, 5},
        {"WPA2/WPA3 transition", privacy, 0, psk | sae | ccmp, 5},
        {"WPA enterprise", privacy, x8021 | tkip, 0, 6},
        {"WPA2 enterprise", privacy, 0, x8021 | ccmp, 7},
        {"enhanced open", privacy, 0, owe | ccmp, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_PlatformWLANLinux::securityOf(c.flags, c.wpa, c.rsn), c.security) << c.what;
}

// The second loop goes by length and characters: 10 or 26 hex digits, or 5 or 13 characters of any
// kind, are a key (1). "012345678g" has ten characters but g is no hex digit, so it is a
// passphrase (2).
TEST(PlatformWLANLinux, AccessPointFlagsGiveTheKeyManagementToJoinWith) {
    constexpr uint privacy = 0x1, psk = 0x100, x8021 = 0x200, sae = 0x400, owe = 0x800, oweTM = 0x1000,
                   ccmp = 0x8 | 0x80, tkip = 0x4 | 0x40, wep = 0x1 | 0x10;
    // The security type is too coarse to join with: 5 covers both psk and sae networks, and 1 both
    // open and enhanced open. Where psk and sae are offered together, wpa-psk is chosen; sae is
    // used where it stands alone. The owe bits count even without the privacy bit, as in the
    // transition case.
    struct Case {
        const char* what;
        uint flags, wpa, rsn;
        const char* keyMgmt;
    } cases[] = {
        {"open", 0, 0, 0, ""},
        {"WEP", privacy, 0, 0, "none"},
        {"WEP with group keys named", privacy, wep, 0, "none"},
        {"WPA personal", privacy, psk | tkip, 0, "wpa-psk"},
        {"WPA2 personal", privacy, 0, psk | ccmp, "wpa-psk"},
        {"WPA3 personal", privacy, 0, sae | ccmp, "sae"},
        {"WPA2/WPA3 transition", privacy, 0, psk | sae | ccmp, "wpa-psk"},
        {"enhanced open", privacy, 0, owe | ccmp, "owe"},
        {"enhanced open transition", 0, 0, oweTM, "owe"},
        {"WPA2 enterprise", privacy, 0, x8021 | ccmp, "wpa-eap"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_PlatformWLANLinux::keyManagementOf(c.flags, c.wpa, c.rsn), QString(c.keyMgmt))
            << c.what;
    // A typed WEP key: the key itself (hex digits or characters of a 40- or 104-bit key), else a passphrase.
    for (const auto& [key, type] :
         {std::pair{"0123456789", 1}, std::pair{"0123456789abcdef0123456789", 1}, std::pair{"abcde", 1},
          std::pair{"thirteen char", 1}, std::pair{"012345678g", 2}, std::pair{"a passphrase", 2}})
        EXPECT_EQ(QRV_PlatformWLANLinux::wepKeyType(QString::fromLatin1(key)), type) << key;
}

// The strength conversion is the percentage minus 120, with a ceiling of -27: 30 gives -90 and 93
// gives -27, while 94 would give -26 and is held at -27.
TEST(PlatformWLANLinux, DeviceStatesGiveTheInterfaceState) {
    // A disabled WLAN overrides the device state: 100 gives 1 when off and 7 when on. The reason
    // matters for states 30 and 120, where 7 turns the result from 2 into 3 and the other reasons
    // tried do not. A state outside the known ones, such as 999, gives 0.
    struct Case {
        uint state, reason;
        bool enabled;
        int expected;
    } cases[] = {
        {100, 0, false, 1}, // WLAN switched off
        {0, 0, true, 0},    {10, 0, true, 1},  {20, 0, true, 1},  {30, 0, true, 2},  {30, 7, true, 3},
        {30, 8, true, 2},   {40, 0, true, 5},  {50, 0, true, 5},  {60, 0, true, 6},  {70, 0, true, 7},
        {80, 0, true, 7},   {90, 0, true, 7},  {100, 0, true, 7}, {110, 0, true, 2}, {120, 7, true, 3},
        {120, 36, true, 2}, {999, 0, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_PlatformWLANLinux::stateOf(c.state, c.reason, c.enabled), c.expected)
            << c.state << "/" << c.reason << (c.enabled ? "" : " off");
    // NetworkManager's percentages back to dBm: -90 dBm is 30 %; from 93 % (-27 dBm) on, full strength.
    for (const auto& [percent, dBm] : {std::pair{30, -90}, std::pair{0, -120}, std::pair{93, -27},
                                       std::pair{94, -27}, std::pair{100, -27}})
        EXPECT_EQ(QRV_PlatformWLANLinux::dBmOfStrength(percent), dBm) << percent << " %";
}

class PlatformWLANLinuxNM : public testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here keeps the test body from running, so no test goes on with a wlan
        // that was never made.
        ASSERT_TRUE(mock.isRunning()) << qPrintable(mock.error());
        wlan = std::make_unique<QRV_PlatformWLANLinux>(mock.connection(), 5000);
    }
    // Runs Python beside the mock and returns what the script passed to out(). A script error
    // fails the test but does not stop it, so the caller still gets a value, possibly an invalid
    // one.
    QVariant py(const QString& code) {
        QString error;
        const QVariant v = mock.python(code, &error);
        EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
        return v;
    }
    // Declared before wlan and so destroyed after it: the backend uses the mock's connection until
    // its own end.
    NetworkManagerMock mock;
    std::unique_ptr<QRV_PlatformWLANLinux> wlan;
};

TEST_F(PlatformWLANLinuxNM, WEPAndEnhancedOpenNetworksKeepTheirOwnKeyManagement) {
    // The first access point becomes WEP by having the privacy flag set afterwards while it names
    // no key management; the second carries 0x800, the owe bit of the tables above.
    py(R"(
dev = nm.AddWiFiDevice('wlan0dev', 'wlp3s0', 30)
nm.AddAccessPoint(dev, 'ap1', 'Old', '00:11:22:33:44:01', 2, 2437, 54000, 60, 0)
nm.SetProperty('/org/freedesktop/NetworkManager/AccessPoint/ap1', NM + '.AccessPoint', 'Flags', dbus.UInt32(1))
nm.AddAccessPoint(dev, 'ap2', 'Quiet', '00:11:22:33:44:02', 2, 2437, 54000, 60, 0x800)
# NetworkManager keeps the settings it was given (the template's own makes up settings of its own).
nm.AddMethod(NM, 'AddAndActivateConnection', 'a{sa{sv}}oo', 'oo', '''
c = objects['/org/freedesktop/NetworkManager/Settings'].SettingsAddConnection(args[0])
ret = (dbus.ObjectPath(c), self.activate_connection(self, c, args[1], args[2]))
''')
)");
    // Reads the saved connection from the service itself, not through wlan, so the checks see what
    // really reached NetworkManager. SSIDs are compared as bytes. The result is an empty map when
    // no connection matches or the match has no security section.
    const auto security = [&](const char* ssid) {
        return py(QStringLiteral(R"(
for c in settings.ListConnections():
    s = obj(c, NM + '.Settings.Connection').GetSettings()
    if bytes(bytearray(s['802-11-wireless']['ssid'])) == b'%1':
        out(s.get('802-11-wireless-security', {}))
)")
                      .arg(QLatin1String(ssid)))
            .toMap();
    };
    // A WEP key is kept as one, never as a pre-shared key of WPA.
    ASSERT_TRUE(wlan->storePassword("Old", "abcde"));
    QVariantMap old = security("Old");
    EXPECT_EQ(old.value("key-mgmt").toString(), "none");
    EXPECT_EQ(old.value("wep-key0").toString(), "abcde");
    // Five characters are a 40-bit key, so the type is 1, as wepKeyType() gives it.
    EXPECT_EQ(old.value("wep-key-type").toInt(), 1);
    EXPECT_FALSE(old.contains("psk"));

    // Enhanced open: joined without a password, encrypted all the same.
    const auto networks = wlan->scan();
    ASSERT_TRUE(networks);
    std::optional<QRV_PlatformWLAN::Network> quiet;
    // Found by name, since the order of a scan is not something to rely on.
    for (const auto& n : *networks)
        if (n.ssid == "Quiet") quiet = n;
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->security, QRV_PlatformWLAN::Open);
    EXPECT_FALSE(wlan->storePassword("Quiet", "x")) << "no password to keep";
    // A password is passed on purpose: the join must succeed without it, and the check for psk
    // below shows that it was not saved.
    EXPECT_EQ(wlan->associate(*quiet, QString("ignored")), QRV_PlatformWLAN::Accepted);
    const QVariantMap owe = security("Quiet");
    EXPECT_EQ(owe.value("key-mgmt").toString(), "owe");
    EXPECT_FALSE(owe.contains("psk"));
}

TEST_F(PlatformWLANLinuxNM, CurrentNetworkKnownNetworksAndTheirSecrets) {
    // The backend was made in SetUp() before any device existed, so availability has to be asked
    // of the service again on each call; a cached "no" would fail the assertion after the script.
    EXPECT_FALSE(wlan->isAvailable()) << "no Wi-Fi device yet";
    py(R"(
dev = nm.AddWiFiDevice('wlan0dev', 'wlp3s0', 30)
nm.AddAccessPoint(dev, 'ap1', 'Home', '00:11:22:33:44:55', 2, 2437, 54000, 70, 0x100)
nm.AddAccessPoint(dev, 'ap2', 'Cafe', '00:11:22:33:44:66', 2, 2437, 54000, 50, 0)
)");
    ASSERT_TRUE(wlan->isAvailable());
    EXPECT_EQ(wlan->interfaceName(), "wlp3s0");
    EXPECT_EQ(wlan->state(), QRV_PlatformWLAN::Inactive);
    EXPECT_FALSE(wlan->currentNetwork());
    EXPECT_FALSE(wlan->isKnown("Home"));
    EXPECT_EQ(wlan->secret("Home"), QRV_PlatformWLAN::Secret::None);

    // Kept for the machine: known, and readable.
    ASSERT_TRUE(wlan->storePassword("Home", "pass phrase"));
    EXPECT_TRUE(wlan->isKnown("Home"));
    QString password;
    EXPECT_EQ(wlan->secret("Home", &password), QRV_PlatformWLAN::Secret::Readable);
    EXPECT_EQ(password, "pass phrase");
    // An SSID has 1 to 32 octets, so both the empty name and one of 33 are turned down.
    EXPECT_FALSE(wlan->storePassword("", "x"));
    EXPECT_FALSE(wlan->storePassword(QByteArray(33, 'x'), "x"));

    // A known network whose secret an agent of the desktop keeps: known, not readable.
    py(R"(
settings.AddConnection({'connection': {'id': 'Office', 'type': '802-11-wireless', 'uuid': 'f0f0f0f0-0000-4000-8000-000000000001'},
    '802-11-wireless': {'ssid': dbus.ByteArray(b'Office'), 'mode': 'infrastructure'},
    '802-11-wireless-security': {'key-mgmt': 'wpa-psk', 'psk-flags': dbus.UInt32(1)}})
)");
    EXPECT_TRUE(wlan->isKnown("Office"));
    // Refused means that the connection exists but its secret cannot be had; None, as for Home
    // above, means that there is nothing to ask for.
    EXPECT_EQ(wlan->secret("Office"), QRV_PlatformWLAN::Secret::Refused);

    // Joined through a known connection: the device's access point is the current network.
    const auto networks = wlan->scan();
    ASSERT_TRUE(networks);
    ASSERT_EQ(networks->size(), 2);
    // The access points may come in either order. With the size asserted to be 2, the one that is
    // not first has to be second.
    const QRV_PlatformWLAN::Network home = networks->at(0).ssid == "Home" ? networks->at(0) : networks->at(1);
    EXPECT_EQ(home.security, 5);
    // No password is given: the one stored for Home above serves.
    EXPECT_EQ(wlan->associate(home, std::nullopt), QRV_PlatformWLAN::Accepted);
    const auto current = wlan->currentNetwork();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->ssid, "Home");
    EXPECT_EQ(current->bssid, "00:11:22:33:44:55");
    // The script gave a strength of 70 %, and 70 - 120 is -50.
    EXPECT_EQ(current->signal, -50);
    EXPECT_EQ(wlan->state(), QRV_PlatformWLAN::Connected);

    bool told = false;
    // Watching starts before the network is left, and the handle is kept to the end of the test,
    // so that the change has a listener when it is reported.
    auto watch = wlan->watch([&] { told = true; });
    wlan->disassociate();
    EXPECT_FALSE(wlan->currentNetwork());
    EXPECT_EQ(wlan->state(), QRV_PlatformWLAN::Inactive);
    EXPECT_TRUE(pumpUntil([&] { return told; })) << "the service's change is reported";
}

TEST_F(PlatformWLANLinuxNM, WithoutNetworkManagerEachCallFailsWithAClearLine) {
    // The backend was built while the service ran, so this is a service that goes away under a
    // live object.
    mock.stopNetworkManager();
    TestLogCapture log;
    EXPECT_FALSE(wlan->isAvailable());
    EXPECT_FALSE(wlan->scan());
    // The network is made by hand, because scan() has none to offer here.
    EXPECT_EQ(wlan->associate(QRV_PlatformWLAN::Network{"Home", {}, {}, 5, "/x"}, QString("x")),
              QRV_PlatformWLAN::Failed);
    EXPECT_FALSE(wlan->storePassword("Home", "x"));
    EXPECT_EQ(wlan->state(), QRV_PlatformWLAN::Unknown);
    EXPECT_FALSE(wlan->currentNetwork());
    // Six calls were made and at least four lines are asked for, so not every one of them has to
    // log.
    EXPECT_GE(log.count("NetworkManager is not running"), 4);
}

} // namespace platform_wlan_linux_test
