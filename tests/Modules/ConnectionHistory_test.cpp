// The connection history as the storage tree drives it: modem nodes under "/Modems" that publish their
// connection ID, running statistics and progress the way the connect thread does, the running
// connections in "QRV Connection History Current", the user file on disk (when it is written, what it
// holds, what a damaged one gives), and a restart.
#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Storage.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/QRV_Framework_ConnectionHistory.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_PropertyList.h"

#include "support/FrameworkTestThread.h"
#include "support/QtTestSupport.h"
#include "support/TemporaryBundle.h"
#include "support/TestLogCapture.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

namespace connection_history {

using History = QRV_Framework_ConnectionHistory;

class ConnectionHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureCoreApplication();
        _QRV_Framework_ApplicationInfo_Init();
        clock = std::make_shared<QRV_ManualClock>(start);
        QRV_Clock::install(clock);
        QRV_Framework_Thread::QRV_Framework_Init();
        QRV_Framework_Storage::QRV_Framework_Init();
        modem = QRV_Framework_Storage::Class_CreateNode("/Modems/00000001");
        path = QRV_Framework_UserFilePath("Connection History.plist");
        ASSERT_FALSE(path.isEmpty());
    }
    void TearDown() override {
        History::_Reset();
        QRV_Clock::install(nullptr);
    }

    void launch() {
        ASSERT_TRUE(History::QRV_Framework_Init());
        settle();
    }
    void settle() {
        if (const auto t = History::Instance())
            t->QRV_Framework_Thread_RunCommand(
                {{"Command", QRV_Framework_Command_RunInvocation},
                 {"Invocation", QRV::wrap(QRV_Framework_MakeInvocation([] {}))}});
    }
    // A connection as the connect thread shows it: its ID, then records and progress values.
    void begin(const QString& id) {
        modem->setObject(id, QRV_Framework_Connect_ConnectionID_Key);
        connectionStart = clock->now();
        progress(7);
    }
    void record(qint64 in, qint64 out, bool final = false) {
        QVariantMap r{{"Start Time", connectionStart},
                      {"End Time", clock->now()},
                      {"BytesIn", in},
                      {"BytesOut", out},
                      {"Data Class", "QRV Local"}};
        if (final) r.insert("Disconnect Reason", 1);
        modem->setObject(r, QRV_Framework_Connect_RunningStatistics_Key);
    }
    void progress(int p) { modem->setObject(p, QRV_Framework_Connect_Progress_Key); }

    QVariantMap current() const {
        return QRV_Framework_Root_Storage->objectForKey(QRV_Framework_ConnectionHistory_Current_Key).toMap();
    }
    QVariantMap onDisk() const { return QRV_PropertyList::readFile(path).toMap(); }
    QDateTime writtenAt() const { return QFileInfo(path).lastModified(); }
    QVariantMap stored() const {
        QVariantMap all;
        History::GetConnections([&](const QString& id, const QVariantMap& entry) { all.insert(id, entry); });
        return all;
    }

    TemporaryBundle bundle;
    const QDateTime start = QDateTime(QDate(2025, 5, 2), QTime(9, 0), Qt::UTC);
    std::shared_ptr<QRV_ManualClock> clock;
    QRV_Framework_StorageRef modem;
    QString path;
    QDateTime connectionStart;
};

TEST_F(ConnectionHistoryTest, AConnectionIsRunningUntilItEndsAndThenOneEntryOfTheFile) {
    launch();
    EXPECT_TRUE(stored().isEmpty()) << "a first start has an empty history";
    begin("Modem 00000000000000a1");
    progress(12);
    record(100, 10);
    settle();
    ASSERT_TRUE(current().contains("Modem 00000000000000a1"));
    EXPECT_EQ(current().value("Modem 00000000000000a1").toMap().value("BytesIn").toLongLong(), 100);
    EXPECT_FALSE(QFile::exists(path)) << "a running connection is not written at every record";

    clock->advance(1000);
    record(300, 20);
    clock->advance(1000);
    record(500, 30, true);
    progress(14);
    progress(0);
    settle();
    EXPECT_TRUE(current().isEmpty());
    const QVariantMap file = onDisk();
    ASSERT_EQ(file.keys(), QStringList{"Modem 00000000000000a1"});
    const QVariantMap entry = file.value("Modem 00000000000000a1").toMap();
    EXPECT_EQ(entry.value("Start Time").toDateTime(), start);
    EXPECT_EQ(entry.value("End Time").toDateTime(), start.addSecs(2));
    EXPECT_EQ(entry.value("BytesIn").toLongLong(), 500);
    EXPECT_EQ(entry.value("BytesOut").toLongLong(), 30);
    EXPECT_EQ(entry.value("Data Class").toString(), "QRV Local");
    EXPECT_FALSE(entry.contains("Disconnect Reason")) << "only the five keys of an entry";
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup),
              QFileDevice::Permissions());

    // A second connection adds a second entry; a restart has both.
    clock->advance(60000);
    begin("Modem 00000000000000a2");
    progress(12);
    record(7, 7);
    progress(0);
    settle();
    History::_Reset();
    EXPECT_EQ(onDisk().size(), 2);
    launch();
    const QVariantMap loaded = stored();
    EXPECT_EQ(loaded.keys(), (QStringList{"Modem 00000000000000a1", "Modem 00000000000000a2"}));
    EXPECT_EQ(loaded.value("Modem 00000000000000a1").toMap(), entry);
}

