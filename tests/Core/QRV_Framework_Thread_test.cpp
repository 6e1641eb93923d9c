// Framework threads as their peers see them: what a sender gets back, on which thread, in which order,
// and what a quitting thread does with the packages still queued to it.
#include "Core/QRV_Framework_NSNotification.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Core/QRV_Framework_Thread.h"

#include "Platform/Foundation/QRV_SystemPaths.h"
#include "support/FrameworkTestThread.h"
#include "support/TemporaryBundle.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Error lines are logged ("Kelvaro-Logging" 32: level 5 only), so a test can read them in the log file.
void setUpOnce() {
    // The static's initialiser runs once per process, so every test shares one bundle, one log
    // file and one storage tree. Later calls only check the stored result, and a failed start
    // fails every later test too.
    static const bool done = [] {
        static TemporaryBundle* bundle = new TemporaryBundle();
        // Written before either Init runs, so the log level is already in place when the framework
        // starts.
        bundle->writeUserDefaults({{QStringLiteral("Kelvaro-Logging"), 32}});
        ensureCoreApplication();
        QRV_Framework_Thread::QRV_Framework_Init();
        return QRV_Framework_Storage::QRV_Framework_Init();
    }();
    // ASSERT only leaves this function, but since SetUp calls it, gtest sees the fatal failure and
    // skips the test body.
    ASSERT_TRUE(done);
}

// Reads the whole log again on every call. A file that can't be opened gives an empty string, so
// callers can't tell a missing log from an empty one, and lines from earlier tests are included.
QString logText() {
    QFile file(QRV_SystemPath(QStringLiteral("/tmp/Kelvaro.Log")));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

// A worker with a few commands, all recorded in the order they run.
class Worker : public FrameworkTestThread {
public:
    // Echo returns its "Value" argument, which is an invalid QVariant when the argument is absent.
    // Record returns nothing useful, so its effect shows only in events().
    Worker() {
        registerCommand(QStringLiteral("Echo"), [](const QVariantMap& command) { return command.value(QStringLiteral("Value")); });
        registerCommand(QStringLiteral("Record"), [this](const QVariantMap& command) {
            record(command.value(QStringLiteral("Value")).toString());
            return QVariant();
        });
    }
    void record(const QString& event) {
        // Events are appended on the worker's thread while the test reads them from its own, so
        // both sides take the mutex.
        std::lock_guard lock(m_eventsMutex);
        m_events.append(event);
    }
    QStringList events() {
        // The copy is made under the lock, so the caller can go through it while the worker keeps
        // recording.
        std::lock_guard lock(m_eventsMutex);
        return m_events;
    }
    // Keeps the thread inside one package until the returned promise is set.
    std::promise<void> hold() {
        // Two signals are needed: "holding" tells the caller that the worker is inside the
        // package, "release" lets the package end. Destroying the returned promise unset also ends
        // the wait, because an abandoned promise makes its future ready.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        // A promise can't be copied, so it is kept behind a shared pointer to let the lambda that
        // captures it be copied.
        auto holding = std::make_shared<std::promise<void>>();
        std::future<void> inside = holding->get_future();
        QRV_Framework_Thread_Invoke([released, holding] {
            holding->set_value();
            released.wait();
        });
        // Returns only once the package is running, so whatever the caller sends next queues
        // behind it. Called on the worker's own thread, this would never return.
        inside.wait();
        return release;
    }

private:
    std::mutex m_eventsMutex;
    QStringList m_events;
};

// Uses EXPECT because ASSERT needs a function returning void. A failed launch is therefore
// reported, but the caller still gets the worker and carries on.
std::shared_ptr<Worker> startWorker() {
    auto worker = std::make_shared<Worker>();
    EXPECT_TRUE(worker->QRV_Framework_Thread_Launch());
    return worker;
}

class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override { setUpOnce(); }
};

