// The WLAN thread over the simulated WLAN service: what "/WLAN" and its children show after scans,
// connect requests, typed and kept passwords, disconnects and changes the service reports by itself.
#include "Modules/WLAN/WLANTestKit.h"

#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_Clock.h"

#include "support/TestLogCapture.h"
#include "support/TestPaths.h"

namespace wlan_thread_test {

// Order counts: tests take index 0 as "Cafe" and index 1 as "Home". A scan is expected to publish
// five of the eight; "Corp", "OldCorp" and "Printer" are left out because their security types
// need more than a password, while "Mystery", whose security is unset, stays in.
QList<QRV_PlatformWLANSim::SimNetwork> neighbourhood() {
    return {simNetwork("Cafe", QRV_PlatformWLAN::Open, std::nullopt, false, -48),
            simNetwork("Home", QRV_PlatformWLAN::WPA2Personal, QString("home-secret"), false, -61),
            simNetwork(QByteArray("a/b\xff", 4), QRV_PlatformWLAN::WPA2Personal, QString("odd-secret")),
            simNetwork("", QRV_PlatformWLAN::Open),
            simNetwork("Corp", QRV_PlatformWLAN::WPA2Enterprise),
            simNetwork("OldCorp", QRV_PlatformWLAN::DynamicWEP),
            simNetwork("Printer", QRV_PlatformWLAN::WPS),
            simNetwork("Mystery", std::nullopt)};
}

// Builds the simulated service, hands it to the base kit and keeps a typed pointer to the same
// object. The static cast holds because the constructor itself made the service as a
// QRV_PlatformWLANSim; the base is constructed first, so "service" is already set when "sim" is
// initialised from it.
struct WLANSimKit : WLANTestKit {
    std::shared_ptr<QRV_PlatformWLANSim> sim;
    explicit WLANSimKit(QList<QRV_PlatformWLANSim::SimNetwork> networks = neighbourhood())
        : WLANTestKit(std::make_shared<QRV_PlatformWLANSim>(networks)),
          sim(std::static_pointer_cast<QRV_PlatformWLANSim>(service)) {}
    // Connects and waits until the request is settled: joined, or the association was tried.
    void connect(const QVariant& ssid) {
        // The request goes to the thread without waiting, and each settle only waits for one
        // command to be answered. A test that needs the outcome must therefore still wait for the
        // state or key it expects after this returns.
        QRV_Framework_WLAN_Connect(ssid);
        settle();
        settle();
    }
};

TEST(WLANThread, StartsWithTheInterfaceStateAndNoNetwork) {
    WLANSimKit kit;
    kit.settle();
    EXPECT_EQ(kit.state(), QRV_PlatformWLAN::Inactive);
    EXPECT_FALSE(kit.key(QRV_Framework_WLAN_AppState_Key).isValid());
    EXPECT_FALSE(kit.key(QRV_Framework_WLAN_CurrentNetwork_Key).isValid());
    EXPECT_TRUE(kit.scannedNames().isEmpty()) << "no scan while scanning is off";
    // An empty list could also come from a scan that found nothing, so the service's own count is
    // checked too.
    EXPECT_EQ(kit.sim->scanCount(), 0);
}

TEST(WLANThread, ScansAtOnceThenThirtySecondsAfterEachScanUntilTurnedOff) {
    // The manual clock is installed before the kit starts the WLAN thread, and the inner block
    // destroys the kit, which resets that thread, before the clock is taken away again. The thread
    // thus sees one clock for its whole life.
    auto clock = std::make_shared<QRV_ManualClock>();
    QRV_Clock::install(clock);
    {
        WLANSimKit kit;
        kit.settle();
        EXPECT_EQ(kit.sim->scanCount(), 0);
        kit.wlan()->setBool(true, QRV_Framework_WLAN_EnableScan_Key);
        // The scan is asked for first; its time is published with its results.
        ASSERT_TRUE(kit.waitFor(
            [&] { return kit.sim->scanCount() == 1 && kit.scanned()->objectForKey("Last Scan").isValid(); }));
        // Exact equality works because the manual clock stands still until the test advances it.
        EXPECT_EQ(kit.scanned()->objectForKey("Last Scan").toDateTime(), clock->now());
        // The next scan is timed once the results are out: the clock moves on only after that.
        kit.settle();

        // 29000 ms leaves the scan one second short of its 30; the further 1000 ms below makes it
        // due. The two settles give the thread time to run a scan that came too early, so the
        // unchanged count means something.
        clock->advance(29000);
        kit.settle();
        kit.settle();
        EXPECT_EQ(kit.sim->scanCount(), 1) << "the next scan is 30 seconds after the last one ended";
        clock->advance(1000);
        ASSERT_TRUE(kit.waitFor([&] { return kit.sim->scanCount() == 2; }));

        kit.wlan()->removeObjectForKey(QRV_Framework_WLAN_EnableScan_Key);
        kit.settle();
        // 90 seconds would be enough for three more scans if removing the key had not stopped
        // them.
        clock->advance(90000);
        kit.settle();
        kit.settle();
        EXPECT_EQ(kit.sim->scanCount(), 2) << "no scans while scanning is off";
    }
    QRV_Clock::install(nullptr);
}

TEST(WLANThread, AScanNamesEachNetworkByItsOctetsAndLeavesOutWhatNeedsMoreThanAPassword) {
    WLANSimKit kit;
    kit.scanOnce();
    EXPECT_EQ(kit.sim->scanCount(), 1) << "scanning on scans at once, off stops it";
    QStringList names = kit.scannedNames();
    names.sort();
    // Octets that cannot stand in a node name are written as "%" and two hex digits: "/" is 2F and
    // the last octet is FF, so "a/b\xff" becomes "a%2Fb%FF". The empty SSID gets a lone "%", as a
    // node needs some name. Sorting puts capitals before small letters.
    EXPECT_EQ(names, (QStringList{"%", "Cafe", "Home", "Mystery", "a%2Fb%FF"}));

    const auto odd = kit.scanned()->GetNode("a%2Fb%FF");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->objectForKey("SSID Data").toByteArray(), QByteArray("a/b\xff", 4));
    // "SSID Data" holds the exact octets, while "SSID" is text for display. Read as Latin-1, each
    // octet becomes one character, so even an SSID that is no valid UTF-8 keeps its four
    // characters.
    EXPECT_EQ(odd->objectForKey("SSID").toString(), QString::fromLatin1("a/b\xff", 4));
    EXPECT_EQ(odd->objectForKey("Security").toInt(), 5);
    EXPECT_FALSE(kit.scanned()->GetNode("a")) << "a \"/\" in an SSID is no path";
    EXPECT_EQ(kit.scanned()->GetNode("%")->objectForKey("SSID").toString(), "");
    EXPECT_FALSE(kit.scanned()->GetNode("Mystery")->objectForKey("Security").isValid()) << "unknown security";

