// The ZTE NDIS driver without the vendor library: the connection would go through libqmi-glib on the
// device's QMI control port. No QMI device exists here, so these cases show that a control port that is
// missing or never answers fails the connect step cleanly, with the family's statuses, and that the
// waits end on the framework clock.
#include "NDISTestKit.h"

#include "AT/DeviceRecord.h"
#include "NDIS/QRV_Framework_NDIS_ZTEQMIRoad.h"
#include "NDIS/QRV_Framework_NDIS_ZTE_Dylib.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "support/TestLogCapture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <pty.h>
#include <thread>
#include <unistd.h>

namespace zte_qmi_road {

const QVariantMap kGPRS{{"APN", "internet"}, {"User", "user"}, {"Password", "secret"}};

// A platform root with the kernel's view of interface wwan0; its control port entry is made on request.
struct QMIRoot {
    QTemporaryDir dir;
    const QByteArray previous = qgetenv("QRV_PLATFORM_ROOT");
    QMIRoot() { qputenv("QRV_PLATFORM_ROOT", dir.path().toLocal8Bit()); }
    ~QMIRoot() { qputenv("QRV_PLATFORM_ROOT", previous); }
    void addControlPortEntry(const char* klass = "usbmisc") {
        EXPECT_TRUE(QDir().mkpath(dir.path() + "/sys/class/net/wwan0/device/" + klass + "/cdc-wdm0"));
    }
    QString devicePath() const { return dir.path() + "/dev/cdc-wdm0"; }
};

// The driver over the QMI road, bound to the world's connect thread, whose current modem is the node
// of a device record that carries the driver.
std::shared_ptr<QRV_Framework_NDIS_ZTE_Dylib>
bindQMIDriver(NDISTestWorld& world,
              std::shared_ptr<QRV_Framework_NDIS_ZTE_Dylib> driver =
                  std::make_shared<QRV_Framework_NDIS_ZTE_Dylib>(QRV_Framework_NDIS_ZTEQMIRoad::Library())) {
    auto record = std::make_shared<DeviceRecord>(
        QVariantMap{{"NDIS", QVariantMap{{"Type", "ZTE"}, {"Instance", QRV::fromObject(driver)}}}});
    world.node->setObject(QRV::wrap(record), QStringLiteral("Modem Device"));
    world.adoptNode(world.node);
    world.bind(driver);
    return driver;
}

// The connect step on the connect thread, while this thread moves the framework clock on until it ends.
int connectMovingTheClock(NDISTestWorld& world, const std::shared_ptr<QRV_Framework_NDIS_ZTE_Dylib>& driver) {
    std::atomic<bool> finished{false};
    int result = -100;
    std::thread step([&] {
        world.connect->run([&] {
            if (driver->ConfigEthernet({}, kGPRS)) result = driver->Connect_Init({}, kGPRS);
        });
        finished = true;
    });
    while (!finished) {
        world.clock->advance(1000);
        QThread::msleep(20);
    }
    step.join();
    return result;
}

} // namespace zte_qmi_road

using namespace zte_qmi_road;

TEST(NDISZTEQMIRoad, ControlPortIsFoundBesideTheInterface) {
    QMIRoot root;
    EXPECT_EQ(QRV_Framework_NDIS_ZTEQMIRoad::ControlPortOf("wwan0"), QString());
    root.addControlPortEntry("usb");
    EXPECT_EQ(QRV_Framework_NDIS_ZTEQMIRoad::ControlPortOf("wwan0"), root.devicePath());
    // A name that would leave the interface folder is no interface.
    for (const char* name : {"", "..", "../wwan0", "wwan0/device"})
        EXPECT_EQ(QRV_Framework_NDIS_ZTEQMIRoad::ControlPortOf(QString::fromLatin1(name)), QString()) << name;
}

TEST(NDISZTEQMIRoad, MissingControlPortFailsTheConnectStep) {
    struct Case {
        const char* what;
        bool entry; // the kernel names a control port, but its device node is not there
    };
    for (const Case c : {Case{"no control port", false}, Case{"device node missing", true}}) {
        SCOPED_TRACE(c.what);
        QMIRoot root;
        if (c.entry) root.addControlPortEntry();
        NDISTestWorld world;
        auto driver = bindQMIDriver(world);
        TestLogCapture log;
        // Twice: a failed attempt leaves nothing behind that would hold the next one.
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_EQ(connectMovingTheClock(world, driver), QRV_Framework_NDIS::Connect_Failed);
            EXPECT_EQ(log.count("qmi_register(): Device not connected"), attempt + 1);
        }
        EXPECT_TRUE(world.connect->progress().empty() || world.connect->progress().back() != 13);
        world.connect->run([&] { driver->ConnectThreadCleanup(); });
    }
}

TEST(NDISZTEQMIRoad, ControlPortThatNeverAnswersTimesOutOnTheFrameworkClock) {
    QMIRoot root;
    root.addControlPortEntry();
    // A terminal stands for a control port whose device never answers a QMI request.
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    char name[128] = {};
    ASSERT_EQ(::ttyname_r(slave, name, sizeof name), 0);
    ASSERT_TRUE(QDir().mkpath(root.dir.path() + "/dev"));
    ASSERT_TRUE(QFile::link(QString::fromLocal8Bit(name), root.devicePath()));

    NDISTestWorld world;
    auto driver = bindQMIDriver(world);
    TestLogCapture log;
    EXPECT_EQ(connectMovingTheClock(world, driver), QRV_Framework_NDIS::Connect_Failed);
    EXPECT_EQ(log.count("qmi_register(): Timeout occurred"), 1) << log.messages().join("\n").toStdString();
    world.connect->run([&] { driver->ConnectThreadCleanup(); });
    driver.reset();
    ::close(slave);
    ::close(master);
}

TEST(NDISZTEQMIRoad, WithoutTheLibraryTheDriverTakesTheQMIRoad) {
    QTemporaryDir bundle; // no Drivers folder: the vendor library cannot load
    ASSERT_TRUE(bundle.isValid());
    QRV_Bundle::setMainBundlePath(bundle.path());
    QMIRoot root;
    NDISTestWorld world;
    TestLogCapture log;
    auto driver = QRV_Framework_NDIS_ZTE_Dylib::Create();
    ASSERT_TRUE(driver);
    bindQMIDriver(world, driver);
    EXPECT_EQ(connectMovingTheClock(world, driver), QRV_Framework_NDIS::Connect_Failed);
    EXPECT_EQ(log.count("No QMI control port beside interface \"wwan0\""), 1);
    world.connect->run([&] { driver->ConnectThreadCleanup(); });
}
