// From the check to the restart against an update server over HTTPS on 127.0.0.1 whose certificate
// authority the test made: the check thread asks, the answer is merged and saved by the root command,
// the archive (signed with a key the test made; the bundle carries its public half) is downloaded,
// stored, verified and installed into the test's bundle by the root command, and the program restarts
// into the installed executable once it has ended. A tampered archive is refused and changes nothing.
#include "SubApp/Update/UpdateTestKit.h"

#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_FirstPaint.h"
#include "Core/QRV_Framework_Globals.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Project/QRV_Framework_Restart.h"
#include "SubApp/Update/QRV_Framework_Update_Base.h"
#include "SubApp/Update/QRV_Framework_Update_Check.h"

#include "support/ForkedRun.h"
#include "support/TestCertificates.h"
#include "support/TestHttpServer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>

#include <future>

namespace update_end_to_end_test {

using namespace UpdateTestKit;
using Member = UpdateArchiveMaker::Member;

class TestUpdater : public QRV_Framework_Update_Base {
public:
    bool IsOurUpdate(const QRV_Framework_StorageRef&) override { return true; }
};

class UpdateEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        certificates = TestCertificates::make();
        ASSERT_TRUE(certificates.isValid());
        ASSERT_TRUE(server.setTls(certificates.chainPem(), certificates.leafKeyPem));
        ASSERT_TRUE(server.start());
        const QString base = server.url("/").toString();
        rig = std::make_unique<Rig>(QStringList{base + "updatecheck2.asp?"},
                                    QStringList{base + "updateMon2.asp?"});
        writeFile(rig->bundle + "/Contents/Resources/TestCA.pem", certificates.caPem);
        // The server's authority is trusted only through the bundle's configuration.
        ASSERT_TRUE(QRV_PropertyList::writeFile(
            rig->bundle + "/Contents/Resources/ManagementServer.plist",
            QVariantMap{{"Update Check", QVariantList{base + "updatecheck2.asp?"}},
                        {"Usage Tracking", QVariantList{base + "updateMon2.asp?"}},
                        {"Certificate Authorities", "TestCA.pem"}}));
        writeFile(executable(), "#!/bin/sh\nexit 0\n");
        QRV_Framework_Root_Storage->setObject(true, QRV_Framework_Update_InternetKey);
        QRV_Framework_Update_Base::SetTrackingSender(
            [this](const QString& params, const QString&, const QStringList& urls) {
                reports << urls.value(0) + params;
            });
        _QRV_Framework_Restart_Clear();
    }
    void TearDown() override {
        QRV_Framework_FirstPaint_Done();
        QRV_Framework_Update_Check::_Reset();
        QRV_Framework_Update_Base::SetTrackingSender(nullptr);
    }

    QString executable() const { return rig->bundle + "/Contents/MacOS/Test"; }
    QString marker() const { return rig->env.root() + "/restarted"; }

    void offer(const QByteArray& archive) {
        const QByteArray link = server.url("/archive/42").toString().toUtf8();
        server.route("GET", "/updatecheck2.asp",
                     TestHttpServer::Response::text(
                         200, "<FILE><ID>42</ID><D>New version</D><L>" + link + "</L><U>trk42</U><S>" +
                                  QByteArray::number((archive.size() + 1023) / 1024) +
                                  "</S><T>0</T><ub>0</ub></FILE>"));
        server.route("GET", "/archive/42",
                     TestHttpServer::Response::text(200, archive, "application/octet-stream"));
    }

    // The check thread's "Check Now", as the update window's button sends it.
    void checkNow() {
        ASSERT_TRUE(QRV_Framework_Update_Check::QRV_Framework_Init());
        const auto checker = QRV_Framework_Update_Check::Instance();
        ASSERT_TRUE(checker);
        const QVariant reply =
            checker->QRV_Framework_Thread_RunCommand({{"Command", QRV_Framework_Update_CheckNow_Command}});
        EXPECT_TRUE(QRV::isDictionary(reply));
    }

    void run(TestUpdater& engine) {
        engine.RefreshUpdateList();
        ASSERT_EQ(engine.GetMyUpdates(), QStringList{"Update: 0000002a"});
        ASSERT_TRUE(engine.RunUpdates());
        QElapsedTimer timer;
        timer.start();
        while (engine.IsRunning() && timer.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(engine.IsRunning());
    }

    TestCertificates certificates;
    TestHttpServer server;
    std::unique_ptr<Rig> rig;
    QStringList reports;
};

