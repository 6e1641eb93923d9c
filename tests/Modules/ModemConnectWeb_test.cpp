// The connect thread of a web-interface modem, plugged in as the device layer does it (the simulated
// device on 127.0.0.1, its modem thread, its combined modules polling the device, and the connect thread
// the modem start launches): the profile is placed and the dial sent over HTTP, the progress follows the
// status the device reports, the connection gets its statistics record and its samples, and a disconnect
// hangs up over HTTP; a device that refuses or never reports connected ends the attempt at -1.
#include "Core/QRV_Framework_ClassTable.h"
#include "Devices/QRV_Framework_ModemThreads_RegisterClasses.h"
#include "HuaweiHTTP/QRV_Framework_HuaweiHTTP_Modules.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/QRV_Framework_Module_ModemConnect.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "support/WebModemRig.h"

#include <QtCore/QDateTime>

#include <gtest/gtest.h>

#include <atomic>

namespace connect_web {

const QString kStatus = QStringLiteral("api/monitoring/status");
const QString kDial = QStringLiteral("api/dialup/dial");

class ModemConnectWeb : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ensureCoreApplication();
        QRV_Framework_Thread::QRV_Framework_Init();
        QRV_Framework_Storage::QRV_Framework_Init();
        QRV_Framework_ModemThreads_RegisterClasses();
        QRV_Framework_HuaweiHTTP_RegisterModules();
        if (!QRV_Framework_ClassRegistry::Find(QStringLiteral("QRV_Framework_Module_ModemConnect")))
            QRV_Framework_Module_ModemConnect::RegisterClass();
        // The web-interface modem thread, its combined modules and the connect thread, as the class table
        // enters them.
        static const QRV_Framework_ClassTableRow rows[] = {
            {"QRV_Framework_Thread_HuaweiHTTP", 0x2},
            {"QRV_Framework_Thread_Device_Combined_HuaweiHTTP", 0x2},
            {"QRV_Framework_Module_ModemConnect", 0x2},
        };
        const QRV_Framework_ClassWalk walk = QRV_Framework_WalkClassTable(rows, QRV_Framework_RunMode_Normal);
        ASSERT_TRUE(walk.ok) << walk.failedClass.toStdString();
    }

    // Plugs the modem, records its progress and makes its SIM ready, so that the device is polled; answers
    // once the polled status has brought the progress to 0.
    void plug(WebModemRig& rig) {
        ASSERT_TRUE(rig.start());
        node = rig.node();
        ASSERT_TRUE(node);
        ASSERT_TRUE(
            webEventually([&] { return node->objectForKey(QRV_Framework_Connect_Thread_Key).isValid(); }));
        recorder = FrameworkTestThread::start();
        recorder->run([&] { subscription = node->Subscribe(QRV_Framework_Connect_Progress_Key); });
        client = rig.client();
        node->setObject(QRV::number(3), QRV_Framework_SIM_State_Key);
        ASSERT_TRUE(waitForProgress(0));
    }

    void TearDown() override {
        if (recorder) {
            recorder->run([&] { subscription.reset(); });
            recorder->stop();
        }
    }

    int progress() const {
        return int(QRV::toInt64(node->objectForKey(QRV_Framework_Connect_Progress_Key), -99));
    }
    bool waitForProgress(int value) const {
        return webEventually([&] { return progress() == value; });
    }
    QList<int> progressSeen() const {
        recorder->drain();
        QList<int> seen;
        for (const auto& n : recorder->notifications())
            if (n.element == QRV_Framework_Connect_Progress_Key && QRV::isNumber(n.value))
                seen.append(int(QRV::toInt64(n.value)));
        return seen;
    }
    QVariantMap record(const QString& key = QRV_Framework_Connect_Statistics_Key) const {
        return node->objectForKey(key).toMap();
    }

    // A request from the client thread; the completion counts its runs.
    std::shared_ptr<std::atomic<int>> connect(const QVariantMap& profile) {
        auto count = std::make_shared<std::atomic<int>>(0);
        client->run([&] { QRV_Framework_Connect(node, profile, [count](const QVariant&) { ++*count; }); });
        return count;
    }
    std::shared_ptr<std::atomic<int>> disconnect(int reason) {
        auto count = std::make_shared<std::atomic<int>>(0);
        client->run([&] {
            QRV_Framework_Disconnect(
                node, [count](const QVariant&) { ++*count; }, reason);
        });
        return count;
    }

    // Waits until the device has answered that many dial requests, then lets the next poll read the
    // status they left.
    static bool pollAfterDials(WebModemRig& rig, int dials) {
        if (!webEventually([&] { return rig.modem.events().count("answer " + kDial) >= dials; }))
            return false;
        rig.clock->advance(2000);
        return true;
    }

    // The "Action" of each dial request, in order.
    static QStringList dialActions(WebModemRig& rig) {
        QStringList actions;
        for (const auto& request : rig.modem.requests(kDial)) {
            const QByteArray body = request.body;
            const qsizetype at = body.indexOf("<Action>");
            actions << (at < 0 ? QString() : QString::fromUtf8(body.mid(at + 8, 1)));
        }
        return actions;
    }

    // The APN of the device's default profile.
    static QString currentAPN(WebModemRig& rig) {
        for (const WebModemSimulator::Profile& stored : rig.modem.profiles()) {
            QMap<QString, QString> fields;
            for (const auto& [name, text] : stored)
                fields.insert(name, text);
            if (fields.value("Index").toInt() == rig.modem.currentProfile()) return fields.value("ApnName");
        }
        return QString();
    }

    static QVariantMap profile() {
        return {{"Name", "Web Net"},
                {"GPRS", QVariantMap{{"APN", "web.apn"}, {"User", "web"}, {"Password", "s3cret"}}}};
    }

    QRV_Framework_StorageRef node;
    std::shared_ptr<FrameworkTestThread> recorder;
    std::shared_ptr<FrameworkTestThread> client;
    QRV_Framework_Storage_SubscriptionRef subscription;
};

