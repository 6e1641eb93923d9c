// The usage tracker as the management server and the user's file see it: requests of one key go out in
// order and only while the internet is reachable, a refused head holds its key but not the others, the
// queue outlives a restart, a refused head is retried on the clock and given up after its bound, and a
// stored file from another version is taken over without a fault.
#include "Modules/Reporting/QRV_Framework_Reporting_Keys.h"
#include "Modules/Reporting/QRV_Framework_Reporting_RegisterClasses.h"
#include "Modules/Reporting/QRV_Framework_UQETracker.h"

#include "Core/QRV_Framework_Configuration.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "support/TemporaryBundle.h"
#include "support/TestLogCapture.h"

#include "ReportingTestKit.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

using namespace ReportingTestKit;
using Tracker = QRV_Framework_UQETracker;

// Runs the tracker against a local server whose answers a test sets per request id, and on a clock
// that moves only when told to. Requests are followed at two ends: what the server received, and
// what the tracker still holds in its table or file.
class UQETracker : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(management.start(bundle.path(), &error)) << error.toStdString();
        startFramework(bundle.path());
        // Installed before a test starts the tracker, so its times and retries follow the manual
        // clock from the beginning.
        QRV_Clock::install(clock);
        QRV_Framework_Reporting_RegisterClasses();
        bases = QRV_Framework_ManagementServer_URLs(QRV_Framework_ManagementServer_UsageTracking);
        // The tests count requests as attempts, which works because there is a single base URL.
        ASSERT_EQ(bases.size(), 1);
        // Each request is answered by its "id" from the table of answers; "OK" when it has none.
        management.answer(kUpdateMon, [this](const TestHttpServer::Request& request) {
            // The handler and answerWith share the table of answers, so both take this lock.
            std::lock_guard<std::mutex> lock(mutex);
            const QByteArray id = parameter(request.query, "id");
            QList<QByteArray>& queue = answers[id];
            // Answers are used up one by one: an id given three "FAIL" is refused three times and
            // gets "OK" from the fourth request on. Looking up an unknown id creates an empty
            // list, which also means "OK".
            const QByteArray body = queue.isEmpty() ? QByteArray("OK") : queue.takeFirst();
            // The body "404" doubles as the status, so a test can ask for an error page through
            // the same table.
            return TestHttpServer::Response::text(body == "404" ? 404 : 200, body);
        });
    }
    void TearDown() override {
        // The tracker stops before the clock is taken away, so it does not see the time jump from
        // the manual clock to the default one.
        Tracker::_Reset();
        QRV_Clock::install(nullptr);
    }
    // Replaces what is left of the id's earlier answers rather than adding to them.
    void answerWith(const QByteArray& id, const QList<QByteArray>& bodies) {
        std::lock_guard<std::mutex> lock(mutex);
        answers[id] = bodies;
    }
    // The requests differ just in their id, by which they are recognised later. The assertion
    // returns from this helper alone; the calling test goes on after a failure.
    void add(const QString& key, const QString& id,
             const QString& judge = QRV_Framework_UQETracker_OKChecker_ClassName, bool wait = true) {
        ASSERT_TRUE(Tracker::AddEntry(QStringLiteral("id=%1&r=5").arg(id), key, bases, QVariantMap{{"n", id}},
                                      judge, wait));
    }
    // The ids of the requests in the order they came.
    QStringList sentIDs() const {
        QStringList ids;
        for (const QByteArray& query : management.queries(kUpdateMon))
            ids.append(QString::fromLatin1(parameter(query, "id")));
        return ids;
    }
    QVariantMap table() { return Tracker::Instance()->CopyTable(); }
    // Reads the ids out of the stored parameter strings in queue order. An unknown key gives an
    // empty list.
    QStringList queuedIDs(const QString& key) {
        QStringList ids;
        for (const QVariant& entry : table().value(key).toMap().value(QRV_Framework_UQETracker_URLs).toList())
            ids.append(QString::fromLatin1(
                parameter(entry.toMap().value(QRV_Framework_UQETracker_Params).toString().toLatin1(), "id")));
        return ids;
    }
    // Reads the file afresh at each call, so it shows what a restart would find and not what the
    // tracker has in memory.
    QVariant storedFile() const {
        return QRV_PropertyList::readFile(QRV_Framework_UserFilePath(QRV_Framework_UQETracker_FileName));
    }

    TemporaryBundle bundle;
    ManagementServer management;
    std::shared_ptr<QRV_ManualClock> clock = std::make_shared<QRV_ManualClock>();
    QStringList bases;
    std::mutex mutex;
    std::map<QByteArray, QList<QByteArray>> answers;
};

