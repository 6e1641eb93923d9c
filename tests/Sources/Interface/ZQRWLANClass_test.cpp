// The WLAN interface as the main window and the WLAN list use it: the display order of the scanned
// networks (stored only when it changes), the connected network first, SSIDs that are no path or no
// UTF-8, the network shown and joined, a choice that left the scan, automatic connection only to networks
// the user joined before, and the operator's hotspot.
#include "Sources/Interface/WLANInterfaceTestKit.h"

#include "Debugging/QRV_Framework_Debugger.h"
#include "Localization/QRV_Framework_Localization.h"

#include <gtest/gtest.h>

namespace wlan_interface_test {

// Counts the writes of "ZQR Networks List" as a subscriber sees them.
struct ListWatch {
    ListWatch() {
        subscription = wlanNode()->Subscribe(ZQR_NetworksList_Key);
        subscription->SetInvocation(
            [this](const QRV_Framework_StorageRef&, const QString&, const QVariant&) { ++writes; });
        // The subscription's first delivery is the present value.
        EXPECT_TRUE(QTest::qWaitFor([this] { return writes > 0; }, 2000));
        writes = 0;
    }
    QRV_Framework_Storage_SubscriptionRef subscription;
    int writes = 0;
};

} // namespace wlan_interface_test
using namespace wlan_interface_test;

TEST(WLANInterfaceList, RanksByKnownStateThenSSIDWithTheConnectedNetworkFirst) {
    struct Row {
        const char* title;
        QList<QPair<QByteArray, int>> known;
        std::optional<QByteArray> connected;
        QStringList expected;
    };
    const QList<QPair<QByteArray, int>> table = {{"b", 2}, {"A", 0}, {"c", 3}, {"a", 0}, {"d", 1}};
    const Row rows[] = {
        // No password first, then open, then consent needed, then readable; "A" before "a".
        {"not connected", table, std::nullopt, {"A", "a", "c", "d", "b"}},
        {"b connected", table, QByteArray("b"), {"b", "A", "a", "c", "d"}},
        // Status 4 ranks like an open network; a connected network that is not scanned moves nothing.
        {"status 4 and an unscanned connection",
         {{"x", 4}, {"y", 0}, {"w", 3}},
         QByteArray("zz"),
         {"y", "w", "x"}},
    };
    ProjectTestKit<InterfaceTestProject> kit;
    runInProject(kit, [&](InterfaceTestProject&) {
        auto wlan = ZQRInterface::Make<RecordingWLAN>();
        for (const Row& row : rows) {
            clearWLANStorage();
            for (const auto& [ssid, state] : row.known)
                publishNetwork(ssid, 0.5, state == 3 ? std::optional<int>(1) : std::optional<int>(5));
            setConnectedTo(row.connected);
            wlan->SetKnownNetworks(knownByName(row.known), {});
            EXPECT_EQ(shownList(), row.expected) << row.title;
        }
    });
}

TEST(WLANInterfaceList, AScanWithTheSameOrderDoesNotRewriteTheList) {
    ProjectTestKit<InterfaceTestProject> kit;
    runInProject(kit, [&](InterfaceTestProject& project) {
        clearWLANStorage();
        auto wlan = ZQRInterface::Make<RecordingWLAN>();
        const QList<QPair<QByteArray, int>> known = {{"Home", 2}, {"Cafe", 3}};
        for (const auto& [ssid, state] : known)
            publishNetwork(ssid, 0.5, state == 3 ? 1 : 5);
        ListWatch watch;
        const qsizetype refreshes = project.refreshes.size();
        wlan->SetKnownNetworks(knownByName(known), {});
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch.writes == 1; }, 5000));
        // The top network changed (none before): the window is redrawn once.
        EXPECT_EQ(project.refreshes.size(), refreshes + 1);
        // The same answer again, and the same order from another answer: nothing is written.
        wlan->SetKnownNetworks(knownByName(known), {});
        wlan->SetKnownNetworks(knownByName({{"Cafe", 3}, {"Home", 2}}), {});
        QTest::qWait(200);
        EXPECT_EQ(watch.writes, 1);
        EXPECT_EQ(project.refreshes.size(), refreshes + 1);
        // A real change is written once.
        wlan->SetKnownNetworks(knownByName({{"Cafe", 3}, {"Home", 0}}), {});
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch.writes == 2; }, 5000));
        EXPECT_EQ(shownList(), (QStringList{"Home", "Cafe"}));
        // A scan report asks the WLAN module again, without waiting for it.
        const int queries = wlan->queries;
        scannedNode()->setObject(QDateTime::currentDateTimeUtc(), QRV_Framework_WLAN_LastScan_Key);
        EXPECT_TRUE(QTest::qWaitFor([&] { return wlan->queries == queries + 1; }, 5000));
    });
}