// The handler blocks on a future the test controls, so the caller can only be freed by the quit
// and not by a finished command.
TEST_F(ThreadTest, SynchronousCallToAThreadThatQuitsAnswersNilWithinAboutASecond) {
    auto worker = startWorker();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    worker->registerCommand(QStringLiteral("Hang"), [released](const QVariantMap&) {
        released.wait();
        return QVariant(QStringLiteral("too late"));
    });
    // The quit comes from another thread because the test's own thread is blocked in the
    // synchronous call by then.
    std::thread quitter([&] {
        std::this_thread::sleep_for(200ms);
        worker->QRV_Framework_Thread_Quit();
    });
    QElapsedTimer timer;
    timer.start();
    const QVariant reply = worker->QRV_Framework_Thread_RunCommand(QRV_Framework_MakeCommand("Hang"));
    const qint64 elapsed = timer.elapsed();
    quitter.join();
    EXPECT_FALSE(reply.isValid());
    // The quit is sent at about 200 ms and the answer is due about a second later, so 1600 ms
    // leaves roughly 400 ms for a slow machine.
    EXPECT_LT(elapsed, 1600);
    // The handler is still waiting at this point. Without this it would never return and the
    // worker's thread could not end.
    release.set_value();
    worker->stop();

    // A thread that has ended answers nil at once.
    timer.restart();
    EXPECT_FALSE(worker->QRV_Framework_Thread_RunCommand(QRV_Framework_MakeCommand("Echo", "Value", 1)).isValid());
    EXPECT_LT(timer.elapsed(), 200);
}

TEST_F(ThreadTest, QuittingAnswersEveryQueuedPackage) {
    auto worker = startWorker();
    auto sender = FrameworkTestThread::start();
    // With the worker held, the three packages below stay queued until the quit has been sent.
    std::promise<void> release = worker->hold();

    // A synchronous sender, a completion and a package without reply wait behind the held package.
    std::promise<QVariant> syncReply;
    // Needs a thread of its own, as the call blocks until the worker answers.
    std::thread syncCaller([&] {
        syncReply.set_value(worker->QRV_Framework_Thread_RunCommand(QRV_Framework_MakeCommand("Echo", "Value", 1)));
    });
    while (worker->QueuedCommandCount() < 1) std::this_thread::sleep_for(1ms);

    std::atomic<bool> completionRan{false};
    // Starts as a valid value, so the later check for an invalid one proves that the completion
    // ran and overwrote it.
    QVariant completionReply = QStringLiteral("unset");
    QThread* completionThread = nullptr;
    QRV_Framework_ThreadRef completionFrameworkThread;
    // Sent from within the sender's thread, because that is where the completion is expected to
    // run.
    sender->run([&] {
        worker->QRV_Framework_Thread_RunCommand_completionInvocation(
            QRV_Framework_MakeCommand("Echo", "Value", 2), [&](const QVariant& reply) {
                completionReply = reply;
                completionThread = QThread::currentThread();
                completionFrameworkThread = QRV_Framework_Thread::currentThread();
                completionRan = true;
            });
    });
    worker->QRV_Framework_Thread_RunCommandWithoutReply(QRV_Framework_MakeCommand("Record", "Value", "no reply"));
    // One synchronous call, one completion and one command without reply make three. The held
    // package has already been taken from the queue and isn't counted.
    ASSERT_EQ(worker->QueuedCommandCount(), 3u);

    // The quit must come before the release, or the worker could run the queued commands normally.
    worker->QRV_Framework_Thread_Quit();
    release.set_value();
    syncCaller.join();
    worker->stop();
    // The worker has stopped, so its answers are out. Draining the sender lets the queued
    // completion run before the locals it writes to are read.
    sender->drain();

    EXPECT_FALSE(syncReply.get_future().get().isValid());
    EXPECT_TRUE(completionRan);
    EXPECT_FALSE(completionReply.isValid());
    EXPECT_EQ(completionThread, sender->GetSystemThread());
    EXPECT_EQ(completionFrameworkThread, sender);
    EXPECT_TRUE(worker->events().isEmpty());   // none of the three commands ran

    // Packages sent after the quit are dropped: nil at once, a completion never runs.
    completionRan = false;
    sender->run([&] {
        worker->QRV_Framework_Thread_RunCommand_completionInvocation(QRV_Framework_MakeCommand("Echo", "Value", 3),
                                                                     [&](const QVariant&) { completionRan = true; });
    });
    // Gives a completion that was wrongly queued the chance to run, so the check below can't pass
    // merely by being early.
    sender->drain();
    EXPECT_FALSE(completionRan);
    sender->stop();
}