    const QVariantMap rssi = kit.scanned()->GetNode("Cafe")->objectForKey("RSSI").toMap();
    EXPECT_EQ(rssi.value("Raw").toInt(), -48);
    // The percentage is the position between -154 and -10 dBm, as a fraction: -48 gives 106 / 144,
    // about 0.74.
    EXPECT_DOUBLE_EQ(rssi.value("Percent").toDouble(), (-48.0 + 154.0) / (-10.0 + 154.0)) << "scan range";
    EXPECT_TRUE(kit.scanned()->objectForKey("Last Scan").toDateTime().isValid());

    // A network that is gone is gone from the list.
    auto fewer = neighbourhood();
    fewer.removeAt(0);
    kit.sim->setNetworks(fewer);
    kit.scanOnce();
    EXPECT_FALSE(kit.scannedNames().contains("Cafe"));
    EXPECT_TRUE(kit.scannedNames().contains("Home"));
}

TEST(WLANThread, AnIdenticalScanRewritesNothing) {
    // "Home" has a second access point: the last one reported stands for the network.
    auto networks = neighbourhood();
    // Appended at the end so that it is reported after the first "Home". Its fixed BSSID lies
    // outside the 02:00:00:00:01 range simNetwork hands out, so the check below can tell which
    // access point won.
    auto second = simNetwork("Home", QRV_PlatformWLAN::WPA2Personal, QString("home-secret"), false, -70);
    second.network.bssid = "02:00:00:00:09:99";
    networks.append(second);
    WLANSimKit kit(networks);
    kit.scanOnce();
    EXPECT_EQ(kit.scanned()->GetNode("Home")->objectForKey("BSSID").toString(), "02:00:00:00:09:99");
    const auto reader = FrameworkTestThread::start();
    // The subscription is made on the reader's own thread, and "static" keeps the returned object
    // alive after the lambda ends; as a plain local it would be destroyed before the second scan.
    reader->run([&] { static auto s = kit.scanned()->SubscribeForChildren(QString()); });
    reader->drain();
    // Taken after a drain, so that whatever the subscription itself delivered is in the baseline.
    // The second scan does change "Last Scan" on the parent, which must not count as a change of
    // the children.
    const std::size_t initial = reader->notifications().size();
    kit.scanOnce();
    reader->drain();
    EXPECT_EQ(reader->notifications().size(), initial) << "the children were written again";
    reader->stop();
}

