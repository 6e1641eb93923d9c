// A special message from the operator arriving over the simulated modem as a real PDU: the engine's
// assembler calls the application's received-SMS hook on its own thread, the message is filed in the
// Inbox, and the main thread shows the data-limit alert and then the new-SMS popup; the same words from
// another sender only show the popup.
#include "Modules/SMS/SMSModemTestKit.h"

#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Windows/PopupNotificationManager.h"
#include "Project/ProjectTestKit.h"
#include "Sources/QRV_Project.h"
#include "Sources/Requesters/ZQRSpecialSMS.h"
#include "Sources/ZQRGlobals.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

using namespace SMSModemTestKit;

namespace {

const QString kNotice = QStringLiteral("Your data limit is reached. Buy at www.shop.example. Thanks");

class SMSSpecialMessage : public SMSModemTest {
protected:
    static ProjectTestKit<QRV_Project>& kit() {
        static auto* k = new ProjectTestKit<QRV_Project>;
        return *k;
    }
    void SetUp() override {
        kit();
        SMSModemTest::SetUp();
        kit().project().InitSMSFilter();
        ZQRMain = &kit().project();
        QRV_Framework_PopupNotificationManager::GetInstance()->addObserver(
            &observer,
            [this](const QRV_Framework_PopupNotification&) {
                QWidget* alert = alertWindow();
                events << (alert && alert->isVisible() ? QStringLiteral("popup after alert")
                                                       : QStringLiteral("popup"));
            },
            QStringLiteral("OnSMSReceived"));
    }
    void TearDown() override {
        QRV_Framework_PopupNotificationManager::GetInstance()->removeObserver(&observer);
        ZQRMain = nullptr;
        SMSModemTest::TearDown();
    }
    QWidget* alertWindow() const {
        const auto& filter = kit().project().SMSFilter;
        const auto objects = filter ? filter->DataLimitObjects() : nullptr;
        return objects ? objects->object<QWidget>(QStringLiteral("DataLimit Alert Window")) : nullptr;
    }
    // Lets the main thread run until the condition holds (the hook hands over to it).
    static bool settleUntil(const std::function<bool()>& condition) {
        const QDeadlineTimer deadline(kWaitBoundMs);
        while (!condition()) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }
    QObject observer;
    QStringList events;
};

TEST_F(SMSSpecialMessage, TheOperatorsNoticeOpensTheAlertThenThePopupAndIsFiledInTheInbox) {
    ASSERT_TRUE(kit().project().SMSFilter);
    startModem();
    // From "12345" (national numbering): the shipped rule's sender.
    ASSERT_EQ(rig->sim().deliverSms("SM", deliverPdu(kNotice, -1, 1, 1, 8, "05812143F5"), 0, 3), 3);
    ASSERT_TRUE(settleUntil([&] { return !events.isEmpty(); }));
    EXPECT_EQ(events, QStringList{QStringLiteral("popup after alert")});
    auto* text = kit().project().SMSFilter->DataLimitObjects()->object<QRV_Framework_GUI_TextView>(
        QStringLiteral("DataLimit Alert Text"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->string(), QStringLiteral("Your data limit is reached. Buy at . Thanks"));
    EXPECT_EQ(kit().project().SMSFilter->LinkToOpen(), QStringLiteral("www.shop.example"));
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Folders)
                    ->GetNode("Inbox/" + messages().front().value("ID").toString()));
    alertWindow()->close();

    // The same words from "999": an ordinary message.
    ASSERT_EQ(rig->sim().deliverSms("SM", deliverPdu(kNotice, -1, 1, 1, 8, "038199F9"), 0, 4), 4);
    ASSERT_TRUE(settleUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events.last(), QStringLiteral("popup"));
    EXPECT_FALSE(alertWindow()->isVisible());
    EXPECT_EQ(QRV_Framework_Root_Storage->objectForKey(QStringLiteral("ZQRSMSRecivedNumber")),
              QVariant(QStringLiteral("999")));
}

} // namespace
