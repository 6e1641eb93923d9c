// Set-and-notify through the storage tree: one key, subscribers on other framework threads. The figure is
// sets per second with every subscriber told of every set ("sets_per_second"; with one subscriber also
// "notifications_per_second"), the subscribers' delivery included.
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Core/QRV_Framework_Thread.h"
#include "bench/BenchShort.h"
#include "support/FrameworkTestThread.h"

#include <QtCore/QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// A framework thread that counts the values it is notified of and checks their order. The
// benchmark thread sleeps in waitFor while the notifications arrive here, so the shared figures
// are atomics and the mutex serves only the condition variable.
class CountingSubscriber : public QRV_Framework_Thread {
public:
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef&, const QString&,
                                                     const QVariant& value) override {
        const qint64 received = value.toLongLong();
        // A repeated or smaller value raises the flag, such as 5 or 4 after 5. The value -1 is
        // exempt because it is the starting mark, equal to the initial content of last.
        if (received <= last.load(std::memory_order_relaxed) && received != -1) outOfOrder.store(true);
        last.store(received, std::memory_order_relaxed);
        // fetch_add returns the old count, hence the + 1. Testing for equality means that only the
        // notification that reaches the target takes the mutex; the others of a batch skip it.
        if (delivered.fetch_add(1, std::memory_order_release) + 1 == target.load(std::memory_order_acquire)) {
            std::lock_guard lock(mutex);
            condition.notify_all();
        }
    }
    // The count is a total since construction, not a number of further notifications. If it has
    // been reached already, the predicate holds and the call returns without sleeping.
    void waitFor(qint64 count) {
        target.store(count);
        std::unique_lock lock(mutex);
        condition.wait(lock, [&] { return delivered.load(std::memory_order_acquire) >= count; });
    }

    std::atomic<qint64> delivered{0};
    // No count equals -1, so nothing is signalled until waitFor sets a target.
    std::atomic<qint64> target{-1};
    std::atomic<qint64> last{-1};
    // Never cleared once set, so a single misordered value is still seen at the end of the run.
    std::atomic<bool> outOfOrder{false};
    std::mutex mutex;
    std::condition_variable condition;
};

void BM_SetAndNotifyOneSubscriber(benchmark::State& state) {
    ensureCoreApplication();
    QRV_Framework_Thread::QRV_Framework_Init();
    QRV_Framework_Storage::QRV_Framework_Init();
    const auto node = QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Bench"));
    auto subscriber = std::make_shared<CountingSubscriber>();
    if (!subscriber->QRV_Framework_Thread_Launch()) {
        state.SkipWithError("subscriber thread did not start");
        return;
    }
    QRV_Framework_Storage_SubscriptionRef subscription;
    // Subscribe runs as a command on the subscriber's thread. The lambda refers to node and
    // subscription by reference, so both must outlive it.
    subscriber->QRV_Framework_Thread_RunCommand(QRV_Framework_MakeCommand(
        QRV_Framework_Command_RunInvocation, "Invocation",
        QRV_Framework_MakeInvocation([&] { subscription = node->Subscribe(QStringLiteral("Counter")); })));
    subscriber->waitFor(1); // the initial notification
    // Notifications from before the timing are part of the total: with a base of 1, the first
    // batch waits for 1001 and the second for 2001.
    const qint64 base = subscriber->delivered.load();

    // Each iteration is a batch of changes and ends when the subscriber has been told of all of them, so
    // the time measured includes delivery.
    constexpr qint64 kBatch = 1000;
    // Serves as both the number of sets and the next value, counting from 0; after 3 batches it is
    // 3000 and the last value sent was 2999.
    qint64 sets = 0;
    for (auto _ : state) {
        for (qint64 i = 0; i < kBatch; ++i)
            node->setInteger(int(sets++), QStringLiteral("Counter"));
        subscriber->waitFor(base + sets);
    }
    state.SetItemsProcessed(sets);
    state.counters["notifications_per_second"] =
        benchmark::Counter(double(sets), benchmark::Counter::kIsRate);
    if (subscriber->last.load() != sets - 1)
        state.SkipWithError("the last notification is not the last value");

    // The subscription is dropped on the thread that made it, before that thread is told to quit.
    // Waiting for its end keeps the locals that the lambda refers to alive long enough.
    subscriber->QRV_Framework_Thread_RunCommand(
        QRV_Framework_MakeCommand(QRV_Framework_Command_RunInvocation, "Invocation",
                                  QRV_Framework_MakeInvocation([&] { subscription.reset(); })));
    subscriber->QRV_Framework_Thread_Quit();
    subscriber->GetSystemThread()->wait();
}

