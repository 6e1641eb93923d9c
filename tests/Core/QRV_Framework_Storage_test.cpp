// The storage tree as its users see it: values read back, and the notifications a subscriber's framework
// thread is told, in the order it is told them.
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_Subscription.h"

#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_UserDefaults.h"
#include "support/FrameworkTestThread.h"
#include "support/TemporaryBundle.h"

#include <QtCore/QFile>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace {

using Notification = FrameworkTestThread::Notification;

// One process-wide tree, set up once: a bundle whose "QRV Preferences Defaults" gives the preferences
// their fallback, then the tree itself.
void setUpTreeOnce() {
    // The initialiser of a function-local static runs once per process, so later tests reuse the
    // same tree and just read the stored result.
    static const bool done = [] {
        ensureCoreApplication();
        // Allocated and not deleted, so the bundle lasts until the process ends rather than until
        // this lambda returns.
        static TemporaryBundle* bundle = new TemporaryBundle();
        QVariantMap defaults{{QStringLiteral("Default Key"), QStringLiteral("Bundle Value")},
                             {QStringLiteral("Default Flag"), true}};
        QVariantMap info{{QStringLiteral("CFBundleIdentifier"), bundle->identifier()},
                         {QStringLiteral("QRV Preferences Defaults"), defaults}};
        // The property list goes to disk before the two init calls below. Without it the
        // preference tests would have no defaults to fall back on, so a failed write ends the
        // process here.
        if (!QRV_PropertyList::writeFile(bundle->path() + QStringLiteral("/Contents/Info.plist"), info))
            qFatal("cannot write Info.plist");
        QRV_Framework_Thread::QRV_Framework_Init();
        return QRV_Framework_Storage::QRV_Framework_Init();
    }();
    // A failed ASSERT returns from this function alone and SetUp carries on, but googletest then
    // skips the test body because a fatal failure was recorded.
    ASSERT_TRUE(done);
}

QString describe(const Notification& n) {
    return QStringLiteral("%1 %2=%3")
        .arg(n.node ? n.node->GetPath() : QStringLiteral("?"),
             n.element.isNull() ? QStringLiteral("<node>") : n.element,
             n.value.isValid() ? QRV::description(n.value) : QStringLiteral("<none>"));
}

// What a subscriber was told, in a form a test can compare: "element=value" or "element" without value.
QStringList elementEvents(const std::vector<Notification>& list) {
    QStringList out;
    // The order of arrival is kept, so a caller that does not care about order has to sort the
    // result.
    for (const auto& n : list)
        out.append(n.value.isValid() ? n.element + QLatin1Char('=') + QRV::description(n.value) : n.element);
    return out;
}

// A node event's value is a map from a kind, such as "Added Nodes", to a map whose keys are child
// names. The names come back in ascending key order. A missing kind also gives an empty list, so a
// test that must tell "no children" from "kind not present" has to check for the key itself.
QStringList childNames(const QVariant& nodeEvent, const QString& kind) {
    return nodeEvent.toMap().value(kind).toMap().keys();
}

// Each test gets a subscriber thread of its own and a path named after the test. That lets the
// tests share one process-wide tree without meeting each other's nodes, as long as they work below
// m_path. The preferences node is the exception: it is shared, so tests using it need keys of
// their own.
class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        setUpTreeOnce();
        m_subscriber = FrameworkTestThread::start();
        // For example, the test DirtyFlagFollowsElementChanges works at
        // "/DirtyFlagFollowsElementChanges".
        m_path = QStringLiteral("/") +
                 QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        // The subscriptions are dropped on the subscriber's thread, where they were made, and
        // before that thread is stopped.
        m_subscriber->run([this] { m_subscriptions.clear(); });
        m_subscriber->stop();
        // Asking for a path that exists returns the existing node with its elements, so a node
        // left behind would change the outcome if the same test ran again in this process.
        QRV_Framework_Storage::Class_RemoveNode(m_path);
    }

    // Subscribes on the subscriber's thread and keeps the subscription.
    QRV_Framework_Storage_SubscriptionRef
    subscribe(const std::function<QRV_Framework_Storage_SubscriptionRef()>& make) {
        // The local is filled by reference on the other thread and read straight after run, which
        // therefore has to return only once the command has finished.
        QRV_Framework_Storage_SubscriptionRef subscription;
        m_subscriber->run([&] { subscription = make(); });
        m_subscriptions.push_back(subscription);
        return subscription;
    }

    // Waits until the subscriber has worked off its queue, then returns what it has collected.
    // Nothing is cleared, so counts add up over repeated calls until clearNotifications: a test
    // can see 2, 2 and then 3.
    std::vector<Notification> settle() {
        m_subscriber->drain();
        return m_subscriber->notifications();
    }

    // Keeps the subscriber busy in a package of its own, so what is sent to it now waits in its queue
    // until the answer's value is set.
    std::promise<void> holdSubscriber() {
        // If a test leaves early and destroys this promise unset, the shared state becomes ready
        // with a broken-promise error. The wait in the package then ends too, and TearDown does
        // not hang on a held thread.
        std::promise<void> release;
        // A shared_future can be copied, so the package may be a copyable callable and owns its
        // share of the state after this function has returned.
        std::shared_future<void> released = release.get_future().share();
        std::promise<void> holding;
        m_subscriber->QRV_Framework_Thread_Invoke([released, &holding] {
            holding.set_value();
            released.wait();
        });
        // Returning only once the package is running keeps the package itself out of later queue
        // counts. It also keeps the local "holding", captured by reference, alive until it has
        // been set.
        holding.get_future().wait();
        return release;
    }

    std::shared_ptr<FrameworkTestThread> m_subscriber;
    // These references keep the subscriptions going: dropping the last one a test holds ends the
    // subscription.
    QRV_Framework_Storage_SubscriptionSet m_subscriptions;
    QString m_path;
};

