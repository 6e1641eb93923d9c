// The WLAN thread and the project: the password request reaches the project on the main thread once per
// network while the request is open, a request given up for a network out of range is told there once,
// and the threshold check of a network the project names gets a
// disconnect call that the WLAN thread carries out, wherever it is called.
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/WLAN/WLANTestKit.h"
#include "Project/ProjectTestKit.h"

#include <QtCore/QThread>

#include <thread>

namespace wlan_hooks_test {

class WLANHookProject : public QRV_Framework_Project {
public:
    std::atomic<int> asked{0};
    std::atomic<bool> askedOnMain{true};
    std::mutex notFoundMutex;
    QVariantList notFound; // the SSIDs told of, each with whether it came on the main thread
    bool RespondsTo(QRV_Framework_ProjectHook hook) const override {
        return hook == QRV_Framework_ProjectHook::WLAN_RequestPasswordForNetwork ||
               hook == QRV_Framework_ProjectHook::WLAN_NetworkNotFound ||
               hook == QRV_Framework_ProjectHook::Threshold_AddWLAN ||
               QRV_Framework_Project::RespondsTo(hook);
    }
    void QRV_Framework_Project_WLAN_RequestPasswordForNetwork(const QVariant& ssid) override {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) askedOnMain = false;
        if (ssid == QVariant("Home")) ++asked;
    }
    void QRV_Framework_Project_WLAN_NetworkNotFound(const QVariant& ssid) override {
        std::lock_guard<std::mutex> guard(notFoundMutex);
        notFound.append(
            QVariant(QVariantList{ssid, QThread::currentThread() == QCoreApplication::instance()->thread()}));
    }
    bool QRV_Framework_Threshold_AddWLAN(const QVariant& ssid) override { return ssid == QVariant("Cafe"); }
    QVariantList toldNotFound() {
        std::lock_guard<std::mutex> guard(notFoundMutex);
        return notFound;
    }
};

// The threshold class as the WLAN thread sees it: records each check and keeps the disconnect call.
struct ThresholdRecorder {
    std::mutex mutex;
    QVariantList checks; // [record, connection ID, data class]
    QRV_Framework_InvocationRef disconnect;
};
ThresholdRecorder& recorder() {
    static ThresholdRecorder r;
    return r;
}

void startWLAN(const std::shared_ptr<QRV_PlatformWLAN>& service) {
    QRV_PlatformWLAN::install(service);
    EXPECT_TRUE(QRV_Framework_Netstat_Thread::QRV_Framework_Init());
    EXPECT_TRUE(QRV_Framework_WLAN_Device::QRV_Framework_Init());
    EXPECT_TRUE(QRV_Framework_WLAN::CommonInit());
    EXPECT_TRUE(QRV_Framework_WLAN::QRV_Framework_Init());
}

void stopWLAN() {
    QRV_Framework_WLAN::_Reset();
    QRV_Framework_WLAN_Device::_Reset();
    QRV_Framework_Netstat_Thread::_Reset();
    QRV_PlatformWLAN::install(nullptr);
}

QList<QRV_PlatformWLANSim::SimNetwork> hookNetworks() {
    return {simNetwork("Cafe", QRV_PlatformWLAN::Open), simNetwork("Bar", QRV_PlatformWLAN::Open),
            simNetwork("Home", QRV_PlatformWLAN::WPA2Personal, QString("home-secret"))};
}

TEST(WLANProjectHooks, ThePasswordIsAskedOnceWhileTheRequestIsOpen) {
    ProjectTestKit<WLANHookProject> kit;
    bool done = false;
    kit.run([&](WLANHookProject& project) {
        auto sim = std::make_shared<QRV_PlatformWLANSim>(hookNetworks());
        startWLAN(sim);
        WLANTestKit::scanOnce();
        QRV_Framework_WLAN_Connect("Home");
        EXPECT_TRUE(WLANTestKit::waitFor([&] { return project.asked.load() == 1; }));
        // Scan reports check the request again, but do not ask again.
        WLANTestKit::scanOnce();
        WLANTestKit::scanOnce();
        WLANTestKit::settle();
        QCoreApplication::processEvents();
        EXPECT_EQ(project.asked.load(), 1);
        EXPECT_EQ(sim->associateCount(), 0);
        // A typed password that is refused asks once more.
        QRV_Framework_WLAN_SetPassword("Home", QString("wrong"));
        EXPECT_TRUE(WLANTestKit::waitFor([&] { return project.asked.load() == 2; }));
        EXPECT_EQ(sim->associateCount(), 1);
        EXPECT_TRUE(project.askedOnMain.load());
        stopWLAN();
        done = true;
        kit.application().terminate();
    });
    EXPECT_TRUE(done);
}