TEST(WLANInterfaceList, SSIDsThatAreNoPathOrNoUTF8AreListedShownAndJoinedAsTheyAre) {
    ProjectTestKit<InterfaceTestProject> kit;
    runInProject(kit, [&](InterfaceTestProject&) {
        clearWLANStorage();
        auto wlan = ZQRInterface::Make<RecordingWLAN>();
        const QByteArray slash("a/b"), latin("caf\xe9", 4), utf8("caf\xc3\xa9"), empty, control("x\ny");
        const QList<QPair<QByteArray, int>> known = {
            {slash, 0}, {latin, 0}, {utf8, 0}, {empty, 0}, {control, 0}};
        for (const auto& [ssid, state] : known)
            publishNetwork(ssid, 0.3, 5);
        wlan->SetKnownNetworks(knownByName(known), {});
        const QVariantList list = wlanNode()->objectForKey(ZQR_NetworksList_Key).toList();
        ASSERT_EQ(list.size(), 5);
        // Two networks whose texts look alike stay two; octets that are no UTF-8 travel as data.
        QSet<QByteArray> octets;
        for (const QVariant& ssid : list) {
            octets.insert(*ZQRWLANClass_SSIDOctets(ssid));
            EXPECT_TRUE(ZQRWLANClass_ScannedNode(ssid)) << ZQRWLANClass_SSIDDisplayText(ssid).toStdString();
        }
        EXPECT_EQ(octets, (QSet<QByteArray>{slash, latin, utf8, empty, control}));
        EXPECT_EQ(ZQRWLANClass_SSIDValue(latin).userType(), QMetaType::QByteArray);
        EXPECT_EQ(ZQRWLANClass_SSIDValue(utf8).userType(), QMetaType::QString);
        EXPECT_EQ(ZQRWLANClass_SSIDDisplayText(ZQRWLANClass_SSIDValue(latin)),
                  QString::fromLatin1("caf\xe9"));
        EXPECT_EQ(ZQRWLANClass_SSIDDisplayText(ZQRWLANClass_SSIDValue(control)), QStringLiteral("x\uFFFDy"));
        EXPECT_EQ(ZQRWLANClass_SSIDDisplayText(QVariant(QByteArray(40, 'x'))), QString());

        // The user's choice of the latin network is shown and joined with its octets.
        wlanNode()->setObject(ZQRWLANClass_SSIDValue(latin), ZQR_WLANScanCurrentSelection_Key);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return wlan->SelectedNetwork() == QString::fromLatin1("caf\xe9"); }, 5000));
        EXPECT_EQ(wlan->NetworkName(), QString::fromLatin1("caf\xe9"));
        EXPECT_DOUBLE_EQ(wlan->SignalStrength(), 0.3);
        wlan->PerformConnect();
        ASSERT_EQ(wlan->connects.size(), 1u);
        EXPECT_EQ(*ZQRWLANClass_SSIDOctets(wlan->connects.front()), latin);
    });
}