// Each added request sets off a pass over the queue, so the number of adds determines how often a
// refused head is tried.
TEST_F(UQETracker, EntriesOfAKeyGoInOrderAndARefusedHeadHoldsOnlyItsKey) {
    setReachable(true);
    ASSERT_TRUE(Tracker::QRV_Framework_Init());
    // One refusal for each of the three adds below: the first sends A1, the second sends A1 again
    // with A2 waiting, the third sends A1 once more and then B1. That gives A1, A1, A1, B1.
    answerWith("A1", {"FAIL", "FAIL", "FAIL"});
    add(QStringLiteral("Update Tracking A"), QStringLiteral("A1"));
    add(QStringLiteral("Update Tracking A"), QStringLiteral("A2"));
    add(QStringLiteral("Update Tracking B"), QStringLiteral("B1"));
    // A1 refused (and tried again at each pass), A2 waits behind it; B1 went through.
    EXPECT_EQ(sentIDs(), (QStringList{"A1", "A1", "A1", "B1"}));
    EXPECT_EQ(queuedIDs(QStringLiteral("Update Tracking A")), (QStringList{"A1", "A2"}));
    EXPECT_FALSE(table().contains(QStringLiteral("Update Tracking B")));
    // The refusals are counted in the entry itself, so the count is part of the table: three
    // passes, three refusals.
    EXPECT_EQ(table()
                  .value(QStringLiteral("Update Tracking A"))
                  .toMap()
                  .value(QRV_Framework_UQETracker_URLs)
                  .toList()
                  .first()
                  .toMap()
                  .value(QRV_Framework_UQETracker_Refusals)
                  .toInt(),
              3);

    // A later request of any key runs a pass: A1 is taken now, then A2; a key without judge takes any
    // answer, an error page included.
    answerWith("C1", {"404"});
    add(QStringLiteral("Update Tracking C"), QStringLiteral("C1"), QString());
    // Skips the four requests already checked. A1 has used up its refusals and is accepted, which
    // frees A2 in the same pass.
    EXPECT_EQ(sentIDs().mid(4), (QStringList{"A1", "A2", "C1"}));
    EXPECT_TRUE(table().isEmpty());
    // The type is checked first because toMap gives an empty map for a missing file too; an
    // emptied queue has to leave an empty dictionary behind.
    EXPECT_TRUE(QRV::isDictionary(storedFile()));
    EXPECT_TRUE(storedFile().toMap().isEmpty());
}