TEST_F(ModemConnectWeb, ConnectsFollowingTheDeviceWithSamplesAndHangsUp) {
    WebModemRig rig;
    rig.modem.setDialStatus("900"); // the device is still connecting when it reads the status next
    plug(rig);
    EXPECT_EQ(rig.modem.requests(kDial).size(), 0);

    const auto connected = connect(profile());
    ASSERT_TRUE(pollAfterDials(rig, 1));
    ASSERT_TRUE(waitForProgress(11));
    const QDateTime start = record().value(QRV_Framework_Statistics_StartTime).toDateTime();
    ASSERT_TRUE(start.isValid()) << "the record opens while connecting";
    EXPECT_EQ(*connected, 0) << "the request is still under way";

    rig.modem.set(kStatus, "ConnectionStatus", "901");
    rig.clock->advance(2000);
    ASSERT_TRUE(waitForProgress(13));
    EXPECT_TRUE(webEventually([&] { return *connected == 1; }))
        << "the connect completes when the link is up";
    EXPECT_EQ(progressSeen().mid(progressSeen().indexOf(3)), (QList<int>{3, 11, 13}));
    EXPECT_EQ(dialActions(rig), QStringList{"1"});
    EXPECT_FALSE(rig.modem.requests("api/dialup/profiles").isEmpty()) << "the profile was placed first";
    EXPECT_EQ(currentAPN(rig), "web.apn") << "and made the default";
    EXPECT_TRUE(node->objectForKey(QRV_Framework_Connect_ConnectionID_Key).toString().startsWith("Modem "));

    // Completed when up; then a sample every second. The device gives no byte counts.
    const QVariantMap up = record();
    EXPECT_EQ(up.value(QRV_Framework_Statistics_StartTime).toDateTime(), start);
    EXPECT_EQ(up.value(QRV_Framework_Statistics_DataClass).toString(), QRV_Framework_DataClass_Local);
    EXPECT_FALSE(up.contains(QRV_Framework_Statistics_BytesIn));
    const QDateTime upAt = up.value(QRV_Framework_Statistics_EndTime).toDateTime();
    rig.clock->advance(1000);
    ASSERT_TRUE(webEventually([&] {
        return record(QRV_Framework_Connect_RunningStatistics_Key)
                   .value(QRV_Framework_Statistics_EndTime)
                   .toDateTime() == upAt.addMSecs(1000);
    }));
    EXPECT_FALSE(
        record(QRV_Framework_Connect_RunningStatistics_Key).contains(QRV_Framework_Statistics_BytesIn));

    const auto off = disconnect(QRV_Framework_DisconnectReason_User);
    ASSERT_TRUE(pollAfterDials(rig, 2));
    ASSERT_TRUE(waitForProgress(0));
    EXPECT_EQ(dialActions(rig), (QStringList{"1", "0"}));
    EXPECT_TRUE(webEventually([&] { return *off == 1; })) << "the disconnect completes at 0";
    const QVariantMap closed = record();
    EXPECT_EQ(QRV::toInt64(closed.value(QRV_Framework_Statistics_DisconnectReason), -1),
              QRV_Framework_DisconnectReason_User);
    EXPECT_EQ(closed.value(QRV_Framework_Statistics_StartTime).toDateTime(), start);

    // A second connection that the device reports connected at once (no "connecting" between) gets a
    // record of its own, closed again at its end, and its samples stop there.
    rig.modem.setDialStatus("901");
    const auto again = connect(profile());
    ASSERT_TRUE(pollAfterDials(rig, 3));
    ASSERT_TRUE(waitForProgress(13));
    EXPECT_TRUE(webEventually([&] { return *again == 1; }));
    const QVariantMap second = record();
    EXPECT_FALSE(second.contains(QRV_Framework_Statistics_DisconnectReason))
        << "not the last connection's record";
    EXPECT_GT(second.value(QRV_Framework_Statistics_StartTime).toDateTime(),
              closed.value(QRV_Framework_Statistics_EndTime).toDateTime());
    disconnect(QRV_Framework_DisconnectReason_Quit);
    ASSERT_TRUE(pollAfterDials(rig, 4));
    ASSERT_TRUE(waitForProgress(0));
    EXPECT_EQ(QRV::toInt64(record().value(QRV_Framework_Statistics_DisconnectReason), -1),
              QRV_Framework_DisconnectReason_Quit);
    const QDateTime lastSample = record(QRV_Framework_Connect_RunningStatistics_Key)
                                     .value(QRV_Framework_Statistics_EndTime)
                                     .toDateTime();
    rig.clock->advance(3000);
    const auto thread =
        QRV::objectAs<QRV_Framework_Thread>(node->objectForKey(QRV_Framework_Connect_Thread_Key));
    ASSERT_TRUE(thread);
    client->run([&] { thread->QRV_Framework_Thread_RunCommand({{"Command", "Nothing"}}); });
    EXPECT_EQ(record(QRV_Framework_Connect_RunningStatistics_Key)
                  .value(QRV_Framework_Statistics_EndTime)
                  .toDateTime(),
              lastSample)
        << "no samples once the connection has ended";
}

