/*
 * Announces a received message and lets the user jump to its conversation. A message enters
 * through the static method, which creates the single instance if needed; its sender is stored in
 * the root storage and in a shared string before the popup is posted. Read later uses that string,
 * not the message itself, to choose the conversation.
 */
#include "Sources/Requesters/ZQRSMSReceiveBubble.h"

#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/Windows/PopupNotificationManager.h"
#include "Modules/SMS/QRV_Framework_SMS_Decode.h"
#include "Sources/LowerPanel/SMS/ZQRSMSMainClass.h"
#include "Sources/LowerPanel/SMS/ZQRSMSPanelClass.h"
#include "Sources/Requesters/ZQRBubbleGUI.h"
#include "Sources/ZQRPanelClass.h"

#include <memory>

namespace {

const QString ReceivePopupName = QStringLiteral("SMS Receive PopupWindow");
const QString ReceivedNumberKey = QStringLiteral("ZQRSMSRecivedNumber");

std::unique_ptr<ZQRSMSReceiveBubble>& instance() {
    static std::unique_ptr<ZQRSMSReceiveBubble> bubble;
    return bubble;
}

QString& lastThreadID() {
    static QString id;
    return id;
}

} // namespace

ZQRSMSReceiveBubble* ZQRSMSReceiveBubble::Instance() {
    if (!instance()) instance() = std::make_unique<ZQRSMSReceiveBubble>();
    return instance().get();
}

const QString& ZQRSMSReceiveBubble::LastThreadID() {
    return lastThreadID();
}

void ZQRSMSReceiveBubble::NewSMSReceived(const QVariantMap& message) {
    Instance()->OnNewSMS(message);
}

ZQRSMSReceiveBubble::ZQRSMSReceiveBubble() {
    MyGUIObjects =
        ZQRBubble_InitGUI(QStringLiteral("Requesters/SMSReceiveBubble.plist"), this, ReceivePopupName, this);
}

ZQRSMSReceiveBubble::~ZQRSMSReceiveBubble() {
    // Ends the popup's link to this object before the object is gone.
    if (auto* popup = ZQRBubble_PopupWindow(MyGUIObjects, ReceivePopupName))
        popup->QRV_Framework_PopupWindow_SetDelegate(nullptr);
}

void ZQRSMSReceiveBubble::OnNewSMS(const QVariantMap& message) {
    const QString sender = ZQRBubble_NumberForKey(message, QRV_Framework_SMS_OriginatingAddress_Key);
    // Only a message with a sender changes the two remembered values, while the popup is posted in
    // either case.
    if (!sender.isEmpty()) {
        QRV_Framework_Root_Storage->setObject(sender, ReceivedNumberKey);
        lastThreadID() = sender;
    }
    QRV_Framework_PopupNotificationManager::GetInstance()->postNotificationName(
        QStringLiteral("OnSMSReceived"));
}

void ZQRSMSReceiveBubble::GUIAction(QObject* sender) {
    if (!MyGUIObjects || !sender) return;
    if (sender == MyGUIObjects->object(QStringLiteral("SMS: Close Button"))) {
        CloseWindow();
    } else if (sender == MyGUIObjects->object(QStringLiteral("SMS: Read Button"))) {
        if (ZQRPanelClass* panel = ZQRPanelClass::Panel(QStringLiteral("SMS Panel"))) {
            // The panel is brought forward first, then told which conversation to show. The sender
            // is not cleared afterwards, so another Read opens the same conversation again.
            panel->MakeActive();
            // The lookup returns the general panel type; the cast gives access to the SMS view and
            // skips the conversation if the panel is of another kind.
            if (auto* sms = dynamic_cast<ZQRSMSPanelClass*>(panel); sms && !lastThreadID().isEmpty())
                sms->mainSMS()->ShowThread(lastThreadID());
        } else
            QRV_Log(QRV_Log_Error, "No SMS panel to show the conversation of %@", lastThreadID());
        CloseWindow();
    }
}

void ZQRSMSReceiveBubble::CloseWindow() {
    if (auto* popup = ZQRBubble_PopupWindow(MyGUIObjects, ReceivePopupName))
        popup->QRV_Framework_PopupWindow_Close();
}
