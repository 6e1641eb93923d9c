// Connection tracking as the management server and the user's files see it: a modem connection over the
// simulator that starts and ends offline is reported once the internet is reachable, first report then
// final report, across restarts; a final answer that is not "OK" keeps the record, one that begins with
// "ok" in any case delivers it; failed sends wait 10, 10, 10, 30 ... 300 seconds of the framework clock;
// WLAN connections that may not be reported are never sent; a stored file with foreign records; a quit in
// the middle of a request.
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/QRV_Framework_Module_ModemConnect.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Modules/QRV_Framework_Operator_Keys.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Modules/QRV_Framework_Technology_Keys.h"
#include "Modules/Reporting/QRV_Framework_Reporting_Keys.h"
#include "Modules/Reporting/QRV_Framework_Thread_ConnectionTracking.h"
#include "Modules/WLAN/QRV_Framework_WLAN_Keys.h"

#include "Core/QRV_Framework_Configuration.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "support/ConnectTestRig.h"
#include "support/TemporaryBundle.h"
#include "support/TestLogCapture.h"

#include "ReportingTestKit.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

using namespace ReportingTestKit;
using Tracking = QRV_Framework_Thread_ConnectionTracking;

// Reads the tracking file afresh from disk on each call, while trackedRecords() asks the running
// tracker for its table. The tests compare the two because a record has to outlive the process:
// the file shows what a restart will find, the table what is being worked on now. Content that is
// no dictionary comes out of toMap() as an empty map, so a test that expects a record has to look
// for its id.
QVariantMap storedRecords() {
    return QRV_PropertyList::readFile(QRV_Framework_UserFilePath(QRV_Framework_ConnectionTracking_FileName))
        .toMap();
}

// With no tracker running this gives an empty map, so it can be polled before the start and after
// _Reset() without touching a null instance.
QVariantMap trackedRecords() {
    return Tracking::Instance() ? Tracking::Instance()->CopyConnections() : QVariantMap();
}

// Ends the tracker and starts a new one, so what the new one knows about earlier connections comes
// from the file. The ASSERT leaves only this helper; the calling test goes on and shows a failed
// start through its own checks.
void restartTracking() {
    Tracking::_Reset();
    ASSERT_TRUE(Tracking::QRV_Framework_Init());
}

// The identity and network a registered modem shows in its node.
void publishModemIdentity(const QRV_Framework_StorageRef& node) {
    // This IMSI is the value expected later in the first report's parameter "i", and the operator
    // 26201 below is the one expected in "Network".
    node->setObject(QStringLiteral("262011234567890"), QRV_Framework_SIM_CIMI_Key);
    node->setObject(QStringLiteral("356938035643809"), QRV_Framework_Modem_IMEI_Key);
    node->setObject(QStringLiteral("11.608.12.02.143"), QRV_Framework_Modem_CGMR_Key);
    node->setObject(QVariantMap{{QRV_Framework_Operator_IMSI_Key, QStringLiteral("26201")}},
                    QRV_Framework_Network_COPS_Key);
    // Chosen to tell cutting off from rounding: 0.649 is 64.9 percent and the report has to say
    // 64, where rounding would give 65.
    node->setObject(QVariantMap{{QRV_Framework_SignalStrength_Percent_Key, 0.649}},
                    QRV_Framework_Network_CSQ_Key);
    node->setObject(qint64(22), QRV_Framework_Network_NetworkType_Key);
}