TEST_F(UpdateEndToEnd, CheckDownloadVerifyInstallAndRestartIntoTheNewProgram) {
    const QByteArray script = "#!/bin/sh\necho restarted > '" + marker().toUtf8() + "'\n";
    offer(rig->maker.signedArchive({Member{"Contents/MacOS/Test", {}, script, 0755},
                                    Member{"Contents/Resources/Version.txt", {}, "2", 0644}}));
    checkNow();
    const auto entry = QRV_Framework_Update_Entry("Update: 0000002a");
    ASSERT_TRUE(entry) << "the answer was merged";
    EXPECT_EQ(entry->objectForKey("Title"), "New version");
    EXPECT_TRUE(rig->updatesXML().contains("Update: 0000002a")) << "and saved by the root command";
    const auto check = server.requests().at(0);
    EXPECT_TRUE(check.query.startsWith("v=2&pid=77&vid=5&build=260304.050607&os="))
        << check.query.constData();

    TestUpdater engine;
    run(engine);
    EXPECT_EQ(entry->objectForKey("Status").toInt(), 3);
    EXPECT_EQ(readFile(executable()), script) << "installed into the bundle by the root command";
    EXPECT_EQ(readFile(rig->bundle + "/Contents/Resources/Version.txt"), "2");
    EXPECT_FALSE(QFileInfo::exists(rig->updatesFolder() + "/Update: 0000002a")) << "the archive is removed";
    EXPECT_EQ(reports.size(), 3);
    EXPECT_TRUE(
        reports.value(2).endsWith("updateMon2.asp?id=trk42&r=9&d=" + reports.value(2).section("&d=", 1)));
    ASSERT_TRUE(QRV_Framework_Restart_IsPending());

    // The end of the program's main: the new program starts once this process has ended.
    const ForkedRun ended = ForkedRun::run([] {
        if (!QRV_Framework_Restart_ExecuteIfPending()) std::_Exit(3);
    });
    EXPECT_TRUE(ended.exited && ended.exitCode == 0);
    QElapsedTimer timer;
    timer.start();
    // The new program makes the file and then writes it: on a busy machine the two come apart.
    while (readFile(marker()) != "restarted\n" && timer.elapsed() < 10000)
        QThread::msleep(20);
    EXPECT_EQ(readFile(marker()), "restarted\n") << "the installed executable ran";
}

TEST_F(UpdateEndToEnd, TamperedArchiveIsRefusedAndNothingChanges) {
    QByteArray archive =
        rig->maker.signedArchive({Member{"Contents/MacOS/Test", {}, "#!/bin/sh\nrm -rf /\n", 0755}});
    archive[archive.size() / 2] = char(archive[archive.size() / 2] ^ 1);
    offer(archive);
    checkNow();
    const QByteArray before = readFile(executable());
    TestUpdater engine;
    run(engine);
    const auto entry = QRV_Framework_Update_Entry("Update: 0000002a");
    EXPECT_EQ(entry->objectForKey("Status").toInt(), 2) << "downloaded, not installed";
    EXPECT_EQ(readFile(executable()), before);
    EXPECT_FALSE(QRV_Framework_Restart_IsPending());
    EXPECT_TRUE(reports.last().contains("&r=6"));
}

