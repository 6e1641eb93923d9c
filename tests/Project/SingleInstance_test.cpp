// The single-copy guard on real files and a real Unix socket in a folder of the test's own: the first
// copy holds the lock, a later one finds it taken and asks the first to come forward, also while the
// first is still starting; each folder has a guard of its own, and a lock that ends with its holder
// leaves nothing stale.
#include "Project/QRV_Framework_SingleInstance.h"
#include "support/QtTestSupport.h"
#include "support/TestFileEnvironment.h"
#include "support/TestLogCapture.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QCoreApplication>);

namespace {

using Claim = QRV_Framework_SingleInstance::Claim;

TEST(SingleInstance, ASecondCopyAsksTheFirstToComeForward) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TestLogCapture log;
    QRV_Framework_SingleInstance first(dir.path());
    ASSERT_EQ(first.claim(), Claim::First);
    int cameForward = 0;
    first.startServing([&] { ++cameForward; });

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        QRV_Framework_SingleInstance second(dir.path());
        ASSERT_EQ(second.claim(), Claim::Running);
        bool asked = false;
        // The first answers from its event loop, which runs here while the second waits on its thread.
        std::thread asking([&] { asked = second.askRunningToComeForward(); });
        EXPECT_TRUE(pumpUntil([&] { return cameForward == round; }));
        asking.join();
        EXPECT_TRUE(asked);
    }
    EXPECT_EQ(log.count("asked the application to come forward"), 2);
    EXPECT_EQ(log.count("asked it to come forward (it did)"), 2);
}

TEST(SingleInstance, ARequestDuringTheFirstsStartUpWaitsForItsEventLoop) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QRV_Framework_SingleInstance first(dir.path());
    ASSERT_EQ(first.claim(), Claim::First);

    // The first has not served yet (its privileged service is still starting): the second still ends at
    // once, its request queued on the socket.
    QRV_Framework_SingleInstance second(dir.path());
    ASSERT_EQ(second.claim(), Claim::Running);
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(second.askRunningToComeForward());
    EXPECT_LT(timer.elapsed(), 4000);

    int cameForward = 0;
    first.startServing([&] { ++cameForward; });
    EXPECT_TRUE(pumpUntil([&] { return cameForward == 1; }));
}

TEST(SingleInstance, EachFolderHasItsOwnGuardAndAnEndedHolderLeavesNothingStale) {
    QTemporaryDir one, two;
    ASSERT_TRUE(one.isValid() && two.isValid());
    {
        QRV_Framework_SingleInstance a(one.path());
        QRV_Framework_SingleInstance b(two.path());
        EXPECT_EQ(a.claim(), Claim::First);
        EXPECT_EQ(b.claim(), Claim::First);
    }
    // A socket file left behind (a copy that was killed) does not keep the next copy from serving.
    QFile stale(one.path() + "/Instance.socket");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    QRV_Framework_SingleInstance again(one.path());
    ASSERT_EQ(again.claim(), Claim::First);
    int cameForward = 0;
    again.startServing([&] { ++cameForward; });
    QRV_Framework_SingleInstance later(one.path());
    ASSERT_EQ(later.claim(), Claim::Running);
    std::thread asking([&] { EXPECT_TRUE(later.askRunningToComeForward()); });
    EXPECT_TRUE(pumpUntil([&] { return cameForward == 1; }));
    asking.join();
}

TEST(SingleInstance, AHolderThatCannotBeReachedIsReportedNotWaitedForForever) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Something holds the lock but never listens.
    const int holder = ::open(QFile::encodeName(dir.path() + "/Instance.lock").constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    TestLogCapture log;
    QRV_Framework_SingleInstance second(dir.path());
    ASSERT_EQ(second.claim(), Claim::Running);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(second.askRunningToComeForward(300));
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_EQ(log.count("cannot be reached"), 1) << log.messages().join("\n").toStdString();
    ::close(holder);
}

// A deep home folder: the socket's path is longer than a socket address holds, and the guard still
// works, with either copy reaching the socket through a descriptor of the folder.
TEST(SingleInstance, AFolderTooDeepForASocketAddressIsStillGuarded) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString deep = dir.path() + "/" + QString(120, 'd');
    ASSERT_TRUE(QDir().mkpath(deep));
    ASSERT_GT(QFile::encodeName(deep + "/Instance.socket").size(), 107);
    TestLogCapture log;
    QRV_Framework_SingleInstance first(deep);
    ASSERT_EQ(first.claim(), Claim::First);
    EXPECT_TRUE(QFileInfo(deep + "/Instance.socket").exists());
    int cameForward = 0;
    first.startServing([&] { ++cameForward; });
    QRV_Framework_SingleInstance second(deep);
    ASSERT_EQ(second.claim(), Claim::Running);
    bool asked = false;
    std::thread asking([&] { asked = second.askRunningToComeForward(); });
    EXPECT_TRUE(pumpUntil([&] { return cameForward == 1; }));
    asking.join();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(log.messages(QRV_Log_Error).isEmpty()) << log.messages().join("\n").toStdString();
}

// A folder that cannot be opened leaves the copy unguarded, with one line saying why.
TEST(SingleInstance, AMissingFolderRunsUnguarded) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TestLogCapture log;
    QRV_Framework_SingleInstance guard(dir.path() + "/" + QString(120, 'm'));
    EXPECT_EQ(guard.claim(), Claim::Unguarded);
    EXPECT_EQ(log.messages(QRV_Log_Error).size(), 1);
}

} // namespace