TEST(WLANThread, JoiningWithATypedPasswordConnectsOnceAndForgetsTheTypedPassword) {
    WLANSimKit kit;
    kit.scanOnce();
    // Typed before the request, so the first association already has a password and the count of
    // one below holds.
    QRV_Framework_WLAN_SetPassword("Home", QString("home-secret"));
    kit.connect("Home");
    // The request is done once the network is joined.
    ASSERT_TRUE(kit.waitFor([&] {
        // The state alone is not enough: the thread may show the network as joined while the
        // request key is still there. Going on then would let the next scan meet an open request.
        return kit.state() == QRV_PlatformWLAN::Connected &&
               !kit.key(QRV_Framework_WLAN_ConnectToSSID_Key).isValid();
    }));
    EXPECT_EQ(kit.key(QRV_Framework_WLAN_AppState_Key).toInt(), 5);
    EXPECT_EQ(kit.currentSSID(), "Home");
    EXPECT_EQ(kit.sim->lastPassword().value_or(""), "home-secret");
    EXPECT_TRUE(kit.waitFor([&] { return kit.typedPasswords().isEmpty(); })) << "the system keeps it now";

    // Later scans and the same request again do not join again.
    kit.scanOnce();
    kit.connect("Home");
    EXPECT_EQ(kit.sim->associateCount(), 1);
    EXPECT_FALSE(kit.key(QRV_Framework_WLAN_ConnectToSSID_Key).isValid());
    // The system now knows it, with its password.
    EXPECT_EQ(QRV_Framework_WLAN_FindPassword("Home").value_or(""), "home-secret");
}

TEST(WLANThread, ARefusedTypedPasswordIsRemovedAndTheRequestWaits) {
    WLANSimKit kit;
    kit.scanOnce();
    QRV_Framework_WLAN_SetPassword("Home", QString("wrong"));
    kit.connect("Home");
    ASSERT_TRUE(kit.waitFor([&] { return kit.typedPasswords().isEmpty(); }));
    kit.settle();
    EXPECT_EQ(kit.sim->associateCount(), 1) << "no second try without a password";
    EXPECT_EQ(kit.state(), QRV_PlatformWLAN::Refused);
    EXPECT_FALSE(kit.key(QRV_Framework_WLAN_AppState_Key).isValid());
    // The request outlives the refusal. That is why typing the right password below is enough to
    // join, without a second connect call, and brings the association count from one to two.
    EXPECT_EQ(kit.key(QRV_Framework_WLAN_ConnectToSSID_Key).toString(), "Home");
    EXPECT_FALSE(QRV_Framework_WLAN_FindPassword("Home")) << "a refused password is not kept";

    // The right one typed now joins at once.
    QRV_Framework_WLAN_SetPassword("Home", QString("home-secret"));
    ASSERT_TRUE(kit.waitFor([&] { return kit.state() == QRV_PlatformWLAN::Connected; }));
    EXPECT_EQ(kit.sim->associateCount(), 2);
}

TEST(WLANThread, AnOpenNetworkJoinsWithoutAPasswordEvenWhenOneWasTyped) {
    WLANSimKit kit;
    kit.scanOnce();
    QRV_Framework_WLAN_SetPassword("Cafe", QString("typed anyway"));
    kit.connect("Cafe");
    ASSERT_TRUE(kit.waitFor([&] { return kit.state() == QRV_PlatformWLAN::Connected; }));
    // No value at all, rather than an empty string: the typed password must not be passed on for
    // an open network.
    EXPECT_FALSE(kit.sim->lastPassword().has_value());
}

