// The update engine over real HTTP on 127.0.0.1 and the real root commands on a bundle of the test's own:
// resuming a stored part with "Range", a 206 appended and a 200 never; a run of three updates whose second
// archive is tampered with (statuses 3/2/2, no restart, the reports in order, the bundle with the first
// update only); an archive whose length disagrees with its "Size" refused before it is stored.
#include "SubApp/Update/UpdateTestKit.h"

#include "Project/QRV_Framework_Restart.h"
#include "SubApp/Update/QRV_Framework_Update_Base.h"
#include "SubApp/Update/QRV_Framework_Update_Silent.h"

#include "support/TestHttpServer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QRandomGenerator>

namespace update_engine_test {

using namespace UpdateTestKit;
using Member = UpdateArchiveMaker::Member;

// An updater that takes every entry, installs without asking unless told to stop at the confirmation,
// and keeps what the base class would only show.
class TestUpdater : public QRV_Framework_Update_Base {
public:
    bool IsOurUpdate(const QRV_Framework_StorageRef&) override { return true; }
    // Reached once the downloads are over. The count tells a waiting test that this point has
    // come, and going straight to InstallUpdates takes the place of the user's consent.
    void StartInstallConfirmSheet() override {
        confirmations++;
        if (!stopAtConfirmation) InstallUpdates();
    }
    // Notes the operation that failed, then passes it on so that the base class still does its own
    // handling.
    void UpdateFailed(int operation) override {
        failures << operation;
        QRV_Framework_Update_Base::UpdateFailed(operation);
    }
    bool stopAtConfirmation = false;
    int confirmations = 0;
    QList<int> failures;
};

struct Report {
    QString params;
    QString key;
};

class UpdateEngine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        // The sender is shared by all updaters and the lambda captures this fixture, so TearDown
        // takes it out again before the fixture goes. The addresses are dropped because these
        // tests compare only parameters and keys.
        QRV_Framework_Update_Base::SetTrackingSender(
            [this](const QString& params, const QString& key, const QStringList&) {
                reports.append({params, key});
            });
        // A pending restart outlives a single test, and one left over would spoil the checks on
        // QRV_Framework_Restart_IsPending.
        _QRV_Framework_Restart_Clear();
    }
    void TearDown() override { QRV_Framework_Update_Base::SetTrackingSender(nullptr); }

    // Publishes the archive on the server and creates the matching list entry. Number 1 gives the
    // path "/a1" and the key "Update: 00000001"; the number is written in the key as eight
    // hexadecimal digits.
    QRV_Framework_StorageRef addEntry(quint32 number, const QByteArray& archive, const QString& tracking) {
        const QString key = QRV_Framework_Update_MakeKey(number);
        const QString path = QStringLiteral("/a%1").arg(number);
        server.route("GET", path.toLatin1(),
                     TestHttpServer::Response::text(200, archive, "application/octet-stream"));
        // "Size" is the length rounded up to whole kibibytes: 5000 bytes give (5000 + 1023) / 1024
        // = 5, so 5120. The engine therefore has to accept an archive somewhat shorter than its
        // "Size".
        QVariantMap elements{{"ID", key},
                             {"Link", server.url(path).toString()},
                             {"Size", (archive.size() + 1023) / 1024 * 1024},
                             {"Last Seen", QDateTime::currentDateTimeUtc()}};
        // With an empty argument the key is left out altogether, so the entry has no tracking ID
        // rather than an empty one.
        if (!tracking.isEmpty()) elements.insert("Tracking ID", tracking);
        return updater->GetNode(key, true, elements, false);
    }

    // Runs the event loop until the run ended (or 30 seconds passed).
    void runToEnd(TestUpdater& engine) {
        QElapsedTimer timer;
        timer.start();
        // The engine's work comes back through the event loop, so waiting without processing
        // events would stall the run. The time limit turns a hang into a failed check.
        while (engine.IsRunning() && timer.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Answers still queued for the main thread.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_FALSE(engine.IsRunning()) << "the run did not end";
    }

    // Shortens each report to "tracking ID:code". "Update Tracking " is 16 characters long, so
    // mid(16) leaves "t1"; the code is what stands between "&r=" and the next "&". Parameters with
    // "&r=5&d=2" thus become "t1:5".
    QStringList codes() const {
        QStringList list;
        for (const Report& r : reports)
            list << r.key.mid(16) + ":" + r.params.section("&r=", 1).section('&', 0, 0);
        return list;
    }

    // Members are built in the order they are declared, so the rig's environment exists before
    // makeUpdaterNode runs, and it is destroyed after the others.
    Rig rig;
    QRV_Framework_StorageRef updater = makeUpdaterNode();
    TestHttpServer server;
    QList<Report> reports;
};

