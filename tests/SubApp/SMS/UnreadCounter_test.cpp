// The unread counter thread on a manual clock: one count a second after the last change of "Messages",
// published in "/SMS" as "QRV SMS Unread Counter" and "QRV SMS Newest Unread".
#include "SubApp/SMS/QRV_Framework_SMS_UnreadCounter_Thread.h"

#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "SubApp/SMS/QRV_Framework_SubApp_SMS_CheckMessage.h"
#include "support/FrameworkTestThread.h"
#include "support/TestLogCapture.h"

#include <gtest/gtest.h>

namespace {

class UnreadCounter : public ::testing::Test {
protected:
    void SetUp() override {
        ensureCoreApplication();
        QRV_Framework_Thread::QRV_Framework_Init();
        QRV_Framework_Storage::QRV_Framework_Init();
        QRV_Clock::install(clock);
        global = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Global);
    }
    void TearDown() override {
        QRV_Framework_SMS_UnreadCounter_Thread::_Reset();
        QRV_Clock::install(nullptr);
    }
    QString store(int type, const QString& id, bool read = false) {
        QVariantMap message{{QRV_Framework_SMS_ID_Key, id}, {QRV_Framework_SMS_Type_Key, qint64(type)}};
        if (read) message.insert(QRV_Framework_SubApp_SMS_Read, true);
        return QRV_Framework_SMS_StoreMessage(message);
    }
    // Lets the counter thread take every change made so far, so that the clock moves after its timer.
    void settle() {
        counter()->QRV_Framework_Thread_RunCommand(QRV_Framework_MakeCommand(
            QRV_Framework_Command_RunInvocation, "Invocation", QRV_Framework_MakeInvocation([] {})));
    }
    std::shared_ptr<QRV_Framework_SMS_UnreadCounter_Thread> counter() {
        return QRV_Framework_SMS_UnreadCounter_Thread::Instance();
    }
    // Moves the clock a second on and waits for the count (and the newest ID) to be published.
    void expectPublished(int count, const QString& newest) {
        settle();
        clock->advance(1000);
        ASSERT_TRUE(log.waitFor(
            QRV_Format("%d (newest=%@)", count, newest.isNull() ? QVariant() : QVariant(newest))));
        settle();   // the count is published right after it is logged, on the counter thread
        EXPECT_TRUE(QRV::equal(global->objectForKey(QRV_Framework_SMS_UnreadCounter), count));
        EXPECT_TRUE(QRV::equal(global->objectForKey(QRV_Framework_SMS_NewestUnread),
                               newest.isNull() ? QVariant() : QVariant(newest)));
    }

    std::shared_ptr<QRV_ManualClock> clock = std::make_shared<QRV_ManualClock>();
    QRV_Framework_StorageRef global;
    TestLogCapture log;
};

TEST_F(UnreadCounter, CountsOnceASecondAfterTheLastChange) {
    store(0, "100.5.2");
    store(0, "100.40.0");
    store(0, "99.999999.9");
    store(1, "200.0.0"); // a draft
    store(2, "300.0.0"); // an outgoing message
    store(0, "400.0.0", true);
    ASSERT_TRUE(QRV_Framework_SMS_UnreadCounter_Thread::QRV_Framework_Init());
    expectPublished(3, "100.40.0");

    QRV_Framework_SMS_GetMessage("100.40.0")->setBool(true, QRV_Framework_SubApp_SMS_Read);
    settle();
    clock->advance(500);
    QRV_Framework_SMS_GetMessage("99.999999.9")
        ->setBool(false, QRV_Framework_SubApp_SMS_Read); // unchanged, still a change
    settle();
    clock->advance(999);
    EXPECT_TRUE(QRV::equal(global->objectForKey(QRV_Framework_SMS_UnreadCounter), 3))
        << "the last change moved the count";
    log.clear();
    clock->advance(1);
    ASSERT_TRUE(log.waitFor("2 (newest=100.5.2)"));
    settle();
    EXPECT_TRUE(QRV::equal(global->objectForKey(QRV_Framework_SMS_UnreadCounter), 2));
    EXPECT_EQ(global->objectForKey(QRV_Framework_SMS_NewestUnread), "100.5.2");
}

TEST_F(UnreadCounter, DeletingTheLastUnreadRemovesTheNewest) {
    store(0, "1.0.0");
    store(2, "2.0.0");
    ASSERT_TRUE(QRV_Framework_SMS_UnreadCounter_Thread::QRV_Framework_Init());
    expectPublished(1, "1.0.0");
    QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages)->RemoveChild("1.0.0");
    expectPublished(0, QString());
    EXPECT_TRUE(global->objectForKey(QRV_Framework_SMS_UnreadCounter).isValid());
}

TEST(UnreadPredicates, TellUnreadAndAttentionMessagesApart) {
    ensureCoreApplication();
    QRV_Framework_Storage::QRV_Framework_Init();
    struct Row {
        const char* what;
        QVariantMap message;
        bool unread;
        bool attention;
    } rows[] = {
        {"received", {{"Type", 0}}, true, true},
        {"received and read", {{"Type", 0}, {"Read", true}}, false, false},
        {"received, Read NO", {{"Type", 0.0}, {"Read", false}}, true, true},
        {"draft", {{"Type", 1}}, false, true},
        {"outgoing", {{"Type", 2}}, false, true},
        {"sent", {{"Type", 2}, {"Sending completed", QDateTime::currentDateTimeUtc()}}, false, false},
        {"no type", {}, false, false},
        {"type 5", {{"Type", 5}}, false, false},
    };
    const auto node = QRV_Framework_Storage::Class_CreateNode("/Predicates");
    int n = 0;
    for (const Row& row : rows) {
        const auto message = node->GetNode(QString::number(++n) + ".0.0", true, row.message, true);
        EXPECT_EQ(QRV_Framework_SubApp_SMS_CheckMessage_Unread(message), row.unread) << row.what;
        EXPECT_EQ(QRV_Framework_SubApp_SMS_CheckMessage_Attention(message), row.attention) << row.what;
    }
    QString newest;
    EXPECT_EQ(QRV_Framework_SubApp_SMS_CountUnreadMessages(
                  node, &QRV_Framework_SubApp_SMS_CheckMessage_Unread, &newest),
              2);
    EXPECT_EQ(newest, "3.0.0");
    EXPECT_TRUE(
        QRV_Framework_SubApp_SMS_HasUnreadMessages(node, &QRV_Framework_SubApp_SMS_CheckMessage_Attention));
    EXPECT_EQ(QRV_Framework_SubApp_SMS_CountUnreadMessages(
                  node, [](const QRV_Framework_StorageRef&) { return false; }, &newest),
              0);
    EXPECT_TRUE(newest.isNull());
}

} // namespace