TEST(WLANThread, TheEmptySSIDAndOneWithSlashAndForeignOctetsAreJoinedByTheirOctets) {
    WLANSimKit kit;
    kit.scanOnce();
    const QByteArray odd("a/b\xff", 4);
    QRV_Framework_WLAN_SetPassword(QVariant(odd), QString("odd-secret"));
    kit.connect(QVariant(odd));
    ASSERT_TRUE(kit.waitFor([&] { return kit.state() == QRV_PlatformWLAN::Connected; }));
    EXPECT_EQ(kit.key(QRV_Framework_WLAN_CurrentNetwork_Key).toMap().value("SSID Data").toByteArray(), odd);

    // An empty SSID is a real network here, not a missing argument. The wait needs both
    // conditions: "SSID Data" also reads as empty when there is no current network, and the state
    // alone could still be that of the network joined before.
    kit.connect(QString(""));
    ASSERT_TRUE(kit.waitFor([&] {
        return kit.key(QRV_Framework_WLAN_CurrentNetwork_Key)
                   .toMap()
                   .value("SSID Data")
                   .toByteArray()
                   .isEmpty() &&
               kit.state() == QRV_PlatformWLAN::Connected;
    }));
    EXPECT_EQ(kit.sim->associateCount(), 2);
}

TEST(WLANThread, AProtectedNetworkWithoutAnyPasswordIsNotJoined) {
    WLANSimKit kit;
    kit.scanOnce();
    kit.connect("Home");
    // The new report makes the thread look at the open request again, and it must still not try to
    // associate.
    kit.scanOnce();
    kit.settle();
    EXPECT_EQ(kit.sim->associateCount(), 0);
    EXPECT_EQ(kit.key(QRV_Framework_WLAN_ConnectToSSID_Key).toString(), "Home") << "waits for a password";
}

TEST(WLANThread, ANetworkJoinedBeforeJoinsWithTheKeptPassword) {
    auto networks = neighbourhood();
    networks[1].known = true; // "Home", with its password kept
    WLANSimKit kit(networks);
    kit.scanOnce();
    kit.connect("Home");
    ASSERT_TRUE(kit.waitFor([&] { return kit.state() == QRV_PlatformWLAN::Connected; }));
    EXPECT_EQ(kit.sim->lastPassword().value_or(""), "home-secret");
}

TEST(WLANThread, ARequestForANetworkOutOfRangeScansThreeTimesAndIsDropped) {
    WLANSimKit kit;
    TestLogCapture log;
    // Nothing was scanned before and scanning is off, so every scan counted below was made for
    // this request.
    kit.connect("Elsewhere");
    // The request reaches the thread through its queue: done once it was scanned for and dropped.
    ASSERT_TRUE(kit.waitFor([&] {
        return kit.sim->scanCount() >= 3 && !kit.key(QRV_Framework_WLAN_ConnectToSSID_Key).isValid();
    }));
    kit.settle();
    kit.settle();
    EXPECT_EQ(kit.sim->scanCount(), 3) << "three scans, also with scanning off";
    EXPECT_EQ(log.count("Elsewhere is not in range: connect request dropped after 3 scans"), 1);
    EXPECT_EQ(kit.sim->associateCount(), 0);
    // It coming back later does not join it.
    auto more = neighbourhood();
    more.append(simNetwork("Elsewhere", QRV_PlatformWLAN::Open));
    kit.sim->setNetworks(more);
    kit.scanOnce();
    EXPECT_EQ(kit.sim->associateCount(), 0);
}

TEST(WLANThread, ARequestWhileTheInterfaceIsOffWaitsUntilItIsOn) {
    WLANSimKit kit;
    kit.sim->setPowered(false);
    // Waiting for the off state comes first. A request the thread handled while it still took the
    // interface for on could start scanning, and the count of zero below would not hold.
    ASSERT_TRUE(kit.waitFor([&] { return kit.state() == QRV_PlatformWLAN::Off; }));
    kit.connect("Cafe");
    // The request is handed to the thread without waiting: a command queued after it may be answered
    // first.
    ASSERT_TRUE(
        kit.waitFor([&] { return kit.key(QRV_Framework_WLAN_ConnectToSSID_Key).toString() == "Cafe"; }));
    kit.settle();
    EXPECT_EQ(kit.sim->scanCount(), 0);
    // Switched on while scanning is on: an immediate scan, whose report joins the network.
    kit.wlan()->setBool(true, QRV_Framework_WLAN_EnableScan_Key);
    kit.sim->setPowered(true);
    ASSERT_TRUE(kit.waitFor([&] { return kit.state() == QRV_PlatformWLAN::Connected; }));
    EXPECT_EQ(kit.currentSSID(), "Cafe");
}