TEST(ConnectionTracking, OfflineConnectionOverTheSimulatorIsReportedInTwoStagesAcrossRestarts) {
    ConnectTestRig rig;
    ManagementServer management;
    QString error;
    // The system the report names, as the distribution describes itself.
    const QString osRelease = QRV_SystemPath(QStringLiteral("/etc/os-release"));
    // Opening a file for writing does not create its directory, so the parent path has to exist
    // first.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(osRelease).path()));
    QFile osFile(osRelease);
    ASSERT_TRUE(osFile.open(QIODevice::WriteOnly));
    // The expected "os" value is NAME followed by VERSION_ID, "Debian GNU/Linux 12". PRETTY_NAME
    // differs on purpose, since using it would add "(bookworm)".
    osFile.write(
        "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
    osFile.close();
    // Comes before startFramework(), because it writes the Info.plist and server configuration
    // into the bundle that startFramework() then makes the main bundle.
    ASSERT_TRUE(management.start(rig.bundlePath(), &error)) << error.toStdString();
    startFramework(rig.bundlePath());
    // Set before the tracker starts, so it never sees the internet as up until the test says so.
    setReachable(false);
    ASSERT_TRUE(Tracking::QRV_Framework_Init());
    ASSERT_TRUE(rig.start(&error)) << error.toStdString();
    // Done before the connection starts, so the identity is already in the node when the record is
    // made.
    publishModemIdentity(rig.node());
    ASSERT_TRUE(rig.waitForProgress(-1));

    // Start and end while offline.
    rig.caller()->run([&] { QRV_Framework_Connect(rig.node(), rig.profile(), [](const QVariant&) {}); });
    // The connection id is read from the node only after this progress is reached; the empty
    // completion block gives the test nothing to wait on.
    ASSERT_TRUE(rig.waitForProgress(12));
    const QString id = rig.node()->objectForKey(QRV_Framework_Connect_ConnectionID_Key).toString();
    // The tracker works on its own thread, so its table is polled rather than read once.
    ASSERT_TRUE(eventually([&] { return trackedRecords().contains(id); }));
    rig.caller()->run([&] {
        QRV_Framework_Disconnect(
            rig.node(), [](const QVariant&) {}, QRV_Framework_DisconnectReason_User);
    });
    ASSERT_TRUE(rig.waitForProgress(0, 30000, 100));
    // Waits for the disconnect reason and not just for the id, which may be in the file since the
    // start. Restarting before the reason is written would lose the end of the connection.
    ASSERT_TRUE(eventually([&] {
        return storedRecords().value(id).toMap().contains(QRV_Framework_ConnectionInfo_DisconnectReason);
    })) << "the end is written to the file";
    EXPECT_EQ(management.server.requestCount(), 0) << "nothing goes out while offline";
    struct stat info {};
    // The encoded name is a temporary that lives until the end of the full expression, so the
    // pointer stays valid for the call.
    ASSERT_EQ(::stat(QFile::encodeName(QRV_Framework_UserFilePath(QRV_Framework_ConnectionTracking_FileName))
                         .constData(),
                     &info),
              0);
    // The mask 07777 drops the file type and keeps the setuid, setgid and sticky bits along with
    // the permissions, so an extra bit of any of these fails the check. A mode of 0644 would fail
    // too.
    EXPECT_EQ(info.st_mode & 07777, 0600u) << "it names the SIM and the modem: the user's alone";

    // A restart keeps the record.
    restartTracking();
    ASSERT_TRUE(trackedRecords().contains(id));

    // The server refuses the final report twice ("token error") and takes it the third time.
    auto finalAnswers = std::make_shared<std::atomic<int>>(0);
    management.answer(kMonAsp, [finalAnswers](const TestHttpServer::Request& request) {
        // A first report begins with "uid=", so testing the start of the query for "id=" separates
        // the two stages.
        if (!request.query.startsWith("id="))
            return TestHttpServer::Response::text(200, "<s>ABC123</s><m>Welcome</m>");
        // The count rises before the comparison: final reports 1 and 2 get "token error", the
        // third and later ones "OK".
        return TestHttpServer::Response::text(200, ++*finalAnswers < 3 ? "token error" : "OK");
    });
    // The answers are in place before this line, because reachability is what lets the waiting
    // record go out.
    setReachable(true);
    // Both stages arrive without the clock being moved: the final report follows the answer to the
    // first directly.
    ASSERT_TRUE(management.server.waitForRequests(2, 30000));
    QList<QByteArray> queries = management.queries(kMonAsp);
    ASSERT_EQ(queries.size(), 2);
    // First report: the connection's identity, in the table's order; never the server's identifier.
    const QStringList first = parameterNames(queries[0]);
    // "loc", "c", "s" and "m" are in this list but not in the required one below: they may be
    // absent, but if sent they must stand in their place.
    const QStringList order{"uid", "os", "pID", "vID", "b", "loc", "Network", "c",    "i",
                            "s",   "e",  "tw",  "tz",  "m", "fw",  "ss",      "prot", "apn"};
    // Each index must exceed the one before. "uid" gives 0 > -1 and "os" 1 > 0; a repeated "os"
    // would give 1 > 1 and fail. An unknown name has index -1, which can never be greater than
    // last, so it fails as well.
    int last = -1;
    for (const QString& name : first) {
        const int at = int(order.indexOf(name));
        EXPECT_GT(at, last) << name.toStdString() << " in " << queries[0].toStdString();
        last = at;
    }
    for (const char* name :
         {"uid", "os", "pID", "vID", "b", "Network", "i", "e", "tw", "tz", "fw", "ss", "prot", "apn"})
        EXPECT_TRUE(first.contains(QLatin1String(name))) << name << " in " << queries[0].toStdString();
    // parameter() returns the value still percent-encoded, so the id is encoded for the comparison
    // instead of the query being decoded.
    EXPECT_EQ(parameter(queries[0], "uid"), QUrl::toPercentEncoding(id));
    EXPECT_EQ(parameter(queries[0], "os"), "Debian%20GNU%2FLinux%2012");
    EXPECT_EQ(parameter(queries[0], "pID"), "17");
    EXPECT_EQ(parameter(queries[0], "Network"), "26201");
    EXPECT_EQ(parameter(queries[0], "i"), "262011234567890");
    EXPECT_EQ(parameter(queries[0], "ss"), "64");
    EXPECT_EQ(parameter(queries[0], "prot"), "7");
    EXPECT_EQ(parameter(queries[0], "apn"), "internet");
    // Final report: the identifier that came back, volumes, duration and the user's reason.
    EXPECT_EQ(parameterNames(queries[1]), (QStringList{"id", "vu", "vd", "d", "dr"}))
        << queries[1].toStdString();
    EXPECT_EQ(parameter(queries[1], "id"), "ABC123");
    EXPECT_EQ(parameter(queries[1], "dr"), "1");
    // The duration needs a point and exactly three decimals: "12.345" passes, "12" and "12,345" do
    // not.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+\\.[0-9]{3}$"))
                    .match(QString::fromLatin1(parameter(queries[1], "d")))
                    .hasMatch());
    // The server has seen the request before the tracker has stored its answer, so the file is
    // polled. The restart below may only come once the identifier is on disk.
    ASSERT_TRUE(eventually([&] {
        return storedRecords().value(id).toMap().value(QRV_Framework_ConnectionInfo_UQEID).toString() ==
               "ABC123";
    }));

    // A restart between the two stages keeps the record with its identifier; the final report goes out
    // again at once and "token error" keeps it once more.
    restartTracking();
    // Reading the table while the new attempt is under way is harmless, because that attempt is
    // the second final report and its "token error" keeps the record.
    const QVariantMap reloaded = trackedRecords().value(id).toMap();
    EXPECT_EQ(reloaded.value(QRV_Framework_ConnectionInfo_UQEID).toString(), "ABC123");
    EXPECT_TRUE(reloaded.contains(QRV_Framework_ConnectionInfo_DisconnectReason));
    // The third request comes without a step of the clock, so a pause begun before the restart
    // does not hold back the new tracker.
    ASSERT_TRUE(management.server.waitForRequests(3, 30000));
    // Its retry comes with the clock; "OK" then ends the record.
    ASSERT_TRUE(eventually([&] {
        rig.clock->advance(1000);
        return management.server.requestCount() >= 4;
    }));
    ASSERT_TRUE(eventually([&] { return !storedRecords().contains(id) && !trackedRecords().contains(id); }));
    queries = management.queries(kMonAsp);
    ASSERT_EQ(queries.size(), 4);
    EXPECT_TRUE(queries[2].startsWith("id=ABC123&")) << queries[2].toStdString();
    EXPECT_TRUE(queries[3].startsWith("id=ABC123&")) << queries[3].toStdString();
    EXPECT_EQ(finalAnswers->load(), 3);

    // The ended connection's statistics still stand in the node and may be written again: no second
    // report of a delivered connection.
    QVariantMap statistics = rig.node()->objectForKey(QRV_Framework_Connect_Statistics_Key).toMap();
    statistics.insert(QRV_Framework_Statistics_EndTime,
                      statistics.value(QRV_Framework_Statistics_EndTime).toDateTime().addSecs(1));
    TestLogCapture log;
    rig.node()->setObject(statistics, QRV_Framework_Connect_Statistics_Key);
    setReachable(false);
    setReachable(true);
    // Nothing is expected to happen here, so this line in the log is the sign that the tracker has
    // handled the change. Without it the two checks below could pass before the tracker had
    // looked.
    ASSERT_TRUE(log.waitFor(QStringLiteral("Internet reachable: 1"), 30000));
    EXPECT_TRUE(trackedRecords().isEmpty());
    EXPECT_EQ(management.server.requestCount(), 4);
    // Ends the tracker while the rig and the server, which are locals of this test, still exist.
    Tracking::_Reset();
}