TEST(WLANProjectHooks, ARequestGivenUpIsToldOnTheMainThreadOnce) {
    ProjectTestKit<WLANHookProject> kit;
    bool done = false;
    kit.run([&](WLANHookProject& project) {
        auto sim = std::make_shared<QRV_PlatformWLANSim>(hookNetworks());
        startWLAN(sim);
        const QByteArray away("far\xff", 4);
        QRV_Framework_WLAN_Connect(QVariant(away));
        EXPECT_TRUE(WLANTestKit::waitFor([&] { return !project.toldNotFound().isEmpty(); }));
        EXPECT_FALSE(WLANTestKit::key(QRV_Framework_WLAN_ConnectToSSID_Key).isValid());
        // A network in range is joined and told of nothing.
        QRV_Framework_WLAN_Connect("Bar");
        EXPECT_TRUE(
            WLANTestKit::waitFor([&] { return WLANTestKit::state() == QRV_PlatformWLAN::Connected; }));
        WLANTestKit::settle();
        QCoreApplication::processEvents();
        EXPECT_EQ(project.toldNotFound(), (QVariantList{QVariant(QVariantList{away, true})}));
        EXPECT_EQ(sim->scanCount(), 3) << "three for the network out of range, which saw the other";
        stopWLAN();
        done = true;
        kit.application().terminate();
    });
    EXPECT_TRUE(done);
}

TEST(WLANProjectHooks, TheThresholdDisconnectIsCarriedOutByTheWLANThread) {
    TestEnvironment environment;
    const QString folder = environment.platformRoot() + "/sys/class/net/wlan0/statistics";
    QDir().mkpath(folder);
    for (const char* name : {"rx_bytes", "tx_bytes"}) {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("100\n");
    }
    QRV_Framework_Class threshold;
    threshold.name = QRV_Framework_Threshold_ClassName;
    threshold.operations[QRV_Framework_Threshold_CheckOperation] = [](const QVariantList& args) {
        std::lock_guard<std::mutex> guard(recorder().mutex);
        recorder().checks.append(QVariant(QVariantList{args.value(0), args.value(1), args.value(2)}));
        recorder().disconnect = QRV::objectAs<QRV_Framework_Invocation>(args.value(3));
        return QVariant();
    };
    QRV_Framework_ClassRegistry::Register(std::move(threshold));

    ProjectTestKit<WLANHookProject> kit;
    bool done = false;
    kit.run([&](WLANHookProject&) {
        auto sim = std::make_shared<QRV_PlatformWLANSim>(hookNetworks());
        startWLAN(sim);
        WLANTestKit::scanOnce();
        // A network the project does not name is measured but never checked.
        QRV_Framework_WLAN_Connect("Bar");
        EXPECT_TRUE(WLANTestKit::waitFor([&] {
            return WLANTestKit::key(QRV_Framework_WLAN_Traffic_Key).toMap().value("SSID") == QVariant("Bar");
        }));
        {
            std::lock_guard<std::mutex> guard(recorder().mutex);
            EXPECT_TRUE(recorder().checks.isEmpty());
        }
        QRV_Framework_WLAN_Connect("Cafe");
        QRV_Framework_InvocationRef disconnect;
        EXPECT_TRUE(WLANTestKit::waitFor([&] {
            std::lock_guard<std::mutex> guard(recorder().mutex);
            disconnect = recorder().disconnect;
            return disconnect != nullptr;
        }));
        QString id;
        {
            std::lock_guard<std::mutex> guard(recorder().mutex);
            const QVariantList check = recorder().checks.constFirst().toList();
            id = check.value(1).toString();
            EXPECT_EQ(check.value(2).toString(), "QRV WLAN");
            EXPECT_EQ(check.value(0).toMap().value("SSID").toString(), "Cafe");
        }
        EXPECT_EQ(WLANTestKit::key(QRV_Framework_WLAN_ConnectionID_Key).toString(), id);
        // The threshold thread calls it: it only asks, the WLAN thread disconnects with reason 9.
        ASSERT_TRUE(disconnect);
        std::thread([disconnect] { disconnect->Invoke(); }).join();
        EXPECT_TRUE(WLANTestKit::waitFor(
            [&] { return !WLANTestKit::key(QRV_Framework_WLAN_ConnectionID_Key).isValid(); }));
        EXPECT_EQ(WLANTestKit::key(QRV_Framework_WLAN_DisconnectReason_Key).toMap().value(id), QVariant(9));
        EXPECT_EQ(WLANTestKit::state(), QRV_PlatformWLAN::Inactive);
        stopWLAN();
        done = true;
        kit.application().terminate();
    });
    QRV_Framework_ClassRegistry::Unregister(QRV_Framework_Threshold_ClassName);
    EXPECT_TRUE(done);
}

} // namespace wlan_hooks_test