// Gives a node the elements "before", then replaces them with "after" through a second
// Class_GetNode on the same path, and compares what an every-element subscriber hears. In the
// first case, going from a=1, c=3 to a=1, b=2 tells "c" without a value and "b=2", and says
// nothing of a.
TEST_F(StorageTest, ReplaceNotifiesRemovedAndChangedElementsOnly) {
    struct Case {
        const char* name;
        QVariantMap before;
        QVariantMap after;
        QStringList told; // in any order
    };
    const QVariantMap dict{{QStringLiteral("x"), 1}};
    // The name of a case is also its node's path segment, so it must be unique in the table and
    // must not contain a slash, which would add a level.
    const std::vector<Case> cases = {
        {"c removed, b added, a left alone", {{"a", 1}, {"c", 3}}, {{"a", 1}, {"b", 2}}, {"c", "b=2"}},
        {"5 and 5.0 are equal", {{"n", 5}}, {{"n", 5.0}}, {}},
        {"YES and 1 are equal", {{"n", true}}, {{"n", 1}}, {}},
        {"text is never a number", {{"n", 5}}, {{"n", "5"}}, {"n=5"}},
        {"dictionaries always notify",
         {{"d", dict}},
         {{"d", dict}},
         {QStringLiteral("d=") + QRV::description(dict)}},
        {"changed value", {{"a", 1}}, {{"a", 2}}, {"a=2"}},
        {"replace with nothing removes all", {{"a", 1}, {"b", 2}}, {}, {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = m_path + QStringLiteral("/") + QString::fromUtf8(c.name);
        const auto node = QRV_Framework_Storage::Class_GetNode(path, true, c.before, false);
        ASSERT_TRUE(node);
        // A null element name asks for every element of the node. Subscribe without an argument is
        // something else: it asks for node events.
        subscribe([&] { return node->Subscribe(QString()); });
        ASSERT_EQ(settle().size(), std::size_t(c.before.size())); // the initial values
        m_subscriber->clearNotifications();

        // Starts as true so that the false expected below must have been written by the call.
        bool created = true;
        // The true before &created makes the given map replace the elements of a node that already
        // exists; with false there, an existing node keeps its own.
        const auto same = QRV_Framework_Storage::Class_GetNode(path, true, c.after, true, &created);
        EXPECT_EQ(same, node);
        EXPECT_FALSE(created);
        QStringList told = elementEvents(settle());
        // Both lists are sorted because the order between removed and changed elements is not part
        // of what is checked.
        told.sort();
        QStringList expected = c.told;
        expected.sort();
        EXPECT_EQ(told, expected);
        QVariantMap now;
        {
            // GetElements is read with the element lock held. The map is copied out, so the
            // comparison can run after the lock is released.
            std::lock_guard lock(node->ElementLock());
            now = node->GetElements();
        }
        // Only the keys are compared, which leaves open whether 5 or 5.0 is kept when the two
        // count as equal.
        EXPECT_EQ(now.keys(), c.after.keys());
        m_subscriber->clearNotifications();
    }
}

// Subscribes to node events on the nodes that exist, creates a longer path and checks who hears of
// what. With A/B present, creating A/B/C/D tells A/B of C and tells A nothing. D is announced to
// C's subscribers, of which there are none.
TEST_F(StorageTest, CreatingAPathAnnouncesEachNewNodeToItsParentsNodeSubscribers) {
    struct Case {
        const char* name;
        QString existing; // relative to the test's node
        QString create;
        // A node mapped to an empty list is still subscribed, and is expected to hear nothing.
        std::map<QString, QStringList> told; // subscribed node -> children announced to it
    };
    const std::vector<Case> cases = {
        {"only A exists", "A", "A/B/C", {{"A", {"B"}}}},
        {"A and B exist", "A/B", "A/B/C/D", {{"A", {}}, {"A/B", {"C"}}}},
        {"all exist", "A/B/C", "A/B/C", {{"A", {}}, {"A/B", {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name forms a level of its own, so the A and B of one case are not those of the
        // next.
        const QString base = m_path + QStringLiteral("/") + QString::fromUtf8(c.name) + QStringLiteral("/");
        ASSERT_TRUE(QRV_Framework_Storage::Class_CreateNode(base + c.existing));
        // Notifications carry the node, so its address leads back to the relative path used in the
        // table. The nodes stay in the tree until TearDown, which keeps the addresses valid.
        std::map<QRV_Framework_Storage*, QString> subscribed;
        for (const auto& [relative, names] : c.told) {
            const auto node = QRV_Framework_Storage::Class_GetNode(base + relative);
            ASSERT_TRUE(node);
            subscribe([&] { return node->Subscribe(); });
            subscribed[node.get()] = relative;
        }
        // Each node subscription is told its present children at once.
        ASSERT_EQ(settle().size(), c.told.size());
        m_subscriber->clearNotifications();

        bool created = false;
        const auto last = QRV_Framework_Storage::Class_GetNode(base + c.create, true, QVariantMap{{"k", 1}},
                                                               false, &created);
        ASSERT_TRUE(last);
        // The flag speaks of the last node of the path, which is new exactly when the path to
        // create is longer than the existing one.
        EXPECT_EQ(created, c.existing != c.create);
        // The initial elements go to a newly made node only. Where the path was already there, k
        // is not stored and reads as 0.
        EXPECT_EQ(last->integerForKey(QStringLiteral("k")), c.existing != c.create ? 1 : 0);

        std::map<QString, QStringList> told;
        for (const auto& n : settle()) {
            EXPECT_TRUE(n.element.isNull());
            told[subscribed[n.node.get()]] += childNames(n.value, QStringLiteral("Added Nodes"));
        }
        // Indexing with a node that was told nothing yields an empty list, which is what the table
        // holds for it.
        for (const auto& [relative, names] : c.told)
            EXPECT_EQ(told[relative], names) << relative.toStdString();
        m_subscriber->clearNotifications();
    }
}

// Three subscriptions on an empty node give two notifications: a named element is reported even
// when absent, with an invalid value; every element of nothing gives none; and node events start
// with an "Added Nodes" map, here empty.
TEST_F(StorageTest, NewSubscriptionsAreToldThePresentStateAtOnce) {
    const auto node = QRV_Framework_Storage::Class_CreateNode(m_path);
    subscribe([&] { return node->Subscribe(QStringLiteral("Absent")); });
    subscribe([&] { return node->Subscribe(QString()); }); // every element of an empty node: nothing
    subscribe([&] { return node->Subscribe(); });          // no children: an empty "Added Nodes"
    const auto told = settle();
    ASSERT_EQ(told.size(), 2u) << describe(told.back()).toStdString();
    EXPECT_EQ(told[0].element, QStringLiteral("Absent"));
    EXPECT_FALSE(told[0].value.isValid());
    EXPECT_TRUE(told[1].element.isNull());
    // The key is checked first because childNames would return an empty list for a missing key as
    // well.
    ASSERT_TRUE(told[1].value.toMap().contains(QStringLiteral("Added Nodes")));
    EXPECT_TRUE(childNames(told[1].value, QStringLiteral("Added Nodes")).isEmpty());
    // Delivery happens on the thread that subscribed, not on the one that runs the test.
    EXPECT_EQ(told[0].systemThread, m_subscriber->GetSystemThread());
}

// Follows one element name across the direct children of a node: first the children present when
// the subscription is made, then later changes, including those of a child created afterwards.
TEST_F(StorageTest, ChildrenSubscriptionIsToldEachPresentChildAndLaterChanges) {
    const auto modems = QRV_Framework_Storage::Class_CreateNode(m_path);
    const auto first = modems->GetNode(QStringLiteral("00000001"), true, QVariantMap{{"QRV SIM", 3}}, false);
    // This child has no "QRV SIM", so it is expected to be reported with an invalid value rather
    // than left out.
    const auto second = modems->CreateNode(QStringLiteral("00000002"));
    subscribe([&] { return modems->SubscribeForChildren(QStringLiteral("QRV SIM")); });

    auto told = settle();
    ASSERT_EQ(told.size(), 2u);
    // Keyed by node, so the test does not depend on the order in which the children are reported.
    std::map<QRV_Framework_Storage*, QVariant> byNode;
    for (const auto& n : told) {
        EXPECT_EQ(n.element, QStringLiteral("QRV SIM"));
        byNode[n.node.get()] = n.value;
    }
    EXPECT_EQ(byNode[first.get()], QVariant(3));
    // Must come before the next line: operator[] would insert an invalid value for a missing node,
    // and the check for an invalid value would then pass without any notification.
    ASSERT_TRUE(byNode.count(second.get()));
    EXPECT_FALSE(byNode[second.get()].isValid());
    m_subscriber->clearNotifications();

    // A node created later with initial data is not announced; its next change is.
    const auto third = modems->GetNode(QStringLiteral("00000003"), true, QVariantMap{{"QRV SIM", 1}}, false);
    third->setObject(QStringLiteral("ignored"), QStringLiteral("Other"));
    third->setInteger(3, QStringLiteral("QRV SIM"));
    // A grandchild is not a child.
    third->CreateNode(QStringLiteral("deeper"))->setInteger(7, QStringLiteral("QRV SIM"));
    told = settle();
    // Of the four things done above, only setting "QRV SIM" to 3 on the third child counts. Its
    // creation, the change to "Other" and the grandchild's 7 are not told.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].node, third);
    EXPECT_EQ(told[0].value, QVariant(qint64(3)));

    // Ending it takes it out of the children map: nothing more is told.
    m_subscriber->run([this] { m_subscriptions.clear(); });
    m_subscriber->clearNotifications();
    first->setInteger(5, QStringLiteral("QRV SIM"));
    EXPECT_TRUE(settle().empty());
}

// Queues five notifications behind a held package, ends the subscription and then lets the thread
// go on. Being queued already is not enough for delivery: the subscription must still be alive for
// its owner when the notification's turn comes.
TEST_F(StorageTest, EndedSubscriptionReceivesNoneOfItsQueuedNotifications) {
    const auto node = QRV_Framework_Storage::Class_CreateNode(m_path);
    QRV_Framework_Storage_SubscriptionRef subscription;
    // Not made through the fixture's subscribe, which would keep a second reference and stop the
    // reset below from ending the subscription.
    m_subscriber->run([&] { subscription = node->Subscribe(QStringLiteral("Value")); });
    ASSERT_EQ(settle().size(), 1u);
    m_subscriber->clearNotifications();

    // Hold the subscriber in a package while changes are queued behind it.
    std::promise<void> release = holdSubscriber();
    for (int i = 0; i < 5; ++i)
        node->setInteger(i, QStringLiteral("Value"));
    // Each set counts as one command, even though the five are for the same subscription.
    EXPECT_EQ(m_subscriber->QueuedCommandCount(), 5u);

    // The weak reference shows when the object really goes. The queued notifications still hold it
    // after the owner's reset, so its end is checked after the queue has been worked off.
    std::weak_ptr<QRV_Framework_Storage_Subscription> watch = subscription;
    subscription.reset(); // the owner gives up its last reference
    node->setInteger(99, QStringLiteral("Value"));
    EXPECT_EQ(m_subscriber->QueuedCommandCount(), 5u); // no longer in the node's collection
    release.set_value();

    EXPECT_TRUE(settle().empty());
    EXPECT_TRUE(watch.expired()); // released with the last dropped package
}

// setBool notifies even when the value stays the same, while setNewBool compares first and returns
// whether it changed anything. As settle does not clear, the counts run 2, 2, 3.
TEST_F(StorageTest, SameValueTwiceNotifiesTwiceButSetNewBoolDoesNot) {
    const auto node = QRV_Framework_Storage::Class_CreateNode(m_path);
    subscribe([&] { return node->Subscribe(QStringLiteral("Flag")); });
    settle();
    m_subscriber->clearNotifications();

    node->setBool(true, QStringLiteral("Flag"));
    node->setBool(true, QStringLiteral("Flag"));
    EXPECT_EQ(settle().size(), 2u);

    EXPECT_FALSE(node->setNewBool(true, QStringLiteral("Flag")));
    EXPECT_EQ(settle().size(), 2u);
    EXPECT_TRUE(node->setNewBool(false, QStringLiteral("Flag")));
    const auto told = settle();
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told.back().value, QVariant(false));
    // The fallback passed is true, so a false result must come from the stored value.
    EXPECT_FALSE(node->boolForKey(QStringLiteral("Flag"), true));
}

// Follows one preference key through absent, set and removed. Reading falls back to the bundle's
// defaults, but notifications report only what the user has set, so a removal arrives without a
// value while stringForKey already gives "Bundle Value" again.
TEST_F(StorageTest, RemovedPreferenceReadsAsBundleDefaultWhileNotificationCarriesNoValue) {
    const auto prefs = QRV_Framework_Preferences;
    ASSERT_TRUE(prefs);
    EXPECT_EQ(QRV_Framework_Storage::Class_GetNode(QStringLiteral("/User Defaults")), prefs);
    const QString key = QStringLiteral("Default Key");

    subscribe([&] { return prefs->Subscribe(key); });
    auto told = settle();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_FALSE(told[0].value.isValid()); // never set by the user: absent, not the default
    EXPECT_EQ(prefs->objectForKey(key), QVariant(QStringLiteral("Bundle Value")));
    // With true as second argument the bundle default is left out, which tells "not set" from "set
    // to the default".
    EXPECT_FALSE(prefs->objectForKey(key, true).isValid());

    prefs->setString(QStringLiteral("User Value"), key);
    EXPECT_EQ(prefs->stringForKey(key), QStringLiteral("User Value"));
    // Written through to disk at once.
    EXPECT_EQ(QRV_PropertyList::readFile(QRV_UserDefaults::standard().filePath()).toMap().value(key),
              QVariant(QStringLiteral("User Value")));

    prefs->removeObjectForKey(key);
    told = settle();
    // Counted from the subscription on: the initial absent value, "User Value", and the removal.
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[1].value, QVariant(QStringLiteral("User Value")));
    EXPECT_FALSE(told[2].value.isValid());
    EXPECT_EQ(prefs->stringForKey(key), QStringLiteral("Bundle Value"));
    EXPECT_TRUE(prefs->boolForKey(QStringLiteral("Default Flag")));
    EXPECT_FALSE(QRV_PropertyList::readFile(QRV_UserDefaults::standard().filePath()).toMap().contains(key));
}

// Values that reached the preferences file with an unexpected type must not stop the program. The
// typed readers treat them as absent and give 0, an invalid or null result, or the caller's
// fallback.
TEST_F(StorageTest, HandEditedPreferenceOfTheWrongTypeReadsAsAbsent) {
    const auto prefs = QRV_Framework_Preferences;
    // The present contents are read first and written back with the additions, so other
    // preferences in the file survive.
    QVariantMap file = QRV_PropertyList::readFile(QRV_UserDefaults::standard().filePath()).toMap();
    file.insert(QStringLiteral("Edited Number"), QStringLiteral("twelve"));
    file.insert(QStringLiteral("Edited Text"), 5);
    file.insert(QStringLiteral("Edited Flag"), QStringLiteral("yes"));
    ASSERT_TRUE(QRV_PropertyList::writeFile(QRV_UserDefaults::standard().filePath(), file));
    // The file was changed behind the object's back, so it has to be read again before the checks.
    QRV_UserDefaults::standard().reload();

    EXPECT_EQ(prefs->integerForKey(QStringLiteral("Edited Number")), 0);
    EXPECT_FALSE(prefs->numberForKey(QStringLiteral("Edited Number")).isValid());
    EXPECT_EQ(prefs->doubleForKey(QStringLiteral("Edited Number")), 0.0);
    EXPECT_TRUE(prefs->stringForKey(QStringLiteral("Edited Text")).isNull());
    // The text "yes" is not interpreted as a flag: the result is the fallback passed in, true here
    // and false where none is given.
    EXPECT_TRUE(prefs->boolForKey(QStringLiteral("Edited Flag"), true));
    EXPECT_FALSE(prefs->boolForKey(QStringLiteral("Edited Flag")));
    // The value itself is still there for whoever reads it untyped.
    EXPECT_EQ(prefs->objectForKey(QStringLiteral("Edited Text")), QVariant(qint64(5)));
}

// On an ordinary node a typed read of the wrong type ends the process, unlike on the preferences.
// With the "threadsafe" style each EXPECT_EXIT starts the test binary anew and runs this test up
// to its statement. A plain fork would take along only the calling thread and none of the others
// running here.
TEST_F(StorageTest, WrongTypeOnAnOrdinaryNodeIsAProgrammingError) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const auto node = QRV_Framework_Storage::Class_CreateNode(m_path);
    node->setObject(QStringLiteral("text"), QStringLiteral("Text"));
    EXPECT_EXIT(node->integerForKey(QStringLiteral("Text")), ::testing::ExitedWithCode(1),
                "Assertion Failed");
    // A null name means "every element" when subscribing, but no element can be stored under it.
    EXPECT_EXIT(node->setObject(1, QString()), ::testing::ExitedWithCode(1), "Assertion Failed");
}

// Four threads set the same element at full speed. How their values interleave is left open, but
// none may be lost, one writer's values must keep their order, and the last notification must
// match the value left in the node.
TEST_F(StorageTest, ConcurrentWritersNeverLeaveAnOlderValueAfterANewerOne) {
    const auto node = QRV_Framework_Storage::Class_CreateNode(m_path);
    subscribe([&] { return node->Subscribe(QStringLiteral("Counter")); });
    settle();
    m_subscriber->clearNotifications();

    constexpr int kWriters = 4;
    constexpr int kWrites = 3000;
    std::vector<std::thread> writers;
    // Holds the writers back until all four threads exist, so their writes overlap instead of
    // running one thread after another.
    std::atomic<bool> go{false};
    for (int w = 0; w < kWriters; ++w) {
        // The writer's number is captured by value because the loop variable changes while the
        // thread runs; the rest is captured by reference and outlives the joins.
        writers.emplace_back([&, w] {
            while (!go.load())
                std::this_thread::yield();
            // Each text names its writer and position: "2:17" is the eighteenth value of writer 2.
            for (int i = 0; i < kWrites; ++i)
                node->setString(QStringLiteral("%1:%2").arg(w).arg(i), QStringLiteral("Counter"));
        });
    }
    go.store(true);
    for (auto& t : writers)
        t.join();

    const auto told = settle();
    // One notification per set, 4 * 3000 = 12000: values that replace one another quickly are not
    // merged.
    ASSERT_EQ(told.size(), std::size_t(kWriters * kWrites));
    // The last notification carries the value that stayed.
    EXPECT_EQ(told.back().value, node->objectForKey(QStringLiteral("Counter")));
    // Each writer's values arrive in the order it wrote them.
    std::vector<int> lastSeen(kWriters, -1);
    for (const auto& n : told) {
        const QStringList parts = n.value.toString().split(QLatin1Char(':'));
        const int w = parts[0].toInt(), i = parts[1].toInt();
        // Counting starts from -1, so a writer's first value must be 0. Requiring exactly one more
        // each time rules out gaps and repeats as well as swaps.
        EXPECT_EQ(i, lastSeen[w] + 1);
        lastSeen[w] = i;
    }
}

TEST_F(StorageTest, TwoWritersRacingForOneElementAreNotifiedInTheOrderTheyStored) {
    // The test holds the subscription lock, so each writer stops where it gathers its subscribers. Had a
    // writer released the element lock before queueing, the second writer could store its value and both
    // would then race for the subscription lock, and the older value could be queued last.
    const auto node = QRV_Framework_Storage::Class_CreateNode(m_path);
    subscribe([&] { return node->Subscribe(QStringLiteral("Value")); });
    settle();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        m_subscriber->clearNotifications();
        // Declared outside the locked block so that the joins come after the lock is released.
        // Joining inside it would deadlock, as both writers need that lock to finish.
        std::thread first, second;
        {
            std::lock_guard hold(QRV_Framework_Storage::SubscriptionLock());
            first = std::thread([&] { node->setInteger(1, QStringLiteral("Value")); });
            // Gives the first writer time to reach the lock before the second starts. The checks
            // do not depend on it: they ask for agreement between the last notification and the
            // stored value, whichever writer came last.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            second = std::thread([&] { node->setInteger(2, QStringLiteral("Value")); });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        first.join();
        second.join();
        const auto told = settle();
        ASSERT_EQ(told.size(), 2u);
        EXPECT_EQ(told.back().value, node->objectForKey(QStringLiteral("Value")));
        // Shows that the two notifications are one from each writer, not the same value twice.
        EXPECT_NE(told.front().value, told.back().value);
    }
}

// One writer sets 3000 values with ten subscriber threads listening, so 30000 notifications must
// arrive, each thread getting the values 0 to 2999 in turn on its own system thread.
TEST_F(StorageTest, SubscribersOnTenThreadsEachReceiveEveryValueInOrder) {
    // Each subscriber thread is woken for its first notification and takes whatever arrived meanwhile in
    // its pass; a wake-up lost between two passes leaves its thread short of values, and one given out of
    // turn shows as a value out of order.
    const auto node = QRV_Framework_Storage::Class_CreateNode(m_path);
    constexpr int kThreads = 10;
    constexpr int kValues = 3000;
    std::vector<std::shared_ptr<FrameworkTestThread>> threads;
    // Sized before any thread starts, so each thread fills its own slot and the vector does not
    // move meanwhile.
    std::vector<QRV_Framework_Storage_SubscriptionRef> subscriptions(kThreads);
    // Every thread is stopped, each having dropped its subscription, however the test ends.
    struct StopThreads {
        std::vector<std::shared_ptr<FrameworkTestThread>>& threads;
        std::vector<QRV_Framework_Storage_SubscriptionRef>& subscriptions;
        // Also runs when an ASSERT returns early. It goes by threads.size(), so if the third
        // thread fails to report, just the three started so far are stopped. Being declared after
        // both vectors, this object is destroyed before them.
        ~StopThreads() {
            for (std::size_t t = 0; t < threads.size(); ++t) {
                threads[t]->run([&] { subscriptions[t].reset(); });
                threads[t]->stop();
            }
        }
    } stopThreads{threads, subscriptions};
    for (int t = 0; t < kThreads; ++t) {
        // Kept as a copy of the shared pointer, since a reference into the vector would dangle
        // once a later emplace_back reallocates it.
        const auto thread = threads.emplace_back(FrameworkTestThread::start());
        thread->run([&, t] { subscriptions[std::size_t(t)] = node->Subscribe(QStringLiteral("Counter")); });
        // The initial notification is taken and cleared before the writing starts, so the count
        // below is exactly kValues.
        ASSERT_TRUE(thread->waitForNotifications(1)); // the initial, absent value
        thread->clearNotifications();
    }

    for (int i = 0; i < kValues; ++i)
        node->setInteger(i, QStringLiteral("Counter"));

    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        const auto& thread = threads[std::size_t(t)];
        ASSERT_TRUE(thread->waitForNotifications(kValues, 30000)) << thread->notifications().size();
        const auto told = thread->notifications();
        // The wait above ends once enough have arrived; this also rejects any extra ones.
        ASSERT_EQ(told.size(), std::size_t(kValues));
        // Counted and checked once at the end, so a thread that slips by one value gives a single
        // failure instead of thousands.
        int outOfOrder = 0, elsewhere = 0;
        for (int i = 0; i < kValues; ++i) {
            if (told[std::size_t(i)].value != QVariant(qint64(i))) ++outOfOrder;
            if (told[std::size_t(i)].systemThread != thread->GetSystemThread()) ++elsewhere;
        }
        EXPECT_EQ(outOfOrder, 0);
        EXPECT_EQ(elsewhere, 0);
    }
}

// Queues 50 values behind a held package. They must come out as 50 separate notifications, in
// order, all with the same pass number, which means the thread did not go back to waiting between
// them.
TEST_F(StorageTest, NotificationsQueuedWhileTheSubscriberIsBusyArriveInOnePass) {
    const auto node = QRV_Framework_Storage::Class_CreateNode(m_path);
    subscribe([&] { return node->Subscribe(QStringLiteral("Value")); });
    settle();
    m_subscriber->clearNotifications();

    std::promise<void> release = holdSubscriber();
    constexpr int kValues = 50;
    for (int i = 0; i < kValues; ++i)
        node->setInteger(i, QStringLiteral("Value"));
    release.set_value();

    const auto told = settle();
    ASSERT_EQ(told.size(), std::size_t(kValues));
    for (int i = 0; i < kValues; ++i) {
        EXPECT_EQ(told[std::size_t(i)].value, QVariant(qint64(i)));
        EXPECT_EQ(told[std::size_t(i)].pass, told.front().pass) << i;
    }
}

// Notifications that wait together are delivered together, but never across a command queued between
// them: the command sees exactly the values stored before it was sent.
TEST_F(StorageTest, ACommandQueuedBetweenNotificationsIsRunBetweenThem) {
    const auto node = QRV_Framework_Storage::Class_CreateNode(m_path);
    subscribe([&] { return node->Subscribe(QStringLiteral("Value")); });
    settle();
    m_subscriber->clearNotifications();

    std::promise<void> release = holdSubscriber();
    // Filled on the subscriber's thread and read after settle, when the commands have run.
    std::vector<std::size_t> seenByCommands;
    // Queues 0 to 3, a command, 4 to 7, a command, 8 to 11 and a command; the 12 after the loop
    // follows the last command.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 4; ++i)
            node->setInteger(round * 4 + i, QStringLiteral("Value"));
        // The size is taken when the command runs, not when it is sent, so it shows how many
        // notifications were delivered ahead of it.
        m_subscriber->QRV_Framework_Thread_Invoke(
            [&] { seenByCommands.push_back(m_subscriber->notifications().size()); });
    }
    node->setInteger(12, QStringLiteral("Value"));
    EXPECT_EQ(m_subscriber->QueuedCommandCount(), 16u); // 13 notifications and 3 commands
    release.set_value();

    const auto told = settle();
    ASSERT_EQ(told.size(), 13u);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(told[std::size_t(i)].value, QVariant(qint64(i))) << i;
    // The list was cleared before the hold, so the counts start at zero. The last command sees 12
    // and not 13, because the value 12 was queued behind it.
    EXPECT_EQ(seenByCommands, (std::vector<std::size_t>{4, 8, 12}));
}

// A thread told to quit by a notification handler takes no further notification, however they were queued.
TEST_F(StorageTest, AThreadToldToQuitStopsBetweenQueuedNotifications) {
    const auto node = QRV_Framework_Storage::Class_CreateNode(m_path);
    std::vector<qint64> seen; // written on the subscriber's thread, read after it has ended
    QRV_Framework_Storage_SubscriptionRef subscription;
    // The handler uses a raw pointer, so the subscription that holds the handler does not also
    // keep the thread object alive.
    FrameworkTestThread* const subscriber = m_subscriber.get();
    m_subscriber->run([&] {
        subscription = node->Subscribe(QStringLiteral("Value"));
        subscription->SetInvocation(
            [&seen, subscriber](const QRV_Framework_StorageRef&, const QString&, const QVariant& value) {
                if (!value.isValid()) return; // the initial notification
                seen.push_back(value.toLongLong());
                if (value.toLongLong() == 2) subscriber->QRV_Framework_Thread_Quit();
            });
    });
    // Lets the initial notification pass through the handler before the thread is held, leaving
    // just the six values queued.
    m_subscriber->drain();

    std::promise<void> release = holdSubscriber();
    for (int i = 0; i < 6; ++i)
        node->setInteger(i, QStringLiteral("Value"));
    release.set_value();
    m_subscriber->GetSystemThread()->wait();
    // Dropped here on the test's thread, as the subscriber's thread has ended by now.
    subscription.reset();

    // The handler asks to quit while handling 2. The values 3, 4 and 5 were already waiting in the
    // queue at that point and are not delivered.
    EXPECT_EQ(seen, (std::vector<qint64>{0, 1, 2}));
}

// Notifications of several subscriptions of one thread wait in one package: each is still delivered to its
// own subscription, with its own node and element, and those of a subscription ended meanwhile are dropped.
TEST_F(StorageTest, NotificationsOfSeveralSubscriptionsWaitingTogetherKeepTheirOwnSubscription) {
    const auto node = QRV_Framework_Storage::Class_CreateNode(m_path);
    const auto child = node->CreateNode(QStringLiteral("Child"));
    std::vector<QString> seen; // written on the subscriber's thread, read after a drain
    // Builds a handler that writes its label, node, element and value as one line. The label is
    // captured by value, so each handler keeps its own after this lambda has returned.
    const auto record = [&seen](const QString& label) {
        return [&seen, label](const QRV_Framework_StorageRef& at, const QString& element,
                              const QVariant& value) {
            if (!value.isValid()) return; // the initial notifications
            seen.push_back(QStringLiteral("%1 %2 %3=%4")
                               .arg(label, at->GetNodeName(),
                                    element.isNull() ? QStringLiteral("<node>") : element,
                                    QRV::description(value)));
        };
    };
    QRV_Framework_Storage_SubscriptionRef a, b;
    // Subscribing and setting the handlers happen in one command, so the initial notifications
    // find the handlers already in place.
    m_subscriber->run([&] {
        a = node->Subscribe(QStringLiteral("A"));
        b = node->Subscribe(QStringLiteral("B"));
        // The order matters for the indices below: every element of the node, element V of its
        // children, and node events.
        QRV_Framework_Storage_SubscriptionSet others{
            node->Subscribe(QString()), node->SubscribeForChildren(QStringLiteral("V")), node->Subscribe()};
        a->SetInvocation(record(QStringLiteral("a")));
        b->SetInvocation(record(QStringLiteral("b")));
        others[0]->SetInvocation(record(QStringLiteral("every")));
        others[1]->SetInvocation(record(QStringLiteral("children")));
        others[2]->SetInvocation(record(QStringLiteral("nodes")));
        // These three live on in the fixture, while a and b stay separate so that each can be
        // dropped by itself.
        m_subscriptions.insert(m_subscriptions.end(), others.begin(), others.end());
    });
    m_subscriber->drain();
    // The handlers skip absent initial values, but the node subscription starts with a valid
    // "Added Nodes" map naming Child, and that was recorded. The subscriber is idle after the
    // drain, so the list can be cleared from here.
    seen.clear();

    std::promise<void> release = holdSubscriber();
    node->setInteger(1, QStringLiteral("A"));
    node->setInteger(2, QStringLiteral("B"));
    child->setInteger(3, QStringLiteral("V"));
    node->setInteger(4, QStringLiteral("A"));
    node->CreateNode(QStringLiteral("Second"));
    std::weak_ptr<QRV_Framework_Storage_Subscription> watchB = b;
    // The notification of B=2 is already queued for b. It must be dropped, while the every-element
    // subscription still gets its own copy.
    b.reset();
    release.set_value();
    m_subscriber->drain();
    m_subscriber->run([&] { a.reset(); });

    const QString name = node->GetNodeName();
    // One set can reach several subscriptions: A=1 goes to "every" first and then to "a", although
    // a was subscribed earlier. B=2 shows up under "every" alone, since b had ended by the time it
    // was due.
    const std::vector<QString> expected = {
        "every " + name + " A=1",
        "a " + name + " A=1",
        "every " + name + " B=2",
        "children Child V=3",
        "every " + name + " A=4",
        "a " + name + " A=4",
        "nodes " + name + " <node>=" +
            QRV::description(
                QVariantMap{{"Added Nodes", QVariantMap{{"Second", QRV::wrap(node->GetNode("Second"))}}}}),
    };
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(watchB.expired());
    // Everything went to the handlers; nothing reached the thread's own list.
    EXPECT_TRUE(m_subscriber->notifications().empty());
}

// A handler may replace its subscription's diversion, or remove it: the next notification, even one waiting
// in the same package, goes where the subscription says now, and the running handler is not destroyed
// under itself.
TEST_F(StorageTest, ADiversionReplacedByItsOwnHandlerTakesOverFromTheNextNotification) {
    const auto node = QRV_Framework_Storage::Class_CreateNode(m_path);
    std::vector<QString> seen; // written on the subscriber's thread, read after a drain
    QRV_Framework_Storage_SubscriptionRef subscription;
    m_subscriber->run([&] { subscription = node->Subscribe(QStringLiteral("Value")); });
    m_subscriber->drain();
    m_subscriber->clearNotifications();
    // A raw pointer, because a handler holding a counted reference to its own subscription would
    // form a cycle and keep it from being released.
    QRV_Framework_Storage_Subscription* const raw = subscription.get();
    // Defined before the first handler, which carries a copy of it and installs it later.
    const QRV_Framework_Storage_Invocation second =
        [&seen, raw, label = QStringLiteral("second")](const QRV_Framework_StorageRef&, const QString&,
                                                       const QVariant& value) {
            // Setting a null invocation removes the diversion, so what follows goes to the
            // thread's own list again. The label used on the next line belongs to the closure just
            // removed, which is why it must outlive its own call.
            if (value.toInt() == 4) raw->SetInvocation(nullptr);
            seen.push_back(label + QLatin1Char(' ') + QString::number(value.toInt()));
        };
    m_subscriber->run([&] {
        subscription->SetInvocation(
            [&seen, raw, second, label = QStringLiteral("first")](const QRV_Framework_StorageRef&,
                                                                  const QString&, const QVariant& value) {
                if (value.toInt() == 2) raw->SetInvocation(second);
                // The label lives in the replaced diversion.
                seen.push_back(label + QLatin1Char(' ') + QString::number(value.toInt()));
            });
    });

    std::promise<void> release = holdSubscriber();
    for (int i = 0; i < 6; ++i)
        node->setInteger(i, QStringLiteral("Value"));
    release.set_value();
    const auto told = settle();
    m_subscriber->run([&] { subscription.reset(); });

    // The first handler switches over while handling 2 but finishes that value itself, so the
    // second begins at 3. That one removes itself during 4, which leaves 5 for the thread's own
    // list.
    EXPECT_EQ(seen, (std::vector<QString>{"first 0", "first 1", "first 2", "second 3", "second 4"}));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].value, QVariant(qint64(5)));
}

