// The base NDIS driver: its connect steps leave the modem to PPP, and its judgement of the service's IPv4
// state, where a lease that began before the connection is an address of an earlier one.
#include "NDISTestKit.h"

TEST(NDISBase, ConnectStepsContinueWithPPP) {
    NDISTestWorld world;
    auto driver = std::make_shared<QRV_Framework_NDIS>();
    world.bind(driver);
    // Starting values that differ from the expected results, so that each result has to come from
    // the driver.
    int init = -100, pdp = -100;
    bool connected = true;
    // The driver's steps and its cleanup all run on the connect thread, and the results are
    // checked after the block has run.
    world.connect->run([&] {
        init = driver->Connect_Init({}, {});
        pdp = driver->Connect_PDPSet({}, {}, 1);
        connected = driver->IsConnected();
        driver->ConnectThreadCleanup();
    });
    EXPECT_EQ(init, QRV_Framework_NDIS::Connect_ContinuePPP);
    EXPECT_EQ(pdp, QRV_Framework_NDIS::Connect_ContinuePPP);
    EXPECT_FALSE(connected);
}

TEST(NDISBase, LeaseFromBeforeTheConnectionIsBad) {
    struct LeaseCase {
        qint64 leaseBeforeStartMs;
        bool good;
    };
    // A lease slightly older than the connection is still accepted: 500 ms before the start passes
    // and 1500 ms does not. A negative number is a lease that began after the start.
    const LeaseCase cases[] = {{5000, false}, {1500, false}, {500, true}, {0, true}, {-2000, true}};
    for (const LeaseCase& c : cases) {
        SCOPED_TRACE(c.leaseBeforeStartMs);
        NDISTestWorld world;
        auto driver = std::make_shared<QRV_Framework_NDIS>();
        world.bind(driver);
        world.connect->run([&] {
            driver->SetService(NDISTestWorld::serviceID());
            // The progress step sets the connection's start, which is read just below, so it has
            // to come first.
            driver->SetProgress(11); // the connection starts now
        });
        const QDateTime start = *driver->ConnectionStart();
        world.setServiceState(true, start.addMSecs(-c.leaseBeforeStartMs));
        world.connect->run([&] { driver->IPMonitor_Changed_Store(NDISTestWorld::serviceID()); });
        // The state key is present only when the driver judged the address good.
        EXPECT_EQ(world.node->objectForKey(QRV_Framework_NDIS::IPMonitorStateKey).isValid(), c.good);
        world.connect->run([&] { driver->ConnectThreadCleanup(); });
    }
}

TEST(NDISBase, RouterWithoutLeaseStartIsBadAndNoRouterIsBad) {
    NDISTestWorld world;
    auto driver = std::make_shared<QRV_Framework_NDIS>();
    world.bind(driver);
    world.connect->run([&] {
        driver->SetService(NDISTestWorld::serviceID());
        driver->SetProgress(13);
    });
    QRV_PlatformNetwork::ServiceState state;
    state.ipv4 = QVariantMap{{"Router", "10.0.0.1"}};
    // A router is there, but the DHCP part is empty, so no lease start can be compared with the
    // connection's.
    state.dhcp = QVariantMap{};
    world.network->setServiceState(NDISTestWorld::serviceID(), state);
    world.connect->run([&] { driver->IPMonitor_Changed_Store(NDISTestWorld::serviceID()); });
    EXPECT_FALSE(world.node->objectForKey(QRV_Framework_NDIS::IPMonitorStateKey).isValid());

    // The reverse case: the lease time is current, so only the missing router can make the state
    // bad.
    world.setServiceState(false, world.clock->now());
    world.connect->run([&] { driver->IPMonitor_Changed_Store(NDISTestWorld::serviceID()); });
    EXPECT_FALSE(world.node->objectForKey(QRV_Framework_NDIS::IPMonitorStateKey).isValid());
    world.connect->run([&] { driver->ConnectThreadCleanup(); });
}
