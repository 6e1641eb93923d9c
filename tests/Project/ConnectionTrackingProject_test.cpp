// Connection tracking with the project's hooks, as the application takes part: a WLAN connection is
// reported only when the project allows its network, the first report's answer reaches the project on
// the main thread (and on the upload thread), the reason the program gave ends the allowed connection's
// report, and a network the project keeps private is never sent.
#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Globals.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Modules/Reporting/QRV_Framework_Reporting_Keys.h"
#include "Modules/Reporting/QRV_Framework_Thread_ConnectionTracking.h"
#include "Modules/WLAN/QRV_Framework_WLAN_Keys.h"
#include "Project/QRV_Framework_Application.h"
#include "Project/QRV_Framework_Project.h"
#include "support/TestPaths.h"

#include "Modules/Reporting/ReportingTestKit.h"

#include <QtCore/QDirIterator>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

using namespace ReportingTestKit;

// The hooks are called on more than one thread: the lists are guarded by the mutex and the counter
// is atomic. The test reads them under the same rules.
class ReportingProject : public QRV_Framework_Project {
public:
    bool RespondsTo(QRV_Framework_ProjectHook hook) const override {
        return hook == QRV_Framework_ProjectHook::ConnectionTracking_ReportWLAN ||
               hook == QRV_Framework_ProjectHook::ConnectionTracking_ProcessXML ||
               hook == QRV_Framework_ProjectHook::ConnectionTracking_ProcessXML_Threaded ||
               QRV_Framework_Project::RespondsTo(hook);
    }
    // Notes each network it is asked about, also those it refuses. The accepted name contains
    // spaces and "&" so that its escaping in the report is tested as well.
    bool QRV_Framework_ConnectionTracking_ReportWLAN(const QString& ssid) override {
        std::lock_guard<std::mutex> lock(mutex);
        asked.append(ssid);
        return ssid == QStringLiteral("Hotspot & Co");
    }
    void QRV_Framework_ConnectionTracking_ProcessXML(const QRV_Framework_XML_ElementRef& answer) override {
        std::lock_guard<std::mutex> lock(mutex);
        // The && binds before the ?:, so a call on another thread and a null answer both record
        // "(elsewhere)", which fails the later comparison with the expected message.
        messagesOnMain.append(QThread::currentThread() == qApp->thread() && answer
                                  ? answer->QRV_Framework_XML_Element_GetStringChild(QStringLiteral("m"))
                                  : QStringLiteral("(elsewhere)"));
    }
    void QRV_Framework_ConnectionTracking_ProcessXML_Threaded(
        const QRV_Framework_XML_ElementRef& answer) override {
        // Counts only a real answer delivered off the main thread; a call on the wrong thread
        // leaves the count at 0.
        if (answer && QThread::currentThread() != qApp->thread()) ++threadedAnswers;
    }

    std::mutex mutex;
    QStringList asked;
    QStringList messagesOnMain;
    std::atomic<int> threadedAnswers{0};
};

// The built bundle's information and resources in a folder of the test's own, with the management
// server's configuration of this test.
bool copyBundle(const QString& from, const QString& to) {
    // One path is a single file and the other a folder, hence the two branches below.
    for (const QString& path :
         {QStringLiteral("/Contents/Info.plist"), QStringLiteral("/Contents/Resources")}) {
        const QString source = from + path;
        if (QFileInfo(source).isDir()) {
            QDirIterator it(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString file = it.next();
                // Keeps the position below the folder: with source "/a/Contents/Resources" and
                // file "/a/Contents/Resources/x/y", mid() leaves "/x/y" and the target is to +
                // "/Contents/Resources/x/y".
                const QString target = to + path + file.mid(source.size());
                if (it.fileInfo().isDir()) {
                    QDir().mkpath(target);
                } else {
                    // Makes the parent folder first, because QFile::copy does not create folders
                    // and the iterator's order is not relied on.
                    QDir().mkpath(QFileInfo(target).path());
                    // QFile::copy does not overwrite, so an existing target makes the whole copy
                    // fail; the caller passes a path in a new temporary folder.
                    if (!QFile::copy(file, target)) return false;
                }
            }
        } else {
            QDir().mkpath(QFileInfo(to + path).path());
            if (!QFile::copy(source, to + path)) return false;
        }
    }
    return true;
}