// A subscription refers to its thread's queue, not to the thread: the thread may end and go while another
// thread keeps setting, and the subscription it leaves behind is released once its owner drops it.
TEST_F(StorageTest, ASubscriberThreadMayEndWhileSetsGoOnAndItsSubscriptionIsReleasedAfterIt) {
    auto node = QRV_Framework_Storage::Class_CreateNode(m_path);
    auto thread = FrameworkTestThread::start();
    QRV_Framework_Storage_SubscriptionRef subscription;
    thread->run([&] { subscription = node->Subscribe(QStringLiteral("Value")); });

    std::atomic<bool> stopSetting{false};
    std::atomic<int> sets{0};
    // The setter uses node by reference, so it has to be joined before node is reset further down.
    std::thread setter([&] {
        while (!stopSetting.load()) {
            node->setInteger(sets.load(), QStringLiteral("Value"));
            // Raised after the set has returned, so the counter gives the number of completed
            // sets.
            sets.fetch_add(1);
        }
    });
    // Waits until that many more sets have completed, which shows the setter is still getting
    // through and is not blocked by what the test has just done.
    const auto waitForSets = [&](int more) {
        const int until = sets.load() + more;
        while (sets.load() < until)
            std::this_thread::yield();
    };
    // Makes sure sets and deliveries are really under way before the thread is stopped.
    EXPECT_TRUE(thread->waitForNotifications(100, 30000));
    thread->stop();
    std::weak_ptr<QRV_Framework_Thread> watchThread = thread;
    thread.reset();
    // Neither the live subscription nor the sets still going on may own the thread object.
    EXPECT_TRUE(watchThread.expired());
    waitForSets(1000); // into a queue whose thread has gone

    subscription.reset();
    // Lets more sets run on the node after its subscription has been given up.
    waitForSets(100);
    stopSetting.store(true);
    setter.join();
    // The subscription holds its node: both go once the node leaves the tree, unless a package left in the
    // queue of the thread that has gone still holds the subscription.
    std::weak_ptr<QRV_Framework_Storage> watchNode = node;
    QRV_Framework_Storage::Class_RemoveNode(m_path);
    node.reset();
    // The tree's reference and the test's own are gone, so any reference that remains would come
    // from a subscription that was not released.
    EXPECT_TRUE(watchNode.expired());
}