TEST(WLANInterfaceState, StateConnectabilityAndTheNetworkShown) {
    ProjectTestKit<InterfaceTestProject> kit;
    runInProject(kit, [&](InterfaceTestProject&) {
        clearWLANStorage();
        auto wlan = ZQRInterface::Make<RecordingWLAN>();
        EXPECT_TRUE(wlanNode()->boolForKey(QRV_Framework_WLAN_EnableScan_Key)); // scanning is turned on
        struct Row {
            qint64 state;
            int connection;
            bool available;
        };
        for (const Row& row : {Row{0, 0, false}, Row{1, 0, false}, Row{2, 0, true}, Row{3, 0, true},
                               Row{4, 0, true}, Row{5, 1, true}, Row{6, 1, true}, Row{7, 3, true}}) {
            wlanNode()->setObject(row.state, QRV_Framework_WLAN_State_Key);
            EXPECT_EQ(wlan->ConnectionState(), row.connection) << row.state;
            EXPECT_EQ(wlan->Available(), row.available) << row.state;
        }
        // Nothing scanned: no top network, nothing to join, connecting does nothing.
        wlanNode()->setObject(qint64(2), QRV_Framework_WLAN_State_Key);
        EXPECT_FALSE(wlan->CanConnect());
        wlan->PerformConnect();
        EXPECT_TRUE(wlan->connects.empty());
        EXPECT_EQ(wlan->DisplayName(),
                  QRV_Format(QRV_Framework_GetString(202).toUtf8().constData(), QRV_Framework_GetString(204),
                             QRV_Framework_GetString(201)));

        publishNetwork("Home", 0.8, 5);
        wlan->SetKnownNetworks(knownByName({{"Home", 2}}), {});
        EXPECT_TRUE(wlan->CanConnect());
        EXPECT_EQ(wlan->NetworkName(), QStringLiteral("Home"));
        // The top network left the scan: its name is still shown, without a signal.
        removeNetwork("Home");
        EXPECT_EQ(wlan->NetworkName(), QStringLiteral("Home"));
        EXPECT_DOUBLE_EQ(wlan->SignalStrength(), 0.0);
        // The WLAN switched off: nothing can be joined, whatever is listed.
        wlanNode()->setObject(qint64(1), QRV_Framework_WLAN_State_Key);
        EXPECT_FALSE(wlan->CanConnect());

        // The traffic record in the window's names; the disconnect goes to the module with its reason.
        wlanNode()->setObject(QVariantMap{{"Start Time", QDateTime::fromSecsSinceEpoch(5, Qt::UTC)},
                                          {"BytesIn", qint64(10)},
                                          {"BytesOut", qint64(20)}},
                              QRV_Framework_WLAN_Traffic_Key);
        EXPECT_EQ(wlan->TrafficStats()->value("Bytes In").toLongLong(), 10);
        EXPECT_EQ(wlan->TrafficStats()->value("Bytes Out").toLongLong(), 20);
        wlan->PerformDisconnect(2);
        EXPECT_EQ(wlan->disconnects, std::vector<int>{2});
    });
}

TEST(WLANInterfaceChoice, AVanishedChoiceIsClearedAndAutomaticConnectionJoinsOnlyKnownNetworks) {
    ProjectTestKit<InterfaceTestProject> kit;
    runInProject(kit, [&](InterfaceTestProject&) {
        clearWLANStorage();
        wlanNode()->setObject(qint64(2), QRV_Framework_WLAN_State_Key);
        auto wlan = ZQRInterface::Make<RecordingWLAN>();
        // A stranger's protected network ranks first (no password) and an unknown open hotspot next;
        // only "Home" was joined before.
        publishNetwork("Stranger", 0.9, 5);
        publishNetwork("Hotspot", 0.9, 1);
        publishNetwork("Home", 0.4, 5);
        const QVariantMap known = knownByName({{"Stranger", 0}, {"Hotspot", 3}, {"Home", 2}});
        wlan->SetKnownNetworks(known, {QRV_Framework_WLAN_SSIDName("Home")});
        EXPECT_EQ(shownList(), (QStringList{"Stranger", "Hotspot", "Home"}));
        EXPECT_TRUE(wlan->CanAutoConnect());
        wlan->PerformAutoConnect();
        ASSERT_EQ(wlan->connects.size(), 1u);
        EXPECT_EQ(wlan->connects.back().toString(), QStringLiteral("Home"));

        // Nothing joined before: no automatic connection, while the user may still connect by hand.
        wlan->SetKnownNetworks(known, {});
        EXPECT_FALSE(wlan->CanAutoConnect());
        EXPECT_TRUE(wlan->CanConnect());

        // The user chose the hotspot; it leaves the scan: the choice is forgotten at the next list.
        wlanNode()->setObject(QStringLiteral("Hotspot"), ZQR_WLANScanCurrentSelection_Key);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return wlan->SelectedNetwork() == QStringLiteral("Hotspot"); }, 5000));
        EXPECT_EQ(wlan->GetConnectableNetwork()->toString(), QStringLiteral("Hotspot"));
        removeNetwork("Hotspot");
        wlan->SetKnownNetworks(knownByName({{"Stranger", 0}, {"Home", 2}}),
                               {QRV_Framework_WLAN_SSIDName("Home")});
        EXPECT_TRUE(wlan->SelectedNetwork().isNull());
        EXPECT_EQ(wlan->GetConnectableNetwork()->toString(), QStringLiteral("Stranger"));
        // A choice removed from the list's key is no new choice.
        wlanNode()->removeObjectForKey(ZQR_WLANScanCurrentSelection_Key);
        EXPECT_EQ(wlan->GetAutoConnectNetwork()->toString(), QStringLiteral("Home"));
    });
}

