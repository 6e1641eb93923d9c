// The thread registry: registry IDs, unique names, look-ups, and the main thread taking part as "Main".
#include "Core/QRV_Framework_Thread.h"

#include "support/FrameworkTestThread.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

class ThreadRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureCoreApplication();
        QRV_Framework_Thread::QRV_Framework_Init();
    }
};

// Must stay the first test of this file: no thread may have been launched before it in the process.
TEST_F(ThreadRegistryTest, FirstTwoLaunchedThreadsGetIDsZeroAndOne) {
    auto first = FrameworkTestThread::start();
    auto second = FrameworkTestThread::start();
    EXPECT_EQ(first->QRV_Framework_Thread_ID(), QStringLiteral("0"));
    EXPECT_EQ(second->QRV_Framework_Thread_ID(), QStringLiteral("1"));
    // Without a unique name a thread is named and found by its ID.
    EXPECT_EQ(first->QRV_Framework_Thread_Name(), QStringLiteral("0"));
    EXPECT_EQ(QRV_Framework_Thread_Find(QStringLiteral("1")), second);
    // The calling thread of a framework thread is that thread; the test's own thread is none.
    QRV_Framework_ThreadRef seen;
    first->run([&] { seen = QRV_Framework_Thread::currentThread(); });
    EXPECT_EQ(seen, first);
    EXPECT_FALSE(QRV_Framework_Thread::currentThread());

    first->stop();
    EXPECT_FALSE(QRV_Framework_Thread::QRV_Framework_Thread_FindID(QStringLiteral("0")));
    second->stop();
}

TEST_F(ThreadRegistryTest, UniqueNamesAreFoundAndReleasedWhenTheThreadEnds) {
    auto holder = FrameworkTestThread::start();
    holder->run([&] { holder->QRV_Framework_Thread_SetName(QStringLiteral("Privileged")); });
    EXPECT_EQ(QRV_Framework_Thread_Find(QStringLiteral("Privileged")), holder);
    EXPECT_EQ(holder->QRV_Framework_Thread_Name(), QStringLiteral("Privileged"));
    // A name wins over an ID of the same text.
    auto other = FrameworkTestThread::start();
    const QString otherID = other->QRV_Framework_Thread_ID();
    holder->QRV_Framework_Thread_SetName(otherID);
    EXPECT_EQ(QRV_Framework_Thread_Find(otherID), holder);
    EXPECT_FALSE(QRV_Framework_Thread_Find(QStringLiteral("Privileged")));   // the old name is gone
    holder->QRV_Framework_Thread_SetName(QStringLiteral("Privileged"));
    EXPECT_EQ(QRV_Framework_Thread_Find(otherID), other);

    holder->stop();
    EXPECT_FALSE(QRV_Framework_Thread_Find(QStringLiteral("Privileged")));
    other->QRV_Framework_Thread_SetName(QStringLiteral("Privileged"));
    EXPECT_EQ(QRV_Framework_Thread_Find(QStringLiteral("Privileged")), other);
    other->stop();
}

TEST_F(ThreadRegistryTest, TakingANameAnotherThreadHoldsIsAProgrammingError) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            auto first = FrameworkTestThread::start();
            auto second = FrameworkTestThread::start();
            first->QRV_Framework_Thread_SetName(QStringLiteral("Power"));
            second->QRV_Framework_Thread_SetName(QStringLiteral("Power"));
        },
        ::testing::ExitedWithCode(1), "Assertion Failed");
}

// The project object's part: a framework thread on the application thread.
class MainThread : public FrameworkTestThread {
public:
    MainThread() {
        registerCommand(QStringLiteral("Where"), [this](const QVariantMap&) {
            ranOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            return QVariant(QStringLiteral("main"));
        });
        registerCommand(QStringLiteral("Early"), [this](const QVariantMap&) {
            early = true;
            return QVariant();
        });
    }
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> early{false};
};

TEST_F(ThreadRegistryTest, MainThreadIsWrappedAndProcessesPackagesThroughTheEventLoop) {
    ASSERT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    auto main = std::make_shared<MainThread>();
    main->_QRV_Framework_Thread_Wrap(QStringLiteral("Main"));
    EXPECT_EQ(QRV_Framework_Thread_Find(QStringLiteral("Main")), main);
    EXPECT_EQ(QRV_Framework_Thread::currentThread(), main);
    EXPECT_EQ(main->_QRV_Framework_Thread_MySignal(), nullptr);

    // Queued before "Main" runs: taken by its first pass.
    main->QRV_Framework_Thread_RunCommandWithoutReply(QRV_Framework_MakeCommand("Early"));

    auto worker = FrameworkTestThread::start();
    std::promise<QVariant> reply;
    std::thread peer([&] {
        while (!main->QRV_Framework_Thread_IsRunning()) std::this_thread::sleep_for(1ms);
        worker->run([&] { reply.set_value(main->QRV_Framework_Thread_RunCommand(QRV_Framework_MakeCommand("Where"))); });
        main->QRV_Framework_Thread_Quit();
    });
    EXPECT_TRUE(main->_QRV_Framework_Thread_Run());
    peer.join();

    EXPECT_TRUE(main->early);
    EXPECT_EQ(reply.get_future().get(), QVariant(QStringLiteral("main")));
    EXPECT_TRUE(main->ranOnMain);
    EXPECT_FALSE(QRV_Framework_Thread_Find(QStringLiteral("Main")));
    worker->stop();
}

}  // namespace