TEST(WLANThread, AnAssociationMadeOrEndedOutsideIsFollowed) {
    WLANSimKit kit;
    kit.settle();
    // Calls the service directly, past the WLAN thread, so no request exists and the thread learns
    // of the network only from the service. Index 0 is "Cafe", the first of neighbourhood().
    kit.sim->associate(kit.sim->scan()->at(0), std::nullopt); // another program joins "Cafe"
    ASSERT_TRUE(kit.waitFor([&] { return kit.currentSSID() == "Cafe"; }));
    EXPECT_EQ(kit.key(QRV_Framework_WLAN_AppState_Key).toInt(), 5);
    kit.sim->dropAssociation();
    ASSERT_TRUE(kit.waitFor([&] { return !kit.key(QRV_Framework_WLAN_CurrentNetwork_Key).isValid(); }));
    EXPECT_EQ(kit.state(), QRV_PlatformWLAN::Inactive);
    EXPECT_FALSE(kit.key(QRV_Framework_WLAN_AppState_Key).isValid());
}

TEST(WLANThread, DisconnectCancelsTheRequestAndRecordsOnlyTheFirstReason) {
    WLANSimKit kit;
    kit.scanOnce();
    kit.connect("Home"); // pending: no password
    QRV_Framework_WLAN_Disconnect(1);
    kit.settle();
    EXPECT_FALSE(kit.key(QRV_Framework_WLAN_ConnectToSSID_Key).isValid());
    EXPECT_FALSE(kit.key(QRV_Framework_WLAN_DisconnectReason_Key).isValid()) << "no connection, no reason";

    kit.connect("Cafe");
    ASSERT_TRUE(kit.waitFor([&] { return kit.key(QRV_Framework_WLAN_ConnectionID_Key).isValid(); }));
    // Read before disconnecting, since the key is removed with the connection and the reason is
    // filed under this ID.
    const QString id = kit.key(QRV_Framework_WLAN_ConnectionID_Key).toString();
    // Both calls concern the same connection: reason 2 is recorded and 9 must not replace it.
    QRV_Framework_WLAN_Disconnect(2);
    QRV_Framework_WLAN_Disconnect(9);
    ASSERT_TRUE(kit.waitFor([&] { return !kit.key(QRV_Framework_WLAN_ConnectionID_Key).isValid(); }));
    EXPECT_EQ(kit.key(QRV_Framework_WLAN_DisconnectReason_Key).toMap(), (QVariantMap{{id, 2}}));
    EXPECT_EQ(kit.state(), QRV_PlatformWLAN::Inactive);
}

TEST(WLANThread, KnownNetworksTellThePasswordStateOfEachScannedNetwork) {
    auto networks = neighbourhood();
    networks[1].known = true; // Home: readable
    networks.append(simNetwork("Office", QRV_PlatformWLAN::WPA2Personal, QString("x"), true)); // not ours
    WLANSimKit kit(networks);
    kit.sim->setSecretRefused("Office", true);
    kit.scanOnce();
    const auto known = QRV_Framework_WLAN_GetKnownNetworks();
    ASSERT_TRUE(known);
    // The values seen here: 3 for an open network, 2 for a password that can be read, 1 for a
    // known network whose password the service refuses to give, and 0 for a protected one without
    // a password.
    EXPECT_EQ(known->value("Cafe").toInt(), 3);
    EXPECT_EQ(known->value("%").toInt(), 3);
    EXPECT_EQ(known->value("Home").toInt(), 2);
    EXPECT_EQ(known->value("Office").toInt(), 1);
    EXPECT_EQ(known->value("a%2Fb%FF").toInt(), 0);
    EXPECT_EQ(known->size(), kit.scannedNames().size());
    // Which networks the user joined before, for an automatic connection to choose among: never an open
    // hotspot or a protected network only because it is in range.
    const QVariantMap joined =
        QRV_Framework_WLAN::Instance()
            ->QRV_Framework_Thread_RunCommand(QVariantMap{{"Command", "KnownNetworks"}})
            .toMap()
            .value("Joined Before")
            .toMap();
    // Independent of the password state: "Office" counts as joined before although its password
    // cannot be read.
    EXPECT_EQ(joined, (QVariantMap{{"Cafe", false},
                                   {"%", false},
                                   {"Home", true},
                                   {"Office", true},
                                   {"a%2Fb%FF", false},
                                   {"Mystery", false}}));

    // The form for the main thread answers later, without waiting.
    const auto caller = FrameworkTestThread::start();
    // The callback writes "answered" before it sets the atomic "done", so once the test reads true
    // there, it may read the answer from its own thread.
    std::optional<QVariantMap> answered;
    std::atomic<bool> done{false};
    caller->run([&] {
        QRV_Framework_WLAN_GetKnownNetworks([&](const std::optional<QVariantMap>& networks) {
            answered = networks;
            done = true;
        });
    });
    ASSERT_TRUE(kit.waitFor([&] {
        caller->drain();
        return done.load();
    }));
    EXPECT_EQ(answered, known);
    caller->stop();
}

