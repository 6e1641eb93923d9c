// What the conversation tests share: the built bundle (its GUI descriptions, images and texts), the
// storage tree with a plain project as the framework thread "Main" (the bubbles' and the list's
// subscriptions report there, and the SMS engine asks it for its hooks), messages stored as the engine stores
// them, and a host that records what the conversations ask of the SMS panel.
#pragma once

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/SMS/QRV_Framework_SMS_Folders.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Project/QRV_Framework_Application.h"
#include "Project/QRV_Framework_Project.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ConversationHost.h"
#include "Sources/ZQRGlobals.h"
#include "support/QtTestSupport.h"
#include "support/TestPaths.h"
#include "support/TestPicture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

namespace ConversationsKit {

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
        _QRV_Framework_ApplicationInfo_Init();
        QRV_Framework_Thread::QRV_Framework_Init();
        QRV_Framework_Storage::QRV_Framework_Init();
        if (!QRV_Framework_Thread::currentThread()) {
            s_main = std::make_shared<QRV_Framework_Project>();
            s_main->_QRV_Framework_Thread_Wrap(QStringLiteral("Main"));
        }
        ZQR_BlackTextColor = QColor(15, 23, 42);
        ZQR_RedTextColor = QColor(220, 38, 38);
        ZQR_GreenTextColor = QColor(22, 163, 74);
    }

private:
    static inline QRV_Framework_ThreadRef s_main;
};

#define QRV_CONVERSATIONS_TEST_ENVIRONMENTS()                                                                \
    QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QRV_Framework_Application>);                               \
    QRV_TEST_ENVIRONMENT(ConversationsKit::Environment)

inline QString text(int number) {
    return QRV_Framework_GetString(number);
}

// Lets the main thread's notifications and posted events run (the main thread is the framework thread
// "Main", but no event loop of its own runs it here).
inline void settle() {
    for (int i = 0; i < 5; ++i) {
        if (const QRV_Framework_ThreadRef main = QRV_Framework_Thread::currentThread())
            main->QRV_Framework_Thread_Process();
        QCoreApplication::processEvents();
    }
}

// Settles until the condition holds (YES) or a generous deadline passes (NO).
inline bool waitFor(const std::function<bool()>& condition) {
    return pumpUntil(
        [&] {
            settle();
            return condition();
        },
        std::chrono::seconds(20));
}

inline QVariantMap address(const QString& number) {
    return {{QRV_Framework_SMS_Address_Number_Key, number}};
}

// A local date and time of a fixed day (the tests' "today" is set through the clock).
inline QDateTime local(int day, int hour, int minute = 0) {
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute)).toUTC();
}

inline QVariantMap received(const QString& from, const QString& text, const QDateTime& date) {
    return {{QRV_Framework_SMS_Type_Key, qint64(QRV_Framework_SMS_Type_Received)},
            {QRV_Framework_SMS_UserData_Key, text},
            {QRV_Framework_SMS_OriginatingAddress_Key, address(from)},
            {QRV_Framework_SMS_ServiceCenterTimestamp_Key, date}};
}

inline QVariantMap sent(const QString& to, const QString& text, const QDateTime& date,
                        const QVariantList& references = {}) {
    QVariantMap record{{QRV_Framework_SMS_Type_Key, qint64(QRV_Framework_SMS_Type_Outgoing)},
                       {QRV_Framework_SMS_UserData_Key, text},
                       {QRV_Framework_SMS_DestinationAddress_Key, address(to)},
                       {QRV_Framework_SMS_ServiceCenterTimestamp_Key, date},
                       {QRV_Framework_SMS_Sent_Key, date}};
    if (!references.isEmpty()) record.insert(QRV_Framework_SMS_MessageReferences_Key, references);
    return record;
}

inline QVariantMap draft(const QString& to, const QString& text, const QDateTime& date) {
    return {{QRV_Framework_SMS_Type_Key, qint64(QRV_Framework_SMS_Type_Draft)},
            {QRV_Framework_SMS_UserData_Key, text},
            {QRV_Framework_SMS_DestinationAddress_Key, address(to)},
            {QRV_Framework_SMS_ServiceCenterTimestamp_Key, date}};
}

// Stores the message and files it in the folder (none: in no folder); answers its ID.
inline QString store(QVariantMap record, const QString& folder = QString()) {
    const QString id = QRV_Framework_SMS_StoreMessage(record);
    if (!folder.isEmpty()) QRV_Framework_SMS_Folders::AddMessage_toFolder(id, folder);
    return id;
}

inline void emptyStore() {
    for (const int index : {QRV_Framework_SMS_Storage_Messages, QRV_Framework_SMS_Storage_Folders}) {
        const auto node = QRV_Framework_SMS_GetStorage(index);
        for (const QString& name : node->GetChildrenKeys())
            node->RemoveChild(name);
    }
}

// Records what the conversations ask of the SMS panel; the rest is the default host's.
class RecordingHost : public ZQRSMS_ConversationHost {
public:
    void OpenReply(const QRV_Framework_StorageRef& m) override { calls << "reply " + m->GetNodeName(); }
    void OpenForward(const QRV_Framework_StorageRef& m) override { calls << "forward " + m->GetNodeName(); }
    void OpenExisting(const QRV_Framework_StorageRef& m) override { calls << "open " + m->GetNodeName(); }
    void LoadDraft(const QRV_Framework_StorageRef& m) override {
        calls << "draft " + (m ? m->GetNodeName() : QStringLiteral("none"));
    }
    void AddContact(const QString& number) override { calls << "contact " + number; }
    void ShowStatus(const QString& text, bool failure) override {
        calls << QString(failure ? "failure " : "status ") + text;
    }
    bool CheckNewMessage(const QString& key) override { return marked.contains(key); }
    // The new-message table's passes: "ID key" per message met, then how the pass ended.
    void AddNewMessage(const QString& id, const QString& key) override { met << id + " " + key; }
    void AddMessagesComplete() override { met << QStringLiteral("whole pass"); }
    void AddSomeMessagesComplete() override { met << QStringLiteral("some messages"); }
    QStringList calls;
    QStringList met;
    QSet<QString> marked;
};

// Installs a recording host for the test's life.
class HostScope {
public:
    HostScope() : host(std::make_shared<RecordingHost>()) { ZQRSMS_ConversationHost::Install(host); }
    ~HostScope() { ZQRSMS_ConversationHost::Install(nullptr); }
    std::shared_ptr<RecordingHost> host;
};

} // namespace ConversationsKit