// Covers how paths are read (empty segments and a trailing slash are ignored, a leading slash
// starts at the root) and then how nodes are removed and who is told.
TEST_F(StorageTest, PathsResolveFromRootOrRelativelyAndNodesCanBeRemoved) {
    const auto base = QRV_Framework_Storage::Class_CreateNode(m_path);
    const auto grandchild = base->CreateNode(QStringLiteral("a//b"));
    ASSERT_TRUE(grandchild);
    EXPECT_EQ(grandchild->GetPath(), m_path + QStringLiteral("/a/b"));
    EXPECT_EQ(base->GetNode(QStringLiteral("a/b/")), grandchild);
    // An absolute path restarts at the root.
    EXPECT_EQ(grandchild->GetNode(m_path + QStringLiteral("/a")), base->GetNode(QStringLiteral("a")));
    EXPECT_EQ(grandchild->GetNode(QStringLiteral("/")), QRV_Framework_Root_Storage);
    EXPECT_EQ(QRV_Framework_Root_Storage->GetPath(), QString());
    // Looking up a path does not create it: the result is null, and the next line shows that no
    // "missing" node was left behind.
    EXPECT_FALSE(base->GetNode(QStringLiteral("missing/x")));
    EXPECT_FALSE(base->hasChild(QStringLiteral("missing")));

    const auto a = base->GetNode(QStringLiteral("a"));
    subscribe([&] { return a->Subscribe(); });
    subscribe([&] { return grandchild->Subscribe(QStringLiteral("v")); });
    settle();
    m_subscriber->clearNotifications();

    // Taken before the refused removal below, so the single step checked afterwards also shows
    // that the refusal did not count as a change.
    const quint32 changes = a->GetChildrenChangeCount();
    EXPECT_FALSE(a->RemoveNodeIfNoChildren()); // a has b
    base->RemoveNode(QStringLiteral("a/b"));
    EXPECT_EQ(a->GetChildrenChangeCount(), changes + 1);
    // The removed node loses its link to the parent, although the test still holds the node
    // itself.
    EXPECT_FALSE(grandchild->GetParent());
    // The removed node stays usable by whoever holds it; its own subscribers are told nothing of the removal.
    grandchild->setInteger(1, QStringLiteral("v"));
    EXPECT_EQ(grandchild->integerForKey(QStringLiteral("v")), 1);
    const auto told = settle();
    // One is for the subscriber of a, which hears that b was removed; the other comes from setting
    // v on the node that is no longer in the tree.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(childNames(told[0].value, QStringLiteral("Removed Nodes")), QStringList{QStringLiteral("b")});
    EXPECT_EQ(told[1].element, QStringLiteral("v"));

    // Now that b is gone the same call succeeds, and a leaves its parent.
    EXPECT_TRUE(a->RemoveNodeIfNoChildren());
    EXPECT_FALSE(base->hasChild(QStringLiteral("a")));
    base->RemoveNode(QStringLiteral("nothing/here")); // a missing parent: nothing happens
}