// A modem node of the test's own whose connection statistics the test writes.
class TrackingWithoutModem : public ::testing::Test {
protected:
    // The order matters: the bundle is filled before the framework reads it, and the manual clock
    // is installed before a test starts the tracker, so its pauses are measured on that clock from
    // the beginning. A fatal failure here keeps the test body from running.
    void SetUp() override {
        QString error;
        ASSERT_TRUE(management.start(bundle.path(), &error)) << error.toStdString();
        startFramework(bundle.path());
        QRV_Clock::install(clock);
        modem = QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems/m1"));
        publishModemIdentity(modem);
    }
    // The tracker ends before the manual clock is taken away, so its thread does not see the clock
    // change under it.
    void TearDown() override {
        Tracking::_Reset();
        QRV_Clock::install(nullptr);
    }
    // Writes a running connection: start and end are the same moment and there is no disconnect
    // reason. The id is set first so that it is in the node when the statistics arrive.
    void startConnection(const QString& id) {
        modem->setObject(id, QRV_Framework_Connect_ConnectionID_Key);
        const QDateTime now = clock->now();
        modem->setObject(
            QVariantMap{{QRV_Framework_Statistics_StartTime, now}, {QRV_Framework_Statistics_EndTime, now}},
            QRV_Framework_Connect_Statistics_Key);
    }