// The fixed seed gives the same bytes in every run, and bytes without a pattern make a misplaced
// or doubled piece show up in a comparison. The uninitialized buffer is filled completely by the
// loop.
QByteArray noise(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char& c : bytes)
        c = char(generator.generate());
    return bytes;
}

TEST_F(UpdateEngine, ResumesAStoredPartWithRangeAndNeverAppendsAWholeBody) {
    const struct {
        bool serverHonoursRange;
        int status;
    } cases[] = {{true, 206}, {false, 200}};
    // That is 1348576 bytes: the stored mebibyte and 300000 still to fetch.
    const QByteArray archive = noise(1048576 + 300000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const QRV_Framework_StorageRef entry = addEntry(1, archive, "t1");
        auto response = TestHttpServer::Response::text(200, archive, "application/octet-stream");
        // With ranges honoured the server sends the missing 300000 bytes as a 206; otherwise it
        // sends the whole archive as a 200. This route replaces the one addEntry made.
        response.acceptRanges = c.serverHonoursRange;
        server.route("GET", "/a1", response);
        // Requests of the previous round must not count in the check for exactly one.
        server.clearRequests();
        // An earlier attempt stored the first mebibyte.
        ASSERT_TRUE(
            QRV_Framework_Update_SaveData(archive.left(1048576), entry->objectForKey("ID").toString()));

        TestUpdater engine;
        // Noise carries no signature and could not be installed, so the run is held at the
        // confirmation, where the stored file can be inspected.
        engine.stopAtConfirmation = true;
        engine.RefreshUpdateList();
        ASSERT_TRUE(engine.RunUpdates());
        EXPECT_FALSE(engine.RunUpdates()) << "one run at a time";
        QElapsedTimer timer;
        timer.start();
        while (engine.confirmations == 0 && timer.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

        ASSERT_EQ(server.requestCount(), 1);
        // Byte positions start at 0, so the first missing byte has the same number as the length
        // already stored.
        EXPECT_EQ(server.requests().at(0).header("Range"), "bytes=1048576-");
        // Appending the body of the 200 to the part would have made 1048576 + 1348576 = 2397152
        // bytes.
        EXPECT_EQ(readFile(rig.updatesFolder() + "/Update: 00000001"), archive)
            << "the archive, neither short nor with a whole body appended to the part";
        EXPECT_EQ(entry->objectForKey("Status").toInt(), 2);
        EXPECT_GE(entry->objectForKey("Download Duration").toDouble(), 0.0);
        EXPECT_FALSE(entry->objectForKey("Downloaded Data").isValid());
        // The run is still held at the confirmation. It is ended and its entry removed because the
        // next round adds an entry under the same key.
        engine.CancelUpdates();
        updater->RemoveChild(entry->GetNodeName());
    }
}

TEST_F(UpdateEngine, ThreeUpdatesWithTheSecondRefusedAtInstallStopBeforeTheThirdAndDoNotRestart) {
    const QString app = rig.bundle + "/Contents/MacOS/Test";
    writeFile(app, "version 1");
    const QByteArray first = rig.maker.signedArchive({Member{"Contents/MacOS/Test", {}, "version 2", 0755}});
    // Changing one byte leaves the length alone, so this archive passes the check against "Size"
    // and is stored like the others. The refusal comes only when it is to be installed.
    QByteArray second = rig.maker.signedArchive({Member{"Contents/Resources/Evil.txt", {}, "second", 0644}});
    second[10] = char(second[10] ^ 0x55); // tampered with on the way: the signature no longer holds
    const QByteArray third =
        rig.maker.signedArchive({Member{"Contents/Resources/Third.txt", {}, "third", 0644}});
    const auto a = addEntry(1, first, "t1");
    const auto b = addEntry(2, second, "t2");
    const auto c = addEntry(3, third, "t3");

    TestUpdater engine;
    engine.RefreshUpdateList();
    ASSERT_EQ(engine.GetMyUpdates().size(), 3);
    ASSERT_TRUE(engine.RunUpdates());
    runToEnd(engine);

    EXPECT_EQ(a->objectForKey("Status").toInt(), 3);
    EXPECT_EQ(b->objectForKey("Status").toInt(), 2);
    EXPECT_EQ(c->objectForKey("Status").toInt(), 2);
    // The third update is never tried, so it stays at status 2 and adds no failure.
    EXPECT_EQ(engine.failures, QList<int>{QRV_Framework_Update_Base::Operation_Install});
    EXPECT_FALSE(QRV_Framework_Restart_IsPending()) << "no restart after a failed installation";
    // All downloads come before the first installation. Code 3 precedes a download's outcome, 5
    // follows a stored archive, 9 an installed one and 6 a refused one; t3 has nothing after its 5
    // because the run stopped at t2.
    EXPECT_EQ(codes(), QStringList({"t1:3", "t1:5", "t2:3", "t2:5", "t3:3", "t3:5", "t1:9", "t2:6"}));
    EXPECT_TRUE(reports.at(1).params.contains("&d=")) << "a stored archive reports its download time";
    EXPECT_FALSE(reports.at(0).params.contains("&d="));
    EXPECT_EQ(reports.at(0).key, "Update Tracking t1");

    EXPECT_EQ(readFile(app), "version 2") << "the first update is installed";
    EXPECT_FALSE(QFile::exists(rig.bundle + "/Contents/Resources/Evil.txt"))
        << "the tampered one changed nothing";
    EXPECT_FALSE(QFile::exists(rig.bundle + "/Contents/Resources/Third.txt"));
    // One command for the first update and one for the refused second.
    EXPECT_EQ(rig.privileged->commands().count("Install Update"), 2);

    // The saved list has the statuses the entries reached.
    const QByteArray xml = rig.updatesXML();
    EXPECT_TRUE(xml.contains("Update: 00000003")) << xml.constData();
}

TEST_F(UpdateEngine, EntryWithoutTrackingIDIsInstalledWithoutReportsAndRestarts) {
    const QByteArray archive =
        rig.maker.signedArchive({Member{"Contents/Resources/New.txt", {}, "new", 0644}});
    const auto entry = addEntry(5, archive, QString());
    TestUpdater engine;
    engine.RefreshUpdateList();
    ASSERT_TRUE(engine.RunUpdates());
    runToEnd(engine);
    EXPECT_EQ(entry->objectForKey("Status").toInt(), 3);
    EXPECT_EQ(readFile(rig.bundle + "/Contents/Resources/New.txt"), "new");
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_TRUE(QRV_Framework_Restart_IsPending()) << "installed: the program restarts after its quit";
}

TEST_F(UpdateEngine, ArchiveWhoseLengthDisagreesWithItsSizeIsNotKept) {
    const QByteArray archive =
        rig.maker.signedArchive({Member{"Contents/Resources/New.txt", {}, "new", 0644}});
    const auto entry = addEntry(6, archive, "t6");
    // The claimed size is at least 39 KiB beyond the real length, far more than rounding explains.
    // An archive of 1500 bytes would claim (1 + 40) * 1024 = 41984 instead of 2048.
    entry->setObject(qint64(archive.size() / 1024 + 40) * 1024, "Size");
    TestUpdater engine;
    engine.RefreshUpdateList();
    ASSERT_TRUE(engine.RunUpdates());
    runToEnd(engine);
    EXPECT_EQ(entry->objectForKey("Status").toInt(), 0);
    EXPECT_EQ(engine.failures, QList<int>{QRV_Framework_Update_Base::Operation_Download});
    // Code 4 is the failed download, and no installation code follows it.
    EXPECT_EQ(codes(), QStringList({"t6:3", "t6:4"}));
    EXPECT_EQ(readFile(rig.updatesFolder() + "/Update: 00000006"), QByteArray())
        << "the next attempt starts over";
    EXPECT_FALSE(QFile::exists(rig.bundle + "/Contents/Resources/New.txt"));
    EXPECT_FALSE(QRV_Framework_Restart_IsPending());
}

TEST_F(UpdateEngine, ServerErrorPageIsAFailedDownloadAndKeepsTheStoredPart) {
    const QByteArray archive = noise(5000);
    const auto entry = addEntry(7, archive, "t7");
    ASSERT_TRUE(QRV_Framework_Update_SaveData(archive.left(1000), "Update: 00000007"));
    // Replaces the route made by addEntry, so the attempt to fetch the rest meets an error. Unlike
    // an archive of the wrong length, this says nothing against the bytes already stored, and they
    // are kept.
    server.route("GET", "/a7", TestHttpServer::Response::text(503, "<html>busy</html>", "text/html"));
    TestUpdater engine;
    engine.RefreshUpdateList();
    ASSERT_TRUE(engine.RunUpdates());
    runToEnd(engine);
    EXPECT_EQ(codes(), QStringList({"t7:3", "t7:4"}));
    EXPECT_EQ(entry->objectForKey("Status").toInt(), 0);
    EXPECT_EQ(readFile(rig.updatesFolder() + "/Update: 00000007"), archive.left(1000))
        << "the part stays for the next attempt; the error page is not stored";
}

TEST_F(UpdateEngine, SilentUpdaterInstallsOnlySilentUpdatesInTheBackgroundAndDoesNotRestartUnasked) {
    const QByteArray archive =
        rig.maker.signedArchive({Member{"Contents/Resources/Silent.txt", {}, "s", 0644}});
    const auto silentEntry = addEntry(8, archive, "t8");
    // A "Prompt" of 1 marks the update as silent. The other entry has 2 and the same archive, so
    // the choice between them can rest only on its own values, not on the content.
    silentEntry->setObject(1, "Prompt");
    const auto mandatory = addEntry(9, archive, "t9");
    mandatory->setObject(2, "Prompt");

    const auto silent = QRV_Framework_Update_Silent::Create();
    silent->RefreshUpdateList();
    EXPECT_EQ(silent->GetMyUpdates(), QStringList{"Update: 00000008"});
    // Opening the window starts the run by itself; RunUpdates is not called here.
    silent->OpenWindow(true);
    ASSERT_TRUE(silent->IsRunning());
    QElapsedTimer timer;
    timer.start();
    // This loop stands in for runToEnd, which takes the TestUpdater of this file and not the
    // silent updater.
    while (silent->IsRunning() && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(silentEntry->objectForKey("Status").toInt(), 3);
    EXPECT_EQ(mandatory->objectForKey("Status").toInt(), 0) << "not the silent updater's";
    EXPECT_EQ(readFile(rig.bundle + "/Contents/Resources/Silent.txt"), "s");
    EXPECT_FALSE(QRV_Framework_Restart_IsPending()) << "no restart without asking the user";
    // The same three codes as any successful update, and none for t9, which was not even
    // downloaded.
    EXPECT_EQ(codes(), QStringList({"t8:3", "t8:5", "t8:9"}));
}

} // namespace update_engine_test