TEST_F(ConnectionHistoryTest, ARunningConnectionIsSavedEveryTwoMinutesAndAfterTenQuietSeconds) {
    launch();
    begin("Modem 0000000000000001");
    progress(12);
    for (int second = 1; second < 120; ++second) {
        clock->advance(1000);
        record(second, second);
        settle(); // one record a second, each handled in its second
    }
    settle();
    EXPECT_FALSE(QFile::exists(path));
    clock->advance(1000);
    record(120, 120);
    settle();
    ASSERT_TRUE(QFile::exists(path)) << "two minutes after the last save";
    EXPECT_EQ(onDisk().value("Modem 0000000000000001").toMap().value("BytesIn").toLongLong(), 120);

    // A last record and then silence (the statistics stopped without an end): saved ten seconds on.
    clock->advance(1000);
    record(121, 121);
    settle();
    EXPECT_EQ(onDisk().value("Modem 0000000000000001").toMap().value("BytesIn").toLongLong(), 120);
    clock->advance(10000);
    ASSERT_TRUE(pumpUntil([&] {
        return onDisk().value("Modem 0000000000000001").toMap().value("BytesIn").toLongLong() == 121;
    }));
}

TEST_F(ConnectionHistoryTest, AConnectionWhoseLastRecordWasSavedStillEnds) {
    launch();
    begin("Modem 0000000000000002");
    progress(12);
    record(1, 1);
    settle();
    clock->advance(10000);
    ASSERT_TRUE(pumpUntil([&] { return QFile::exists(path); }));
    progress(0); // nothing unsaved at the end
    settle();
    EXPECT_TRUE(current().isEmpty());
}

TEST_F(ConnectionHistoryTest, TheSameRecordToldTwiceIsTakenOnceAndAFailedAttemptIsRecorded) {
    launch();
    auto watcher = FrameworkTestThread::start();
    QRV_Framework_Storage_SubscriptionRef subscription;
    watcher->run([&] {
        subscription = QRV_Framework_Root_Storage->Subscribe(QRV_Framework_ConnectionHistory_Current_Key);
    });
    ASSERT_TRUE(watcher->waitForNotifications(1));
    begin("Modem 0000000000000003");
    record(5, 5);
    settle();
    modem->setObject(modem->objectForKey(QRV_Framework_Connect_RunningStatistics_Key),
                     QRV_Framework_Connect_RunningStatistics_Key);
    settle();
    watcher->drain();
    EXPECT_EQ(watcher->notifications().size(), 2u) << "one publication for the one record";
    // The link never came up: the attempt ends at -1 and stays in the history.
    progress(-1);
    settle();
    EXPECT_TRUE(current().isEmpty());
    EXPECT_TRUE(onDisk().contains("Modem 0000000000000003"));
    watcher->run([&] { subscription.reset(); });
    watcher->stop();
}

// What was not read is kept in a copy beside the file before the next save replaces it: a file that is no
// history, and one with an entry that is no connection, each in a copy of its own.
TEST_F(ConnectionHistoryTest, AFileOfTheWrongKindOrWithBadEntriesIsLoggedReadAroundAndCopiedAside) {
    struct Row {
        const char* what;
        QByteArray bytes;
        int entries;
    } rows[] = {
        {"not a property list", "garbage", 0},
        {"an array", QRV_PropertyList::toData(QVariantList{1, 2}, QRV_PropertyList::Format::XML), 0},
        {"one bad entry",
         QRV_PropertyList::toData(QVariantMap{{"Modem 1", "text"}, {"Modem 2", QVariantMap{{"BytesIn", 1}}}},
                                  QRV_PropertyList::Format::XML),
         1},
    };
    const QString stem = path + ".unreadable-20250502-090000";
    const QString copies[] = {stem, stem + "-2", stem + "-3"};
    int number = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        History::_Reset();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(row.bytes);
        file.close();
        TestLogCapture log;
        launch();
        EXPECT_EQ(stored().size(), row.entries);
        EXPECT_GE(log.count("connection history"), 1);
        EXPECT_EQ(log.count(copies[number]), 1) << log.messages().join('\n').toStdString();
        QFile copy(copies[number++]);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), row.bytes);
    }
    // The next connection writes a sound file again; the copies stay as they were.
    begin("Modem 0000000000000004");
    record(1, 2);
    progress(0);
    settle();
    EXPECT_EQ(onDisk().size(), 2);
    QFile last(copies[2]);
    ASSERT_TRUE(last.open(QIODevice::ReadOnly));
    EXPECT_EQ(last.readAll(), rows[2].bytes);
    EXPECT_FALSE(QFileInfo::exists(stem + "-4"));
}

} // namespace connection_history