TEST_F(ModemConnectWeb, RefusedOrNeverConnectedEndsAtError) {
    struct Case {
        const char* what;
        std::function<void(WebModemSimulator&)> device;
        bool reachesConnecting; // the device reported "connecting" before it gave up
        QStringList dials;      // the "Action" of each dial request
    };
    const Case cases[] = {
        {"the device refuses the dial",
         [](WebModemSimulator& m) { m.answerError(kDial, WebModemSimulator::kErrorUnknown); }, false,
         QStringList{"1", "0"}},
        {"the profile cannot be placed: hung up without dialling",
         [](WebModemSimulator& m) { m.answerError("api/dialup/profiles", WebModemSimulator::kErrorUnknown); },
         false, QStringList{"0"}},
        {"the device reports connecting, then not connected",
         [](WebModemSimulator& m) { m.setDialStatus("900"); }, true, QStringList{"1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WebModemRig rig;
        c.device(rig.modem);
        plug(rig);
        const auto call = connect(profile());
        if (c.reachesConnecting) {
            ASSERT_TRUE(pollAfterDials(rig, 1));
            ASSERT_TRUE(waitForProgress(11));
            rig.modem.set(kStatus, "ConnectionStatus", "902"); // the device gave up
            rig.clock->advance(2000);
        }
        ASSERT_TRUE(waitForProgress(-1));
        EXPECT_TRUE(webEventually([&] { return *call == 1; })) << "the connect completes at -1";
        EXPECT_TRUE(webEventually([&] { return dialActions(rig) == c.dials; }))
            << dialActions(rig).join(",").toStdString();
        const QList<int> seen = progressSeen();
        ASSERT_GE(seen.indexOf(3), 0);
        EXPECT_FALSE(seen.mid(seen.indexOf(3)).contains(13));
        EXPECT_FALSE(seen.mid(seen.indexOf(3)).contains(0))
            << "an attempt that never came up ends as an error, not as a disconnect";
        if (c.reachesConnecting)
            EXPECT_EQ(QRV::toInt64(record().value(QRV_Framework_Statistics_DisconnectReason), -1), 0);
        else
            EXPECT_FALSE(node->objectForKey(QRV_Framework_Connect_Statistics_Key).isValid());
        TearDown();
        recorder.reset();
    }
}

} // namespace connect_web