TEST_F(ThreadTest, CommandsReachTheHandlerNamedAfterThem) {
    struct Case {
        const char* name;
        bool packageHandler;
        bool commandHandler;
        QVariant reply;
    };
    // The first row registers both handlers under one name, and its reply shows that the package
    // handler wins. The other rows show that either handler is enough alone.
    const std::vector<Case> cases = {
        {"package handler first", true, true, QStringLiteral("package 1234")},
        {"command handler", false, true, QStringLiteral("command 1234")},
        {"package handler only", true, false, QStringLiteral("package 1234")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto worker = std::make_shared<Worker>();
        // A raw pointer, since a shared one captured in the worker's own handler would make the
        // worker keep itself alive.
        Worker* self = worker.get();
        if (c.packageHandler) {
            // Answers later, from a package of its own.
            worker->registerCommandPackage(QStringLiteral("Set PIN"), [self](const QRV_Framework_CommandPackageRef& package) {
                // The handler returns before any reply exists, so the synchronous call has to stay
                // open until the later package answers. Capturing the package by value keeps it
                // alive until then.
                self->QRV_Framework_Thread_Invoke([package] {
                    QRV_Framework_Thread::QRV_Framework_Thread_SendReply(
                        QStringLiteral("package ") + package->argument(QStringLiteral("PIN")).toString(), package);
                });
            });
        }
        if (c.commandHandler) {
            worker->registerCommand(QStringLiteral("Set PIN"), [](const QVariantMap& command) {
                return QVariant(QStringLiteral("command ") + command.value(QStringLiteral("PIN")).toString());
            });
        }
        ASSERT_TRUE(worker->QRV_Framework_Thread_Launch());
        const QVariant reply =
            worker->QRV_Framework_Thread_RunCommand(QRV_Framework_MakeCommand("Set PIN", "PIN", QStringLiteral("1234")));
        EXPECT_EQ(reply, c.reply);
        worker->stop();
    }
}

TEST_F(ThreadTest, UnknownCommandIsLoggedAndTheSynchronousCallerGetsNil) {
    auto worker = startWorker();
    QElapsedTimer timer;
    timer.start();
    const QVariant reply = worker->QRV_Framework_Thread_RunCommand(QRV_Framework_MakeCommand("No Such Command", "Key", 7));
    EXPECT_FALSE(reply.isValid());
    // Well below the second or so a quitting thread may take, so the nil must be an answer and not
    // a timeout.
    EXPECT_LT(timer.elapsed(), 500);

    // A completion is answered with nil as well.
    auto sender = FrameworkTestThread::start();
    std::promise<QVariant> completion;
    sender->run([&] {
        worker->QRV_Framework_Thread_RunCommand_completionInvocation(
            QRV_Framework_MakeCommand("Another Unknown"), [&](const QVariant& r) { completion.set_value(r); });
    });
    auto answered = completion.get_future();
    // The bounded wait turns a missing answer into a failure instead of a test that hangs.
    ASSERT_EQ(answered.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(answered.get().isValid());

    const QStringList lines = logText().split(QLatin1Char('\n'));
    QStringList unprocessed;
    for (const QString& line : lines)
        if (line.contains(QStringLiteral("Command wasn't processed: "))) unprocessed.append(line);
    // The count is exact over the shared log, so another test in this process that sends an
    // unknown command before this one would break it.
    ASSERT_EQ(unprocessed.size(), 2) << logText().toStdString();
    EXPECT_TRUE(unprocessed[0].contains(QStringLiteral("No Such Command")));
    EXPECT_TRUE(unprocessed[0].contains(QStringLiteral("|Error|")));
    // The line names the thread by its registry ID.
    EXPECT_TRUE(unprocessed[0].contains(QLatin1Char('|') + worker->QRV_Framework_Thread_ID() + QLatin1Char('|')))
        << unprocessed[0].toStdString();
    EXPECT_TRUE(unprocessed[1].contains(QStringLiteral("Another Unknown")));
    sender->stop();
    worker->stop();
}

TEST_F(ThreadTest, CommandsAndNotificationsArriveInTheOrderTheyWereQueued) {
    auto worker = startWorker();
    const auto node = QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Thread order"));
    QRV_Framework_Storage_SubscriptionRef subscription;
    Worker* self = worker.get();
    // Subscribing on the worker makes the notifications arrive there, in the same queue as the
    // commands. The first one reports that "Step" has no value yet, hence "notify none".
    worker->run([&] {
        subscription = node->Subscribe(QStringLiteral("Step"));
        subscription->SetInvocation([self](const QRV_Framework_StorageRef&, const QString&, const QVariant& value) {
            self->record(QStringLiteral("notify ") + (value.isValid() ? value.toString() : QStringLiteral("none")));
        });
    });
    QStringList expected{QStringLiteral("notify none")};
    for (int i = 0; i < 200; ++i) {
        // Every third step sets the value and the others send a command: 0 gives "notify 0", 1 and
        // 2 give "1" and "2", 3 gives "notify 3". Any overtaking between the two kinds shows in
        // the list.
        if (i % 3 == 0) {
            node->setInteger(i, QStringLiteral("Step"));
            expected.append(QStringLiteral("notify %1").arg(i));
        } else {
            worker->QRV_Framework_Thread_RunCommandWithoutReply(QRV_Framework_MakeCommand("Record", "Value", QString::number(i)));
            expected.append(QString::number(i));
        }
    }
    worker->drain();
    EXPECT_EQ(worker->events(), expected);
    // Released on the thread that made the subscription, and before that thread ends.
    worker->run([&] { subscription.reset(); });
    worker->stop();
}

// Subscribes in its set-up, as module threads do.
class SubscribingInSetup : public FrameworkTestThread {
public:
    bool QRV_Framework_Thread_Setup() override {
        if (!FrameworkTestThread::QRV_Framework_Thread_Setup()) return false;
        m_subscription = QRV_Framework_Storage::Class_GetNode(QStringLiteral("/Setup"))->Subscribe(QStringLiteral("Reachable"));
        return true;
    }
    void QRV_Framework_Thread_Cleanup() override {
        // Undone in the reverse order of the set-up: the subscription goes while the base class's
        // part of the thread still stands.
        m_subscription.reset();
        FrameworkTestThread::QRV_Framework_Thread_Cleanup();
    }
    QRV_Framework_Storage_SubscriptionRef m_subscription;
};

TEST_F(ThreadTest, SubscriptionMadeDuringSetupIsToldTheCurrentValue) {
    // The value exists before the thread starts and doesn't change afterwards, so the one
    // notification can only come from subscribing.
    QRV_Framework_Storage::Class_GetNode(QStringLiteral("/Setup"), true, QVariantMap{{"Reachable", true}}, false);
    auto thread = std::make_shared<SubscribingInSetup>();
    ASSERT_TRUE(thread->QRV_Framework_Thread_Launch());
    ASSERT_TRUE(thread->waitForNotifications(1));
    EXPECT_EQ(thread->notifications()[0].value, QVariant(true));
    thread->stop();
}

// Does the base set-up and then reports failure. The counter shows whether any later stage is
// still entered.
class FailingSetup : public QRV_Framework_Thread {
public:
    bool QRV_Framework_Thread_Setup() override {
        QRV_Framework_Thread::QRV_Framework_Thread_Setup();
        return false;
    }
    void QRV_Framework_Thread_PrepareRun() override { ++calls; }
    void QRV_Framework_Thread_Run() override { ++calls; }
    void QRV_Framework_Thread_Cleanup() override {
        ++calls;
        QRV_Framework_Thread::QRV_Framework_Thread_Cleanup();
    }
    std::atomic<int> calls{0};
};

TEST_F(ThreadTest, FailedSetupAnswersNoAtOnceAndLeavesTheRegistry) {
    auto thread = std::make_shared<FailingSetup>();
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(thread->QRV_Framework_Thread_Launch());
    EXPECT_LT(timer.elapsed(), 1000);
    // The system thread must have ended before the counter is read, or a late call could go
    // unnoticed.
    thread->GetSystemThread()->wait();
    EXPECT_EQ(thread->calls.load(), 0);
    EXPECT_FALSE(QRV_Framework_Thread::QRV_Framework_Thread_FindID(thread->QRV_Framework_Thread_ID()));
    EXPECT_FALSE(thread->QRV_Framework_Thread_RunCommand(QRV_Framework_MakeCommand("Anything")).isValid());
}

TEST_F(ThreadTest, PerformSelectorRunsOnTheThreadAndCanWait) {
    auto worker = startWorker();
    QThread* ranOn = nullptr;
    // The second argument makes the call wait, so the plain pointer is written before it is read.
    EXPECT_TRUE(worker->PerformSelector([&] { ranOn = QThread::currentThread(); }, true));
    EXPECT_EQ(ranOn, worker->GetSystemThread());
    worker->stop();
    EXPECT_FALSE(worker->PerformSelector([] {}, true));
}

TEST_F(ThreadTest, NotificationObserverRunsOnTheThreadThatMadeIt) {
    auto worker = startWorker();
    Worker* self = worker.get();
    QRV_Framework_NSNotificationRef observer;
    std::atomic<QThread*> ranOn{nullptr};
    worker->run([&] {
        observer = QRV_Framework_NSNotification::CreateOberserver(
            [&, self](const QRV_Framework_Notification& n) {
                ranOn = QThread::currentThread();
                self->record(n.name + QLatin1Char(' ') + n.userInfo.value(QStringLiteral("Count")).toString());
            },
            QStringLiteral("Contacts Changed"));
    });
    // Posted under another name to show the filter: only "Contacts Changed 2" may be recorded.
    QRV_Framework_NSNotification::Post(QStringLiteral("Other"));
    QRV_Framework_NSNotification::Post(QStringLiteral("Contacts Changed"), QVariant(), {{QStringLiteral("Count"), 2}});
    worker->drain();
    EXPECT_EQ(worker->events(), QStringList{QStringLiteral("Contacts Changed 2")});
    EXPECT_EQ(ranOn.load(), worker->GetSystemThread());

    // Once destroyed, it hears nothing, even of notifications already on their way.
    std::promise<void> release = worker->hold();
    QRV_Framework_NSNotification::Post(QStringLiteral("Contacts Changed"));
    observer.reset();
    release.set_value();
    worker->drain();
    EXPECT_EQ(worker->events().size(), 1);
    worker->stop();
}

TEST_F(ThreadTest, SynchronousCallToTheCallingThreadItselfIsAProgrammingError) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The statement runs in a child process, which must exit with code 1 and print the message.
    // The worker would otherwise wait for an answer only it could give.
    EXPECT_EXIT(
        {
            auto worker = startWorker();
            worker->run([&] { worker->QRV_Framework_Thread_RunCommand(QRV_Framework_MakeCommand("Echo")); });
        },
        ::testing::ExitedWithCode(1), "Assertion Failed");
}

}  // namespace