// Fills the queue while offline, examines the stored form, then restarts online without adding
// anything.
TEST_F(UQETracker, NothingGoesOutUnreachableAndTheStoredQueueGoesAtTheNextStart) {
    setReachable(false);
    ASSERT_TRUE(Tracker::QRV_Framework_Init());
    add(QStringLiteral("Update Tracking 9"), QStringLiteral("N1"));
    add(QStringLiteral("Update Tracking 9"), QStringLiteral("N2"));
    EXPECT_EQ(management.server.requestCount(), 0);
    const QVariantMap stored = storedFile().toMap();
    ASSERT_TRUE(stored.contains(QStringLiteral("Update Tracking 9")));
    const QVariantMap entry = stored.value(QStringLiteral("Update Tracking 9")).toMap();
    EXPECT_EQ(entry.value(QRV_Framework_UQETracker_URLBase).toStringList(), bases);
    EXPECT_EQ(entry.value(QRV_Framework_UQETracker_ReportTo).toString(),
              QRV_Framework_UQETracker_OKChecker_ClassName);
    const QVariantMap head = entry.value(QRV_Framework_UQETracker_URLs).toList().value(0).toMap();
    EXPECT_EQ(head.value(QRV_Framework_UQETracker_UserData).toMap().value("n").toString(), "N1");
    // An exact comparison is possible because the manual clock has not moved since the request was
    // added.
    EXPECT_EQ(head.value(QRV_Framework_UQETracker_Added).toDateTime(), clock->now());
    // No answer has come yet, so the entry must not carry a result.
    EXPECT_FALSE(head.contains(QRV_Framework_UQETracker_Result));
    struct stat info {};
    ASSERT_EQ(
        ::stat(QFile::encodeName(QRV_Framework_UserFilePath(QRV_Framework_UQETracker_FileName)).constData(),
               &info),
        0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // Ends the tracker but leaves its file, from which the next start has to rebuild the queue.
    Tracker::_Reset();
    setReachable(true);
    ASSERT_TRUE(Tracker::QRV_Framework_Init());
    // No add call waits for the pass this time, so the table is polled until both requests are
    // through.
    ASSERT_TRUE(eventually([&] { return table().isEmpty(); }));
    EXPECT_EQ(sentIDs(), (QStringList{"N1", "N2"}));
}

// Counts R1's attempts across the two ways they arise: a pass caused by a new request, and a retry
// caused by the clock.
TEST_F(UQETracker, ARefusedHeadIsRetriedEveryFiveMinutesAndGivenUpAfterTenRefusals) {
    setReachable(true);
    ASSERT_TRUE(Tracker::QRV_Framework_Init());
    // Twenty refusals are more than the bound of ten, so R1 cannot slip through on the default
    // "OK" before it is given up.
    answerWith("R1", QList<QByteArray>(20, "NO"));
    add(QStringLiteral("Update Tracking R"), QStringLiteral("R1"));
    add(QStringLiteral("Update Tracking R"), QStringLiteral("R2"),
        QRV_Framework_UQETracker_OKChecker_ClassName, false);
    // The second request's pass has run once its table can be read (the copy queues behind it).
    ASSERT_EQ(queuedIDs(QStringLiteral("Update Tracking R")), (QStringList{"R1", "R2"}));
    // Two adds made two passes, and R1 was refused in both; R2 has not been sent.
    ASSERT_EQ(sentIDs(), (QStringList{"R1", "R1"}));

    // Stops one millisecond short of the interval, so a retry that comes too early is caught.
    clock->advance(Tracker::kRetryIntervalMs - 1);
    // The copy queues behind a pass that the clock may have started, so after it the count of
    // requests can be relied on.
    table();
    EXPECT_EQ(management.server.requestCount(), 2) << "not before five minutes";
    clock->advance(1);
    ASSERT_TRUE(management.server.waitForRequests(3, 20000));

    TestLogCapture log;
    // Time passes until the bound is reached: R1 is given up and R2 goes out.
    ASSERT_TRUE(eventually([&] {
        // The condition moves the clock itself, one minute per poll. R1 has been sent three times
        // by now, so seven more refusals are needed, which at five minutes each take at least 35
        // minutes of manual time.
        clock->advance(60 * 1000);
        return sentIDs().contains(QStringLiteral("R2"));
    }));
    EXPECT_EQ(sentIDs().count(QStringLiteral("R1")), Tracker::kMaxRefusals);
    EXPECT_EQ(log.count(QStringLiteral("giving up id=R1&r=5 of Update Tracking R after 10 refused answers")),
              1);
    // R2 has no answers set and so gets "OK", which empties the table.
    ASSERT_TRUE(eventually([&] { return table().isEmpty(); }));
}

// Starts from a file that mixes one usable request with three unusable pieces, then adds to the
// surviving key under another base and judge.
TEST_F(UQETracker, AStoredFileOfAnotherVersionIsTakenOverWithoutAFault) {
    const QDateTime added = clock->now();
    // Key "K" holds a good request and one whose parameters are a number; the other two keys are a
    // plain text and a dictionary whose list is a string.
    ASSERT_TRUE(QRV_PropertyList::writeFile(
        QRV_Framework_UserFilePath(QRV_Framework_UQETracker_FileName),
        QVariantMap{
            {QStringLiteral("K"),
             QVariantMap{
                 {QRV_Framework_UQETracker_URLs,
                  QVariantList{QVariantMap{{QRV_Framework_UQETracker_Params, QStringLiteral("id=old")},
                                           {QRV_Framework_UQETracker_Added, added}},
                               QVariantMap{{QRV_Framework_UQETracker_Params, qint64(5)}}}},
                 {QRV_Framework_UQETracker_URLBase, QVariantList{QStringLiteral("https://old.example/u?")}},
                 {QRV_Framework_UQETracker_ReportTo, QStringLiteral("QRV_OldJudge")}}},
            {QStringLiteral("Not an entry"), QStringLiteral("text")},
            {QStringLiteral("No list"), QVariantMap{{QRV_Framework_UQETracker_URLs, QStringLiteral("x")},
                                                    {QRV_Framework_UQETracker_URLBase, QVariantList{}}}},
        }));
    // Kept offline so that the old request stays in the queue and can be looked at.
    setReachable(false);
    TestLogCapture log;
    ASSERT_TRUE(Tracker::QRV_Framework_Init());
    EXPECT_EQ(table().keys(), QStringList{QStringLiteral("K")});
    EXPECT_EQ(queuedIDs(QStringLiteral("K")), QStringList{QStringLiteral("old")});
    // One message for each bad piece: the numeric parameters inside "K", the text, and the entry
    // without a list.
    EXPECT_EQ(log.count(QStringLiteral("dropping")), 3);

    add(QStringLiteral("K"), QStringLiteral("new"));
    const QVariantMap entry = table().value(QStringLiteral("K")).toMap();
    EXPECT_EQ(entry.value(QRV_Framework_UQETracker_URLBase).toStringList(), bases);
    EXPECT_EQ(entry.value(QRV_Framework_UQETracker_ReportTo).toString(),
              QRV_Framework_UQETracker_OKChecker_ClassName);
    EXPECT_EQ(queuedIDs(QStringLiteral("K")), (QStringList{"old", "new"}));
    // Both the base and the judge stored for "K" differ from those of the new request, hence two
    // messages.
    EXPECT_EQ(log.count(QStringLiteral("moves from")), 2);

    setReachable(true);
    ASSERT_TRUE(eventually([&] { return table().isEmpty(); }));
    // The old request arrives at the test server as well, so it was sent to the base that "K" took
    // over and not to the one it was stored with.
    EXPECT_EQ(sentIDs(), (QStringList{"old", "new"}));
}

} // namespace