    // Declared before the server because members are destroyed in reverse order; the directory
    // holding the configuration thus outlives what was set up from it.
    TemporaryBundle bundle;
    ManagementServer management;
    std::shared_ptr<QRV_ManualClock> clock = std::make_shared<QRV_ManualClock>();
    QRV_Framework_StorageRef modem;
    TestLogCapture log;
};

TEST_F(TrackingWithoutModem, FailedSendsWaitTenTenTenThirtyThenThreeHundredSecondsOfTheClock) {
    management.answer(kMonAsp, "server trouble", 500);
    setReachable(true);
    ASSERT_TRUE(Tracking::QRV_Framework_Init());
    startConnection(QStringLiteral("Modem 00000000000000a1"));

    // Entry n is the pause after failure n + 1: failures 1 to 3 wait 10 seconds, 4 to 10 wait 30,
    // and 11 and 12 wait 300.
    const int pauses[] = {10, 10, 10, 30, 30, 30, 30, 30, 30, 30, 300, 300};
    for (int failure = 0; failure < int(std::size(pauses)); ++failure) {
        ASSERT_TRUE(management.server.waitForRequests(failure + 1, 20000)) << "attempt " << failure + 1;
        // The clock may move only after this line is logged. The server counts a request before
        // the tracker has handled the answer, and a clock moved too early would not count towards
        // the new pause.
        ASSERT_TRUE(
            log.waitFor(QStringLiteral("Sending Modem 00000000000000a1 failed (%1): next attempt in %2 s")
                            .arg(failure + 1)
                            .arg(pauses[failure]),
                        20000));
        // Where the pause changes, a millisecond short of it is not yet time.
        if (failure == 0 || pauses[failure] != pauses[failure - 1]) {
            clock->advance(qint64(pauses[failure]) * 1000 - 1);
            EXPECT_FALSE(management.server.waitForRequests(failure + 2, 300))
                << "early after failure " << failure + 1;
            clock->advance(1);
        } else {
            clock->advance(qint64(pauses[failure]) * 1000);
        }
    }
    // Twelve failures and the attempt after the last pause make 13 requests.
    ASSERT_TRUE(management.server.waitForRequests(int(std::size(pauses)) + 1, 20000));
    // The record is still kept after all these failures: none of them makes the tracker give it
    // up.
    EXPECT_TRUE(trackedRecords().contains(QStringLiteral("Modem 00000000000000a1")));
}