TEST(WLANInterfaceHotspot, TheDebuggersHotspotSSIDNamesTheOperatorsNetwork) {
    ProjectTestKit<InterfaceTestProject> kit([] { QRV_Framework_Debugger::_Create(); });
    runInProject(kit, [&](InterfaceTestProject& project) {
        clearWLANStorage();
        auto wlan = ZQRInterface::Make<RecordingWLAN>();
        EXPECT_EQ(ZQRWLANClass::GetPreferredSSID(), QStringLiteral("ORVIK"));
        EXPECT_TRUE(project.QRV_Framework_ConnectionHistory_AddWLAN(QVariant(QByteArray("ORVIK"))));
        EXPECT_FALSE(project.QRV_Framework_ConnectionTracking_ReportWLAN(QStringLiteral("orvik")));
        EXPECT_FALSE(ZQRWLANClass::IsOrvik(QString()));
        setConnectedTo(QByteArray("ORVIK"));
        EXPECT_TRUE(wlan->IsZQRConnected());
        const auto debugger = QRV_Framework_Debugger::Debugger();
        ASSERT_TRUE(debugger);
        debugger->QRV_Framework_Debugger_Set(QStringLiteral("CityNet"), QStringLiteral("Hotspot SSID"));
        EXPECT_TRUE(project.QRV_Framework_Threshold_AddWLAN(QStringLiteral("CityNet")));
        EXPECT_FALSE(wlan->IsZQRConnected());
        debugger->QRV_Framework_Debugger_Set(QVariant(), QStringLiteral("Hotspot SSID"));
        QRV_Framework_Debugger::_Destroy();
    });
}

TEST(WLANInterfaceChoice, ReadyAndOfferedOnlyWhereNothingMustBeAskedAndThePadlockOnlyForProtectedNetworks) {
    struct Row {
        const char* what;
        int security;      // of the one network in reach
        int known;         // its known-network state
        bool joinedBefore; // the system has it from an earlier join
        int wlanState;     // "QRV State"
        bool canConnect, ready, offered, padlock;
    };
    const Row rows[] = {
        {"a stranger's locked network", 5, 0, false, 2, true, false, false, true},
        {"a locked network whose password needs the user's consent", 5, 1, false, 2, true, false, false,
         true},
        {"a locked network joined before", 5, 1, true, 2, true, true, true, true},
        {"a locked network with a readable password", 5, 2, false, 2, true, true, true, true},
        {"an open network", 1, 3, false, 2, true, true, true, false},
        {"a network of unknown security", 0, 0, false, 2, true, false, false, false},
        {"the WLAN switched off", 1, 3, false, 1, false, false, true, false},
    };
    ProjectTestKit<InterfaceTestProject> kit;
    runInProject(kit, [&](InterfaceTestProject&) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            clearWLANStorage();
            wlanNode()->setObject(qint64(row.wlanState), QRV_Framework_WLAN_State_Key);
            auto wlan = ZQRInterface::Make<RecordingWLAN>();
            publishNetwork("Net", 0.8, row.security == 0 ? std::nullopt : std::optional<int>(row.security));
            QSet<QString> joined;
            if (row.joinedBefore) joined.insert(QRV_Framework_WLAN_SSIDName("Net"));
            wlan->SetKnownNetworks(knownByName({{"Net", row.known}}), joined);
            EXPECT_EQ(wlan->CanConnect(), row.canConnect);
            EXPECT_EQ(wlan->IsReadyToConnect(), row.ready);
            EXPECT_EQ(wlan->HasNetworkToOffer(), row.offered);
            EXPECT_EQ(wlan->DisplayNetworkIsProtected(), row.padlock);
        }
        // Connected to an open network: its record carries no security, the scan's record tells.
        clearWLANStorage();
        auto wlan = ZQRInterface::Make<RecordingWLAN>();
        publishNetwork("Cafe", 0.8, 1);
        publishNetwork("Home", 0.5, 5);
        wlan->SetKnownNetworks(knownByName({{"Cafe", 3}, {"Home", 2}}), {});
        setConnectedTo(QByteArray("Cafe"));
        EXPECT_FALSE(wlan->DisplayNetworkIsProtected());
        setConnectedTo(QByteArray("Home"));
        EXPECT_TRUE(wlan->DisplayNetworkIsProtected());
        EXPECT_TRUE(wlan->HasNetworkToOffer());
    });
}