// Runs two connections side by side, "WLAN A" on the allowed network and "WLAN B" on a private
// one, each with a running record and then a closed one. Just two requests may reach the server,
// both for "WLAN A".
TEST(ConnectionTrackingProject, WLANReportsFollowTheProjectsChoiceAndItsAnswerReachesTheMainThread) {
    // Declared first and so destroyed last: the folder is removed only after the application and
    // the server that use the copied bundle are gone.
    QTemporaryDir folder;
    const QString bundle = folder.path() + QStringLiteral("/Ambrel.app");
    ASSERT_TRUE(copyBundle(TestPaths::bundleDir(), bundle));
    ManagementServer management;
    QString error;
    ASSERT_TRUE(management.start(bundle, &error)) << error.toStdString();
    // A query beginning with "id=" is the closing report and gets "OK". Any other is a first
    // report and gets the session "W1", which the closing report must send back as its id.
    management.answer(kMonAsp, [](const TestHttpServer::Request& request) {
        if (request.query.startsWith("id=")) return TestHttpServer::Response::text(200, "OK");
        return TestHttpServer::Response::text(200, "<s>W1</s><m>Hello &amp; welcome</m>");
    });

    // Set before the application information is initialised, so that the copy is already the main
    // bundle by then.
    QRV_Bundle::setMainBundlePath(bundle);
    _QRV_Framework_ApplicationInfo_Init();
    _QRV_Framework_MarkMainThread();
    // Qt keeps referring to argc and argv as long as the application lives, so they are locals
    // declared before it.
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QRV_Framework_Application application(argc, argv);
    QRV_Framework_Thread::QRV_Framework_Init();
    QRV_Framework_Storage::QRV_Framework_Init();
    QRV_Framework_Project::QRV_Framework_Init(
        QRV_Framework_Project::ProjectClass<ReportingProject>(QStringLiteral("ReportingProject")));
    auto project = std::dynamic_pointer_cast<ReportingProject>(QRV_Framework_Project::CurrentProject());
    ASSERT_TRUE(project);

    bool reached = false;
    // The zero timer fires once the event loop runs, so the scenario takes place inside run() at
    // the end of the test.
    QTimer::singleShot(0, &application, [&] {
        reached = true;
        // However the scenario ends (a failed ASSERT returns early), the application quits.
        struct Quit {
            QRV_Framework_Application& application;
            // Runs on the normal way out too. The locals declared after this object are destroyed
            // before it, so tracking is reset and termination requested as the very last step.
            ~Quit() {
                QRV_Framework_Thread_ConnectionTracking::_Reset();
                application.terminate();
            }
        } quit{application};
        setReachable(true);
        ASSERT_TRUE(QRV_Framework_Thread_ConnectionTracking::QRV_Framework_Init());
        const auto tracking = QRV_Framework_Thread_ConnectionTracking::Instance();
        const QRV_Framework_StorageRef wlan =
            QRV_Framework_Storage::Class_CreateNode(QRV_Framework_WLAN_Node);
        // Published before any traffic, since the first report takes its signal strength from
        // here: 0.8 becomes "ss=80".
        wlan->setObject(QVariantMap{{QRV_Framework_WLAN_SSID_Key, QStringLiteral("Hotspot & Co")},
                                    {QRV_Framework_WLAN_RSSI_Key,
                                     QVariantMap{{QRV_Framework_SignalStrength_Percent_Key, 0.8}}}},
                        QRV_Framework_WLAN_CurrentNetwork_Key);
        const QDateTime start = QDateTime::currentDateTimeUtc();
        // Publishes one traffic record. Both records of a connection share the same start, so the
        // length is 1 second while it runs and 90 seconds when closed.
        const auto traffic = [&](const QString& ssid, const QString& id, bool ended) {
            QVariantMap record{{QRV_Framework_Statistics_StartTime, start},
                               {QRV_Framework_Statistics_EndTime, start.addSecs(ended ? 90 : 1)},
                               {QRV_Framework_Statistics_BytesIn, quint64(4000)},
                               {QRV_Framework_Statistics_BytesOut, quint64(300)},
                               {QRV_Framework_WLAN_SSID_Key, ssid},
                               {QRV_Framework_WLAN_ConnectionID_Key, id}};
            // Only the closed record carries a reason. Its 0 differs on purpose from the 1 the
            // program gives below, so the report shows which of them was used.
            if (ended) record.insert(QRV_Framework_Statistics_DisconnectReason, qint64(0));
            wlan->setObject(record, QRV_Framework_WLAN_Traffic_Key);
        };

        traffic(QStringLiteral("Hotspot & Co"), QStringLiteral("WLAN A"), false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return management.server.requestCount() >= 1; }, 30000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The lock lasts for one look only. The hook takes the same mutex on this thread
                // while events are handled between polls, so holding it across the wait would
                // block the hook for good.
                std::lock_guard<std::mutex> lock(project->mutex);
                return !project->messagesOnMain.isEmpty();
            },
            30000));
        {
            std::lock_guard<std::mutex> lock(project->mutex);
            // The server sent "&amp;", so the plain "&" shows that the project receives the parsed
            // text.
            EXPECT_EQ(project->messagesOnMain, QStringList{QStringLiteral("Hello & welcome")});
        }
        // Not waited for separately: the upload thread's hook is expected to have run by the time
        // the main thread has the answer.
        EXPECT_EQ(project->threadedAnswers.load(), 1);
        const QByteArray first = management.queries(kMonAsp).value(0);
        // An unescaped "&" would end the parameter after "Hotspot".
        EXPECT_EQ(parameter(first, "SSID"), "Hotspot%20%26%20Co");
        EXPECT_EQ(parameter(first, "ss"), "80");
        EXPECT_EQ(parameter(first, "w"), "1");
        EXPECT_TRUE(first.endsWith("&w=1")) << first.toStdString();

        // Another network, kept private; then both end: the allowed one with the reason the program gave.
        traffic(QStringLiteral("Neighbour"), QStringLiteral("WLAN B"), false);
        // Waits until "WLAN B" is marked private, so the choice about it has been made before
        // either connection ends.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return tracking->CopyConnections()
                    .value(QStringLiteral("WLAN B"))
                    .toMap()
                    .value(QRV_Framework_ConnectionInfo_Private)
                    .toBool();
            },
            30000));
        // The reasons are keyed by connection ID. This one is stored ahead of the closed record,
        // because that record sets off the final report.
        wlan->setObject(QVariantMap{{QStringLiteral("WLAN A"), qint64(1)}},
                        QRV_Framework_WLAN_DisconnectReason_Key);
        traffic(QStringLiteral("Hotspot & Co"), QStringLiteral("WLAN A"), true);
        traffic(QStringLiteral("Neighbour"), QStringLiteral("WLAN B"), true);
        // Requests are counted only once no connection is left, when both closed records have been
        // dealt with.
        ASSERT_TRUE(QTest::qWaitFor([&] { return tracking->CopyConnections().isEmpty(); }, 30000));
        const QList<QByteArray> queries = management.queries(kMonAsp);
        ASSERT_EQ(queries.size(), 2) << "the private network is never sent";
        // W1 comes from the first answer, vu is the 300 bytes out, vd the 4000 bytes in, d the 90
        // seconds between start and end, and dr the program's 1 in place of the record's 0.
        EXPECT_EQ(queries[1], "id=W1&w=1&vu=300&vd=4000&d=90.000&dr=1");
        {
            std::lock_guard<std::mutex> lock(project->mutex);
            // Each network was published twice but asked about once, so the project's choice holds
            // for the whole connection.
            EXPECT_EQ(project->asked,
                      (QStringList{QStringLiteral("Hotspot & Co"), QStringLiteral("Neighbour")}));
        }
    });
    EXPECT_TRUE(QRV_Framework_Project::run());
    // Guards against a run that ended without the timer's body, which would have checked nothing.
    EXPECT_TRUE(reached);
}

} // namespace