// The server's "OK" to a final report comes in any case and may follow blank lines; a page that only
// mentions it keeps the record for the next attempt.
TEST_F(TrackingWithoutModem, AFinalReportAnsweredOkInAnyCaseIsDelivered) {
    struct Row {
        const char* id;
        const char* answer;
        bool delivered;
    };
    // The failing row comes last. Its record stays behind with a retry pending, and no later row
    // has its request count disturbed by it.
    const Row rows[] = {
        {"Modem 00000000000000d1", "ok", true},
        {"Modem 00000000000000d2", "\r\n  Ok\r\n", true},
        {"Modem 00000000000000d3", "<html>token error OK</html>", false},
    };
    // The first report of each connection is given the connection's last two digits as its identifier;
    // the final report is answered by that identifier.
    QMap<QByteArray, QByteArray> finalAnswers;
    // For example "d1" maps to "ok"; the handler finds the answer by the identifier it gave out
    // itself.
    for (const Row& row : rows)
        finalAnswers.insert(QByteArray(row.id).right(2), row.answer);
    management.answer(kMonAsp, [finalAnswers](const TestHttpServer::Request& request) {
        if (request.query.startsWith("id="))
            return TestHttpServer::Response::text(200, finalAnswers.value(parameter(request.query, "id")));
        // The uid is still percent-encoded here, but its last two characters are plain letters and
        // digits, so they are the same as in the id.
        return TestHttpServer::Response::text(200, "<s>" + parameter(request.query, "uid").right(2) + "</s>");
    });
    setReachable(true);
    ASSERT_TRUE(Tracking::QRV_Framework_Init());
    int requests = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const QString id = QString::fromLatin1(row.id);
        startConnection(id);
        // The connection may end only once the identifier has arrived; this keeps the two stages
        // apart and lets the final report carry the identifier.
        ASSERT_TRUE(eventually([&] {
            return trackedRecords().value(id).toMap().value(QRV_Framework_ConnectionInfo_UQEID).toString() ==
                   id.right(2);
        }));
        // The manual clock stands still in this test, so this equals the start time written by
        // startConnection(), and the end lies 5 seconds after it.
        const QDateTime now = clock->now();
        modem->setObject(QVariantMap{{QRV_Framework_Statistics_StartTime, now},
                                     {QRV_Framework_Statistics_EndTime, now.addSecs(5)},
                                     {QRV_Framework_Statistics_DisconnectReason, qint64(1)}},
                         QRV_Framework_Connect_Statistics_Key);
        // The count runs over all rows, giving 2, 4 and 6, because the server keeps the requests
        // of earlier rows.
        requests += 2;
        ASSERT_TRUE(management.server.waitForRequests(requests, 30000));
        EXPECT_TRUE(management.queries(kMonAsp).last().startsWith("id=" + id.right(2).toLatin1() + "&"));
        if (row.delivered) {
            EXPECT_TRUE(eventually([&] {
                return !trackedRecords().contains(id) && !storedRecords().contains(id);
            })) << "delivered: the record is gone";
        } else {
            // Waits until the refusal has been handled. Before that the record would be present in
            // any case and the two checks would prove nothing.
            EXPECT_TRUE(log.waitFor(QStringLiteral("Sending %1 failed (1)").arg(id), 30000));
            EXPECT_TRUE(trackedRecords().contains(id));
            EXPECT_TRUE(storedRecords().contains(id)) << "kept for the next attempt";
        }
    }
}