// Routes notifications to an object's methods. A and B go to the default method through the set, C
// to one chosen by pointer. Since this happens in the same command as the subscribing, the initial
// notifications arrive there too.
TEST_F(StorageTest, DiversionSetRightAfterSubscribingReceivesTheInitialNotification) {
    struct Module {
        std::vector<QString> seen;
        void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef&,
                                                         const QString& element, const QVariant& value) {
            seen.push_back(element + QLatin1Char('=') + QRV::description(value));
        }
        void other(const QRV_Framework_StorageRef&, const QString& element, const QVariant&) {
            seen.push_back(QStringLiteral("other ") + element);
        }
    } module;
    const auto node =
        QRV_Framework_Storage::Class_GetNode(m_path, true, QVariantMap{{"A", 1}, {"B", 2}}, false);
    m_subscriber->run([&] {
        QRV_Framework_Storage_SubscriptionSet set{node->Subscribe(QStringLiteral("A")),
                                                  node->Subscribe(QStringLiteral("B"))};
        QRV_Framework_DivertSubscriptions(set, &module);
        m_subscriptions.insert(m_subscriptions.end(), set.begin(), set.end());
        // The call hands back the subscription it was given, so subscribing, diverting and storing
        // fit in one expression.
        m_subscriptions.push_back(QRV_Framework_DivertSubscription_Selector(
            node->Subscribe(QStringLiteral("C")), &module, &Module::other));
    });
    node->setInteger(3, QStringLiteral("C"));
    m_subscriber->drain();
    // A and B are reported once each with their initial values. C appears twice, first as absent
    // and then for the 3 set above.
    EXPECT_EQ(module.seen, (std::vector<QString>{"A=1", "B=2", "other C", "other C"}));
    EXPECT_TRUE(m_subscriber->notifications().empty());
}