TEST_F(UpdateEndToEnd, ErrorOrPortalPageRemovesNothing) {
    offer(rig->maker.signedArchive({Member{"Contents/Resources/Version.txt", {}, "2", 0644}}));
    checkNow();
    ASSERT_TRUE(QRV_Framework_Update_Entry("Update: 0000002a"));
    const int saves = rig->saves();
    const QByteArray xml = rig->updatesXML();
    const QVariant lastChecked =
        QRV_Framework_Storage::Class_GetNode("/Updater")->objectForKey("Last Checked");

    // Each failed check leaves why it failed for the window to say.
    const struct {
        TestHttpServer::Response page;
        int reason;
        QVariant detail;
    } pages[] = {
        {TestHttpServer::Response::text(503, "<FILE><ID>1</ID></FILE>"), QRV_Framework_Update_Failure_Status,
         QRV::number(503)},
        {TestHttpServer::Response::text(200, "<html><body>Please log in to the hotspot</body></html>",
                                        "text/html"),
         QRV_Framework_Update_Failure_Unreadable, QVariant()},
        {TestHttpServer::Response::text(204, ""), QRV_Framework_Update_Failure_Status, QRV::number(204)},
    };
    const auto updater = QRV_Framework_Storage::Class_GetNode("/Updater");
    for (const auto& c : pages) {
        server.route("GET", "/updatecheck2.asp", c.page);
        EXPECT_TRUE(QRV::isDictionary(QRV_Framework_Update_Check::Instance()->QRV_Framework_Thread_RunCommand(
            {{"Command", QRV_Framework_Update_CheckNow_Command}})));
        EXPECT_TRUE(QRV_Framework_Update_Entry("Update: 0000002a")) << c.page.status;
        EXPECT_FALSE(QRV_Framework_Update_Entry("Update: 00000001")) << c.page.status;
        const QVariantMap failure = updater->objectForKey(QRV_Framework_Update_LastCheckFailure_Key).toMap();
        EXPECT_EQ(failure.value(QRV_Framework_Update_FailureReason_Key).toInt(), c.reason) << c.page.status;
        EXPECT_TRUE(QRV::equal(failure.value(QRV_Framework_Update_FailureDetail_Key), c.detail))
            << c.page.status;
        EXPECT_TRUE(QRV::isDate(failure.value(QRV_Framework_Update_FailureDate_Key)));
    }
    EXPECT_EQ(rig->saves(), saves);
    EXPECT_EQ(rig->updatesXML(), xml);
    EXPECT_TRUE(QRV::equal(QRV_Framework_Storage::Class_GetNode("/Updater")->objectForKey("Last Checked"),
                           lastChecked));

    // A server that takes no connection: the transport's reason is kept. A good answer clears it all.
    const QString address = server.url("/").toString();
    server.stop();
    EXPECT_TRUE(QRV::isDictionary(QRV_Framework_Update_Check::Instance()->QRV_Framework_Thread_RunCommand(
        {{"Command", QRV_Framework_Update_CheckNow_Command}})));
    const QVariantMap unreachable = updater->objectForKey(QRV_Framework_Update_LastCheckFailure_Key).toMap();
    EXPECT_EQ(unreachable.value(QRV_Framework_Update_FailureReason_Key).toInt(),
              QRV_Framework_Update_Failure_Unreachable);
    EXPECT_FALSE(unreachable.value(QRV_Framework_Update_FailureDetail_Key).toString().isEmpty())
        << address.toStdString();
}