// The same key with one subscriber on each of n threads: what a set costs as the subscriber threads grow.
// Each thread must see every value, in order.
void BM_SetAndNotifySubscriberThreads(benchmark::State& state) {
    ensureCoreApplication();
    QRV_Framework_Thread::QRV_Framework_Init();
    QRV_Framework_Storage::QRV_Framework_Init();
    const auto node = QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/BenchThreads"));
    // Puts the key below 0, the first counted value, before anyone subscribes; otherwise a value
    // left by a run with fewer threads could upset the order check.
    node->setInteger(-1, QStringLiteral("Counter"));
    const int threads = int(state.range(0));
    std::vector<std::shared_ptr<CountingSubscriber>> subscribers;
    // Sized once and never resized, because the commands keep references to its elements.
    std::vector<QRV_Framework_Storage_SubscriptionRef> subscriptions(std::size_t(threads), nullptr);
    for (int i = 0; i < threads; ++i) {
        auto subscriber = std::make_shared<CountingSubscriber>();
        if (!subscriber->QRV_Framework_Thread_Launch()) {
            state.SkipWithError("subscriber thread did not start");
            return;
        }
        auto& subscription = subscriptions[std::size_t(i)];
        subscriber->QRV_Framework_Thread_RunCommand(QRV_Framework_MakeCommand(
            QRV_Framework_Command_RunInvocation, "Invocation", QRV_Framework_MakeInvocation([&] {
                subscription = node->Subscribe(QStringLiteral("Counter"));
            })));
        // With the initial notification received here, each subscriber starts at 1, which is why
        // the loop waits for 1 + sets.
        subscriber->waitFor(1);
        subscribers.push_back(std::move(subscriber));
    }

    constexpr qint64 kBatch = 1000;
    qint64 sets = 0;
    for (auto _ : state) {
        for (qint64 i = 0; i < kBatch; ++i)
            node->setInteger(int(sets++), QStringLiteral("Counter"));
        // Waiting one after another lasts until the slowest has caught up; those already done
        // return at once.
        for (const auto& subscriber : subscribers)
            subscriber->waitFor(1 + sets);
    }
    // Counts sets, not deliveries: a batch with 100 subscribers adds 1000 here, though 100,000
    // notifications were awaited.
    state.SetItemsProcessed(sets);
    state.counters["sets_per_second"] = benchmark::Counter(double(sets), benchmark::Counter::kIsRate);
    for (const auto& subscriber : subscribers) {
        if (subscriber->last.load() != sets - 1 || subscriber->outOfOrder.load()) {
            state.SkipWithError("a subscriber missed a value or saw them out of order");
        }
    }

    for (int i = 0; i < threads; ++i) {
        auto& subscription = subscriptions[std::size_t(i)];
        subscribers[std::size_t(i)]->QRV_Framework_Thread_RunCommand(
            QRV_Framework_MakeCommand(QRV_Framework_Command_RunInvocation, "Invocation",
                                      QRV_Framework_MakeInvocation([&] { subscription.reset(); })));
        subscribers[std::size_t(i)]->QRV_Framework_Thread_Quit();
        subscribers[std::size_t(i)]->GetSystemThread()->wait();
    }
}

} // namespace

// Real time is needed because this thread sleeps in waitFor while others deliver; its own CPU time
// would leave that work out.
BENCHMARK(BM_SetAndNotifyOneSubscriber)->UseRealTime()->MinTime(QRV_BenchCount(1.0, 0.01));
BENCHMARK(BM_SetAndNotifySubscriberThreads)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->UseRealTime()
    ->MinTime(QRV_BenchCount(1.0, 0.01));

BENCHMARK_MAIN();