TEST(WLANThread, WithoutAWLANServiceThereIsNoThreadAndNothingHappens) {
    auto sim = std::make_shared<QRV_PlatformWLANSim>(neighbourhood());
    // Has to come before the kit is built, as its constructor starts the module; hence the plain
    // WLANTestKit around a service made here. The kit still expects each initialisation to succeed
    // without a usable service.
    sim->setAvailable(false);
    WLANTestKit kit(sim);
    EXPECT_FALSE(QRV_Framework_WLAN::Instance());
    EXPECT_TRUE(kit.wlan()) << "\"/WLAN\" is there for the application";
    QRV_Framework_WLAN_Connect("Cafe");
    QRV_Framework_WLAN_Disconnect(1);
    EXPECT_FALSE(QRV_Framework_WLAN_GetKnownNetworks());
    EXPECT_FALSE(QRV_Framework_WLAN_StorePassword("Cafe", "x"));
    EXPECT_EQ(sim->associateCount(), 0);
}

TEST(WLANThread, AppStateNamesAndListCells) {
    // 7 and -1 lie just outside the valid range of 0 to 6 and must give the placeholder rather
    // than read past the names.
    const std::pair<int, const char*> names[] = {{0, "Unknown"},     {1, "NotConnected"}, {2, "Failed"},
                                                 {3, "LogonFailed"}, {4, "Logon"},        {5, "Connected"},
                                                 {6, "Logoff"},      {7, "???"},          {-1, "???"}};
    for (const auto& [value, name] : names)
        EXPECT_STREQ(QRV_Framework_WLAN_AppState_String(value), name) << value;

    const QVariantMap network{{"SSID", "Home"}, {"RSSI", QVariantMap{{"Raw", -61}, {"Percent", 0.876}}}};
    // The percentage is cut off, not rounded: 0.876 gives "87%". An unknown column, an unknown
    // RSSI part or a column that is no string gives an invalid value.
    struct Cell {
        QVariant column;
        QVariant text;
    } cells[] = {
        {"SSID", "Home"},           {"RSSI %", "87%"},         {"RSSI Raw", "-61"},
        {"RSSI Other", QVariant()}, {"Something", QVariant()}, {42, QVariant()},
    };
    for (const Cell& c : cells)
        EXPECT_EQ(QRV_Framework_WLAN_FillNetworkListview(c.column, network), c.text)
            << qPrintable(c.column.toString());
    EXPECT_FALSE(QRV_Framework_WLAN_FillNetworkListview("RSSI %", QVariantMap{{"SSID", "x"}}).isValid());

    // The security types by name, from the bundle's strings.
    QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
    // The type must be a number in the known range: 9 and the string "5" both give "Unknown", as
    // does a record without "Security", which the invalid first entry stands for.
    const std::pair<QVariant, const char*> encryptions[] = {
        {QVariant(), "Unknown"}, {1, "None"}, {2, "WEP"},     {5, "WPA2 Personal"},
        {7, "WPA2 Enterprise"},  {8, "WPS"},  {9, "Unknown"}, {"5", "Unknown"}};
    for (const auto& [security, text] : encryptions) {
        QVariantMap record{{"SSID", "x"}};
        if (security.isValid()) record.insert("Security", security);
        EXPECT_EQ(QRV_Framework_WLAN_FillNetworkListview("Encryption", record).toString(), text)
            << qPrintable(security.toString());
    }
}

} // namespace wlan_thread_test