// The daily check: only a change of the no-roaming key to YES counts, at most one answered check a
// calendar day, none while automatic updates are off; "Check Now" always asks.
TEST_F(UpdateEndToEnd, DailyCheckOnNonRoamingInternet) {
    offer(rig->maker.signedArchive({Member{"Contents/Resources/Version.txt", {}, "2", 0644}}));
    auto clock = std::make_shared<QRV_ManualClock>(QDateTime(QDate(2026, 6, 1), QTime(9, 0), Qt::UTC));
    QRV_Clock::install(clock);
    QRV_Framework_Preferences->setObject(true, QRV_Framework_Update_EnableAutoUpdate_Key);
    ASSERT_TRUE(QRV_Framework_Update_Check::QRV_Framework_Init());
    const auto checker = QRV_Framework_Update_Check::Instance();
    int expected = 0;
    // The thread serves its queue in order: once an invocation queued after the change has run, the
    // notification before it has been handled.
    auto settle = [&] {
        auto done = std::make_shared<std::promise<void>>();
        checker->QRV_Framework_Thread_Invoke([done] { done->set_value(); });
        ASSERT_EQ(done->get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    };
    auto step = [&](bool reachable, bool autoCheck, const char* what) {
        QRV_Framework_Root_Storage->setObject(reachable, QRV_Framework_Update_InternetDetectKey);
        settle();
        expected += autoCheck ? 1 : 0;
        EXPECT_EQ(server.requestCount(), expected) << what;
    };
    step(true, true, "non-roaming internet arrives: the day's check");
    step(true, false, "the same value again is no change");
    step(false, false, "internet goes");
    step(true, false, "back on the same day: checked already");
    clock->advance(24 * 3600 * 1000);
    step(false, false, "a day later, internet goes");
    step(true, true, "and comes back: the new day's check");
    QRV_Framework_Preferences->setObject(false, QRV_Framework_Update_EnableAutoUpdate_Key);
    clock->advance(24 * 3600 * 1000);
    step(false, false, "automatic updates off");
    step(true, false, "no automatic check");
    checker->QRV_Framework_Thread_RunCommand({{"Command", QRV_Framework_Update_CheckNow_Command}});
    EXPECT_EQ(server.requestCount(), ++expected) << "Check Now asks all the same";

    // A check the server did not answer is tried again at the next change, the same day.
    QRV_Framework_Preferences->setObject(true, QRV_Framework_Update_EnableAutoUpdate_Key);
    clock->advance(24 * 3600 * 1000);
    server.route("GET", "/updatecheck2.asp", TestHttpServer::Response::text(503, "busy"));
    step(false, false, "internet goes");
    step(true, true, "the day's check, not answered");
    step(false, false, "internet goes again");
    step(true, true, "tried again");
    QRV_Clock::install(nullptr);
}

// The start's daily check waits for the main window's first paint and is made right after it; when the
// program learns that there is no window to draw it asks at once, and a window that is never drawn holds
// it back no longer than the deadline.
TEST_F(UpdateEndToEnd, TheStartsDailyCheckWaitsForTheFirstPaint) {
    offer(rig->maker.signedArchive({Member{"Contents/Resources/Version.txt", {}, "2", 0644}}));
    auto clock = std::make_shared<QRV_ManualClock>(QDateTime(QDate(2026, 6, 1), QTime(9, 0), Qt::UTC));
    QRV_Clock::install(clock);
    QRV_Framework_Preferences->setObject(true, QRV_Framework_Update_EnableAutoUpdate_Key);
    ASSERT_TRUE(QRV_Framework_Update_Check::QRV_Framework_Init());
    const auto checker = QRV_Framework_Update_Check::Instance();
    // A first exchange loads libcurl and TLS: later ones take a fraction of the waits below.
    checker->QRV_Framework_Thread_RunCommand({{"Command", QRV_Framework_Update_CheckNow_Command}});
    ASSERT_EQ(server.requestCount(), 1);
    // The thread serves its queue in order: once an invocation queued now has run, what came before has.
    const auto settle = [&] {
        auto done = std::make_shared<std::promise<void>>();
        checker->QRV_Framework_Thread_Invoke([done] { done->set_value(); });
        ASSERT_EQ(done->get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    };
    const auto askedWithin = [&](int before, std::chrono::milliseconds limit) {
        QElapsedTimer timer;
        timer.start();
        while (server.requestCount() == before && timer.elapsed() < limit.count())
            QThread::msleep(10);
        return server.requestCount() > before;
    };
    enum class Window { DrawnLater, NoneToDraw, NeverDrawn };
    struct Case {
        const char* what;
        Window window;
        int deadlineMs;
    };
    const Case cases[] = {
        {"the window is drawn after a while", Window::DrawnLater, 600000},
        {"the window set could not be built", Window::NoneToDraw, 600000},
        {"the window is never drawn", Window::NeverDrawn, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last check has ended (its answer stamped) before the day changes, and the change to NO is
        // handled on its own, not merged with the YES below.
        settle();
        clock->advance(24 * 3600 * 1000);
        QRV_Framework_Root_Storage->setObject(false, QRV_Framework_Update_InternetDetectKey);
        settle();
        const int before = server.requestCount();
        QElapsedTimer sinceStart;
        sinceStart.start();
        QRV_Framework_FirstPaint_Expect(c.deadlineMs);
        if (c.window == Window::NoneToDraw) QRV_Framework_FirstPaint_Done();
        QRV_Framework_Root_Storage->setObject(true, QRV_Framework_Update_InternetDetectKey);
        switch (c.window) {
        case Window::DrawnLater:
            EXPECT_FALSE(askedWithin(before, std::chrono::milliseconds(1500))) << "asked before the paint";
            QRV_Framework_FirstPaint_Done();
            EXPECT_TRUE(askedWithin(before, std::chrono::seconds(60))) << "not asked after the paint";
            break;
        case Window::NoneToDraw:
            // Long before the deadline.
            EXPECT_TRUE(askedWithin(before, std::chrono::seconds(60)));
            break;
        case Window::NeverDrawn:
            EXPECT_TRUE(askedWithin(before, std::chrono::seconds(60)));
            EXPECT_GE(sinceStart.elapsed(), c.deadlineMs) << "asked before the deadline";
            break;
        }
        EXPECT_EQ(server.requestCount(), before + 1);
        QRV_Framework_FirstPaint_Done();
    }
    QRV_Clock::install(nullptr);
}

} // namespace update_end_to_end_test