// A subscription passes reads and writes on to its node. Without a name it uses its own element,
// and with a name it reaches another element of the same node.
TEST_F(StorageTest, SubscriptionAccessorsUseItsElementName) {
    const auto node = QRV_Framework_Storage::Class_CreateNode(m_path);
    const auto subscription = subscribe([&] { return node->Subscribe(QStringLiteral("Name")); });
    subscription->setString(QStringLiteral("value"));
    EXPECT_EQ(node->stringForKey(QStringLiteral("Name")), QStringLiteral("value"));
    EXPECT_EQ(subscription->objectForKey(), QVariant(QStringLiteral("value")));
    subscription->setInteger(4, QStringLiteral("Other"));
    EXPECT_EQ(node->integerForKey(QStringLiteral("Other")), 4);

    QVariantMap dictionary{{QStringLiteral("Name"), QStringLiteral("from dict")}};
    // Copies the named entry from the dictionary into the node and returns it; putObject below
    // goes the other way.
    EXPECT_EQ(subscription->setObject_fromDictionary(QStringLiteral("Name"), dictionary),
              QVariant(QStringLiteral("from dict")));
    // Emptied first, so the value found afterwards must have come from the node.
    dictionary.clear();
    subscription->putObject(QStringLiteral("Name"), dictionary);
    EXPECT_EQ(dictionary.value(QStringLiteral("Name")), QVariant(QStringLiteral("from dict")));
    // An entry missing from the dictionary removes the element from the node.
    subscription->setObject_fromDictionary(QStringLiteral("Name"), QVariantMap());
    EXPECT_FALSE(node->objectForKey(QStringLiteral("Name")).isValid());
    // The same holds in the other direction: with the element absent, the old entry is taken out
    // of the dictionary instead of being left stale.
    subscription->putObject(QStringLiteral("Name"), dictionary);
    EXPECT_TRUE(dictionary.isEmpty());
}

TEST_F(StorageTest, DirtyFlagFollowsElementChanges) {
    const auto node = QRV_Framework_Storage::Class_GetNode(m_path, true, QVariantMap{{"A", 1}}, false);
    // A node created with elements starts out dirty, and while it is dirty no copy is given.
    EXPECT_FALSE(node->CopyElemensIfNotDirty().has_value());
    // Returns the state from before the clearing, hence true here and false on the next line.
    EXPECT_TRUE(node->TestAndClearElementDirty());
    EXPECT_FALSE(node->_DirtyElements());
    EXPECT_EQ(node->CopyElemensIfNotDirty().value(), (QVariantMap{{"A", 1}}));
    node->setObjects(QVariantMap{{"B", 2}, {"C", 3}});
    EXPECT_TRUE(node->_DirtyElements());
    EXPECT_EQ(node->integerForKey(QStringLiteral("C")), 3);
}

} // namespace
