// The send-status observer on a framework thread of its own: it follows "Current Modem", that modem's
// "Sending SMS" and the message's "Send status", and calls its hook on its own thread.
#include "SubApp/SMS/QRV_Framework_SubApp_SMS_SendStatus.h"

#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"
#include "support/FrameworkTestThread.h"

#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <mutex>

namespace {

class RecordingSendStatus : public QRV_Framework_SubApp_SMS_SendStatus {
public:
    struct Call {
        QString message; // null: nothing
        QVariant status;
        QThread* thread;
    };
    void QRV_Framework_SMS_Sending(const QRV_Framework_StorageRef& message) override {
        std::lock_guard<std::mutex> guard(mutex);
        calls.push_back({message ? message->GetNodeName() : QString(),
                         message ? message->objectForKey(QRV_Framework_SMS_SendStatus_Key) : QVariant(),
                         QThread::currentThread()});
    }
    std::vector<Call> takeCalls() {
        std::lock_guard<std::mutex> guard(mutex);
        return std::exchange(calls, {});
    }

private:
    std::mutex mutex;
    std::vector<Call> calls;
};

QVariantMap status(int s, int parts = 0, int count = 0) {
    QVariantMap map{{"Status", qint64(s)}};
    if (parts) map.insert("Parts", qint64(parts));
    if (count) map.insert("Count", qint64(count));
    return map;
}

class SendStatusObserver : public ::testing::Test {
protected:
    void SetUp() override {
        ensureCoreApplication();
        QRV_Framework_Thread::QRV_Framework_Init();
        QRV_Framework_Storage::QRV_Framework_Init();
        modems = QRV_Framework_Storage::Class_CreateNode("/Modems");
        modemA = modems->CreateNode("A");
        modemB = modems->CreateNode("B");
        QVariantMap message{{QRV_Framework_SMS_Type_Key, qint64(2)}};
        id = QRV_Framework_SMS_StoreMessage(message);
        QVariantMap other{{QRV_Framework_SMS_Type_Key, qint64(2)}};
        otherID = QRV_Framework_SMS_StoreMessage(other);
        gui = FrameworkTestThread::start();
        gui->run([&] {
            guiThread = QThread::currentThread();
            observer = std::make_shared<RecordingSendStatus>();
        });
    }
    void TearDown() override {
        gui->run([&] { observer.reset(); });
        gui->stop();
    }
    // The observer has handled every change made so far and what those led to: each drain runs after
    // everything queued before it, and a chain here is at most three notifications long ("Current Modem",
    // then "Sending SMS", then "Send status" of a new subscription).
    std::vector<RecordingSendStatus::Call> calls() {
        for (int i = 0; i < 4; ++i)
            gui->drain();
        return observer->takeCalls();
    }
    void setStatus(const QString& message, const QVariantMap& value) {
        QRV_Framework_SMS_GetMessage(message)->setObject(value, QRV_Framework_SMS_SendStatus_Key);
    }

    QRV_Framework_StorageRef modems, modemA, modemB;
    QString id, otherID;
    std::shared_ptr<FrameworkTestThread> gui;
    QThread* guiThread = nullptr;
    std::shared_ptr<RecordingSendStatus> observer;
};

TEST_F(SendStatusObserver, FollowsEachPartOfTheMessageAndTheEndOfSending) {
    modems->setString(QStringLiteral("/Modems/A"), "Current Modem");
    auto idle = calls();
    ASSERT_EQ(idle.size(), 1u) << "the modem is sending nothing";
    EXPECT_TRUE(idle[0].message.isNull());
    setStatus(id, status(1));
    modemA->setString(id, "Sending SMS");
    auto seen = calls();
    ASSERT_EQ(seen.size(), 1u) << "the subscription's first notification";
    EXPECT_EQ(seen[0].message, id);
    EXPECT_TRUE(QRV::equal(seen[0].status, status(1)));

    // One change at a time: the hook gets the message node and reads its status as it is then.
    const std::vector<QVariantMap> steps{status(2, 3, 1), status(2, 3, 2), status(2, 3, 3), status(3)};
    for (const QVariantMap& step : steps) {
        setStatus(id, step);
        const auto one = calls();
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one[0].message, id);
        EXPECT_TRUE(QRV::equal(one[0].status, step)) << QRV::description(step).toStdString();
        EXPECT_EQ(one[0].thread, guiThread);
    }
    modemA->removeObjectForKey("Sending SMS");
    seen = calls();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].message.isNull()) << "finished";
    EXPECT_EQ(seen[0].thread, guiThread);

    setStatus(id, status(4));
    EXPECT_TRUE(calls().empty()) << "no longer followed";
}

// A modem that answers at once ends a send before the observer has handled its start: every change below
// is made on the observer's own thread, so all their notifications wait until it is done. The hook still
// sees each message's last status, once, before the end or the next message.
TEST_F(SendStatusObserver, ASendThatEndsBeforeTheObserverLooksStillShowsItsLastStatus) {
    modems->setString(QStringLiteral("/Modems/A"), "Current Modem");
    calls();
    gui->run([&] {
        setStatus(id, status(1));
        modemA->setString(id, "Sending SMS");
        setStatus(id, status(2, 1, 1));
        setStatus(id, status(3));
        modemA->removeObjectForKey("Sending SMS");
    });
    auto seen = calls();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].message, id);
    EXPECT_TRUE(QRV::equal(seen[0].status, status(3)));
    EXPECT_EQ(seen[0].thread, guiThread);
    EXPECT_TRUE(seen[1].message.isNull());

    // Two quick sends in a row: the second follows the first without a pause in "Sending SMS".
    gui->run([&] {
        setStatus(id, status(1));
        modemA->setString(id, "Sending SMS");
        setStatus(id, status(4));
        setStatus(otherID, status(1));
        modemA->setString(otherID, "Sending SMS");
        setStatus(otherID, status(3));
        modemA->removeObjectForKey("Sending SMS");
    });
    seen = calls();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].message, id);
    EXPECT_TRUE(QRV::equal(seen[0].status, status(4)));
    EXPECT_EQ(seen[1].message, otherID);
    EXPECT_TRUE(QRV::equal(seen[1].status, status(3)));
    EXPECT_TRUE(seen[2].message.isNull());
}

TEST_F(SendStatusObserver, ASwitchedModemTakesOver) {
    modems->setString(QStringLiteral("/Modems/A"), "Current Modem");
    modemA->setString(id, "Sending SMS");
    modemB->setString(otherID, "Sending SMS");
    calls();
    modems->setString(QStringLiteral("/Modems/B"), "Current Modem");
    auto seen = calls();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, otherID);

    setStatus(id, status(2, 1, 1));
    modemA->removeObjectForKey("Sending SMS");
    EXPECT_TRUE(calls().empty()) << "the old modem is not followed";
    setStatus(otherID, status(3));
    seen = calls();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, otherID);

    modems->removeObjectForKey("Current Modem");
    setStatus(otherID, status(4));
    modemB->removeObjectForKey("Sending SMS");
    EXPECT_TRUE(calls().empty()) << "no modem selected";
}

} // namespace