TEST_F(TrackingWithoutModem, ADueRetryGoesOutWhileTheInternetIsReportedDown) {
    management.answer(kMonAsp, "", 200); // an empty answer is no answer
    setReachable(true);
    ASSERT_TRUE(Tracking::QRV_Framework_Init());
    startConnection(QStringLiteral("Modem 00000000000000b2"));
    ASSERT_TRUE(management.server.waitForRequests(1, 20000));
    // The retry has to be scheduled before the internet goes down, otherwise the test would not
    // show that a pending one is still sent.
    ASSERT_TRUE(log.waitFor(QStringLiteral("next attempt in 10 s"), 20000));
    setReachable(false);
    // The new answer is set before the clock moves, since the retry leaves as soon as its 10000
    // milliseconds are over.
    management.answer(kMonAsp, "<s>77</s>");
    clock->advance(10000);
    ASSERT_TRUE(management.server.waitForRequests(2, 20000));
    ASSERT_TRUE(eventually([&] {
        return trackedRecords()
                   .value(QStringLiteral("Modem 00000000000000b2"))
                   .toMap()
                   .value(QRV_Framework_ConnectionInfo_UQEID) == QStringLiteral("77");
    }));
}

TEST_F(TrackingWithoutModem, WLANConnectionsTheApplicationKeepsPrivateAreNeverSentAndGoWhenTheyEnd) {
    setReachable(true);
    management.answer(kMonAsp, "<s>1</s>");
    ASSERT_TRUE(Tracking::QRV_Framework_Init());
    const QRV_Framework_StorageRef wlan = QRV_Framework_Storage::Class_CreateNode(QRV_Framework_WLAN_Node);
    // The network is published before the traffic record, so its signal strength is there when the
    // tracker makes its record: 0.5 becomes 50.
    wlan->setObject(QVariantMap{{QRV_Framework_WLAN_SSID_Key, QStringLiteral("Café & Bar=1")},
                                {QRV_Framework_WLAN_RSSI_Key,
                                 QVariantMap{{QRV_Framework_SignalStrength_Percent_Key, 0.5}}}},
                    QRV_Framework_WLAN_CurrentNetwork_Key);
    const QDateTime start = clock->now();
    QVariantMap traffic{{QRV_Framework_Statistics_StartTime, start},
                        {QRV_Framework_Statistics_EndTime, start},
                        {QRV_Framework_WLAN_SSID_Key, QStringLiteral("Café & Bar=1")},
                        {QRV_Framework_WLAN_ConnectionID_Key, QStringLiteral("WLAN 1")}};
    wlan->setObject(traffic, QRV_Framework_WLAN_Traffic_Key);
    ASSERT_TRUE(eventually([&] { return trackedRecords().contains(QStringLiteral("WLAN 1")); }));
    const QVariantMap record = trackedRecords().value(QStringLiteral("WLAN 1")).toMap();
    EXPECT_TRUE(record.value(QRV_Framework_ConnectionInfo_Private).toBool()) << "no project allows it";
    EXPECT_EQ(record.value(QRV_Framework_ConnectionInfo_SignalStrength).toLongLong(), 50);
    EXPECT_EQ(record.value(QRV_Framework_ConnectionInfo_WLAN).toLongLong(), 1);

    // The association ended without this program asking: no reason of the program's in "/WLAN", only
    // the final traffic record's.
    traffic.insert(QRV_Framework_Statistics_EndTime, start.addSecs(30));
    // The reason is 0 and the record must still go, so an end without a reason of the program's
    // counts as an end.
    traffic.insert(QRV_Framework_Statistics_DisconnectReason, qint64(0));
    wlan->setObject(traffic, QRV_Framework_WLAN_Traffic_Key);
    ASSERT_TRUE(eventually([&] { return trackedRecords().isEmpty() && storedRecords().isEmpty(); }));
    // The internet was up the whole time and the server had an answer ready, so the absence of
    // requests comes from the record being private and not from a connection that was down.
    EXPECT_EQ(management.server.requestCount(), 0);
}

