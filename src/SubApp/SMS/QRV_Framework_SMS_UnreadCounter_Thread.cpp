#include "SubApp/SMS/QRV_Framework_SMS_UnreadCounter_Thread.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Globals.h"
#include "Debugging/QRV_Framework_Log.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"
#include "Platform/Foundation/QRV_ClockTimer.h"
#include "SubApp/SMS/QRV_Framework_SubApp_SMS_CheckMessage.h"

#include <QtCore/QThread>

namespace {

std::shared_ptr<QRV_Framework_SMS_UnreadCounter_Thread>& instance() {
    static std::shared_ptr<QRV_Framework_SMS_UnreadCounter_Thread> counter;
    return counter;
}

} // namespace

bool QRV_Framework_SMS_UnreadCounter_Thread::QRV_Framework_Init() {
    QRV_Assert(!Instance());
    auto counter = std::make_shared<QRV_Framework_SMS_UnreadCounter_Thread>();
    // Launched without the global mutex: the new thread's set-up may need it.
    if (!counter->QRV_Framework_Thread_Launch()) return false;
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    instance() = counter;
    return true;
}

void QRV_Framework_SMS_UnreadCounter_Thread::RegisterClass() {
    QRV_Framework_Class cls;
    cls.name = QStringLiteral("QRV_Framework_SMS_UnreadCounter_Thread");
    cls.init = [](const QRV_Framework_Class&) {
        return QRV_Framework_SMS_UnreadCounter_Thread::QRV_Framework_Init();
    };
    QRV_Framework_ClassRegistry::Register(std::move(cls));
}

std::shared_ptr<QRV_Framework_SMS_UnreadCounter_Thread> QRV_Framework_SMS_UnreadCounter_Thread::Instance() {
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    return instance();
}

void QRV_Framework_SMS_UnreadCounter_Thread::_Reset() {
    std::shared_ptr<QRV_Framework_SMS_UnreadCounter_Thread> counter;
    {
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        counter = std::move(instance());
    }
    if (!counter) return;
    counter->QRV_Framework_Thread_Quit();
    if (QThread* system = counter->GetSystemThread()) system->wait();
}

bool QRV_Framework_SMS_UnreadCounter_Thread::QRV_Framework_Thread_Setup() {
    if (!QRV_Framework_Thread::QRV_Framework_Thread_Setup()) return false;
    SMSGlobal = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Global);
    SMSMessages = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages);
    Timer = new QRV_ClockTimer([this] { UpdateCounter(); });
    // Every notification, the first ones included, leads to a count a second later.
    Subscriptions.push_back(SMSMessages->Subscribe());
    Subscriptions.push_back(SMSMessages->SubscribeForChildren(QRV_Framework_SubApp_SMS_Read));
    return true;
}

void QRV_Framework_SMS_UnreadCounter_Thread::QRV_Framework_Thread_Cleanup() {
    Subscriptions.clear();
    delete Timer;
    Timer = nullptr;
    QRV_Framework_Thread::QRV_Framework_Thread_Cleanup();
}

void QRV_Framework_SMS_UnreadCounter_Thread::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant& value) {
    Q_UNUSED(node);
    Q_UNUSED(element);
    Q_UNUSED(value);
    StartUpdateCounter();
}

void QRV_Framework_SMS_UnreadCounter_Thread::StartUpdateCounter() {
    if (Timer) Timer->startIn(1000);
}

void QRV_Framework_SMS_UnreadCounter_Thread::UpdateCounter() {
    QString newest;
    const int count = QRV_Framework_SubApp_SMS_CountUnreadMessages(
        SMSMessages, &QRV_Framework_SubApp_SMS_CheckMessage_Unread, &newest);
    QRV_Log(QRV_Log_Trace, "%d (newest=%@)", count, newest.isNull() ? QVariant() : QVariant(newest));
    std::lock_guard<std::recursive_mutex> guard(SMSGlobal->ElementLock());
    const QVariant stored = SMSGlobal->objectForKey(QRV_Framework_SMS_UnreadCounter);
    if (!QRV::equal(stored, QRV::number(count)))
        SMSGlobal->setInteger(count, QRV_Framework_SMS_UnreadCounter);
    const QVariant storedNewest = SMSGlobal->objectForKey(QRV_Framework_SMS_NewestUnread);
    if (newest.isNull()) {
        if (storedNewest.isValid()) SMSGlobal->removeObjectForKey(QRV_Framework_SMS_NewestUnread);
    } else if (!QRV::equal(storedNewest, newest)) {
        SMSGlobal->setString(newest, QRV_Framework_SMS_NewestUnread);
    }
}