TEST_F(TrackingWithoutModem, StoredRecordsOfTheWrongKindAreDroppedWithALogLine) {
    const QVariantMap good{{QRV_Framework_ConnectionInfo_ConnectionID, QStringLiteral("Modem 1")},
                           {QRV_Framework_ConnectionInfo_StartTime, clock->now()}};
    // Written before the tracker starts, because it loads the file then. "Modem 2" is a string in
    // place of a dictionary; "Modem 3" is a dictionary, but with a number as its identifier.
    ASSERT_TRUE(QRV_PropertyList::writeFile(
        QRV_Framework_UserFilePath(QRV_Framework_ConnectionTracking_FileName),
        QVariantMap{
            {QStringLiteral("Modem 1"), good},
            {QStringLiteral("Modem 2"), QStringLiteral("not a record")},
            {QStringLiteral("Modem 3"), QVariantMap{{QRV_Framework_ConnectionInfo_UQEID, qint64(5)}}}}));
    // Keeps the surviving record from being sent while the table is examined.
    setReachable(false);
    ASSERT_TRUE(Tracking::QRV_Framework_Init());
    // Read once without polling: the file must be loaded by the time QRV_Framework_Init() returns.
    EXPECT_EQ(trackedRecords().keys(), QStringList{QStringLiteral("Modem 1")});
    EXPECT_EQ(log.count(QStringLiteral("Dropping connection record Modem 2")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Dropping connection record Modem 3")), 1);

    // A file that is no dictionary at all starts an empty table.
    Tracking::_Reset();
    QFile file(QRV_Framework_UserFilePath(QRV_Framework_ConnectionTracking_FileName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A readable property list whose root is an array, so the wrong kind of content is tested and
    // not a file that cannot be parsed.
    file.write("<plist><array><string>x</string></array></plist>");
    file.close();
    ASSERT_TRUE(Tracking::QRV_Framework_Init());
    EXPECT_TRUE(trackedRecords().isEmpty());
}

TEST_F(TrackingWithoutModem, QuittingCancelsTheRequestUnderWay) {
    TestHttpServer::Response slow = TestHttpServer::Response::text(200, "<s>1</s>");
    // The delay is far longer than the 5 seconds allowed below, so a tracker that waited for the
    // answer would clearly fail the test.
    slow.delayMs = 40000;
    management.answer(kMonAsp, [slow](const TestHttpServer::Request&) { return slow; });
    setReachable(true);
    ASSERT_TRUE(Tracking::QRV_Framework_Init());
    startConnection(QStringLiteral("Modem 00000000000000c3"));
    // The request must have reached the server before the reset; otherwise there might be nothing
    // under way to cancel.
    ASSERT_TRUE(management.server.waitForRequests(1, 20000));
    // Measures real time, since the installed manual clock does not move by itself.
    QElapsedTimer took;
    took.start();
    Tracking::_Reset();
    EXPECT_LT(took.elapsed(), 5000) << "the thread ended without waiting for the answer";
    // Cancelling counts neither as delivery nor as a reason to drop the record: it stays in the
    // file for the next start.
    EXPECT_TRUE(storedRecords().contains(QStringLiteral("Modem 00000000000000c3")));
}

} // namespace
